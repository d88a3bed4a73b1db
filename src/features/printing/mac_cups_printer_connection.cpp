#include "features/printing/mac_cups_printer_connection.h"

#include "core/utils/signal_await.h"

#include <QProcess>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Kept out of the coroutine: GCC 12 cannot put string literals in a coroutine frame.
QStringList lpArguments(const QString &queue)
{
    return {u"-d"_s, queue, u"-o"_s, u"raw"_s};
}

QString lpProgram()
{
    return u"lp"_s;
}

} // namespace

MacCupsPrinterConnection::MacCupsPrinterConnection(QString queueName)
    : m_queueName(std::move(queueName))
{
}

QCoro::Task<bool> MacCupsPrinterConnection::sendRaw(QByteArray bytes)
{
    // Arguments go to the program as they are, never through a shell.
    QProcess lp;
    SignalAwait started(&lp, &QProcess::started, 30s);
    SignalAwait finished(&lp, &QProcess::finished, 30s); // heard even when it ends at once
    lp.start(lpProgram(), lpArguments(m_queueName));
    if (!co_await started)
        co_return false;
    lp.write(bytes);
    lp.closeWriteChannel();
    if (!co_await finished) {
        lp.kill();
        lp.waitForFinished(1000);
        co_return false;
    }
    co_return lp.exitStatus() == QProcess::NormalExit && lp.exitCode() == 0;
}
