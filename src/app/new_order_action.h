#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class ActiveOrderService;
class HomeScreen;
class OrderRepository;

// The "New Order" request of the top bar: asks before leaving an open order with lines behind
// ("Unsaved Order": No discards it, with its tables and room, while it is still open; Yes or
// closing keeps it running), starts a quick bill (or
// takes the current empty draft) and opens it on the Billing tab through the bill opener. One
// request at a time: while one runs, `running` is true and further requests do nothing.
class NewOrderAction final : public QObject
{
    Q_OBJECT
public:
    // Null services: the process-wide ones. The context is the bar the button sits in: when it is
    // gone after a wait, the request ends quietly.
    explicit NewOrderAction(QWidget *context, ActiveOrderService *orders = nullptr,
                            OrderRepository *repository = nullptr);

    [[nodiscard]] bool isRunning() const { return m_running; }
    QCoro::Task<> handleNewOrderTap();

signals:
    void runningChanged(bool running);

private:
    // False when the request must end here (the bar went away while the question was open).
    QCoro::Task<bool> confirmDiscardUnsavedOrder();
    void setRunning(bool running);

    QPointer<QWidget> m_context;
    ActiveOrderService *m_orders;
    OrderRepository *m_repository;
    bool m_running = false;
};
