// The Kitchen tab over a real running-order store: the two views, the masonry grid, the alert
// (recorded through its seam), the card, the cancel flow and the kitchen display program.
#include "board_fixture.h"

#include "core/theme/contrast.h"
#include "design/buttons/flat_icon_button.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/widgets/scaled_empty_state.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/orders/kitchen_display_launcher.h"
#include "features/orders/order_service.h"
#include "features/orders/ui/kds_main_screen.h"
#include "features/orders/ui/order_action_dialogs.h"
#include "features/orders/ui/order_tile.h"
#include "features/staff/audit_log_service.h"
#include "support/log_capture.h"
#include "support/queued_calls.h"

#include <QDir>
#include <QLabel>
#include <QSignalBlocker>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace {

void click(QWidget *w)
{
    if (!w) {
        ADD_FAILURE() << "nothing to click";
        return;
    }
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

class KdsTest : public BoardFixture
{
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        history = std::make_unique<OrderStorageService>(box(OrderStorageService::MetadataBoxName),
                                                        *summaries, OrderStorageService::Opener{},
                                                        &events);
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName), &sync);
        orderService = std::make_unique<OrderService>(*repository, history.get(), audit.get(),
                                                      tables.get(), service.get());
        orderService->setClock([this] { return localNow; });
        settings.gstEnabled = true;
        settings.gstRate = 5.0;
    }
    void TearDown() override
    {
        delete kds.data();
        BoardFixture::TearDown();
        orderService.reset();
        audit.reset();
        history.reset();
        summaries.reset();
    }

    KDSMainScreen *open(int width = 1400)
    {
        KdsDependencies d;
        d.orders = repository.get();
        d.orderService = orderService.get();
        d.settings = [this] { return settings; };
        d.now = [this] { return localNow; };
        d.startTicker = [this](QObject *, std::function<void()> tick) { ticker = std::move(tick); };
        d.alert = [this] { ++alerts; };
        d.isKitchenDisplayAvailable = [this] { return programThere; };
        d.productName = [this](const QString &id) { return catalogueNames.value(id); };
        d.launchKitchenDisplay = [this]() -> QCoro::Task<> {
            ++launches;
            if (holdLaunch) {
                const auto released = &QTimer::timeout; // named: it must outlive the wait
                co_await qCoro(&launchGate, released);
            }
            if (!launchError.isEmpty())
                throw KitchenDisplayStateError(launchError);
        };
        d.employeePin = [this](QWidget *, QString reason) -> QCoro::Task<bool> {
            pinReasons << reason;
            const bool answer = pinAnswer;
            co_return answer;
        };
        host->resize(width, 900);
        kds = new KDSMainScreen(std::move(d), host);
        host->layout()->addWidget(kds);
        kds->show();
        settle();
        return kds;
    }
    // An order whose kitchen ticket, with every line, came minutesAgo (when it was made unless
    // kotMinutesAgo says otherwise).
    RestaurantOrder cooking(const QString &id, int minutesAgo,
                            OrderContext context = OrderContext::dineIn(u"4"_s),
                            QList<CartItem> items = {line(u"Dal"_s, 200, 1)},
                            std::optional<int> kotMinutesAgo = std::nullopt)
    {
        for (CartItem &item : items)
            item.printedQty = item.qty;
        RestaurantOrder order =
            store(id, std::move(context), OrderStatus::preparing, minutesAgo, std::move(items));
        order.preparingSince = localNow.addSecs(-60LL * kotMinutesAgo.value_or(minutesAgo));
        repository->save(order);
        return *repository->getById(id);
    }
    template <typename D> D *shown() const
    {
        for (D *d : host->findChildren<D *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    QStringList ids(int page) const
    {
        QStringList out;
        for (OrderTile *card : kds->cards(page))
            out << card->inputs().order.orderId;
        return out;
    }
    OrderTile *card(int page, const QString &id) const
    {
        for (OrderTile *c : kds->cards(page))
            if (c->inputs().order.orderId == id)
                return c;
        return nullptr;
    }
    // The shown button a screen reader knows by this name, as a person would find it.
    FlatDialogButton *buttonNamed(const QString &name) const
    {
        FlatDialogButton *found = nullptr;
        for (FlatDialogButton *b : kds->findChildren<FlatDialogButton *>()) {
            if (b->isVisibleTo(kds) && b->accessibleName() == name) {
                EXPECT_EQ(found, nullptr) << "two buttons named " << name.toStdString();
                found = b;
            }
        }
        return found;
    }
    QStringList primaryNames(int page) const
    {
        QStringList out;
        for (OrderTile *c : kds->cards(page))
            out << c->primaryButton()->accessibleName();
        return out;
    }

    OrderHistoryEvents events;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<OrderService> orderService;
    QPointer<KDSMainScreen> kds;
    int alerts = 0;
    bool programThere = false;
    QHash<QString, QString> catalogueNames; // product id -> the catalogue's name
    int launches = 0;
    bool holdLaunch = false;
    QTimer launchGate;
    QString launchError;
    bool pinAnswer = true;
    QStringList pinReasons;
};

} // namespace

// Whether the cards, given oldest first, read in that order: down a column, then from the top of
// the next column of the same band, and from the first column again only in a band under all of
// them.
::testing::AssertionResult readsInArrivalOrder(const QList<OrderTile *> &cards)
{
    int bottomSoFar = 0;
    for (qsizetype i = 1; i < cards.size(); ++i) {
        const QRect a = cards[i - 1]->geometry();
        const QRect b = cards[i]->geometry();
        bottomSoFar = std::max(bottomSoFar, a.bottom());
        const bool below = b.x() == a.x() && b.top() > a.bottom();
        const bool nextColumn = b.x() > a.x() && b.top() <= a.top();
        const bool newBand = b.x() < a.x() && b.top() > bottomSoFar;
        if (!below && !nextColumn && !newBand)
            return ::testing::AssertionFailure()
                   << "card " << i + 1 << " at (" << b.x() << ", " << b.y()
                   << ") does not follow card " << i << " at (" << a.x() << ", " << a.y() << ")";
    }
    return ::testing::AssertionSuccess();
}

TEST(MasonryGrid, ColumnsFollowTheWidth)
{
    const std::pair<int, int> cases[] = {{0, 1},    {339, 1},  {340, 1},  {679, 1}, {680, 2},
                                         {1019, 2}, {1020, 3}, {1700, 5}, {3000, 5}};
    for (const auto &[width, columns] : cases)
        EXPECT_EQ(MasonryGrid::columnsFor(width), columns) << width;
}

