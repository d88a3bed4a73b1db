/*
 * Sends requests to the cloud root and answers a response or throws ApiClientError. The verb
 * methods fill an ApiRequest and pass it to send(), which numbers it, adds the default headers,
 * runs the watchdog and token interceptors around perform() when they are enabled, and then
 * reports whether the cloud was reachable. perform() runs one network exchange: its timers, size
 * guard and cancel handler each record why they end it before aborting, and one switch turns that
 * record into an error. Both are coroutines that can outlive the client, so code after a wait must
 * allow for its destruction.
 */
#include "features/cloud/api_client.h"

#include "core/exceptions/api_client_error.h"
#include "core/exceptions/app_exception.h"
#include "core/sync/sync_clock.h"
#include "core/utils/run_in_background.h"
#include "core/utils/signal_await.h"
#include "features/cloud/auth_interceptor.h"
#include "features/cloud/cancel_token.h"
#include "features/cloud/device_sync_status.h"
#include "features/cloud/request_watchdog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

std::function<void()> &decodeHook()
{
    static std::function<void()> hook;
    return hook;
}

// JSON, a body that is not JSON as a text, missing when empty.
JsonDocument decodeBody(const QByteArray &body)
{
    if (body.isEmpty())
        return {};
    // Runs on whichever thread decodes, which is a worker for large answers, so set the hook only
    // while no answer is being decoded.
    if (decodeHook())
        decodeHook()();
    if (std::optional<JsonDocument> json = JsonDocument::tryParse(body))
        return std::move(*json);
    return JsonDocument::fromValue(QJsonValue(QString::fromUtf8(body)));
}

QString &rootOverride()
{
    static QString root;
    return root;
}

// Keeps the root joinable: resolve() strips the path's leading slashes and relies on exactly this
// one between the two.
QString withSlash(QString root)
{
    if (!root.endsWith(u'/'))
        root += u'/';
    return root;
}

// Joins root and path by plain concatenation, so "/a/b" and "a/b" give the same address and a path
// prefix in the root is kept.
QUrl resolve(const QString &path, const QUrlQuery &query)
{
    QString relative = path;
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    QUrl url(ApiClient::cloudApiRoot() + relative);
    // Setting an empty query would wipe parameters already written in the path, so "x?a=1" with no
    // query keeps its "a=1".
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

QByteArray jsonBytes(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar: wrapped and unwrapped again, since QJsonDocument holds only containers.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the array's brackets: 5 becomes "[5]" and then "5", a null becomes "[null]" and then
    // "null". This needs the compact form, where the first and last bytes are the brackets.
    return wrapped.mid(1, wrapped.size() - 2);
}

// Consulted only when the exchange finished without an HTTP status and perform() had not ended it
// itself; those endings are told apart by its own record, not by Qt's error.
ApiClientError::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return ApiClientError::Kind::connectionTimeout;
    case QNetworkReply::OperationCanceledError:
        return ApiClientError::Kind::cancel;
    case QNetworkReply::SslHandshakeFailedError:
        return ApiClientError::Kind::badCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return ApiClientError::Kind::connectionError;
    default:
        return ApiClientError::Kind::unknown;
    }
}

} // namespace

// Header names compare without case, as HTTP requires. An absent header and one with an empty
// value both answer empty, so send() fills in its default for either.
QByteArray ApiRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Replaces the value in place, keeping the name's existing spelling, so that one name is not sent
// twice.
void ApiRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &[key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    headers.append({name, value});
}

JsonDocument ApiResponse::data() const
{
    // A small answer is decoded anew on each call, so keep the result when reading it repeatedly.
    return decoded ? *decoded : decodeBody(body);
}

void ApiClient::setDecodeHookForTesting(std::function<void()> hook)
{
    decodeHook() = std::move(hook);
}

// Created on first use and owned by the application object, so the first call belongs after
// QCoreApplication has been constructed.
ApiClient &ApiClient::client()
{
    static ApiClient *shared = new ApiClient(Options{}, qApp);
    return *shared;
}

ApiClient &ApiClient::plain()
{
    static ApiClient *shared = new ApiClient(Options{.defaultHeaders = false, .interceptors = false}, qApp);
    return *shared;
}

