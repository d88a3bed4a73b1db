// Docket tiles, ledger rows, the dashed rule and the details sheet, as a cashier reads them.
#include "board_fixture.h"

#include <QImage>
#include <QMenu>
#include <QPainter>

using namespace Qt::StringLiterals;
using namespace ActiveOrdersScreenState;

namespace {

// Each test builds an order with `make`, turns it into widget inputs with `inputs`, and reads back
// what a tile, a row or the sheet shows. Button effects are observed through two logs: `opened`
// for opening the order, and `runner.calls` for the other actions tested here. The times checked
// are measured against `localNow`, so they don't depend on how fast the test runs.
class OrderTilesTest : public BoardFixture
{
protected:
    // Totals are computed here from `o` as it stands, so a test must finish adding lines before
    // calling this. After a later change to the order, build the inputs again and pass them to
    // `setInputs`.
    BoardOrderInputs inputs(const RestaurantOrder &o, int stage, int position = 1)
    {
        BoardOrderInputs in;
        in.order = o;
        in.position = position;
        in.totals = calculateOrderTotals(o, settings);
        in.gstEnabled = settings.gstEnabled;
        in.gstRate = settings.gstRate.value_or(0);
        in.actions = actionsFor(stage, o, host, runner,
                                [this](const RestaurantOrder &x) { opened << x.orderId; });
        // The order is captured by value because the lambda is run later, from a click, when the
        // reference passed to this function may no longer be valid.
        in.cancelAction = [this, o] { runner.calls << u"cancel "_s + o.orderId; };
        return in;
    }
    // The default age of 300 seconds is what later shows as "05:00" on a tile and "5m ago" on the
    // sheet. Pass zero `lines` to get an empty order and fill in specific dishes.
    RestaurantOrder make(const QString &id, OrderContext context, OrderStatus status,
                         int lines = 1, int secondsAgo = 300)
    {
        RestaurantOrder o = RestaurantOrder::create(id, std::move(context),
                                                    localNow.addSecs(-secondsAgo));
        o.status = status;
        // Every line gets its own dish name, because lines of the same dish are merged on the
        // board. With one shared name, an order of 7 lines would show as a single row and the
        // overflow counts could not be tested.
        for (int i = 0; i < lines; ++i)
            o.items << line(u"Dish %1"_s.arg(i + 1), 100, 1);
        return o;
    }
    DocketOrderTile *tile(const RestaurantOrder &o, int stage, int position = 1)
    {
        auto *t = new DocketOrderTile(inputs(o, stage, position), localNow, host);
        t->resize(320, DocketOrderTile::tileHeight);
        t->show();
        return t;
    }
    OrderLedgerRow *row(const RestaurantOrder &o, int stage)
    {
        auto *r = new OrderLedgerRow(inputs(o, stage), localNow, host);
        r->resize(1400, OrderLedgerRow::rowHeight);
        r->show();
        return r;
    }
    // The money figures are passed straight in and are not derived from `o`, so the sheet tests
    // check how amounts are displayed, not how they are calculated. The fixed 5 is the rate seen
    // in "GST (5%)", and the defaults do not depend on the dishes in the order.
    ScaledOrderDetailsSheet *sheet(const RestaurantOrder &o, bool gst = false, double gstAmount = 0,
                                   double service = 0, double total = 315, double roundOff = 0)
    {
        return ScaledOrderDetailsSheet::show(host, gst, o, gstAmount, 5, service, 300, total,
                                             roundOff, localNow);
    }
};

} // namespace

TEST_F(OrderTilesTest, DocketShowsFourLinesAndCountsTheRest)
{
    struct Case
    {
        int lines;
        int shown;
        QString more;
    };
    // Four lines is the largest order that fits without a count. Five is the first to overflow and
    // checks the singular "item"; seven gives 7 - 4 = 3 and checks the plural.
    const Case cases[] = {{4, 4, QString()}, {5, 4, u"+1 item more"_s}, {7, 4, u"+3 items more"_s}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        DocketOrderTile *t = tile(make(u"A"_s, OrderContext::dineIn(u"4"_s), OrderStatus::preparing,
                                       c.lines), 1);
        const QStringList lines = t->itemLines();
        // The count is an extra entry after the dishes, so 4 lines give 4 entries, while 5 and 7
        // lines both give 5.
        EXPECT_EQ(lines.size(), c.shown + (c.more.isEmpty() ? 0 : 1));
        EXPECT_EQ(lines.first(), u"1× Dish 1\t₹100.00"_s);
        // When nothing overflows the last entry is a dish, so an empty text is compared instead;
        // the size check above already proves that no count was added.
        EXPECT_EQ(c.more.isEmpty() ? QString() : lines.last(), c.more);
    }
}

