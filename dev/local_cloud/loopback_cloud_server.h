#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CloudAccounts;
class CloudVendorData;
class DeviceSyncRelay;
class LoopbackHttpServer;
class QWebSocket;
class SupportDesk;

// The cloud account on this machine: an HTTP server on 127.0.0.1 speaking the cloud account's
// paths, recording every request it receives. The tests run it on port 0; kavrel-cloud-dev runs
// it for the application on a developer's machine.
//
// Routes are one handler per method and path (route()); a path segment "*" matches any one
// segment ("/vendor-data/room-bookings/*/folio"). Built in:
//   the account under "/auth/" (CloudAccounts, its state in SQLite): send-otp, verify-otp,
//        signup, login, refresh, logout, reset-password, user-details, update-user-details,
//        delete-account, portal-handoff
//   POST /auth/refresh                 new tokens for the refresh token set with
//                                      setRefreshToken(), else for an account's session, else 401
//   POST /auth/google/login, /auth/google/signup   501: Google's ID tokens are checked only by
//                                      the real cloud account
//   POST /vendor-data/<kind>/upsert    {"applied": true}; applied(false) answers {"applied":
//   false};
//                                      an account's upsert that names no record answers 400
//   POST /vendor-data/<kind>/delete    {"ok": true}; an account's delete that names no record
//                                      answers 400
//   POST /vendor-data/orders/void-refund-state, .../stock-movements/upsert,
//        .../cash-reconciliation/upsert, .../activity-log/upsert     {"ok": true}
//   GET  /vendor-data/bootstrap        bootstrap (empty object unless set)
//   GET  /vendor-data/<...>/history    pages of the list set with setHistory()
//   POST /vendor-data/products/import/extract-pdf   the reply set with setPdfExtraction()
//                                      ({"products": [], "warnings": []} unless set)
//   the support desk (SupportDesk, in memory), each account's own tickets:
//   GET  /support/tickets, POST /support/tickets, POST /support/tickets/attachments (multipart
//        "file"), GET /support/tickets/<id>/messages, POST /support/tickets/<id>/reply,
//        GET  /support/tickets/<id>/attachments/<attachment id> (the file's bytes)
// A "/vendor-data/" request whose access token names an account of CloudAccounts is answered
// from that account's kept data instead (CloudVendorData, in the same SQLite file), unless the
// test set that path's answer (refuseUpserts, setBootstrap, setHistory).
// Unknown paths answer 404 {"detail": "Not found"}. Errors carry "detail".
//
// Sockets share the HTTP port: a WebSocket opened on a path given to socketRoute() ("/ws/sync")
// is handed to that path's handler; one opened on any other path is closed at once. Built in:
// "/ws/sync", the devices of each account of CloudAccounts in step (DeviceSyncRelay).
//
// Access: while an access token is required (requireAccessToken), a request other than the open
// routes whose "Authorization" differs answers 401 {"detail": "Invalid token"}; while a signed-in
// account is required (requireSignedIn), one without a valid access token of an account does.
// The open routes are exactly the routes whose own path has an "auth" segment ("/auth/login",
// "/v2/auth/login/otp") or lies under "/updates/" or "/dev/" (the developer's own routes of
// kavrel-cloud-dev): each checks the token it needs itself. A request's head is read
// before its body: a body above 32 MB answers 413, and one above 64 KB without a token the cloud
// takes 401 (on the open routes too), on the head alone, the connection then closed and the body
// never read; a body without its Content-Length answers 411. Connections are held to the
// ConnectionLimits (head and idle times, caps per address and in all), and requests on one
// connection are answered in the order they came.
//
// Sockets take frames of MaxFrameBeforeSignIn until their handler calls socketSignedIn(), then of
// MaxFrameSignedIn; a larger one closes the socket, and one that does not sign in within the
// sign-in time is closed. Signed-in sockets are capped per account and in all; sockets count in
// the connection caps from their handshake on.
//
// Modes apply to every request until changed: normal, unauthorized (401), serverError (500),
// slow (answers after setDelay), drop (closes the connection without answering).
class LoopbackCloudServer final : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QString path; // decoded
        QString encodedPath;
        QUrlQuery query;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QString peer; // the address it came from

        [[nodiscard]] QByteArray header(const QByteArray &name) const;
        [[nodiscard]] QJsonObject json() const; // the body as an object ({} when not one)

        // One part of a multipart/form-data body, its parameters as they arrived (not unescaped).
        struct FormPart
        {
            QByteArray name;
            std::optional<QByteArray> fileName;
            QByteArray contentType; // empty when the part has none
            QByteArray bytes;
        };
        // Read in one pass, at most MaxFormParts + 1 of them: more than MaxFormParts means the
        // body holds too many.
        static constexpr int MaxFormParts = 64;
        [[nodiscard]] QList<FormPart> formParts() const;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        std::chrono::milliseconds delay{0};
        bool drop = false;
        // Above zero: the head at once, then `trickleBytes` of the body each interval.
        std::chrono::milliseconds trickle{0};
        qsizetype trickleBytes = 1;
        // With a trickle: the body stops after this many bytes, the connection left open.
        qsizetype stallAfter = -1;

        static Reply json(const QJsonValue &value, int status = 200);
        static Reply error(int status, const QString &detail);
        static Reply dropped();
    };

    enum class Mode
    {
        normal,
        unauthorized,
        serverError,
        slow,
        drop,
    };

    using Handler = std::function<Reply(const Request &)>;
    // Takes a connected socket. The server owns it: it is deleted once disconnected, and stop()
    // aborts it.
    using SocketHandler = std::function<void(QWebSocket *socket)>;

    struct Options
    {
        quint16 port = 0; // 0: a free port
        // The accounts' SQLite file; ":memory:" keeps them for the server's life only.
        QString databasePath = QStringLiteral(":memory:");
    };

    // How long and how many connections are kept (see the listening side in the source).
    struct ConnectionLimits
    {
        // A request's head must be in this long after the connection opened, or after the first
        // byte of a request that follows on it; its body, this long plus its length at
        // minBodyBytesPerSecond.
        std::chrono::milliseconds headTimeout{5000};
        qint64 minBodyBytesPerSecond = 16 * 1024;
        // A connection that leaves its answers unread (more than a little of them unsent) is read
        // no further, and is closed when they are still unsent this long after.
        std::chrono::milliseconds unreadAnswersTimeout{10000};
        // A kept-alive connection with nothing to do this long is closed.
        std::chrono::milliseconds idleTimeout{30000};
        int maxPerAddress = 256;
        int maxConnections = 512;
        // A socket that has not signed in this long after it opened is closed.
        std::chrono::milliseconds socketSignInTimeout{10000};
    };
    // Frames a socket takes before it signs in, and once it has (the largest snapshot of an
    // account's tables and running orders fits easily).
    static constexpr qint64 MaxFrameBeforeSignIn = 16 * 1024;
    static constexpr qint64 MaxFrameSignedIn = 16 * 1024 * 1024;
    // Signed-in sockets, each of which may hold a frame that large on its way.
    static constexpr int MaxSocketsPerAccount = 16;
    static constexpr int MaxSignedInSockets = 64;

    explicit LoopbackCloudServer(QObject *parent = nullptr);
    // Throws std::runtime_error when the accounts' file cannot be opened.
    explicit LoopbackCloudServer(const Options &options, QObject *parent = nullptr);
    ~LoopbackCloudServer() override;

    // False when the port could not be bound.
    [[nodiscard]] bool isListening() const { return m_port != 0; }
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QString apiRoot() const; // "http://127.0.0.1:<port>/"

    void route(const QByteArray &method, const QString &path, Handler handler);
    // The developer's own routes of kavrel-cloud-dev, each acting for the account whose access
    // token it carries (401 without one) and only within it:
    //   POST /dev/slow {"path", "ms"}   that account's answers of the path come after "ms" (0
    //                                   ends it; at most MaxSlowMs, else 422)
    //   POST /dev/support/tickets/<id>/answer {"message", "resolve", optional "file_name",
    //        "file_text"}              the support desk answers the account's ticket (404 for
    //                                   another account's)
    void installDeveloperRoutes();
    static constexpr qint64 MaxSlowMs = 60000;
    // Called with each new support ticket and the "Authorization" it was sent with
    // (kavrel-cloud-dev prints how to answer it).
    void setOnTicketSubmitted(
        std::function<void(qint64 id, const QString &category, const QByteArray &authorization)>
            callback)
    {
        m_onTicketSubmitted = std::move(callback);
    }
    // The handler of the WebSockets opened on `path` (no "*" segments); a later one replaces it.
    void socketRoute(const QString &path, SocketHandler handler);

    // Takes effect for connections opened from now on.
    void setConnectionLimits(const ConnectionLimits &limits);
    // A socket handler calls this once the socket has signed in for `account`: it keeps its
    // connection and takes frames up to MaxFrameSignedIn. False when the account already has
    // MaxSocketsPerAccount signed-in sockets, or the cloud MaxSignedInSockets in all: the socket
    // is then closed ("Too many devices") and the handler takes it no further.
    static bool socketSignedIn(QWebSocket *socket, const QString &account);

    [[nodiscard]] CloudAccounts &accounts() { return *m_accounts; }
    [[nodiscard]] CloudVendorData &vendorData() { return *m_vendorData; }
    [[nodiscard]] SupportDesk &supportDesk() { return *m_supportDesk; }
    [[nodiscard]] DeviceSyncRelay &deviceSync() { return *m_deviceSync; }
    void requireSignedIn(bool required) { m_requireSignedIn = required; }
    // Off: requests are answered but not kept (a server that runs for days).
    void setRecording(bool recording) { m_recording = recording; }

    void setMode(Mode mode) { m_mode = mode; }
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }

    // Tokens: the access token that requests must carry (empty: none required) and the refresh
    // token the refresh route accepts. A refresh answers access "access-<n>", refresh
    // "refresh-<n>" and makes them the current ones.
    void requireAccessToken(const QString &token) { m_accessToken = token; }
    void setRefreshToken(const QString &token) { m_refreshToken = token; }
    // Refreshes answer only after this delay (so that 401s can pile up behind one refresh).
    void setRefreshDelay(std::chrono::milliseconds delay) { m_refreshDelay = delay; }
    // Requests of exactly this path answer only after this delay (0 removes it): a cloud that is
    // slow to put one answer together.
    void setPathDelay(const QString &path, std::chrono::milliseconds delay)
    {
        if (delay.count() > 0)
            m_pathDelays.insert(path, delay);
        else
            m_pathDelays.remove(path);
    }
    // The next `count` refreshes answer a byte every `every`, with a body long enough never to
    // end in a test's time, and change no token.
    void trickleRefreshes(int count, std::chrono::milliseconds every)
    {
        m_trickledRefreshes = count;
        m_trickleEvery = every;
    }
    [[nodiscard]] QString accessToken() const { return m_accessToken; }
    [[nodiscard]] QString refreshToken() const { return m_refreshToken; }

    // Upserts of that path ("/vendor-data/tables/upsert") answer {"applied": false} plus `extra`.
    void refuseUpserts(const QString &path, const QJsonObject &extra = {});
    void acceptUpserts(const QString &path);
    void setBootstrap(const QJsonObject &answer) { m_bootstrap = answer; }
    void setPdfExtraction(const Reply &reply) { m_pdfReply = reply; }
    // The list served by a history path under `key` ("orders"), paged by "page"/"pageSize"
    // (or cut by "limit").
    void setHistory(const QString &path, const QString &key, const QJsonArray &items);

    [[nodiscard]] const QList<Request> &requests() const { return m_requests; }
    [[nodiscard]] QList<Request> requestsTo(const QString &path) const;
    [[nodiscard]] int countOf(const QString &path) const { return requestsTo(path).size(); }
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until `count` requests in all have arrived or the deadline passed.
    bool waitForRequests(int count, std::chrono::milliseconds deadline = std::chrono::seconds(10));

    // Stops listening and closes every connection and socket: the server is unreachable from now
    // on.
    void stop();