TEST_F(KdsTest, KitchenViewListsPreparingOrdersOldestFirstInAMasonryGrid)
{
    cooking(u"B"_s, 5);
    QList<CartItem> many;
    for (int i = 0; i < 5; ++i)
        many << line(u"Dish %1"_s.arg(i), 100, 1);
    cooking(u"A"_s, 9, OrderContext::dineIn(u"2"_s), many);
    cooking(u"C"_s, 1);
    store(u"OPEN"_s, OrderContext::quickBill(), OrderStatus::open, 3);
    store(u"READY"_s, OrderContext::quickBill(), OrderStatus::ready, 3);
    store(u"SERVED"_s, OrderContext::dineIn(u"9"_s), OrderStatus::served, 3);
    open(720);
    EXPECT_EQ(kds->currentPage(), KDSMainScreen::kitchenView);
    EXPECT_EQ(ids(KDSMainScreen::kitchenView), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
    EXPECT_EQ(ids(KDSMainScreen::readyView), QStringList{u"READY"_s});
    MasonryGrid *grid = kds->grid(KDSMainScreen::kitchenView);
    EXPECT_EQ(grid->columns(), 2);
    // The tall card A and B fill column 0 as far as the page shows; C starts column 1.
    const QList<OrderTile *> cards = kds->cards(KDSMainScreen::kitchenView);
    EXPECT_EQ(grid->columnOf(cards[0]), 0);
    EXPECT_EQ(grid->columnOf(cards[1]), 0);
    EXPECT_EQ(grid->columnOf(cards[2]), 1);
    EXPECT_TRUE(readsInArrivalOrder(cards));
    EXPECT_EQ(cards[2]->inputs().ticketNumber, u"4"_s) << "READY, shown on the other page, is 3";

    host->resize(1720, 900);
    settle();
    EXPECT_EQ(grid->columns(), 5);
}

// A ticket goes by the number its printed KOT carries (the counter that ends the order id): when
// KOT #1 was marked ready the others kept theirs, so "Mark Ready, KOT #2" pressed a moment later
// still marks the order that was #2.
TEST_F(KdsTest, ATicketKeepsTheNumberItsKotCarries)
{
    cooking(u"ORD-260101-AB12CD-001"_s, 10, OrderContext::quickBill());
    cooking(u"ORD-260101-AB12CD-002"_s, 8, OrderContext::quickBill());
    cooking(u"ORD-260101-AB12CD-003"_s, 6, OrderContext::quickBill());
    cooking(u"ORD-260101-AB12CD-007"_s, 4, OrderContext::dineIn(u"2"_s));
    open();
    EXPECT_EQ(primaryNames(KDSMainScreen::kitchenView),
              (QStringList{u"Mark Ready, KOT #1"_s, u"Mark Ready, KOT #2"_s,
                           u"Mark Ready, KOT #3"_s, u"Mark Ready, Table 2"_s}));
    EXPECT_TRUE(card(KDSMainScreen::kitchenView, u"ORD-260101-AB12CD-007"_s)
                    ->shownTexts()
                    .contains(u"ORD-260101-AB12CD-007 · KOT #7"_s));

    click(buttonNamed(u"Mark Ready, KOT #1"_s));
    settle();
    EXPECT_EQ(
        primaryNames(KDSMainScreen::kitchenView),
        (QStringList{u"Mark Ready, KOT #2"_s, u"Mark Ready, KOT #3"_s, u"Mark Ready, Table 2"_s}));
    OrderTile *two = card(KDSMainScreen::kitchenView, u"ORD-260101-AB12CD-002"_s);
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(two->shownTexts().contains(u"KOT #2"_s));
    EXPECT_TRUE(two->shownTexts().contains(u"ORD-260101-AB12CD-002 · KOT #2"_s));
    click(buttonNamed(u"Mark Ready, KOT #2"_s));
    settle();
    EXPECT_EQ(repository->getById(u"ORD-260101-AB12CD-002"_s)->status, OrderStatus::ready);
    EXPECT_EQ(repository->getById(u"ORD-260101-AB12CD-003"_s)->status, OrderStatus::preparing);
    // Ready View goes by the same numbers.
    EXPECT_EQ(primaryNames(KDSMainScreen::readyView),
              (QStringList{u"Complete Order, KOT #1"_s, u"Complete Order, KOT #2"_s}));

    // Another till counts its own orders: both show KOT #3, and screen readers tell them apart.
    cooking(u"ORD-260101-EF34AB-003"_s, 1, OrderContext::quickBill());
    settle();
    EXPECT_EQ(primaryNames(KDSMainScreen::kitchenView),
              (QStringList{u"Mark Ready, KOT #3, ORD-260101-AB12CD-003"_s, u"Mark Ready, Table 2"_s,
                           u"Mark Ready, KOT #3, ORD-260101-EF34AB-003"_s}));
    EXPECT_TRUE(card(KDSMainScreen::kitchenView, u"ORD-260101-EF34AB-003"_s)
                    ->shownTexts()
                    .contains(u"KOT #3"_s));
    click(buttonNamed(u"Mark Ready, KOT #3, ORD-260101-EF34AB-003"_s));
    settle();
    EXPECT_EQ(repository->getById(u"ORD-260101-EF34AB-003"_s)->status, OrderStatus::ready);
    EXPECT_EQ(repository->getById(u"ORD-260101-AB12CD-003"_s)->status, OrderStatus::preparing);

    // After a restart (or on another device) the numbers come from the stored orders again.
    delete kds.data();
    settle();
    open();
    EXPECT_EQ(
        primaryNames(KDSMainScreen::kitchenView),
        (QStringList{u"Mark Ready, KOT #3, ORD-260101-AB12CD-003"_s, u"Mark Ready, Table 2"_s}));
    EXPECT_EQ(primaryNames(KDSMainScreen::readyView),
              (QStringList{u"Complete Order, KOT #1"_s, u"Complete Order, KOT #2"_s,
                           u"Complete Order, KOT #3, ORD-260101-EF34AB-003"_s}));
    // Once the other #3 has gone, the name is the plain number again.
    click(kds->tabButton(KDSMainScreen::readyView));
    click(buttonNamed(u"Complete Order, KOT #3, ORD-260101-EF34AB-003"_s));
    settle();
    EXPECT_EQ(primaryNames(KDSMainScreen::kitchenView),
              (QStringList{u"Mark Ready, KOT #3"_s, u"Mark Ready, Table 2"_s}));
}

// An order id without a counter: the ticket takes the next number when it first shows and keeps
// it, from Kitchen View to Ready View, until it leaves; a number is not handed out again then.
TEST_F(KdsTest, ATicketWithoutACounterKeepsTheNumberItFirstGot)
{
    cooking(u"A"_s, 10, OrderContext::quickBill());
    cooking(u"B"_s, 8, OrderContext::quickBill());
    cooking(u"C"_s, 6, OrderContext::quickBill());
    open();
    EXPECT_EQ(
        primaryNames(KDSMainScreen::kitchenView),
        (QStringList{u"Mark Ready, KOT #1"_s, u"Mark Ready, KOT #2"_s, u"Mark Ready, KOT #3"_s}));
    click(buttonNamed(u"Mark Ready, KOT #1"_s));
    settle();
    EXPECT_EQ(primaryNames(KDSMainScreen::kitchenView),
              (QStringList{u"Mark Ready, KOT #2"_s, u"Mark Ready, KOT #3"_s}));
    EXPECT_EQ(primaryNames(KDSMainScreen::readyView), QStringList{u"Complete Order, KOT #1"_s});
    click(kds->tabButton(KDSMainScreen::readyView));
    click(buttonNamed(u"Complete Order, KOT #1"_s));
    settle();
    EXPECT_EQ(repository->getById(u"A"_s)->status, OrderStatus::completed);
    cooking(u"D"_s, 0, OrderContext::quickBill());
    settle();
    EXPECT_EQ(
        primaryNames(KDSMainScreen::kitchenView),
        (QStringList{u"Mark Ready, KOT #2"_s, u"Mark Ready, KOT #3"_s, u"Mark Ready, KOT #4"_s}));
}

// Tickets read in the order they came, column by column, as the old "shortest column" placement
// did not (it put #6 under #4, after #7 to #9). A new ticket moves no other; a bumped one lets
// only those after it move, each back into the room it left, never to a later column.
TEST_F(KdsTest, TicketsReadInArrivalOrderAndABumpMovesNoneForward)
{
    const int lineCounts[] = {1, 4, 2, 1, 5, 1, 3, 2, 1, 4, 2};
    int minutesAgo = 30;
    int n = 0;
    for (const int lines : lineCounts) {
        QList<CartItem> items;
        for (int i = 0; i < lines; ++i)
            items << line(u"Dish %1"_s.arg(i), 100, 1);
        cooking(u"ORD-260101-AB12CD-%1"_s.arg(++n, 3, 10, QChar(u'0')), minutesAgo--,
                OrderContext::quickBill(), items);
    }
    open(1100); // three columns
    MasonryGrid *grid = kds->grid(KDSMainScreen::kitchenView);
    ASSERT_EQ(grid->columns(), 3);
    QList<OrderTile *> cards = kds->cards(KDSMainScreen::kitchenView);
    ASSERT_EQ(cards.size(), n);
    EXPECT_TRUE(readsInArrivalOrder(cards));
    EXPECT_GT(grid->columnOf(cards.last()), 0) << "the columns are used, not one long column";

    const auto places = [&] {
        QHash<QString, std::pair<int, QRect>> out; // flow place (band, column), geometry
        for (OrderTile *c : kds->cards(KDSMainScreen::kitchenView))
            out.insert(c->inputs().order.orderId,
                       {grid->bandOf(c) * grid->columns() + grid->columnOf(c), c->geometry()});
        return out;
    };
    auto before = places();
    cooking(u"ORD-260101-AB12CD-099"_s, 0, OrderContext::quickBill());
    settle();
    auto after = places();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(after.value(it.key()).second, it->second)
            << "a new ticket moved " << it.key().toStdString();
    EXPECT_TRUE(readsInArrivalOrder(kds->cards(KDSMainScreen::kitchenView)));

    for (const QString &bumped : {u"ORD-260101-AB12CD-001"_s, u"ORD-260101-AB12CD-005"_s}) {
        SCOPED_TRACE(bumped.toStdString());
        before = places();
        click(card(KDSMainScreen::kitchenView, bumped)->primaryButton());
        settle();
        after = places();
        ASSERT_FALSE(after.contains(bumped));
        int moved = 0;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const auto &[place, geometry] = before.value(it.key());
            EXPECT_LE(it->first, place) << it.key().toStdString() << " moved forward";
            if (it.key() < bumped) {
                EXPECT_EQ(it->second, geometry) << it.key().toStdString() << " came before";
            }
            moved += it->first != place ? 1 : 0;
        }
        EXPECT_LT(moved, grid->columns() * 2) << "only tickets at the columns' ends change column";
        EXPECT_TRUE(readsInArrivalOrder(kds->cards(KDSMainScreen::kitchenView)));
    }
}

