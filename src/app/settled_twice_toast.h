#pragma once

class QWidget;
class OrderRepository;
class TableOrderReconciler;
class VendorDataSyncService;

// Tells the cashier, on the window, of a bill settled here that the account refused as already
// paid by another device's settle: "Table 5's bill was also settled on another device at 12:03 —
// check the payment".
namespace SettledTwiceToast {

// From now on, for as long as the window lives. Null: the process-wide cloud service.
void follow(QWidget *window, VendorDataSyncService *cloud = nullptr);
// The same for lines the table check moved off a bill that was then paid on another device,
// while the bill they went on was settled here. Null: the process-wide table check.
void followMovedLines(QWidget *window, TableOrderReconciler *check = nullptr);
// The same for a paid copy from another device refused here as short of the bill: the bill
// stays open. Null: the process-wide running orders.
void followShortPayment(QWidget *window, OrderRepository *orders = nullptr);

} // namespace SettledTwiceToast
