#pragma once

#include <QString>

class QWidget;
class TableService;

// Tells the cashier, on the window, that a table's printed bill no longer asks what the bill
// does now: the guest's paper is out of date and the table runs again.
namespace BillReprintToast {

// "Table 3's bill changed after it was printed — print the bill again".
[[nodiscard]] QString text(int tableNumber);

// From now on, for as long as the window lives. Null: the process-wide table service.
void follow(QWidget *window, TableService *tables = nullptr);

} // namespace BillReprintToast
