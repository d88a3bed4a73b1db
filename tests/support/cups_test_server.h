#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

// A CUPS scheduler of the test's own: everything in a temporary folder, listening only on a
// local socket there (no network port), with raw queues whose jobs a small backend appends to a
// file per queue. Points CUPS_SERVER at its socket while it lives; ended by its process id.
class CupsTestServer
{
public:
    explicit CupsTestServer(const QStringList &queues);
    ~CupsTestServer();
    CupsTestServer(const CupsTestServer &) = delete;
    CupsTestServer &operator=(const CupsTestServer &) = delete;

    // False when cupsd is missing or did not come up; `problem` says why.
    [[nodiscard]] bool isRunning() const { return m_pid > 0; }
    [[nodiscard]] const QString &problem() const { return m_problem; }
    // The bytes the queue has printed so far.
    [[nodiscard]] QByteArray printed(const QString &queue) const;
    // Runs the event loop until the queue has printed `count` bytes or 20 seconds passed.
    bool waitForPrinted(const QString &queue, qsizetype count) const;

private:
    QTemporaryDir m_dir;
    pid_t m_pid = -1;
    QString m_problem;
    QByteArray m_oldServer;
    bool m_hadServer = false;
};
