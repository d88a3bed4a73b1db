#pragma once

#include "core/enums/enums.h"
#include "models/discount_info.h"
#include "models/payment_entry.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class FlatDialogButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The settle form inside the cart panel: one amount with one method, or several tenders (part
// payment), the switches "It's Paid", "Send Bill via WhatsApp", "Print Bill" and "Print KOT &
// Bill", and for a room-service order the short form that pays now or leaves the order on the
// room bill. It holds the fields; the cart panel's actions read them when "Settle & Save" is
// tapped.
class InlineSettlePanel final : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> onDiscount; // the discount chip
        std::function<void()> onSettle;   // "Settle & Save"
    };

    // One tender row of part payment: its method and its amount field.
    struct SettleSplitRow
    {
        PaymentMethod method = PaymentMethod::cash;
        QPointer<QLineEdit> amount;
    };

    explicit InlineSettlePanel(Actions actions, QWidget *parent = nullptr);

    // The form of the order: the room-service form or the full one.
    void setRoomService(bool roomService);
    [[nodiscard]] bool isRoomService() const { return m_room; }
    // The opening values: cash, no part payment, It's Paid unless room service, no WhatsApp, the
    // amount and one cash row of the grand total. The two print switches keep their values.
    void resetFields(double grandTotal);
    // The next bill on the same panel: every switch off, as on a new form (resetFields sets the
    // rest when the form opens).
    void startOver();
    // The figures changed while the form is open: the amount follows the new grand total.
    void setSettlementAmount(double grandTotal);
    void setDiscount(const DiscountInfo &discount, double discountAmount);
    void setCanSettle(bool hasLines);

    // The entries to pay with: the tender rows above 0 in part payment, else the amount (an
    // unreadable or empty amount counts as the grand total) with the chosen method; none for an
    // amount that is not above 0.
    [[nodiscard]] QList<PaymentEntry> collectSettlementEntries(double grandTotal) const;

    // --- the fields ---------------------------------------------------------------------------
    [[nodiscard]] PaymentMethod method() const { return m_method; }
    void chooseMethod(PaymentMethod method);
    [[nodiscard]] bool isPartPayment() const { return m_part; }
    void choosePart();
    [[nodiscard]] bool itsPaid() const;
    [[nodiscard]] bool sendViaWhatsApp() const;
    [[nodiscard]] bool printBill() const;
    [[nodiscard]] bool printKotAndBill() const;
    [[nodiscard]] QCheckBox *itsPaidBox() const { return m_itsPaid; }
    [[nodiscard]] QCheckBox *whatsAppBox() const { return m_whatsApp; }
    [[nodiscard]] QCheckBox *printBillBox() const { return m_printBill; }
    [[nodiscard]] QCheckBox *printKotAndBillBox() const { return m_printKotBill; }
    [[nodiscard]] QLineEdit *amountField() const { return m_amount; }
    [[nodiscard]] const QList<SettleSplitRow> &rows() const { return m_rows; }
    [[nodiscard]] QComboBox *rowMethod(qsizetype index) const;
    void addSettleSplitRow();
    void removeSettleSplitRow(qsizetype index);
    [[nodiscard]] FlatDialogButton *settleButton() const { return m_settle; }
    [[nodiscard]] FlatDialogButton *discountChip() const { return m_discountChip; }
    [[nodiscard]] QLabel *discountNote() const { return m_discountNote; }
    [[nodiscard]] QLabel *roomNote() const { return m_roomNote; }
    // The method choices shown now, by label.
    [[nodiscard]] QStringList methodLabels() const;
    [[nodiscard]] FlatDialogButton *methodChoice(const QString &label) const;

private:
    void rebuildMethods();
    void rebuildAmountArea();
    void redrawChoices();
    void redrawRoomNote();
    [[nodiscard]] QLineEdit *makeAmountField(const QString &text);

    Actions m_actions;
    bool m_room = false;
    PaymentMethod m_method = PaymentMethod::cash;
    bool m_part = false;
    bool m_hasLines = false;
    QString m_amountText;
    QList<SettleSplitRow> m_rows;
    QList<QPointer<QComboBox>> m_rowBoxes; // the method of each row shown now

    FlatDialogButton *m_discountChip;
    QLabel *m_discountNote;
    QWidget *m_methodRow;
    QList<QPair<QString, FlatDialogButton *>> m_choices;
    QWidget *m_amountArea;
    QVBoxLayout *m_amountLayout;
    QLineEdit *m_amount = nullptr;
    FlatDialogButton *m_settle;
    QCheckBox *m_itsPaid;
    QCheckBox *m_whatsApp;
    QCheckBox *m_printBill;
    QCheckBox *m_printKotBill;
    QLabel *m_roomNote;
};
