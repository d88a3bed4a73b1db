/*
 * Drives the small widgets around the cart with made-up figures and taps and compares what they
 * show or report. The breakdown tests push a set of figures into one panel and read the rows or
 * the child label back; the last test wires recording callbacks into the tab strips and checks the
 * order in which clicks arrive. The bill arithmetic is not worked out here, since each case
 * supplies its amounts ready made. The stores and the cart of the fixture are built for each test
 * but not used directly.
 */
#include "cart_ui_fixture.h"

#include "features/billing/ui/cart_strips.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace {
using Rows = QList<QPair<QString, QString>>;
// Adds nothing to the fixture; it gives these tests a suite name of their own and keeps that name
// local to the file.
class CartStripsTest : public CartUiFixture
{
};
} // namespace

TEST_F(CartStripsTest, BreakdownRowsFollowTheFigures)
{
    struct Case
    {
        const char *name;
        PriceBreakdownPanel::Figures figures;
        Rows rows;
    };
    // subtotal, discount, its amount, after discount, GST on, rate, GST, service %, service,
    // round-off, total
    const auto figures = [](double sub, DiscountInfo d, double dAmount, double after, bool gst,
                            double rate, double tax, double scPct, double sc, double roundOff,
                            double total) {
        // Starts from a default Figures, so a field not set here, such as gstinMissing, keeps its
        // default in the row cases.
        PriceBreakdownPanel::Figures f;
        f.subtotal = sub;
        f.discount = d;
        f.discountAmount = dAmount;
        f.subtotalAfterDiscount = after;
        f.gstEnabled = gst;
        f.gstPercent = rate;
        f.gstAmount = tax;
        f.serviceChargePercent = scPct;
        f.serviceChargeAmount = sc;
        f.roundOff = roundOff;
        f.total = total;
        return f;
    };
    // With a discount value of 0 neither the discount row nor the "after discount" row is
    // expected.
    const DiscountInfo none{0, DiscountType::percentage};
    // The label and the amount of a percentage discount are rounded differently: 12.5 reads "13%"
    // while its amount keeps two decimals, ₹25.00. The third case passes a tax of 9.98 with GST
    // off and a service charge of 4 at 0 %, so it proves that the switch and the percentage decide
    // about the rows, not the amounts.
    const Case cases[] = {
        {"a fixed discount of 50",
         figures(300, {50, DiscountType::fixed}, 50, 250, false, 0, 0, 0, 0, 0, 250),
         {{u"Subtotal"_s, u"₹300.00"_s}, {u"Discount (₹50)"_s, u"-₹50.00"_s},
          {u"Subtotal after Discount"_s, u"₹250.00"_s}, {u"TOTAL"_s, u"₹250.00"_s}}},
        {"12.5 % shown without decimals, amount with two",
         figures(200, {12.5, DiscountType::percentage}, 25, 175, false, 0, 0, 0, 0, 0, 175),
         {{u"Subtotal"_s, u"₹200.00"_s}, {u"Discount (13%)"_s, u"-₹25.00"_s},
          {u"Subtotal after Discount"_s, u"₹175.00"_s}, {u"TOTAL"_s, u"₹175.00"_s}}},
        {"GST off and no service charge hide their rows even with amounts; round-off shows",
         figures(199.6, none, 0, 199.6, false, 5, 9.98, 0, 4, -0.6, 199),
         {{u"Subtotal"_s, u"₹199.60"_s}, {u"Round Off"_s, u"-₹0.60"_s}, {u"TOTAL"_s, u"₹199.00"_s}}},
        {"GST, service charge, no round-off",
         figures(100, none, 0, 100, true, 5, 5.25, 5, 5, 0, 110.25),
         {{u"Subtotal"_s, u"₹100.00"_s}, {u"GST (5%)"_s, u"₹5.25"_s},
          {u"Service Charge"_s, u"₹5.00"_s}, {u"TOTAL"_s, u"₹110.25"_s}}},
    };
    // One panel takes all the cases in turn, so a row left over from the case before would make
    // the comparison fail.
    PriceBreakdownPanel panel;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        panel.setFigures(c.figures);
        EXPECT_EQ(panel.rows(), c.rows);
    }
    // Minus zero compares equal to zero but carries a sign bit, which must not show up as
    // "-₹0.00". A real negative has its minus before the currency sign.
    EXPECT_EQ(PriceBreakdownPanel::amountText(-0.0), u"₹0.00"_s);
    EXPECT_EQ(PriceBreakdownPanel::amountText(-0.4), u"-₹0.40"_s);
}

