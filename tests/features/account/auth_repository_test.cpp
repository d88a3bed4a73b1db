/*
 * Runs the account repository against a loopback HTTP server and a fake keychain, checking both
 * what goes out on the wire and what ends up stored. A test usually registers a route with a
 * canned answer, runs a repository coroutine to its end with syncWait, then reads the recorded
 * requests and the keychain entries. Routes, requests and keychain are shared within one test, so
 * loops over cases replace or clear them between rounds. Two tests overlap calls on purpose to
 * settle which one may touch the stored tokens, and the last one uses the local cloud's own
 * account logic instead of canned answers.
 */
#include "features/cloud/cloud_fixture.h"

#include "core/exceptions/app_exception.h"
#include "features/account/auth_repository.h"
#include "features/account/login_response.h"
#include "features/cloud/outbox.h"
#include "features/orders/device_id_service.h"
#include "features/settings/settings_service.h"
#include "local_cloud/cloud_accounts.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Reply = LoopbackCloudServer::Reply;
using Request = LoopbackCloudServer::Request;

class AccountApiTest : public CloudFixture
{
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        // The device id is reset after the base fixture is up and again before it goes down, so an
        // id held by one test can't turn up in the sign-in requests of the next.
        DeviceIdService::resetForTesting();
    }
    void TearDown() override
    {
        DeviceIdService::resetForTesting();
        CloudFixture::TearDown();
    }

    // The message a call fails with; "no error" when it succeeds.
    static QString messageOf(const std::function<QCoro::Task<>()> &call)
    {
        // Only AppException is turned into text. Any other exception type leaves this function and
        // fails the test, so a case can't pass on an error of the wrong kind. The callable is held
        // by reference until syncWait returns, which keeps the captures of a coroutine lambda
        // alive while it runs.
        try {
            syncWait(call());
        } catch (const AppException &e) {
            return e.message();
        }
        return u"no error"_s;
    }

    // The second argument is the settings service. With null, these tests see the requests and the
    // keychain alone; the last test builds a second repository with real settings.
    AuthRepository repository{&ApiClient::client(), nullptr};
};

} // namespace

TEST_F(AccountApiTest, SignInStoresTheTokensOnlyFromAWholeAnswer)
{
    // An older refresh token is planted first, so finding refresh-1 later proves that the sign-in
    // replaced an entry and didn't merely fill an empty one.
    keychain.entries.insert(QString::fromLatin1(SecureStorage::RefreshToken), u"refresh-old"_s);
    QJsonObject answer{{u"token"_s, u"access-1"_s}, {u"refresh_token"_s, u"refresh-1"_s},
                       {u"email"_s, u"asha@example.in"_s}};
    // The handler holds the answer by reference. Editing the object further down therefore changes
    // what the server sends next, without registering the route again.
    server.route("POST", u"/auth/login"_s, [&answer](const Request &) { return Reply::json(answer); });

    const LoginResponse first = syncWait(repository.login(u"asha@example.in"_s, u"Secret#1"_s));
    EXPECT_EQ(first, (LoginResponse{u"access-1"_s, u"refresh-1"_s}));
    const QJsonObject sent = server.requestsTo(u"/auth/login"_s).first().json();
    EXPECT_EQ(sent.value(u"email"_s).toString(), u"asha@example.in"_s);
    EXPECT_EQ(sent.value(u"password"_s).toString(), u"Secret#1"_s);
    // The id has no fixed value to compare with, so only its presence is checked here. The Google
    // sign-in at the end must send the same one.
    EXPECT_FALSE(sent.value(u"device_id"_s).toString().isEmpty());
    EXPECT_EQ(sent.value(u"device_label"_s).toString(), u"Windows Desktop"_s);
    EXPECT_EQ(stored(SecureStorage::SessionToken), u"access-1"_s);
    EXPECT_EQ(stored(SecureStorage::RefreshToken), u"refresh-1"_s);

    // No refresh token in the answer: the stored one stays.
    answer.remove(u"refresh_token"_s);
    // The access token changes along with the removal. Seeing access-2 beside refresh-1 shows that
    // this second answer was stored and that the missing key alone left the refresh token as it
    // was.
    answer.insert(u"token"_s, u"access-2"_s);
    syncWait(repository.login(u"asha@example.in"_s, u"Secret#1"_s));
    EXPECT_EQ(stored(SecureStorage::SessionToken), u"access-2"_s);
    EXPECT_EQ(stored(SecureStorage::RefreshToken), u"refresh-1"_s);

    // An answer that is not a sign-in fails as unreadable, not with a fallback, and stores
    // nothing.
    for (const QJsonObject &broken : {QJsonObject{{u"refresh_token"_s, u"refresh-9"_s}},
                                      QJsonObject{{u"token"_s, 42}},
                                      QJsonObject{{u"token"_s, u"access-9"_s}, {u"email"_s, 7}}}) {
        // The three answers lack the token, carry it as a number, or pair a good token with an
        // e-mail of the wrong type. The last one matters most: access-9 is usable by itself, yet
        // must not be stored, so the whole answer has to be checked before the first write.
        answer = broken;
        const QString message = messageOf([this]() -> QCoro::Task<> {
            co_await repository.login(u"asha@example.in"_s, u"Secret#1"_s);
        });
        // The exact wording is left open. The two checks together say that the call failed and
        // that its message isn't the general one used for a server error without detail.
        EXPECT_NE(message, u"no error"_s);
        EXPECT_NE(message, u"Something went wrong. Please try again."_s);
        EXPECT_EQ(stored(SecureStorage::SessionToken), u"access-2"_s);
        EXPECT_EQ(stored(SecureStorage::RefreshToken), u"refresh-1"_s);
    }

    server.route("POST", u"/auth/google/login"_s, [](const Request &) {
        return Reply::json(QJsonObject{{u"token"_s, u"access-g"_s}});
    });
    syncWait(repository.googleLogin(u"id.token.here"_s));
    const QJsonObject google = server.requestsTo(u"/auth/google/login"_s).first().json();
    EXPECT_EQ(google.value(u"id_token"_s).toString(), u"id.token.here"_s);
    EXPECT_EQ(google.value(u"device_label"_s).toString(), u"Windows Desktop"_s);
    // Both ways of signing in must present the same device id, compared here with the one captured
    // from the first password request.
    EXPECT_EQ(google.value(u"device_id"_s), sent.value(u"device_id"_s));
    EXPECT_EQ(stored(SecureStorage::SessionToken), u"access-g"_s);
}

