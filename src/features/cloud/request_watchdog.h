#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>

class QTimer;
struct ApiRequest;

// Cancels any request of the shared client still open after its limit (25 seconds): a request
// without a cancel token gets one, a one-shot timer per open request cancels it with the reason
// "Request watchdog: exceeded 0:00:25.000000", and the response or error of the request stops
// its timer. A transfer (ApiRequest::transfer) gets its token but no timer: it runs while its
// bytes move, under the client's own ceiling for it.
class RequestWatchdog final
{
public:
    explicit RequestWatchdog(std::chrono::milliseconds limit = std::chrono::seconds(25));
    ~RequestWatchdog();
    RequestWatchdog(const RequestWatchdog &) = delete;
    RequestWatchdog &operator=(const RequestWatchdog &) = delete;

    void onRequest(ApiRequest &request);
    void onResponse(const ApiRequest &request) { clear(request); }
    // Whether it was the watchdog that ended the request (the cloud did not answer in time).
    bool onError(const ApiRequest &request) { return clear(request); }
    bool clear(const ApiRequest &request);

    [[nodiscard]] std::chrono::milliseconds limit() const { return m_limit; }
    void setLimit(std::chrono::milliseconds limit) { m_limit = limit; }
    [[nodiscard]] int openRequests() const { return static_cast<int>(m_timers.size()); }

    // A duration as hours, minutes and seconds with six decimals: 0:00:25.000000.
    [[nodiscard]] static QString formatDuration(std::chrono::microseconds duration);

private:
    std::chrono::milliseconds m_limit;
    QHash<quint64, QTimer *> m_timers;
    QSet<quint64> m_fired; // open requests the watchdog cancelled
};
