/*
 * Prepares the process-wide state that cloud tests depend on and puts it back afterwards. SetUp
 * resets and opens the stores, points the API client at the loopback server and installs the
 * test's sign-in state; TearDown undoes this while the fixture's members still exist. signIn()
 * then gives the keychain, the server and the sign-in state one matching session, which a test can
 * upset piece by piece.
 */
#pragma once

#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/utils/sync_wait.h"
#include "features/account/auth_state.h"
#include "features/cloud/api_client.h"
#include "features/cloud/device_sync_status.h"
#include "features/cloud/request_watchdog.h"
#include "support/fake_keychain.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>

// A sign-in state the test sets, recording each sign-out.
class TestAuthState final : public AuthState
{
public:
    int logouts = 0;
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> logout() override
    {
        ++logouts;
        // The stored session is cleared before the status changes, so code reacting to loggedOut
        // runs after the clearing.
        co_await SecureStorage::clearSession();
        setStatus(AuthStatus::loggedOut);
    }
    // Sets the status without touching the stored tokens or the logout count, which allows mixed
    // states such as a token with loggedOut.
    void set(AuthStatus status) { setStatus(status); }
};

// A fresh data folder with its stores, a working credential store, the loopback cloud account
// as the cloud API root, and a sign-in state the test controls.
class CloudFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The stores are static, so whatever an earlier test left is dropped before init() opens
        // them again.
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
        syncWait(HiveService::init());
        ApiClient::setCloudApiRoot(server.apiRoot());
        // The clients are shared between tests; their options and the watchdog limit are saved so
        // that a test may change them freely.
        savedOptions = ApiClient::client().options();
        savedPlainOptions = ApiClient::plain().options();
        DeviceSyncStatus::reportCloudCall(true);
        savedLimit = ApiClient::client().watchdog().limit();
        AuthState::setInstance(&auth);
    }
    void TearDown() override
    {
        // The instance points at a member of this fixture, so it is withdrawn before that member
        // is destroyed.
        AuthState::setInstance(nullptr);
        ApiClient::client().setOptions(savedOptions);
        ApiClient::plain().setOptions(savedPlainOptions);
        DeviceSyncStatus::reportCloudCall(true);
        ApiClient::client().watchdog().setLimit(savedLimit);
        ApiClient::setCloudApiRoot({});
        SecureStorage::resetForTesting();
        HiveService::resetForTesting();
    }

    // A signed-in session: the tokens stored here and the ones the server accepts.
    void signIn(const QString &access = QStringLiteral("access-0"),
                const QString &refresh = QStringLiteral("refresh-0"))
    {
        keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionToken), access);
        keychain.entries.insert(QString::fromLatin1(SecureStorage::RefreshToken), refresh);
        keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionUserId), QStringLiteral("user-1"));
        // The server must expect the same tokens as the keychain holds; a test of expiry or
        // refresh can change one side afterwards.
        server.requireAccessToken(access);
        server.setRefreshToken(refresh);
        // Set last, so both sides already hold the tokens when the status changes.
        auth.set(AuthStatus::loggedIn);
    }
    [[nodiscard]] QString stored(const char *entry) const
    {
        // Reads the fake keychain directly, bypassing SecureStorage; a missing entry gives a
        // default QString.
        return keychain.entries.value(QString::fromLatin1(entry));
    }

    TempDataFolder folder;
    FakeKeychain keychain{true};
    LoopbackCloudServer server;
    TestAuthState auth;
    ApiClient::Options savedOptions;
    ApiClient::Options savedPlainOptions;
    std::chrono::milliseconds savedLimit{0};
};
