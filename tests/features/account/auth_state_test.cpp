/*
 * Drives the sign-in state through restoring, signing in, refreshing and signing out, with the
 * local cloud on loopback, a fake keychain and a temporary data folder. Tests plant a stored
 * session or create a real account, call the state, then compare its status, the keychain, the
 * settings, the server's requests and the recorded service calls. The fixture's clock stands
 * still, so token lifetimes are exact to the second. Some work goes on after a call returns, and
 * those tests turn the event loop with qWaitFor before they check it.
 */
#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/storage/store.h"
#include "core/utils/sync_wait.h"
#include "features/account/auth_repository.h"
#include "features/account/auth_state.h"
#include "features/account/login_response.h"
#include "features/account/sign_in_services.h"
#include "features/cloud/api_client.h"
#include "features/cloud/outbox.h"
#include "features/orders/device_id_service.h"
#include "features/settings/settings_service.h"
#include "local_cloud/cloud_accounts.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/fake_keychain.h"
#include "support/log_capture.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Reply = LoopbackCloudServer::Reply;
using Request = LoopbackCloudServer::Request;

// Records what the sign-in state starts and stops.
class RecordingSignInServices final : public SignInServices
{
public:
    // One list for all calls, so tests can compare the order across services and not just whether
    // each was called.
    QStringList calls;
    void startDeviceSync() override { calls << u"start sync"_s; }
    void stopDeviceSync() override { calls << u"stop sync"_s; }
    void restartPeriodicRefresh() override { calls << u"restart refresh"_s; }
    void stopPeriodicRefresh() override { calls << u"stop refresh"_s; }
    void startCloudOrdering() override { calls << u"start cloud ordering"_s; }
    void stopCloudOrdering() override { calls << u"stop cloud ordering"_s; }
    // Finishes at once without suspending. The co_return is what makes this a coroutine, so the
    // state can await it like a real download.
    QCoro::Task<> bootstrapIfNeeded() override
    {
        calls << u"bootstrap"_s;
        co_return;
    }
    QCoro::Task<> disconnectDrive() override
    {
        calls << u"disconnect drive"_s;
        co_return;
    }
};

// Opens the status setter to tests that need a signed-in state without going through a sign-in or
// a restore.
class TestableAuthState final : public AuthState
{
public:
    void setStatusForTest(AuthStatus status) { setStatus(status); }
};

// An access token whose middle part carries `exp` (seconds since the epoch).
QString tokenExpiringAt(const QDateTime &at)
{
    const QByteArray claims = QJsonDocument(QJsonObject{{u"sub"_s, u"u1"_s},
                                                        {u"exp"_s, at.toSecsSinceEpoch()}})
                                  .toJson(QJsonDocument::Compact);
    // Only the middle part means anything here; "h" and "s" merely fill the places of header and
    // signature. The middle is URL-safe Base64 without padding, as in a JSON Web Token.
    return u"h."_s +
           QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding |
                                               QByteArray::OmitTrailingEquals)) +
           u".s"_s;
}

