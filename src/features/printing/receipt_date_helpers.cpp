/*
 * Formats the date and time a QDateTime itself holds, in fixed numeric layouts that ignore the
 * system's locale.
 */
#include "features/printing/receipt_date_helpers.h"

QString ReceiptDateHelpers::formatDate(const QDateTime &time)
{
    const QDate d = time.date();
    return QString::asprintf("%02d/%02d/%04d", d.day(), d.month(), d.year());
}

QString ReceiptDateHelpers::formatTimeShort(const QDateTime &time)
{
    const QTime t = time.time();
    return QString::asprintf("%02d:%02d", t.hour(), t.minute());
}