TEST_F(OrderTilesTest, LedgerSummaryShowsThreeLinesAndCountsTheRest)
{
    struct Case
    {
        int lines;
        QString more;
    };
    const Case cases[] = {{3, QString()}, {4, u"+1 item more"_s}, {6, u"+3 items more"_s}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        // The summary is computed without creating a row. Unlike the docket, it returns the count
        // in its own field, so the dish text is the same in all three cases and only `more`
        // changes.
        const auto summary = OrderLedgerRow::itemsSummary(
            make(u"A"_s, OrderContext::dineIn(u"4"_s), OrderStatus::preparing, c.lines));
        EXPECT_EQ(summary.text, u"1× Dish 1, 1× Dish 2, 1× Dish 3"_s);
        EXPECT_EQ(summary.more, c.more);
    }
}

// A dish sent to the kitchen in two rounds is two lines of the order; the board lists it once,
// as the bill does, its units summed.
TEST_F(OrderTilesTest, ADishOfTwoKitchenRoundsIsListedOnce)
{
    RestaurantOrder o = make(u"A"_s, OrderContext::dineIn(u"4"_s), OrderStatus::preparing, 0);
    // The two naan lines surround the dal, so the merge must find a match that is not adjacent.
    // The merged dish keeps the place of its first line: 3 + 2 = 5 naan, at 5 × 60 = ₹300, ahead
    // of the dal.
    o.items << line(u"Butter Naan"_s, 60, 3) << line(u"Dal Makhani"_s, 240, 1)
            << line(u"Butter Naan"_s, 60, 2);
    EXPECT_EQ(OrderLedgerRow::itemsSummary(o).text, u"5× Butter Naan, 1× Dal Makhani"_s);
    EXPECT_EQ(OrderTileLook::itemsBrief(o), u"5× Butter Naan, 1× Dal Makhani"_s);
    EXPECT_EQ(tile(o, 1)->itemLines(),
              (QStringList{u"5× Butter Naan\t₹300.00"_s, u"1× Dal Makhani\t₹240.00"_s}));
}

TEST_F(OrderTilesTest, DocketLineAmountIsTheVariantPriceTimesQuantity)
{
    RestaurantOrder o = make(u"A"_s, OrderContext::dineIn(u"4"_s), OrderStatus::preparing, 0);
    CartItem item = line(u"Biryani"_s, 150, 2);
    // The variant's 120 replaces the item's 150 rather than adding to it, so the docket line is 2
    // × 120 = ₹240. The add-ons are charged per unit: 2 × (120 + 30 + 15) = ₹330 in the total.
    item.variant = ProductVariant(u"Half"_s, 120);
    item.addOns << ProductAddOn(u"Raita"_s, 30) << ProductAddOn(u"Egg"_s, 15);
    o.items << item;
    DocketOrderTile *t = tile(o, 1);
    EXPECT_EQ(t->itemLines(), QStringList{u"2× Biryani (Half)\t₹240.00"_s});
    EXPECT_EQ(t->totalText(), u"TOTAL ₹330.00"_s); // the total keeps the add-ons
    // The details sheet prices the line with its add-ons.
    auto *s = sheet(o);
    EXPECT_TRUE(s->shownTexts().contains(u"₹330.00"_s));
}

