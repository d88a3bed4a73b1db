#pragma once

#include "models/product.h"

#include <QList>

#include <optional>

// A variant in its editing form: the id, name, price, description and default mark of a variant,
// with the add-ons this variant offers. The variants manager and the product editor work on lists
// of these; the editor turns them back into the product's variants and variantAddOns.
struct ExtendedProductVariant
{
    QString id;
    QString name;
    double price = 0.0;
    std::optional<QString> description;
    bool isDefault = false;
    QList<ProductAddOn> addOns;

    [[nodiscard]] static ExtendedProductVariant fromBase(const ProductVariant &variant,
                                                         const QList<ProductAddOn> &addOns);
    // A new variant with a new id.
    [[nodiscard]] static ExtendedProductVariant create(const QString &name, double price,
                                                       const std::optional<QString> &description,
                                                       bool isDefault);
    // The same variant with another add-on list and/or default mark.
    [[nodiscard]] ExtendedProductVariant
    copyWithExtended(const std::optional<QList<ProductAddOn>> &addOns = std::nullopt,
                     const std::optional<bool> &isDefault = std::nullopt) const;
    // The stored form: only the edited fields; every other field at the ProductVariant default.
    [[nodiscard]] ProductVariant toBase() const;

    [[nodiscard]] bool offers(const QString &addOnName) const;

    // Variants are the same variant when their ids are.
    friend bool operator==(const ExtendedProductVariant &a, const ExtendedProductVariant &b)
    {
        return a.id == b.id;
    }
};
