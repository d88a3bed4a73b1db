/*
 * Tests signing in to Google against a fake Google and a real loopback listener, with no browser
 * and no outside network. The fixture hands the service a launcher that only records the address
 * it is given; a coroutine waits for that address, takes the state from it and plays the
 * redirects, while the sign-in runs on the same event loop. Tokens land in the fixture's settings,
 * which the tests read back, and the clock is a fixed value, so expiry times compare exactly.
 * Before a second sign-in in one test, the recorded address has to be cleared.
 */
#include "features/backup/google_auth_service.h"

#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/utils/sync_wait.h"
#include "features/settings/settings_service.h"
#include "support/fake_google.h"
#include "support/fake_keychain.h"
#include "support/log_capture.h"
#include "support/temp_data_folder.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Port 0 lets the system choose a free port. The probe closes when it goes out of scope, which
// leaves the number for the service to listen on.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The browser: one GET to the loopback listener, answering the status (0: no answer).
QCoro::Task<int> visit(QNetworkAccessManager &network, QString url)
{
    // The coroutine owns the reply through the unique_ptr, so it is freed after the status is
    // read. `url` is taken by value because the caller's temporary may be gone when the coroutine
    // resumes.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
    co_await qCoro(reply.get()).waitForFinished();
    // Without an HTTP response the attribute is an invalid variant, and its toInt() gives 0.
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

class GoogleAuthServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The stores are reached through static calls, so state could carry over from the test
        // before; both are reset before init() opens them for this fixture.
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
        syncWait(HiveService::init());
        syncWait(settings.loadSettings());
    }
    void TearDown() override
    {
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
    }

    // The lambdas capture the fixture, so the service must not outlive it. Returning true reports
    // the address as opened. The clock reads `now` at each call.
    std::unique_ptr<GoogleAuthService> service(GoogleAuthService::Options options = {})
    {
        return std::make_unique<GoogleAuthService>(
            google.config(port),
            [this](const QUrl &url) {
                opened = url;
                return true;
            },
            [this] { return now; }, options, &settings);
    }

    // Plays the browser once the sign-in opened its address: each of `paths` in turn (a
    // "<state>" in one is the sign-in's state), recording the statuses.
    QCoro::Task<> browse(QStringList paths)
    {
        // An empty QUrl is invalid, so this polls until the launcher stores an address. A sign-in
        // that fails before opening one would leave the loop running for ever; tests of such
        // failures call signIn() directly.
        while (!opened.isValid())
            co_await QCoro::sleepFor(1ms);
        const QString state = QUrlQuery(opened).queryItemValue(u"state"_s);
        const QString code = google.authorize(opened);
        for (QString path : paths) {
            // The state and the code exist only once the sign-in has built its address, hence the
            // placeholders in the paths.
            path.replace(u"<state>"_s, state).replace(u"<code>"_s, code);
            // One request is awaited before the next is sent, so `statuses` keeps the order of
            // `paths`.
            statuses << co_await visit(network, u"http://127.0.0.1:%1"_s.arg(port) + path);
        }
    }

    BackupOutcome signInVisiting(GoogleAuthService &auth, const QStringList &paths)
    {
        // A QCoro task starts at once and runs to its first suspension, here the wait for an
        // address. It has to start before syncWait(), which does not return until the sign-in has
        // ended.
        auto browser = browse(paths);
        const BackupOutcome outcome = syncWait(auth.signIn());
        // The sign-in can end before the last status has been recorded; waiting for the browser
        // too makes `statuses` complete.
        syncWait(std::move(browser));
        return outcome;
    }

    TempDataFolder folder;
    FakeKeychain keychain;
    SettingsService settings;
    FakeGoogle google;
    QNetworkAccessManager network;
    quint16 port = freePort();
    QUrl opened;
    QList<int> statuses;
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(10, 0));
};

} // namespace

