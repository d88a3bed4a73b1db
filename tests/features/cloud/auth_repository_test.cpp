/*
 * Runs the account calls against a loopback cloud server and checks when shared settings are sent,
 * which error text a caller gets, and who decides that the cloud client has a session. A settings
 * change goes from SettingsService through a counting wrapper into the real AuthRepository and on
 * to the server, while RecordingSync notes the broadcast that ends the sync. The tests wait on
 * those two records instead of sleeping. The base fixture has to be set up before the settings
 * service is built, and the service has to go before the base is torn down.
 */
#include "features/cloud/cloud_fixture.h"

#include "core/exceptions/app_exception.h"
#include "features/account/auth_repository.h"
#include "features/cloud/account_session.h"
#include "features/cloud/cloud_session.h"
#include "features/settings/settings_service.h"
#include "support/log_capture.h"
#include "support/recording_sync.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Reply = LoopbackCloudServer::Reply;
using Request = LoopbackCloudServer::Request;

// The repository as the settings service reaches it, counting the updates that have had their
// answer.
class AnsweredUpdates final : public UserSettingsEndpoint
{
public:
    explicit AnsweredUpdates(AuthRepository &inner) : m_inner(inner) {}
    QCoro::Task<> updateUserSettings(QString email, QJsonObject changes) override
    {
        // Counted before the await, so the two counters differ for as long as a request is under
        // way.
        ++asked;
        try {
            co_await m_inner.updateUserSettings(std::move(email), std::move(changes));
        } catch (...) {
            // A failed update counts as answered too; otherwise changeSharedField would wait out
            // its 10 seconds after an error. The rethrow leaves the failure for the caller to
            // handle.
            ++answered;
            throw;
        }
        ++answered;
    }
    // Not counted: a session check that leads to no update leaves both counters equal, so the wait
    // ends at once.
    QCoro::Task<bool> hasSession() override { return m_inner.hasSession(); }

    int asked = 0;
    int answered = 0;

private:
    AuthRepository &m_inner;
};

class AuthRepositoryTest : public CloudFixture
{
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        settings = std::make_unique<SettingsService>(&updates, &devices);
        syncWait(settings->loadSettings());
        server.route("PUT", u"/auth/update-user-details"_s,
                     [](const Request &) { return Reply::json(QJsonObject{{u"ok"_s, true}}); });
    }
    void TearDown() override
    {
        // The service holds pointers to fixture members and works on the stores, so it is
        // destroyed before the base resets them.
        settings.reset();
        CloudFixture::TearDown();
    }

    // Changes the GST rate, a shared field, and waits until the change has been broadcast,
    // the last step of its sync.
    void changeSharedField(double rate)
    {
        // Taken before the change, so a broadcast made during updateSettings itself is still seen
        // as new.
        const qsizetype before = devices.broadcast.size();
        settings->updateSettings([rate](AppSettings s) {
            s.email = u"owner@example.in"_s;
            s.gstRate = rate;
            return s;
        });
        // The wait keeps the event loop running so the sync can proceed. A failed ASSERT here
        // returns from this helper only; the calling test carries on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return devices.broadcast.size() > before; }, 10000));
        // An update sent meanwhile has had its answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return updates.answered == updates.asked; }, 10000));
    }

    // Declaration order matters: the wrapper binds a reference to the repository, and settings,
    // declared last, would be destroyed first.
    AuthRepository repository{&ApiClient::client(), nullptr};
    AnsweredUpdates updates{repository};
    RecordingSync devices;
    std::unique_ptr<SettingsService> settings;
};

} // namespace

TEST_F(AuthRepositoryTest, SharedSettingsGoOutOnlyWithASignedInAccount)
{
    struct Case
    {
        const char *name;
        bool tokenStored;
        AuthStatus status;
    };
    // Each row lacks one half of a session: the first has the status but no token, the second a
    // token but the wrong status. The row without a token must come first, because signIn() leaves
    // tokens in the keychain for the rest of the test.
    const Case signedOut[] = {
        {"no account ever signed in", false, AuthStatus::loggedIn},
        {"signed out", true, AuthStatus::loggedOut},
    };
    double rate = 5;
    for (const Case &c : signedOut) {
        SCOPED_TRACE(c.name);
        if (c.tokenStored)
            signIn();
        // Must follow signIn(), which sets the status to loggedIn.
        auth.set(c.status);
        LogCapture log;
        // The rate is 6, then 7, and 18 after the loop, so no call repeats the value of the one
        // before.
        changeSharedField(rate += 1);
        EXPECT_TRUE(server.requests().isEmpty());
        // Having no session is an ordinary reason not to send, so it must not be logged as a
        // failure.
        EXPECT_TRUE(log.matching(u"sync failed"_s).isEmpty());
        EXPECT_TRUE(log.matching(u"API"_s).isEmpty());
    }

    signIn();
    LogCapture log;
    changeSharedField(18);
    const QList<Request> sent = server.requestsTo(u"/auth/update-user-details"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().method, "PUT");
    EXPECT_EQ(sent.first().json().value(u"email"_s).toString(), u"owner@example.in"_s);
    // More than one key means that changed settings travel beside the address.
    EXPECT_GT(sent.first().json().size(), 1);
    EXPECT_TRUE(log.matching(u"sync failed"_s).isEmpty());
}

