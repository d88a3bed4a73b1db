/*
 * Finds the kitchen display program below the application's folder, starts it and watches it for a
 * short wait, to tell a real start from an immediate exit. Signal handlers feed both output
 * streams into one shared Output, which launch() reads once the program has ended. The handlers
 * share ownership of that Output, so it lives on after launch() returns while the program still
 * runs. A quick end becomes an exception with the collected text; otherwise the process object
 * stays behind and deletes itself when the program ends.
 */
#include "features/orders/kitchen_display_launcher.h"

#include "core/utils/signal_await.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString &applicationDirOverride()
{
    static QString dir;
    return dir;
}

// Read anew at each launch: a changed value applies from the next launch and stays until it is set
// again.
std::chrono::milliseconds &startWait()
{
    static std::chrono::milliseconds wait{2000};
    return wait;
}

// The program's output as lines from both streams in arrival order, the first 40 kept.
struct Output
{
    QStringList lines;
    // One decoder per stream: it holds the first bytes of a character split between two reads, and
    // bytes of the other stream in between would garble it.
    QStringDecoder outDecoder{QStringDecoder::Utf8};
    QStringDecoder errDecoder{QStringDecoder::Utf8};
    QString outPartial;
    QString errPartial;
    bool finished = false;
    int exitCode = -1;

    // Completes lines with the new text and leaves the unfinished tail in `partial`. With "ab"
    // waiting, "c\r\nde" gives "abc\r\nde": "abc" is kept and "de" waits for the next read.
    void add(QString &partial, const QString &text)
    {
        partial += text;
        qsizetype start = 0;
        for (qsizetype i = partial.indexOf(u'\n'); i >= 0; i = partial.indexOf(u'\n', start)) {
            QString line = partial.mid(start, i - start);
            if (line.endsWith(u'\r'))
                line.chop(1);
            keep(line);
            start = i + 1;
        }
        partial.remove(0, start);
    }
    // Lines past the limit are dropped only here; the streams are still read, so a long-running
    // program's output does not pile up inside QProcess.
    void keep(const QString &line)
    {
        if (lines.size() < KitchenDisplayLauncher::maxOutputLines)
            lines << line;
    }
    // Keeps a last line that had no newline. Call it only after the final read of both streams, or
    // a line would be cut in two.
    void flush()
    {
        for (QString *partial : {&outPartial, &errPartial})
            if (!partial->isEmpty()) {
                keep(*partial);
                partial->clear();
            }
    }
};

} // namespace

QString KitchenDisplayLauncher::exePath()
{
    const QString dir = applicationDirOverride().isEmpty()
                            ? QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath()
                            : applicationDirOverride();
#ifdef Q_OS_WIN
    const QString name = u"kavrel_kds.exe"_s;
#else
    const QString name = u"kavrel_kds"_s;
#endif
    return QDir::toNativeSeparators(dir + u"/kds/"_s + name);
}

bool KitchenDisplayLauncher::isAvailable()
{
    return QFileInfo(exePath()).isFile();
}

void KitchenDisplayLauncher::setApplicationDirForTesting(const QString &dir)
{
    applicationDirOverride() = dir;
}

void KitchenDisplayLauncher::setStartWaitForTesting(std::chrono::milliseconds wait)
{
    startWait() = wait;
}

QCoro::Task<> KitchenDisplayLauncher::launch()
{
    const QString path = exePath();
    if (!QFileInfo(path).isFile())
        throw KitchenDisplayStateError(u"Kitchen Display exe not found at "_s + path);

    // Owned by itself until the program ends: deleting a QProcess kills its running program.
    auto *process = new QProcess;
    auto output = std::make_shared<Output>();
    process->setProgram(path);
    process->setArguments({});
    process->setWorkingDirectory(QFileInfo(path).absolutePath());
    process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, output] {
        output->add(output->outPartial,
                    output->outDecoder.decode(process->readAllStandardOutput()));
    });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, output] {
        output->add(output->errPartial, output->errDecoder.decode(process->readAllStandardError()));
    });
    // Connected before launch() waits on the same signal: Qt calls slots in the order of
    // connection, so text and exit code are complete when the coroutine resumes.
    QObject::connect(process, &QProcess::finished, process,
                     [process, output](int exitCode, QProcess::ExitStatus) {
                         output->add(output->outPartial,
                                     output->outDecoder.decode(process->readAllStandardOutput()));
                         output->add(output->errPartial,
                                     output->errDecoder.decode(process->readAllStandardError()));
                         output->flush();
                         output->finished = true;
                         output->exitCode = exitCode;
                     });

    process->start(QIODevice::ReadOnly);
    // Only the start itself is waited for here (the system answers at once); the program's
    // run is awaited below without blocking.
    if (!process->waitForStarted(5000)) {
        const QString error = process->errorString();
        process->disconnect();
        process->deleteLater();
        throw AppException(error);
    }
    // A program that has already ended will not send the signal again, so waiting for it would use
    // up the whole wait.
    if (!output->finished)
        co_await SignalAwait(process, &QProcess::finished, startWait());
    // Deleted only once the program has ended.
    if (output->finished)
        process->deleteLater();
    else
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // Still running after the wait (or gone with -1): taken as started.
    if (!output->finished || output->exitCode == -1)
        co_return;
    // Exit code 0 within the wait is a failure too: without output the message is just "Kitchen
    // Display closed immediately (exit code 0).".
    const QString text = output->lines.join(u'\n').trimmed();
    QString message = u"Kitchen Display closed immediately (exit code %1)."_s.arg(output->exitCode);
    if (!text.isEmpty())
        message += u'\n' + text;
    throw KitchenDisplayStateError(message);
}