// A favicon and a redirect with another state are turned away while the wait goes on; the
// redirect with this sign-in's state and a code signs in through the PKCE exchange.
TEST_F(GoogleAuthServiceTest, OnlyTheRedirectWithItsStateEndsTheWait)
{
    auto auth = service();
    // The first four requests each miss something: the path and parameters, the right state, the
    // right path, the code. Only the fifth has it all.
    const BackupOutcome outcome =
        signInVisiting(*auth, {u"/favicon.ico"_s, u"/?code=<code>&state=forged"_s,
                               u"/other?code=<code>&state=<state>"_s, u"/?state=<state>"_s,
                               u"/?code=<code>&state=<state>"_s});
    EXPECT_TRUE(outcome.success) << outcome.message.toStdString();
    EXPECT_EQ(statuses, (QList<int>{404, 404, 404, 404, 200}));

    const QUrlQuery query(opened);
    // An S256 challenge is a SHA-256 digest, 32 bytes, which unpadded base64url writes in 43
    // characters.
    EXPECT_EQ(query.queryItemValue(u"code_challenge"_s).size(), 43);
    EXPECT_EQ(query.queryItemValue(u"code_challenge_method"_s), u"S256"_s);
    EXPECT_EQ(query.queryItemValue(u"redirect_uri"_s), u"http://localhost:%1"_s.arg(port));
    EXPECT_EQ(query.queryItemValue(u"scope"_s, QUrl::FullyDecoded),
              u"https://www.googleapis.com/auth/drive.appdata "
              "https://www.googleapis.com/auth/userinfo.email"_s);
    EXPECT_EQ(query.queryItemValue(u"access_type"_s), u"offline"_s);
    EXPECT_EQ(query.queryItemValue(u"prompt"_s), u"consent"_s);
    ASSERT_FALSE(google.requests.isEmpty());
    const QUrlQuery form(QString::fromUtf8(google.requests.first().body));
    // 86 characters are what 64 bytes take in unpadded base64url, within the 43 to 128 that PKCE
    // allows for a verifier.
    EXPECT_EQ(form.queryItemValue(u"code_verifier"_s).size(), 86);
    EXPECT_EQ(form.queryItemValue(u"client_secret"_s), u"client-secret"_s);

    const auto stored = syncWait(settings.getGoogleAuth());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accessToken, u"access-1"_s);
    EXPECT_EQ(stored->refreshToken, u"refresh-1"_s);
    EXPECT_EQ(stored->email, u"owner@example.com"_s);
    // Counted from the fixture's clock: 10:00:00 plus 3599 s is 10:59:59.
    EXPECT_EQ(stored->expiresAt, now.addSecs(3599));
    EXPECT_TRUE(syncWait(auth->isSignedIn()));
    EXPECT_EQ(syncWait(auth->getUserEmail()), u"owner@example.com"_s);
}

// Each case breaks the sign-in at a later step than the one before: the redirect, the token
// exchange, the user-info request, its content. In the last two the token was already granted, yet
// the service must not count as signed in.
TEST_F(GoogleAuthServiceTest, FailedSignIns)
{
    struct Case
    {
        const char *name;
        QStringList paths;
        int tokenStatus, userInfoStatus;
        QString email;
        BackupErrorType type;
        QString message;
    };
    const Case cases[] = {
        {"refused in the browser", {u"/?error=access_denied&state=<state>"_s}, 200, 200,
         u"a@b.c"_s, BackupErrorType::cancelled, u"access_denied"_s},
        {"token refused", {u"/?code=<code>&state=<state>"_s}, 400, 200, u"a@b.c"_s,
         BackupErrorType::networkFailure, u"Token exchange HTTP 400"_s},
        {"user-info refused", {u"/?code=<code>&state=<state>"_s}, 200, 500, u"a@b.c"_s,
         BackupErrorType::networkFailure, u"userinfo HTTP 500"_s},
        {"user-info without e-mail", {u"/?code=<code>&state=<state>"_s}, 200, 200, QString(),
         BackupErrorType::unknown, u"userinfo response missing email"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With the previous case's address still here, the browser would not wait and would answer
        // with the old state.
        opened = QUrl();
        statuses.clear();
        google.tokenStatus = c.tokenStatus;
        google.userInfoStatus = c.userInfoStatus;
        google.email = c.email;
        auto auth = service();
        const BackupOutcome outcome = signInVisiting(*auth, c.paths);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.errorType, c.type);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_FALSE(syncWait(auth->isSignedIn()));
    }
    EXPECT_EQ(BackupOutcome::failure(BackupErrorType::cancelled).userMessage(), u"Cancelled"_s);
}

// Nothing comes back from the browser: the wait ends as cancelled (180 s in the application).
TEST_F(GoogleAuthServiceTest, BrowserThatNeverReturnsTimesOut)
{
    // No browser task is started, so only the time limit can end the wait.
    auto auth = service({50ms, 20000ms});
    const BackupOutcome outcome = syncWait(auth->signIn());
    EXPECT_EQ(outcome.errorType, BackupErrorType::cancelled);
    EXPECT_EQ(outcome.message, u"Sign-in timed out waiting for the browser redirect"_s);
    // The listener is gone: the port can be taken again.
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port));
}

TEST_F(GoogleAuthServiceTest, PortInUseAnswersTheSystemsError)
{
    // Holds the port for the whole test, so the service's own listener cannot start.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, port));
    auto auth = service();
    const BackupOutcome outcome = syncWait(auth->signIn());
    EXPECT_EQ(outcome.errorType, BackupErrorType::unknown);
    // The wording comes from the system and differs between platforms, so only its presence is
    // checked.
    EXPECT_FALSE(outcome.message.isEmpty());
    // The listener is tried before the browser is opened: no address was handed out.
    EXPECT_FALSE(opened.isValid());
}