TEST_F(OrderTilesTest, ElapsedFormatsAcrossTheHour)
{
    struct Case
    {
        int seconds;
        QString docket;
        QString ledger;
    };
    // At 3600 seconds the docket switches from two fields to three and the ledger starts to show
    // hours. The ledger drops seconds without rounding, so 59:59 stays "59m". Hours are not turned
    // into days: 360,061 seconds is 100:01:01.
    const Case cases[] = {{59 * 60 + 59, u"59:59"_s, u"59m"_s},
                          {60 * 60, u"01:00:00"_s, u"1h 0m"_s},
                          {5, u"00:05"_s, u"0m"_s},
                          {-3, u"00:03"_s, u"0m"_s}, // a clock a little ahead: no minus sign
                          {100 * 3600 + 61, u"100:01:01"_s, u"100h 1m"_s}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        // A negative case puts the creation time after `localNow`, as when the order was stamped
        // by a clock running ahead.
        const QDateTime created = localNow.addSecs(-c.seconds);
        EXPECT_EQ(DocketOrderTile::formatElapsed(created, localNow), c.docket);
        EXPECT_EQ(OrderLedgerRow::formatElapsed(created, localNow), c.ledger);
    }
}

// The tile and the row time an order from its first kitchen ticket, not from its bill's opening.
TEST_F(OrderTilesTest, TimersCountFromTheFirstKitchenTicket)
{
    // The bill has been open for 40 minutes but its first ticket is 90 seconds old. Timing from
    // the bill would give "40:00" and "40m"; timing from the ticket gives "01:30" and "1m", and
    // the row is not overdue.
    RestaurantOrder o =
        make(u"TK"_s, OrderContext::quickBill(), OrderStatus::preparing, 1, 40 * 60);
    o.preparingSince = localNow.addSecs(-90);
    EXPECT_EQ(tile(o, 1)->elapsedText(), u"01:30"_s);
    OrderLedgerRow *r = row(o, 1);
    EXPECT_EQ(r->elapsedText(), u"1m"_s);
    EXPECT_FALSE(r->isOverdue());
}

TEST_F(OrderTilesTest, TitlesAndIdentifiers)
{
    // These contexts each lack one detail, to reach the fallback texts. A name made only of spaces
    // counts as no name.
    OrderContext noTable = OrderContext::dineIn(QString());
    OrderContext blankName = OrderContext::quickBill();
    blankName.customerName = u"   "_s;
    OrderContext room = OrderContext::roomService(u"B"_s, u"Mr. Rao"_s, std::nullopt);
    OrderContext roomNo = OrderContext::roomService(u"B"_s, std::nullopt, u"204"_s);
    struct Case
    {
        OrderContext context;
        QString docket;
        QString ledger;
    };
    // The two views differ for room service: the docket is titled by guest and the ledger by room.
    // An order with a guest but no room number is therefore "Mr. Rao" on one and "Room Service" on
    // the other, while a room without a guest is "Guest" and "Room 204".
    const Case cases[] = {{OrderContext::dineIn(u"4"_s), u"Table 4"_s, u"Table 4"_s},
                          {noTable, u"Dine-in"_s, u"Dine-in"_s},
                          {blankName, u"Guest"_s, u"Guest"_s},
                          {room, u"Mr. Rao"_s, u"Room Service"_s},
                          {roomNo, u"Guest"_s, u"Room 204"_s}};
    for (const Case &c : cases) {
        const RestaurantOrder o = make(u"A"_s, c.context, OrderStatus::open);
        EXPECT_EQ(DocketOrderTile::titleFor(o), c.docket);
        EXPECT_EQ(OrderLedgerRow::identifier(o), c.ledger);
    }
}