TEST_F(KdsTest, TheAlertSoundsOnlyForOrdersNewToTheKitchen)
{
    cooking(u"A"_s, 10);
    cooking(u"B"_s, 8);
    cooking(u"C"_s, 6);
    open();
    EXPECT_EQ(alerts, 0) << "the orders there at opening are not new";
    cooking(u"D"_s, 1);
    settle();
    EXPECT_EQ(alerts, 1);

    // Two orders noticed by the same build: one sound.
    {
        const QSignalBlocker quiet(repository.get());
        cooking(u"E"_s, 0);
        cooking(u"F"_s, 0);
    }
    kds->rebuild();
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(kds->cards(KDSMainScreen::kitchenView).size(), 6);

    // The tick neither rebuilds nor sounds; a ready order is not new; one back in the kitchen is.
    const int builds = kds->buildCount();
    advance(1);
    advance(1);
    EXPECT_EQ(kds->buildCount(), builds);
    EXPECT_EQ(alerts, 2);
    RestaurantOrder d = *repository->getById(u"D"_s);
    orderService->markReady(d);
    settle();
    EXPECT_EQ(alerts, 2);
    d = *repository->getById(u"D"_s);
    d.status = OrderStatus::preparing;
    repository->save(d);
    settle();
    EXPECT_EQ(alerts, 3);
}

TEST_F(KdsTest, ElapsedTimesAndTheOverdueLookFollowTheClock)
{
    cooking(u"A"_s, 29);
    open();
    OrderTile *a = card(KDSMainScreen::kitchenView, u"A"_s);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->elapsedText(), u"29:00"_s);
    EXPECT_FALSE(a->isOverdue());
    advance(59);
    EXPECT_EQ(a->elapsedText(), u"29:59"_s);
    EXPECT_FALSE(a->isOverdue());
    advance(1);
    EXPECT_EQ(a->elapsedText(), u"30:00"_s);
    EXPECT_TRUE(a->isOverdue());
    EXPECT_EQ(card(KDSMainScreen::kitchenView, u"A"_s), a) << "the tick keeps the card";
}

