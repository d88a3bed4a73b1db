/*
 * Exercises how a guest's JSON becomes a table's order: the public menu is built from saved
 * products, the items sent back are validated and placed, and a table's token is compared. Each
 * test fills the stores it needs, calls the shared object or its static helper, then reads the
 * outcome from the returned value, the repository, the tables or the recorded alerts. A table must
 * be added before an order is placed on it, or the order is refused. Refusals are compared by
 * exact message, so rewording one breaks these tests.
 */
#include "qr_order_fixture.h"

#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

class QrOrderSharedTest : public QrOrderFixture
{
protected:
    RestaurantOrder order(const QJsonArray &items, int table)
    {
        // syncWait runs the asynchronous call to its end and lets its exception out, which refusal
        // relies on to catch the validation error.
        return syncWait(shared->createOrderFromCustomerItems(items, table));
    }
    // The message of the validation error the call throws, or "" when it does not throw one.
    QString refusal(const QJsonArray &items, int table)
    {
        // An exception of another type is not caught and fails the test. A call that is accepted
        // has really placed its lines, so callers also look at the stored orders.
        try {
            order(items, table);
        } catch (const QrOrderValidationError &e) {
            return e.message();
        }
        return {};
    }
    QStringList categoryNames(const QJsonObject &menu)
    {
        QStringList names;
        for (const QJsonValue &category : menu.value(u"categories"_s).toArray())
            names << category[u"name"_s].toString();
        return names;
    }
};

} // namespace

// Five dishes are saved and three must come out: p2 is inactive and p3 is tracked with a stock of
// 0. They are the only two in Desserts, so that category must vanish rather than show up empty.
TEST_F(QrOrderSharedTest, TheMenuListsOnlyWhatCanBeOrdered)
{
    addDish(u"p1"_s, 120, u"Mains"_s);
    Product hidden = dish(u"p2"_s, 80, u"Desserts"_s);
    hidden.isActive = false;
    products->save(hidden);
    Product soldOut = dish(u"p3"_s, 60, u"Desserts"_s);
    soldOut.trackInventory = true;
    soldOut.stockQuantity = 0;
    products->save(soldOut);
    Product untracked = dish(u"p4"_s, 30, u"  "_s); // no category, stock ignored when untracked
    untracked.stockQuantity = -5;
    products->save(untracked);
    Product inStock = dish(u"p5"_s, 45, u"Drinks"_s);
    inStock.trackInventory = true;
    inStock.stockQuantity = 2;
    products->save(inStock);

    const QJsonObject menu = shared->publicMenuJson();
    EXPECT_EQ(menu[u"restaurantName"_s].toString(), u"Spice Route"_s);
    // Categories follow the order in which the dishes were saved, p1, p4, p5; sorting by name
    // would put Drinks first. A category of blanks becomes Uncategorized.
    EXPECT_EQ(categoryNames(menu), (QStringList{u"Mains"_s, u"Uncategorized"_s, u"Drinks"_s}));
    const QJsonArray mains = menu[u"categories"_s][0][u"products"_s].toArray();
    ASSERT_EQ(mains.size(), 1);
    EXPECT_EQ(mains[0][u"id"_s].toString(), u"p1"_s);
    EXPECT_DOUBLE_EQ(mains[0][u"price"_s].toDouble(), 120.0);

    // The name changes between two calls on the same object, so a menu that kept the earlier name
    // would fail here.
    restaurantName.clear();
    EXPECT_EQ(shared->publicMenuJson()[u"restaurantName"_s].toString(), u""_s);
}

