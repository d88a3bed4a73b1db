#include "features/cloud/cloud_fixture.h"

#include "core/exceptions/api_client_error.h"
#include "core/exceptions/app_exception.h"
#include "features/cloud/cancel_token.h"
#include "features/cloud/request_watchdog.h"
#include "features/cloud/vendor_data_api.h"
#include "features/cloud/token_refresh_service.h"
#include "support/log_capture.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Reply = LoopbackCloudServer::Reply;
using Request = LoopbackCloudServer::Request;

const QString Path = u"/vendor-data/tables/upsert"_s;

QCoro::Task<ApiResponse> upsertTable(int number)
{
    const QJsonObject body{{u"tableNumber"_s, number}};
    co_return co_await ApiClient::client().post(Path, body);
}

// The error a call failed with, or none when it answered.
std::optional<ApiClientError> failureOf(QCoro::Task<ApiResponse> task)
{
    try {
        syncWait(std::move(task));
    } catch (const ApiClientError &e) {
        return e;
    }
    return std::nullopt;
}

class ApiClientTest : public CloudFixture
{
};

// A footer's status whose sync channel is up.
class ConnectedStatus final : public DeviceSyncStatus
{
public:
    ConnectedStatus() { setConnected(true); }
};

} // namespace

TEST_F(ApiClientTest, SendsJsonWithTheStoredTokenAsItIs)
{
    signIn(u"eyJ.stored.token"_s);
    const ApiResponse response = syncWait(upsertTable(7));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.data().root()["applied"].asBool(), true);

    ASSERT_EQ(server.requests().size(), 1);
    const Request &sent = server.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("Authorization"), "eyJ.stored.token"); // no scheme word in front
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_EQ(sent.json().value(u"tableNumber"_s).toInt(), 7);
}

TEST_F(ApiClientTest, WithoutATokenTheRequestGoesOutBare)
{
    LogCapture log;
    syncWait(ApiClient::client().get(u"/vendor-data/bootstrap"_s));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().first().header("Authorization").isEmpty());
    EXPECT_EQ(log.matching(u"⚠️ No token found!"_s).size(), 1);
    EXPECT_EQ(log.matching(u"📤 API → GET /vendor-data/bootstrap"_s).size(), 1);
}

TEST_F(ApiClientTest, ConcurrentUnauthorizedCallsShareOneRefresh)
{
    signIn(u"stale"_s, u"refresh-0"_s);
    server.requireAccessToken(u"something-else"_s); // the stored token has expired
    server.setRefreshDelay(150ms); // both 401s arrive while the refresh is in flight
    LogCapture log;

    auto both = []() -> QCoro::Task<QList<int>> {
        QCoro::Task<ApiResponse> first = upsertTable(1);
        QCoro::Task<ApiResponse> second = upsertTable(2);
        const ApiResponse a = co_await std::move(first);
        const ApiResponse b = co_await std::move(second);
        co_return QList<int>{a.statusCode, b.statusCode};
    };
    EXPECT_EQ(syncWait(both()), (QList<int>{200, 200}));

    EXPECT_EQ(server.countOf(u"/auth/refresh"_s), 1);
    EXPECT_EQ(server.requestsTo(u"/auth/refresh"_s).first().json(),
              (QJsonObject{{u"refresh_token"_s, u"refresh-0"_s}}));
    EXPECT_TRUE(server.requestsTo(u"/auth/refresh"_s).first().header("Authorization").isEmpty());
    const QList<Request> upserts = server.requestsTo(Path);
    ASSERT_EQ(upserts.size(), 4); // each call, then each repeat
    EXPECT_EQ(upserts[2].header("Authorization"), "access-1");
    EXPECT_EQ(upserts[3].header("Authorization"), "access-1");
    EXPECT_EQ(stored(SecureStorage::SessionToken), u"access-1"_s);
    EXPECT_EQ(stored(SecureStorage::RefreshToken), u"refresh-1"_s);
    EXPECT_EQ(auth.status(), AuthStatus::loggedIn);

    // Tokens never reach the log.
    for (const QString &line : log.lines()) {
        for (const QString &token : {u"stale"_s, u"refresh-0"_s, u"access-1"_s, u"refresh-1"_s})
            EXPECT_FALSE(line.contains(token)) << qPrintable(line);
    }
}