// A fresh data folder and credential store, the local cloud as the cloud API root, and the
// account's sign-in state as the process's, with its clock and services recorded.
class AuthStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process-wide stores are reset before anything is opened, so leftovers of an earlier
        // test can't be read. The boxes must then be open before settings or sign-in state use
        // them.
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
        DeviceIdService::resetForTesting();
        syncWait(HiveService::init());
        ApiClient::setCloudApiRoot(server.apiRoot());
        server.accounts().setCodeSink([this](const QString &line) { printed << line; });
        state.setSettings(&settings);
        state.setServices(&services);
        // The clock reads the fixture's own time, the same value the tests build their tokens
        // from. With the real clock, a token with 121 seconds left could slip to 120 while the
        // test runs.
        state.setClock([this] { return now; });
        // A short bound lets the test of an unanswered sign-out finish in a fraction of a second.
        state.setLogoutBound(300ms);
        state.setRepositoryFactory(
            [] { return std::make_unique<AuthRepository>(&ApiClient::client(), nullptr); });
        // Published last, once settings, services, clock and factory are in place, so code that
        // looks up the process's state never finds it half set up.
        AuthState::setInstance(&state);
    }
    void TearDown() override
    {
        // The shared pointer is cleared first, because the state is a member of this fixture and
        // is destroyed soon after. The startup hook is also global and would otherwise run in
        // later tests.
        AuthState::setInstance(nullptr);
        AuthState::setSignedInStartup({});
        ApiClient::setCloudApiRoot({});
        DeviceIdService::resetForTesting();
        SecureStorage::resetForTesting();
        HiveService::resetForTesting();
    }

    // Writes the three entries that make up a stored session. The default refresh token is the one
    // most rows of the restore table let the server accept.
    void storeSession(const QString &token, const QString &userId,
                      const QString &refresh = u"refresh-0"_s)
    {
        keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionToken), token);
        keychain.entries.insert(QString::fromLatin1(SecureStorage::RefreshToken), refresh);
        keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionUserId), userId);
    }
    [[nodiscard]] bool holds(const char *entry) const
    {
        return keychain.entries.contains(QString::fromLatin1(entry));
    }

    // An account of the local cloud, created the way the sign-up screen does it.
    void createAccount(const QString &email, const QJsonObject &extra = {})
    {
        AuthRepository repository(&ApiClient::client(), nullptr);
        syncWait(repository.sendOtp(email, u"SIGNUP"_s));
        // The code is read from the newest printed line, so the sink set in SetUp must still be in
        // place when an account is created.
        syncWait(repository.verifyOtp(email, printed.last().section(u": "_s, -1), u"SIGNUP"_s));
        QJsonObject fields{{u"owner_name"_s, u"Owner"_s},
                           {u"email"_s, email},
                           {u"password"_s, u"Secret#123"_s},
                           {u"restaurant_name"_s, QString(u"Kitchen of "_s + email)}};
        // Inserting replaces an existing key, so a test can override the standard fields as well
        // as add new ones.
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            fields.insert(it.key(), it.value());
        syncWait(repository.signup(fields));
    }
    // Signs in through the repository and finishes it, as the sign-in page does.
    void signIn(const QString &email)
    {
        AuthRepository repository(&ApiClient::client(), nullptr);
        // Two steps, as in the app: the repository's login stores the tokens, then completeLogin
        // records whose session it is, takes over the account's details and starts the services.
        // Leaving out the second would give tokens without a user id, which a restore doesn't
        // count as a session.
        const LoginResponse response = syncWait(repository.login(email, u"Secret#123"_s));
        syncWait(state.completeLogin(email, repository, response));
    }
    // The account as the local cloud holds it, read and changed as another till would.
    [[nodiscard]] QByteArray accountToken(const QString &email)
    {
        // Signs in on the accounts object directly instead of through the repository, so the
        // keychain keeps this till's own tokens.
        return server.accounts()
            .login({{u"email"_s, email}, {u"password"_s, u"Secret#123"_s}})
            .body.value(u"token"_s)
            .toString()
            .toLatin1();
    }
    [[nodiscard]] QJsonObject accountDetails(const QString &email)
    {
        return server.accounts().userDetails(accountToken(email), {}).body;
    }
    void updateAccount(const QString &email, const QJsonObject &changes)
    {
        server.accounts().updateUserDetails(accountToken(email), changes);
    }
    [[nodiscard]] QList<Request> pinPushes() const
    {
        QList<Request> pushes;
        for (const Request &r : server.requestsTo(u"/auth/update-user-details"_s)) {
            // Other settings travel through the same endpoint, so an update counts as a PIN push
            // only if it carries the owner PIN hash key, even with an empty value.
            if (r.json().contains(u"owner_pin_hash"_s))
                pushes << r;
        }
        return pushes;
    }

    // Members are built from top to bottom and destroyed in reverse. The settings need the
    // endpoint and the devices, and the state points to the settings and services, so it stands
    // last and goes first.
    TempDataFolder folder;
    FakeKeychain keychain{true};
    LoopbackCloudServer server;
    QStringList printed;
    RecordingSync devices;
    AuthRepository endpoint{&ApiClient::client(), nullptr};
    SettingsService settings{&endpoint, &devices};
    RecordingSignInServices services;
    QDateTime now = QDateTime::currentDateTimeUtc();
    TestableAuthState state;
};

} // namespace

