#include "features/history/settled_twice_notice.h"

#include "core/utils/iso_time.h"

using namespace Qt::StringLiterals;

namespace SettledTwiceNotice {

QString text(const std::optional<QString> &tableNo, const QString &orderId,
             const QDateTime &otherSettle)
{
    const QString table = tableNo.value_or(QString()).trimmed();
    const QString bill = table.isEmpty() ? orderId : u"Table "_s + table;
    return u"%1's bill was also settled on another device at %2 — check the payment"_s.arg(
        bill, IsoTime::toLocal(otherSettle).toString(u"HH:mm"_s));
}

std::optional<QString> of(const OrderRecord &record)
{
    if (!record.alsoSettledAt)
        return std::nullopt;
    return text(record.tableNo, record.id, *record.alsoSettledAt);
}

} // namespace SettledTwiceNotice