TEST_F(AccountApiTest, FailuresCarryTheServersDetailOrTheOperationsFallback)
{
    struct Case
    {
        const char *name;
        QByteArray method;
        QString path;
        // Each call takes the repository as a parameter, so the lambdas in the table capture
        // nothing. A coroutine lambda with captures would need its closure to outlive the
        // suspended call.
        std::function<QCoro::Task<>(AuthRepository &)> call;
        QString fallback;
    };
    const Case cases[] = {
        {"login", "POST", u"/auth/login"_s,
         [](AuthRepository &r) -> QCoro::Task<> { co_await r.login(u"a@b.in"_s, u"pw"_s); },
         u"Something went wrong. Please try again."_s},
        {"google login", "POST", u"/auth/google/login"_s,
         [](AuthRepository &r) -> QCoro::Task<> { co_await r.googleLogin(u"x.y.z"_s); },
         u"Google sign-in failed"_s},
        {"signup", "POST", u"/auth/signup"_s,
         [](AuthRepository &r) -> QCoro::Task<> {
             // The fields are a named local, so they live in the coroutine's frame until the
             // awaited request has finished.
             const QJsonObject fields{{u"email"_s, u"a@b.in"_s}};
             co_await r.signup(fields);
         },
         u"Signup failed"_s},
        {"google signup", "POST", u"/auth/google/signup"_s,
         [](AuthRepository &r) -> QCoro::Task<> {
             const QJsonObject fields{{u"id_token"_s, u"x.y.z"_s}};
             co_await r.googleSignup(fields);
         },
         u"Signup failed"_s},
        {"reset password", "POST", u"/auth/reset-password"_s,
         [](AuthRepository &r) -> QCoro::Task<> {
             co_await r.resetPassword(u"a@b.in"_s, u"Newer#456"_s);
         },
         u"Password reset failed"_s},
        {"user details", "POST", u"/auth/user-details"_s,
         [](AuthRepository &r) -> QCoro::Task<> { co_await r.fetchUserDetails(u"a@b.in"_s); },
         u"Failed to fetch user details"_s},
        {"delete account", "DELETE", u"/auth/delete-account"_s,
         [](AuthRepository &r) -> QCoro::Task<> { co_await r.deleteAccount(u"a@b.in"_s); },
         u"Account deletion failed"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&] { return messageOf([&]() { return c.call(repository); }); };
        // Each operation goes through three rounds on the same method and path, and the newest
        // route has to win. A 409 with a detail must give that detail word for word, while a 400
        // with an empty object and a dropped connection must both give the operation's own
        // fallback.
        server.route(c.method, c.path, [](const Request &) {
            return Reply::json(QJsonObject{{u"detail"_s, u"Email already registered"_s}}, 409);
        });
        EXPECT_EQ(run(), u"Email already registered"_s);
        server.route(c.method, c.path, [](const Request &) { return Reply::json(QJsonObject{}, 400); });
        EXPECT_EQ(run(), c.fallback);
        server.route(c.method, c.path, [](const Request &) { return Reply::dropped(); });
        EXPECT_EQ(run(), c.fallback); // offline
    }
}

