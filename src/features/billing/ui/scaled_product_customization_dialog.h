#pragma once

#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "features/billing/ui/product_customization_state.h"

#include <QVariantMap>

#include <functional>
#include <optional>

class FlatDialogButton;
class QLabel;
class QVBoxLayout;

// One variant of the customisation dialog: its name and price; filled red while chosen.
class VariantChip final : public KitButton
{
    Q_OBJECT
public:
    VariantChip(const ProductVariant &variant, bool selected, QWidget *parent = nullptr);
    [[nodiscard]] const ProductVariant &variant() const { return m_variant; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QString accessibleLabel() const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProductVariant m_variant;
    bool m_selected;
};

// The minus or plus box of an add-on row.
class StepButton final : public KitButton
{
    Q_OBJECT
public:
    StepButton(AppIcon icon, bool enabled, QWidget *parent = nullptr);
    [[nodiscard]] bool isInteractive() const override { return m_enabled && isEnabled(); }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    bool m_enabled;
};

// Where the cashier picks a product's variant and add-on counts before it goes into the order
// (onConfirm: the dialog closes, then the opener adds), or changes those of an order line
// (onUpdate: its answer becomes the dialog's value). Modal; a click outside does not close it;
// the frame's close button closes it without calling either action.
class ScaledProductCustomizationDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    using ConfirmAction = std::function<void(const std::optional<ProductVariant> &,
                                             const QList<ProductAddOn> &, int)>;
    using UpdateAction = std::function<QVariantMap(const std::optional<ProductVariant> &,
                                                   const QList<ProductAddOn> &, int)>;

    ScaledProductCustomizationDialog(const Product &product,
                                     const std::optional<ProductVariant> &initialVariant,
                                     const QList<ProductAddOn> &initialAddOns, int quantity,
                                     ConfirmAction onConfirm, UpdateAction onUpdate,
                                     QWidget *parent = nullptr);

    [[nodiscard]] const ProductCustomizationDialogState &state() const { return m_state; }
    void increment(const ProductAddOn &addOn);
    void decrement(const ProductAddOn &addOn);
    void onVariantChanged(const ProductVariant &variant);
    void handleConfirm();

    [[nodiscard]] FlatDialogButton *confirmButton() const { return m_confirm; }
    [[nodiscard]] QString totalText() const;
    // The lines under "THIS ORDER": "Extra Cheese ×2  ₹ 60".
    [[nodiscard]] QStringList summaryLines() const;

private:
    void redraw();

    ProductCustomizationDialogState m_state;
    ConfirmAction m_onConfirm;
    UpdateAction m_onUpdate;
    QWidget *m_variantRow;
    QLabel *m_addOnsHeading;
    QWidget *m_addOnList;
    QVBoxLayout *m_addOnColumn;
    QLabel *m_baseLine;
    QWidget *m_summary;
    QVBoxLayout *m_summaryColumn;
    QLabel *m_total;
    FlatDialogButton *m_confirm;
};
