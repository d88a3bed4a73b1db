/*
 * Tests a local cloud server over HTTP: its accounts, one-time codes, sessions, rations and locks.
 * The fixture runs a server in the test's own process over a database file, and the tests judge it
 * by the status and JSON body of its answers. Codes come back to the tests as printed lines, and
 * the server's time is a plain value the tests move forward, so an hour's lock passes without
 * waiting. A test calls start() first, since no server exists before it, and a sign-up over HTTP
 * goes through send-otp, verify-otp and signup in that order. The last test instead starts the
 * server as a separate program and checks its files, output and exit.
 */
#include "local_cloud/cloud_accounts.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <QTimeZone>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

// What came back from one request. A status of 0 means that no HTTP answer was had, so a failed
// connection matches none of the codes the tests expect. The body is empty when the answer was not
// a JSON object.
struct Answer
{
    int status = 0;
    QJsonObject body;
};

// One request to the local cloud, answered before it returns.
Answer call(const QString &root, const QByteArray &method, const QString &path,
            const QJsonObject &body = {}, const QByteArray &token = {})
{
    // A manager for each call keeps the requests independent: no connection, cookie or cached
    // state passes from one to the next.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(root + path.mid(1)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // The token goes into the header as it is, with no scheme word such as "Bearer" before it.
    if (!token.isEmpty())
        request.setRawHeader("Authorization", token);
    // sendCustomRequest takes the method as text and lets any of them carry a body, which DELETE
    // needs here. With no body given, "{}" is sent, for a GET as well.
    QNetworkReply *reply =
        network.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The reply arrives through this thread's event loop, so the loop must run until finished is
    // emitted. There is no timeout here: a request that never finishes holds the test.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer the status attribute is an invalid QVariant, which toInt() turns into
    // 0.
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  QJsonDocument::fromJson(reply->readAll()).object()};
    reply->deleteLater();
    return answer;
}

// The same, sent from another loopback address ("127.0.0.2"): a second client as the cloud sees
// it.
Answer callFrom(const QString &from, quint16 port, const QByteArray &method, const QString &path,
                const QJsonObject &body = {})
{
    // A bare socket is used because the source address has to be chosen, and that is done by
    // binding before connecting. A failed bind or connect returns an empty Answer with status 0.
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(from)))
        return {};
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return {};
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // The request is written by hand, so Content-Length must count the bytes of the encoded JSON,
    // not its characters.
    socket.write(method + ' ' + path.toUtf8() +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                 "Content-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(json.size()) + "\r\n\r\n" + json);
    QByteArray raw;
    (void)QTest::qWaitFor(
        [&] {
            // The answer may come in pieces. It counts as complete once the headers have ended and
            // what follows parses as a JSON object; a body cut short does not parse, so the wait
            // goes on. The answer's own Content-Length is not looked at, and an answer without a
            // JSON object uses up the whole ten seconds.
            raw += socket.readAll();
            const qsizetype end = raw.indexOf("\r\n\r\n");
            return end >= 0 && QJsonDocument::fromJson(raw.mid(end + 4)).isObject();
        },
        10000);
    const qsizetype end = raw.indexOf("\r\n\r\n");
    // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9:
    // "HTTP/1.1 429 ..." gives 429.
    if (!raw.startsWith("HTTP/1.1 ") || end < 0)
        return {};
    return {raw.mid(9, 3).toInt(), QJsonDocument::fromJson(raw.mid(end + 4)).object()};
}

// Reads the claims out of a token of the form header.payload.signature by decoding the middle
// part. The signature is not checked here; the tests leave that to the server. A token without
// exactly three parts gives an empty object.
QJsonObject claimsOf(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return {};
    return QJsonDocument::fromJson(
               QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding))
        .object();
}

// A local cloud over a SQLite file in a temporary folder, its codes caught and its clock set.
class LocalCloudTest : public ::testing::Test
{
protected:
    // Starts a server over the fixture's database file, or replaces the running one with another
    // over the same file. The code sink, the clock and the token lifetime belong to a server
    // object, so they are set anew each time, as must be anything a test sets itself, such as
    // requireSignedIn(). The printed lines and the time carry over from one server to the next.
    void start()
    {
        // The old server has to go before the new one is made. With the assignment below alone,
        // the new one would be built while the old one still existed on the same file.
        server.reset();
        LoopbackCloudServer::Options options;
        options.databasePath = dir.filePath(u"accounts.sqlite"_s);
        server = std::make_unique<LoopbackCloudServer>(options);
        server->accounts().setCodeSink([this](const QString &line) { printed.append(line); });
        // The clock returns the fixture's member at the time of asking, so assigning to now moves
        // the server's time at once. Between such assignments time stands still, and requests sent
        // one after another fall in the same second.
        server->accounts().setClock([this] { return now; });
        // A fixed 600 seconds lets the tests compute the expiry exactly and step just past it with
        // 601.
        server->accounts().setAccessTokenLifetime(std::chrono::seconds(600));
    }
    [[nodiscard]] QString root() const { return server->apiRoot(); }

    // The code of the last printed line.
    [[nodiscard]] QString lastCode() const
    {
        return printed.isEmpty() ? QString() : printed.last().section(u": "_s, -1);
    }

