/*
 * Puts a time limit on open requests with one single-shot QTimer per request serial. onRequest()
 * starts the timer, and clear() must follow with the same serial once the request ends, to drop
 * the timer and report whether it had fired. setLimit() affects only timers started later.
 */
#include "features/cloud/request_watchdog.h"

#include "features/cloud/api_client.h"
#include "features/cloud/cancel_token.h"

#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

RequestWatchdog::RequestWatchdog(std::chrono::milliseconds limit) : m_limit(limit) {}

RequestWatchdog::~RequestWatchdog()
{
    qDeleteAll(m_timers);
}

void RequestWatchdog::onRequest(ApiRequest &request)
{
    if (!request.cancelToken)
        request.cancelToken = std::make_shared<CancelToken>();
    if (request.transfer)
        return;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    // The token is shared with the request, so it lives as long as either needs it.
    std::weak_ptr<CancelToken> token = request.cancelToken;
    const std::chrono::milliseconds limit = m_limit;
    QObject::connect(timer, &QTimer::timeout, timer, [this, serial = request.serial, token, limit] {
        if (const auto t = token.lock(); t && !t->isCancelled()) {
            // Recorded before the cancel, so a clear() reached from inside cancel() already finds
            // the serial.
            m_fired.insert(serial);
            t->cancel(u"Request watchdog: exceeded "_s + formatDuration(limit));
        }
    });
    if (QTimer *old = m_timers.take(request.serial))
        delete old;
    m_timers.insert(request.serial, timer);
    timer->start(m_limit);
}

bool RequestWatchdog::clear(const ApiRequest &request)
{
    if (QTimer *timer = m_timers.take(request.serial)) {
        timer->stop();
        // clear() may run inside this timer's own timeout, through the cancel, so the timer must
        // outlive the call.
        timer->deleteLater();
    }
    return m_fired.remove(request.serial);
}

QString RequestWatchdog::formatDuration(std::chrono::microseconds duration)
{
    const qint64 total = duration.count();
    // Hours do not wrap at 24: 90061.5 seconds give 25:01:01.500000.
    const qint64 hours = total / 3'600'000'000LL;
    const qint64 minutes = (total / 60'000'000LL) % 60;
    const qint64 seconds = (total / 1'000'000LL) % 60;
    const qint64 micros = total % 1'000'000LL;
    return u"%1:%2:%3.%4"_s.arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}
