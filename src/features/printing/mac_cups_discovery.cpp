/*
 * Runs lpstat without blocking while it works and cuts the queue names out of what it prints. A
 * failed start, a time-out, a bad exit and an exception end alike in an empty list, so the caller
 * cannot tell them from a machine without queues.
 */
#include "features/printing/mac_cups_discovery.h"

#include "core/utils/signal_await.h"

#include <QProcess>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Kept out of the coroutine: GCC 12 cannot put string literals in a coroutine frame.
QString lpstatProgram()
{
    return u"lpstat"_s;
}

QStringList lpstatArguments()
{
    return {u"-p"_s};
}

// lpstat translates its lines; the queue names are read from the untranslated ones.
QProcessEnvironment lpstatEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C"_s);
    environment.insert(u"LANG"_s, u"C"_s);
    environment.remove(u"LANGUAGE"_s);
    return environment;
}

} // namespace

QCoro::Task<QStringList> MacCupsDiscovery::discover()
{
    try {
        QProcess lpstat;
        lpstat.setProcessEnvironment(lpstatEnvironment());
        SignalAwait started(&lpstat, &QProcess::started, 30s);
        SignalAwait finished(&lpstat, &QProcess::finished, 10s); // heard even when it ends at once
        lpstat.start(lpstatProgram(), lpstatArguments(), QIODevice::ReadOnly);
        if (!co_await started)
            co_return QStringList{};
        if (!co_await finished) {
            // The process is a local of this coroutine, so it is ended before the early return;
            // the wait blocks for at most one second.
            lpstat.kill();
            lpstat.waitForFinished(1000);
            co_return QStringList{};
        }
        // A non-zero exit code discards whatever was printed, so a partial list is not taken for
        // the full one.
        if (lpstat.exitStatus() != QProcess::NormalExit || lpstat.exitCode() != 0)
            co_return QStringList{};
        co_return parseQueues(QString::fromLocal8Bit(lpstat.readAllStandardOutput()));
    } catch (...) {
        co_return QStringList{};
    }
}

QStringList MacCupsDiscovery::parseQueues(const QString &lpstatOutput)
{
    QStringList queues;
    const QStringList lines = lpstatOutput.split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (!line.startsWith(u"printer "_s))
            continue;
        // Skips the 8 characters of "printer ": "printer Kitchen is idle" leaves "Kitchen is
        // idle", whose first blank is at 7, giving "Kitchen".
        const QString rest = line.mid(8);
        const qsizetype blank = rest.indexOf(u' ');
        if (blank <= 0)
            continue;
        queues.append(rest.left(blank));
    }
    return queues;
}
