/*
 * Checks that a Product survives its trip through maps: Product::fromMap reads a view over parsed
 * JSON, toMap writes a QJsonObject, and Parsed turns either text or such an object back into a
 * view. Reading is lenient, with defaults for missing or odd values, while writing gives a fixed
 * set of keys. Because Product's own equality looks at id and name alone, whole records are
 * compared through the text of their maps. The last tests cover copies, values worked out from the
 * fields, and equality with hashing.
 */
#include "json_text.h"
#include "models/product.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// Keeps the parsed text alive for the views taken from it.
struct Parsed
{
    explicit Parsed(const char *json) : doc(JsonDocument::parse(json)) {}
    explicit Parsed(const QJsonObject &object) : doc(JsonDocument::fromObject(object)) {}
    // The view reaches into doc, so it is good only while this Parsed lives. A temporary Parsed
    // passed straight to fromMap lasts until the whole expression is done.
    JsonView root() const { return doc.root(); }
    JsonDocument doc;
};

bool isUuid(const QString &id)
{
    // fromString gives the null UUID for text it can't read, so empty or malformed text fails
    // here.
    return !QUuid::fromString(id).isNull();
}

} // namespace

TEST(Product, EmptyMapReadsAsDefaults)
{
    const Product p = Product::fromMap(Parsed("{}").root());
    // A map without an id gets a fresh one; an id that is there but empty is kept (see
    // LenientReads).
    EXPECT_TRUE(isUuid(p.id));
    EXPECT_EQ(p.name, QString());
    EXPECT_EQ(p.price, 0);
    EXPECT_EQ(p.category, u"Uncategorized"_s);
    EXPECT_EQ(p.businessType, u"Food"_s);
    EXPECT_TRUE(p.isActive);
    EXPECT_FALSE(p.hasVariants);
    EXPECT_TRUE(p.variants.isEmpty());
    EXPECT_EQ(p.productCode, QString());
    EXPECT_EQ(p.unit, u"piece"_s);
    EXPECT_EQ(p.foodType, FoodType::veg);
    EXPECT_EQ(p.lowStockThreshold, 10);
    EXPECT_FALSE(p.customAttributes.has_value());
    EXPECT_FALSE(p.variantAddOns.has_value());
    EXPECT_FALSE(p.isTrial);
}

TEST(Product, FoodType)
{
    struct Case
    {
        const char *name;
        const char *json;
        FoodType expected;
    };
    // A known foodType word wins, with case and the hyphen ignored, as egg does over isVeg true.
    // Otherwise isVeg decides, and of the values here just the flag true means veg: the text true
    // and the number 0 both give nonVeg. With neither key the product is veg.
    const Case cases[] = {
        {"neither key", "{}", FoodType::veg},
        {"isVeg false", R"({"isVeg":false})", FoodType::nonVeg},
        {"isVeg as the text true", R"({"isVeg":"true"})", FoodType::nonVeg},
        {"isVeg true", R"({"isVeg":true})", FoodType::veg},
        {"Non-Veg in any case", R"({"foodType":"Non-Veg"})", FoodType::nonVeg},
        {"NONVEG", R"({"foodType":"NONVEG"})", FoodType::nonVeg},
        {"egg", R"({"foodType":"egg","isVeg":true})", FoodType::egg},
        {"unknown word falls back to isVeg", R"({"foodType":"vegan","isVeg":true})", FoodType::veg},
        {"null food type falls back to isVeg", R"({"foodType":null,"isVeg":0})", FoodType::nonVeg},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Product::fromMap(Parsed(c.json).root()).foodType, c.expected);
    }
}