TEST_F(KdsTest, TheKitchenMarksReadyAndServes)
{
    OrderContext delivery = BoardFixture::delivery();
    OrderContext room = OrderContext::quickBill();
    room.type = OrderType::roomService;
    room.roomNo = u"204"_s;
    cooking(u"T4"_s, 12);
    store(u"DLV"_s, delivery, OrderStatus::ready, 20);
    store(u"QB"_s, OrderContext::quickBill(), OrderStatus::ready, 15);
    store(u"ROOM"_s, room, OrderStatus::ready, 10);
    open();
    OrderTile *t4 = card(KDSMainScreen::kitchenView, u"T4"_s);
    ASSERT_NE(t4, nullptr);
    EXPECT_EQ(t4->primaryButton()->text(), u"Mark Ready"_s);
    EXPECT_EQ(t4->primaryButton()->accessibleName(), u"Mark Ready, Table 4"_s);
    t4->primaryButton()->setFocus();
    QTest::keyClick(t4->primaryButton(), Qt::Key_Space);
    settle();
    EXPECT_EQ(repository->getById(u"T4"_s)->status, OrderStatus::ready);
    EXPECT_TRUE(kds->showsEmptyState(KDSMainScreen::kitchenView));
    EXPECT_EQ(kds->emptyState(KDSMainScreen::kitchenView)->title(), u"No active orders"_s);

    click(kds->tabButton(KDSMainScreen::readyView));
    EXPECT_EQ(kds->currentPage(), KDSMainScreen::readyView);
    EXPECT_EQ(ids(KDSMainScreen::readyView), (QStringList{u"DLV"_s, u"QB"_s, u"T4"_s, u"ROOM"_s}));
    QStringList labels;
    for (OrderTile *c : kds->cards(KDSMainScreen::readyView))
        labels << c->primaryButton()->text();
    EXPECT_EQ(labels, (QStringList{u"Dispatch Order"_s, u"Complete Order"_s, u"Serve Order"_s,
                                   u"Serve Order"_s}));

    click(card(KDSMainScreen::readyView, u"T4"_s)->primaryButton());
    settle();
    EXPECT_EQ(repository->getById(u"T4"_s)->status, OrderStatus::served);
    EXPECT_EQ(ids(KDSMainScreen::readyView), (QStringList{u"DLV"_s, u"QB"_s, u"ROOM"_s}));
    // A stale card: the order went on elsewhere, a second tap changes nothing.
    OrderTile *dlv = card(KDSMainScreen::readyView, u"DLV"_s);
    const RestaurantOrder drawn = dlv->inputs().order;
    dlv->inputs().primaryAction();
    settle();
    EXPECT_EQ(repository->getById(u"DLV"_s)->status, OrderStatus::dispatched);
    orderService->serveOrComplete(drawn);
    EXPECT_EQ(repository->getById(u"DLV"_s)->status, OrderStatus::dispatched);

    click(kds->tabButton(KDSMainScreen::kitchenView));
    settle();
    EXPECT_EQ(kds->currentPage(), KDSMainScreen::kitchenView);
}

TEST_F(KdsTest, TheCardShowsWhatToCook)
{
    ProductAddOn cheese;
    cheese.id = u"a1"_s;
    cheese.name = u"Extra Cheese"_s;
    cheese.price = 30;
    ProductAddOn mint;
    mint.id = u"a2"_s;
    mint.name = u"Mint"_s;
    mint.price = 10;
    CartItem pizza = line(u"Pizza"_s, 300, 2);
    pizza.addOns = {cheese, mint};
    pizza.variant = ProductVariant{};
    pizza.variant->id = u"v1"_s;
    pizza.variant->name = u"Large"_s;
    pizza.variant->price = 400;
    CartItem tea = line(u"Tea"_s, 20, 1);
    tea.specialNotes = u"less sugar"_s;
    QList<CartItem> items{pizza, tea};
    for (int i = 0; i < 4; ++i)
        items << line(u"Side %1"_s.arg(i), 50, 1);

    OrderContext swiggy = BoardFixture::delivery(u"   "_s);
    swiggy.aggregatorPlatform = u"Swiggy"_s;
    swiggy.customerAddress = u"  "_s;
    OrderContext lower = BoardFixture::delivery(u"Asha"_s);
    lower.aggregatorPlatform = u"swiggy"_s;
    lower.riderName = u"Ravi"_s;
    lower.customerAddress = u"12 MG Road"_s;
    cooking(u"S"_s, 5, swiggy, items);
    cooking(u"L"_s, 4, lower);
    cooking(u"Q"_s, 3, OrderContext::quickBill());
    open();

    OrderTile *s = card(KDSMainScreen::kitchenView, u"S"_s);
    ASSERT_NE(s, nullptr);
    const QStringList texts = s->shownTexts();
    EXPECT_TRUE(texts.contains(u"   "_s)) << "a name of blanks is shown as it is";
    EXPECT_TRUE(texts.contains(u"S · KOT #1"_s));
    EXPECT_TRUE(texts.contains(u"2 x"_s));
    EXPECT_TRUE(texts.contains(u"Pizza (Large)"_s));
    EXPECT_TRUE(texts.contains(u"+ Extra Cheese  + Mint"_s));
    EXPECT_TRUE(texts.contains(u"less sugar"_s));
    EXPECT_TRUE(texts.contains(u"+1 more item"_s));
    EXPECT_FALSE(texts.contains(u"Side 3"_s));
    EXPECT_TRUE(texts.contains(u"Delivery"_s)) << "an address of blanks";
    EXPECT_TRUE(texts.contains(u"No rider assigned"_s));
    EXPECT_TRUE(texts.contains(u"SWIGGY"_s));
    EXPECT_TRUE(texts.contains(u"Being prepared"_s));
    for (const QString &t : texts)
        EXPECT_FALSE(t.contains(u"₹"_s)) << "no prices on a kitchen card";
    EXPECT_EQ(s->aggregatorBadgeColor(), QColor(0xFFFC8019));

    OrderTile *l = card(KDSMainScreen::kitchenView, u"L"_s);
    EXPECT_EQ(l->aggregatorBadgeColor(), QColor(0xFF607D8B)) << "the match is exact";
    EXPECT_TRUE(l->shownTexts().contains(u"Rider: Ravi"_s));
    EXPECT_TRUE(l->shownTexts().contains(u"12 MG Road"_s));
    EXPECT_TRUE(card(KDSMainScreen::kitchenView, u"Q"_s)->shownTexts().contains(u"KOT #3"_s));

    const std::pair<OrderStatus, int> steps[] = {
        {OrderStatus::cancelled, 0}, {OrderStatus::open, 0},   {OrderStatus::preparing, 1},
        {OrderStatus::ready, 2},     {OrderStatus::billed, 3}, {OrderStatus::paid, 3}};
    for (const auto &[status, reached] : steps)
        EXPECT_EQ(OrderTile::stepsReached(status), reached);
    EXPECT_EQ(OrderTile::moreItemsText(3), u"+3 more items"_s);
}

