/*
 * Shortens an order id to fit a pixel width by dropping characters from just before its last dash.
 */
#include "features/orders/ui/order_id_fit.h"

using namespace Qt::StringLiterals;

QString fitOrderId(const QFontMetricsF &metrics, const QString &prefix, const QString &orderId,
                   const QString &suffix, double width)
{
    const QString whole = prefix + orderId + suffix;
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    // "ORD-261216-7E3D9F-007" splits at 17, leaving "-007" for the tail. Without a dash, or with
    // one at 0, the whole id is head.
    const qsizetype cut = orderId.lastIndexOf(u'-');
    const QString tail = u"…"_s + (cut > 0 ? orderId.mid(cut) : QString());
    QString head = cut > 0 ? orderId.left(cut) : orderId;
    while (!head.isEmpty() && metrics.horizontalAdvance(prefix + head + tail + suffix) > width)
        head.chop(1);
    if (head.isEmpty())
        return metrics.elidedText(whole, Qt::ElideRight, width);
    return prefix + head + tail + suffix;
}
