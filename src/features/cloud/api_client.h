#pragma once

#include "core/utils/json_view.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CancelToken;
class QNetworkAccessManager;
class RequestWatchdog;

// One request to the cloud account: a path under the cloud API root, an optional JSON body,
// query parameters, headers and a cancel token.
struct ApiRequest
{
    QByteArray method = "GET";
    QString path; // "/vendor-data/tables/upsert"
    std::optional<QJsonValue> body;
    // Bytes sent as they are when there is no JSON body (a multipart form), with the request's
    // own "Content-Type".
    std::optional<QByteArray> rawBody;
    QUrlQuery query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::shared_ptr<CancelToken> cancelToken;
    quint64 serial = 0; // set by the client; the watchdog's key

    [[nodiscard]] QByteArray header(const QByteArray &name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);
};

// An answer with a status from 200 to 299.
struct ApiResponse
{
    int statusCode = 0;
    QByteArray body;
    // The body as the client decoded it already (a large answer, decoded on a worker thread):
    // data() answers it as it is.
    std::optional<JsonDocument> decoded;

    // The decoded body: JSON, a body that is not JSON as a text, missing when empty.
    [[nodiscard]] JsonDocument data() const;
};

// The cloud account's HTTP client. The shared one (client()) has the cloud API root as its base,
// 20-second connect and receive time-outs, a 20-second deadline for the whole exchange, the JSON headers, and its two interceptors in this
// order: the request watchdog (25 seconds per request) and the token interceptor (the stored
// access token in "Authorization"; a 401 outside sign-in, refresh and sign-up refreshes the
// session once and repeats the request). A plain client (plain()) has the same base, time-outs
// and deadline, but neither default headers nor interceptors.
//
// The shared client's outcomes feed the footer's online state: a call that gets no answer (or a
// 401 that no refresh could mend) marks the cloud unreachable, any other answer reachable again.
//
// Every call answers the response or throws ApiClientError: with the response's status and body
// for a status outside 200-299; without a response for a transport failure, a time-out or a
// cancellation (the cancel token's reason is the error's detail).
class ApiClient final : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        std::chrono::milliseconds connectTimeout{20000};
        std::chrono::milliseconds receiveTimeout{20000};
        // The whole exchange, answer included: an answer that trickles in a byte at a time
        // never restarts it.
        std::chrono::milliseconds deadline{20000};
        // An answer body above this is refused (and the exchange ended) before it is held.
        qint64 maxAnswerBytes = 64LL * 1024 * 1024;
        bool defaultHeaders = true;
        bool interceptors = true;
    };

    static ApiClient &client();
    static ApiClient &plain();

    // The cloud API root, ending in "/": set for tests, else the KAVREL_CLOUD_API_URL
    // environment value, else the built-in address. Read at every request.
    [[nodiscard]] static QString cloudApiRoot();
    // An HTTP `Date` ("Wed, 16 Dec 2026 18:56:39 GMT") as UTC; none when it does not read.
    [[nodiscard]] static std::optional<QDateTime> httpDate(const QByteArray &header);
    static void setCloudApiRoot(const QString &root); // empty: back to the configured one

    explicit ApiClient(Options options, QObject *parent = nullptr);
    ~ApiClient() override;

    QCoro::Task<ApiResponse> get(QString path, QUrlQuery query = {},
                                 std::shared_ptr<CancelToken> cancelToken = {});
    QCoro::Task<ApiResponse> post(QString path, std::optional<QJsonValue> body = {},
                                  std::shared_ptr<CancelToken> cancelToken = {});
    QCoro::Task<ApiResponse> put(QString path, std::optional<QJsonValue> body = {},
                                 std::shared_ptr<CancelToken> cancelToken = {});
    QCoro::Task<ApiResponse> del(QString path, std::optional<QJsonValue> body = {},
                                 std::shared_ptr<CancelToken> cancelToken = {});
    QCoro::Task<ApiResponse> send(ApiRequest request);

    // The call's answer; its HTTP failure as AppException carrying extractApiErrorMessage of the
    // answer's body, or `fallback` (always for a failure without an answer). Other errors pass.
    static QCoro::Task<ApiResponse> withFallback(QCoro::Task<ApiResponse> call, QString fallback);

    [[nodiscard]] Options options() const { return m_options; }
    // Tests: shorter time-outs, and the watchdog's limit.
    void setOptions(Options options) { m_options = options; }
    [[nodiscard]] RequestWatchdog &watchdog() { return *m_watchdog; }

    // A successful answer's body larger than this is decoded on a worker thread before the call
    // answers, so that the calling thread goes on with its events meanwhile; a smaller one is
    // decoded where data() is asked for.
    static constexpr qsizetype BackgroundDecodeBytes = 1024 * 1024;
    // Tests: run on the thread that decodes an answer's body, just before it does.
    static void setDecodeHookForTesting(std::function<void()> hook);

private:
    // The exchange itself, without interceptors.
    QCoro::Task<ApiResponse> perform(ApiRequest request);

    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<RequestWatchdog> m_watchdog;
    quint64 m_nextSerial = 1;
};
