#pragma once

#include "models/product.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// The choices of the product customisation dialog: the variant, and per variant the add-ons with
// their counts (insertion ordered; every stored count is at least 1). Each variant keeps its own
// counts; only those of the variant chosen at confirm time are answered.
class ProductCustomizationDialogState final
{
public:
    static constexpr auto NoVariantKey = "_novariant";
    using Counts = QList<std::pair<QString, int>>; // add-on id -> count, in insertion order

    ProductCustomizationDialogState(Product product, std::optional<ProductVariant> initialVariant,
                                    const QList<ProductAddOn> &initialAddOns, int quantity,
                                    bool isEditing);

    [[nodiscard]] const Product &product() const { return m_product; }
    [[nodiscard]] const std::optional<ProductVariant> &selectedVariant() const { return m_variant; }
    [[nodiscard]] int quantity() const { return m_quantity; }
    [[nodiscard]] bool isEditing() const { return m_editing; }

    // The add-ons offered for the selected variant: its own list when it has a non-empty one,
    // else the product's own list. Inactive ones included.
    [[nodiscard]] QList<ProductAddOn> currentVariantAddOns() const;
    [[nodiscard]] const Counts &currentQuantities() const;
    [[nodiscard]] int countOf(const QString &addOnId) const;
    // The add-on an id stands for: the current list, then the product's other lists, then the
    // order line's own record; an id found nowhere is a blank stand-in at ₹0.
    [[nodiscard]] ProductAddOn resolve(const QString &addOnId) const;

    [[nodiscard]] double basePrice() const;
    [[nodiscard]] double addOnsTotal() const;
    [[nodiscard]] double total() const;
    [[nodiscard]] QList<ProductAddOn> selectedAddOnsList() const;
    [[nodiscard]] QList<std::pair<ProductAddOn, int>> groupedSelectedAddOns() const;

    [[nodiscard]] bool canIncrement(const ProductAddOn &addOn) const;
    [[nodiscard]] bool canDecrement(const ProductAddOn &addOn) const;
    void increment(const ProductAddOn &addOn);
    void decrement(const ProductAddOn &addOn);
    void onVariantChanged(const ProductVariant &variant);

    // The platform's click sound of each action; silent unless a player is plugged in.
    static void setClickSound(std::function<void()> play);
    static void playClick();

private:
    [[nodiscard]] QString variantKey() const;
    Counts &mutableQuantities();
    void setCount(const QString &addOnId, int count);

    Product m_product;
    std::optional<ProductVariant> m_variant;
    mutable QHash<QString, Counts> m_quantitiesByVariant;
    QHash<QString, ProductAddOn> m_lineAddOns; // the order line's own add-on records
    int m_quantity = 1;
    bool m_editing = false;
};
