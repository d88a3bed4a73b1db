// The combined KOT & Bill of the cart ("Save & Print", and the settle panel's "Print KOT &
// Bill"): the kitchen part carries only what the kitchen has not had, the bill every line.
#include "checkout_fixture.h"

#include "features/printing/printer_manager.h"
#include "features/printing/receipt_formatter.h"

using namespace Qt::StringLiterals;

namespace {

struct KitchenLine
{
    QString name;
    int qty;
    friend bool operator==(const KitchenLine &, const KitchenLine &) = default;
};

std::ostream &operator<<(std::ostream &out, const KitchenLine &line)
{
    return out << line.name.toStdString() << " x" << line.qty;
}

// A stored line: its units, those the kitchen has, and whether they reached it at `now`.
struct Stored
{
    QString name;
    int qty;
    int printedQty;
    bool sentNow;
    friend bool operator==(const Stored &, const Stored &) = default;
};

std::ostream &operator<<(std::ostream &out, const Stored &line)
{
    return out << line.name.toStdString() << " " << line.printedQty << "/" << line.qty
               << (line.sentNow ? " now" : "");
}

QList<KitchenLine> kitchenLines(const QList<ReceiptItem> &items)
{
    QList<KitchenLine> lines;
    for (const ReceiptItem &item : items)
        lines.append({item.name, item.qty});
    return lines;
}

} // namespace

class KotAndBillTest : public CheckoutFixture
{
};

// Lines already sent with F8 used to reach the kitchen again on the KOT part, as if new.
TEST_F(KotAndBillTest, TheKitchenPartListsOnlyUnitsNotYetSent)
{
    const Product dal = dish(u"p-dal"_s, u"Dal Makhani"_s, 180);
    const Product roti = dish(u"p-roti"_s, u"Tandoori Roti"_s, 25);
    const Product lassi = dish(u"p-lassi"_s, u"Sweet Lassi"_s, 90);
    struct Case
    {
        const char *name;
        int table;
        QList<CartItem> lines;
        bool settle;
        QList<KitchenLine> kitchen;
    };
    const Case cases[] = {
        {"save and print, some units sent", 5,
         {line(dal, 3, 1), line(roti, 2, 2), line(lassi, 1, 0)}, false,
         {{u"Dal Makhani"_s, 2}, {u"Sweet Lassi"_s, 1}}},
        {"settle with KOT and bill, nothing sent yet", 6, {line(dal, 1), line(roti, 4)}, true,
         {{u"Dal Makhani"_s, 1}, {u"Tandoori Roti"_s, 4}}},
        {"settle, everything sent already: no kitchen part", 7,
         {line(dal, 2, 2), line(roti, 4, 4)}, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RestaurantOrder order = tableOrder(c.table, c.lines);
        const OrderSummary bill = c.settle ? paidInCash(order.orderId)
                                           : OrderSummaryHelper::buildSummary(
                                                 *orders->getById(order.orderId),
                                                 GstSettings::from(settings));
        const auto result = helper->processCheckout(&screen, std::nullopt, true, c.settle,
                                                    order.orderId, ReceiptType::kotAndCustomer,
                                                    bill);
        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->receipt.kotItems.has_value());
        EXPECT_EQ(kitchenLines(*result->receipt.kotItems), c.kitchen);
        EXPECT_EQ(result->receipt.items.size(), c.lines.size()); // the bill lists every line
        EXPECT_EQ(PrinterManager::printableParts(ReceiptType::kotAndCustomer, result->receipt),
                  c.kitchen.isEmpty() ? QList{ReceiptType::customer}
                                      : (QList{ReceiptType::kot, ReceiptType::customer}));
    }

    // A bill alone carries no separate kitchen lines.
    const RestaurantOrder order = tableOrder(8, {line(dal, 2, 1)});
    const OrderSummary bill = OrderSummaryHelper::buildSummary(*orders->getById(order.orderId),
                                                               GstSettings::from(settings));
    const auto result = helper->processCheckout(&screen, std::nullopt, true, false, order.orderId,
                                                ReceiptType::customer, bill);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->receipt.kotItems.has_value());
}

// Table 3's second round raised Butter Naan from 3 to 4 and Garlic Naan from 1 to 2: F8's ticket
// printed "Butter Naan 4" and "Garlic Naan 2", and the kitchen cooked both lines again. The
// ticket carries the new units alone; once it printed they reach the kitchen as a round of their
// own, stamped with the ticket's time, and a retry finds nothing left to send.
// A kitchen ticket of a later round lists only its new units; the order's stored total stays
// the whole bill's (it had become the total of the ticket's units, which the account and the
// other tills then showed as the running bill's amount).
TEST_F(KotAndBillTest, AKitchenTicketLeavesTheBillsTotalAsTheWholeBill)
{
    const Product dal = dish(u"p-dal"_s, u"Dal Makhani"_s, 180);
    const Product roti = dish(u"p-roti"_s, u"Tandoori Roti"_s, 25);
    const RestaurantOrder order = tableOrder(5, {line(dal, 3, 1), line(roti, 2, 2)});
    const auto print = [&](ReceiptType type) {
        const OrderSummary bill = OrderSummaryHelper::buildSummary(*orders->getById(order.orderId),
                                                                   GstSettings::from(settings));
        ASSERT_TRUE(
            helper->processCheckout(&screen, std::nullopt, true, false, order.orderId, type, bill));
    };
    print(ReceiptType::customer);
    const std::optional<double> whole = orders->getById(order.orderId)->finalTotal;
    ASSERT_TRUE(whole);
    print(ReceiptType::kot);
    EXPECT_EQ(orders->getById(order.orderId)->finalTotal, whole);
}