TEST_F(QrOrderSharedTest, APublicProductShowsActiveChoicesWhateverItsFlags)
{
    Product product = dish(u"p1"_s, 200);
    product.foodType = FoodType::nonVeg;
    product.hasVariants = false; // the flag is shown as stored; the active variants still listed
    ProductVariant half(u"Half"_s, 120);
    ProductVariant retired(u"Old"_s, 90);
    retired.isActive = false;
    product.variants = {half, retired};
    product.hasAddOns = true;
    ProductAddOn cheese(u"Cheese"_s, 25);
    cheese.maxQuantity = 3;
    cheese.isRequired = true;
    cheese.isMultiSelect = false;
    ProductAddOn gone(u"Gone"_s, 5);
    gone.isActive = false;
    product.addOns = {cheese, gone};
    // 130 characters are over the limit: the first 100 are kept and three dots added, 103 in all.
    product.description = QString(130, u'x');

    const QJsonObject object = QrOrderShared::publicProduct(product);
    // QJsonObject returns its keys sorted, hence the alphabetical list. Comparing all of them
    // makes a field newly exposed to guests fail here until it is added on purpose.
    EXPECT_EQ(object.keys(),
              (QStringList{u"addOns"_s, u"description"_s, u"foodType"_s, u"hasAddOns"_s,
                           u"hasVariants"_s, u"id"_s, u"imageUrl"_s, u"name"_s, u"price"_s,
                           u"variants"_s}));
    EXPECT_EQ(object[u"foodType"_s].toString(), u"nonVeg"_s);
    EXPECT_FALSE(object[u"hasVariants"_s].toBool());
    EXPECT_EQ(object[u"description"_s].toString(), QString(100, u'x') + u"..."_s);
    EXPECT_EQ(object[u"imageUrl"_s].toString(), u""_s);
    const QJsonArray variants = object[u"variants"_s].toArray();
    ASSERT_EQ(variants.size(), 1);
    EXPECT_EQ(variants[0].toObject(),
              (QJsonObject{{u"id"_s, half.id}, {u"name"_s, u"Half"_s}, {u"price"_s, 120.0}}));
    const QJsonArray addOns = object[u"addOns"_s].toArray();
    ASSERT_EQ(addOns.size(), 1);
    EXPECT_EQ(addOns[0].toObject(), (QJsonObject{{u"id"_s, cheese.id},
                                                 {u"name"_s, u"Cheese"_s},
                                                 {u"price"_s, 25.0},
                                                 {u"isMultiSelect"_s, false},
                                                 {u"maxQuantity"_s, 3},
                                                 {u"isRequired"_s, true}}));

    // The reverse of the case above: the flag is on but the one variant is inactive. The list
    // follows the variants, not the flag.
    product.hasVariants = true;
    product.variants = {retired};
    EXPECT_TRUE(QrOrderShared::publicProduct(product)[u"variants"_s].toArray().isEmpty());
}

TEST_F(QrOrderSharedTest, AnOrderBecomesTheTablesLinesAndRaisesTheAlert)
{
    addTable(4);
    addDish(u"tea"_s, 20);
    addDish(u"bun"_s, 35);

    const RestaurantOrder first = order({item(u"tea"_s, 2), item(u"bun"_s)}, 4);
    EXPECT_EQ(first.context.type, OrderType::dineIn);
    EXPECT_EQ(first.context.tableNo, u"4"_s);
    ASSERT_EQ(first.items.size(), 2);
    EXPECT_EQ(first.items[0].product.id, u"tea"_s);
    EXPECT_EQ(first.items[0].qty, 2);
    EXPECT_EQ(first.items[0].printedQty, 0);
    EXPECT_TRUE(first.items[0].fromQrOrder);
    EXPECT_FALSE(first.items[0].specialNotes.has_value());
    EXPECT_EQ(tables->getTable(4)->activeOrderId, first.orderId);

    const RestaurantOrder second = order({item(u"tea"_s)}, 4);
    EXPECT_EQ(second.orderId, first.orderId);
    EXPECT_EQ(second.items.size(), 3); // never merged into the earlier tea
    // An alert counts the units of its own submission, not of the whole table: 2 teas and 1 bun
    // give 3, then the single tea gives 1, not 4.
    EXPECT_EQ(alerts.calls, (QStringList{u"order %1 table 4 units 3"_s.arg(first.orderId),
                                         u"order %1 table 4 units 1"_s.arg(first.orderId)}));
}

// A quantity is placed only as the whole number the guest sent: anything else is refused with
// the reason, never placed as another count.
TEST_F(QrOrderSharedTest, QuantitiesAreCheckedAsNumbersBeforeTheyBecomeCounts)
{
    addTable(1);
    addDish(u"tea"_s, 20);
    const double infinity = std::numeric_limits<double>::infinity();
    const QString atMost = u"You can order at most 99 of an item"_s;
    const QString whole = u"A quantity in your order must be a whole number from 1 to 99"_s;
    const QString notANumber = u"A quantity in your order is not a valid number"_s;
    struct Case
    {
        const char *name;
        QJsonValue qty;
        int expected;    // 0: refused
        QString refusal; // when refused
    };
    // A quantity left out counts as 1, but null or text is refused. Wholeness is checked on the
    // double, so 2.7 and 99.99 are not cut down to 2 and 99. 9.3e18 exceeds a 64-bit integer, and
    // converting it before the check would be undefined. Finite values below 1 get the
    // whole-number message, while both infinities and NaN get the cap message.
    const Case cases[] = {
        {"missing", QJsonValue::Undefined, 1, {}},
        {"one", 1, 1, {}},
        {"a whole number written with a point", 2.0, 2, {}},
        {"the cap", 99, 99, {}},
        {"zero", 0, 0, whole},
        {"negative", -3, 0, whole},
        {"a fraction", 2.7, 0, whole},
        {"just under the next", 99.99, 0, whole},
        {"hugely negative", -1e300, 0, whole},
        {"a text", u"5"_s, 0, notANumber},
        {"null", QJsonValue::Null, 0, notANumber},
        {"above the cap", 100, 0, atMost},
        {"huge", 1e300, 0, atMost},
        {"beyond any integer", 9.3e18, 0, atMost},
        {"infinite", infinity, 0, atMost},
        {"minus infinity", -infinity, 0, atMost},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0, atMost},
    };
    // Accepted cases all go to table 1, so one active order gathers every line and its count shows
    // whether anything was placed. Before the first accepted case there is no order to ask, hence
    // the 0.
    const auto linesNow = [&] {
        return repository->getActiveOrders().isEmpty()
                   ? 0
                   : int(repository->getActiveOrders().first().items.size());
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int linesBefore = linesNow();
        if (c.expected == 0) {
            // A good line goes before the bad one, so this also fails if lines are placed as they
            // are read instead of after all have passed.
            EXPECT_EQ(refusal({item(u"tea"_s, 1), item(u"tea"_s, c.qty)}, 1), c.refusal);
            EXPECT_EQ(linesNow(), linesBefore);
        } else {
            // The returned order also holds the lines of earlier cases, so the one just placed is
            // the last.
            EXPECT_EQ(order({item(u"tea"_s, c.qty)}, 1).items.last().qty, c.expected);
        }
    }
}