TEST(Product, LenientReads)
{
    // Values of the wrong kind are converted where they can be and replaced by defaults where they
    // can't; list entries that are no maps are dropped.
    const Parsed map(R"({
        "id": "", "category": "", "price": "120.5", "stockQuantity": 7.9,
        "lowStockThreshold": "many", "isActive": "False", "hasAddOns": 1, "trackInventory": 0,
        "variants": [{"id": 42, "name": "Half", "price": 200}, 3, {"name": "Full", "price": 320,
                     "isActive": false}],
        "addOns": {"not": "a list"},
        "customAttributes": {"spice": 2},
        "variantAddOns": {"v1": [{"id": "", "name": "Butter", "price": 20}, "x"], "v2": 5},
        "createdAt": "2026-12-01T09:30:00.000", "updatedAt": "not a time"
    })");
    const Product p = Product::fromMap(map.root());
    EXPECT_EQ(p.id, QString()); // an empty id stays
    EXPECT_EQ(p.category, QString());
    EXPECT_EQ(p.price, 120.5);
    // 7.9 is cut to 7, not rounded to 8.
    EXPECT_EQ(p.stockQuantity, 7);
    EXPECT_EQ(p.lowStockThreshold, 10);
    EXPECT_FALSE(p.isActive);
    EXPECT_TRUE(p.hasAddOns);
    EXPECT_FALSE(p.trackInventory);
    ASSERT_EQ(p.variants.size(), 2);
    EXPECT_EQ(p.variants[0].id, u"42"_s);
    EXPECT_EQ(p.variants[0].weight, 0.0); // a read variant always has a weight and a stock
    EXPECT_EQ(p.variants[0].stockQuantity, 0);
    EXPECT_TRUE(p.variants[0].isTaxable);
    // A map in place of the list reads as no add-ons, yet hasAddOns stays true because it comes
    // from its own key.
    EXPECT_TRUE(p.addOns.isEmpty());
    EXPECT_EQ(p.customAttributes, (QJsonObject{{u"spice"_s, 2}}));
    ASSERT_TRUE(p.variantAddOns.has_value());
    // v2 holds a number instead of a list, so its key goes too; inside v1 the text x is dropped.
    EXPECT_EQ(p.variantAddOns->keys(), QStringList{u"v1"_s});
    ASSERT_EQ(p.variantAddOns->value(u"v1"_s).size(), 1);
    const ProductAddOn butter = p.variantAddOns->value(u"v1"_s).first();
    EXPECT_TRUE(isUuid(butter.id)); // an add-on never keeps an empty id
    EXPECT_FALSE(butter.isTaxable);
    EXPECT_TRUE(butter.isMultiSelect);
    EXPECT_EQ(butter.maxQuantity, 10);
    EXPECT_EQ(p.createdAt, QDateTime(QDate(2026, 12, 1), QTime(9, 30)));
    EXPECT_FALSE(p.updatedAt.has_value());
    // hasVariants is read from its own key only.
    EXPECT_FALSE(p.hasVariants);
    // Without the flag the product's own 120.5 is the answer, although the Full variant costs 320.
    EXPECT_EQ(p.maxVariantPrice(), p.price);
    EXPECT_EQ(Product::fromMap(Parsed(R"({"addOns":[{"id":7}]})").root()).addOns.size(), 1);
    // An add-on's numeric id is replaced by a new UUID, whereas the variant's 42 above became
    // text.
    EXPECT_TRUE(isUuid(Product::fromMap(Parsed(R"({"addOns":[{"id":7}]})").root()).addOns[0].id));
}

