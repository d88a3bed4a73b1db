/*
 * Checks the figures, text and map of a receipt line and of the add-ons chosen for it. The add-on
 * is tested on its own first; the line test then sets fields step by step on one ReceiptItem, so
 * its checks depend on what was set before them.
 */
#include "models/receipt_item.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace Qt::StringLiterals;

TEST(SelectedAddOn, IdentityFiguresAndMap)
{
    const SelectedAddOn a(u"cat-1"_s, u"Cheese"_s, 20, 2, true, 5);
    const SelectedAddOn b(u"cat-1"_s, u"Cheese"_s, 20, 2, true, 5);
    EXPECT_NE(a, b); // each chosen add-on has its own id
    const SelectedAddOn copy = a;
    EXPECT_EQ(copy, a);
    // 5 percent of 20 x 2 is 2, so the total with tax is 42.
    EXPECT_DOUBLE_EQ(a.gstAmount(), 2);
    EXPECT_DOUBLE_EQ(a.totalWithTax(), 42);
    EXPECT_EQ(SelectedAddOn(u"x"_s, u"Free"_s, 20, 2, false, 5).gstAmount(), 0);
    EXPECT_EQ(a.toString(),
              u"SelectedAddOn{id: "_s + a.id + u", addOnName: Cheese, quantity: 2, total: 42.0}"_s);

    const QJsonObject map = a.toMap();
    EXPECT_EQ(map.size(), 10);
    EXPECT_TRUE(map.contains(u"addedAt"_s));
    EXPECT_TRUE(map[u"addedAt"_s].isNull());
    EXPECT_EQ(map[u"quantity"_s], 2);
}

TEST(ReceiptItem, DerivedFiguresAndMap)
{
    ReceiptItem line;
    line.name = u"Paneer Tikka"_s;
    line.qty = 2;
    line.price = 150;
    line.gstAmount = 17;
    EXPECT_EQ(line.addonsTotal(), 0);
    EXPECT_EQ(line.description(), u"Paneer Tikka"_s);
    EXPECT_TRUE(line.toMap()[u"addons"_s].isNull());

    // An empty list is kept apart from no list: it is written as [] and not as null.
    line.addons = QList<SelectedAddOn>{};
    EXPECT_EQ(line.description(), u"Paneer Tikka"_s); // no "[0 add-on(s)]"
    EXPECT_EQ(line.toMap()[u"addons"_s], QJsonArray());

    line.variant = u"Full"_s;
    line.addons = QList<SelectedAddOn>{SelectedAddOn(u"a"_s, u"Mint"_s, 10, 2, true, 5),
                                       SelectedAddOn(u"b"_s, u"Onion"_s, 5, 2, true, 5)};
    line.specialNotes = u"less spicy"_s;
    // 2 x 150 = 300, add-ons 10 x 2 + 5 x 2 = 30, together 330; the line's stored tax of 17 makes
    // 347. The add-ons' own tax is not added.
    EXPECT_DOUBLE_EQ(line.amount(), 300);
    EXPECT_DOUBLE_EQ(line.addonsTotal(), 30);
    EXPECT_DOUBLE_EQ(line.taxableAmount(), 330);
    EXPECT_DOUBLE_EQ(line.totalPrice(), 347);
    EXPECT_EQ(line.description(), u"Paneer Tikka (Full) [2 add-on(s)] (Note: less spicy)"_s);

    const QJsonObject map = line.toMap();
    EXPECT_EQ(map.size(), 17);
    EXPECT_EQ(map[u"totalPrice"_s], 347);
    EXPECT_EQ(map[u"addons"_s].toArray().size(), 2);
    EXPECT_TRUE(map[u"productCode"_s].isNull());
}
