/*
 * Runs the desktop Google sign-in from start to end on the local machine, with the test as browser
 * and a loopback server as token endpoint. signInDesktop listens on a port and hands the
 * authorisation URL to the test's opener; browse() then sends the redirect with the state taken
 * from that URL, and the service exchanges the code at "/token". run() turns the result or the
 * exception into text that a test can compare. Each run builds a new service from the fixture's
 * config and options, so a test changes those before the run.
 */
#include "core/auth/google_account_auth_service.h"
#include "core/auth/loopback_redirect_listener.h"
#include "core/utils/sync_wait.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/log_capture.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Reply = LoopbackCloudServer::Reply;
using Request = LoopbackCloudServer::Request;

// Port 0 lets the system pick a free one. The probe closes on return, which leaves the port to the
// sign-in's listener or, in one test, to nobody.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The browser: one GET to the listener, answered with the page's body (empty when the
// connection went without an answer).
struct Page
{
    // Stays 0 when no status line came back.
    int status = 0;
    QByteArray body;
};
Page browse(quint16 port, const QString &target)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // This blocks without running the event loop, which is enough here: the system completes a
    // connection to a listening port before the listener accepts it.
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + target.toLatin1() + " HTTP/1.1\r\nHost: localhost:" +
                 QByteArray::number(port) + "\r\n\r\n");
    // The listener was started on this same thread, so the wait has to keep events running or the
    // request would never be answered. The other side closing the connection marks the end of the
    // answer.
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    answer += socket.readAll();
    Page page;
    // "HTTP/1.1 200 OK" splits into three parts, of which the second is the status. An empty
    // answer gives a single empty part, so the status is left at 0.
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    if (statusLine.size() >= 2)
        page.status = statusLine[1].toInt();
    // The 4 skips the line breaks that end the headers. For an empty answer indexOf gives -1, and
    // the text from position 3 of nothing is still empty.
    page.body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    return page;
}

// Builds a token of three parts joined by dots, with the claims in the middle as unpadded
// base64url. The first and last parts are fixed, so the signature does not belong to the claims.
QString idTokenWith(const QJsonObject &claims)
{
    return u"eyJhbGciOiJSUzI1NiJ9."_s +
           QString::fromLatin1(QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(
               QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           u".c2ln"_s;
}

// A sign-in against a fake Google token endpoint (the loopback server's "/token"), with the
// browser opened by the test.
class GoogleSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        options.port = freePort();
        options.listenTimeout = 10s;
        config = GoogleOAuthConfig{u"client-1.apps.example"_s, u"GOCSPX-secret-not-for-logs"_s,
                                   u"https://accounts.example/auth"_s, google.apiRoot() + u"token"_s};
        // Success is the default answer; a test that needs another one sets it before its run.
        answerToken(idTokenWith({{u"email"_s, u"asha@example.in"_s}, {u"name"_s, u"Asha"_s}}));
    }
    void answerToken(const QString &idToken, int status = 200)
    {
        // Captured by value, because the handler runs long after this function has returned.
        google.route("POST", u"/token"_s, [idToken, status](const Request &) {
            return Reply::json(QJsonObject{{u"id_token"_s, idToken}}, status);
        });
    }
    std::unique_ptr<GoogleAccountAuthService> service()
    {
        return std::make_unique<GoogleAccountAuthService>(
            config,
            [this](const QUrl &url) {
                // The URL is kept even when the opener reports failure, so `opened` says that the
                // browser was asked for, not that it came up.
                opened = url;
                return openable;
            },
            [this] { ++raised; }, options);
    }
    // The state the sign-in sent to Google.
    [[nodiscard]] QString sentState() const
    {
        return opened ? QUrlQuery(*opened).queryItemValue(u"state"_s) : QString();
    }
    // Runs the sign-in, letting `browser` act once the browser was opened; the outcome as text.
    QString run(const std::function<void()> &browser, GoogleSignInResult *result = nullptr)
    {
        auto auth = service();
        // A QCoro task starts at once and runs until it first has to wait. The opener has
        // therefore been called, or the sign-in has already failed, by the time the next line
        // looks at `opened`.
        QCoro::Task<GoogleSignInResult> signIn = auth->signInDesktop();
        // Without a URL there is no state to answer with, so the browser is skipped. The value
        // survives from one run to the next; a test with several runs resets it where an old URL
        // could mislead.
        if (opened)
            browser();
        try {
            // The exception of a failed sign-in comes out here, so `result` is written on success
            // only.
            GoogleSignInResult r = syncWait(std::move(signIn));
            if (result)
                *result = r;
            return u"signed in"_s;
        } catch (const GoogleSignInCancelled &) {
            return u"cancelled"_s;
        } catch (const GoogleSignInFailed &e) {
            return e.message();
        }
    }

    LoopbackCloudServer google;
    GoogleOAuthConfig config;
    GoogleAccountAuthService::Options options;
    std::optional<QUrl> opened;
    bool openable = true;
    int raised = 0;
};

} // namespace