TEST_F(AuthStateTest, AStoredSessionIsRefreshedOnlyWhenItsTokenIsAboutToExpire)
{
    struct Case
    {
        const char *name;
        QString token;
        LoopbackCloudServer::Mode mode;
        QString serverRefreshToken; // the one the server accepts
        AuthStatus status;
        int refreshes;
        bool sessionKept;
    };
    // The first two rows mark the border: 121 seconds left is enough to go on, 120 already asks
    // for a new token. The last two separate a refresh that couldn't be answered, which keeps the
    // session, from one the server refused, which ends it.
    const Case cases[] = {
        {"121 s left: no request", tokenExpiringAt(now.addSecs(121)),
         LoopbackCloudServer::Mode::normal, u"refresh-0"_s, AuthStatus::loggedIn, 0, true},
        {"120 s left: refreshed", tokenExpiringAt(now.addSecs(120)),
         LoopbackCloudServer::Mode::normal, u"refresh-0"_s, AuthStatus::loggedIn, 1, true},
        {"unreadable middle: refreshed", u"a.bm90IGpzb24.c"_s, LoopbackCloudServer::Mode::normal,
         u"refresh-0"_s, AuthStatus::loggedIn, 1, true},
        {"refresh offline: still signed in", tokenExpiringAt(now.addSecs(30)),
         LoopbackCloudServer::Mode::drop, u"refresh-0"_s, AuthStatus::loggedIn, 1, true},
        {"refresh refused: signed out", tokenExpiringAt(now.addSecs(30)),
         LoopbackCloudServer::Mode::normal, u"another"_s, AuthStatus::loggedOut, 1, false},
    };
    // Settings of the account are stored: the restore asks the account for nothing but the
    // refresh.
    syncWait(settings.loadSettings());
    // A business name makes the settings look filled. With defaults, the restore would also fetch
    // the account's details, as a later test shows.
    settings.updateSettings([](AppSettings s) {
        s.businessName = u"Asha's Kitchen"_s;
        return s;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        services.calls.clear();
        server.setMode(c.mode);
        server.setRefreshToken(c.serverRefreshToken);
        // Written anew in each round, since a refresh may have replaced the tokens and a refused
        // one removes them.
        storeSession(c.token, u"user-1"_s);
        syncWait(state.initialize());
        EXPECT_EQ(state.status(), c.status);
        if (c.refreshes == 0)
            EXPECT_EQ(server.countOf(u"/auth/refresh"_s), 0);
        else // a connection closed without an answer may be tried again by the network stack
            EXPECT_GE(server.countOf(u"/auth/refresh"_s), c.refreshes);
        EXPECT_EQ(holds(SecureStorage::SessionToken), c.sessionKept);
        EXPECT_EQ(holds(SecureStorage::SessionUserId), c.sessionKept);
        // The stop calls must appear exactly when the session ended. Stopping sync for a till that
        // is merely offline would cut it off although it is still signed in.
        EXPECT_EQ(services.calls.contains(u"stop sync"_s), !c.sessionKept);
        EXPECT_EQ(services.calls.contains(u"stop refresh"_s), !c.sessionKept);
        EXPECT_EQ(services.calls.contains(u"stop cloud ordering"_s), !c.sessionKept);
    }

    // A token without a user id is no session, and stays stored.
    storeSession(tokenExpiringAt(now.addSecs(3600)), QString());
    syncWait(state.initialize());
    EXPECT_EQ(state.status(), AuthStatus::loggedOut);
    EXPECT_TRUE(holds(SecureStorage::SessionToken));
}

TEST_F(AuthStateTest, AFailingLocalStartKeepsTheSession)
{
    AuthState::setSignedInStartup([]() -> QCoro::Task<> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception then comes out where the task is awaited, like a failure in a real startup
        // step.
        throw AppException(u"preload broke"_s);
        co_return;
    });
    storeSession(tokenExpiringAt(now.addSecs(3600)), u"user-1"_s);
    LogCapture log;
    syncWait(state.initialize());
    EXPECT_EQ(state.status(), AuthStatus::loggedIn);
    EXPECT_EQ(log.matching(u"Session hydrate error (session remains valid): preload broke"_s).size(), 1);
}

