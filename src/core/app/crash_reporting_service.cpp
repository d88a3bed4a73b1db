/*
 * Finds the data source name, hands the application runner through, and reduces event objects to a
 * fixed list of fields.
 */
#include "core/app/crash_reporting_service.h"

#include <QDebug>

using namespace Qt::StringLiterals;

#ifndef KAVREL_CRASH_DSN
#define KAVREL_CRASH_DSN ""
#endif

// The environment wins over the build value. It is trimmed first, so a variable holding only
// blanks counts as not set.
QString CrashReportingService::dataSourceName()
{
    const QString fromEnvironment = qEnvironmentVariable("KAVREL_CRASH_DSN").trimmed();
    return fromEnvironment.isEmpty() ? QString::fromUtf8(KAVREL_CRASH_DSN) : fromEnvironment;
}

bool CrashReportingService::isConfigured()
{
    return !dataSourceName().isEmpty();
}

// The runner is taken by value and awaited here, so it stays alive in the coroutine frame until
// the application has finished.
QCoro::Task<int> CrashReportingService::run(AppRunner appRunner)
{
    if (!isConfigured()) {
        qDebug().noquote()
            << u"⚠️ Crash reporting is not configured (no data source name is set) — "
               "running the application without it"_s;
        co_return co_await appRunner();
    }
    // No crash-report client is linked into this build: a configured name is noted and the
    // application runs the same way.
    qDebug().noquote()
        << u"⚠️ Crash reporting is configured, but this build has no crash-report "
           "client — running the application without it"_s;
    co_return co_await appRunner();
}

QJsonObject CrashReportingService::scrubBeforeSend(const QJsonObject &event, const QJsonObject &)
{
    // Only top-level names are filtered: a listed field is copied with everything nested in it, an
    // unlisted one is dropped, and one the event lacks stays absent.
    static const char *const kept[] = {
        "event_id",  "timestamp",   "platform", "release", "dist",       "environment", "modules",
        "throwable", "exception",   "threads",  "tags",    "extra",      "breadcrumbs", "user",
        "contexts",  "fingerprint", "sdk",      "request", "debug_meta",
    };
    QJsonObject scrubbed;
    for (const char *key : kept) {
        const QString name = QString::fromLatin1(key);
        if (event.contains(name))
            scrubbed.insert(name, event.value(name));
    }
    return scrubbed;
}