TEST_F(ApiClientTest, ARefusedRefreshEndsTheSessionAnUnreachableOneKeepsIt)
{
    struct Case
    {
        const char *name;
        std::function<Reply(const Request &)> refresh; // none: the built-in route
        bool storeRefreshToken;
        AuthStatus status;
        bool sessionKept;
        int logouts;
        int refreshRequests;
    };
    const auto answering = [](int status) {
        return [status](const Request &) { return Reply::error(status, u"no"_s); };
    };
    const Case cases[] = {
        {"refresh token refused, signed in", answering(401), true, AuthStatus::loggedIn, false, 1, 1},
        {"refresh answered 500", answering(500), true, AuthStatus::loggedIn, false, 1, 1},
        {"refused during start-up", answering(401), true, AuthStatus::loading, false, 0, 1},
        {"no refresh token stored", {}, false, AuthStatus::loggedIn, false, 1, 0},
        {"refresh unreachable", [](const Request &) { return Reply::dropped(); }, true,
         AuthStatus::loggedIn, true, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        auth.logouts = 0;
        signIn(u"stale"_s, u"refresh-0"_s);
        server.requireAccessToken(u"something-else"_s);
        if (!c.storeRefreshToken)
            keychain.entries.remove(QString::fromLatin1(SecureStorage::RefreshToken));
        if (c.refresh)
            server.route("POST", u"/auth/refresh"_s, c.refresh);
        auth.set(c.status);
        LogCapture log;

        const std::optional<ApiClientError> error = failureOf(upsertTable(3));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->statusCode(), 401); // the caller's own error
        if (c.refreshRequests >= 0)
            EXPECT_EQ(server.countOf(u"/auth/refresh"_s), c.refreshRequests);
        else
            EXPECT_GE(server.countOf(u"/auth/refresh"_s), 1);
        EXPECT_EQ(auth.logouts, c.logouts);
        EXPECT_EQ(keychain.entries.contains(QString::fromLatin1(SecureStorage::SessionToken)),
                  c.sessionKept);
        EXPECT_EQ(stored(SecureStorage::SessionUserId).isEmpty(), c.logouts > 0);
        EXPECT_EQ(log.matching(u"🚪 Refresh rejected → Clearing session"_s).size(),
                  c.sessionKept ? 0 : 1);
        // the built-in refresh route again for the next case
        server.route("POST", u"/auth/refresh"_s, [](const Request &) {
            return Reply::error(401, u"unused"_s);
        });
    }
}

TEST_F(ApiClientTest, RefreshOutcomesAreMappedNeverThrown)
{
    signIn(u"a"_s, u"r"_s);
    LogCapture log;
    server.route("POST", u"/auth/refresh"_s, [](const Request &) {
        return Reply::json(QJsonObject{{u"access_token"_s, 5}, {u"refresh_token"_s, u"new-r"_s}});
    });
    EXPECT_EQ(syncWait(TokenRefreshService::refresh()).outcome, RefreshOutcome::networkError);
    EXPECT_EQ(log.matching(u"❌ Token refresh — unexpected error: "_s).size(), 1);
    EXPECT_EQ(stored(SecureStorage::RefreshToken), u"r"_s); // nothing stored

    server.stop();
    EXPECT_EQ(syncWait(TokenRefreshService::refresh()).outcome, RefreshOutcome::networkError);
    EXPECT_EQ(log.matching(u"❌ Token refresh — server unreachable: "_s).size(), 1);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(u"new-r"_s)) << qPrintable(line);
}

