#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"
#include "features/rooms/room_checkout_flow.h"

#include <QList>

class FlatDialogButton;
class QLabel;
class QWidget;
class SelectableChip;
class SelectableOptionCard;
class ThemedLabel;

Q_DECLARE_METATYPE(CheckoutDialogResult)

// The check-out dialog of a stay: the billing choice when the guest leaves early and the two
// charges differ, the payment method when orders are due, and the summary of what is collected.
// Confirming answers the chosen method (only when orders are due) and the billing mode; Cancel,
// the close button and a click outside answer nothing.
class RoomCheckoutDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    RoomCheckoutDialog(const RoomBookingModel &booking, const CheckoutFigures &figures,
                       QWidget *parent = nullptr);

    [[nodiscard]] PaymentMethod paymentMethod() const { return m_method; }
    [[nodiscard]] RoomBillingMode billingMode() const { return m_mode; }
    // The room charge shown for the mode chosen now.
    [[nodiscard]] double roomCharge() const;

    [[nodiscard]] const QList<SelectableOptionCard *> &billingCards() const { return m_cards; }
    [[nodiscard]] const QList<SelectableChip *> &methodChips() const { return m_chips; }
    [[nodiscard]] FlatDialogButton *confirmButton() const { return m_confirm; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }
    // The summary rows as shown: label and amount text, top to bottom.
    [[nodiscard]] QList<QPair<QString, QString>> summaryRows() const;
    // The headings shown ("BILLING", "2 UNPAID ORDERS", "ALREADY SETTLED").
    [[nodiscard]] QStringList sectionHeadings() const;
    // The lines of the orders the check-out leaves as they are, top to bottom.
    [[nodiscard]] QStringList leftAloneLines() const;

    // A summary row: the label on the left, "₹" and whole rupees on the right; bold and larger
    // when emphasized.
    [[nodiscard]] static QWidget *summaryRow(const QString &label, double amount,
                                             bool emphasize = false, QWidget *parent = nullptr);
    // A small bold heading.
    [[nodiscard]] static ThemedLabel *sectionLabel(const QString &text, QWidget *parent = nullptr);

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    void choose(RoomBillingMode mode);
    void choose(PaymentMethod method);
    void rebuildSummary();

    CheckoutFigures m_figures;
    PaymentMethod m_method = PaymentMethod::cash;
    RoomBillingMode m_mode = RoomBillingMode::fullStay;
    bool m_ordersDue;
    bool m_collects; // a payment method is chosen
    QList<SelectableOptionCard *> m_cards;
    QList<RoomBillingMode> m_cardModes;
    QList<SelectableChip *> m_chips;
    QList<PaymentMethod> m_chipMethods;
    QList<ThemedLabel *> m_headings;
    QList<ThemedLabel *> m_leftAlone;
    QWidget *m_summary = nullptr;
    FlatDialogButton *m_cancel = nullptr;
    FlatDialogButton *m_confirm = nullptr;
};

// Opens the check-out dialog over the context's window; nothing when cancelled or closed.
QCoro::Task<std::optional<CheckoutDialogResult>>
showRoomCheckoutDialog(QWidget *context, const RoomBookingModel &booking,
                       const CheckoutFigures &figures);