// Table 2's second KOT (Chicken 65) came while the kitchen cooked its first round: the line shows
// as added, with its own timer, on the card and to screen readers, until the ticket is marked
// ready. It is read from the stored times, so every device shows the same.
TEST_F(KdsTest, ADishAddedAfterTheKitchenGotTheTicketShowsAsAdded)
{
    const QDateTime sent = localNow.addSecs(-10 * 60);
    const auto sentLine = [&](const QString &name, int minutesBeforeSent) {
        CartItem item = line(name, 100, 1);
        item.addedAt = sent.addSecs(-60LL * minutesBeforeSent);
        item.printedQty = 1;
        return item;
    };
    CartItem chicken = line(u"Chicken 65"_s, 240, 1);
    chicken.addedAt = localNow.addSecs(-3 * 60);
    chicken.printedQty = 1;
    RestaurantOrder t2 = cooking(u"T2"_s, 15, OrderContext::dineIn(u"2"_s),
                                 {sentLine(u"Dal"_s, 2), sentLine(u"Butter Naan"_s, 1), chicken});
    t2.preparingSince = sent;
    repository->save(t2);
    // Six lines went with the first KOT: the added one is still shown, not counted in "more".
    QList<CartItem> big;
    for (int i = 0; i < 6; ++i)
        big << sentLine(u"Side %1"_s.arg(i), 1);
    big << chicken;
    RestaurantOrder t5 = cooking(u"T5"_s, 14, OrderContext::dineIn(u"5"_s), big);
    t5.preparingSince = sent;
    repository->save(t5);
    open();

    OrderTile *card2 = card(KDSMainScreen::kitchenView, u"T2"_s);
    ASSERT_NE(card2, nullptr);
    QStringList texts = card2->shownTexts();
    EXPECT_TRUE(texts.contains(u"ADDED 03:00"_s)) << texts.join(u" | "_s).toStdString();
    EXPECT_EQ(texts.filter(u"ADDED"_s).size(), 1) << "the first round is not marked";
    EXPECT_TRUE(card2->accessibleName().endsWith(u", added: 1 x Chicken 65"_s))
        << card2->accessibleName().toStdString();
    // The tag sits on Chicken 65's line.
    QWidget *tag = card2->findChild<QWidget *>(u"addedTag"_s);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->accessibleName(), u"Added 03:00 ago"_s);
    QLabel *chickenName = nullptr;
    for (QLabel *l : card2->findChildren<QLabel *>(u"itemName"_s))
        if (l->text() == u"Chicken 65"_s)
            chickenName = l;
    ASSERT_NE(chickenName, nullptr);
    const int tagMiddle = tag->mapTo(card2, tag->rect().center()).y();
    const QRect nameRect(chickenName->mapTo(card2, QPoint(0, 0)), chickenName->size());
    EXPECT_TRUE(tagMiddle >= nameRect.top() && tagMiddle <= nameRect.bottom());
    advance(60);
    EXPECT_TRUE(card2->shownTexts().contains(u"ADDED 04:00"_s));

    OrderTile *card5 = card(KDSMainScreen::kitchenView, u"T5"_s);
    ASSERT_NE(card5, nullptr);
    texts = card5->shownTexts();
    EXPECT_TRUE(texts.contains(u"Chicken 65"_s));
    EXPECT_TRUE(texts.contains(u"ADDED 04:00"_s));
    EXPECT_TRUE(texts.contains(u"+2 more items"_s));
    EXPECT_EQ(texts.filter(u"Side "_s).size(), 4);

    // Marking the ticket ready is the kitchen's word that it has it all.
    click(card2->primaryButton());
    settle();
    OrderTile *ready = card(KDSMainScreen::readyView, u"T2"_s);
    ASSERT_NE(ready, nullptr);
    EXPECT_TRUE(ready->shownTexts().filter(u"ADDED"_s).isEmpty());
    EXPECT_FALSE(ready->accessibleName().contains(u"added"_s));
    // A dish that comes after that is added again, on the ticket waiting to be served.
    advance(30);
    RestaurantOrder more = *repository->getById(u"T2"_s);
    CartItem lassi = line(u"Sweet Lassi"_s, 90, 2);
    lassi.addedAt = localNow;
    lassi.printedQty = 2;
    more.items << lassi;
    repository->save(more);
    settle();
    ready = card(KDSMainScreen::readyView, u"T2"_s);
    ASSERT_NE(ready, nullptr);
    EXPECT_TRUE(ready->shownTexts().contains(u"ADDED 00:00"_s));
    EXPECT_TRUE(ready->accessibleName().endsWith(u", added: 2 x Sweet Lassi"_s));

    // The same stored order on a fresh display (after a restart, or on another device).
    delete kds.data();
    settle();
    open();
    EXPECT_TRUE(card(KDSMainScreen::kitchenView, u"T5"_s)->shownTexts().contains(u"ADDED 04:30"_s));
}

// A dish tapped into a bill the kitchen is cooking showed on the display as "ADDED" before any
// ticket, and a line raised from 3 to 4 just read "4 x"; later rounds of a dish were then listed
// as rows of their own ("3 x Butter Naan", "1 x Butter Naan ADDED"). The card shows what the
// kitchen was sent, one row per dish with its sent units summed, the units of later rounds
// marked added on that row from the oldest ticket that sent them, and nothing that is only on
// the bill.
TEST_F(KdsTest, TheCardShowsOnlyWhatTheKitchenWasSent)
{
    const QDateTime firstKot = localNow.addSecs(-10 * 60);
    const auto sentLine = [](const QString &name, int qty, int sent, const QDateTime &at) {
        CartItem item = line(name, 60, qty);
        item.printedQty = sent;
        item.addedAt = at;
        return item;
    };
    RestaurantOrder t3 = store(u"T3"_s, OrderContext::dineIn(u"3"_s), OrderStatus::preparing, 12,
                               {sentLine(u"Butter Naan"_s, 3, 3, firstKot.addSecs(-60)),
                                sentLine(u"Butter Naan"_s, 1, 1, localNow.addSecs(-90)),
                                sentLine(u"Garlic Naan"_s, 2, 1, firstKot.addSecs(-60)),
                                sentLine(u"Paneer Tikka"_s, 1, 0, localNow),
                                sentLine(u"Butter Naan"_s, 2, 2, localNow.addSecs(-30)),
                                sentLine(u"Butter Naan"_s, 1, 0, localNow)});
    t3.preparingSince = firstKot;
    repository->save(t3);
    open();

    OrderTile *c = card(KDSMainScreen::kitchenView, u"T3"_s);
    ASSERT_NE(c, nullptr);
    QStringList rows;
    for (QLabel *qty : c->findChildren<QLabel *>(u"itemQty"_s))
        rows << qty->text();
    QStringList names;
    for (QLabel *name : c->findChildren<QLabel *>(u"itemName"_s))
        names << name->text();
    EXPECT_EQ(rows, (QStringList{u"6 x"_s, u"1 x"_s}));
    EXPECT_EQ(names, (QStringList{u"Butter Naan"_s, u"Garlic Naan"_s}));
    const QStringList texts = c->shownTexts();
    EXPECT_EQ(texts.filter(u"ADDED"_s), QStringList{u"+3 ADDED 01:30"_s});
    EXPECT_FALSE(texts.join(u' ').contains(u"Paneer"_s));
    EXPECT_TRUE(texts.filter(u"more item"_s).isEmpty()) << "rounds of a dish are not more dishes";
    auto *tag = c->findChild<QWidget *>(u"addedTag"_s);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->accessibleName(), u"3 more added 01:30 ago"_s);
    EXPECT_TRUE(c->accessibleName().endsWith(u", added: 3 x Butter Naan"_s))
        << c->accessibleName().toStdString();
    advance(60);
    EXPECT_EQ(c->shownTexts().filter(u"ADDED"_s), QStringList{u"+3 ADDED 02:30"_s});
}