TEST_F(AccountApiTest, OptionalKeysAreLeftOutWhenBlank)
{
    server.route("POST", u"/auth/send-otp"_s,
                 [](const Request &) { return Reply::json(QJsonObject{{u"ok"_s, true}}); });
    server.route("DELETE", u"/auth/delete-account"_s,
                 [](const Request &) { return Reply::json(QJsonObject{{u"ok"_s, true}}); });
    // Two spaces count as blank, so the phone number key must be missing altogether, not sent as
    // an empty string. The second call passes a real number to show that the key does go out when
    // it has a value.
    syncWait(repository.sendOtp(u"a@b.in"_s, u"FORGOT_PASSWORD"_s, u"email"_s, u"  "_s));
    syncWait(repository.sendOtp(u"a@b.in"_s, u"FORGOT_PASSWORD"_s, u"whatsapp"_s, u"+919876543210"_s));
    syncWait(repository.deleteAccount(u"a@b.in"_s, u" "_s));
    syncWait(repository.deleteAccount(u"a@b.in"_s, u"Closing the shop"_s, u"Secret#123"_s));

    const QList<Request> codes = server.requestsTo(u"/auth/send-otp"_s);
    // The size is asserted, not just expected, because the lines below index both entries and
    // would read past the end of a shorter list.
    ASSERT_EQ(codes.size(), 2);
    // The whole object is compared, so an extra phone_number key, even an empty one, would fail.
    // Looking up single keys couldn't tell a missing key from an empty value.
    EXPECT_EQ(codes[0].json(), (QJsonObject{{u"email"_s, u"a@b.in"_s},
                                            {u"purpose"_s, u"FORGOT_PASSWORD"_s},
                                            {u"channel"_s, u"email"_s}}));
    EXPECT_EQ(codes[1].json().value(u"phone_number"_s).toString(), u"+919876543210"_s);
    EXPECT_EQ(codes[1].json().value(u"channel"_s).toString(), u"whatsapp"_s);
    const QList<Request> deletions = server.requestsTo(u"/auth/delete-account"_s);
    ASSERT_EQ(deletions.size(), 2);
    EXPECT_EQ(deletions[0].method, "DELETE");
    // The reason was a single space and no password was passed, so the e-mail is the one key left
    // in the body.
    EXPECT_EQ(deletions[0].json(), (QJsonObject{{u"email"_s, u"a@b.in"_s}}));
    EXPECT_EQ(deletions[1].json().value(u"delete_reason"_s).toString(), u"Closing the shop"_s);
    EXPECT_EQ(deletions[1].json().value(u"password"_s).toString(), u"Secret#123"_s);
}

