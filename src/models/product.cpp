/*
 * Turns stored JSON maps into products with their variants and add-ons, and turns them back into
 * maps. Reading runs from Product::fromMap through readList into the fromMap of each nested type,
 * with small local helpers supplying a fallback for single values; writing takes the same path
 * through writeList and toMap. The key names are the contract between the two directions, so a key
 * changed on one side has to change on the other. The remaining methods derive copies, filtered
 * lists, price bounds and display texts without changing the product.
 */
#include "models/product.h"

#include "core/utils/iso_time.h"
#include "core/utils/money.h"
#include "core/utils/safe_map_parser.h"

#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A random UUID as 36 characters, hyphens kept and braces dropped. Each call gives another one, so
// a map stored without an id gets a different id at every reading until the object is written
// back.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The id text the map holds (an empty one too), else a new id. A new id is drawn only when it is
// needed: drawing one asks the system for random bytes, and every order read walks its products.
QString idOrNew(JsonView value)
{
    if (value.isNullOrMissing())
        return newId();
    return value.textForm();
}

// The lenient readings of the product maps, all through SafeMapParser.
double real(JsonView value, double fallback = 0.0)
{
    return SafeMapParser::safeDouble(value, fallback);
}

int whole(JsonView value, int fallback = 0)
{
    return SafeMapParser::safeInt(value, fallback);
}

bool flag(JsonView value, bool fallback)
{
    return SafeMapParser::safeBool(value, fallback);
}

// Leaves absence visible, so that each caller decides: a description stays an empty optional,
// while a name becomes "" through value_or.
std::optional<QString> text(JsonView value)
{
    return SafeMapParser::safeStringOrNull(value);
}

std::optional<QDateTime> time(JsonView value)
{
    return SafeMapParser::safeDateTime(value);
}

// Takes a free-form object over whole, nested values included. A value of another kind, such as a
// list or a text, counts as absent.
std::optional<QJsonObject> attributeMap(JsonView value)
{
    if (!value.isObject())
        return std::nullopt;
    return value.toJsonValue().toObject();
}

// Keeps the key in the written map with a JSON null when there is no value, so an absent text
// stays distinct from an empty one, which is written as "".
QJsonValue orNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<QJsonObject> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// T needs a static fromMap taking a JsonView. Elements that are not objects are skipped and the
// others keep their order, so a list of a map, the number 5 and another map gives two entries. A
// value that is not a list gives an empty list.
template <typename T> QList<T> readList(JsonView value)
{
    QList<T> list;
    if (!value.isArray())
        return list;
    // An upper bound, since skipped elements are counted too.
    list.reserve(value.size());
    for (const JsonView element : value.elements()) {
        if (element.isObject())
            list.append(T::fromMap(element));
    }
    return list;
}

// The counterpart of readList; T needs toMap. An empty list is written as an empty array, not as
// null.
template <typename T> QJsonArray writeList(const QList<T> &list)
{
    QJsonArray array;
    for (const T &item : list)
        array.append(item.toMap());
    return array;
}

// Trimming serves the test alone: a value of two spaces gives the fallback, while " Tea " comes
// back with its spaces.
QString orWhenBlank(const QString &value, const QString &fallback)
{
    return value.trimmed().isEmpty() ? fallback : value;
}

} // namespace

// ---- ProductAddOn ----

ProductAddOn::ProductAddOn(QString name, double price)
    : id(newId()), name(std::move(name)), price(price)
{
}

ProductAddOn ProductAddOn::fromMap(JsonView map)
{
    ProductAddOn addOn;
    const JsonView id = map["id"];
    // Stricter than idOrNew: only a non-empty text is kept as the id. A number or an empty text is
    // replaced by a new id here, where idOrNew would keep its text form.
    addOn.id = id.isString() && !id.stringView().empty() ? *id.asString() : newId();
    addOn.name = text(map["name"]).value_or(QString());
    addOn.price = real(map["price"]);
    addOn.description = text(map["description"]);
    // Fallbacks differ from flag to flag: without these keys an add-on is active and multi-select,
    // but neither required nor taxable.
    addOn.isMultiSelect = flag(map["isMultiSelect"], true);
    addOn.maxQuantity = whole(map["maxQuantity"], 10);
    addOn.isRequired = flag(map["isRequired"], false);
    addOn.isActive = flag(map["isActive"], true);
    addOn.createdAt = time(map["createdAt"]);
    addOn.updatedAt = time(map["updatedAt"]);
    addOn.category = text(map["category"]);
    addOn.sortOrder = whole(map["sortOrder"], 0);
    addOn.iconName = text(map["iconName"]);
    addOn.isTaxable = flag(map["isTaxable"], false);
    addOn.gstPercent = real(map["gstPercent"]);
    return addOn;
}

