/*
 * Runs a private cupsd out of a temporary folder and reads back the bytes its queues print. The
 * constructor writes the configuration, a capturing backend and the queue list, forks the
 * scheduler, points CUPS_SERVER at its socket and waits for that socket to appear. When a step it
 * checks fails, `m_problem` is set and `m_pid` stays or becomes -1. CUPS_SERVER belongs to the
 * whole process, so servers whose lifetimes overlap must end in reverse order of creation.
 */
#include "support/cups_test_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool writeFile(const QString &path, const QString &text, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text.toUtf8());
    file.close();
    // An empty set leaves the file with the mode it was created with.
    if (permissions)
        file.setPermissions(permissions);
    return true;
}

} // namespace

// The old CUPS_SERVER is kept before the first early return, because the destructor restores it
// however construction ended. The flag tells an unset variable from an empty one, which read the
// same.
CupsTestServer::CupsTestServer(const QStringList &queues)
    : m_oldServer(qgetenv("CUPS_SERVER")), m_hadServer(qEnvironmentVariableIsSet("CUPS_SERVER"))
{
    // Given explicit folders, `findExecutable` does not look in PATH, where the sbin folders are
    // often missing for ordinary users.
    const QString cupsd = QStandardPaths::findExecutable(u"cupsd"_s, {u"/usr/sbin"_s, u"/usr/local/sbin"_s});
    if (cupsd.isEmpty()) {
        m_problem = u"cupsd is not installed (scripts/install-deps.sh installs the cups package)"_s;
        return;
    }
    if (QStandardPaths::findExecutable(u"lp"_s).isEmpty()) {
        m_problem = u"lp is not installed"_s;
        return;
    }
    const QDir root(m_dir.path());
    // The backend runs as the scheduler's unprivileged user: it must reach the output folder.
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    for (const char *sub : {"spool", "cache", "state", "tmp", "log", "out", "bin", "bin/backend"})
        root.mkpath(QString::fromLatin1(sub));
    ::chmod(QFile::encodeName(root.filePath(u"out"_s)).constData(), 01777);
    ::chmod(QFile::encodeName(root.filePath(u"tmp"_s)).constData(), 01777);
    // ServerBin points at the private `bin`, so cupsd's other helpers are linked in from the
    // system. `backend` is left out of the links: it is a real folder holding just the capture
    // script.
    for (const char *sub : {"daemon", "filter", "cgi-bin", "driver", "monitor", "notifier"}) {
        const QString target = u"/usr/lib/cups/"_s + QString::fromLatin1(sub);
        if (QFileInfo::exists(target))
            QFile::link(target, root.filePath(u"bin/"_s + QString::fromLatin1(sub)));
    }
    // Without arguments a backend is being asked to list its devices. For a job, the sixth
    // argument names the file to print; when it is absent the data comes on standard input.
    writeFile(root.filePath(u"bin/backend/capture"_s),
              u"#!/bin/sh\n"
              u"# Test backend: appends the job's bytes to the file its device URI names.\n"
              u"[ $# -eq 0 ] && { echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; }\n"
              u"out=\"${DEVICE_URI#capture:}\"\n"
              u"if [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n"_s,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

    const QString socket = root.filePath(u"cups.sock"_s);
    writeFile(root.filePath(u"cupsd.conf"_s),
              u"Listen "_s + socket +
                  u"\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                  u"<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"_s);
    // Spool, cache, state and logs are moved into the folder too, or cupsd would use the system's.
    writeFile(root.filePath(u"cups-files.conf"_s),
              u"ServerRoot "_s + root.path() + u"\nServerBin "_s + root.filePath(u"bin"_s) +
                  u"\nRequestRoot "_s + root.filePath(u"spool"_s) + u"\nCacheDir "_s +
                  root.filePath(u"cache"_s) + u"\nStateDir "_s + root.filePath(u"state"_s) +
                  u"\nTempDir "_s + root.filePath(u"tmp"_s) + u"\nErrorLog "_s +
                  root.filePath(u"log/error_log"_s) + u"\nAccessLog "_s +
                  root.filePath(u"log/access_log"_s) + u"\nPageLog "_s +
                  root.filePath(u"log/page_log"_s) + u"\nPrintcap "_s +
                  root.filePath(u"printcap"_s) + u'\n');
    // A queue "kitchen" writes to `out/kitchen.prn`. `printed` builds the same path, so the two
    // must change together.
    QString printers;
    for (const QString &queue : queues) {
        printers += u"<Printer "_s + queue + u">\nDeviceURI capture:"_s +
                    root.filePath(u"out/"_s + queue + u".prn"_s) +
                    u"\nState Idle\nAccepting Yes\n</Printer>\n"_s;
    }
    writeFile(root.filePath(u"printers.conf"_s), printers);

    // Encoded before the fork, so that the child needs nothing but system calls until it becomes
    // cupsd.
    const QByteArray program = QFile::encodeName(cupsd);
    const QByteArray conf = QFile::encodeName(root.filePath(u"cupsd.conf"_s));
    const QByteArray files = QFile::encodeName(root.filePath(u"cups-files.conf"_s));
    const pid_t pid = ::fork();
    // "-f" keeps cupsd in the foreground, so the forked process id stays the one to signal. If
    // exec fails, `_exit` leaves without running the test program's own exit handlers.
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::execl(program.constData(), program.constData(), "-f", "-c", conf.constData(), "-s",
                files.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        m_problem = u"cupsd could not be started"_s;
        return;
    }
    m_pid = pid;
    qputenv("CUPS_SERVER", QFile::encodeName(socket));
    // The wait also ends when the process has died, so `up` alone does not mean success. Clearing
    // `m_pid` once the child is reaped keeps a later kill from hitting a reused id.
    const bool up = QTest::qWaitFor(
        [&] {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1; // ended on its own
                return true;
            }
            return QFileInfo::exists(socket);
        },
        10000);
    // Covers an early death and a timeout; after a timeout the process still runs and has to be
    // stopped and reaped here.
    if (m_pid <= 0 || !up) {
        QFile log(root.filePath(u"log/error_log"_s));
        log.open(QIODevice::ReadOnly);
        m_problem = u"cupsd did not come up: "_s + QString::fromUtf8(log.readAll()).trimmed();
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
}

// Waiting for the exit matters: `m_dir` is destroyed after this body, and the scheduler works in
// that folder.
CupsTestServer::~CupsTestServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_hadServer)
        qputenv("CUPS_SERVER", m_oldServer);
    else
        qunsetenv("CUPS_SERVER");
}

QByteArray CupsTestServer::printed(const QString &queue) const
{
    // A file that does not exist yet reads as empty, the same as a queue that has printed nothing.
    QFile file(QDir(m_dir.path()).filePath(u"out/"_s + queue + u".prn"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool CupsTestServer::waitForPrinted(const QString &queue, qsizetype count) const
{
    // Returns true from `count` bytes upwards, so more may still follow; false means the time ran
    // out.
    return QTest::qWaitFor([&] { return printed(queue).size() >= count; }, 20000);
}
