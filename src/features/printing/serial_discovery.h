#pragma once

#include <QString>
#include <QStringList>

// The serial ports the system reports, for serial and USB receipt printers.
class SerialDiscovery final
{
public:
    SerialDiscovery() = delete;

    // Port names in the system's order, without the system pseudo devices; empty on any error.
    // Synchronous and cheap: the printer manager's sweep calls it.
    [[nodiscard]] static QStringList discover();
    // True when the name, in any letter case, holds "debug-console" or "bluetooth-incoming-port".
    [[nodiscard]] static bool isSystemPseudoDevice(const QString &name);
};