TEST_F(AuthStateTest, ARefusedRefreshWhileSignedInEndsTheSession)
{
    storeSession(u"access-stale"_s, u"user-1"_s, u"refresh-stale"_s);
    state.setStatusForTest(AuthStatus::loggedIn);
    // The server accepts neither of the stored tokens. The call is refused, the refresh that
    // follows is refused as well, and that second refusal is what ends the session.
    server.requireAccessToken(u"access-current"_s);
    server.setRefreshToken(u"refresh-current"_s);

    EXPECT_THROW(syncWait(ApiClient::client().get(u"/vendor-data/bootstrap"_s)), std::exception);
    // The failed call throws to its caller, but the sign-out it sets off may still be running, so
    // the status is waited for before the keychain is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.status() == AuthStatus::loggedOut; }, 5000));
    EXPECT_FALSE(holds(SecureStorage::SessionToken));
    EXPECT_FALSE(holds(SecureStorage::RefreshToken));
    EXPECT_FALSE(holds(SecureStorage::SessionUserId));
    EXPECT_TRUE(services.calls.contains(u"stop sync"_s));
    EXPECT_TRUE(services.calls.contains(u"stop refresh"_s));
}

// Sign Out ends the session for real: the account is told, the stored session goes, so a
// restart does not sign in again.
TEST_F(AuthStateTest, SignOutEndsTheSessionAndARestartStaysSignedOut)
{
    createAccount(u"asha@example.in"_s);
    signIn(u"asha@example.in"_s);
    ASSERT_EQ(state.status(), AuthStatus::loggedIn);
    // Read before signing out, because the entry is gone afterwards and the server must still be
    // asked about this very token.
    const QByteArray token =
        keychain.entries.value(QString::fromLatin1(SecureStorage::SessionToken)).toLatin1();
    ASSERT_TRUE(server.accounts().accountOf(token).has_value());
    services.calls.clear();

    syncWait(state.logout());
    EXPECT_EQ(state.status(), AuthStatus::loggedOut);
    EXPECT_EQ(server.countOf(u"/auth/logout"_s), 1);
    EXPECT_FALSE(server.accounts().accountOf(token).has_value()); // revoked
    for (const char *entry :
         {SecureStorage::SessionToken, SecureStorage::RefreshToken, SecureStorage::SessionUserId})
        EXPECT_FALSE(holds(entry)) << entry;
    // The whole list is compared, so order and number count: sync, refresh and cloud ordering stop
    // before the drive is disconnected, and nothing is called twice. The calls made by the sign-in
    // were cleared above.
    EXPECT_EQ(services.calls,
              (QStringList{u"stop sync"_s, u"stop refresh"_s, u"stop cloud ordering"_s,
                           u"disconnect drive"_s}));

    // A second state over the same keychain stands in for a restarted process. It would find the
    // session if any part of the sign-out had been kept in memory alone.
    AuthState restarted;
    restarted.setSettings(&settings);
    restarted.setServices(&services);
    syncWait(restarted.initialize());
    EXPECT_EQ(restarted.status(), AuthStatus::loggedOut);
}

TEST_F(AuthStateTest, ASignOutTheServerNeverAnswersEndsAtTheBound)
{
    storeSession(tokenExpiringAt(now.addSecs(3600)), u"user-1"_s);
    state.setStatusForTest(AuthStatus::loggedIn);
    server.setMode(LoopbackCloudServer::Mode::slow);
    // The answer would take 60 seconds while the bound is 300 milliseconds, so the sign-out can
    // only finish here by giving up the wait. The request must still have been sent once.
    server.setDelay(60s);
    syncWait(state.logout());
    EXPECT_EQ(server.countOf(u"/auth/logout"_s), 1);
    EXPECT_EQ(state.status(), AuthStatus::loggedOut);
    EXPECT_FALSE(holds(SecureStorage::SessionToken));
}