TEST(Product, MapHasExactlyTheDocumentedKeys)
{
    // The blank category and the empty business type are replaced by defaults when written, not
    // when the product is made.
    Product p(u"Paneer Tikka"_s, 280, u"   "_s, u""_s, FoodType::veg);
    p.variants.append(ProductVariant(u"Half"_s, 160));
    p.addOns.append(ProductAddOn(u"Extra Butter"_s, 20));
    p.variantAddOns = QMap<QString, QList<ProductAddOn>>{}; // empty: written as null

    const QJsonObject map = p.toMap();
    QStringList productKeys{u"id"_s,
                            u"name"_s,
                            u"price"_s,
                            u"category"_s,
                            u"businessType"_s,
                            u"gstPercent"_s,
                            u"description"_s,
                            u"imageUrl"_s,
                            u"isActive"_s,
                            u"hasVariants"_s,
                            u"hasAddOns"_s,
                            u"variants"_s,
                            u"addOns"_s,
                            u"productCode"_s,
                            u"costPrice"_s,
                            u"stockQuantity"_s,
                            u"createdAt"_s,
                            u"updatedAt"_s,
                            u"unit"_s,
                            u"foodType"_s,
                            u"customAttributes"_s,
                            u"variantAddOns"_s,
                            u"trackInventory"_s,
                            u"lowStockThreshold"_s,
                            u"isTrial"_s};
    productKeys.sort();
    EXPECT_EQ(map.keys(), productKeys); // QJsonObject lists its keys sorted
    // These counts fix the nested maps too: a key added to or taken from a variant or add-on
    // changes them.
    EXPECT_EQ(map[u"variants"_s].toArray().first().toObject().size(), 16);
    EXPECT_EQ(map[u"addOns"_s].toArray().first().toObject().size(), 15);

    EXPECT_EQ(map[u"category"_s], u"Uncategorized"_s);
    EXPECT_EQ(p.category, u"   "_s); // the record keeps its own text
    EXPECT_EQ(map[u"businessType"_s], u"Food"_s);
    EXPECT_EQ(map[u"foodType"_s], u"veg"_s);
    EXPECT_TRUE(map[u"variantAddOns"_s].isNull());
    EXPECT_TRUE(map[u"description"_s].isNull());
    // Null reads back as no value, so an empty add-on map comes back from a round trip as an
    // absent one.
    EXPECT_FALSE(Product::fromMap(Parsed(map).root()).variantAddOns.has_value());
}

TEST(Product, RoundTripKeepsEveryField)
{
    Product p(u"Dal Makhani"_s, 240, u"Mains"_s, u"Food"_s, FoodType::nonVeg);
    p.gstPercent = 5;
    p.description = u"Slow cooked"_s;
    p.imageUrl = u"https://img/dal.png"_s;
    p.hasVariants = true;
    p.hasAddOns = true;
    ProductVariant half(u"Half"_s, 140);
    half.sku = u"DM-H"_s;
    half.weight = 250.5;
    half.attributes = QJsonObject{{u"serves"_s, 1}};
    half.stockQuantity = 4;
    ProductVariant full(u"Full"_s, 240);
    // An unset weight or stock comes back as 0, so leaving them unset here could make the two maps
    // differ.
    full.weight = 0; // as a read variant always has
    full.stockQuantity = 0;
    p.variants = {half, full};
    ProductAddOn butter(u"Butter"_s, 20);
    butter.category = u"Dairy"_s;
    butter.isTaxable = true;
    p.addOns = {butter};
    p.variantAddOns = QMap<QString, QList<ProductAddOn>>{{half.id, {ProductAddOn(u"Cream"_s, 15)}}};
    p.productCode = u"DM01"_s;
    p.costPrice = 90;
    p.stockQuantity = 12;
    p.createdAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0));
    // One time in UTC and one local, so the checks at the end can tell whether each kind is kept.
    p.updatedAt = QDateTime(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);
    p.unit = u"plate"_s;
    p.customAttributes = QJsonObject{{u"chef"_s, u"Ravi"_s}};
    p.trackInventory = true;
    p.lowStockThreshold = 3;
    p.isTrial = true;

    const Product back = Product::fromMap(Parsed(p.toMap()).root());
    EXPECT_EQ(jsonText(back.toMap()), jsonText(p.toMap()));
    EXPECT_EQ(back.updatedAt->timeSpec(), Qt::UTC);
    EXPECT_EQ(back.createdAt->timeSpec(), Qt::LocalTime);
}

