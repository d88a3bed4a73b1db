#pragma once

#include "features/bill_arithmetic/billing_calculator.h"
#include "models/order_record.h"

#include <QList>

// What lines of a paid bill gave back on a refund: their share of what the bill asked. Each
// line's amount before tax takes the bill's discount in the bill's own proportion, then its share
// of the service charge, then GST at the bill's rate; the round-off is no sale and stays with the
// bill. The refund sheet offers this, and the reports take exactly its net and GST off.
namespace LineRefund {

// Positions outside the bill's lines count as none.
[[nodiscard]] RevenueSplit of(const OrderRecord &bill, const QList<int> &lines);

// Net and GST together, to the paisa.
[[nodiscard]] double amountOf(const OrderRecord &bill, const QList<int> &lines);

} // namespace LineRefund
