/*
 * Puts print outcomes and printer states into the words shown to users, and tests typed IPv4
 * addresses by handing them to the parser in PrinterAddress. The message for a job with unsure
 * parts is built from the part names, so rewording a part here changes those messages too.
 */
#include "features/printing/print_result.h"

#include "features/printing/printer_address.h"
#include "features/printing/printer_manager.h"

#include <QStringList>

using namespace Qt::StringLiterals;

QString PrintResult::partName(ReceiptType part)
{
    switch (part) {
    case ReceiptType::kot:
        return u"the KOT"_s;
    case ReceiptType::tax:
        return u"the tax invoice"_s;
    case ReceiptType::customer:
        return u"the bill"_s;
    case ReceiptType::customerAndTax:
        return u"the bill and the tax invoice"_s;
    case ReceiptType::kotAndCustomer:
        return u"the KOT and the bill"_s;
    case ReceiptType::kotCustomerAndTax:
        return u"the KOT, the bill and the tax invoice"_s;
    }
    // Reached only by a value outside the cases above.
    return u"the receipt"_s;
}

QString PrintResult::failureMessage(ReceiptType job) const
{
    if (success)
        return {};
    // Without an unsure part the error's own message is given, even when some parts printed and
    // others did not.
    if (unsureParts.isEmpty())
        return failureMessage();
    QStringList parts;
    for (const ReceiptType part : unsureParts)
        parts << partName(part) + u" may not have printed"_s;
    QStringList missing;
    // A part counts as missing only when it is in neither list, so none is reported twice. For a
    // job of KOT, bill and tax invoice with the KOT printed and the bill unsure, the text ends
    // "the bill may not have printed; the tax invoice did not print".
    for (const ReceiptType part : PrinterManager::resolveComposite(job)) {
        if (!printedParts.contains(part) && !unsureParts.contains(part))
            missing << partName(part);
    }
    QString text = ::userMessage(PrinterErrorType::partialPrint) + u" — "_s + parts.join(u", "_s);
    if (!missing.isEmpty())
        text += u"; "_s + missing.join(u", "_s) + u" did not print"_s;
    return text;
}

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