QString ApiClient::cloudApiRoot()
{
    // The override wins over the environment; a variable holding only blanks counts as unset
    // because it is trimmed first.
    if (!rootOverride().isEmpty())
        return rootOverride();
    const QString configured = qEnvironmentVariable("KAVREL_CLOUD_API_URL").trimmed();
    return withSlash(configured.isEmpty() ? u"https://api.kavrel.app/"_s : configured);
}

void ApiClient::setCloudApiRoot(const QString &root)
{
    rootOverride() = root.isEmpty() ? QString() : withSlash(root);
}

// The client owns its network manager, and the manager owns its replies, so destroying the client
// also destroys replies still in flight; perform() handles that case after its wait.
ApiClient::ApiClient(Options options, QObject *parent)
    : QObject(parent), m_options(options), m_network(std::make_unique<QNetworkAccessManager>()),
      m_watchdog(std::make_unique<RequestWatchdog>())
{
}

// Defined here because the header only declares the network manager and the watchdog, and their
// unique_ptr members need the complete types to delete them.
ApiClient::~ApiClient() = default;

namespace {

ApiRequest getRequest(QString path, QUrlQuery query, std::shared_ptr<CancelToken> cancelToken,
                      bool transfer)
{
    ApiRequest request;
    request.method = "GET";
    request.path = std::move(path);
    request.query = std::move(query);
    request.cancelToken = std::move(cancelToken);
    request.transfer = transfer;
    return request;
}

} // namespace

QCoro::Task<ApiResponse> ApiClient::get(QString path, QUrlQuery query,
                                        std::shared_ptr<CancelToken> cancelToken)
{
    co_return co_await send(
        getRequest(std::move(path), std::move(query), std::move(cancelToken), false));
}

// Differs from get() only in the transfer flag, which makes perform() replace the fixed deadline
// with a ceiling that grows with the bytes moved.
QCoro::Task<ApiResponse> ApiClient::download(QString path, QUrlQuery query,
                                             std::shared_ptr<CancelToken> cancelToken)
{
    co_return co_await send(
        getRequest(std::move(path), std::move(query), std::move(cancelToken), true));
}

QCoro::Task<ApiResponse> ApiClient::post(QString path, std::optional<QJsonValue> body,
                                         std::shared_ptr<CancelToken> cancelToken)
{
    ApiRequest request;
    request.method = "POST";
    request.path = std::move(path);
    // No value sends no body at all, while a JSON null is a value and sends the four bytes "null".
    request.body = std::move(body);
    request.cancelToken = std::move(cancelToken);
    co_return co_await send(std::move(request));
}

QCoro::Task<ApiResponse> ApiClient::put(QString path, std::optional<QJsonValue> body,
                                        std::shared_ptr<CancelToken> cancelToken)
{
    ApiRequest request;
    request.method = "PUT";
    request.path = std::move(path);
    request.body = std::move(body);
    request.cancelToken = std::move(cancelToken);
    co_return co_await send(std::move(request));
}

QCoro::Task<ApiResponse> ApiClient::del(QString path, std::optional<QJsonValue> body,
                                        std::shared_ptr<CancelToken> cancelToken)
{
    ApiRequest request;
    request.method = "DELETE";
    request.path = std::move(path);
    request.body = std::move(body);
    request.cancelToken = std::move(cancelToken);
    co_return co_await send(std::move(request));
}

