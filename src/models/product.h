#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// One add-on (extra) of a product, for the whole product or for one variant. Its three choice
// rules (multi-select, maximum quantity, required) are published to the customer ordering page;
// no counter screen enforces them.
struct ProductAddOn
{
    ProductAddOn() = default;
    ProductAddOn(QString name, double price); // draws a new id

    QString id;
    QString name;
    double price = 0.0; // one unit
    std::optional<QString> description;
    bool isMultiSelect = true;
    int maxQuantity = 10;
    bool isRequired = false;
    bool isActive = true;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<QString> category;
    int sortOrder = 0;
    std::optional<QString> iconName;
    bool isTaxable = false;
    double gstPercent = 0.0;

    // Lenient: never fails. An id that is not a non-empty text is replaced by a new one.
    [[nodiscard]] static ProductAddOn fromMap(JsonView map);
    [[nodiscard]] QJsonObject toMap() const; // 15 keys
    [[nodiscard]] QJsonObject toJson() const { return toMap(); }
    [[nodiscard]] QString toString() const;

    // Add-ons are the same add-on when their ids are.
    friend bool operator==(const ProductAddOn &a, const ProductAddOn &b) { return a.id == b.id; }
};

// A variant (size or option) of a product, with its own price.
struct ProductVariant
{
    ProductVariant() = default;
    ProductVariant(QString name, double price); // draws a new id

    QString id; // also the key of the variant's own add-ons in Product::variantAddOns
    QString name;
    double price = 0.0; // replaces the product price on an order line
    std::optional<QString> description;
    bool isDefault = false;
    bool isActive = true;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<QString> sku;
    int sortOrder = 0;
    std::optional<QString> unit;
    std::optional<double> weight; // a variant read from a map always has one
    std::optional<QJsonObject> attributes;
    bool isTaxable = true;
    double gstPercent = 0.0;
    std::optional<int> stockQuantity; // a variant read from a map always has one

    // Lenient: never fails. Takes whatever id text the map holds (an empty one, or the text of
    // a number).
    [[nodiscard]] static ProductVariant fromMap(JsonView map);
    [[nodiscard]] QJsonObject toMap() const; // 16 keys
    [[nodiscard]] QJsonObject toJson() const { return toMap(); }
    [[nodiscard]] QString toString() const;

    friend bool operator==(const ProductVariant &a, const ProductVariant &b)
    {
        return a.id == b.id;
    }
};

[[nodiscard]] inline size_t qHash(const ProductVariant &variant, size_t seed = 0) noexcept
{
    return qHash(variant.id, seed);
}
[[nodiscard]] inline size_t qHash(const ProductAddOn &addOn, size_t seed = 0) noexcept
{
    return qHash(addOn.id, seed);
}

// One item of the menu. Its map is the one product format everywhere: the value in productsBox,
// the cloud and device-sync body, and the "product" of every order line. The reader is lenient:
// any map, old or foreign, yields a usable record.
struct Product
{
    Product() = default;
    // A new catalogue item with a new id; every other field at its default.
    Product(QString name, double price, QString category, QString businessType, FoodType foodType);

    QString id;
    QString name;
    double price = 0.0; // base price; a line without a variant is priced at it
    QString category;
    QString businessType; // the system itself always sets "Food"
    double gstPercent = 0.0;
    std::optional<QString> description;
    std::optional<QString> imageUrl;
    bool isActive = true;
    bool hasVariants = false;
    bool hasAddOns = false;
    QList<ProductVariant> variants;
    QList<ProductAddOn> addOns; // for the whole product
    QString productCode;
    double costPrice = 0.0;
    int stockQuantity = 0;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt; // UTC, stamped by the product store
    QString unit = QStringLiteral("piece");
    FoodType foodType = FoodType::veg;
    std::optional<QJsonObject> customAttributes;
    bool trackInventory = false;
    int lowStockThreshold = 10;
    std::optional<QMap<QString, QList<ProductAddOn>>> variantAddOns; // variant id -> add-ons
    bool isTrial = false;                                            // came from the sample menu

    // Never fails on the content of a map.
    [[nodiscard]] static Product fromMap(JsonView map);
    // The 25 documented keys; a blank category is written "Uncategorized" and a blank business
    // type "Food", and an empty variantAddOns map is written as null.
    [[nodiscard]] QJsonObject toMap() const;
    [[nodiscard]] QJsonObject toJson() const { return toMap(); }
    [[nodiscard]] QString toString() const;

    // "foodType" by name in any letter case ("nonveg" and "non-veg" too); else the legacy
    // "isVeg" flag: missing or true is veg, anything else non-veg.
    [[nodiscard]] static FoodType parseFoodType(JsonView map);

    // The fields a copy may replace; every field left out keeps its value, so none of them can be
    // cleared through a copy. The others change only by building a new record.
    struct Changes
    {
        std::optional<QString> id{};
        std::optional<double> price{};
        std::optional<QString> category{};
        std::optional<double> gstPercent{};
        std::optional<bool> hasVariants{};
        std::optional<bool> hasAddOns{};
        std::optional<QList<ProductVariant>> variants{};
        std::optional<QList<ProductAddOn>> addOns{};
        std::optional<QString> productCode{};
        std::optional<int> stockQuantity{};
        std::optional<QDateTime> updatedAt{};
        std::optional<FoodType> foodType{};
        std::optional<bool> trackInventory{};
        std::optional<int> lowStockThreshold{};
    };
    [[nodiscard]] Product copyWith(const Changes &changes) const;

    [[nodiscard]] QList<ProductVariant> activeVariants() const;
    [[nodiscard]] QList<ProductAddOn> activeAddOns() const; // product-level add-ons only
    [[nodiscard]] QString displayImageUrl() const;
    [[nodiscard]] QString shortDescription() const;
    [[nodiscard]] double minVariantPrice() const;
    [[nodiscard]] double maxVariantPrice() const;

    // Products are the same product when id and name agree.
    friend bool operator==(const Product &a, const Product &b)
    {
        return a.id == b.id && a.name == b.name;
    }
};

[[nodiscard]] inline size_t qHash(const Product &product, size_t seed = 0) noexcept
{
    return qHash(product.id, seed) ^ qHash(product.name, seed);
}
