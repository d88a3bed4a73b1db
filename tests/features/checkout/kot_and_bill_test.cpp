// The combined KOT & Bill of the cart ("Save & Print", and the settle panel's "Print KOT &
// Bill"): the kitchen part carries only what the kitchen has not had, the bill every line.
#include "checkout_fixture.h"

#include "features/printing/printer_manager.h"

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

    // A bill alone, and F8's own ticket, carry no separate kitchen lines.
    const RestaurantOrder order = tableOrder(8, {line(dal, 2, 1)});
    const OrderSummary bill = OrderSummaryHelper::buildSummary(*orders->getById(order.orderId),
                                                               GstSettings::from(settings));
    for (const ReceiptType type : {ReceiptType::customer, ReceiptType::kot}) {
        const auto result =
            helper->processCheckout(&screen, std::nullopt, true, false, order.orderId, type, bill);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->receipt.kotItems.has_value());
    }
}
