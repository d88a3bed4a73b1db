#pragma once

#include "models/order_record.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the cashier is told of a bill settled on two devices that could not hear of each other's
// settle in time: "Table 5's bill was also settled on another device at 12:03 — check the
// payment". A bill without a table is named by its order id; the time is the other settle's,
// local, as HH:mm.
namespace SettledTwiceNotice {

[[nodiscard]] QString text(const std::optional<QString> &tableNo, const QString &orderId,
                           const QDateTime &otherSettle);
// Lines moved from the bill `paidOrderId` onto `settledOrderId` (a table opened on two devices),
// each bill then settled on another device: "Order A was also settled on another device with
// lines moved to order B, settled here: ₹120.00 billed on both — check the payment".
[[nodiscard]] QString movedLinesText(const QString &paidOrderId, const QString &settledOrderId,
                                     double amount);
// A paid copy from another device whose payments do not cover what the bill comes to here: it
// was refused and the bill runs on. "Table 5's bill was settled on another device for less than
// it comes to here — it stays open: check the payment".
[[nodiscard]] QString shortPaymentText(const std::optional<QString> &tableNo,
                                       const QString &orderId);
// The notice of a filed bill, none when it was settled once.
[[nodiscard]] std::optional<QString> of(const OrderRecord &record);
// The notice of a filed bill some of whose lines, moved onto it, were paid on another bill too;
// none otherwise.
[[nodiscard]] std::optional<QString> movedLinesOf(const OrderRecord &record);

} // namespace SettledTwiceNotice
