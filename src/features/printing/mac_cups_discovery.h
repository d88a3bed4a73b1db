#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

// The CUPS queues of this machine, from `lpstat -p`.
class MacCupsDiscovery final
{
public:
    MacCupsDiscovery() = delete;

    // Queue names in lpstat's order; empty when lpstat fails or cannot run.
    [[nodiscard]] static QCoro::Task<QStringList> discover();
    // The queue names of lpstat's output: the word after "printer " on the lines that start so
    // (after trimming) and go on after the name.
    [[nodiscard]] static QStringList parseQueues(const QString &lpstatOutput);
};