    // Makes an account the way a client does. It uses up one code of the e-mail's and of the
    // address's ration for the current minute, which the rationing tests have to count. A failed
    // ASSERT leaves only this helper, and the calling test runs on.
    void signUp(const QString &email, const QString &password)
    {
        ASSERT_EQ(call(root(), "POST", u"/auth/send-otp"_s,
                       {{u"email"_s, email}, {u"purpose"_s, u"SIGNUP"_s}, {u"channel"_s, u"email"_s}})
                      .status,
                  200);
        ASSERT_EQ(call(root(), "POST", u"/auth/verify-otp"_s,
                       {{u"email"_s, email}, {u"otp"_s, lastCode()}, {u"purpose"_s, u"SIGNUP"_s}})
                      .status,
                  200);
        const Answer created = call(root(), "POST", u"/auth/signup"_s,
                                    {{u"owner_name"_s, u"Asha"_s},
                                     {u"email"_s, email},
                                     {u"password"_s, password},
                                     {u"restaurant_name"_s, u"Asha's Kitchen"_s},
                                     {u"shop_name"_s, u"Asha's Kitchen"_s},
                                     {u"tagline"_s, u""_s},
                                     {u"phone_number"_s, u"9876543210"_s}});
        ASSERT_EQ(created.status, 200) << created.body.value(u"detail"_s).toString().toStdString();
    }

    // Returns the answer unchecked, since the tests expect refusals (401, 429) from it as often as
    // a sign-in.
    Answer login(const QString &email, const QString &password)
    {
        return call(root(), "POST", u"/auth/login"_s,
                    {{u"email"_s, email},
                     {u"password"_s, password},
                     {u"device_id"_s, u"dev-1"_s},
                     {u"device_label"_s, u"Windows Desktop"_s}});
    }

    // Members are destroyed in reverse order, so the folder must stay declared before the server:
    // the server goes first, and only then is the folder with its database removed. The printed
    // lines and the time likewise outlive the callbacks that use them.
    QTemporaryDir dir;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    QStringList printed;
    std::unique_ptr<LoopbackCloudServer> server;
};

} // namespace