TEST_F(OrderTilesTest, PrimaryIconsAndLedgerButtonStyles)
{
    // The icon is chosen from the button's label, so rewording a label can change its icon. "KOT &
    // Print" and "Send KOT" share a word yet need different icons, so KOT alone cannot decide.
    // "Go" stands for a label with no icon of its own and gets the arrow.
    EXPECT_EQ(DocketOrderTile::primaryIconFor(u"KOT & Print"_s), BoardIcons::print);
    EXPECT_EQ(DocketOrderTile::primaryIconFor(u"Mark Ready"_s), BoardIcons::checkCircle);
    EXPECT_EQ(DocketOrderTile::primaryIconFor(u"Serve Order"_s), BoardIcons::roomService);
    EXPECT_EQ(DocketOrderTile::primaryIconFor(u"Complete Order"_s), BoardIcons::taskDone);
    EXPECT_EQ(DocketOrderTile::primaryIconFor(u"Dispatch Order"_s), BoardIcons::truck);
    EXPECT_EQ(DocketOrderTile::primaryIconFor(u"Settle"_s), BoardIcons::payments);
    EXPECT_EQ(DocketOrderTile::primaryIconFor(u"Send KOT"_s), BoardIcons::receiptLong);
    EXPECT_EQ(DocketOrderTile::primaryIconFor(u"Go"_s), BoardIcons::arrowForward);

    OrderLedgerRow *fresh = row(make(u"A"_s, OrderContext::dineIn(u"1"_s), OrderStatus::open), 0);
    EXPECT_TRUE(fresh->primaryButton()->isSecondary());
    EXPECT_EQ(fresh->primaryButton()->text(), u"KOT & Print"_s);
    OrderLedgerRow *settling =
        row(make(u"B"_s, OrderContext::dineIn(u"1"_s), OrderStatus::served), 3);
    EXPECT_TRUE(settling->primaryButton()->isPrimary());
    EXPECT_FALSE(settling->primaryButton()->isSecondary());
}

TEST_F(OrderTilesTest, RiderPillTagsAndMenu)
{
    OrderContext d = delivery();
    RestaurantOrder ready = make(u"D"_s, d, OrderStatus::ready);
    OrderLedgerRow *r = row(ready, 2);
    EXPECT_EQ(r->riderTag()->label(), u"Assign rider"_s);
    EXPECT_FALSE(r->showsPlatformTag());
    EXPECT_EQ(r->menuLabels(),
              (QStringList{u"Open in Billing"_s, u"Reprint KOT"_s, u"Reprint Bill"_s,
                           u"Assign Rider"_s}));
    // The pill is a shortcut to the same action as "Assign Rider" in the menu, so the click must
    // reach the runner once, with this order's id.
    QTest::mouseClick(r->riderTag(), Qt::LeftButton);
    EXPECT_EQ(runner.calls, QStringList{u"rider D"_s});

    QMenu *menu = r->overflowMenu(host);
    ASSERT_EQ(menu->actions().size(), 4);
    // The first action is "Open in Billing", which reports to `opened` instead of `runner.calls`.
    menu->actions().at(0)->trigger();
    EXPECT_EQ(opened, QStringList{u"D"_s});

    d.riderName = u"Kiran"_s;
    d.aggregatorPlatform = u"Swiggy"_s;
    RestaurantOrder withRider = make(u"E"_s, d, OrderStatus::dispatched);
    // The same row is given a different order, so its rider tag, platform tag and menu must all be
    // refreshed; anything set only at construction would still show order D.
    r->setInputs(inputs(withRider, 3), localNow);
    EXPECT_EQ(r->riderTag()->label(), u"Kiran"_s);
    EXPECT_TRUE(r->showsPlatformTag());
    EXPECT_EQ(r->menuLabels().last(), u"Reassign Rider"_s);

    // Without an assign-rider action (a delivery order still being prepared) the pill does nothing.
    runner.calls.clear();
    DocketOrderTile *t = tile(make(u"F"_s, delivery(), OrderStatus::preparing), 1);
    // The pill must be showing, otherwise a click without effect would prove nothing about the
    // missing action. `isHidden` reads the widget's own flag, so the answer does not depend on
    // whether its parents are on screen.
    ASSERT_FALSE(t->riderPill()->isHidden());
    QTest::mouseClick(t->riderPill(), Qt::LeftButton);
    EXPECT_TRUE(runner.calls.isEmpty());

    // A platform that is an empty text is no aggregator order; non-deliveries have no rider tag.
    OrderContext blankPlatform = OrderContext::quickBill();
    blankPlatform.aggregatorPlatform = QString();
    OrderLedgerRow *plain = row(make(u"G"_s, blankPlatform, OrderStatus::open), 0);
    EXPECT_FALSE(plain->showsPlatformTag());
    EXPECT_TRUE(plain->riderTag()->isHidden());
}

