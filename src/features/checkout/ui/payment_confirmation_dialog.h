#pragma once

#include "core/enums/enums.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "features/billing/payment_reconciliation.h"
#include "models/order_summary.h"
#include "models/payment_entry.h"

#include <QImage>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CheckoutChip;
class CheckoutFieldLabel;
class CheckoutTextField;
class CheckoutTintBox;
class FlatDialogButton;
class QLabel;
class ThemedLabel;
class QVBoxLayout;

// The figures and the titles the payment dialog opens with.
struct PaymentDialogInputs
{
    double discountPercent = 0.0;
    double discountAmount = 0.0;
    double tax = 0.0;
    double serviceChargePercent = 0.0;
    double serviceChargeAmount = 0.0;
    double grandTotal = 0.0;
    double subtotal = 0.0;
    double gstRate = 0.0;
    double roundOff = 0.0;
    QString title = QStringLiteral("Confirm Payment");
    QString subtitle = QStringLiteral("Review bill and record payment");

    // The bill's figures with the given titles.
    [[nodiscard]] static PaymentDialogInputs fromSummary(const OrderSummary &summary,
                                                         QString title, QString subtitle);
};

// One tender row of split mode: a method and the amount as typed.
struct MethodRow
{
    PaymentMethod method = PaymentMethod::cash;
    QString amount;
};

// Records how one bill (or one guest's share of a split bill) is paid: the bill on the left, the
// tender on the right (one method for the whole amount, or rows of methods and amounts; a
// change calculator for cash; a UPI QR code). "Complete Payment" is enabled only while the
// entries balance the bill within 0.01; it answers the entries.
class PaymentConfirmationDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    static constexpr auto PlainSubtitle = "Review bill and record payment";

    // Opens the dialog over the context's window; completes with the payment entries, or
    // nothing when it is cancelled or closed (Cancel, the close button, Esc, a click beside it).
    static QCoro::Task<std::optional<QList<PaymentEntry>>> show(QWidget *context,
                                                                PaymentDialogInputs inputs);
    // The cart panel's form: the bill's summary, a title and a subtitle ("Guest 1 — Payment",
    // "Check 1 of 3").
    static QCoro::Task<std::optional<QList<PaymentEntry>>>
    show(QWidget *context, const OrderSummary &summary, QString title, QString subtitle);

    explicit PaymentConfirmationDialog(PaymentDialogInputs inputs, QWidget *parent = nullptr);
    ~PaymentConfirmationDialog() override;

    // The title alone for the plain subtitle, else "<title> · <subtitle>".
    [[nodiscard]] static QString shellTitleFor(const QString &title, const QString &subtitle);
    // "₹12.50", "-₹0.60".
    [[nodiscard]] static QString money(double value);

    [[nodiscard]] const PaymentDialogInputs &inputs() const { return m_inputs; }
    [[nodiscard]] bool isSplitMode() const { return m_splitMode; }
    [[nodiscard]] PaymentMethod selectedMethod() const { return m_selectedMethod; }
    [[nodiscard]] const QList<MethodRow> &methodRows() const { return m_rows; }

    // Derived from the state as it is now.
    [[nodiscard]] QList<PaymentEntry> entries() const;
    [[nodiscard]] ReconciliationResult reconciliation() const;
    [[nodiscard]] double upiAmount() const;
    [[nodiscard]] double changeDue() const;
    [[nodiscard]] int percentPaid() const;
    // Balanced, and every row's amount is a plain non-negative figure.
    [[nodiscard]] bool canComplete() const;
    [[nodiscard]] QString upiLink() const;

    // What the controls do.
    void selectMethod(PaymentMethod method);
    void setSplitMode(bool on);
    void addRow();
    void removeRow(int index);
    void addToTendered(double amount);
    void setExactTendered();
    void complete();

private:
    void buildLedger(QVBoxLayout *column);
    void buildTender(QVBoxLayout *column);
    void rebuildRows();
    void refresh();
    QCoro::Task<> openKeypad();

    PaymentDialogInputs m_inputs;
    bool m_splitMode = false;
    PaymentMethod m_selectedMethod = PaymentMethod::cash;
    QList<MethodRow> m_rows;

    CheckoutTintBox *m_statusBox = nullptr;
    ThemedLabel *m_paidLabel = nullptr;
    ThemedLabel *m_stateLabel = nullptr;
    QList<QPair<PaymentMethod, CheckoutChip *>> m_methodTiles;
    CheckoutChip *m_splitTile = nullptr;
    QWidget *m_calculator = nullptr;
    CheckoutTextField *m_tendered = nullptr;
    ThemedLabel *m_changeDue = nullptr;
    QWidget *m_splitSection = nullptr;
    QVBoxLayout *m_rowsColumn = nullptr;
    QList<CheckoutTextField *> m_rowFields;
    CheckoutTintBox *m_upiCard = nullptr;
    ThemedLabel *m_upiCaption = nullptr;
    QLabel *m_upiQr = nullptr;
    ThemedLabel *m_upiNote = nullptr;
    QString m_shownLink;
    FlatDialogButton *m_complete = nullptr;
};
