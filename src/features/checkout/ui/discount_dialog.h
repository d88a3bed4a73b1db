#pragma once

#include "core/enums/enums.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "models/discount_info.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CheckoutChip;
class CheckoutTextField;
class CheckoutTintBox;
class FlatDialogButton;
class ThemedLabel;

// Sets, changes or removes the open order's discount, as a percentage or a fixed amount: quick
// values, a checked custom field and a preview of what the customer saves. Above the owner's
// approval threshold a discount needs the manager PIN and is written to the audit log.
class DiscountDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    using ApplyAction = std::function<void(const DiscountInfo &)>;

    // Opens the dialog over the context's window. Completes with the discount that was applied
    // (a 0 % percentage after "Remove"), or nothing when it was closed without a change. onApply,
    // when given, runs with that discount before the dialog closes (the cart panel's
    // applyDiscount).
    static QCoro::Task<std::optional<DiscountInfo>> show(QWidget *context, DiscountInfo current,
                                                         double subtotal, QString orderId,
                                                         ApplyAction onApply = {});

    DiscountDialog(DiscountInfo current, ApplyAction onApply, double subtotal, QString orderId,
                   QWidget *parent = nullptr);
    ~DiscountDialog() override;

    static inline const QList<double> quickPercents{5, 10, 15, 20};
    static inline const QList<double> quickAmounts{20, 50, 100, 200};

    [[nodiscard]] DiscountType selectedType() const { return m_selectedType; }
    [[nodiscard]] double selectedPercent() const { return m_selectedPercent; }
    [[nodiscard]] double selectedAmount() const { return m_selectedAmount; }
    [[nodiscard]] const std::optional<QString> &capNote() const { return m_capNote; }

    // Derived values.
    [[nodiscard]] double currentValue() const;
    [[nodiscard]] DiscountInfo selectedDiscount() const;
    [[nodiscard]] double previewAmount() const;
    [[nodiscard]] bool pinRequired() const;
    [[nodiscard]] std::optional<QString> percentError() const;
    [[nodiscard]] std::optional<QString> amountError() const;

    // What the controls do.
    void selectType(DiscountType type);
    void selectPercent(double percent);
    void selectAmount(double amount);
    void editCustomPercent(const QString &text);
    void editCustomAmount(const QString &text);
    QCoro::Task<> apply();
    void remove();

private:
    void refresh();
    void finish(const DiscountInfo &discount);

    DiscountInfo m_current;
    ApplyAction m_onApply;
    double m_subtotal;
    QString m_orderId;

    DiscountType m_selectedType;
    double m_selectedPercent = 0.0;
    double m_selectedAmount = 0.0;
    std::optional<QString> m_capNote;
    bool m_applying = false;

    CheckoutChip *m_percentType = nullptr;
    CheckoutChip *m_fixedType = nullptr;
    QWidget *m_percentSection = nullptr;
    QWidget *m_amountSection = nullptr;
    CheckoutChip *m_nonePercent = nullptr;
    CheckoutChip *m_noneAmount = nullptr;
    QList<CheckoutChip *> m_percentChips;
    QList<CheckoutChip *> m_amountChips;
    CheckoutTextField *m_customPercent = nullptr;
    CheckoutTextField *m_customAmount = nullptr;
    ThemedLabel *m_percentMessage = nullptr;
    ThemedLabel *m_amountMessage = nullptr;
    CheckoutTintBox *m_preview = nullptr;
    ThemedLabel *m_previewText = nullptr;
    ThemedLabel *m_pinBadge = nullptr;
    FlatDialogButton *m_applyButton = nullptr;
};
