/*
 * Builds the warning sentences about bills settled on two devices. text(), movedLinesText() and
 * shortPaymentText() work on plain values, while of() and movedLinesOf() read a stored OrderRecord
 * and return nothing when its matching optional field is unset. Nothing here keeps state or
 * changes the record, so the calls can come in any order.
 */
#include "features/history/settled_twice_notice.h"

#include "core/utils/iso_time.h"
#include "core/utils/money.h"

using namespace Qt::StringLiterals;

namespace SettledTwiceNotice {

QString text(const std::optional<QString> &tableNo, const QString &orderId,
             const QDateTime &otherSettle)
{
    // A missing table and one made only of blanks both end up empty here, so either way the bill
    // is named by its order id.
    const QString table = tableNo.value_or(QString()).trimmed();
    const QString bill = table.isEmpty() ? orderId : u"Table "_s + table;
    // Both values go into one arg() call, so a "%2" inside a table name is left as it is and not
    // taken for the time's place.
    return u"%1's bill was also settled on another device at %2 — check the payment"_s.arg(
        bill, IsoTime::toLocal(otherSettle).toString(u"HH:mm"_s));
}

QString movedLinesText(const QString &paidOrderId, const QString &settledOrderId, double amount)
{
    return u"Order %1 was also settled on another device with lines moved to order %2, settled "
           "here: %3 billed on both — check the payment"_s.arg(paidOrderId, settledOrderId,
                                                               Money::format(amount));
}

QString shortPaymentText(const std::optional<QString> &tableNo, const QString &orderId)
{
    const QString table = tableNo.value_or(QString()).trimmed();
    const QString bill = table.isEmpty() ? orderId : u"Table "_s + table;
    return u"%1's bill was settled on another device for less than it comes to here — it stays "
           "open: check the payment"_s.arg(bill);
}

std::optional<QString> of(const OrderRecord &record)
{
    if (!record.alsoSettledAt)
        return std::nullopt;
    return text(record.tableNo, record.id, *record.alsoSettledAt);
}

std::optional<QString> movedLinesOf(const OrderRecord &record)
{
    if (!record.linesAlsoPaid)
        return std::nullopt;
    // The record at hand is the bill the lines were moved to, so its own id goes second, after the
    // id of the other bill that was paid as well.
    return movedLinesText(record.linesAlsoPaid->paidOrderId, record.id,
                          record.linesAlsoPaid->amount);
}

} // namespace SettledTwiceNotice