TEST_F(AccountApiTest, LogoutErasesTheTokensWhateverTheServerDoes)
{
    struct Case
    {
        const char *name;
        bool refreshStored;
        bool reachable;
        // Zero is checked exactly, while a positive number is a lower bound, because the network
        // stack may repeat a dropped request.
        int requests;
    };
    const Case cases[] = {
        {"no refresh token: nothing sent", false, true, 0},
        {"the account is told", true, true, 1},
        {"unreachable", true, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        // Each round plants the tokens again because the logout of the round before erased them.
        // The first row relies on that too: it needs a keychain without a refresh token.
        keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionToken), u"access-0"_s);
        if (c.refreshStored)
            keychain.entries.insert(QString::fromLatin1(SecureStorage::RefreshToken), u"refresh-0"_s);
        server.setMode(c.reachable ? LoopbackCloudServer::Mode::normal
                                   : LoopbackCloudServer::Mode::drop);
        // No exception is expected even when the server drops the connection; one would fail the
        // test here. Signing out must succeed locally whatever happens to the request.
        syncWait(repository.logout());
        const QList<Request> sent = server.requestsTo(u"/auth/logout"_s);
        // A connection closed without an answer may be tried once more by the network stack.
        if (c.requests == 0)
            ASSERT_TRUE(sent.isEmpty());
        else
            ASSERT_GE(sent.size(), c.requests);
        if (!sent.isEmpty()) {
            EXPECT_EQ(sent.first().json(), (QJsonObject{{u"refresh_token"_s, u"refresh-0"_s},
                                                        {u"all_devices"_s, false}}));
        }
        EXPECT_FALSE(keychain.entries.contains(QString::fromLatin1(SecureStorage::SessionToken)));
        EXPECT_FALSE(keychain.entries.contains(QString::fromLatin1(SecureStorage::RefreshToken)));
    }
}

// A sign-out that stopped waiting leaves the account's answer behind; when it comes, a session
// signed in meanwhile stays.
TEST_F(AccountApiTest, ALateLogoutAnswerLeavesANewerSessionAlone)
{
    // The newer session is written into the keychain by hand while the logout request is still
    // open, which fixes the order of events. A logout that erased the entries after its answer
    // arrived would remove access-1 and refresh-1.
    keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionToken), u"access-0"_s);
    keychain.entries.insert(QString::fromLatin1(SecureStorage::RefreshToken), u"refresh-0"_s);
    server.route("POST", u"/auth/logout"_s, [](const Request &) {
        Reply reply = Reply::json(QJsonObject{});
        reply.delay = std::chrono::milliseconds(300);
        return reply;
    });
    // A QCoro task starts running when it is called, so the request is already on its way. The
    // wait then turns the event loop until the server has seen it; writing the new tokens earlier
    // could place them before the logout's own erasing.
    QCoro::Task<> leaving = repository.logout();
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.countOf(u"/auth/logout"_s) == 1; }));
    keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionToken), u"access-1"_s);
    keychain.entries.insert(QString::fromLatin1(SecureStorage::RefreshToken), u"refresh-1"_s);
    syncWait(std::move(leaving));
    EXPECT_EQ(stored(SecureStorage::SessionToken), u"access-1"_s);
    EXPECT_EQ(stored(SecureStorage::RefreshToken), u"refresh-1"_s);
}

// Two sign-ins in flight: only the one started last stores its tokens. A Google answer that
// arrives after a password sign-in began stores nothing, even when it comes last.
TEST_F(AccountApiTest, OnlyTheSignInStartedLastStoresItsTokens)
{
    server.route("POST", u"/auth/google/login"_s, [](const Request &) {
        Reply reply = Reply::json(QJsonObject{{u"token"_s, u"access-google"_s},
                                              {u"refresh_token"_s, u"refresh-google"_s}});
        // The delay makes the sign-in that began first finish last, which is the order in which a
        // simple last-write-wins would store the wrong tokens.
        reply.delay = std::chrono::milliseconds(300);
        return reply;
    });
    server.route("POST", u"/auth/login"_s, [](const Request &) {
        return Reply::json(QJsonObject{{u"token"_s, u"access-password"_s},
                                       {u"refresh_token"_s, u"refresh-password"_s}});
    });
    bool superseded = false;
    bool googleDone = false;
    // The lambda is kept in a named variable because its coroutine uses the captured references
    // after it suspends. Calling a temporary closure would leave them dangling.
    auto google = [&]() -> QCoro::Task<> {
        try {
            co_await repository.googleLogin(u"id-token"_s);
        } catch (const SignInSuperseded &) {
            superseded = true;
        }
        // Set after the catch, so the wait below ends whether the sign-in was superseded or went
        // through. The separate superseded flag then tells the two apart.
        googleDone = true;
    };
    QCoro::Task<> late = google();
    // Waiting for the Google request to reach the server makes sure it began before the password
    // sign-in.
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.countOf(u"/auth/google/login"_s) == 1; }));
    const LoginResponse password = syncWait(repository.login(u"asha@example.in"_s, u"Secret#1"_s));
    EXPECT_EQ(password.token, u"access-password"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return googleDone; }, 5000));
    EXPECT_TRUE(superseded);
    EXPECT_EQ(stored(SecureStorage::SessionToken), u"access-password"_s);
    EXPECT_EQ(stored(SecureStorage::RefreshToken), u"refresh-password"_s);
}

