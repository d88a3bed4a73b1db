#include "features/printing/print_result.h"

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
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty())
            return false;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
        }
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value > 255)
            return false;
    }
    return true;
}