// Choices are the product's own: the option and add-ons chosen are placed, and a product offered
// in options without one chosen, or a choice or add-on the product does not have, is refused with
// the reason, the whole order with it.
TEST_F(QrOrderSharedTest, ChoicesAreTakenFromTheProductItself)
{
    addTable(2);
    Product pizza = dish(u"pizza"_s, 300);
    pizza.hasVariants = true;
    ProductVariant large(u"Large"_s, 450);
    ProductVariant retired(u"Retired"_s, 100);
    retired.isActive = false;
    pizza.variants = {large, retired};
    ProductAddOn olives(u"Olives"_s, 30);
    ProductAddOn cheese(u"Cheese"_s, 40);
    pizza.addOns = {olives, cheese};
    products->save(pizza);
    Product other = dish(u"other"_s, 10);
    // Gives this product a valid add-on of its own, so that a later case can send it together with
    // one of pizza's: the foreign one must still sink the line.
    ProductAddOn foreign(u"Foreign"_s, 99);
    other.addOns = {foreign};
    products->save(other);
    addDish(u"tea"_s, 20);

    QJsonObject chosen = item(u"pizza"_s);
    chosen[u"variantId"_s] = retired.id; // any variant of the product, active or not
    // Sent as cheese, olives while the product lists olives, cheese, so the checks below can tell
    // which order wins.
    chosen[u"addOnIds"_s] = QJsonArray{cheese.id, olives.id};
    QJsonObject plainTea = item(u"tea"_s);
    plainTea[u"variantId"_s] = QJsonValue::Null; // a product without options needs none

    const RestaurantOrder placed = order({chosen, plainTea}, 2);
    ASSERT_EQ(placed.items.size(), 2);
    ASSERT_TRUE(placed.items[0].variant.has_value());
    EXPECT_EQ(placed.items[0].variant->id, retired.id);
    ASSERT_EQ(placed.items[0].addOns.size(), 2); // in the product's order
    EXPECT_EQ(placed.items[0].addOns[0].id, olives.id);
    EXPECT_EQ(placed.items[0].addOns[1].id, cheese.id);
    EXPECT_FALSE(placed.items[1].variant.has_value());

    const auto with = [&](const QString &product, const QString &key, const QJsonValue &value) {
        QJsonObject line = item(product);
        line[key] = value;
        return line;
    };
    const QString noChoice = u"Choose one option for each item that has options"_s;
    const QString goneChoice = u"A choice in your order is no longer available"_s;
    const QString goneAddOn = u"An add-on in your order is no longer available"_s;
    struct Case
    {
        const char *name;
        QJsonObject line;
        QString refusal;
    };
    // A missing and a null option both mean that no choice was made. A value that was sent but
    // matches no variant, be it an unknown id or the number 3, means the choice is gone. Tea has
    // no options, so even a real variant id of pizza is refused there.
    const Case cases[] = {
        {"no option chosen", item(u"pizza"_s), noChoice},
        {"a null option", with(u"pizza"_s, u"variantId"_s, QJsonValue::Null), noChoice},
        {"an unknown option", with(u"pizza"_s, u"variantId"_s, u"nope"_s), goneChoice},
        {"an option that is no text", with(u"pizza"_s, u"variantId"_s, 3), goneChoice},
        {"an option of a product without options", with(u"tea"_s, u"variantId"_s, large.id),
         goneChoice},
        {"another product's add-on",
         with(u"other"_s, u"addOnIds"_s, QJsonArray{foreign.id, olives.id}), goneAddOn},
        {"an unknown add-on", with(u"tea"_s, u"addOnIds"_s, QJsonArray{u"nope"_s}), goneAddOn},
        {"an add-on that is no text", with(u"tea"_s, u"addOnIds"_s, QJsonArray{42}), goneAddOn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each bad line is sent behind a valid pizza, which must be dropped with it; the order
        // then keeps the 2 lines placed before the loop.
        EXPECT_EQ(refusal({chosen, c.line}, 2), c.refusal);
    }
    EXPECT_EQ(repository->getActiveOrders().first().items.size(), 2) << "nothing more placed";
}

TEST_F(QrOrderSharedTest, ARefusedOrderChangesNothing)
{
    addTable(3);
    addDish(u"tea"_s, 20);
    Product off = dish(u"off"_s, 50);
    off.isActive = false;
    products->save(off);
    const QJsonObject valid = item(u"tea"_s);
    QJsonArray tooMany;
    // Counting from 0 up to and including the cap gives one item too many, 51 for a cap of 50;
    // removing the last leaves exactly the cap.
    for (int i = 0; i <= QrOrderShared::MaxItemsPerOrder; ++i)
        tooMany.append(valid);
    QJsonArray atTheCap = tooMany;
    atTheCap.removeLast();

    struct Case
    {
        const char *name;
        QJsonArray items;
        int table;
        QString message;
    };
    // An unknown, inactive or absent product id gets one fixed sentence that does not repeat the
    // id, so markup sent as an id is not echoed. Wrong JSON types, such as text for an object or 7
    // for an id, get a "could not be read" message instead.
    const Case cases[] = {
        {"an unknown table", {valid}, 8, u"Table 8 not found"_s},
        {"no items", {}, 3, u"No items in order"_s},
        {"an unknown product after three good ones",
         {valid, valid, valid, item(u"<script>alert(1)</script>"_s)},
         3,
         u"An item in your order is no longer available"_s},
        {"an inactive product",
         {valid, item(u"off"_s)},
         3,
         u"An item in your order is no longer available"_s},
        {"no product id",
         {valid, QJsonObject{{u"qty"_s, 1}}},
         3,
         u"An item in your order is no longer available"_s},
        {"more items than an order holds", tooMany, 3, u"An order can hold at most 50 items"_s},
        {"an item that is not an object",
         {valid, u"tea"_s},
         3,
         u"An item in your order could not be read"_s},
        {"a product id that is a number",
         {valid, QJsonObject{{u"productId"_s, 7}}},
         3,
         u"An item in your order could not be read"_s},
        {"add-ons that are not a list",
         {QJsonObject{{u"productId"_s, u"tea"_s}, {u"addOnIds"_s, u"x"_s}}},
         3,
         u"The add-ons of an item in your order could not be read"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.items, c.table), c.message);
    }

    EXPECT_TRUE(repository->getActiveOrders().isEmpty());
    EXPECT_FALSE(tables->getTable(3)->hasActiveOrder());
    EXPECT_TRUE(alerts.calls.isEmpty());

    // Runs last because it places an order, which the checks above would see. The cap itself is
    // allowed, and 50 equal lines stay 50 instead of merging.
    EXPECT_EQ(order(atTheCap, 3).items.size(), QrOrderShared::MaxItemsPerOrder);
}

TEST_F(QrOrderSharedTest, OnlyTheTablesOwnTokenMatches)
{
    addTable(1);
    addTable(2);
    addTable(3); // never given a token
    const QString one = tables->getOrCreateQrToken(1);
    const QString two = tables->getOrCreateQrToken(2);

    EXPECT_TRUE(shared->tokenMatchesTable(1, one));
    // Table 2's token is real but belongs elsewhere. The next three are one character short, one
    // too long and in capitals: only the full text in its exact case matches.
    EXPECT_FALSE(shared->tokenMatchesTable(1, two));
    EXPECT_FALSE(shared->tokenMatchesTable(1, one.left(one.size() - 1)));
    EXPECT_FALSE(shared->tokenMatchesTable(1, one + u"x"_s));
    EXPECT_FALSE(shared->tokenMatchesTable(1, one.toUpper()));
    EXPECT_FALSE(shared->tokenMatchesTable(3, u""_s));
    // Table 9 does not exist; the answer is a plain false, not an exception.
    EXPECT_FALSE(shared->tokenMatchesTable(9, one));

    TableModel blank = *tables->getTable(3);
    blank.qrToken = u""_s;
    tables->save(blank);
    EXPECT_FALSE(shared->tokenMatchesTable(3, u""_s));
}