TEST_F(ApiClientTest, SessionPathsPassTheir401Straight)
{
    signIn(u"stale"_s);
    server.requireAccessToken(u"other"_s);
    for (const QString &path :
         {u"/auth/login"_s, u"/auth/signup"_s, u"/v2/auth/login/otp"_s, u"/auth/logout"_s}) {
        SCOPED_TRACE(qPrintable(path));
        server.route("POST", path, [](const Request &) { return Reply::error(401, u"Wrong password"_s); });
        const std::optional<ApiClientError> error =
            failureOf(ApiClient::client().post(path, QJsonObject{}));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(AppException::from(*error).message(), u"Wrong password"_s);
    }
    EXPECT_EQ(server.countOf(u"/auth/refresh"_s), 0);
    EXPECT_EQ(auth.logouts, 0);
}

TEST_F(ApiClientTest, ARepeatThatFailsAgainGivesTheFirstErrorAndKeepsTheNewTokens)
{
    signIn(u"stale"_s, u"refresh-0"_s);
    server.route("POST", u"/auth/refresh"_s, [](const Request &) {
        return Reply::json(QJsonObject{{u"access_token"_s, u"new-a"_s}, {u"refresh_token"_s, u"new-r"_s}});
    });
    int calls = 0;
    server.route("POST", Path, [&calls](const Request &) {
        ++calls;
        return calls == 1 ? Reply::error(401, u"Token expired"_s) : Reply::error(403, u"Forbidden"_s);
    });
    server.requireAccessToken({});
    LogCapture log;

    const std::optional<ApiClientError> error = failureOf(upsertTable(4));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->statusCode(), 401);
    EXPECT_EQ(AppException::from(*error).message(), u"Token expired"_s);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(server.requestsTo(Path).last().header("Authorization"), "new-a");
    EXPECT_EQ(stored(SecureStorage::SessionToken), u"new-a"_s);
    EXPECT_EQ(stored(SecureStorage::RefreshToken), u"new-r"_s);
    EXPECT_EQ(log.matching(u"❌ Retry after refresh failed: "_s).size(), 1);
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(u"new-a"_s) || line.contains(u"new-r"_s) ||
                     line.contains(u"refresh-0"_s) || line.contains(u"stale"_s))
            << qPrintable(line);
    }
}

TEST_F(ApiClientTest, TransportFailuresCarryNoResponse)
{
    signIn();
    ApiClient::client().setOptions({.connectTimeout = 2000ms, .receiveTimeout = 150ms});

    struct Case
    {
        const char *name;
        LoopbackCloudServer::Mode mode;
        ApiClientError::Kind kind;
        QString message;
    };
    const QString unreachable = QString::fromLatin1(AppException::UnreachableMessage);
    const Case cases[] = {
        {"slow answer", LoopbackCloudServer::Mode::slow, ApiClientError::Kind::receiveTimeout, unreachable},
        {"dropped connection", LoopbackCloudServer::Mode::drop, ApiClientError::Kind::connectionError, unreachable},
        {"server error", LoopbackCloudServer::Mode::serverError, ApiClientError::Kind::badResponse, u"Internal error"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setMode(c.mode);
        const std::optional<ApiClientError> error = failureOf(upsertTable(5));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->hasResponse(), c.kind == ApiClientError::Kind::badResponse);
        EXPECT_EQ(AppException::from(*error).message(), c.message);
    }

    server.setMode(LoopbackCloudServer::Mode::normal);
    server.stop();
    const std::optional<ApiClientError> refused = failureOf(upsertTable(6));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind(), ApiClientError::Kind::connectionError);
    EXPECT_EQ(auth.logouts, 0);
}

