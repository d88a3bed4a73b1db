#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// Runs the application under the crash-report client when a data source name is configured
// (the KAVREL_CRASH_DSN build or environment value); without one the application runs directly.
class CrashReportingService final
{
public:
    CrashReportingService() = delete;

    using AppRunner = std::function<QCoro::Task<int>()>;

    [[nodiscard]] static QString dataSourceName();
    [[nodiscard]] static bool isConfigured();

    // Runs the app runner and returns its exit code.
    static QCoro::Task<int> run(AppRunner appRunner);

    // The before-send hook: a fresh event holding only the fields that may leave the machine.
    [[nodiscard]] static QJsonObject scrubBeforeSend(const QJsonObject &event,
                                                     const QJsonObject &hint);
};