private:
    friend class LoopbackHttpServer;
    struct Route
    {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };
    Reply answer(const Request &request);
    // Whether the request's token is one the cloud takes for its path.
    [[nodiscard]] bool admits(const Request &request) const;
    // Whether a body above the small size may be read: the token must be one the cloud takes,
    // on an open route too.
    [[nodiscard]] bool admitsLargeBody(const Request &request) const;
    [[nodiscard]] bool carriesValidToken(const Request &request) const;
    [[nodiscard]] const Route *findRoute(const Request &request) const;
    // The routes open without a token (each checks what it needs itself): exactly those whose
    // own path has an "auth" segment or lies under "/updates/" or "/dev/".
    [[nodiscard]] bool isOpenRoute(const Request &request) const;
    [[nodiscard]] std::optional<Reply> keptVendorData(const Request &request);
    void installDefaults();
    void acceptSockets();

    void installAccountRoutes();
    void installSupportRoutes();

    std::unique_ptr<CloudAccounts> m_accounts;
    std::unique_ptr<CloudVendorData> m_vendorData;
    std::unique_ptr<SupportDesk> m_supportDesk;
    std::unique_ptr<DeviceSyncRelay> m_deviceSync;
    std::unique_ptr<LoopbackHttpServer> m_http;
    quint16 m_port = 0;
    QList<Route> m_routes;
    QHash<QString, SocketHandler> m_socketRoutes;
    QList<Request> m_requests;
    Mode m_mode = Mode::normal;
    bool m_requireSignedIn = false;
    bool m_recording = true;
    std::chrono::milliseconds m_delay{2000};
    std::chrono::milliseconds m_refreshDelay{0};
    QHash<QString, std::chrono::milliseconds> m_pathDelays;
    QHash<std::pair<QString, QString>, std::chrono::milliseconds>
        m_accountPathDelays; // (account, path)
    std::function<void(qint64, const QString &, const QByteArray &)> m_onTicketSubmitted;
    int m_trickledRefreshes = 0;
    std::chrono::milliseconds m_trickleEvery{0};
    QString m_accessToken;
    QString m_refreshToken;
    int m_refreshCount = 0;
    QHash<QString, QJsonObject> m_refused;
    QJsonObject m_bootstrap;
    Reply m_pdfReply;
    QHash<QString, std::pair<QString, QJsonArray>> m_history;
};