// A bill without GST because no GSTIN is applied says so, where the GST row would be; with GST
// on, or switched off by the owner with a GSTIN applied, nothing is said.
TEST_F(CartStripsTest, ABillWithoutGstForWantOfAGstinSaysWhy)
{
    struct Case
    {
        const char *name;
        bool gstEnabled, gstinMissing, saysWhy;
    };
    const Case cases[] = {
        {"no GSTIN", false, true, true},
        {"GST switched off with a GSTIN", false, false, false},
        {"GST on", true, false, false},
    };
    PriceBreakdownPanel panel;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PriceBreakdownPanel::Figures f;
        f.subtotal = f.subtotalAfterDiscount = f.total = 100;
        f.gstEnabled = c.gstEnabled;
        f.gstinMissing = c.gstinMissing;
        panel.setFigures(f);
        // A label released with deleteLater stays a child of the panel until its deferred delete
        // runs. Without this flush findChild could still find the note of the first case while the
        // second is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *why = panel.findChild<QLabel *>(u"noGstinNote"_s);
        EXPECT_EQ(why != nullptr, c.saysWhy);
        if (why) {
            EXPECT_EQ(why->text(),
                      u"No GST on this bill: no GSTIN is applied (Settings › Tax & GST)"_s);
        }
    }
}

TEST_F(CartStripsTest, TabsAndChipHandTapsBack)
{
    QList<int> picked;
    OrderTypeTabs types([&picked](int tab) { picked << tab; });
    types.setSelected(1);
    // A tap on the tab that is already selected is still reported, whereas setSelected is silent:
    // a report from it would make the list 1, 1, 2.
    click(types.tab(1)); // the selected tab again
    click(types.tab(2));
    EXPECT_EQ(picked, (QList<int>{1, 2}));
    // Tab 1 is still selected after the click on tab 2. The strip only reports the tap, and the
    // owner moves the selection with setSelected.
    EXPECT_TRUE(types.tab(1)->isSelected());

    QStringList taps;
    CartTopTabs top;
    // Only tab 1 is expected to come through onTab here; tab 3 runs onAddItem and tab 4 the clear
    // action. The empty onClear stands for an owner that has nothing to clear yet.
    top.setActions({.onTab = [&taps](int n) { taps << u"tab %1"_s.arg(n); },
                    .onAddItem = [&taps] { taps << u"add"_s; },
                    .onClear = {},
                    .onTable = [&taps] { taps << u"table"_s; }});
    click(top.tab(4)); // no clear action: nothing
    click(top.tab(3));
    click(top.tab(1));
    click(top.tableChip());
    // Sets the clear action on its own after setActions; the add and table taps recorded earlier
    // came from the actions given there.
    top.setClearAction([&taps] { taps << u"clear"_s; });
    click(top.tab(4));
    // The first click on tab 4 left no entry, so "clear" appears once and last.
    EXPECT_EQ(taps, (QStringList{u"add"_s, u"tab 1"_s, u"table"_s, u"clear"_s}));
    EXPECT_EQ(top.tab(4)->toolTip(), u"Clear Cart (F4)"_s);
    EXPECT_EQ(top.tableChip()->shownText(), u"Assign Table"_s);
    top.setTableNumber(12);
    EXPECT_EQ(top.tableChip()->shownText(), u"Table 12"_s);
    top.setSelectedTab(2);
    EXPECT_TRUE(top.tab(2)->isSelected());
    EXPECT_FALSE(top.tab(1)->isSelected());
}
