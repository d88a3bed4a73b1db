/*
 * Lists serial ports through libserialport and filters out system entries by name.
 */
#include "features/printing/serial_discovery.h"

#include <libserialport.h>

using namespace Qt::StringLiterals;

QStringList SerialDiscovery::discover()
{
    QStringList names;
    sp_port **ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK || !ports)
        return names;
    // The list ends with a null pointer; there is no separate count.
    for (int i = 0; ports[i]; ++i) {
        const char *name = sp_get_port_name(ports[i]);
        if (!name)
            continue;
        // Copied into a QString because the name belongs to the port list, which is freed before
        // returning.
        const QString portName = QString::fromLocal8Bit(name);
        if (!isSystemPseudoDevice(portName))
            names.append(portName);
    }
    sp_free_port_list(ports);
    return names;
}

bool SerialDiscovery::isSystemPseudoDevice(const QString &name)
{
    const QString lower = name.toLower();
    return lower.contains(u"debug-console"_s) || lower.contains(u"bluetooth-incoming-port"_s);
}