TEST_F(OrderTilesTest, CommentsShowAsPlainTextTooltips)
{
    RestaurantOrder o = make(u"A"_s, OrderContext::dineIn(u"1"_s), OrderStatus::open);
    // A comment of spaces alone counts as no comment, so the mark stays hidden.
    o.comments = u"   "_s;
    DocketOrderTile *t = tile(o, 0);
    EXPECT_TRUE(t->commentMark()->isHidden());
    // Qt tooltips guess from tags whether a text is rich text. Unescaped, this comment would show
    // a bold "No" and lose the tags the cashier typed. `comment()` keeps the raw text; only the
    // tooltip is escaped.
    o.comments = u"<b>No</b> onions & less oil"_s;
    t->setInputs(inputs(o, 0), localNow);
    EXPECT_FALSE(t->commentMark()->isHidden());
    EXPECT_EQ(t->commentMark()->comment(), u"<b>No</b> onions & less oil"_s);
    // Markup in a comment reaches the tooltip escaped, so it is shown as typed.
    EXPECT_TRUE(t->commentMark()->toolTip().contains(u"&lt;b&gt;No&lt;/b&gt; onions &amp; less"_s));
}

TEST_F(OrderTilesTest, TileKeyboardAndAccessibleNames)
{
    // An age of 12 × 60 + 5 = 725 seconds is spoken as "12:05", in the tile's own time format.
    DocketOrderTile *t = tile(make(u"A"_s, OrderContext::dineIn(u"4"_s), OrderStatus::preparing, 1,
                                   12 * 60 + 5),
                              1);
    // Its dish was never sent to the kitchen (an unsure KOT left it): the tile says so.
    EXPECT_EQ(t->accessibleName(), u"Table 4, Being prepared, 12:05, ₹100.00, awaiting KOT"_s);
    EXPECT_EQ(t->focusPolicy(), Qt::StrongFocus);
    for (const QString &label : t->cellLabels())
        EXPECT_EQ(t->cell(label)->focusPolicy(), Qt::StrongFocus);
    // `Key_Enter` is the keypad's Enter, which Qt reports separately from `Key_Return`, so a cell
    // has to handle it explicitly.
    t->cell(u"KOT"_s)->setFocus();
    QTest::keyClick(t->cell(u"KOT"_s), Qt::Key_Enter);
    EXPECT_EQ(runner.calls, QStringList{u"reprint kot A"_s});

    // The row speaks the ledger's wording: the room instead of the guest, and 65 minutes as "1h
    // 5m" instead of "01:05:00".
    OrderLedgerRow *r = row(make(u"B"_s, OrderContext::roomService(u"B"_s, u"G"_s, u"204"_s),
                                 OrderStatus::ready, 1, 65 * 60),
                            2);
    EXPECT_EQ(r->accessibleName(), u"Room 204, Ready to serve, 1h 5m, ₹100.00, awaiting KOT"_s);
    RestaurantOrder sent = make(u"C"_s, OrderContext::dineIn(u"5"_s), OrderStatus::preparing);
    // Once the printed quantity equals the ordered quantity nothing is left to send, and "awaiting
    // KOT" disappears from the name.
    sent.items[0].printedQty = sent.items[0].qty;
    EXPECT_EQ(tile(sent, 1)->accessibleName(), u"Table 5, Being prepared, 05:00, ₹100.00"_s);
    EXPECT_TRUE(r->isOverdue());
}

TEST_F(OrderTilesTest, DashedRuleDrawsFiveAndLeavesFour)
{
    QImage image(30, 4, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before any pixel is read, so the drawing on the image
        // is complete.
        QPainter p(&image);
        DashPainter(Qt::black).paint(p, QRectF(0, 0, 30, 4));
    }
    const auto dark = [&](int x) { return image.pixelColor(x, 2).lightness() < 128; };
    // The pattern repeats every 5 + 4 = 9 pixels: dark at 0–4, 9–13 and 18–22, clear at 5–8, 14–17
    // and 23–26. The fourth dash starts at 27 and is cut off by the image's edge. The points
    // chosen sit mostly at the ends of dashes and gaps, where an error of one pixel shows.
    for (int x : {0, 4, 9, 13, 18, 27})
        EXPECT_TRUE(dark(x)) << x;
    for (int x : {5, 6, 8, 14, 17, 23, 26})
        EXPECT_FALSE(dark(x)) << x;
    // Only a change of colour calls for a repaint; an equal painter must report none.
    EXPECT_TRUE(DashPainter(Qt::black).shouldRepaint(DashPainter(Qt::red)));
    EXPECT_FALSE(DashPainter(Qt::black).shouldRepaint(DashPainter(Qt::black)));
}