TEST_F(ApiClientTest, TheWatchdogCancelsALongRequestThroughItsToken)
{
    EXPECT_EQ(RequestWatchdog::formatDuration(25s), u"0:00:25.000000"_s);
    EXPECT_EQ(RequestWatchdog::formatDuration(3723500ms), u"1:02:03.500000"_s);

    signIn();
    ApiClient::client().watchdog().setLimit(150ms);
    server.setMode(LoopbackCloudServer::Mode::slow);
    server.setDelay(3s);

    auto own = std::make_shared<CancelToken>();
    const std::optional<ApiClientError> error =
        failureOf(ApiClient::client().get(u"/vendor-data/bootstrap"_s, {}, own));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), ApiClientError::Kind::cancel);
    EXPECT_FALSE(error->hasResponse());
    EXPECT_TRUE(own->isCancelled()); // the caller's own token was kept and cancelled
    EXPECT_EQ(own->reason(), u"Request watchdog: exceeded 0:00:00.150000"_s);
    EXPECT_EQ(ApiClient::client().watchdog().openRequests(), 0);

    // A caller's cancel ends the request the same way.
    ApiClient::client().watchdog().setLimit(25s);
    auto mine = std::make_shared<CancelToken>();
    QTimer::singleShot(50ms, mine.get(), [mine] { mine->cancel(u"screen closed"_s); });
    const std::optional<ApiClientError> cancelled =
        failureOf(ApiClient::client().get(u"/vendor-data/bootstrap"_s, {}, mine));
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->kind(), ApiClientError::Kind::cancel);
    EXPECT_EQ(ApiClient::client().watchdog().openRequests(), 0);
}

// The footer's online state follows what the cloud did: a call the caller cancelled says
// nothing about it, while one the watchdog had to end (no answer in its time) went unanswered.
TEST_F(ApiClientTest, OnlyACallThatWentUnansweredMarksTheCloudOffline)
{
    signIn();
    server.setMode(LoopbackCloudServer::Mode::slow);
    server.setDelay(3s);
    ConnectedStatus footer;
    QList<bool> shown;
    QObject::connect(&footer, &DeviceSyncStatus::onlineChanged, &footer,
                     [&shown](bool online) { shown << online; });

    // The caller's own cancel (a screen closed): still online.
    auto mine = std::make_shared<CancelToken>();
    QTimer::singleShot(50ms, mine.get(), [mine] { mine->cancel(u"screen closed"_s); });
    const std::optional<ApiClientError> cancelled =
        failureOf(ApiClient::client().get(u"/vendor-data/bootstrap"_s, {}, mine));
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->kind(), ApiClientError::Kind::cancel);
    EXPECT_TRUE(footer.online());
    EXPECT_TRUE(shown.isEmpty());

    // Ended by the watchdog: the cloud did not answer.
    ApiClient::client().watchdog().setLimit(150ms);
    const std::optional<ApiClientError> overdue =
        failureOf(ApiClient::client().get(u"/vendor-data/bootstrap"_s));
    ASSERT_TRUE(overdue.has_value());
    EXPECT_EQ(overdue->kind(), ApiClientError::Kind::cancel);
    EXPECT_FALSE(footer.online());
    EXPECT_EQ(shown, QList<bool>{false});
}

// A call cancelled by its caller while its 401 waits on the token refresh ends as cancelled and
// leaves the footer online, whatever the refresh came to.
TEST_F(ApiClientTest, ACallCancelledDuringTheRefreshNeverMarksTheCloudOffline)
{
    struct Case
    {
        const char *name;
        Reply refresh;
    };
    const Case cases[] = {
        {"refresh answered", Reply::json(QJsonObject{{u"access_token"_s, u"access-1"_s},
                                                     {u"refresh_token"_s, u"refresh-1"_s}})},
        {"refresh refused", Reply::error(401, u"no"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn(u"stale"_s, u"refresh-0"_s);
        server.requireAccessToken(u"access-1"_s);
        ConnectedStatus footer;
        QList<bool> shown;
        QObject::connect(&footer, &DeviceSyncStatus::onlineChanged, &footer,
                         [&shown](bool online) { shown << online; });
        auto mine = std::make_shared<CancelToken>();
        // The first 401 has arrived and the refresh is in flight when the screen goes away.
        server.route("POST", u"/auth/refresh"_s, [mine, reply = c.refresh](const Request &) {
            mine->cancel(u"screen closed"_s);
            return reply;
        });
        const std::optional<ApiClientError> error =
            failureOf(ApiClient::client().post(Path, QJsonObject{{u"tableNumber"_s, 4}}, mine));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), ApiClientError::Kind::cancel);
        EXPECT_EQ(server.countOf(u"/auth/refresh"_s), 1);
        EXPECT_TRUE(footer.online());
        EXPECT_TRUE(shown.isEmpty());
        server.clearRequests();
    }
}