// Table 8 was saved first but sent 39 s after Table 9: it read ahead of it, with the longer
// timer, and a takeaway opened half an hour before its ticket came was "Overdue" on arrival.
// Tickets read in the order their first ticket reached the kitchen, and time from it.
TEST_F(KdsTest, TicketsReadAndTimeFromTheirFirstKitchenTicket)
{
    cooking(u"T8"_s, 20, OrderContext::dineIn(u"8"_s), {line(u"Dal"_s, 200, 1)}, 5);
    cooking(u"T9"_s, 10, OrderContext::dineIn(u"9"_s), {line(u"Dal"_s, 200, 1)}, 6);
    cooking(u"TK"_s, 35, OrderContext::quickBill(), {line(u"Tea"_s, 20, 1)}, 1);
    open();
    EXPECT_EQ(ids(KDSMainScreen::kitchenView), (QStringList{u"T9"_s, u"T8"_s, u"TK"_s}));
    EXPECT_EQ(card(KDSMainScreen::kitchenView, u"T8"_s)->elapsedText(), u"05:00"_s);
    OrderTile *takeaway = card(KDSMainScreen::kitchenView, u"TK"_s);
    EXPECT_EQ(takeaway->elapsedText(), u"01:00"_s);
    EXPECT_FALSE(takeaway->isOverdue());
    advance(29 * 60);
    EXPECT_TRUE(takeaway->isOverdue());
}

// The tag's words reach 4.5:1 on what the tag is filled with, in both themes, as drawn.
TEST_F(KdsTest, TheAddedTagReadsInBothThemes)
{
    CartItem chicken = line(u"Chicken 65"_s, 240, 1);
    chicken.addedAt = localNow.addSecs(-60);
    RestaurantOrder t2 =
        cooking(u"T2"_s, 15, OrderContext::dineIn(u"2"_s), {line(u"Dal"_s, 100, 1), chicken});
    t2.preparingSince = localNow.addSecs(-5 * 60);
    repository->save(t2);
    open();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        settle();
        OrderTile *c = card(KDSMainScreen::kitchenView, u"T2"_s);
        ASSERT_NE(c, nullptr);
        QWidget *tag = c->findChild<QWidget *>(u"addedTag"_s);
        ASSERT_NE(tag, nullptr);
        const QImage image = tag->grab().toImage();
        const QColor fill = OrderTile::addedTagFill();
        EXPECT_EQ(image.pixelColor(image.width() / 2, 3).rgb(), fill.rgb()) << "the fill";
        double best = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, Contrast::ratio(image.pixelColor(x, y), fill));
        EXPECT_GE(best, Contrast::bodyText);
        EXPECT_GE(Contrast::ratio(OrderTile::addedTagTextColor(), fill), Contrast::bodyText);
    }
}

// The sheet shows the order's bill as the board computes it: variant and add-on prices and the
// settings' GST, not the products' own prices with GST 0.
TEST_F(KdsTest, TheDetailsSheetShowsTheBillWithTheSettingsGst)
{
    ProductAddOn cheese;
    cheese.id = u"a1"_s;
    cheese.name = u"Extra Cheese"_s;
    cheese.price = 50;
    CartItem pizza = line(u"Pizza"_s, 300, 2);
    pizza.addOns = {cheese};
    pizza.variant = ProductVariant{};
    pizza.variant->id = u"v1"_s;
    pizza.variant->name = u"Large"_s;
    pizza.variant->price = 400;
    cooking(u"P"_s, 5, OrderContext::dineIn(u"4"_s), {pizza});
    open();
    OrderTile *p = card(KDSMainScreen::kitchenView, u"P"_s);
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->inputs().totals.subtotal, 900.0);
    EXPECT_DOUBLE_EQ(p->inputs().totals.gst, 45.0);
    EXPECT_DOUBLE_EQ(p->inputs().totals.total, 945.0);
    click(p->detailsButton());
    settle();
    auto *sheet = shown<ScaledOrderDetailsSheet>();
    ASSERT_NE(sheet, nullptr);
    const QStringList texts = sheet->shownTexts();
    EXPECT_TRUE(texts.contains(u"GST (5%)"_s)) << texts.join(u"|"_s).toStdString();
    EXPECT_TRUE(texts.contains(u"₹900.00"_s));
    EXPECT_TRUE(texts.contains(u"₹945.00"_s));
}

TEST_F(KdsTest, CancellingTakesAReasonAndThePin)
{
    cooking(u"A"_s, 5);
    open();
    click(card(KDSMainScreen::kitchenView, u"A"_s)->cancelButton());
    settle();
    auto *dialog = shown<CancelOrderDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->reasonField(), u"  "_s);
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    click(dialog->keepButton());
    settle();
    EXPECT_TRUE(pinReasons.isEmpty());
    EXPECT_TRUE(repository->getById(u"A"_s).has_value());

    // A refused PIN leaves it too.
    pinAnswer = false;
    click(card(KDSMainScreen::kitchenView, u"A"_s)->cancelButton());
    settle();
    dialog = shown<CancelOrderDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->reasonField(), u"burnt"_s);
    click(dialog->confirmButton());
    settle();
    EXPECT_EQ(pinReasons, QStringList{u"Cancel this order?"_s});
    EXPECT_TRUE(repository->getById(u"A"_s).has_value());

    pinAnswer = true;
    settings.selectedCashier = u"Meena"_s;
    click(card(KDSMainScreen::kitchenView, u"A"_s)->cancelButton());
    settle();
    dialog = shown<CancelOrderDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->reasonField(), u"burnt"_s);
    click(dialog->confirmButton());
    settle();
    EXPECT_FALSE(repository->getById(u"A"_s).has_value());
    EXPECT_TRUE(kds->cards(KDSMainScreen::kitchenView).isEmpty());
    const auto entries = audit->getRecent();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].actorName, u"Meena"_s);
    EXPECT_EQ(entries[0].details, u"burnt"_s);
}