TEST(GooglePkce, ChallengeOfTheKnownVerifierAndFreshVerifiers)
{
    // This pair is the published example of the PKCE standard, so it checks the hash and the
    // encoding against a value from outside this code.
    EXPECT_EQ(GoogleAccountAuthService::codeChallengeFor(
                  u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s),
              u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"_s);
    const QString first = GoogleAccountAuthService::generateCodeVerifier();
    const QString second = GoogleAccountAuthService::generateCodeVerifier();
    // 64 bytes take 86 characters in unpadded base64url: 512 bits at 6 per character, rounded up.
    EXPECT_TRUE(QRegularExpression(u"^[A-Za-z0-9_-]{86}$"_s).match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, second);
    // A SHA-256 hash has 256 bits, which makes 43 characters in the same encoding.
    EXPECT_EQ(GoogleAccountAuthService::codeChallengeFor(first).size(), 43);
    EXPECT_NE(GoogleAccountAuthService::generateState(), GoogleAccountAuthService::generateState());
}

TEST(GoogleIdToken, ClaimsAreReadWithoutCheckingTheSignature)
{
    const QString noName = idTokenWith({{u"email"_s, u"asha@example.in"_s}});
    const GoogleSignInResult read = GoogleAccountAuthService::readIdToken(noName);
    EXPECT_EQ(read.idToken, noName);
    EXPECT_EQ(read.email, u"asha@example.in"_s);
    EXPECT_EQ(read.name, QString());
    // Too few parts, too many, and a middle part that is not base64url: the token is handed back
    // as it came, with empty claims and no exception.
    for (const QString &token : {u"two.parts"_s, u"a.b.c.d"_s, u"a.!!!.c"_s}) {
        const GoogleSignInResult r = GoogleAccountAuthService::readIdToken(token);
        EXPECT_EQ(r.idToken, token);
        EXPECT_TRUE(r.email.isEmpty() && r.name.isEmpty()) << token.toStdString();
    }
}

// Only the redirect this sign-in asked for ends the wait: the browser's favicon, another path, a
// redirect without code or error, and one with another state are answered "Not found".
TEST_F(GoogleSignInTest, OnlyItsOwnRedirectEndsTheWait)
{
    QList<Page> ignored;
    Page signedIn;
    GoogleSignInResult result;
    LogCapture log;
    const QString outcome = run(
        [&] {
            // The state can only be read in here, since it does not exist before the sign-in has
            // opened the browser.
            const QString state = sentState();
            // The second and third targets carry the right state, so it is the path and the
            // missing code alone that rule them out.
            const QStringList targets{u"/favicon.ico"_s, QString(u"/other?code=c1&state="_s + state),
                                      QString(u"/?state="_s + state), u"/?code=c1&state=forged"_s,
                                      u"/?code=c1"_s};
            // All go to the same running sign-in, one after another, so the listener has to go on
            // accepting after each refusal.
            for (const QString &target : targets)
                ignored << browse(options.port, target);
            signedIn = browse(options.port, u"/?code=4%2F0Ab-c1&scope=email&state="_s + state);
        },
        &result);
    ASSERT_EQ(outcome, u"signed in"_s);
    for (const Page &page : ignored) {
        EXPECT_EQ(page.status, 404);
        EXPECT_FALSE(page.body.contains("Signed in"));
    }
    EXPECT_EQ(signedIn.status, 200);
    EXPECT_EQ(signedIn.body, "<h2>Signed in. You can close this window.</h2>");
    // The five ignored requests must not trigger this callback; only the finished sign-in does.
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(result.email, u"asha@example.in"_s);
    EXPECT_EQ(result.name, u"Asha"_s);

    // The authorisation request: PKCE S256, the plain redirect address, a random state.
    const QString url = QString::fromLatin1(opened->toEncoded());
    EXPECT_TRUE(url.startsWith(u"https://accounts.example/auth?client_id=client-1.apps.example"_s
                               "&redirect_uri=http://localhost:"_s))
        << url.toStdString();
    EXPECT_TRUE(url.contains(u"&response_type=code&scope=openid%20email%20profile&code_challenge="_s));
    EXPECT_TRUE(url.contains(u"&code_challenge_method=S256&state="_s));
    EXPECT_EQ(sentState().size(), 43);

    // The exchange: the code as sent, the verifier of the challenge, the same redirect address.
    ASSERT_EQ(google.countOf(u"/token"_s), 1);
    const QUrlQuery form(QString::fromLatin1(google.requestsTo(u"/token"_s).first().body));
    // The redirect carried "4%2F0Ab-c1". Decoding the form once has to give "4/0Ab-c1"; a code
    // encoded twice on its way would still show "%2F" here.
    EXPECT_EQ(form.queryItemValue(u"code"_s, QUrl::FullyDecoded), u"4/0Ab-c1"_s);
    EXPECT_EQ(form.queryItemValue(u"grant_type"_s), u"authorization_code"_s);
    EXPECT_EQ(form.queryItemValue(u"client_id"_s), u"client-1.apps.example"_s);
    EXPECT_EQ(form.queryItemValue(u"client_secret"_s), u"GOCSPX-secret-not-for-logs"_s);
    EXPECT_EQ(form.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded),
              u"http://localhost:%1"_s.arg(options.port));
    // Hashing the verifier from the exchange must give the challenge sent in the browser's URL, as
    // both belong to the same sign-in.
    EXPECT_EQ(GoogleAccountAuthService::codeChallengeFor(form.queryItemValue(u"code_verifier"_s)),
              QUrlQuery(*opened).queryItemValue(u"code_challenge"_s));
    // The secret was sent in the form above but must not turn up in any log line.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(u"GOCSPX"_s)) << line.toStdString();
}

