/*
 * Checks that signing out empties the support ticket service, which is one instance shared by the
 * whole process. A loopback server supplies one ticket, the service fetches it, and a real
 * AuthState then logs out. The storage, the API root and the sign-in services are global too, so
 * the test resets them itself.
 */
#include "app/app_initializer.h"

#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/utils/sync_wait.h"
#include "features/account/auth_repository.h"
#include "features/account/auth_state.h"
#include "features/account/sign_in_services.h"
#include "features/cloud/api_client.h"
#include "features/support/support_ticket_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Signing out forgets the support tickets, so the next account never sees the last one's
// tickets (or their unread count) in the notification bell.
TEST(SignOut, ForgetsTheSupportTickets)
{
    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
    TempDataFolder folder;
    FakeKeychain keychain{true};
    syncWait(HiveService::init());
    LoopbackCloudServer server;
    // The unread count of 3 and a last message from the admin are what make unreadTotal 3 and
    // latestAnswered true below.
    server.route("GET", u"/support/tickets"_s, [](const LoopbackCloudServer::Request &) {
        const QJsonObject ticket{
            {u"id"_s, 4},          {u"category"_s, u"Printing"_s},
            {u"message"_s, u"x"_s}, {u"status"_s, u"open"_s},
            {u"created_at"_s, u"2026-12-01T10:00:00Z"_s}, {u"unread_count"_s, 3},
            {u"last_message"_s, QJsonObject{{u"sender"_s, u"admin"_s}, {u"body"_s, u"Hi"_s},
                                            {u"created_at"_s, u"2026-12-02T10:00:00Z"_s}}}};
        return LoopbackCloudServer::Reply::json(QJsonObject{{u"tickets"_s, QJsonArray{ticket}}});
    });
    // Has to come before checkNow, so that the request goes to the loopback server.
    ApiClient::setCloudApiRoot(server.apiRoot());
    AppInitializer::registerSignInServices();

    SupportTicketService &tickets = SupportTicketService::instance();
    syncWait(tickets.checkNow());
    // Without tickets loaded first, the empty results after the logout would prove nothing.
    ASSERT_EQ(tickets.unreadTotal(), 3);
    ASSERT_TRUE(tickets.latestAnswered());

    AuthState auth;
    // A short bound keeps the test quick.
    auth.setLogoutBound(300ms);
    auth.setRepositoryFactory(
        [] { return std::make_unique<AuthRepository>(&ApiClient::client(), nullptr); });
    syncWait(auth.logout());
    EXPECT_EQ(auth.status(), AuthStatus::loggedOut);
    EXPECT_TRUE(tickets.tickets().isEmpty());
    EXPECT_EQ(tickets.unreadTotal(), 0);
    EXPECT_FALSE(tickets.latestAnswered());

    // Undone by hand, since a plain TEST has no fixture to do it.
    SignInServices::setInstance(nullptr);
    ApiClient::setCloudApiRoot({});
    SecureStorage::resetForTesting();
    HiveService::resetForTesting();
}
