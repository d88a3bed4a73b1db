/*
 * Pins how a bill total is divided among guests and which typed texts count as an amount. Small
 * builders make cart lines and pull the bare amounts out of the groups, so the split tests compare
 * a whole list of shares at once. Those list comparisons are exact, so a share that is off by a
 * binary rounding error fails as surely as one off by a paisa.
 */
#include "features/checkout/amount_text.h"
#include "features/checkout/split_bill.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The name doubles as the product id, so lines meant as distinct products need different names.
CartItem line(const QString &name, double price, int qty)
{
    CartItem item;
    item.product.id = name;
    item.product.name = name;
    item.product.price = price;
    item.qty = qty;
    return item;
}

QList<double> amounts(const QList<SplitGroup> &groups)
{
    QList<double> out;
    for (const SplitGroup &g : groups)
        out << g.amount;
    return out;
}

double sum(const QList<SplitGroup> &groups)
{
    double s = 0;
    for (const SplitGroup &g : groups)
        s += g.amount;
    return s;
}

TEST(SplitBill, EvenSharesAreWholePaiseWithTheRestOnTheLastGuest)
{
    struct Case
    {
        double total;
        int guests;
        QList<double> shares;
    };
    // Shares are cut down to the paisa and the last guest takes the rest: 99.99 / 2 is 49.995, so
    // 49.99 and 50.00; 0.05 among ten is half a paisa each, so nine zeros and 0.05.
    const Case cases[] = {
        {100, 3, {33.33, 33.33, 33.34}},
        {99.99, 2, {49.99, 50.00}},
        // 23 / 5 * 100 is 459.99999… in binary: the shares must still be 4.60.
        {23, 5, {4.60, 4.60, 4.60, 4.60, 4.60}},
        {0.05, 10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.05}},
        {0, 2, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " / " << c.guests);
        const QList<SplitGroup> groups = SplitBill::evenSplit(c.total, c.guests);
        EXPECT_EQ(amounts(groups), c.shares);
        EXPECT_EQ(groups.first().label, u"Guest 1"_s);
        EXPECT_EQ(groups.last().label, u"Guest "_s + QString::number(c.guests));
    }
}

TEST(SplitBill, ItemSharesFollowTheValueOfEachGuestsLines)
{
    // Thali is worth 600 and Lassi 400, so of 992 the guests owe 60% and 40%: 595.20 and 396.80.
    // The index list names the guest, counted from 0, of the line at the same position.
    const QList<CartItem> items = {line(u"Thali"_s, 300, 2), line(u"Lassi"_s, 100, 4)};
    EXPECT_EQ(amounts(SplitBill::itemSplit(992, items, {0, 1}, 2)), (QList<double>{595.20, 396.80}));
    EXPECT_EQ(amounts(SplitBill::itemSplit(992, items, {0, 0}, 3)), (QList<double>{992, 0, 0}));
}

// The rounding remainder belongs to the last guest who has lines: a guest without lines is
// never handed a paisa.
TEST(SplitBill, AGuestWithoutLinesPaysNothing)
{
    const QList<CartItem> items = {line(u"A"_s, 100, 1), line(u"B"_s, 100, 1),
                                   line(u"C"_s, 100, 1)};
    const QList<SplitGroup> groups = SplitBill::itemSplit(100, items, {0, 1, 2}, 4);
    EXPECT_EQ(amounts(groups), (QList<double>{33.33, 33.33, 33.34, 0}));
    EXPECT_DOUBLE_EQ(sum(groups), 100);

    // Lines on guests 1 and 3 only: guest 2 and 4 pay nothing, guest 3 takes the remainder.
    const QList<SplitGroup> gaps = SplitBill::itemSplit(10, items, {0, 2, 2}, 4);
    EXPECT_EQ(amounts(gaps), (QList<double>{3.33, 0, 6.67, 0}));
}

TEST(SplitBill, FreeLinesFallBackToTheEvenSplit)
{
    // Lines worth 0 in total give no proportions to divide by, so all three guests share, even
    // those without a line.
    const QList<CartItem> items = {line(u"Water"_s, 0, 2)};
    EXPECT_EQ(amounts(SplitBill::itemSplit(100, items, {0}, 3)),
              (QList<double>{33.33, 33.33, 33.34}));
}

TEST(AmountText, OnlyDigitsAndOnePointAreAmounts)
{
    struct Case
    {
        QString text;
        bool acceptable;
        std::optional<double> value;
    };
    const Case cases[] = {
        {u""_s, true, std::nullopt},     {u"."_s, true, std::nullopt},
        {u"12"_s, true, 12.0},           {u"12.50"_s, true, 12.5},
        {u".5"_s, true, 0.5},            {u"-100"_s, false, std::nullopt},
        {u"+5"_s, false, std::nullopt},  {u"inf"_s, false, std::nullopt},
        {u"nan"_s, false, std::nullopt}, {u"1e3"_s, false, std::nullopt},
        {u"1.2.3"_s, false, std::nullopt}, {u" 5"_s, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(AmountText::isAcceptable(c.text), c.acceptable);
        EXPECT_EQ(AmountText::read(c.text), c.value);
    }
}

} // namespace