// A refresh whose answer trickles in a byte at a time never completes: it gives up at the
// deadline, the calls waiting on it with it, the footer goes offline, and the next 401 starts a
// new refresh that mends the session.
TEST_F(ApiClientTest, ATrickledRefreshGivesUpAtTheDeadlineAndTheNextOneMendsTheSession)
{
    const ApiClient::Options shortened{.connectTimeout = 2000ms, .receiveTimeout = 300ms,
                                       .deadline = 600ms};
    ApiClient::client().setOptions(shortened);
    ApiClient::plain().setOptions({.connectTimeout = 2000ms, .receiveTimeout = 300ms,
                                   .deadline = 600ms, .defaultHeaders = false,
                                   .interceptors = false});
    signIn(u"stale"_s, u"refresh-0"_s);
    server.requireAccessToken(u"something-else"_s);
    server.setRefreshDelay(100ms);
    server.trickleRefreshes(1, 50ms); // each byte well within the receive time-out
    ConnectedStatus footer;
    QList<bool> shown;
    QObject::connect(&footer, &DeviceSyncStatus::onlineChanged, &footer,
                     [&shown](bool online) { shown << online; });
    LogCapture log;

    // Two calls whose 401s both wait on the one trickled refresh.
    bool done = false;
    QList<int> statuses;
    auto both = [&]() -> QCoro::Task<> {
        QCoro::Task<ApiResponse> first = upsertTable(1);
        QCoro::Task<ApiResponse> second = upsertTable(2);
        for (QCoro::Task<ApiResponse> *call : {&first, &second}) {
            try {
                co_await std::move(*call);
                statuses << 200;
            } catch (const ApiClientError &e) {
                statuses << e.statusCode();
            }
        }
        done = true;
    };
    QCoro::Task<> running = both();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(statuses, (QList<int>{401, 401})); // each caller's own error
    EXPECT_EQ(server.countOf(u"/auth/refresh"_s), 1);
    EXPECT_EQ(log.matching(u"❌ Token refresh — server unreachable: "_s).size(), 1);
    EXPECT_EQ(stored(SecureStorage::RefreshToken), u"refresh-0"_s); // the session stays
    EXPECT_EQ(auth.logouts, 0);
    EXPECT_FALSE(footer.online());
    EXPECT_EQ(shown, QList<bool>{false});

    // The next 401 refreshes again; this answer is whole, and the pending call goes through.
    bool sent = false;
    auto pending = [&]() -> QCoro::Task<> {
        const ApiResponse response = co_await upsertTable(3);
        sent = response.statusCode == 200;
    };
    QCoro::Task<> retried = pending();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent; }, 5000));
    EXPECT_EQ(server.countOf(u"/auth/refresh"_s), 2);
    EXPECT_EQ(stored(SecureStorage::SessionToken), u"access-1"_s);
    EXPECT_TRUE(footer.online());
    EXPECT_EQ(shown, (QList<bool>{false, true}));
}