TEST_F(AuthRepositoryTest, AccountCallsCarryTheServersMessageOrTheirFallback)
{
    signIn();
    // The inner catch checks the text and rethrows, because EXPECT_THROW has to see the exception
    // itself.
    EXPECT_THROW(
        try { syncWait(repository.updateUserSettings(u"a@b.in"_s, {})); } catch (const AppException &e) {
            EXPECT_EQ(e.message(), u"No changes to update"_s);
            throw;
        },
        AppException);
    // The empty change set is refused before anything reaches the server.
    EXPECT_TRUE(server.requests().isEmpty());

    server.route("POST", u"/auth/portal-handoff"_s,
                 [](const Request &) { return Reply::json(QJsonObject{{u"code"_s, u"h-123"_s}}); });
    EXPECT_EQ(syncWait(repository.createPortalHandoffCode()), u"h-123"_s);

    struct Case
    {
        const char *name;
        // Each call runs twice, once per server reply, so the row keeps a function that starts a
        // new task. The coroutine reads its captured pointer through the stored closure, so the
        // row must outlive the task; syncWait finishes it in time.
        std::function<QCoro::Task<>()> call;
        QString path;
        QString fallback;
    };
    const Case cases[] = {
        {"portal", [this]() -> QCoro::Task<> { co_await repository.createPortalHandoffCode(); },
         u"/auth/portal-handoff"_s, u"Could not open portal"_s},
        {"send code",
         [this]() -> QCoro::Task<> {
             const QString email = u"a@b.in"_s;
             const QString purpose = u"FORGOT_PASSWORD"_s;
             co_await repository.sendOtp(email, purpose);
         },
         u"/auth/send-otp"_s, u"Failed to send OTP"_s},
        {"verify code",
         [this]() -> QCoro::Task<> {
             const QString email = u"a@b.in"_s;
             const QString code = u"123456"_s;
             const QString purpose = u"FORGOT_PASSWORD"_s;
             co_await repository.verifyOtp(email, code, purpose);
         },
         u"/auth/verify-otp"_s, u"Invalid or expired OTP"_s},
        {"settings",
         [this]() -> QCoro::Task<> {
             const QString email = u"a@b.in"_s;
             const QJsonObject changes{{u"tagline"_s, u"x"_s}};
             co_await repository.updateUserSettings(email, changes);
         },
         u"/auth/update-user-details"_s, u"Failed to update user settings"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the settings path ends in "details" and needs PUT; a route set for the wrong method
        // would not answer the call.
        const QByteArray method = c.path.endsWith(u"details"_s) ? "PUT" : "POST";
        const auto messageOf = [&c] {
            try {
                syncWait(c.call());
            } catch (const AppException &e) {
                return e.message();
            }
            // Matches neither expected text, so a call that wrongly succeeds fails the comparison.
            return u"no error"_s;
        };
        // The server answered with a "detail" text, which must win over the fallback.
        server.route(method, c.path, [](const Request &) {
            return Reply::json(QJsonObject{{u"detail"_s, u"Account suspended"_s}}, 403);
        });
        EXPECT_EQ(messageOf(), u"Account suspended"_s);
        // Replaces the route above. A dropped connection brings no body, so the call's own
        // fallback is the only text left.
        server.route(method, c.path, [](const Request &) { return Reply::dropped(); });
        EXPECT_EQ(messageOf(), c.fallback);
    }
    // The caller passes only the address and the purpose; the repository adds the channel.
    EXPECT_EQ(server.requestsTo(u"/auth/send-otp"_s).first().json(),
              (QJsonObject{{u"email"_s, u"a@b.in"_s},
                           {u"purpose"_s, u"FORGOT_PASSWORD"_s},
                           {u"channel"_s, u"email"_s}}));
}

// The application's wiring makes the account's sign-in state the cloud client's session: before
// it the client's own stand-in sends with a stored token; after it the account's sign-out stops
// every send.
TEST_F(AuthRepositoryTest, RegisteredAccountDecidesWhetherTheCloudClientSends)
{
    signIn();
    // Changes the status alone and leaves the tokens stored, which is what tells the two session
    // sources apart.
    auth.set(AuthStatus::loggedOut);
    AccountSession::setInstance(nullptr);
    EXPECT_TRUE(syncWait(CloudSession::isSignedIn()));

    AuthRepository::registerAsEndpoints();
    EXPECT_FALSE(syncWait(CloudSession::isSignedIn()));
    auth.set(AuthStatus::loggedIn);
    EXPECT_TRUE(syncWait(CloudSession::isSignedIn()));

    // These instances are shared by the whole process, so they are cleared lest a later test reach
    // the endpoints registered here.
    UserSettingsEndpoint::setInstance(nullptr);
    PortalHandoffEndpoint::setInstance(nullptr);
    OtpEndpoint::setInstance(nullptr);
}
