/*
 * Reads typed IPv4 text into one plain decimal form; where that fails, host() falls back to the
 * trimmed text, so a host name passes through.
 */
#include "features/printing/printer_address.h"

#include <QStringList>

using namespace Qt::StringLiterals;

std::optional<QString> PrinterAddress::normalizedIpv4(const QString &text)
{
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    QStringList decimal;
    for (const QString &part : parts) {
        // Splitting keeps empty parts, so "10..0.1" has four and is refused here. Three digits
        // hold value to 999 at most, so it cannot overflow.
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        decimal.append(QString::number(value));
    }
    return decimal.join(u'.');
}

QString PrinterAddress::host(const QString &text)
{
    return normalizedIpv4(text).value_or(text.trimmed());
}