// A transfer of a body (a download, an upload with the server's work behind it) runs as long as
// its bytes move, past the short deadline that small calls keep; it gives up when no byte comes
// for the progress time, and at a ceiling sized by the body.
TEST_F(ApiClientTest, ATransferRunsWhileItsBytesMove)
{
    signIn();
    const QByteArray large =
        QJsonDocument(QJsonObject{{u"pad"_s, QString(128 * 1024, u'x')}}).toJson(QJsonDocument::Compact);
    // 64 steps of 2 KiB: many times the small calls' deadline in all, each far within the
    // progress time.
    Reply steady;
    steady.body = large;
    steady.trickle = 20ms;
    steady.trickleBytes = 2048;
    Reply stalled = steady;
    stalled.stallAfter = 8192;
    const ApiClient::Options base{.connectTimeout = 2000ms, .receiveTimeout = 1000ms,
                                  .deadline = 200ms, .transferFloor = 300ms,
                                  .transferBytesPerSecond = 32 * 1024};
    ApiClient::Options fast = base; // a ceiling of the floor and a few milliseconds
    fast.transferBytesPerSecond = 1024 * 1024 * 1024;
    const auto download = [] { return ApiClient::client().download(u"/vendor-data/bootstrap"_s); };
    const auto smallCall = [] { return ApiClient::client().get(u"/vendor-data/bootstrap"_s); };
    VendorDataApi vendorData(ApiClient::client());
    const auto refresh = [&vendorData] { return vendorData.bootstrap(); }; // the periodic refresh's

    struct Case
    {
        const char *name;
        ApiClient::Options options;
        Reply reply;
        std::function<QCoro::Task<ApiResponse>()> call;
        std::optional<ApiClientError::Kind> failure; // none: the whole body arrives
        const char *detail = "";
    };
    const Case cases[] = {
        {"a download at a steady rate", base, steady, download, std::nullopt},
        {"the account's data at a steady rate", base, steady, refresh, std::nullopt},
        {"a small call at the same rate", base, steady, smallCall,
         ApiClientError::Kind::receiveTimeout, "no complete answer"},
        {"a download that stops", base, stalled, download, ApiClientError::Kind::receiveTimeout,
         "no byte"},
        {"a download past its ceiling", fast, steady, download,
         ApiClientError::Kind::receiveTimeout, "no complete answer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ApiClient::client().setOptions(c.options);
        server.route("GET", u"/vendor-data/bootstrap"_s, [reply = c.reply](const Request &) { return reply; });
        try {
            const ApiResponse response = syncWait(c.call());
            EXPECT_FALSE(c.failure.has_value()) << "answered";
            EXPECT_EQ(response.body, large);
        } catch (const ApiClientError &e) {
            ASSERT_TRUE(c.failure.has_value()) << e.what();
            EXPECT_EQ(e.kind(), *c.failure);
            EXPECT_FALSE(e.hasResponse());
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromLatin1(c.detail))) << e.what();
        }
    }

    // An upload whose answer takes the server a while (a PDF being read) is answered.
    ApiClient::client().setOptions(base);
    Reply extracted = Reply::json(QJsonObject{{u"products"_s, QJsonArray()}});
    extracted.delay = 500ms;
    server.setPdfExtraction(extracted);
    ApiRequest upload;
    upload.method = "POST";
    upload.path = u"/vendor-data/products/import/extract-pdf"_s;
    upload.rawBody = large;
    upload.setHeader("Content-Type", "application/pdf");
    upload.transfer = true;
    EXPECT_EQ(syncWait(ApiClient::client().send(upload)).statusCode, 200);
    upload.transfer = false; // the same as a small call: cut at the deadline
    const std::optional<ApiClientError> cut = failureOf(ApiClient::client().send(upload));
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->kind(), ApiClientError::Kind::receiveTimeout);
}

