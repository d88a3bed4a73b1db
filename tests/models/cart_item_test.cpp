/*
 * Checks how one order line is read from JSON, written back, priced, copied and given a key for
 * matching. The reader is strict: most wrong types throw AppException, while older records with
 * kotPrinted in place of printedQty are still understood. Most tests start from sampleLine, whose
 * figures are easy to follow by hand, and the reader cases from lineDoc, which adds fields to a
 * fixed product. As lines cannot be compared with ==, the tests compare single fields, the JSON
 * text or the line key.
 */
#include "core/exceptions/app_exception.h"
#include "json_text.h"
#include "models/cart_item.h"

#include <gtest/gtest.h>

#include <concepts>

using namespace Qt::StringLiterals;

// Lines have no equality of their own: two lines that look alike are still two lines, told
// apart by their position in the order.
static_assert(!std::equality_comparable<CartItem>);

namespace {

const char *productJson = R"({"id":"p1","name":"Tea","price":100,"gstPercent":5})";

// The fields are pasted straight after the product, so they must be empty or begin with a comma:
// ,"qty":3 gives a map holding the product and a quantity of 3.
JsonDocument lineDoc(const QString &fields)
{
    return JsonDocument::parse(
        (u"{\"product\":"_s + QString::fromLatin1(productJson) + fields + u"}"_s).toUtf8());
}

// Two portions at 100 with an add-on of 20 and 5 percent GST, which the price checks build on.
CartItem sampleLine()
{
    CartItem item;
    item.product = Product(u"Paneer"_s, 100, u"Mains"_s, u"Food"_s, FoodType::veg);
    item.product.gstPercent = 5;
    item.addOns = {ProductAddOn(u"Cheese"_s, 20)};
    item.qty = 2;
    return item;
}

} // namespace