TEST_F(LocalCloudTest, AccountsAndTheirDetailsSurviveARestartWithTheirPasswordsHashed)
{
    start();
    signUp(u"asha@example.in"_s, u"Secret#123"_s);
    start(); // a second server reads the same file

    // The wrong password is tried first, so that a server accepting just any password for a stored
    // account would not pass.
    EXPECT_EQ(login(u"asha@example.in"_s, u"Wrong#123"_s).status, 401);
    // The e-mail is written in another case than at sign-up and still finds the account.
    const Answer signedIn = login(u"Asha@Example.in"_s, u"Secret#123"_s);
    ASSERT_EQ(signedIn.status, 200);
    const QByteArray token = signedIn.body.value(u"token"_s).toString().toLatin1();
    const Answer details = call(root(), "POST", u"/auth/user-details"_s,
                                {{u"email"_s, u"asha@example.in"_s}}, token);
    ASSERT_EQ(details.status, 200);
    // The details answer under other names than the sign-up took: owner_name comes back as
    // ownerName and phone_number as phone. The restaurant and the shop were given the same name,
    // so either could be the source of businessName.
    EXPECT_EQ(details.body.value(u"businessName"_s).toString(), u"Asha's Kitchen"_s);
    EXPECT_EQ(details.body.value(u"ownerName"_s).toString(), u"Asha"_s);
    EXPECT_EQ(details.body.value(u"phone"_s).toString(), u"9876543210"_s);
    EXPECT_EQ(details.body.value(u"email"_s).toString(), u"asha@example.in"_s);

    // The account's own update reaches its details under their names.
    ASSERT_EQ(call(root(), "PUT", u"/auth/update-user-details"_s,
                   {{u"email"_s, u"asha@example.in"_s},
                    {u"gst_rate"_s, 12},
                    {u"manager_pin_hash"_s, u"abc"_s}},
                   token)
                  .status,
              200);
    // The body is empty here, so the account is found from the token alone.
    const QJsonObject updated =
        call(root(), "POST", u"/auth/user-details"_s, {}, token).body;
    EXPECT_EQ(updated.value(u"gstRate"_s).toInt(), 12);
    EXPECT_EQ(updated.value(u"managerPinHash"_s).toString(), u"abc"_s);

    // The server is ended first, so that it is no longer writing to the file when its bytes are
    // read.
    server.reset();
    QFile file(dir.filePath(u"accounts.sqlite"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The search runs over the raw bytes of the file, so it would find the password as plain text
    // in any table.
    EXPECT_FALSE(file.readAll().contains("Secret#123"));
}

TEST_F(LocalCloudTest, ACodeIsPrintedAndWorksOnce)
{
    start();
    const QJsonObject send{{u"email"_s, u"ravi@example.in"_s}, {u"purpose"_s, u"SIGNUP"_s}};
    ASSERT_EQ(call(root(), "POST", u"/auth/send-otp"_s, send).status, 200);
    ASSERT_EQ(printed.size(), 1);
    // Pins the exact form of the line. lastCode() relies on it: the code must be the last thing
    // after a ": ".
    EXPECT_TRUE(QRegularExpression(u"^OTP for ravi@example\\.in \\(SIGNUP\\): \\d{6}$"_s)
                    .match(printed.first())
                    .hasMatch())
        << printed.first().toStdString();

    // Without a verified code there is no sign-up.
    const QJsonObject signup{{u"email"_s, u"ravi@example.in"_s}, {u"password"_s, u"Secret#123"_s}};
    // The same sign-up body is sent three times in this test: 403 before the code is verified, 200
    // after it, and 409 once the account exists.
    EXPECT_EQ(call(root(), "POST", u"/auth/signup"_s, signup).status, 403);

    const QJsonObject verify{
        {u"email"_s, u"ravi@example.in"_s}, {u"otp"_s, lastCode()}, {u"purpose"_s, u"SIGNUP"_s}};
    // The right code under another purpose. It is refused without being spent, which the next
    // request shows by verifying the same code with success.
    const QJsonObject wrongPurpose{{u"email"_s, u"ravi@example.in"_s},
                                   {u"otp"_s, lastCode()},
                                   {u"purpose"_s, u"FORGOT_PASSWORD"_s}};
    EXPECT_EQ(call(root(), "POST", u"/auth/verify-otp"_s, wrongPurpose).status, 400);
    EXPECT_EQ(call(root(), "POST", u"/auth/verify-otp"_s, verify).status, 200);
    const Answer again = call(root(), "POST", u"/auth/verify-otp"_s, verify);
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.body.value(u"detail"_s).toString(), u"Invalid or expired OTP"_s);

    EXPECT_EQ(call(root(), "POST", u"/auth/signup"_s, signup).status, 200);
    // The verification is spent by the sign-up, and the address is taken.
    EXPECT_EQ(call(root(), "POST", u"/auth/signup"_s, signup).status, 409);
    // For a taken address the refusal already comes when a sign-up code is asked for.
    EXPECT_EQ(call(root(), "POST", u"/auth/send-otp"_s, send).status, 409);

    // A code that has expired is refused.
    const QJsonObject forgot{{u"email"_s, u"ravi@example.in"_s},
                             {u"purpose"_s, u"FORGOT_PASSWORD"_s}};
    ASSERT_EQ(call(root(), "POST", u"/auth/send-otp"_s, forgot).status, 200);
    // Nothing else changes between sending and verifying, so the 400 comes from age alone: the
    // code is 601 seconds old.
    now = now.addSecs(601);
    EXPECT_EQ(call(root(), "POST", u"/auth/verify-otp"_s,
                   {{u"email"_s, u"ravi@example.in"_s},
                    {u"otp"_s, lastCode()},
                    {u"purpose"_s, u"FORGOT_PASSWORD"_s}})
                  .status,
              400);
}

TEST_F(LocalCloudTest, TokensNameTheAccountAndExpireRefreshRotatesLogoutRevokes)
{
    start();
    // Has to follow start(), which makes a new server. With it on, a vendor path answers 401
    // unless the request carries a token of a live session.
    server->requireSignedIn(true);
    signUp(u"asha@example.in"_s, u"Secret#123"_s);
    const Answer signedIn = login(u"asha@example.in"_s, u"Secret#123"_s);
    ASSERT_EQ(signedIn.status, 200);
    const QString access = signedIn.body.value(u"token"_s).toString();
    const QString refresh = signedIn.body.value(u"refresh_token"_s).toString();
    const QJsonObject claims = claimsOf(access);
    EXPECT_FALSE(claims.value(u"sub"_s).toString().isEmpty());
    // The expiry follows the fixture's clock and not the real one: 1800000000 + 600 = 1800000600.
    EXPECT_EQ(claims.value(u"exp"_s).toInteger(), now.toSecsSinceEpoch() + 600);

    const QString vendor = u"/vendor-data/bootstrap"_s;
    EXPECT_EQ(call(root(), "GET", vendor, {}, access.toLatin1()).status, 200);
    EXPECT_EQ(call(root(), "GET", vendor, {}, "forged.token.here").status, 401);
    EXPECT_EQ(call(root(), "GET", vendor).status, 401);

    // A changed payload breaks the signature.
    QJsonObject longer = claims;
    // Only the expiry is raised. The header and the signature are taken over from the real token,
    // so the forged one is well formed and would still be in time; just the signature no longer
    // fits the payload.
    longer.insert(u"exp"_s, claims.value(u"exp"_s).toInteger() + 100000);
    const QString forged =
        access.section(u'.', 0, 0) + u'.' +
        QString::fromLatin1(QJsonDocument(longer).toJson(QJsonDocument::Compact)
                                .toBase64(QByteArray::Base64UrlEncoding |
                                          QByteArray::OmitTrailingEquals)) +
        u'.' + access.section(u'.', 2, 2);
    EXPECT_EQ(call(root(), "GET", vendor, {}, forged.toLatin1()).status, 401);

    // One second past the lifetime of 600. The access token is over, while the refresh token of
    // the same session still works below.
    now = now.addSecs(601);
    EXPECT_EQ(call(root(), "GET", vendor, {}, access.toLatin1()).status, 401);

    const Answer rotated =
        call(root(), "POST", u"/auth/refresh"_s, {{u"refresh_token"_s, refresh}});
    ASSERT_EQ(rotated.status, 200);
    const QString access2 = rotated.body.value(u"access_token"_s).toString();
    const QString refresh2 = rotated.body.value(u"refresh_token"_s).toString();
    // A refresh hands out a new refresh token and ends the one it was given; sending the old one
    // again is answered with 401. The subject claim stays the same, since it is still the same
    // account.
    EXPECT_NE(refresh2, refresh);
    EXPECT_EQ(claimsOf(access2).value(u"sub"_s), claims.value(u"sub"_s));
    EXPECT_EQ(call(root(), "GET", vendor, {}, access2.toLatin1()).status, 200);
    EXPECT_EQ(call(root(), "POST", u"/auth/refresh"_s, {{u"refresh_token"_s, refresh}}).status,
              401);

    // The logout names its session by the refresh token alone; no access token is sent with it.
    ASSERT_EQ(call(root(), "POST", u"/auth/logout"_s,
                   {{u"refresh_token"_s, refresh2}, {u"all_devices"_s, false}})
                  .status,
              200);
    // The clock has not moved since this token was issued, so it has not expired. The 401 shows
    // that the server also checks whether the session still exists, not just signature and expiry.
    EXPECT_EQ(call(root(), "GET", vendor, {}, access2.toLatin1()).status, 401);
    EXPECT_EQ(call(root(), "POST", u"/auth/refresh"_s, {{u"refresh_token"_s, refresh2}}).status,
              401);

    // A deleted account's sessions end with it.
    const QByteArray access3 =
        login(u"asha@example.in"_s, u"Secret#123"_s).body.value(u"token"_s).toString().toLatin1();
    EXPECT_EQ(call(root(), "DELETE", u"/auth/delete-account"_s,
                   {{u"email"_s, u"asha@example.in"_s}, {u"password"_s, u"Secret#123"_s}}, access3)
                  .status,
              200);
    EXPECT_EQ(call(root(), "GET", vendor, {}, access3).status, 401);
    // A deleted account answers like a wrong password, with 401.
    EXPECT_EQ(login(u"asha@example.in"_s, u"Secret#123"_s).status, 401);
}

// Only the one who verified the code can reset: the reset carries the proof the verification
// answered (once), and a reset ends every session the account had.
TEST_F(LocalCloudTest, ForgottenPasswordIsResetThroughAVerifiedCode)
{
    start();
    server->requireSignedIn(true);
    signUp(u"asha@example.in"_s, u"Secret#123"_s);
    const Answer before = login(u"asha@example.in"_s, u"Secret#123"_s);
    ASSERT_EQ(before.status, 200);
    const QByteArray oldAccess = before.body.value(u"token"_s).toString().toLatin1();
    const QString oldRefresh = before.body.value(u"refresh_token"_s).toString();
    ASSERT_EQ(call(root(), "GET", u"/vendor-data/bootstrap"_s, {}, oldAccess).status, 200);

    // Tries to set the new password with the given proof. An undefined value leaves the field out
    // of the body altogether, which is a different request from one with an empty proof.
    const auto reset = [&](const QJsonValue &proof) {
        QJsonObject body{{u"email"_s, u"asha@example.in"_s}, {u"password"_s, u"Newer#456"_s}};
        if (!proof.isUndefined())
            body.insert(u"reset_token"_s, proof);
        return call(root(), "POST", u"/auth/reset-password"_s, body).status;
    };
    // No code has been asked for yet at this point; further down the same request is refused
    // although a code has been verified.
    EXPECT_EQ(reset(QJsonValue::Undefined), 403);
    ASSERT_EQ(call(root(), "POST", u"/auth/send-otp"_s,
                   {{u"email"_s, u"asha@example.in"_s}, {u"purpose"_s, u"FORGOT_PASSWORD"_s}})
                  .status,
              200);
    const Answer verified = call(root(), "POST", u"/auth/verify-otp"_s,
                                 {{u"email"_s, u"asha@example.in"_s},
                                  {u"otp"_s, lastCode()},
                                  {u"purpose"_s, u"FORGOT_PASSWORD"_s}});
    ASSERT_EQ(verified.status, 200);
    const QString proof = verified.body.value(u"reset_token"_s).toString();
    ASSERT_FALSE(proof.isEmpty());
    // Someone else knowing only the address, or guessing the proof, resets nothing.
    EXPECT_EQ(reset(QJsonValue::Undefined), 403);
    EXPECT_EQ(reset(QString(proof + u"x"_s)), 403);
    // The old password still signing in shows that the refused resets changed nothing.
    EXPECT_EQ(login(u"asha@example.in"_s, u"Secret#123"_s).status, 200);

    EXPECT_EQ(reset(proof), 200);
    EXPECT_EQ(reset(proof), 403) << "a proof works once";
    EXPECT_EQ(login(u"asha@example.in"_s, u"Secret#123"_s).status, 401);
    EXPECT_EQ(login(u"asha@example.in"_s, u"Newer#456"_s).status, 200);
    // The sessions from before the reset are over, access and refresh alike.
    EXPECT_EQ(call(root(), "GET", u"/vendor-data/bootstrap"_s, {}, oldAccess).status, 401);
    EXPECT_EQ(call(root(), "POST", u"/auth/refresh"_s, {{u"refresh_token"_s, oldRefresh}}).status,
              401);
}

// Guessing is cut short: a code takes a few wrong tries and is spent after them, the right code
// included; a code sent afresh starts over.
TEST_F(LocalCloudTest, ACodeIsSpentAfterAFewWrongTries)
{
    start();
    signUp(u"asha@example.in"_s, u"Secret#123"_s);
    const QJsonObject send{{u"email"_s, u"asha@example.in"_s},
                           {u"purpose"_s, u"FORGOT_PASSWORD"_s}};
    // Sends one try at the code and returns just the status: 200 for the right code, 400 for a
    // wrong or spent one.
    const auto verify = [&](const QString &code) {
        return call(root(), "POST", u"/auth/verify-otp"_s,
                    {{u"email"_s, u"asha@example.in"_s},
                     {u"otp"_s, code},
                     {u"purpose"_s, u"FORGOT_PASSWORD"_s}})
            .status;
    };
    // A six-digit code could happen to be 000000, and then the wrong guess would be right; in that
    // case 111111 is used. The code is looked up at each call, so the guess fits the code sent
    // last.
    const auto wrong = [&] { return lastCode() == u"000000"_s ? u"111111"_s : u"000000"_s; };
    struct Case
    {
        const char *name;
        int wrongTries;
        // The status that the right code gets after the wrong tries: 200 while the code still
        // stands, 400 once it is spent.
        int rightCode;
    };
    // The numbers are built from the server's own limit, so the cases follow when it changes. If
    // CodeTries were 5, they would make 4, 5 and 20 wrong tries.
    const Case cases[] = {
        {"one try short of the limit", CloudAccounts::CodeTries - 1, 200},
        {"at the limit", CloudAccounts::CodeTries, 400},
        {"far past it", CloudAccounts::CodeTries * 4, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a fresh code, which has its full number of tries again. The clock
        // stands still, so these three codes and the one from the sign-up share a minute, and
        // CodesPerMinute has to be at least 4.
        ASSERT_EQ(call(root(), "POST", u"/auth/send-otp"_s, send).status, 200);
        for (int i = 0; i < c.wrongTries; ++i)
            EXPECT_EQ(verify(wrong()), 400);
        EXPECT_EQ(verify(lastCode()), c.rightCode);
    }
}

// Asking for codes again and again brings no fresh tries: codes are rationed per e-mail and per
// address, and an e-mail whose codes were spent by wrong tries a few times gets none for a while.
TEST_F(LocalCloudTest, CodesAreRationedAndSpentCodesLockTheEmail)
{
    start();
    signUp(u"asha@example.in"_s, u"Secret#123"_s); // one code for asha this minute
    const auto send = [&](const QString &email, const QString &purpose) {
        return call(root(), "POST", u"/auth/send-otp"_s,
                    {{u"email"_s, email}, {u"purpose"_s, purpose}});
    };
    const QString forgot = u"FORGOT_PASSWORD"_s;
    // Starts at 1 because the sign-up above has used one code of this minute. Codes for different
    // purposes share the e-mail's ration, so the request after the loop is one too many.
    for (int i = 1; i < CloudAccounts::CodesPerMinute; ++i)
        ASSERT_EQ(send(u"asha@example.in"_s, forgot).status, 200);
    const Answer rationed = send(u"asha@example.in"_s, forgot);
    EXPECT_EQ(rationed.status, 429);
    EXPECT_FALSE(rationed.body.value(u"detail"_s).toString().isEmpty());
    // 61 seconds take the earlier requests out of the minute that is counted.
    now = now.addSecs(61);
    EXPECT_EQ(send(u"asha@example.in"_s, forgot).status, 200);

    // One address naming e-mail after e-mail.
    now = now.addSecs(61);
    // Each request names a new e-mail, so the ration per e-mail cannot be what refuses the one
    // after the loop; only the count for the sending address can.
    for (int i = 0; i < CloudAccounts::AddressCodesPerMinute; ++i)
        ASSERT_EQ(send(u"guest%1@example.in"_s.arg(i), u"SIGNUP"_s).status, 200);
    EXPECT_EQ(send(u"another@example.in"_s, u"SIGNUP"_s).status, 429);

    // Codes spent by wrong tries, each in a minute of its own.
    const QString wrong = u"000000"_s;
    // The division gives the number of codes that must be spent to reach the hourly limit. With
    // limits of 20 and 5 it would be 4 codes of 5 wrong tries each. The steps of 61 seconds keep
    // the sends clear of the ration per minute, and all rounds have to fit within one hour.
    for (int spent = 0; spent < CloudAccounts::WrongTriesPerHour / CloudAccounts::CodeTries;
         ++spent) {
        now = now.addSecs(61);
        ASSERT_EQ(send(u"asha@example.in"_s, forgot).status, 200);
        // Kept to choose a guess that is sure to be wrong, as the code itself could be 000000.
        const QString right = lastCode();
        for (int i = 0; i < CloudAccounts::CodeTries; ++i)
            call(root(), "POST", u"/auth/verify-otp"_s,
                 {{u"email"_s, u"asha@example.in"_s},
                  {u"otp"_s, right == wrong ? u"111111"_s : wrong},
                  {u"purpose"_s, forgot}});
    }
    now = now.addSecs(61);
    const Answer locked = send(u"asha@example.in"_s, forgot);
    EXPECT_EQ(locked.status, 429);
    // The lock counts from the last wrong try, which is 61 seconds ago. Of an hour, 3600 - 61 =
    // 3539 seconds are left, just under 59 minutes, and the message rounds up.
    EXPECT_TRUE(locked.body.value(u"detail"_s).toString().contains(u"Try again in 59 minutes"_s))
        << locked.body.value(u"detail"_s).toString().toStdString();
    // Together with the 61 seconds before, LockSeconds - 59 have passed since the last wrong try,
    // so the lock has 59 seconds left. The 120 seconds added further down lead 61 seconds past its
    // end. The two refused requests in between do not lengthen it.
    now = now.addSecs(CloudAccounts::LockSeconds - 120);
    EXPECT_EQ(send(u"asha@example.in"_s, forgot).status, 429);
    EXPECT_EQ(send(u"ravi@example.in"_s, u"SIGNUP"_s).status, 200) << "only asha is locked";
    now = now.addSecs(120);
    EXPECT_EQ(send(u"asha@example.in"_s, forgot).status, 200);
}

// A reset takes no password a sign-up would refuse; the refused reset leaves its proof to the
// owner's next try.
TEST_F(LocalCloudTest, AResetRefusesAnEmptyOrShortPassword)
{
    start();
    signUp(u"asha@example.in"_s, u"Secret#123"_s);
    ASSERT_EQ(call(root(), "POST", u"/auth/send-otp"_s,
                   {{u"email"_s, u"asha@example.in"_s}, {u"purpose"_s, u"FORGOT_PASSWORD"_s}})
                  .status,
              200);
    const QString proof = call(root(), "POST", u"/auth/verify-otp"_s,
                               {{u"email"_s, u"asha@example.in"_s},
                                {u"otp"_s, lastCode()},
                                {u"purpose"_s, u"FORGOT_PASSWORD"_s}})
                              .body.value(u"reset_token"_s)
                              .toString();
    ASSERT_FALSE(proof.isEmpty());
    // Uses the same proof for each password tried. An undefined value leaves the password out of
    // the body.
    const auto reset = [&](const QJsonValue &password) {
        QJsonObject body{{u"email"_s, u"asha@example.in"_s}, {u"reset_token"_s, proof}};
        if (!password.isUndefined())
            body.insert(u"password"_s, password);
        return call(root(), "POST", u"/auth/reset-password"_s, body);
    };
    // In turn: no password, an empty one, one of seven characters, and a number. The number has
    // eight digits, so it is refused for not being a string and not for its length.
    const QJsonValue refused[] = {QJsonValue::Undefined, u""_s, u"Ab#1234"_s, 12345678};
    for (const QJsonValue &password : refused) {
        const Answer answer = reset(password);
        EXPECT_EQ(answer.status, 422) << password.toVariant().toString().toStdString();
        EXPECT_FALSE(answer.body.value(u"detail"_s).toString().isEmpty());
    }
    // The account still has its old password, and the empty one tried above has not been set.
    EXPECT_EQ(login(u"asha@example.in"_s, u"Secret#123"_s).status, 200);
    EXPECT_EQ(login(u"asha@example.in"_s, u""_s).status, 401);
    // The proof has been through four refused resets and is still good for the first acceptable
    // password.
    EXPECT_EQ(reset(u"Newer#456"_s).status, 200);
    EXPECT_EQ(login(u"asha@example.in"_s, u"Newer#456"_s).status, 200);
}

// Wrong codes and wrong passwords of one e-mail count together within the hour, a code's tries
// short of spending it included: the guesses an address gets are few, and then it gets neither
// codes nor sign-ins for that e-mail until an hour after its last wrong try.
TEST_F(LocalCloudTest, WrongCodesAndPasswordsCountTogetherWithinTheHour)
{
    start();
    signUp(u"asha@example.in"_s, u"Secret#123"_s);
    const QJsonObject send{{u"email"_s, u"asha@example.in"_s},
                           {u"purpose"_s, u"FORGOT_PASSWORD"_s}};
    int guesses = 0;
    int refused = 0;
    // Each round makes CodeTries - 1 wrong codes and one wrong password, so no code is ever spent
    // and only the shared count can lead to the refusal. Twenty rounds of 61 seconds are 1220
    // seconds, which keeps the guesses within one hour; the bound also ends the loop if nothing is
    // refused.
    for (int round = 0; round < 20 && refused == 0; ++round) {
        now = now.addSecs(61);
        // The lock may show first when a code is asked for, if the limit was reached with the last
        // guess of the round before.
        if (call(root(), "POST", u"/auth/send-otp"_s, send).status == 429) {
            ++refused;
            break;
        }
        const QString wrong = lastCode() == u"000000"_s ? u"111111"_s : u"000000"_s;
        for (int i = 0; i < CloudAccounts::CodeTries - 1; ++i) {
            const int status = call(root(), "POST", u"/auth/verify-otp"_s,
                                    {{u"email"_s, u"asha@example.in"_s},
                                     {u"otp"_s, wrong},
                                     {u"purpose"_s, u"FORGOT_PASSWORD"_s}})
                                   .status;
            // Only tries that were really judged count as guesses: 400 for a code and 401 for a
            // password. A 429 was turned away without being judged, so it counts as refused.
            guesses += status == 400 ? 1 : 0;
            refused += status == 429 ? 1 : 0;
        }
        const int status = login(u"asha@example.in"_s, u"Guess#%1"_s.arg(round)).status;
        guesses += status == 401 ? 1 : 0;
        refused += status == 429 ? 1 : 0;
    }
    // Exactly the hourly limit is judged, no matter how the guesses were divided between codes and
    // passwords.
    EXPECT_EQ(guesses, CloudAccounts::WrongTriesPerHour);
    // While the lock holds, the right password is refused as well.
    const Answer locked = login(u"asha@example.in"_s, u"Secret#123"_s);
    EXPECT_EQ(locked.status, 429);
    EXPECT_TRUE(locked.body.value(u"detail"_s).toString().contains(u"Try again in"_s));
    // This e-mail has no account, so 401 is its normal answer; a lock on the whole address would
    // have given 429.
    EXPECT_EQ(login(u"ravi@example.in"_s, u"Secret#123"_s).status, 401) << "only asha is locked";
    now = now.addSecs(CloudAccounts::LockSeconds);
    EXPECT_EQ(login(u"asha@example.in"_s, u"Secret#123"_s).status, 200);
}

// Sign-ins are rationed as codes are: a few a minute for one e-mail, more for one address; a
// sign-in with the right password uses none of the ration up.
TEST_F(LocalCloudTest, SignInsAreRationedPerEmailAndPerAddress)
{
    start();
    signUp(u"asha@example.in"_s, u"Secret#123"_s);
    // Twice the ration within a single minute of the fixture's clock, and none is refused, because
    // a right password is not counted.
    for (int i = 0; i < 2 * CloudAccounts::LoginsPerMinute; ++i)
        ASSERT_EQ(login(u"asha@example.in"_s, u"Secret#123"_s).status, 200);
    // Wrong passwords use the ration up, after which even the right one has to wait.
    // LoginsPerMinute must be smaller than WrongTriesPerHour, or these guesses would also lock the
    // e-mail and the sign-in a minute later would fail.
    for (int i = 0; i < CloudAccounts::LoginsPerMinute; ++i)
        ASSERT_EQ(login(u"asha@example.in"_s, u"Guess#%1"_s.arg(i)).status, 401);
    const Answer rationed = login(u"asha@example.in"_s, u"Secret#123"_s);
    EXPECT_EQ(rationed.status, 429);
    EXPECT_FALSE(rationed.body.value(u"detail"_s).toString().isEmpty());
    now = now.addSecs(61);
    EXPECT_EQ(login(u"asha@example.in"_s, u"Secret#123"_s).status, 200);

    // One address naming e-mail after e-mail, each tried once.
    now = now.addSecs(61);
    int answered = 0;
    // The guests have no accounts, so an attempt that is let through answers 401. Each e-mail is
    // tried once, which leaves only the ration per address to stop the last five.
    for (int i = 0; i < CloudAccounts::AddressLoginsPerMinute + 5; ++i)
        answered += login(u"guest%1@example.in"_s.arg(i), u"Secret#123"_s).status == 401 ? 1 : 0;
    EXPECT_EQ(answered, CloudAccounts::AddressLoginsPerMinute);
}

// A new password has at least eight characters, not all of them spaces: at sign-up, for an
// account made directly and at a reset.
TEST_F(LocalCloudTest, ANewPasswordHasEightCharactersNotAllSpaces)
{
    start();
    // Runs all three steps of a sign-up and returns the status of the last one. The results of the
    // first two are not checked, so a problem there shows up as an unexpected status of the
    // sign-up.
    const auto signUpWith = [&](const QString &email, const QString &password) {
        call(root(), "POST", u"/auth/send-otp"_s,
             {{u"email"_s, email}, {u"purpose"_s, u"SIGNUP"_s}});
        call(root(), "POST", u"/auth/verify-otp"_s,
             {{u"email"_s, email}, {u"otp"_s, lastCode()}, {u"purpose"_s, u"SIGNUP"_s}});
        return call(root(), "POST", u"/auth/signup"_s,
                    {{u"email"_s, email}, {u"password"_s, password}, {u"owner_name"_s, u"A"_s}})
            .status;
    };
    // Calls the account store directly, without HTTP and without a code, to show that the password
    // rule holds there too.
    const auto made = [&](const QString &email, const QString &password) {
        return server->accounts()
            .createAccount({{u"email"_s, email}, {u"password"_s, password}})
            .status;
    };
    struct Case
    {
        const char *name;
        QString password;
        int status;
    };
    // Spaces count towards the length and are not trimmed away: "  Ab#1  " has 2 + 4 + 2 = 8
    // characters and is accepted, while eight spaces alone are not.
    const Case cases[] = {
        {"one character", u"x"_s, 422},        {"seven characters", u"Ab#1234"_s, 422},
        {"eight spaces", u"        "_s, 422},  {"eight characters", u"Ab#12345"_s, 200},
        {"spaces around", u"  Ab#1  "_s, 200},
    };
    // Numbers the e-mails, so that no case meets an account made by an earlier one and gets 409
    // instead of its own status.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        now = now.addSecs(61);
        EXPECT_EQ(signUpWith(u"signup%1@example.in"_s.arg(n), c.password), c.status);
        EXPECT_EQ(made(u"made%1@example.in"_s.arg(n), c.password), c.status);
        ++n;
    }
    // A refused sign-up leaves the verification to the next try with a longer password.
    now = now.addSecs(61);
    EXPECT_EQ(signUpWith(u"later@example.in"_s, u"short"_s), 422);
    // No new code is sent or verified before this request; it succeeds on the verification from
    // the refused one.
    EXPECT_EQ(call(root(), "POST", u"/auth/signup"_s,
                   {{u"email"_s, u"later@example.in"_s}, {u"password"_s, u"Longer#123"_s}})
                  .status,
              200);
}

// What a stranger does from one address binds no other: the owner still gets and uses a code and
// signs in, and a stranger's new code leaves the owner's code good.
TEST_F(LocalCloudTest, WhatOneAddressDoesBindsNoOther)
{
    start();
    signUp(u"asha@example.in"_s, u"Secret#123"_s);
    const QString stranger = u"127.0.0.2"_s;
    const QJsonObject send{{u"email"_s, u"asha@example.in"_s},
                           {u"purpose"_s, u"FORGOT_PASSWORD"_s}};
    // Only builds the request body, as the same body is sent from both addresses.
    const auto verify = [](const QString &code) {
        return QJsonObject{{u"email"_s, u"asha@example.in"_s},
                           {u"otp"_s, code},
                           {u"purpose"_s, u"FORGOT_PASSWORD"_s}};
    };
    // The owner's code stands when the stranger asks for another.
    now = now.addSecs(61);
    ASSERT_EQ(call(root(), "POST", u"/auth/send-otp"_s, send).status, 200);
    // Kept now, because the stranger's request prints another line and lastCode() would then give
    // the stranger's code.
    const QString owners = lastCode();
    ASSERT_EQ(callFrom(stranger, server->port(), "POST", u"/auth/send-otp"_s, send).status, 200);
    EXPECT_EQ(call(root(), "POST", u"/auth/verify-otp"_s, verify(owners)).status, 200);

    // The stranger guesses until refused, codes and passwords alike.
    bool strangerRefused = false;
    // The stranger goes on until the first 429, whichever kind of request brings it. Each round
    // starts in a new minute with a fresh code.
    for (int round = 0; round < 20 && !strangerRefused; ++round) {
        now = now.addSecs(61);
        strangerRefused =
            callFrom(stranger, server->port(), "POST", u"/auth/send-otp"_s, send).status == 429;
        for (int i = 0; i < CloudAccounts::CodeTries && !strangerRefused; ++i)
            strangerRefused = callFrom(stranger, server->port(), "POST", u"/auth/verify-otp"_s,
                                       verify(u"000000"_s))
                                  .status == 429;
        // One more than the sign-in ration of a minute, so a round that got this far ends in a
        // refusal here.
        for (int i = 0; i < CloudAccounts::LoginsPerMinute + 1 && !strangerRefused; ++i)
            strangerRefused =
                callFrom(stranger, server->port(), "POST", u"/auth/login"_s,
                         {{u"email"_s, u"asha@example.in"_s}, {u"password"_s, u"Guess#123"_s}})
                    .status == 429;
    }
    // Also catches a second address that cannot be used at all: callFrom() would then answer with
    // status 0, and the flag would stay false.
    ASSERT_TRUE(strangerRefused);
    // The refusal also holds for new codes. The owner's requests that follow are made at the same
    // moment and for the same e-mail, so only the address tells the two apart.
    EXPECT_EQ(callFrom(stranger, server->port(), "POST", u"/auth/send-otp"_s, send).status, 429);
    // The owner is bound by none of it.
    const Answer sent = call(root(), "POST", u"/auth/send-otp"_s, send);
    EXPECT_EQ(sent.status, 200) << sent.body.value(u"detail"_s).toString().toStdString();
    EXPECT_EQ(call(root(), "POST", u"/auth/verify-otp"_s, verify(lastCode())).status, 200);
    EXPECT_EQ(login(u"asha@example.in"_s, u"Secret#123"_s).status, 200);
}

// Ending an account needs its password as well as a session: a till's session alone ends nothing.
TEST_F(LocalCloudTest, DeletingAnAccountAsksForItsPassword)
{
    start();
    signUp(u"asha@example.in"_s, u"Secret#123"_s);
    const QByteArray access =
        login(u"asha@example.in"_s, u"Secret#123"_s).body.value(u"token"_s).toString().toLatin1();
    ASSERT_FALSE(access.isEmpty());
    struct Case
    {
        const char *name;
        QJsonObject body;
        int status;
    };
    // All three cases come with the right e-mail and a live session, so the password alone
    // decides. A password that is not a string is answered like a wrong one, with 403.
    const Case cases[] = {
        {"no password", {{u"email"_s, u"asha@example.in"_s}}, 403},
        {"a wrong one", {{u"email"_s, u"asha@example.in"_s}, {u"password"_s, u"Guess#123"_s}}, 403},
        {"a number", {{u"email"_s, u"asha@example.in"_s}, {u"password"_s, 123}}, 403},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = call(root(), "DELETE", u"/auth/delete-account"_s, c.body, access);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_FALSE(answer.body.value(u"detail"_s).toString().isEmpty());
    }
    EXPECT_EQ(call(root(), "GET", u"/vendor-data/bootstrap"_s, {}, access).status, 200);
    // The token is the one used for the refused attempts, so those did not end the session.
    EXPECT_EQ(call(root(), "DELETE", u"/auth/delete-account"_s,
                   {{u"email"_s, u"asha@example.in"_s}, {u"password"_s, u"Secret#123"_s}}, access)
                  .status,
              200);
    EXPECT_EQ(login(u"asha@example.in"_s, u"Secret#123"_s).status, 401);
}

TEST_F(LocalCloudTest, GooglePathsNameTheRealCloud)
{
    start();
    for (const QString &path : {u"/auth/google/login"_s, u"/auth/google/signup"_s}) {
        SCOPED_TRACE(path.toStdString());
        const Answer answer = call(root(), "POST", path, {{u"id_token"_s, u"x.y.z"_s}});
        // The exact status is left open; what counts is that the request fails with a message that
        // tells the reader what to set.
        EXPECT_GE(answer.status, 400);
        EXPECT_TRUE(answer.body.value(u"detail"_s).toString().contains(u"KAVREL_CLOUD_API_URL"_s));
    }
}

// The program listens on 127.0.0.1, says where in its root file, keeps its accounts in the file
// it is given, and removes the root file when it is stopped.
TEST(LocalCloudProgram, ServesOnLoopbackAndCleansUpWhenStopped)
{
    QTemporaryDir dir;
    // The file does not exist yet. Its appearance is the sign that the program is up, and it also
    // tells the address.
    const QString rootFile = dir.filePath(u"running"_s);
    QProcess program;
    // The program is looked up relative to the test's own executable, so the build's folder layout
    // matters. Port 0 lets the system choose a free port, which is why the address has to be read
    // from the root file.
    program.start(QCoreApplication::applicationDirPath() + u"/../dev/kavrel-cloud-dev"_s,
                  {u"--port"_s, u"0"_s, u"--data"_s, dir.filePath(u"accounts.sqlite"_s),
                   u"--root-file"_s, rootFile});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(rootFile); }, 10000));
    QFile file(rootFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].toLongLong(), program.processId());
    const QString root = QString::fromLatin1(fields[1]);
    EXPECT_TRUE(root.startsWith(u"http://127.0.0.1:"_s)) << root.toStdString();

    const Answer sent = call(root, "POST", u"/auth/send-otp"_s,
                             {{u"email"_s, u"asha@example.in"_s}, {u"purpose"_s, u"SIGNUP"_s}});
    EXPECT_EQ(sent.status, 200);
    // Outside "/auth/" the program asks for a signed-in account.
    EXPECT_EQ(call(root, "GET", u"/vendor-data/bootstrap"_s).status, 401);
    // peek() leaves the output in the buffer, so each check sees the text from its start, even
    // when the line arrives in pieces. The wait is needed because the output comes through a pipe
    // and may be later than the HTTP answer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return program.peek(4096).contains("OTP for asha@example.in (SIGNUP): "); }, 5000));

    // An account added beside the running server signs in on it.
    QProcess add;
    // A second process of the same program, given the same data file. With --add-account it makes
    // the account and exits instead of serving.
    add.start(program.program(), {u"--add-account"_s, u"ravi@example.in"_s, u"Secret#123"_s,
                                  u"--data"_s, dir.filePath(u"accounts.sqlite"_s)});
    ASSERT_TRUE(add.waitForFinished(10000));
    EXPECT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    // The running server accepts the new account without a restart, so it sees what another
    // process wrote to the file.
    EXPECT_EQ(call(root, "POST", u"/auth/login"_s,
                   {{u"email"_s, u"ravi@example.in"_s}, {u"password"_s, u"Secret#123"_s}})
                  .status,
              200);

    ::kill(pid_t(program.processId()), SIGTERM);
    // By default SIGTERM would end the process at once and leave the root file behind. An exit
    // code of 0 and the missing file show that the program handled the signal and cleaned up
    // itself.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(rootFile));
    // Only the root file goes; the accounts stay for the next run.
    EXPECT_TRUE(QFile::exists(dir.filePath(u"accounts.sqlite"_s)));
}