TEST_F(AuthStateTest, SignInTakesTheAccountsDetailsAndKeepsWhatTheyLeaveOut)
{
    createAccount(u"asha@example.in"_s, {{u"gst_rate"_s, 12}});
    // The account holds an owner PIN; it has no manager PIN.
    server.accounts().setCodeSink([](const QString &) {});
    {
        // The owner PIN is put on the account before this till signs in, as if set elsewhere. It
        // must therefore arrive with the details and can't come from local data.
        const QJsonObject tokens = server.accounts()
                                       .login({{u"email"_s, u"asha@example.in"_s},
                                               {u"password"_s, u"Secret#123"_s}})
                                       .body;
        server.accounts().updateUserDetails(tokens.value(u"token"_s).toString().toLatin1(),
                                            {{u"owner_pin_hash"_s, u"owner-hash"_s}});
    }
    // The account has no manager PIN, so this local hash must survive the sign-in. Treating a
    // missing value as an empty one would erase it.
    keychain.entries.insert(QString::fromLatin1(SecureStorage::ManagerPinHash), u"local-manager"_s);
    syncWait(settings.loadSettings());
    settings.updateSettings([](AppSettings s) {
        // The cashier and the logo path exist only on this till. They show that the account's
        // details are merged into the settings and don't replace them as a whole.
        s.selectedCashier = u"Ravi"_s;
        s.logoPath = u"/logo.png"_s;
        return s;
    });

    signIn(u"asha@example.in"_s);
    const AppSettings current = settings.getSettings();
    EXPECT_EQ(current.businessName, u"Kitchen of asha@example.in"_s);
    EXPECT_EQ(current.email, u"asha@example.in"_s);
    EXPECT_DOUBLE_EQ(current.gstRate.value_or(0), 12);
    EXPECT_EQ(current.selectedCashier, u"Ravi"_s);
    EXPECT_EQ(current.logoPath, u"/logo.png"_s);
    EXPECT_EQ(keychain.entries.value(QString::fromLatin1(SecureStorage::OwnerPinHash)),
              u"owner-hash"_s);
    EXPECT_EQ(keychain.entries.value(QString::fromLatin1(SecureStorage::ManagerPinHash)),
              u"local-manager"_s);
    // The expected user id is the SHA-1 of the e-mail as 40 lower-case hex digits, worked out here
    // independently of the code under test.
    EXPECT_EQ(keychain.entries.value(QString::fromLatin1(SecureStorage::SessionUserId)),
              QString::fromLatin1(
                  QCryptographicHash::hash("asha@example.in", QCryptographicHash::Sha1).toHex()));
    // The account's data first: the signed-in screens open on it.
    EXPECT_EQ(services.calls,
              (QStringList{u"bootstrap"_s, u"start sync"_s, u"restart refresh"_s,
                           u"start cloud ordering"_s}));

    // The hashes go back once the account's own are in: its owner PIN survives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pinPushes().isEmpty(); }, 5000));
    EXPECT_EQ(pinPushes().first().json().value(u"owner_pin_hash"_s).toString(), u"owner-hash"_s);
}

// A reinstall keeps the session in the credential store but not the settings; start-up writes
// the defaults before the session is restored. The restore still fetches the account's details,
// so bills print the business name again.
TEST_F(AuthStateTest, ARestoredSessionOverDefaultSettingsFetchesTheAccountsDetails)
{
    createAccount(u"asha@example.in"_s, {{u"gst_rate"_s, 12}});
    signIn(u"asha@example.in"_s);
    ASSERT_EQ(settings.getSettings().businessName, u"Kitchen of asha@example.in"_s);
    // Waits for the push that follows a sign-in, so it can't still be under way when the settings
    // are emptied and the requests cleared below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pinPushes().isEmpty(); }, 5000));

    // Empties the settings box but leaves the keychain alone, which is the state a reinstall
    // leaves behind.
    HiveService::requireBox(QString::fromLatin1(SettingsService::BoxName)).clear();
    syncWait(settings.loadSettings()); // start-up's own load writes the defaults
    // Guards the test itself: if the old name were still there, the checks after the restore would
    // pass without any fetch.
    ASSERT_EQ(settings.getSettings(), AppSettings());
    server.clearRequests();

    syncWait(state.initialize());
    EXPECT_EQ(state.status(), AuthStatus::loggedIn);
    // One fetch exactly. The request list was cleared just before, so the fetch made by the first
    // sign-in doesn't count.
    EXPECT_EQ(server.countOf(u"/auth/user-details"_s), 1);
    EXPECT_EQ(settings.getSettings().businessName, u"Kitchen of asha@example.in"_s);
    EXPECT_EQ(settings.getSettings().email, u"asha@example.in"_s);
    EXPECT_DOUBLE_EQ(settings.getSettings().gstRate.value_or(0), 12);
}