TEST_F(OrderTilesTest, SheetShowsWhereWhenAndWho)
{
    RestaurantOrder ready = make(u"A"_s, OrderContext::dineIn(u"4"_s), OrderStatus::ready, 0);
    // Two lines with 2 and 3 units tell the item count apart from the line count: the sheet must
    // say 5, not 2.
    ready.items << line(u"Tea"_s, 20, 2) << line(u"Bun"_s, 30, 3);
    auto *s = sheet(ready);
    QStringList texts = s->shownTexts();
    EXPECT_TRUE(texts.contains(u"T4"_s));
    EXPECT_TRUE(texts.contains(u"Order #A"_s));
    EXPECT_TRUE(texts.contains(u"5m ago"_s));
    EXPECT_TRUE(texts.contains(u"5"_s)); // items: 2 + 3
    EXPECT_EQ(s->stepReached(), 2);
    EXPECT_EQ(s->findChild<QWidget *>(u"timeline"_s)->accessibleName(), u"Ready to serve"_s);
    EXPECT_FALSE(texts.contains(u"GST (5%)"_s)); // GST off: no row, whatever was passed
    EXPECT_FALSE(texts.contains(u"Service Charge"_s));
    EXPECT_FALSE(s->findChild<QWidget *>(u"overdueBadge"_s));
    s->close();

    OrderContext blank = delivery();
    blank.customerAddress = u"   "_s;
    // At 45 minutes this order carries the overdue badge that the five-minute one above lacks. GST
    // is on and service is above zero, so both charge rows appear.
    auto *d = sheet(make(u"B"_s, blank, OrderStatus::preparing, 1, 45 * 60), true, 15, 12);
    texts = d->shownTexts();
    EXPECT_TRUE(texts.contains(u"No address"_s));
    EXPECT_TRUE(texts.contains(u"No rider assigned yet"_s));
    EXPECT_TRUE(texts.contains(u"GST (5%)"_s));
    EXPECT_TRUE(texts.contains(u"Service Charge"_s));
    EXPECT_TRUE(texts.contains(u"₹12.00"_s));
    EXPECT_TRUE(d->findChild<QWidget *>(u"overdueBadge"_s));
    EXPECT_FALSE(texts.contains(u"Round Off"_s)); // nothing was rounded
    d->close();

    // A rounded bill: ₹300 and ₹15.75 GST collected as ₹315. The sheet's lines add up to its total.
    auto *rounded = sheet(make(u"R"_s, delivery(), OrderStatus::preparing), true, 15.75, 0, 315,
                          -0.75);
    texts = rounded->shownTexts();
    EXPECT_TRUE(texts.contains(u"Round Off"_s));
    EXPECT_TRUE(texts.contains(u"₹-0.75"_s));
    EXPECT_TRUE(texts.contains(u"₹315.00"_s));

    // The phone number and its separator are added only when there is a phone, so a rider without
    // one leaves no trailing dot.
    OrderContext rider = delivery();
    rider.riderName = u"Kiran"_s;
    EXPECT_EQ(OrderDetailsSheetState::riderText(make(u"C"_s, rider, OrderStatus::ready)),
              u"Rider: Kiran"_s);
    rider.riderPhone = u"9876501234"_s;
    EXPECT_EQ(OrderDetailsSheetState::riderText(make(u"C"_s, rider, OrderStatus::ready)),
              u"Rider: Kiran · 9876501234"_s);
}