// Times that came with a zone (records built by the cloud account) are held in UTC and written
// back ending in "Z", the same moment; local times stay without a zone.
TEST(Product, ZonedTimesAreWrittenBackInUtc)
{
    const Parsed map(R"({
        "name": "Masala Dosa", "createdAt": "2026-12-14T10:30:00+05:30",
        "updatedAt": "2026-12-14T05:00:00.250Z",
        "variants": [{"name": "Half", "createdAt": "2026-12-14T23:15:00-02:00",
                      "updatedAt": "2026-12-14T10:30:00.000"}],
        "addOns": [{"name": "Ghee", "createdAt": "2026-12-15T00:10:00+05:30"}]
    })");
    const QJsonObject written = Product::fromMap(map.root()).toMap();
    EXPECT_EQ(written[u"createdAt"_s], u"2026-12-14T05:00:00.000Z"_s);
    EXPECT_EQ(written[u"updatedAt"_s], u"2026-12-14T05:00:00.250Z"_s);
    const QJsonObject variant = written[u"variants"_s].toArray().at(0).toObject();
    // 23:15 at two hours behind UTC is 01:15 on the next day, so the date moves too.
    EXPECT_EQ(variant[u"createdAt"_s], u"2026-12-15T01:15:00.000Z"_s);
    EXPECT_EQ(variant[u"updatedAt"_s], u"2026-12-14T10:30:00.000"_s);
    const QJsonObject addOn = written[u"addOns"_s].toArray().at(0).toObject();
    // 00:10 less 5:30 falls on the day before, at 18:40.
    EXPECT_EQ(addOn[u"createdAt"_s], u"2026-12-14T18:40:00.000Z"_s);

    // Read back, the written map is written again unchanged.
    EXPECT_EQ(jsonText(Product::fromMap(Parsed(written).root()).toMap()), jsonText(written));
}

TEST(Product, CopyWithReplacesOnlyWhatIsGiven)
{
    Product p(u"Tea"_s, 15, u"Drinks"_s, u"Food"_s, FoodType::veg);
    p.description = u"Masala"_s;
    // Fields not named keep the original's values, the id among them, so the copy still equals p
    // under the id and name comparison.
    const Product copy = p.copyWith({.price = 18.0, .stockQuantity = 40});
    EXPECT_EQ(copy.price, 18);
    EXPECT_EQ(copy.stockQuantity, 40);
    EXPECT_EQ(copy.id, p.id);
    EXPECT_EQ(copy.description, p.description);
    EXPECT_EQ(jsonText(p.copyWith({}).toMap()), jsonText(p.toMap()));
}

TEST(Product, DerivedValues)
{
    Product p(u"Biryani"_s, 250, u"Rice"_s, u"Food"_s, FoodType::nonVeg);
    EXPECT_EQ(p.shortDescription(), u"A delicious Biryani from our Rice menu"_s);
    p.description = QString(100, u'a');
    EXPECT_EQ(p.shortDescription(), QString(100, u'a'));
    // 100 characters is the limit: one more and the text is cut to its first 100 with three dots
    // after, 103 in all.
    p.description = QString(101, u'a');
    EXPECT_EQ(p.shortDescription(), QString(100, u'a') + u"..."_s);
    EXPECT_EQ(p.displayImageUrl(), QString());

    ProductVariant full(u"Full"_s, 320);
    full.isActive = false;
    // Full is inactive and dearest: it counts for the price range but not in activeVariants, which
    // leaves Half alone.
    p.variants = {ProductVariant(u"Half"_s, 200), full};
    EXPECT_EQ(p.maxVariantPrice(), 250); // hasVariants not set
    p.hasVariants = true;
    EXPECT_EQ(p.minVariantPrice(), 200);
    EXPECT_EQ(p.maxVariantPrice(), 320); // inactive variants count
    EXPECT_EQ(p.activeVariants().size(), 1);
}

TEST(Product, EqualityIsIdAndName)
{
    Product a(u"Tea"_s, 15, u"Drinks"_s, u"Food"_s, FoodType::veg);
    Product b = a;
    b.price = 99;
    EXPECT_EQ(a, b);
    // Equal products must hash alike or QSet and QHash could miss them, so the hash can't take in
    // the price.
    EXPECT_EQ(qHash(a), qHash(b));
    b.name = u"Coffee"_s;
    EXPECT_NE(a, b);
    ProductVariant v(u"Half"_s, 10);
    ProductVariant w = v;
    w.name = u"Other"_s;
    // Variants follow another rule: a changed name doesn't make them unequal.
    EXPECT_EQ(v, w);
}