// An answer above the cap is refused before it is held: the call fails without a response and
// the log says which answer was refused.
TEST_F(ApiClientTest, AnAnswerAboveTheCapIsRefused)
{
    signIn();
    ApiClient::client().setOptions({.maxAnswerBytes = 4096});
    server.route("GET", u"/vendor-data/bootstrap"_s, [](const Request &) {
        return Reply::json(QJsonObject{{u"pad"_s, QString(20000, u'x')}});
    });
    LogCapture log;
    const std::optional<ApiClientError> error =
        failureOf(ApiClient::client().get(u"/vendor-data/bootstrap"_s));
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->hasResponse());
    EXPECT_EQ(log.matching(u"Cloud answer refused: GET /vendor-data/bootstrap is larger than "_s).size(), 1);

    // Within the cap, the same client answers as usual.
    server.route("GET", u"/vendor-data/bootstrap"_s,
                 [](const Request &) { return Reply::json(QJsonObject{{u"ok"_s, true}}); });
    EXPECT_EQ(syncWait(ApiClient::client().get(u"/vendor-data/bootstrap"_s)).statusCode, 200);
}

// An answer above the background size is decoded on a worker thread before the call answers:
// the decoding posts an event to the calling thread and waits (at most 5 s) for it to run, which
// it can only do while that thread is free. The caller gets the whole document, also when the
// client was closed meanwhile. A small answer is decoded where it is read, as before.
TEST_F(ApiClientTest, ALargeAnswerIsDecodedOffTheCallingThread)
{
    signIn();
    QJsonArray products;
    for (int i = 0; i < 20000; ++i)
        products.append(QJsonObject{{u"id"_s, i}, {u"name"_s, QString(u"Item %1 "_s.arg(i) + QString(120, u'x'))}});
    const Reply large = Reply::json(QJsonObject{{u"products"_s, products}});
    ASSERT_GT(large.body.size(), 2 * ApiClient::BackgroundDecodeBytes);
    const Reply small = Reply::json(QJsonObject{{u"ok"_s, true}});

    QThread *const caller = QThread::currentThread();
    std::atomic_int onCaller = 0;
    std::atomic_int onWorker = 0;
    std::atomic_bool callerFreeMeanwhile = true;
    std::function<void()> meanwhile; // run on the calling thread while the worker decodes
    struct ClearHook
    {
        ~ClearHook() { ApiClient::setDecodeHookForTesting({}); }
    } clearHook;
    ApiClient::setDecodeHookForTesting([&] {
        if (QThread::currentThread() == caller) {
            ++onCaller;
            return;
        }
        ++onWorker;
        QSemaphore ran;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                if (meanwhile)
                    meanwhile();
                ran.release();
            },
            Qt::QueuedConnection);
        callerFreeMeanwhile = callerFreeMeanwhile && ran.tryAcquire(1, 5000);
    });

    struct Case
    {
        const char *name;
        bool isLarge;
        bool closeTheClient; // the client is deleted while the worker decodes
    };
    const Case cases[] = {
        {"large answer", true, false},
        {"large answer, client closed meanwhile", true, true},
        {"small answer", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", u"/vendor-data/bootstrap"_s,
                     [&](const Request &) { return c.isLarge ? large : small; });
        onCaller = 0;
        onWorker = 0;
        auto *client = new ApiClient(ApiClient::Options{});
        QPointer<ApiClient> alive(client);
        meanwhile = [&] {
            if (c.closeTheClient)
                delete alive.data();
        };
        const ApiResponse response = syncWait(client->get(u"/vendor-data/bootstrap"_s));
        EXPECT_EQ(alive.isNull(), c.closeTheClient);
        delete alive.data();
        EXPECT_EQ(response.statusCode, 200);
        const JsonDocument data = response.data();
        if (c.isLarge) {
            EXPECT_EQ(data.root()["products"].size(), 20000);
            EXPECT_EQ(data.root()["products"].at(19999)["id"].asWhole(), 19999);
            EXPECT_EQ(onWorker, 1);
            EXPECT_EQ(onCaller, 0);
        } else {
            EXPECT_EQ(data.root()["ok"].asBool(), true);
            EXPECT_EQ(onWorker, 0);
            EXPECT_EQ(onCaller, 1);
        }
    }
    EXPECT_TRUE(callerFreeMeanwhile);
}
