#pragma once

#include <qcoro/qcorotask.h>

// Cloud ordering as the owner switches it in the settings: the relay that brings customers'
// orders from the cloud account and the menu published for them, started and stopped together.
// The relay's subsystem implements it and installs its one instance at start-up.
class QrCloudOrderingControl
{
public:
    virtual ~QrCloudOrderingControl() = default;

    // Starts the relay and the menu publisher; throws AppException when they cannot start.
    virtual QCoro::Task<> start() = 0;
    // Stops both; throws AppException when they cannot be stopped.
    virtual QCoro::Task<> stop() = 0;

    // The process's control (not owned; null uninstalls). Null until one is installed.
    static void install(QrCloudOrderingControl *control);
    [[nodiscard]] static QrCloudOrderingControl *installed();
};
