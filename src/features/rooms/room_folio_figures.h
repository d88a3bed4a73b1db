#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The figures of a stay's folio as the room orders page shows them. A folio order is an order
// map in the running-order form (part of the cloud's folio answer), read leniently: a missing or
// non-numeric figure counts 0.
namespace RoomFolioFigures {

// The amount shown for one order: its "finalTotal" when above 0, else the sum of its lines'
// unit price (the variant's price when there is one, else the product's) and add-on prices,
// times the line's "qty" (absent: 1). No discount, service charge or tax on that path.
[[nodiscard]] double displayTotalFor(const QJsonObject &order);

// The folio's "roomCharge" as a number; absent: 0.
[[nodiscard]] double roomCharge(const QJsonObject &folio);

// "₹" and the amount in the Indian-English grouping: the last three digits, then groups of two,
// at most three decimals with trailing zeros dropped ("₹1,23,456.5", "₹2,400", "-₹1,500.25").
[[nodiscard]] QString indianRupees(double amount);

} // namespace RoomFolioFigures