// Writes the same 15 keys that fromMap reads. A field added to only one of the two would be lost
// between saving and loading.
QJsonObject ProductAddOn::toMap() const
{
    return {
        {u"id"_s, id},
        {u"name"_s, name},
        {u"price"_s, price},
        {u"description"_s, orNull(description)},
        {u"isMultiSelect"_s, isMultiSelect},
        {u"maxQuantity"_s, maxQuantity},
        {u"isRequired"_s, isRequired},
        {u"isActive"_s, isActive},
        {u"createdAt"_s, IsoTime::toJson(createdAt)},
        {u"updatedAt"_s, IsoTime::toJson(updatedAt)},
        {u"category"_s, orNull(category)},
        {u"sortOrder"_s, sortOrder},
        {u"iconName"_s, orNull(iconName)},
        {u"isTaxable"_s, isTaxable},
        {u"gstPercent"_s, gstPercent},
    };
}

QString ProductAddOn::toString() const
{
    return u"ProductAddOn(id: "_s + id + u", name: "_s + name + u", price: "_s +
           Money::decimalText(price) + u")"_s;
}

// ---- ProductVariant ----

ProductVariant::ProductVariant(QString name, double price)
    : id(newId()), name(std::move(name)), price(price)
{
}

ProductVariant ProductVariant::fromMap(JsonView map)
{
    ProductVariant variant;
    // An id that is present is kept in its text form even when empty, unlike an add-on's.
    variant.id = idOrNew(map["id"]);
    variant.name = text(map["name"]).value_or(QString());
    variant.price = real(map["price"]);
    variant.description = text(map["description"]);
    variant.isDefault = flag(map["isDefault"], false);
    variant.isActive = flag(map["isActive"], true);
    variant.createdAt = time(map["createdAt"]);
    variant.updatedAt = time(map["updatedAt"]);
    variant.sku = text(map["sku"]);
    variant.sortOrder = whole(map["sortOrder"], 0);
    variant.unit = text(map["unit"]);
    variant.weight = real(map["weight"]);
    variant.attributes = attributeMap(map["attributes"]);
    // A variant without this key counts as taxable, whereas an add-on without it does not.
    variant.isTaxable = flag(map["isTaxable"], true);
    variant.gstPercent = real(map["gstPercent"]);
    variant.stockQuantity = whole(map["stockQuantity"], 0);
    return variant;
}

QJsonObject ProductVariant::toMap() const
{
    // orNull covers texts and objects only, so the optional numbers weight and stockQuantity
    // choose between their value and null in place.
    return {
        {u"id"_s, id},
        {u"name"_s, name},
        {u"price"_s, price},
        {u"description"_s, orNull(description)},
        {u"isDefault"_s, isDefault},
        {u"isActive"_s, isActive},
        {u"createdAt"_s, IsoTime::toJson(createdAt)},
        {u"updatedAt"_s, IsoTime::toJson(updatedAt)},
        {u"sku"_s, orNull(sku)},
        {u"sortOrder"_s, sortOrder},
        {u"unit"_s, orNull(unit)},
        {u"weight"_s, weight ? QJsonValue(*weight) : QJsonValue(QJsonValue::Null)},
        {u"attributes"_s, orNull(attributes)},
        {u"isTaxable"_s, isTaxable},
        {u"gstPercent"_s, gstPercent},
        {u"stockQuantity"_s,
         stockQuantity ? QJsonValue(*stockQuantity) : QJsonValue(QJsonValue::Null)},
    };
}

QString ProductVariant::toString() const
{
    return u"ProductVariant(id: "_s + id + u", name: "_s + name + u", price: "_s +
           Money::decimalText(price) + u", isDefault: "_s + (isDefault ? u"true"_s : u"false"_s) +
           u")"_s;
}

// ---- Product ----

Product::Product(QString name, double price, QString category, QString businessType,
                 FoodType foodType)
    : id(newId()), name(std::move(name)), price(price), category(std::move(category)),
      businessType(std::move(businessType)), foodType(foodType)
{
}