// The details panel listed a dish once per kitchen round ("3 x Butter Naan", then "1 x Butter
// Naan ADDED"). It lists each dish once with its units and amount summed, what reached the
// kitchen on a later ticket marked on that row, and each row reads to a screen reader as it
// reads on the panel.
TEST_F(OrderTilesTest, SheetListsEachDishOnceWithWhatWasAdded)
{
    const QDateTime firstKot = localNow.addSecs(-20 * 60);
    // A full `printedQty` marks the line as sent to the kitchen, and `addedAt` tells whether that
    // was before or after the first ticket.
    const auto sent = [](const QString &name, double price, int qty, const QDateTime &at) {
        CartItem item = line(name, price, qty);
        item.printedQty = qty;
        item.addedAt = at;
        return item;
    };
    RestaurantOrder o = make(u"A"_s, OrderContext::dineIn(u"4"_s), OrderStatus::preparing, 0);
    o.preparingSince = firstKot;
    // The naan adds up to 3 + 1 + 1 = 5 units, ₹300. Only the unit sent 236 seconds ago counts as
    // added, hence "+1 ADDED 03:56"; the last one was never sent and gets no mark. All the lassi
    // came after the first ticket, so its mark needs no number.
    o.items << sent(u"Butter Naan"_s, 60, 3, firstKot.addSecs(-60))
            << sent(u"Dal Makhani"_s, 240, 1, firstKot.addSecs(-60))
            << sent(u"Butter Naan"_s, 60, 1, localNow.addSecs(-236))
            << sent(u"Sweet Lassi"_s, 90, 2, localNow.addSecs(-60))
            << line(u"Butter Naan"_s, 60, 1);
    // Opening the sheet from the tile, not through the `sheet` helper, also covers the hand-over
    // of the order from tile to sheet.
    tile(o, 1)->openDetails();
    auto *s = host->findChild<ScaledOrderDetailsSheet *>();
    ASSERT_NE(s, nullptr);

    struct Row
    {
        QString qty;
        QString added;
        QString spoken;
    };
    const Row expected[] = {
        {u"5"_s, u"+1 ADDED 03:56"_s, u"5 x Butter Naan, ₹300.00, 1 more added 03:56 ago"_s},
        {u"1"_s, QString(), u"1 x Dal Makhani, ₹240.00"_s},
        {u"2"_s, u"ADDED 01:00"_s, u"2 x Sweet Lassi, ₹180.00, Added 01:00 ago"_s}};
    const QList<QWidget *> rows = s->findChildren<QWidget *>(u"sheetLine"_s);
    // This must stop the test on a mismatch, because the loop indexes `expected` by row.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Row &row = expected[i];
        EXPECT_EQ(rows[i]->findChild<QLabel *>(u"sheetLineQty"_s)->text(), row.qty);
        auto *added = rows[i]->findChild<QLabel *>(u"sheetLineAdded"_s);
        // A dish with nothing added has no such label at all, so a null result is read as an empty
        // text.
        EXPECT_EQ(added ? added->text() : QString(), row.added);
        EXPECT_EQ(rows[i]->accessibleName(), row.spoken);
    }
    EXPECT_TRUE(s->shownTexts().contains(u"8"_s)); // items: 5 + 1 + 2
}

TEST_F(OrderTilesTest, SheetTimeAgoAndSteps)
{
    struct Case
    {
        long long seconds;
        QString text;
    };
    // Each unit is cut off, not rounded: 23 hours 59 minutes is still "23h ago", and 50 hours is
    // "2d ago". Under a minute there is no number.
    const Case cases[] = {{59, u"Just now"_s},           {59 * 60, u"59m ago"_s},
                          {60 * 60, u"1h ago"_s},        {23 * 3600 + 59 * 60, u"23h ago"_s},
                          {24 * 3600, u"1d ago"_s},      {50 * 3600, u"2d ago"_s}};
    for (const Case &c : cases)
        EXPECT_EQ(OrderDetailsSheetState::getTimeAgo(localNow.addSecs(-c.seconds), localNow),
                  c.text);
    // Paid shares the last step with served, and a cancelled order falls back to the first step.
    EXPECT_EQ(OrderDetailsSheetState::stepReached(OrderStatus::served), 3);
    EXPECT_EQ(OrderDetailsSheetState::stepReached(OrderStatus::paid), 3);
    EXPECT_EQ(OrderDetailsSheetState::stepReached(OrderStatus::cancelled), 0);
    // Without a room number the sheet shows a dash, where the ledger would say "Room Service".
    EXPECT_EQ(OrderDetailsSheetState::identifierFor(
                  make(u"R"_s, OrderContext::roomService(u"B"_s, u"G"_s, std::nullopt),
                       OrderStatus::open))
                  .value,
              u"—"_s);
}
