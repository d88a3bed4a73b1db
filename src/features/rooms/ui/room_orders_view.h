#pragma once

#include "core/enums/enums.h"
#include "design/buttons/kit_button.h"
#include "features/rooms/ui/room_screen_services.h"

#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class FlatDialogButton;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class RoomIconButton;
class WaiterCell;

// "Mark Paid" of an open order's row: a check and the label on the success colour.
class MarkPaidButton final : public KitButton
{
    Q_OBJECT
public:
    explicit MarkPaidButton(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "View" with a chevron, outlined; opens the order's details.
class ViewOrderButton final : public KitButton
{
    Q_OBJECT
public:
    explicit ViewOrderButton(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One order of the folio in the table's columns. The row takes focus (Tab) and Enter opens the
// order's details, as its "View" does.
class OrderTableRow final : public QFrame
{
    Q_OBJECT
public:
    OrderTableRow(QJsonObject order, std::function<void(QJsonObject)> markPaid,
                  std::function<void()> reload, bool readOnly, RoomScreenServices services,
                  QWidget *parent = nullptr);

    [[nodiscard]] const QJsonObject &order() const { return m_order; }
    // ORDER, TIME, ITEMS, STATUS, ATTENDANT and AMOUNT as shown.
    [[nodiscard]] QStringList cells() const { return m_cells; }
    [[nodiscard]] MarkPaidButton *markPaidButton() const { return m_markPaid; }
    [[nodiscard]] ViewOrderButton *viewButton() const { return m_view; }
    [[nodiscard]] WaiterCell *waiterCell() const { return m_waiter; }
    void openDetails();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QJsonObject m_order;
    QStringList m_cells;
    MarkPaidButton *m_markPaid = nullptr;
    ViewOrderButton *m_view;
    WaiterCell *m_waiter;
};

// The folio page of one stay: the orders the cloud account lists for it, a bill summary, and
// the actions that mark open orders paid one at a time or all at once.
//
// Reads only the cloud folio (after sending this device's queued changes). A load overtaken by
// a later one is dropped. Before paying, an order the history already holds (settled, voided or
// cancelled since the folio was read) is skipped: it is neither filed nor pushed again, and the
// page reads the folio again.
class RoomOrdersView final : public QWidget
{
    Q_OBJECT
public:
    RoomOrdersView(QString bookingId, QString roomNumber, bool readOnly,
                   RoomScreenServices services = {}, QWidget *parent = nullptr);

    // Pushes the page for a stay onto the page stack that holds `from` (the Rooms tab's).
    static RoomOrdersView *open(QWidget *from, const QString &bookingId, const QString &roomNumber,
                                bool readOnly = false, RoomScreenServices services = {});

    [[nodiscard]] QString bookingId() const { return m_bookingId; }
    [[nodiscard]] bool isReadOnly() const { return m_readOnly; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] std::optional<QString> error() const { return m_error; }
    [[nodiscard]] const std::optional<QJsonObject> &folio() const { return m_folio; }
    [[nodiscard]] QString title() const;

    // Derived from the stored folio.
    [[nodiscard]] QList<QJsonObject> orders() const;
    [[nodiscard]] QList<QJsonObject> openOrders() const;
    [[nodiscard]] double ordersTotal() const;
    [[nodiscard]] double grandTotal() const;

    // What is shown.
    [[nodiscard]] QList<OrderTableRow *> rows() const { return m_rows; }
    // "<n> unpaid order(s)"; empty without the bar.
    [[nodiscard]] QString unpaidText() const;
    [[nodiscard]] FlatDialogButton *markAllButton() const { return m_markAll; }
    // "Room charge", "Orders total" and "TOTAL" amounts as shown; empty without the card.
    [[nodiscard]] QStringList summaryAmounts() const { return m_summaryAmounts; }
    // The centred line of the body ("No room-service orders for this stay", the error), or "".
    [[nodiscard]] QString bodyMessage() const { return m_message; }
    [[nodiscard]] QAbstractButton *retryButton() const { return m_retry; }
    [[nodiscard]] RoomIconButton *refreshButton() const { return m_refresh; }

    QCoro::Task<> load();
    QCoro::Task<> markPaid(QJsonObject order);
    QCoro::Task<> markAllPaid(QList<QJsonObject> openOrders);
    QCoro::Task<std::optional<PaymentMethod>> showPaymentMethodDialog(int count);

    // "Cash", "UPI", "Card", "Wallet", "Bank Transfer", "Due", "Other".

signals:
    // A load ended (stored, failed or dropped); tests wait on it.
    void loadFinished();

private:
    void rebuild();
    QWidget *buildSummaryCard();
    void startLoad();

    QString m_bookingId;
    QString m_roomNumber;
    bool m_readOnly;
    RoomScreenServices m_services;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QJsonObject> m_folio;
    quint64 m_loadNumber = 0;

    RoomIconButton *m_refresh;
    QVBoxLayout *m_body;
    QWidget *m_content = nullptr;
    QList<OrderTableRow *> m_rows;
    FlatDialogButton *m_markAll = nullptr;
    QLabel *m_unpaid = nullptr;
    QStringList m_summaryAmounts;
    QString m_message;
    QAbstractButton *m_retry = nullptr;
};

// The choice of one payment method for marking several orders paid; Cash at first.
class PaymentMethodDialog final : public QWidget
{
    Q_OBJECT
public:
    explicit PaymentMethodDialog(int count, QWidget *parent = nullptr);
    [[nodiscard]] PaymentMethod selected() const { return m_selected; }
    [[nodiscard]] QList<KitButton *> chips() const { return m_chips; }
    [[nodiscard]] FlatDialogButton *confirmButton() const { return m_confirm; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] QString text() const { return m_text; }

private:
    void select(PaymentMethod method);

    PaymentMethod m_selected = PaymentMethod::cash;
    QList<KitButton *> m_chips;
    QList<PaymentMethod> m_methods;
    FlatDialogButton *m_confirm;
    FlatDialogButton *m_cancel;
    QString m_text;
};