TEST(CartItem, StrictReader)
{
    struct Case
    {
        const char *name;
        QString fields;
        bool reads;
        // The two expected counts are only looked at when the case reads.
        int qty = 0;
        int printedQty = 0;
    };
    // The old flag covers the whole line: true with a quantity of 3 means 3 printed, false means
    // none. A printedQty of 1 overrides it. Null is not treated as absent for printedQty, and 2.0
    // is no valid quantity, though unreadable time text merely leaves the time unset.
    const Case cases[] = {
        {"legacy kotPrinted true", u",\"qty\":3,\"kotPrinted\":true"_s, true, 3, 3},
        {"legacy kotPrinted false", u",\"qty\":3,\"kotPrinted\":false"_s, true, 3, 0},
        {"no printed state", u",\"qty\":3"_s, true, 3, 0},
        {"printedQty wins over kotPrinted", u",\"qty\":3,\"printedQty\":1,\"kotPrinted\":true"_s,
         true, 3, 1},
        {"qty as a real", u",\"qty\":2.0"_s, false},
        {"qty missing", u""_s, false},
        {"qty null", u",\"qty\":null"_s, false},
        {"qty beyond int", u",\"qty\":9999999999"_s, false},
        {"printedQty null", u",\"qty\":1,\"printedQty\":null"_s, false},
        {"kotPrinted not a flag", u",\"qty\":1,\"kotPrinted\":\"true\""_s, false},
        {"notes not text", u",\"qty\":1,\"specialNotes\":5"_s, false},
        {"fromQrOrder not a flag", u",\"qty\":1,\"fromQrOrder\":1"_s, false},
        {"variant not a map", u",\"qty\":1,\"variant\":\"Half\""_s, false},
        {"add-on not a map", u",\"qty\":1,\"addOns\":[1]"_s, false},
        {"addedAt not text", u",\"qty\":1,\"addedAt\":1700000000000"_s, false},
        {"unreadable addedAt text is no time", u",\"qty\":1,\"addedAt\":\"soon\""_s, true, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JsonDocument doc = lineDoc(c.fields);
        if (!c.reads) {
            EXPECT_THROW((void)CartItem::fromMap(doc.root()), AppException);
            continue;
        }
        const CartItem item = CartItem::fromMap(doc.root());
        EXPECT_EQ(item.qty, c.qty);
        EXPECT_EQ(item.printedQty, c.printedQty);
        EXPECT_FALSE(item.fromQrOrder);
        EXPECT_FALSE(item.addedAt.has_value());
    }

    EXPECT_THROW((void)CartItem::fromMap(JsonDocument::parse(R"({"qty":1})").root()), AppException);
    EXPECT_THROW((void)CartItem::fromMap(JsonDocument::parse(R"({"product":[],"qty":1})").root()),
                 AppException);
}

TEST(CartItem, MapRoundTrip)
{
    CartItem item = sampleLine();
    item.variant = ProductVariant(u"Full"_s, 150);
    item.variant->weight = 0.5; // a read variant always carries these two
    item.variant->stockQuantity = 3;
    item.printedQty = 1;
    item.specialNotes = u"No onion"_s;
    item.fromQrOrder = true;
    // Built without a zone, so it is local time, and it is written without a zone suffix.
    item.addedAt = QDateTime(QDate(2026, 12, 14), QTime(13, 5, 7));

    const QJsonObject map = item.toMap();
    // All eight fields are written, while kotPrinted is only read, so a saved line moves over to
    // printedQty.
    EXPECT_EQ(map.size(), 8);
    EXPECT_FALSE(map.contains(u"kotPrinted"_s));
    EXPECT_EQ(map[u"addedAt"_s], u"2026-12-14T13:05:07.000"_s);

    const CartItem back = CartItem::fromMap(JsonDocument::fromObject(map).root());
    // Compares the maps as text because CartItem has no equality, and a mismatch then shows which
    // field differs.
    EXPECT_EQ(jsonText(back.toMap()), jsonText(map));
    EXPECT_EQ(back.addedAt->timeSpec(), Qt::LocalTime);

    // A time read from a zoned text is written back as the same moment in local time.
    const CartItem zoned =
        CartItem::fromMap(lineDoc(u",\"qty\":1,\"addedAt\":\"2026-12-14T07:35:07Z\""_s).root());
    const QString written = zoned.toMap()[u"addedAt"_s].toString();
    EXPECT_FALSE(written.endsWith(u'Z')) << written.toStdString();
    // The text without a zone is parsed as local time, and QDateTime compares moments, so the
    // check holds in whatever time zone it runs.
    EXPECT_EQ(QDateTime::fromString(written, Qt::ISODateWithMs),
              QDateTime(QDate(2026, 12, 14), QTime(7, 35, 7), Qt::UTC));

    CartItem bare = sampleLine();
    bare.addOns.clear();
    const QJsonObject bareMap = bare.toMap();
    // Missing single values are written as null, but missing add-ons as an empty list.
    EXPECT_TRUE(bareMap[u"variant"_s].isNull());
    EXPECT_TRUE(bareMap[u"specialNotes"_s].isNull());
    EXPECT_TRUE(bareMap[u"addedAt"_s].isNull());
    EXPECT_EQ(bareMap[u"addOns"_s], QJsonArray());
}

TEST(CartItem, Prices)
{
    CartItem item = sampleLine();
    EXPECT_EQ(item.addOnsPrice(), 20);
    // 100 plus 20 is 120 a unit, two units make 240, and 5 percent of that is 12.
    EXPECT_EQ(item.totalUnitPrice(), 120);
    EXPECT_EQ(item.subtotal(), 240);
    EXPECT_EQ(item.gstAmount(true), 12);
    EXPECT_EQ(item.gstAmount(false), 0);
    item.variant = ProductVariant(u"Full"_s, 150);
    // The variant's price replaces the product's and the add-on still counts: 150 plus 20.
    EXPECT_EQ(item.totalUnitPrice(), 170);
    item.product.gstPercent = 0;
    EXPECT_EQ(item.gstAmount(true), 0);
}

TEST(CartItem, CopiesAndPrintedUnits)
{
    CartItem item = sampleLine();
    item.specialNotes = u"Old"_s;
    // New notes are ignored unless updateNotes is set. With the flag and no text, the notes are
    // cleared.
    EXPECT_EQ(item.copyWith({.specialNotes = u"New"_s}).specialNotes, u"Old"_s);
    EXPECT_EQ(item.copyWith({.specialNotes = u"New"_s, .updateNotes = true}).specialNotes,
              u"New"_s);
    EXPECT_FALSE(item.copyWith({.updateNotes = true}).specialNotes.has_value());
    const CartItem more = item.copyWith({.qty = 5});
    EXPECT_EQ(more.qty, 5);
    EXPECT_EQ(more.addOns, item.addOns);

    item.printedQty = 1;
    // markPrinted adds to the count and keeps it between 0 and the quantity: 1 plus 10 stops at 2,
    // and 1 minus 5 at 0. It returns a copy, so each call starts from 1 again.
    EXPECT_EQ(item.markPrinted(10).printedQty, 2);
    EXPECT_EQ(item.markPrinted(-5).printedQty, 0);
    EXPECT_EQ(item.markPrinted(1).printedQty, 2);
}

TEST(CartItem, LineKeyIsComparedFieldByField)
{
    // Joined into one text, these two would both read "abc": they are different items.
    EXPECT_NE(CartItem::makeLineKey(u"ab"_s, u"c"_s, {}),
              CartItem::makeLineKey(u"a"_s, u"bc"_s, {}));
    // The same id as an add-on or as the variant must give different keys.
    EXPECT_NE(CartItem::makeLineKey(u"p"_s, u""_s, {u"v1"_s}),
              CartItem::makeLineKey(u"p"_s, u"v1"_s, {}));
    // Add-on order does not matter; repeats do.
    EXPECT_EQ(CartItem::makeLineKey(u"p"_s, u"v"_s, {u"b"_s, u"a"_s}),
              CartItem::makeLineKey(u"p"_s, u"v"_s, {u"a"_s, u"b"_s}));
    EXPECT_NE(CartItem::makeLineKey(u"p"_s, u"v"_s, {u"a"_s, u"a"_s}),
              CartItem::makeLineKey(u"p"_s, u"v"_s, {u"a"_s}));

    CartItem item = sampleLine();
    const ProductAddOn extra(u"Extra"_s, 5);
    item.addOns = {extra, item.addOns.first()};
    CartItem same = sampleLine();
    // Product and add-ons are copied from the first line, so both lines refer to the same ones.
    // Only add-on order and quantity differ, and neither may affect the key.
    same.product = item.product;
    same.addOns = {item.addOns[1], extra};
    same.qty = 9;
    EXPECT_EQ(item.lineKey(), same.lineKey());
    // Equal keys must also hash alike, or lookups in a QHash would miss them.
    EXPECT_EQ(qHash(item.lineKey()), qHash(same.lineKey()));
}