// Looks at "foodType" first and at the yes/no key "isVeg" only when that gives no known word. Egg
// can come only from "foodType", as "isVeg" has no way to express it.
FoodType Product::parseFoodType(JsonView map)
{
    const JsonView foodType = map["foodType"];
    if (!foodType.isNullOrMissing()) {
        // Lower case makes "nonVeg", "NonVeg" and "NONVEG" the same word; the hyphenated "non-veg"
        // needs its own comparison.
        const QString word = foodType.textForm().toLower();
        if (word == u"veg")
            return FoodType::veg;
        if (word == u"egg")
            return FoodType::egg;
        if (word == u"nonveg" || word == u"non-veg")
            return FoodType::nonVeg;
    }
    // Also reached when "foodType" holds an unknown word. With "foodType" as "vegan" and no
    // "isVeg" the result is veg; with "isVeg" false it is nonVeg.
    const JsonView isVeg = map["isVeg"];
    if (isVeg.isNullOrMissing() || isVeg.asBool() == true)
        return FoodType::veg;
    return FoodType::nonVeg;
}

Product Product::fromMap(JsonView map)
{
    Product product;
    product.id = idOrNew(map["id"]);
    product.name = text(map["name"]).value_or(QString());
    product.price = real(map["price"]);
    product.category = text(map["category"]).value_or(u"Uncategorized"_s);
    product.businessType = text(map["businessType"]).value_or(u"Food"_s);
    product.gstPercent = real(map["gstPercent"]);
    product.description = text(map["description"]);
    product.imageUrl = text(map["imageUrl"]);
    product.isActive = flag(map["isActive"], true);
    // The two flags are read as stored and not derived from the lists below, so a product can hold
    // variants while hasVariants is false.
    product.hasVariants = flag(map["hasVariants"], false);
    product.hasAddOns = flag(map["hasAddOns"], false);
    product.variants = readList<ProductVariant>(map["variants"]);
    product.addOns = readList<ProductAddOn>(map["addOns"]);
    product.productCode = text(map["productCode"]).value_or(QString());
    product.costPrice = real(map["costPrice"]);
    product.stockQuantity = whole(map["stockQuantity"], 0);
    product.createdAt = time(map["createdAt"]);
    product.updatedAt = time(map["updatedAt"]);
    product.unit = text(map["unit"]).value_or(u"piece"_s);
    product.foodType = parseFoodType(map);
    product.customAttributes = attributeMap(map["customAttributes"]);
    const JsonView perVariant = map["variantAddOns"];
    // The object maps a key to a list of add-ons. A member whose value is not a list is dropped,
    // while an empty list keeps its key. If "variantAddOns" is not an object, the field stays as
    // the default constructor left it.
    if (perVariant.isObject()) {
        QMap<QString, QList<ProductAddOn>> byVariant;
        for (const JsonView::Member member : perVariant.members()) {
            if (member.value.isArray())
                byVariant.insert(member.key(), readList<ProductAddOn>(member.value));
        }
        product.variantAddOns = std::move(byVariant);
    }
    product.trackInventory = flag(map["trackInventory"], false);
    product.lowStockThreshold = whole(map["lowStockThreshold"], 10);
    product.isTrial = flag(map["isTrial"], false);
    return product;
}

QJsonObject Product::toMap() const
{
    // An absent map and an empty one are both written as null, so the difference between them does
    // not survive storing.
    QJsonValue perVariant(QJsonValue::Null);
    if (variantAddOns && !variantAddOns->isEmpty()) {
        QJsonObject byVariant;
        for (auto it = variantAddOns->cbegin(); it != variantAddOns->cend(); ++it)
            byVariant.insert(it.key(), writeList(it.value()));
        perVariant = byVariant;
    }
    // A blank category or business type is written as the same word fromMap uses for a missing
    // one. Other texts, the name included, go out as they are.
    return {
        {u"id"_s, id},
        {u"name"_s, name},
        {u"price"_s, price},
        {u"category"_s, orWhenBlank(category, u"Uncategorized"_s)},
        {u"businessType"_s, orWhenBlank(businessType, u"Food"_s)},
        {u"gstPercent"_s, gstPercent},
        {u"description"_s, orNull(description)},
        {u"imageUrl"_s, orNull(imageUrl)},
        {u"isActive"_s, isActive},
        {u"hasVariants"_s, hasVariants},
        {u"hasAddOns"_s, hasAddOns},
        {u"variants"_s, writeList(variants)},
        {u"addOns"_s, writeList(addOns)},
        {u"productCode"_s, productCode},
        {u"costPrice"_s, costPrice},
        {u"stockQuantity"_s, stockQuantity},
        {u"createdAt"_s, IsoTime::toJson(createdAt)},
        {u"updatedAt"_s, IsoTime::toJson(updatedAt)},
        {u"unit"_s, unit},
        {u"foodType"_s, Enums::name(foodType)},
        {u"customAttributes"_s, orNull(customAttributes)},
        {u"variantAddOns"_s, perVariant},
        {u"trackInventory"_s, trackInventory},
        {u"lowStockThreshold"_s, lowStockThreshold},
        {u"isTrial"_s, isTrial},
    };
}