// An answer with an empty token is a failed sign-in with the answer's message; nothing stored.
TEST_F(AccountApiTest, AnEmptyTokenIsAFailedSignIn)
{
    keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionToken), u"access-0"_s);
    struct Case
    {
        const char *name;
        QJsonObject answer;
        QString message;
    };
    // The first row takes its message from the detail. The second has none and gets the fallback,
    // and its refresh-9 checks that a refresh token beside an empty access token isn't stored
    // either.
    const Case cases[] = {
        {"with a message", {{u"token"_s, u""_s}, {u"detail"_s, u"Account suspended"_s}},
         u"Account suspended"_s},
        {"without one", {{u"token"_s, u""_s}, {u"refresh_token"_s, u"refresh-9"_s}},
         u"Something went wrong. Please try again."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", u"/auth/login"_s, [&c](const Request &) { return Reply::json(c.answer); });
        EXPECT_EQ(messageOf([this]() -> QCoro::Task<> {
                      co_await repository.login(u"asha@example.in"_s, u"Secret#1"_s);
                  }),
                  c.message);
        EXPECT_EQ(stored(SecureStorage::SessionToken), u"access-0"_s);
        EXPECT_FALSE(keychain.entries.contains(QString::fromLatin1(SecureStorage::RefreshToken)));
    }
}

// The whole account against the local cloud: a code, the sign-up, the sign-in, the details and
// their update, the sign-out that revokes the session.
TEST_F(AccountApiTest, AnAccountLivesThroughTheLocalCloud)
{
    QStringList printed;
    server.accounts().setCodeSink([&printed](const QString &line) { printed << line; });
    const QString email = u"asha@example.in"_s;
    syncWait(repository.sendOtp(email, u"SIGNUP"_s));
    ASSERT_EQ(printed.size(), 1);
    // Takes what follows the last colon and space, so a line ending in ": 123456" gives 123456.
    const QString code = printed.last().section(u": "_s, -1);
    syncWait(repository.verifyOtp(email, code, u"SIGNUP"_s));
    // The same code is tried twice: the first check uses it up, so the second must be refused even
    // though the code was right.
    EXPECT_EQ(messageOf([&]() { return repository.verifyOtp(email, code, u"SIGNUP"_s); }),
              u"Invalid or expired OTP"_s);
    syncWait(repository.signup({{u"owner_name"_s, u"Asha"_s},
                                {u"email"_s, email},
                                {u"password"_s, u"Secret#123"_s},
                                {u"restaurant_name"_s, u"Asha's Kitchen"_s},
                                {u"shop_name"_s, u"Asha's Kitchen"_s}}));
    EXPECT_EQ(messageOf([&]() -> QCoro::Task<> { co_await repository.login(email, u"nope"_s); }),
              u"Invalid email or password"_s);

    const LoginResponse login = syncWait(repository.login(email, u"Secret#123"_s));
    ASSERT_TRUE(login.refreshToken.has_value());
    EXPECT_EQ(stored(SecureStorage::SessionToken), login.token);
    const QJsonObject details = syncWait(repository.fetchUserDetails(email));
    EXPECT_EQ(details.value(u"businessName"_s).toString(), u"Asha's Kitchen"_s);

    auto settings = std::make_unique<SettingsService>(&repository, nullptr);
    syncWait(settings->loadSettings());
    // This second repository shares the client but also knows the settings, so one update has to
    // reach both the account and the local settings. The settings are loaded first so that the
    // update has something to change.
    AuthRepository withSettings{&ApiClient::client(), settings.get()};
    syncWait(withSettings.updateUserSettings(email, {{u"tagline"_s, u"Home food"_s}}));
    // The update sends the key tagline, and the account returns it as restaurantTagline. Reading
    // it through the repository without settings shows that the value came from the server.
    EXPECT_EQ(syncWait(repository.fetchUserDetails(email)).value(u"restaurantTagline"_s).toString(),
              u"Home food"_s);
    EXPECT_EQ(settings->getSettings().restaurantTagline, u"Home food"_s);

    syncWait(repository.logout());
    // The token was kept from the sign-in answer, since the keychain no longer has it. Finding no
    // account for it shows that the session was ended on the server and not just forgotten here.
    EXPECT_FALSE(server.accounts().accountOf(login.token.toLatin1()).has_value());
}