// The owner changed the GSTIN on another till: at its next start this till takes the account's,
// and its bills print it.
TEST_F(AuthStateTest, ARestartTakesTheBusinessDetailsTheAccountHolds)
{
    createAccount(u"asha@example.in"_s, {{u"gstin"_s, u"29AAAAA0000A1Z5"_s}});
    signIn(u"asha@example.in"_s);
    ASSERT_EQ(settings.getSettings().gstin, u"29AAAAA0000A1Z5"_s);
    // Changes the account alone; this till's settings still hold the old number until the restart.
    updateAccount(u"asha@example.in"_s, {{u"gstin"_s, u"29BBBBB1111B1Z5"_s}});

    syncWait(state.initialize());
    EXPECT_EQ(state.status(), AuthStatus::loggedIn);
    // The session is usable before the details are in, so the new number may arrive after
    // initialize has returned and is waited for.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return settings.getSettings().gstin == u"29BBBBB1111B1Z5"_s; }, 5000));
}

// Sign-up saves GST on before any session exists. The account holds it from the first sign-in
// on, and a till that joins later bills with it.
TEST_F(AuthStateTest, ASignUpsGstReachesTheAccountAndATillThatJoinsTakesIt)
{
    syncWait(settings.loadSettings());
    SignupDetails signup;
    signup.ownerName = u"Owner"_s;
    signup.email = u"asha@example.in"_s;
    signup.gstin = u"29AAAAA0000A1Z5"_s;
    settings.saveFromSignup(signup);
    // The account gets the GSTIN but neither a GST switch nor a rate. Whatever it holds of those
    // later must have been sent by this till from the settings saved above.
    createAccount(u"asha@example.in"_s, {{u"gstin"_s, u"29AAAAA0000A1Z5"_s}});
    signIn(u"asha@example.in"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return accountDetails(u"asha@example.in"_s).value(u"gstEnabled"_s).toBool(); },
        5000));
    // No rate was given to the account or in the sign-up details, so the 5 comes from this till's
    // own settings.
    EXPECT_EQ(accountDetails(u"asha@example.in"_s).value(u"gstRate"_s).toDouble(), 5.0);

    // The second till: its own defaults, GST off, until it signs in.
    HiveService::requireBox(QString::fromLatin1(SettingsService::BoxName)).clear();
    syncWait(settings.loadSettings());
    // Makes sure the till really starts with GST off, so that finding it on after the sign-in can
    // only be the account's doing.
    ASSERT_FALSE(settings.getSettings().gstEnabled);
    signIn(u"asha@example.in"_s);
    EXPECT_TRUE(settings.getSettings().gstEnabled);
    EXPECT_EQ(settings.getSettings().gstRate, 5.0);
}

// A fresh device whose details fetch fails holds empty PIN hashes: pushing them would clear the
// account's PINs, so nothing is pushed.
TEST_F(AuthStateTest, NoPinHashesArePushedWhenTheDetailsDidNotArrive)
{
    createAccount(u"asha@example.in"_s);
    // Set after the account exists, so creating it works as usual and just the details fetch of
    // the sign-in fails.
    server.route("POST", u"/auth/user-details"_s,
                 [](const Request &) { return Reply::error(500, u"Down for a moment"_s); });
    signIn(u"asha@example.in"_s);
    EXPECT_EQ(state.status(), AuthStatus::loggedIn);
    // The e-mail is known from the sign-in itself, while the business name could only have come
    // from the details. Together they show a sign-in that succeeded without them.
    EXPECT_EQ(settings.getSettings().email, u"asha@example.in"_s);
    EXPECT_EQ(settings.getSettings().businessName, QString());
    // Any push would have been sent once the settings have sent all they hold, and a later
    // request on the same client arrives after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings.isSending(); }, 10000));
    // Proving that something was not sent needs a point in time to look. This unrelated request
    // marks it: once it is answered, a push queued earlier on the same client would already be in
    // the list.
    syncWait(AuthRepository(&ApiClient::client(), nullptr).sendOtp(u"x@y.in"_s, u"SIGNUP"_s));
    EXPECT_TRUE(pinPushes().isEmpty());
}