// Takes the request by value so that it lives in the coroutine frame across every wait.
QCoro::Task<ApiResponse> ApiClient::send(ApiRequest request)
{
    // Unique within this client, which is enough for the watchdog, since each client has its own.
    request.serial = m_nextSerial++;
    if (m_options.defaultHeaders) {
        if (request.header("Content-Type").isEmpty())
            request.setHeader("Content-Type", "application/json");
        if (request.header("Accept").isEmpty())
            request.setHeader("Accept", "application/json");
    }
    if (!m_options.interceptors)
        co_return co_await perform(std::move(request));

    m_watchdog->onRequest(request);
    // Awaited before perform() copies the request, so the stored token is in the headers that go
    // out.
    co_await AuthInterceptor::onRequest(request);
    // A large answer is decoded while the caller's thread goes on: the client may be closed
    // by then, and the answer still reaches the caller.
    const QPointer<ApiClient> alive(this);
    // A co_await is not allowed inside a catch block, so the error is kept here and the token
    // interceptor is awaited after the handler.
    std::exception_ptr error;
    try {
        // Passes a copy, because the interceptor needs the request again to repeat it after a
        // refresh.
        const ApiResponse response = co_await perform(request);
        if (alive)
            m_watchdog->onResponse(request);
        DeviceSyncStatus::reportCloudCall(true);
        co_return response;
    } catch (...) {
        error = std::current_exception();
    }
    // With the client gone its watchdog is gone too, so the error goes straight to the caller,
    // with no retry and no report.
    if (!alive)
        std::rethrow_exception(error);
    // Tells a call the watchdog ended from one the caller cancelled, since both arrive as
    // Kind::cancel. This and the session path are read now because the request is moved away
    // below.
    const bool overdue = m_watchdog->onError(request);
    const bool sessionPath = AuthInterceptor::isSessionPath(request.path);
    try {
        const ApiResponse response = co_await AuthInterceptor::onError(std::move(request), error);
        DeviceSyncStatus::reportCloudCall(true);
        co_return response;
    } catch (const ApiClientError &e) {
        // A call its caller cancelled says nothing about the cloud (one the watchdog ended went
        // unanswered).
        if (e.kind() == ApiClientError::Kind::cancel && !overdue)
            throw;
        // No answer, or a 401 that no refresh mended: the cloud cannot be worked with.
        const bool unanswered = !e.hasResponse() || (e.statusCode() == 401 && !sessionPath);
        // A 500 counts as reachable, and so does a 401 from sign-in, where it is an answer about
        // the credentials; a 401 elsewhere or a time-out counts as unreachable.
        DeviceSyncStatus::reportCloudCall(!unanswered);
        throw;
    }
}

// Converts each ApiClientError, a cancellation included, so callers that must recognise a
// cancellation should await the call directly.
QCoro::Task<ApiResponse> ApiClient::withFallback(QCoro::Task<ApiResponse> call, QString fallback)
{
    try {
        co_return co_await std::move(call);
    } catch (const ApiClientError &e) {
        const JsonDocument body = e.decodedBody();
        throw AppException(extractApiErrorMessage(body.root(), fallback));
    }
}

