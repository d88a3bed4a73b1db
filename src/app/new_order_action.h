#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class ActiveOrderService;
class HomeScreen;
class OrderRepository;
class OrderService;

// The "New Order" request of the top bar: asks before leaving an open order with lines behind
// ("Unsaved Order": Yes or closing keeps it running; No asks for a reason and cancels it, filed
// with that reason, while it is still open, and keeping it there ends the request), starts a
// quick bill (or takes the current empty draft) and opens it on the Billing tab through the bill
// opener. One request at a time: while one runs, `running` is true and further requests do
// nothing.
class NewOrderAction final : public QObject
{
    Q_OBJECT
public:
    // Null services: the process-wide ones. The context is the bar the button sits in: when it is
    // gone after a wait, the request ends quietly.
    explicit NewOrderAction(QWidget *context, ActiveOrderService *orders = nullptr,
                            OrderRepository *repository = nullptr, OrderService *steps = nullptr);

    [[nodiscard]] bool isRunning() const { return m_running; }
    QCoro::Task<> handleNewOrderTap();

signals:
    void runningChanged(bool running);

private:
    // False when the request must end here: the bar went away while a question was open, or the
    // person kept the bill when asked why it is cancelled.
    QCoro::Task<bool> confirmDiscardUnsavedOrder();
    void setRunning(bool running);

    QPointer<QWidget> m_context;
    ActiveOrderService *m_orders;
    OrderRepository *m_repository;
    OrderService *m_steps;
    bool m_running = false;
};
