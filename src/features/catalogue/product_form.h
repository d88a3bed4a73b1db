#pragma once

#include "core/enums/enums.h"
#include "features/catalogue/extended_product_variant.h"
#include "models/product.h"

#include <QList>
#include <QString>

#include <optional>

// What the product editor's form holds, and how a save turns it into the stored product.
namespace ProductForm {

// A decimal number as typed, blanks around it allowed; nothing when the text does not read or
// reads as something that is not a finite number ("inf", "nan", "1e999").
[[nodiscard]] std::optional<double> readDecimal(const QString &text);
// A whole number as typed, blanks around it allowed; nothing when the text does not read or lies
// beyond the range of a count.
[[nodiscard]] std::optional<int> readWholeNumber(const QString &text);

inline constexpr auto NameRequired = "Item name is required";
inline constexpr auto PriceRequired = "Price is required";
inline constexpr auto PriceInvalid = "Enter valid price";
inline constexpr auto StockInvalid = "Enter a valid stock quantity";

struct Values
{
    QString name;
    QString priceText;
    QString category;
    QString productCode;
    QString stockText;
    QString thresholdText;
    QString costText;
    QString unit;
    QString businessType;
    double gstPercent = 0;
    FoodType foodType = FoodType::veg;
    bool trackInventory = false;
    QList<ExtendedProductVariant> variants;
    // The stock field's text when the editor opened: a save that finds it unchanged keeps the
    // stock as stored at that moment (a sale made meanwhile stays counted).
    QString initialStockText;
};

struct Check
{
    QString nameError;  // empty when valid
    QString priceError; // empty when valid
    bool stockInvalid = false;
    std::optional<double> price;

    [[nodiscard]] bool ok() const
    {
        return nameError.isEmpty() && priceError.isEmpty() && !stockInvalid;
    }
};

// The save's checks, in their order: name and price together; then, only when both pass and
// stock is tracked, the stock text (empty is accepted).
[[nodiscard]] Check check(const Values &values);

// The product a save stores. It starts from the product as stored now (else the product the
// editor opened with, else a new item with a new id) and replaces only what the form edits:
// product-level add-ons, description, image, custom attributes, creation time and the active mark
// stay, and each variant keeps its other fields by id. The stock is taken from the form only when
// its text was changed (always for a new item). Call after check() passed.
[[nodiscard]] Product build(const Values &values, double price, const std::optional<Product> &opened,
                            const std::optional<Product> &storedNow);

} // namespace ProductForm
