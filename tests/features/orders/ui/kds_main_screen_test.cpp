// The Kitchen tab over a real running-order store: the two views, the masonry grid, the alert
// (recorded through its seam), the card, the cancel flow and the kitchen display program.
#include "board_fixture.h"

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
#include <QSignalBlocker>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace {

void click(QWidget *w)
{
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
    RestaurantOrder cooking(const QString &id, int minutesAgo,
                            OrderContext context = OrderContext::dineIn(u"4"_s),
                            QList<CartItem> items = {line(u"Dal"_s, 200, 1)})
    {
        return store(id, std::move(context), OrderStatus::preparing, minutesAgo, std::move(items));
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

    OrderHistoryEvents events;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<OrderService> orderService;
    QPointer<KDSMainScreen> kds;
    int alerts = 0;
    bool programThere = false;
    int launches = 0;
    bool holdLaunch = false;
    QTimer launchGate;
    QString launchError;
    bool pinAnswer = true;
    QStringList pinReasons;
};

} // namespace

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
    // The tall card A fills column 0; B and then C go under the shorter column.
    const QList<OrderTile *> cards = kds->cards(KDSMainScreen::kitchenView);
    EXPECT_EQ(grid->columnOf(cards[0]), 0);
    EXPECT_EQ(grid->columnOf(cards[1]), 1);
    EXPECT_EQ(grid->columnOf(cards[2]), 1);
    EXPECT_EQ(cards[2]->inputs().position, 3);

    host->resize(1720, 900);
    settle();
    EXPECT_EQ(grid->columns(), 5);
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
    RestaurantOrder t12 = cooking(u"260101-002"_s, 34, OrderContext::dineIn(u"12"_s), big);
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