TEST_F(KdsTest, TheKitchenDisplayProgramOpensFromTheHeader)
{
    open();
    EXPECT_TRUE(kds->openButton()->isHidden()) << "no program beside the system";
    delete kds.data();

    programThere = true;
    open();
    OpenKitchenDisplayButton *button = kds->openButton();
    ASSERT_FALSE(button->isHidden());
    EXPECT_EQ(button->toolTip(), u"Open Kitchen Display in its own window"_s);

    // A second tap while the start is under way is ignored.
    holdLaunch = true;
    click(button);
    settle();
    EXPECT_TRUE(kds->isLaunching());
    EXPECT_EQ(button->toolTip(), u"Preparing Kitchen Display…"_s);
    click(button);
    kds->openKitchenDisplay();
    settle();
    EXPECT_EQ(launches, 1);
    launchGate.setSingleShot(true);
    launchGate.start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !kds->isLaunching(); }, 10000));
    ASSERT_TRUE(runQueuedCalls());
    EXPECT_EQ(shown<KavrelMessageBox>(), nullptr) << "a start shows nothing";

    // A failure: the log line and the message box.
    holdLaunch = false;
    launchError = u"Kitchen Display exe not found at /opt/kavrel/kds/kavrel_kds"_s;
    LogCapture log;
    click(button);
    settle();
    auto *box = shown<KavrelMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), u"Kitchen Display"_s);
    EXPECT_EQ(box->message(), u"Couldn't open Kitchen Display"_s);
    EXPECT_EQ(box->shownDetail(),
              u"Bad state: Kitchen Display exe not found at /opt/kavrel/kds/kavrel_kds"_s);
    EXPECT_EQ(
        log.matching(u"Kitchen Display launch failed: Bad state: Kitchen Display exe not found"_s)
            .size(),
        1);
    EXPECT_TRUE(kds->isLaunching()) << "until the box is closed";
    click(box->button(u"OK"_s));
    settle();
    EXPECT_FALSE(kds->isLaunching());

    // Another tab shown while the program starts: the button takes taps again afterwards.
    launchError.clear();
    holdLaunch = true;
    click(button);
    settle();
    kds->hide();
    launchGate.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kds->isLaunching(); }, 10000)); // while hidden
    kds->show();
    settle();
    EXPECT_FALSE(kds->isLaunching());
    EXPECT_EQ(shown<KavrelMessageBox>(), nullptr);
}

// Not a test: renders the Kitchen tab (both views), a card's details sheet and the cancel dialog
// in the light and the dark theme, as PNG files in KAVREL_SHOT_DIR. Run it on purpose with
// --gtest_also_run_disabled_tests --gtest_filter='*KdsScreenshots*'.
class KdsScreenshots : public KdsTest
{
};

TEST_F(KdsScreenshots, DISABLED_LightAndDark)
{
    const QString dir = qEnvironmentVariable("KAVREL_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set KAVREL_SHOT_DIR";
    QDir().mkpath(dir);
    ProductAddOn cheese(u"Extra Cheese"_s, 30);
    ProductAddOn mint(u"Mint Chutney"_s, 10);
    CartItem paneer = line(u"Paneer Tikka"_s, 280, 2);
    paneer.addOns = {cheese, mint};
    CartItem naan = line(u"Butter Naan"_s, 45, 4);
    naan.specialNotes = u"well done, no butter on two"_s;
    const QList<CartItem> big{paneer,
                              naan,
                              line(u"Jeera Rice"_s, 160, 1),
                              line(u"Sweet Lassi"_s, 90, 3),
                              line(u"Gulab Jamun"_s, 60, 2),
                              line(u"Masala Papad"_s, 40, 1),
                              line(u"Raita"_s, 40, 1)};
    CartItem chicken = line(u"Chicken 65"_s, 240, 1);
    chicken.addedAt = localNow.addSecs(-4 * 60);
    CartItem moreNaan = naan.copyWith({.qty = 1});
    moreNaan.addedAt = localNow.addSecs(-236);
    RestaurantOrder t12 = cooking(u"260101-002"_s, 34, OrderContext::dineIn(u"12"_s),
                                  QList<CartItem>(big) << chicken << moreNaan);
    t12.preparingSince = localNow.addSecs(-30 * 60);
    t12.comments = u"Birthday table — bring the cake with the dessert"_s;
    repository->save(t12);
    OrderContext take = OrderContext::quickBill();
    take.customerName = u"Priya"_s;
    cooking(u"260101-003"_s, 8, take, big.mid(1, 2));
    OrderContext zomato = delivery(u"Arjun Mehta"_s);
    zomato.aggregatorPlatform = u"Zomato"_s;
    zomato.customerAddress = u"14, 2nd Cross, Indiranagar"_s;
    cooking(u"260101-004"_s, 17, zomato, big.mid(2, 4));
    OrderContext swiggy = delivery(u"Sana"_s);
    swiggy.aggregatorPlatform = u"Swiggy"_s;
    swiggy.riderName = u"Kiran"_s;
    cooking(u"260101-005"_s, 5, swiggy, big.mid(0, 1));
    cooking(u"260101-006"_s, 2, OrderContext::roomService(u"B1"_s, u"Mr. Rao"_s, u"204"_s),
            big.mid(3, 2));
    store(u"260101-007"_s, OrderContext::dineIn(u"7"_s), OrderStatus::ready, 12, big.mid(0, 3));
    store(u"260101-008"_s, delivery(u"Meera"_s), OrderStatus::ready, 21, big.mid(4, 2));
    programThere = true;
    open(1500);
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        kds->selectPage(KDSMainScreen::kitchenView);
        host->resize(1500, 900);
        settle();
        host->grab().save(dir + u"/kds_kitchen_"_s + theme + u".png"_s);
        kds->selectPage(KDSMainScreen::readyView);
        settle();
        host->grab().save(dir + u"/kds_ready_"_s + theme + u".png"_s);
        kds->selectPage(KDSMainScreen::kitchenView);
        settle();
        kds->cards(KDSMainScreen::kitchenView).at(0)->openDetails();
        settle();
        host->grab().save(dir + u"/kds_sheet_"_s + theme + u".png"_s);
        for (auto *sheet : host->findChildren<ScaledOrderDetailsSheet *>())
            sheet->close();
        settle();
        click(kds->cards(KDSMainScreen::kitchenView).at(1)->cancelButton());
        settle();
        if (auto *dialog = shown<CancelOrderDialog>()) {
            QTest::keyClicks(dialog->reasonField(), u"Customer left"_s);
            settle();
            host->grab().save(dir + u"/kds_cancel_"_s + theme + u".png"_s);
            click(dialog->keepButton());
            settle();
        }
        host->resize(700, 900);
        settle();
        host->grab().save(dir + u"/kds_narrow_"_s + theme + u".png"_s);
    }
}