QCoro::Task<ApiResponse> ApiClient::perform(ApiRequest request)
{
    // The cancel handler below is connected only after sending, so a token cancelled earlier has
    // to be caught here, before anything goes out.
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw ApiClientError(ApiClientError::Kind::cancel, std::nullopt, 0,
                             request.cancelToken->reason());

    QNetworkRequest networkRequest(resolve(request.path, request.query));
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    QByteArray payload;
    if (request.body) {
        payload = jsonBytes(*request.body);
        // Matters for a client without default headers; a type set by the caller is kept. Raw
        // bytes get no such default.
        if (networkRequest.rawHeader("Content-Type").isEmpty())
            networkRequest.setRawHeader("Content-Type", "application/json");
    } else if (request.rawBody) {
        payload = *request.rawBody;
    }

    // Tests whether a body was given, not whether it has bytes: an empty raw body still goes out
    // as a body.
    QNetworkReply *raw = request.body || request.rawBody
                             ? m_network->sendCustomRequest(networkRequest, request.method, payload)
                             : m_network->sendCustomRequest(networkRequest, request.method);
    // Deleted later rather than at once, because the coroutine may be resumed from inside one of
    // the reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        raw, [](QNetworkReply *r) { r->deleteLater(); });

    // Why the exchange was ended from this side, if it was.
    enum class Ended { no, connectTimeout, receiveTimeout, deadline, tooLarge, cancelled };
    // Shared with the signal handlers, which can stay connected to the reply until its delayed
    // deletion, after this frame has ended.
    auto ended = std::make_shared<Ended>(Ended::no);
    auto cancelReason = std::make_shared<QString>();
    auto sent = std::make_shared<bool>(false);

    // One timer serves two phases: it counts the connect time-out until the request is sent, then
    // the receive time-out, and each sign of progress restarts it.
    QTimer phase;
    phase.setSingleShot(true);
    QObject::connect(&phase, &QTimer::timeout, raw, [raw, ended, sent] {
        *ended = *sent ? Ended::receiveTimeout : Ended::connectTimeout;
        raw->abort();
    });
    const auto receiving = [&phase, sent, timeout = m_options.receiveTimeout] {
        *sent = true;
        phase.start(timeout);
    };
    // The timer is the context object, so these connections end with it and cannot reach a
    // destroyed timer through the captured reference.
    QObject::connect(raw, &QNetworkReply::requestSent, &phase, receiving);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &phase, receiving);
    QObject::connect(raw, &QNetworkReply::downloadProgress, &phase, receiving);
    QObject::connect(raw, &QNetworkReply::uploadProgress, &phase,
                     [&phase, timeout = m_options.connectTimeout, sent] {
                         // While the request is still going out, moving bytes push the connect
                         // time-out back; once it is sent, upload progress no longer restarts the
                         // timer.
                         if (!*sent)
                             phase.start(timeout);
                     });
    phase.start(m_options.connectTimeout);
    // A body above the cap is refused as soon as its announced or received size shows it.
    const qint64 maxAnswer = m_options.maxAnswerBytes;
    const auto guardSize = [raw, ended, maxAnswer](qint64 received) {
        // A missing Content-Length reads as 0, so an answer of unannounced size is caught by the
        // received count instead.
        const qint64 announced =
            raw->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // Keeps the first cause: an exchange already ended for another reason is not relabelled as
        // too large.
        if (*ended == Ended::no && (announced > maxAnswer || received > maxAnswer)) {
            *ended = Ended::tooLarge;
            raw->abort();
        }
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [guardSize] { guardSize(0); });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                     [guardSize](qint64 received, qint64) { guardSize(received); });
    // Small calls (sign-in, refresh, an upsert) have one short deadline for the whole exchange, so
    // that an answer trickled a byte at a time cannot hold them. A transfer runs while its bytes
    // move (the phase time-outs above), under a ceiling that grows with its body: the bytes sent
    // and the bytes announced or received so far, at the slowest rate worth waiting for.
    QElapsedTimer started;
    started.start();
    auto allowed = std::make_shared<std::chrono::milliseconds>(m_options.deadline);
    QTimer deadline;
    deadline.setSingleShot(true);
    // Rearms itself instead of being reset on every progress signal: set for 20000 ms with the
    // allowance since grown to 50000, it fires, finds 30000 left and waits that long.
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw, ended, allowed, &deadline, &started] {
        // A transfer's ceiling may have grown since the timer was set.
        const qint64 left = allowed->count() - started.elapsed();
        if (left > 0) {
            deadline.start(left);
            return;
        }
        *ended = Ended::deadline;
        raw->abort();
    });
    if (request.transfer) {
        const auto ceiling = [options = m_options, sending = qint64(payload.size())](qint64 receiving) {
            // At least 1, so that a rate of zero cannot divide by zero. At 50000 bytes per second,
            // 1000000 bytes add 20000 ms to the floor.
            const qint64 rate = std::max<qint64>(options.transferBytesPerSecond, 1);
            return options.transferFloor +
                   std::chrono::milliseconds((sending + receiving) * 1000 / rate);
        };
        *allowed = ceiling(0);
        // Only ever raises the allowance, so a missing length, read as 0, cannot shorten it.
        const auto widen = [allowed, ceiling](qint64 receiving) {
            *allowed = std::max(*allowed, ceiling(receiving));
        };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, &deadline, [raw, widen] {
            widen(raw->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        });
        // Qt gives a total of -1 when the size is unknown, and the larger of the two is then the
        // received count.
        QObject::connect(raw, &QNetworkReply::downloadProgress, &deadline,
                         [widen](qint64 received, qint64 total) { widen(std::max(received, total)); });
    }
    deadline.start(*allowed);

    QMetaObject::Connection onCancel;
    if (request.cancelToken) {
        onCancel = QObject::connect(request.cancelToken.get(), &CancelToken::cancelled, raw,
                                    [raw, ended, cancelReason](const QString &reason) {
                                        *ended = Ended::cancelled;
                                        *cancelReason = reason;
                                        raw->abort();
                                    });
    }

    // An already finished reply emits no further signal, so waiting for one would never end. The
    // wait answers false when the reply is destroyed first.
    if (!raw->isFinished() && !co_await SignalAwait(raw, &QNetworkReply::finished)) {
        // The reply went with this client's network manager: the client was closed meanwhile.
        (void)reply.release();
        throw ApiClientError(ApiClientError::Kind::cancel, std::nullopt, 0,
                             u"the client was closed"_s);
    }
    // Decoding may suspend this frame again, and a timer or cancellation firing then would act on
    // an exchange that is over. Disconnecting the empty handle of a request without a token does
    // nothing.
    phase.stop();
    deadline.stop();
    QObject::disconnect(onCancel);

    // Comes before the status check, because an aborted reply can already carry a 200 with only
    // part of its body.
    switch (*ended) {
    case Ended::connectTimeout:
        throw ApiClientError(ApiClientError::Kind::connectionTimeout, std::nullopt, 0,
                             u"no connection within %1 ms"_s.arg(m_options.connectTimeout.count()));
    case Ended::receiveTimeout:
        throw ApiClientError(ApiClientError::Kind::receiveTimeout, std::nullopt, 0,
                             u"no byte for %1 ms"_s.arg(m_options.receiveTimeout.count()));
    case Ended::tooLarge: {
        const QString what = u"%1 %2"_s.arg(QString::fromLatin1(request.method), request.path);
        qWarning().noquote() << u"Cloud answer refused: %1 is larger than %2 MB"_s.arg(
            what, QString::number(double(maxAnswer) / (1024 * 1024)));
        throw ApiClientError(ApiClientError::Kind::unknown, std::nullopt, 0,
                             u"the answer to %1 is larger than %2 bytes"_s.arg(what).arg(maxAnswer));
    }
    case Ended::deadline:
        throw ApiClientError(ApiClientError::Kind::receiveTimeout, std::nullopt, 0,
                             u"no complete answer within %1 ms"_s.arg(allowed->count()));
    case Ended::cancelled:
        throw ApiClientError(ApiClientError::Kind::cancel, std::nullopt, 0, *cancelReason);
    case Ended::no:
        break;
    }

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports a 404 as a network error too, so a valid status, not the reply's error, decides
    // that the server answered.
    if (status.isValid()) {
        const int code = status.toInt();
        // "Ahead" is measured against the account's clock: every answer tells it.
        if (const std::optional<QDateTime> told = ApiClient::httpDate(raw->rawHeader("Date")))
            SyncClock::instance().observeAccountTime(*told);
        QByteArray body = raw->readAll();
        if (code < 200 || code > 299)
            throw ApiClientError(ApiClientError::Kind::badResponse, std::move(body), code,
                                 u"%1 %2"_s.arg(QString::fromLatin1(request.method), request.path));
        // Exactly 1048576 bytes are still left for data() to decode; one byte more goes to the
        // worker.
        if (body.size() <= BackgroundDecodeBytes)
            co_return ApiResponse{code, std::move(body), std::nullopt};
        // The reply belongs to this client's network manager, and the client may be closed
        // while the worker decodes: let the reply go first, and touch nothing of the client after.
        reply.reset();
        QCoro::Task<JsonDocument> decoding =
            runInBackground([body] { return decodeBody(body); }, u"Cloud answer"_s);
        JsonDocument document = co_await std::move(decoding);
        co_return ApiResponse{code, std::move(body), std::move(document)};
    }
    throw ApiClientError(kindOf(raw->error()), std::nullopt, 0, raw->errorString());
}

std::optional<QDateTime> ApiClient::httpDate(const QByteArray &header)
{
    QString text = QString::fromLatin1(header).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Qt's RFC 2822 reader expects a numeric offset, so the four characters " GMT" are replaced:
    // "18:56:39 GMT" is read as "18:56:39 +0000".
    if (text.endsWith(u" GMT"_s) || text.endsWith(u" UTC"_s))
        text = text.left(text.size() - 4) + u" +0000"_s;
    const QDateTime time = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}
