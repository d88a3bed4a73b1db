/*
 * Converts a variant between its stored and its editing form, creates new variants and makes
 * changed copies; toBase leaves the add-ons out, so a caller that needs them must take them from
 * the editing form.
 */
#include "features/catalogue/extended_product_variant.h"

#include <QUuid>

ExtendedProductVariant ExtendedProductVariant::fromBase(const ProductVariant &variant,
                                                        const QList<ProductAddOn> &addOns)
{
    // The values are matched to the fields by position, so they must follow the order of
    // declaration in the struct.
    return {variant.id, variant.name, variant.price, variant.description, variant.isDefault, addOns};
}

ExtendedProductVariant ExtendedProductVariant::create(const QString &name, double price,
                                                      const std::optional<QString> &description,
                                                      bool isDefault)
{
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), name, price, description, isDefault,
            {}};
}

ExtendedProductVariant
ExtendedProductVariant::copyWithExtended(const std::optional<QList<ProductAddOn>> &addOns,
                                         const std::optional<bool> &isDefault) const
{
    ExtendedProductVariant copy = *this;
    // An absent list keeps the add-ons, while an empty list removes them. The id stays, so the
    // copy compares equal to the original.
    if (addOns)
        copy.addOns = *addOns;
    if (isDefault)
        copy.isDefault = *isDefault;
    return copy;
}

ProductVariant ExtendedProductVariant::toBase() const
{
    ProductVariant variant;
    variant.id = id;
    variant.name = name;
    variant.price = price;
    variant.description = description;
    variant.isDefault = isDefault;
    return variant;
}

// The name must match exactly, including its case.
bool ExtendedProductVariant::offers(const QString &addOnName) const
{
    return std::any_of(addOns.cbegin(), addOns.cend(),
                       [&addOnName](const ProductAddOn &a) { return a.name == addOnName; });
}
