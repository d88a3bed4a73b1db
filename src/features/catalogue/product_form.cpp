/*
 * Turns the texts of a product editor into a Product. check decides whether name and price are
 * acceptable and delivers the parsed price; build takes a price and lays the editor's values over
 * the newest copy of the product. Both read numbers through the same two helpers, so they agree on
 * what counts as one.
 */
#include "features/catalogue/product_form.h"

#include "features/catalogue/product_service.h"

#include <QMap>
#include <QUuid>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace ProductForm {

std::optional<double> readDecimal(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // "inf" and "nan" parse as doubles, so they are ruled out separately.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> readWholeNumber(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    // Parsing as 64 bits first lets 3000000000 be refused as too large for int instead of
    // wrapping.
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

Check check(const Values &values)
{
    Check result;
    const QString priceText = values.priceText.trimmed();
    if (values.name.trimmed().isEmpty())
        result.nameError = QString::fromLatin1(NameRequired);
    if (priceText.isEmpty())
        result.priceError = QString::fromLatin1(PriceRequired);
    else if (!(result.price = readDecimal(priceText)))
        result.priceError = QString::fromLatin1(PriceInvalid);
    // Stock is looked at only once name and price are in order; blank stock passes, and build
    // reads it as 0.
    if (!result.nameError.isEmpty() || !result.priceError.isEmpty())
        return result;
    const QString stock = values.stockText.trimmed();
    if (values.trackInventory && !stock.isEmpty() && !readWholeNumber(stock))
        result.stockInvalid = true;
    return result;
}

Product build(const Values &values, double price, const std::optional<Product> &opened,
              const std::optional<Product> &storedNow)
{
    const bool isNew = !opened;
    Product product;
    // The copy stored now wins over the one opened, so fields not set below keep changes made in
    // the meantime.
    if (storedNow)
        product = *storedNow;
    else if (opened)
        product = *opened;
    else
        product.id = QUuid::createUuid().toString(QUuid::WithoutBraces);

    product.name = values.name.trimmed();
    product.price = price;
    const QString category = values.category.trimmed();
    product.category =
        category.isEmpty() ? QString::fromLatin1(ProductService::UncategorizedCategory) : category;
    product.businessType = values.businessType.isEmpty()
                               ? QString::fromLatin1(ProductService::DefaultBusinessType)
                               : values.businessType;
    product.gstPercent = values.gstPercent;
    if (isNew)
        product.isActive = true;

    // Variants keep what the editor does not show (SKU, unit, stock, times...) by id.
    QHash<QString, ProductVariant> stored;
    for (const ProductVariant &variant : product.variants)
        stored.insert(variant.id, variant);
    QList<ProductVariant> variants;
    QMap<QString, QList<ProductAddOn>> variantAddOns;
    bool variantAddOnsPresent = false;
    for (const ExtendedProductVariant &edited : values.variants) {
        // A variant with an unknown id starts from the editor's own data. Stored variants absent
        // from the editor's list are dropped.
        ProductVariant variant = stored.value(edited.id, edited.toBase());
        variant.id = edited.id;
        variant.name = edited.name;
        variant.price = edited.price;
        variant.description = edited.description;
        variant.isDefault = edited.isDefault;
        variants.append(variant);
        variantAddOns.insert(edited.id, edited.addOns);
        variantAddOnsPresent = variantAddOnsPresent || !edited.addOns.isEmpty();
    }
    product.variants = variants;
    product.hasVariants = !variants.isEmpty();
    // With variants, each id has an entry, even for an empty list; without variants the map is
    // absent.
    product.variantAddOns =
        variants.isEmpty() ? std::nullopt : std::make_optional(variantAddOns);
    if (isNew)
        product.addOns.clear();
    product.hasAddOns = variantAddOnsPresent || !product.addOns.isEmpty();

    product.productCode = values.productCode.trimmed();
    product.costPrice = readDecimal(values.costText).value_or(0);
    const bool stockEdited = values.stockText.trimmed() != values.initialStockText.trimmed();
    // Opened at 10 and now stored at 7, an untouched "10" leaves 7, while typing 12 stores 12.
    // Writing the text regardless would bring back the outdated 10.
    if (isNew || stockEdited || !storedNow)
        product.stockQuantity = readWholeNumber(values.stockText).value_or(0);
    // Blank or unreadable text falls back to 10, while a typed 0 stays 0.
    product.lowStockThreshold = readWholeNumber(values.thresholdText).value_or(10);
    const QString unit = values.unit.trimmed();
    product.unit = unit.isEmpty() ? u"piece"_s : unit;
    product.foodType = values.foodType;
    product.trackInventory = values.trackInventory;
    product.isTrial = false;
    return product;
}

} // namespace ProductForm