// What one account left in the outbox never goes out under another account's session; it waits
// for its own account.
TEST_F(AuthStateTest, AnotherAccountsSignInSetsTheOutboxAside)
{
    createAccount(u"asha@example.in"_s);
    createAccount(u"ravi@example.in"_s);
    signIn(u"asha@example.in"_s);
    Outbox outbox;
    // The key is kept as kind and id joined by a colon, here table:4, which is how it appears in
    // the pending list below.
    outbox.enqueue(Outbox::upsertKey(u"table"_s, u"4"_s));
    syncWait(state.logout());

    signIn(u"ravi@example.in"_s);
    // The same Outbox object is used throughout, so what it lists has to change with the signed-in
    // account, without a new object being made.
    EXPECT_TRUE(outbox.pending().isEmpty());
    outbox.enqueue(Outbox::upsertKey(u"product"_s, u"p1"_s));
    syncWait(state.logout());

    signIn(u"asha@example.in"_s);
    // The product queued under the other account must not appear here either; each account gets
    // back just its own entry.
    EXPECT_EQ(outbox.pending(), QStringList{u"table:4"_s});
    syncWait(state.logout());
    signIn(u"ravi@example.in"_s);
    EXPECT_EQ(outbox.pending(), QStringList{u"product:p1"_s});
}

TEST_F(AuthStateTest, ADeletedAccountsQueueIsDropped)
{
    createAccount(u"asha@example.in"_s);
    signIn(u"asha@example.in"_s);
    Outbox outbox;
    outbox.enqueue(Outbox::upsertKey(u"table"_s, u"4"_s));
    Store &queue = HiveService::requireBox(QString::fromLatin1(Outbox::BoxName));
    // Written straight into the outbox's box, so the drop must cover the waiting events as well as
    // the queued keys.
    queue.putValue(u"pending_events"_s, QJsonArray{QJsonObject{{u"id"_s, u"e1"_s}}});

    AuthRepository repository(&ApiClient::client(), nullptr);
    // The deletion comes before the sign-out, and that makes the difference: an ordinary sign-out
    // keeps the queue for the account's return, while a deleted account never comes back for it.
    syncWait(repository.deleteAccount(u"asha@example.in"_s, u"Closing"_s, u"Secret#123"_s));
    syncWait(state.logout());
    EXPECT_TRUE(outbox.pending().isEmpty());
    EXPECT_FALSE(queue.containsKey(u"pending_events"_s));
    EXPECT_EQ(state.status(), AuthStatus::loggedOut);
    EXPECT_FALSE(holds(SecureStorage::SessionToken));
}

TEST_F(AuthStateTest, AfterAnUpdateTheBusinessDetailsAreFetchedOnce)
{
    createAccount(u"asha@example.in"_s);
    signIn(u"asha@example.in"_s);
    Store &metadata = HiveService::requireBox(u"metadataBox"_s);
    const QString flag = QString::fromLatin1(AuthState::PendingPostUpdateRefreshKey);
    for (const bool withEmail : {true, false}) {
        SCOPED_TRACE(withEmail ? "with an e-mail" : "without an e-mail");
        settings.updateSettings([withEmail](AppSettings s) {
            s.email = withEmail ? u"asha@example.in"_s : QString();
            return s;
        });
        // The flag is set again for each round, since handling it removes it.
        metadata.putValue(flag, true);
        server.clearRequests();
        syncWait(state.resyncBusinessDetailsIfJustUpdated());
        // The flag must go even when there is no e-mail to ask with. Otherwise every later start
        // would try again.
        EXPECT_FALSE(metadata.containsKey(flag));
        EXPECT_EQ(server.countOf(u"/auth/user-details"_s), withEmail ? 1 : 0);
        syncWait(state.resyncBusinessDetailsIfJustUpdated());
        // The count is unchanged after the second call, 1 with an e-mail and 0 without, because
        // the flag was already used up.
        EXPECT_EQ(server.countOf(u"/auth/user-details"_s), withEmail ? 1 : 0);
    }
}

TEST(AuthStateExpiry, ReadsTheExpiryOfThreePartTokensOnly)
{
    // A fixed moment in UTC, in whole seconds because the token carries whole seconds. A time with
    // milliseconds wouldn't survive the round trip and the comparison would fail.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    EXPECT_EQ(AuthState::accessTokenExpiry(tokenExpiringAt(at)), at);
    // Two parts, four parts, three parts with an unreadable middle, and a readable one whose
    // expiry isn't a number. Each must give no expiry instead of a default time, which could be
    // mistaken for a real one.
    for (const QString &token : {u"only.two"_s, u"a.b.c.d"_s, u"h.bm90IGpzb24.s"_s,
                                 u"h.eyJleHAiOiJzb29uIn0.s"_s /* exp is text */}) {
        SCOPED_TRACE(token.toStdString());
        EXPECT_FALSE(AuthState::accessTokenExpiry(token).has_value());
    }
}
