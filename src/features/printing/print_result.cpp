#include "features/printing/print_result.h"

#include "features/printing/printer_address.h"

#include <QStringList>

using namespace Qt::StringLiterals;

QString statusLabel(PrinterConnectionStatus status)
{
    switch (status) {
    case PrinterConnectionStatus::disconnected:
        return u"Not connected"_s;
    case PrinterConnectionStatus::connecting:
        return u"Connecting…"_s;
    case PrinterConnectionStatus::connected:
        return u"Connected"_s;
    case PrinterConnectionStatus::reconnecting:
        return u"Reconnecting…"_s;
    case PrinterConnectionStatus::error:
        return u"Connection error"_s;
    case PrinterConnectionStatus::unavailable:
        return u"Printer unavailable"_s;
    }
    return u"Not connected"_s;
}

bool ValidateIp::isValidIp(const QString &text)
{
    // The connections reach exactly the addresses this reads; anything else is refused here.
    return PrinterAddress::normalizedIpv4(text).has_value();
}