// A printed bill stored the total of its lines with tax, before the discount and the round-off,
// while every other save stores what the bill asks to be paid: the running bill's amount on the
// board and at the account went from ₹458 to ₹509.25 and back as the bill was printed and
// edited. A print stores the payable total, as the bill itself prints it.
TEST_F(KotAndBillTest, APrintedBillStoresTheTotalItAsksToBePaid)
{
    const Product dal = dish(u"p-dal"_s, u"Dal Makhani"_s, 180);
    const Product roti = dish(u"p-roti"_s, u"Tandoori Roti"_s, 25);
    const RestaurantOrder made = tableOrder(9, {line(dal, 2, 0), line(roti, 5, 0)});
    orders->save(orders->getById(made.orderId)
                     ->copyWith({.discountPercent = 10.0,
                                 .discountType = DiscountType::percentage}));
    const RestaurantOrder order = *orders->getById(made.orderId);
    const OrderSummary bill =
        OrderSummaryHelper::buildSummary(order, GstSettings::from(settings));
    ASSERT_GT(bill.discountAmount, 0.0);
    const auto printed = helper->processCheckout(&screen, std::nullopt, true, false, order.orderId,
                                                 ReceiptType::customer, bill);
    ASSERT_TRUE(printed.has_value());
    EXPECT_DOUBLE_EQ(printed->receipt.finalTotal, bill.grandTotal);
    EXPECT_EQ(orders->getById(order.orderId)->finalTotal, bill.grandTotal);
}

TEST_F(KotAndBillTest, AKitchenTicketCarriesOnlyTheNewUnitsAsARoundOfTheirOwn)
{
    const Product butter = dish(u"p-bn"_s, u"Butter Naan"_s, 60);
    const Product garlic = dish(u"p-gn"_s, u"Garlic Naan"_s, 70);
    const Product dal = dish(u"p-dal"_s, u"Dal Makhani"_s, 180);
    const RestaurantOrder order =
        tableOrder(3, {line(butter, 4, 3), line(garlic, 2, 1), line(dal, 2, 2)});
    const OrderSummary bill = OrderSummaryHelper::buildSummary(*orders->getById(order.orderId),
                                                               GstSettings::from(settings));
    const auto ticket = helper->processCheckout(&screen, std::nullopt, true, false, order.orderId,
                                                ReceiptType::kot, bill);
    ASSERT_TRUE(ticket.has_value());
    ASSERT_TRUE(ticket->receipt.kotItems.has_value());
    EXPECT_EQ(kitchenLines(*ticket->receipt.kotItems),
              (QList<KitchenLine>{{u"Butter Naan"_s, 1}, {u"Garlic Naan"_s, 1}}));
    const QString printed = ReceiptFormatter::previewKot(ticket->receipt, 48);
    EXPECT_FALSE(printed.contains(u"Dal Makhani"_s)) << printed.toStdString();

    const QDateTime tapped = now;
    now = now.addSecs(90);
    helper->markTicketSent(order.orderId, *ticket);
    QList<Stored> stored;
    for (const CartItem &item : orders->getById(order.orderId)->items)
        stored.append({item.product.name, item.qty, item.printedQty, item.addedAt == now});
    EXPECT_EQ(stored, (QList<Stored>{{u"Butter Naan"_s, 3, 3, false},
                                     {u"Butter Naan"_s, 1, 1, true},
                                     {u"Garlic Naan"_s, 1, 1, false},
                                     {u"Garlic Naan"_s, 1, 1, true},
                                     {u"Dal Makhani"_s, 2, 2, false}}));
    EXPECT_NE(tapped, now);
    EXPECT_FALSE(helper->kitchenTicketNow(order.orderId, ticket->receipt).has_value());

    // A third round: a retry of the old ticket would now carry the one new Dal alone.
    RestaurantOrder more = *orders->getById(order.orderId);
    more.items[4].qty = 3;
    orders->save(more);
    const auto retry = helper->kitchenTicketNow(order.orderId, ticket->receipt);
    ASSERT_TRUE(retry.has_value());
    EXPECT_EQ(kitchenLines(*retry->receipt.kotItems), (QList<KitchenLine>{{u"Dal Makhani"_s, 1}}));
}
