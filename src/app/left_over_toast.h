#pragma once

#include <QString>

class QWidget;
class LeftOverLines;
struct RestaurantOrder;

// Tells the cashier, on the window, of dishes added here to a table's (or room's) bill that was
// settled elsewhere without them, once no bill of that sitting runs: they are on a bill of their
// own, to collect or cancel.
namespace LeftOverToast {

// "Table 4's bill ORD-… was closed on another device without 1 dish added here: it is on bill
// ORD-… of its own — collect or cancel it".
[[nodiscard]] QString text(const RestaurantOrder &from, const RestaurantOrder &on);

// From now on, for as long as the window lives. Null: the process-wide service.
void follow(QWidget *window, LeftOverLines *lines = nullptr);

} // namespace LeftOverToast