TEST_F(GoogleSignInTest, OutcomesOfTheBrowserAndOfGoogle)
{
    struct Case
    {
        const char *name;
        QString query; // after "/?", with "<state>" for the sign-in's own
        int tokenStatus;
        QString idToken;
        QString outcome;
        QByteArray page;
    };
    const QString good = idTokenWith({{u"email"_s, u"a@b.in"_s}});
    // The page depends on the redirect alone: it says "Signed in" even where the exchange then
    // fails or the code is empty. Only an error in the redirect gives the other page, and the
    // sign-in then counts as cancelled, not failed.
    const Case cases[] = {
        {"declined", u"error=access_denied&state=<state>"_s, 200, good, u"cancelled"_s,
         "<h2>Sign-in cancelled. You can close this window.</h2>"},
        {"Google refuses the code", u"code=c&state=<state>"_s, 400, good,
         u"Google sign-in failed (400). Please try again."_s,
         "<h2>Signed in. You can close this window.</h2>"},
        {"no ID token", u"code=c&state=<state>"_s, 200, QString(),
         u"Google did not return a valid sign-in token."_s,
         "<h2>Signed in. You can close this window.</h2>"},
        {"empty code", u"code=&state=<state>"_s, 200, good,
         u"No authorization code received from Google."_s,
         "<h2>Signed in. You can close this window.</h2>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opened.reset();
        // An empty idToken stands for an answer that lacks the id_token field altogether, not for
        // one with an empty value.
        if (c.idToken.isEmpty()) {
            google.route("POST", u"/token"_s, [](const Request &) {
                return Reply::json(QJsonObject{{u"access_token"_s, u"x"_s}});
            });
        } else {
            answerToken(c.idToken, c.tokenStatus);
        }
        Page page;
        const QString outcome = run([&] {
            // A copy, because replace() changes the string in place and the case is const.
            QString query = c.query;
            page = browse(options.port, u"/?"_s + query.replace(u"<state>"_s, sentState()));
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(page.body, c.page);
    }
}

TEST_F(GoogleSignInTest, FailuresBeforeTheBrowserAnswers)
{
    // Not set up: fails at once, without listening.
    config.clientId.clear();
    EXPECT_EQ(run([] {}), u"Google sign-in is not set up for this installation."_s);
    EXPECT_FALSE(opened.has_value());
    config.clientId = u"client-1.apps.example"_s;

    // The port is taken (by the Drive sign-in, say).
    {
        QTcpServer busy;
        // Holds the port only until the end of this block, so the runs below can listen on it
        // again.
        ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, options.port));
        EXPECT_EQ(run([] {}), u"Could not start the sign-in listener — try again in a moment."_s);
    }

    openable = false;
    EXPECT_EQ(run([] {}), u"Could not open the browser for sign-in."_s);
    openable = true;

    // Nothing comes back in time: cancelled, and the port is free again.
    options.listenTimeout = 200ms;
    // The ignored request does not end the wait; the 200 ms limit does, and running out of time
    // counts as a cancelled sign-in.
    EXPECT_EQ(run([&] { browse(options.port, u"/favicon.ico"_s); }), u"cancelled"_s);
    QTcpServer again;
    // Listening works only if the sign-in has let go of the port.
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, options.port));
}

TEST_F(GoogleSignInTest, AnEmptySecretIsLeftOutOfTheExchange)
{
    config.clientSecret.clear();
    // ASSERT, because the next line takes the first request to "/token", which a failed sign-in
    // may not have made.
    ASSERT_EQ(run([&] { browse(options.port, u"/?code=c&state="_s + sentState()); }),
              u"signed in"_s);
    const QUrlQuery form(QString::fromLatin1(google.requestsTo(u"/token"_s).first().body));
    // The field has to be absent, not sent with an empty value.
    EXPECT_FALSE(form.hasQueryItem(u"client_secret"_s));
    EXPECT_EQ(form.queryItemValue(u"code"_s), u"c"_s);
}

TEST_F(GoogleSignInTest, GoogleOutOfReachIsSaidSo)
{
    // Nothing listens on this port any more, so the exchange cannot connect. The redirect still
    // arrives as usual, which puts the failure in the exchange and not in the browser part.
    config.tokenEndpoint = u"http://127.0.0.1:%1/token"_s.arg(freePort());
    LogCapture log;
    EXPECT_EQ(run([&] { browse(options.port, u"/?code=c&state="_s + sentState()); }),
              u"Could not reach Google. Check your connection and try again."_s);
    // The user gets the general text, while the log has one line about the failed exchange.
    EXPECT_EQ(log.matching(u"Google token exchange failed: "_s).size(), 1);
}
