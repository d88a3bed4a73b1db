#pragma once

#include <QFontMetricsF>
#include <QString>

// An order id in a line too narrow for it: "ORD-261216-7E3D9F-007" gives way in its middle and
// keeps its counter "-007", the part that tells the day's orders apart. `prefix` and `suffix`
// stay whole; cut at the right only when not even the counter fits.
[[nodiscard]] QString fitOrderId(const QFontMetricsF &metrics, const QString &prefix,
                                 const QString &orderId, const QString &suffix, double width);
