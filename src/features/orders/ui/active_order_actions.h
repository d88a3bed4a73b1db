#pragma once

#include "features/orders/ui/board_order_actions.h"
#include "models/app_settings.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class CustomerReceiptReprintService;
class KotReprintService;
class OrderRepository;
class OrderService;
class PrintContext;
class RoomOrderLink;

// What the board's actions work with. A null service or an unset function means the
// process-wide one; tests hand in services over their own stores.
struct ActiveOrderActionDependencies
{
    OrderRepository *orders = nullptr;
    OrderService *orderService = nullptr;
    KotReprintService *kot = nullptr;
    CustomerReceiptReprintService *bill = nullptr;
    RoomOrderLink *rooms = nullptr;
    std::function<AppSettings()> settings{};
    // QuickSettleService::settle by default.
    std::function<QCoro::Task<bool>(QWidget *screen, RestaurantOrder order)> quickSettle{};
    // The print context of a screen; WidgetPrintContext::of by default.
    std::function<std::shared_ptr<PrintContext>(QWidget *screen)> printContext{};
    // The employee PIN prompt; EmployeePinDialog::show by default.
    std::function<QCoro::Task<bool>(QWidget *screen, QString reason)> employeePin{};
};

// The work behind the active-orders board's actions, installed as the board's runner. Every
// action is given the order as drawn and keeps only its id across a wait: after a print, a
// dialog or a PIN prompt it reads the order again and acts on the stored copy, and leaves an
// order that was settled or cancelled meanwhile alone. A failure ends in the log line
// "<action> failed: <error>" and an error toast while the screen is shown.
class ActiveOrderActions final : public BoardOrderActionRunner
{
public:
    explicit ActiveOrderActions(ActiveOrderActionDependencies deps = {});

    void kotAndPrint(QWidget *screen, const RestaurantOrder &order) override;
    void markReady(QWidget *screen, const RestaurantOrder &order) override;
    void serveOrComplete(QWidget *screen, const RestaurantOrder &order) override;
    void quickSettle(QWidget *screen, const RestaurantOrder &order) override;
    void roomServiceSettle(QWidget *screen, const RestaurantOrder &order) override;
    void reprintKot(QWidget *screen, const RestaurantOrder &order) override;
    void reprintBill(QWidget *screen, const RestaurantOrder &order) override;
    void assignRider(QWidget *screen, const RestaurantOrder &order) override;
    void cancel(QWidget *screen, const RestaurantOrder &order) override;

    // The actions as tasks (the overrides above start them and log their failure).
    // KOT and print: the ticket of every line in full (or its preview), then on the stored order
    // the bill's figures, the listed units marked as sent, and the step to preparing.
    QCoro::Task<> handleKotAndPrint(QWidget *screen, RestaurantOrder order);
    QCoro::Task<> handleQuickSettle(QWidget *screen, RestaurantOrder order);
    QCoro::Task<> handleRoomServiceSettle(QWidget *screen, RestaurantOrder order);
    QCoro::Task<> handleAssignRider(QWidget *screen, RestaurantOrder order);
    QCoro::Task<> handleCancel(QWidget *screen, RestaurantOrder order);

    // "This is a Room Service order[ for Room <n>]. Mark it as paid now — it won't be added to
    // the room bill at checkout."
    [[nodiscard]] static QString roomServiceSettleMessage(const RestaurantOrder &order);

private:
    // The stored copy of the order while it is still in play; nothing once settled or cancelled.
    [[nodiscard]] std::optional<RestaurantOrder> stillRunning(const QString &orderId) const;
    [[nodiscard]] AppSettings settings() const;
    [[nodiscard]] QString actorName() const;
    [[nodiscard]] OrderRepository &orders() const;
    [[nodiscard]] OrderService &orderService() const;
    void run(QWidget *screen, const QString &what, QCoro::Task<> task);

    ActiveOrderActionDependencies m_deps;
};

// Marks the units a kitchen ticket listed as sent on the order's current lines: a line still in
// its place with the same product, variant and add-ons counts the ticket's quantity (never above
// its own); a line added or grown since stays unsent for the rest.
[[nodiscard]] QList<CartItem> markTicketLinesSent(const QList<CartItem> &current,
                                                  const QList<CartItem> &ticket);