QString Product::toString() const
{
    return u"Product(id: "_s + id + u", name: "_s + name + u", price: "_s +
           Money::decimalText(price) + u", category: "_s + category + u", stock: "_s +
           QString::number(stockQuantity) + u")"_s;
}

// Starts from a full copy, id included, and overwrites just the fields set in changes. The test is
// whether a change is present, not what it holds, so a price of 0 or an empty list takes effect.
Product Product::copyWith(const Changes &changes) const
{
    Product copy = *this;
    if (changes.id)
        copy.id = *changes.id;
    if (changes.price)
        copy.price = *changes.price;
    if (changes.category)
        copy.category = *changes.category;
    if (changes.gstPercent)
        copy.gstPercent = *changes.gstPercent;
    if (changes.hasVariants)
        copy.hasVariants = *changes.hasVariants;
    if (changes.hasAddOns)
        copy.hasAddOns = *changes.hasAddOns;
    // The new list replaces the old one whole, and hasVariants is not adjusted to it. A caller
    // that adds the first variant or removes the last one sets both changes.
    if (changes.variants)
        copy.variants = *changes.variants;
    if (changes.addOns)
        copy.addOns = *changes.addOns;
    if (changes.productCode)
        copy.productCode = *changes.productCode;
    if (changes.stockQuantity)
        copy.stockQuantity = *changes.stockQuantity;
    if (changes.updatedAt)
        copy.updatedAt = *changes.updatedAt;
    if (changes.foodType)
        copy.foodType = *changes.foodType;
    if (changes.trackInventory)
        copy.trackInventory = *changes.trackInventory;
    if (changes.lowStockThreshold)
        copy.lowStockThreshold = *changes.lowStockThreshold;
    return copy;
}

// Copies in stored order, without looking at hasVariants. Changing a returned variant leaves the
// product untouched.
QList<ProductVariant> Product::activeVariants() const
{
    QList<ProductVariant> active;
    std::copy_if(variants.cbegin(), variants.cend(), std::back_inserter(active),
                 [](const ProductVariant &v) { return v.isActive; });
    return active;
}

// Covers the product's own add-ons; those kept per variant in variantAddOns are not included.
QList<ProductAddOn> Product::activeAddOns() const
{
    QList<ProductAddOn> active;
    std::copy_if(addOns.cbegin(), addOns.cend(), std::back_inserter(active),
                 [](const ProductAddOn &a) { return a.isActive; });
    return active;
}

QString Product::displayImageUrl() const
{
    return imageUrl.value_or(QString());
}

QString Product::shortDescription() const
{
    if (description && !description->isEmpty()) {
        // The limit counts UTF-16 units. A description of 100 is returned whole, while one of 101
        // is cut to 100 and gets three dots, 103 in all.
        if (description->size() <= 100)
            return *description;
        return description->left(100) + u"..."_s;
    }
    // Stands in for an absent or empty description, so the result is never empty.
    return u"A delicious "_s + name + u" from our "_s + category + u" menu"_s;
}

// The lowest price among the variants, inactive ones included. The product's own price counts only
// when variants are switched off or there are none: with a price of 50 and variants at 60 and 80
// the result is 60.
double Product::minVariantPrice() const
{
    // The empty check also protects the search below, whose result is dereferenced and would point
    // past the end of an empty list.
    if (!hasVariants || variants.isEmpty())
        return price;
    return std::min_element(variants.cbegin(), variants.cend(),
                            [](const auto &a, const auto &b) { return a.price < b.price; })
        ->price;
}

// The upper bound under the same conditions as minVariantPrice, so both return the product's own
// price when variants do not apply.
double Product::maxVariantPrice() const
{
    if (!hasVariants || variants.isEmpty())
        return price;
    return std::max_element(variants.cbegin(), variants.cend(),
                            [](const auto &a, const auto &b) { return a.price < b.price; })
        ->price;
}