// Lowering a sent Fresh Lime Soda 2 -> 1 and taking a sent "Cheese Naan 2" off the bill told the
// kitchen nothing. The card shows the lowered count marked reduced, and a dish taken off whole
// struck through, so the kitchen stops cooking what nobody will eat.
TEST_F(KdsTest, UnitsTheKitchenHadTakenOffShowAsReduced)
{
    CartItem naan = line(u"Cheese Naan"_s, 90, 2);
    naan.product.id = u"cn"_s;
    catalogueNames.insert(u"cn"_s, u"Cheese Naan"_s);
    RestaurantOrder order =
        cooking(u"T6"_s, 5, OrderContext::dineIn(u"6"_s),
                {line(u"Fresh Lime Soda"_s, 80, 2), naan, line(u"Dal"_s, 200, 1)});
    order.items[0] = order.items.at(0).copyWith({.qty = 1, .printedQty = 1});
    order.items.removeAt(1);
    repository->save(order);
    open();

    OrderTile *c = card(KDSMainScreen::kitchenView, u"T6"_s);
    ASSERT_NE(c, nullptr);
    QStringList qtys;
    for (QLabel *qty : c->findChildren<QLabel *>(u"itemQty"_s))
        qtys << qty->text();
    EXPECT_EQ(qtys, (QStringList{u"1 x"_s, u"1 x"_s}));
    QStringList tags;
    for (QLabel *tag : c->findChildren<QLabel *>(u"reducedTag"_s)) {
        tags << tag->text();
        // Drawn whole beside the dish name, not squeezed to nothing by it.
        EXPECT_TRUE(tag->isVisible());
        EXPECT_GE(tag->width(), tag->fontMetrics().horizontalAdvance(tag->text()))
            << tag->text().toStdString();
    }
    EXPECT_EQ(tags, (QStringList{u"REDUCED \u22121"_s, u"REDUCED \u22122"_s}));
    auto *gone = c->findChild<QLabel *>(u"takenOffName"_s);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->text(), u"Cheese Naan"_s);
    EXPECT_TRUE(gone->font().strikeOut());
    EXPECT_TRUE(c->accessibleName().endsWith(
        u", reduced: 1 x Fresh Lime Soda taken off, 2 x Cheese Naan taken off, none left"_s))
        << c->accessibleName().toStdString();

    // Units not yet sent taken off are no news to the kitchen.
    RestaurantOrder t7 =
        cooking(u"T7"_s, 4, OrderContext::dineIn(u"7"_s), {line(u"Masala Tea"_s, 20, 2)});
    t7.items[0] = t7.items.at(0).copyWith({.qty = 3});
    repository->save(t7);
    t7 = *repository->getById(u"T7"_s);
    t7.items[0] = t7.items.at(0).copyWith({.qty = 2});
    repository->save(t7);
    settle();
    OrderTile *tea = card(KDSMainScreen::kitchenView, u"T7"_s);
    ASSERT_NE(tea, nullptr);
    EXPECT_TRUE(tea->findChildren<QLabel *>(u"reducedTag"_s).isEmpty());
    EXPECT_FALSE(tea->accessibleName().contains(u"reduced"_s));

    // A dish sent in two rounds, one unit of the later round taken off: its one row keeps both
    // the reduced and the added mark.
    CartItem first = line(u"Butter Naan"_s, 45, 3);
    first.addedAt = localNow.addSecs(-6 * 60);
    RestaurantOrder t8 = cooking(u"T8"_s, 6, OrderContext::dineIn(u"8"_s), {first});
    CartItem later = line(u"Butter Naan"_s, 45, 2);
    later.addedAt = localNow.addSecs(-2 * 60);
    later.printedQty = 2;
    t8.items << later;
    repository->save(t8);
    t8 = *repository->getById(u"T8"_s);
    t8.items[1] = t8.items.at(1).copyWith({.qty = 1, .printedQty = 1});
    repository->save(t8);
    settle();
    OrderTile *naans = card(KDSMainScreen::kitchenView, u"T8"_s);
    ASSERT_NE(naans, nullptr);
    QStringList naanRows;
    for (QLabel *qty : naans->findChildren<QLabel *>(u"itemQty"_s))
        naanRows << qty->text();
    EXPECT_EQ(naanRows, QStringList{u"4 x"_s});
    QList<QLabel *> naanTags = naans->findChildren<QLabel *>(u"reducedTag"_s);
    ASSERT_EQ(naanTags.size(), 1);
    EXPECT_EQ(naanTags.first()->text(), u"REDUCED \u22121"_s);
    EXPECT_GE(naanTags.first()->width(),
              naanTags.first()->fontMetrics().horizontalAdvance(naanTags.first()->text()));
    EXPECT_EQ(naans->shownTexts().filter(u"ADDED"_s), QStringList{u"+1 ADDED 02:00"_s});
}

// 36 of 55 numbers of a rush went to empty bills let go, so the kitchen read #1, #3, #5, ...
// Between the real bills of this day an empty quick bill is made and let go each time; the
// kitchen still reads 1, 2, 3.
TEST_F(KdsTest, EmptyBillsLetGoLeaveNoGapInTheKitchensNumbers)
{
    for (const int table : {3, 4, 5})
        addTable(table);
    QStringList ids;
    for (int round = 0; round < 3; ++round) {
        const RestaurantOrder empty = syncWait(service->startQuickBillOrder());
        const RestaurantOrder bill = syncWait(service->startTableOrder(3 + round));
        service->discardOrder(empty.orderId);
        CartItem tea = line(u"Masala Tea"_s, 20, 1);
        tea.printedQty = 1;
        service->replaceOrderItems(bill.orderId, {tea});
        orderService->sendToKitchen(*repository->getById(bill.orderId));
        ids << bill.orderId;
    }
    open();
    QStringList numbers;
    for (const QString &id : ids) {
        OrderTile *c = card(KDSMainScreen::kitchenView, id);
        ASSERT_NE(c, nullptr) << id.toStdString();
        numbers << c->inputs().ticketNumber;
    }
    EXPECT_EQ(numbers, (QStringList{u"A-1"_s, u"A-2"_s, u"A-3"_s}));
}
