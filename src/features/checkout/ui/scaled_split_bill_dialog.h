#pragma once

#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "features/checkout/split_bill.h"
#include "models/cart_item.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <optional>

class CheckoutChip;
class FlatDialogButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// A round numbered button that puts an order line on one guest's check; filled in the accent
// colour while the line is on that guest.
class SplitGuestButton final : public KitButton
{
    Q_OBJECT
public:
    SplitGuestButton(int guest, bool assigned, QWidget *parent = nullptr);
    [[nodiscard]] bool isAssigned() const { return m_assigned; }
    [[nodiscard]] QSize sizeHint() const override { return QSize(30, 30); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_guest;
    bool m_assigned;
};

// Divides one bill between 2 to 10 guests, evenly or by assigning each order line to a guest,
// and answers one check per guest who has something to pay, in guest order.
class ScaledSplitBillDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    // Opens the dialog over the context's window with the bill's grand total and the order's
    // lines; completes with the checks (at least two), or nothing when it is closed.
    static QCoro::Task<std::optional<QList<SplitGroup>>> show(QWidget *context, double total,
                                                              QList<CartItem> items);

    ScaledSplitBillDialog(double total, QList<CartItem> items, QWidget *parent = nullptr);
    ~ScaledSplitBillDialog() override;

    [[nodiscard]] SplitMode mode() const { return m_mode; }
    [[nodiscard]] int guestCount() const { return m_guestCount; }
    [[nodiscard]] const QList<int> &itemGuest() const { return m_itemGuest; }

    // The checks of the current split, one per guest.
    [[nodiscard]] QList<SplitGroup> buildGroups() const;
    // The checks with something to pay.
    [[nodiscard]] QList<SplitGroup> payingGroups() const;

    void setMode(SplitMode mode);
    // Ignored outside 2 to 10; lines of guests beyond the new count move to the last guest.
    void setGuestCount(int n);
    void assignLine(int line, int guest);
    void confirm();

private:
    void rebuildItems();
    void refresh();

    double m_total;
    QList<CartItem> m_items;
    SplitMode m_mode = SplitMode::even;
    int m_guestCount = 2;
    QList<int> m_itemGuest; // per line: the guest's index, from 0

    CheckoutChip *m_evenChip = nullptr;
    CheckoutChip *m_itemChip = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_itemSection = nullptr;
    QScrollArea *m_itemScroll = nullptr;
    QVBoxLayout *m_itemRows = nullptr;
    QVBoxLayout *m_checkRows = nullptr;
    FlatDialogButton *m_continue = nullptr;
};