TEST_F(GoogleAuthServiceTest, NotConfiguredSignsNobodyIn)
{
    GoogleDriveConfig config = google.config(port);
    // service() passes the complete configuration, so this test builds its own service from a copy
    // without the client id.
    config.oauth.clientId.clear();
    GoogleAuthService auth(config, [this](const QUrl &url) { opened = url; return true; },
                           [this] { return now; }, {}, &settings);
    EXPECT_FALSE(auth.isConfigured());
    const BackupOutcome outcome = syncWait(auth.signIn());
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(opened.isValid());
}

// The token is renewed when it expires within 60 s, and every time when no expiry is known.
TEST_F(GoogleAuthServiceTest, RenewsOnlyNearTheExpiry)
{
    google.validTokens.insert(u"stored"_s);
    struct Case
    {
        const char *name;
        std::optional<qint64> expiresInSecs; // from now; none: no expiry stored
        bool renews;
    };
    // 61 and 59 lie on either side of the 60 s limit: with the clock at 10:00:00, an expiry at
    // 10:01:01 keeps the token and one at 10:00:59 renews it.
    const Case cases[] = {
        {"61 s ahead", 61, false},
        {"59 s ahead", 59, true},
        {"past", -10, true},
        {"no expiry", std::nullopt, true},
    };
    auto auth = service();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A renewal in the case before has replaced the stored token, so each case starts from
        // cleared settings.
        syncWait(settings.clearGoogleAuth());
        std::optional<QDateTime> expiry;
        if (c.expiresInSecs)
            expiry = now.addSecs(*c.expiresInSecs);
        syncWait(settings.saveGoogleAuth(u"stored"_s, u"owner@example.com"_s, expiry,
                                         u"refresh-1"_s));
        // The fake's counter runs on through the loop, so the difference is what counts.
        const int before = google.refreshes;
        const auto token = syncWait(auth->getValidAccessToken());
        EXPECT_EQ(google.refreshes - before, c.renews ? 1 : 0);
        ASSERT_TRUE(token);
        EXPECT_EQ(*token == u"stored"_s, !c.renews);
    }
}

// A first sign-in whose token answer has no expires_in stores no expiry, so each later
// operation renews first; a failed renewal answers the stored token.
// A sign-in whose answer lacks `expires_in` stores no expiry, and keeps none from an earlier
// sign-in either: its token's life is unknown, so every operation renews it first.
TEST_F(GoogleAuthServiceTest, WithoutExpiresInEveryOperationRenews)
{
    auto auth = service();
    ASSERT_TRUE(signInVisiting(*auth, {u"/?code=<code>&state=<state>"_s}).success);
    // Makes sure there is an earlier expiry that the second sign-in could wrongly keep.
    ASSERT_NE(syncWait(settings.getGoogleAuth())->expiresAt, std::nullopt);
    google.expiresIn.reset();
    opened = QUrl(); // the browser waits for the second sign-in's address
    ASSERT_TRUE(signInVisiting(*auth, {u"/?code=<code>&state=<state>"_s}).success);
    EXPECT_EQ(syncWait(settings.getGoogleAuth())->expiresAt, std::nullopt);
    EXPECT_EQ(google.refreshes, 0);

    // The number in the token counts the renewals: a second call that reused the first result
    // would still answer access-renewed-1.
    EXPECT_EQ(syncWait(auth->getDriveApi())->accessToken, u"access-renewed-1"_s);
    EXPECT_EQ(syncWait(auth->getDriveApi())->accessToken, u"access-renewed-2"_s);
    EXPECT_EQ(google.refreshes, 2);

    // The renewal now fails, and the answer falls back to the token stored by the last one that
    // worked.
    google.refreshStatus = 500;
    EXPECT_EQ(syncWait(auth->getValidAccessToken()), u"access-renewed-2"_s);

    syncWait(auth->signOut());
    EXPECT_FALSE(syncWait(auth->isSignedIn()));
    EXPECT_EQ(syncWait(auth->getDriveApi()), std::nullopt);
}

// Neither the client secret nor a token reaches the log.
TEST_F(GoogleAuthServiceTest, SecretAndTokensStayOutOfTheLog)
{
    LogCapture log;
    // With no expiry stored, both calls below try to renew: the first succeeds and the second is
    // refused with 401, so the log lines of both outcomes are searched.
    google.expiresIn.reset();
    google.userInfoStatus = 200;
    auto auth = service();
    ASSERT_TRUE(signInVisiting(*auth, {u"/?code=<code>&state=<state>"_s}).success);
    (void)syncWait(auth->getValidAccessToken());
    google.refreshStatus = 401;
    (void)syncWait(auth->getValidAccessToken());
    // Shows that the capture does receive the service's messages; otherwise the empty matches
    // below would prove nothing.
    EXPECT_FALSE(log.matching(u"Google Drive sign-in succeeded"_s).isEmpty());
    // "access-renewed" is a prefix, so it matches a renewed token whatever its number.
    for (const QString &secret : {u"client-secret"_s, u"access-1"_s, u"refresh-1"_s,
                                  u"access-renewed"_s}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_TRUE(log.matching(secret).isEmpty());
    }
}
