#include "app/app_nav_drawer.h"
#include "app/scaled_switch_cashier_dialog.h"
#include "app/status_footer_bar.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/cloud/device_sync_status.h"
#include "features/rooms/room_occupancy.h"
#include "features/staff/ui/staff_switch_service.h"

#include "shell_fixture.h"

#include "core/sync/sync_guard.h"
#include "core/theme/theme_controller.h"

#include <QAccessible>
#include <QDir>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

class FixedRooms final : public RoomOccupancy
{
public:
    Counts value;
    [[nodiscard]] Counts counts() const override { return value; }
    void set(Counts c)
    {
        value = c;
        emit roomsChanged();
    }
};

class SwitchableSync final : public DeviceSyncStatus
{
public:
    using DeviceSyncStatus::setConnected;
};

class HomeBarsTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        syncWait(OwnerPinService::setPin(u"1111"_s));
        syncWait(ManagerPinService::setPin(u"2222"_s));
        change([](AppSettings &s) {
            s.cashiers = {u"Ravi"_s, u"Nobody Set"_s};
            s.cashierRoles = {{u"Ravi"_s, StaffRole::cashier}};
        });
        // Refunds and voids are made on the footer's day.
        history->setClock([this] { return now; });
    }
    StatusFooterBar *makeFooter(
        std::function<QCoro::Task<>(QDateTime, QDateTime)> pullHistory = {})
    {
        StatusFooterSources sources;
        sources.pullHistory = std::move(pullHistory);
        sources.pullDelayMs = 0;
        sources.orders = repository.get();
        sources.tables = tables.get();
        sources.rooms = &roomCounts;
        sources.history = history.get();
        sources.sync = &syncStatus;
        sources.printer = watch(host);
        sources.now = [this] { return now; };
        auto *footer = new StatusFooterBar(host, sources);
        footer->resize(1200, StatusFooterBar::Height);
        footer->show();
        return footer;
    }
    void enter(const QString &pin)
    {
        FlatPinDialogShell *p = prompt();
        ASSERT_NE(p, nullptr);
        type(fields(p).value(0), pin);
        click(p->primaryButton());
        spin();
    }

    FixedRooms roomCounts;
    SwitchableSync syncStatus;
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(15, 0));
};

QJsonObject paidRecord(const QString &id, double total)
{
    return QJsonObject{
        {u"id"_s, id},
        {u"orderId"_s, id},
        {u"createdAt"_s, u"2026-12-14T09:00:00.000"_s},
        {u"context"_s, QJsonObject{{u"orderType"_s, u"quickBill"_s}}},
        {u"financialSummary"_s,
         QJsonObject{{u"originalSubtotal"_s, total}, {u"originalGst"_s, 0.0},
                     {u"originalTotal"_s, total}, {u"discountedSubtotal"_s, total},
                     {u"discountedGst"_s, 0.0}, {u"discountAmount"_s, 0.0},
                     {u"serviceChargeAmount"_s, 0.0}, {u"finalTotal"_s, total}}},
        {u"gstEnabled"_s, false},
    };
}

} // namespace

TEST_F(HomeBarsTest, FooterFiguresFollowTheirStores)
{
    StatusFooterBar *footer = makeFooter();
    EXPECT_EQ(footer->onlineText(), u"Offline"_s);
    EXPECT_EQ(footer->onlineToolTip(), u"Offline — working locally"_s);
    syncStatus.setConnected(true);
    EXPECT_EQ(footer->onlineText(), u"Online"_s);
    EXPECT_EQ(footer->onlineToolTip(), u"Online — synced with cloud"_s);

    EXPECT_EQ(footer->salesCell()->text(), u"₹0 · 0 orders today"_s);
    EXPECT_EQ(footer->occupancyCell()->text(), u"0/0 tables"_s);
    EXPECT_FALSE(footer->kotShown());

    // Sales: the calendar day's paid orders; yesterday's do not count.
    history->savePaidOrder(u"ORD-1"_s, now.addSecs(-3600), paidRecord(u"ORD-1"_s, 420.4));
    history->savePaidOrder(u"ORD-0"_s, now.addDays(-1), paidRecord(u"ORD-0"_s, 999));
    for (int n = 1; n <= 20; ++n)
        addTable(n);
    // Two tables running and one with its bill printed: three taken (the printed one used to be
    // left out). One room occupied.
    orderWithALine(1);
    orderWithALine(2);
    RestaurantOrder printed = orderWithALine(3);
    tables->markOrderPrinted(printed.orderId);
    roomCounts.set({4, 1});
    spin();
    EXPECT_EQ(footer->salesCell()->text(), u"₹420 · 1 orders today"_s);
    EXPECT_EQ(footer->occupancyCell()->text(), u"3/20 tables · 1/4 rooms"_s);

    // The three are open with lines; an empty draft is not waiting for its KOT.
    syncWait(orders->startQuickBillOrder());
    spin();
    EXPECT_EQ(footer->kotCell()->text(), u"3 awaiting KOT"_s);
    RestaurantOrder preparing = printed;
    preparing.status = OrderStatus::preparing;
    for (CartItem &item : preparing.items)
        item.printedQty = item.qty; // the kitchen has it all
    repository->save(preparing);
    spin();
    EXPECT_EQ(footer->kotCell()->text(), u"2 awaiting KOT"_s);
    EXPECT_EQ(footer->kotCell()->toolTip(), u"2 orders created but not yet sent to the kitchen"_s);
    EXPECT_TRUE(footer->kotShown());

    // An unsure KOT left two ice creams unsent on the cooking, printed bill: it waits too.
    RestaurantOrder unsure = *repository->getById(printed.orderId);
    CartItem iceCream = unsure.items.at(0);
    iceCream.product.id = u"p-ice-cream"_s;
    iceCream.product.name = u"Ice Cream"_s;
    iceCream.qty = 2;
    iceCream.printedQty = 0;
    unsure.items << iceCream;
    repository->save(unsure);
    spin();
    EXPECT_EQ(footer->kotCell()->text(), u"3 awaiting KOT"_s);
}

// The kitchen calls bills by their number ("A-12") and the status bar showed none: the cashier
// could not tell where this till's numbers stood. The footer shows the last number this till
// gave today, from its first bill on; a bill opened on another till moves it not.
TEST_F(HomeBarsTest, FooterShowsTheLastKitchenNumberThisTillGave)
{
    repository->setDayPrefixSource([] { return u"A"_s; });
    StatusFooterBar *footer = makeFooter();
    FooterCell *number = footer->kitchenNumberCell();
    ASSERT_NE(number, nullptr);
    EXPECT_FALSE(number->isVisible());

    for (int n = 1; n <= 2; ++n)
        addTable(n);
    orderWithALine(1);
    const RestaurantOrder second = orderWithALine(2);
    spin();
    ASSERT_EQ(repository->getById(second.orderId)->kitchenNumber(), u"A-2"_s);
    EXPECT_TRUE(number->isVisible());
    EXPECT_EQ(number->text(), u"Last KOT #A-2"_s);
    EXPECT_EQ(number->accessibleName(), u"Last kitchen number of this till: A-2"_s);

    RestaurantOrder fromB = second;
    fromB.orderId = u"ORD-261218-BBBBBB-001"_s;
    fromB.context = OrderContext::quickBill();
    fromB.dayNumber = 7;
    fromB.dayPrefix = u"B"_s;
    SyncGuard::runAsRemote([&] { repository->save(fromB); });
    spin();
    EXPECT_EQ(number->text(), u"Last KOT #A-2"_s);
}

// A refund saved on the History tab used to reach the footer only with the next change of a
// running order or the minute's tick: today's sales read more than was kept meanwhile.
TEST_F(HomeBarsTest, FooterSalesFollowARefundAndAVoidTheMomentTheyAreSaved)
{
    history->savePaidOrder(u"ORD-1"_s, now.addSecs(-3600), paidRecord(u"ORD-1"_s, 500));
    history->savePaidOrder(u"ORD-2"_s, now.addSecs(-1800), paidRecord(u"ORD-2"_s, 300));
    StatusFooterBar *footer = makeFooter();
    EXPECT_EQ(footer->salesCell()->text(), u"₹800 · 2 orders today"_s);

    history->refundOrder(u"ORD-1"_s, u"Butter Chicken"_s, u"cash"_s, u"Cold"_s, u"Ravi"_s, 120);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return footer->salesCell()->text() == u"₹680 · 2 orders today"_s; }, 5000))
        << footer->salesCell()->text().toStdString();

    history->voidOrder(u"ORD-2"_s, u"Wrong table"_s, u"Ravi"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return footer->salesCell()->text() == u"₹380 · 1 orders today"_s; }, 5000))
        << footer->salesCell()->text().toStdString();
}

// Today's sales are the Reports' revenue: a refunded line on a GST bill takes off only what it
// was net of its GST. Bill: 570 + 28.50 GST, billed 598; Butter Chicken (357) refunded, of which
// 357 x 28.50 / 598 = 17.01 GST: 569.50 - 339.99 = 229.51.
TEST_F(HomeBarsTest, FooterSalesAreTheRevenueOfTheReports)
{
    QJsonObject record = paidRecord(u"ORD-1"_s, 598);
    QJsonObject summary = record.value(u"financialSummary"_s).toObject();
    summary.insert(u"originalSubtotal"_s, 570.0);
    summary.insert(u"discountedSubtotal"_s, 570.0);
    record.insert(u"financialSummary"_s, summary);
    record.insert(u"gstEnabled"_s, true);
    record.insert(u"gstPercent"_s, 5.0);
    record.insert(u"items"_s, QJsonArray{QJsonObject{{u"productName"_s, u"Butter Chicken"_s},
                                                     {u"quantity"_s, 1},
                                                     {u"lineTotal"_s, 357.0}},
                                         QJsonObject{{u"productName"_s, u"Jeera Rice"_s},
                                                     {u"quantity"_s, 1},
                                                     {u"lineTotal"_s, 241.0}}});
    history->savePaidOrder(u"ORD-1"_s, now.addSecs(-3600), record);
    history->refundOrder(u"ORD-1"_s, u"1.0x Butter Chicken"_s, u"cash"_s, u"Cold"_s, u"Ravi"_s, 357,
                         {}, {}, QList<int>{0});
    StatusFooterBar *footer = makeFooter();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return footer->salesCell()->text() == u"₹230 · 1 orders today"_s; }, 5000))
        << footer->salesCell()->text().toStdString();
}

// Bills settled on another till reached this footer only once History or Reports was opened:
// today's sales read short on every till but the one that took the money.
TEST_F(HomeBarsTest, FooterSalesPullTheAccountsBillsAfterNewsFromElsewhere)
{
    QList<QDateTime> asked;
    StatusFooterBar *footer = makeFooter([&](QDateTime from, QDateTime to) -> QCoro::Task<> {
        asked << from << to;
        // The account holds a bill another till settled.
        const QString id = u"ORD-B%1"_s.arg(asked.size() / 2);
        history->savePaidOrder(id, now.addSecs(-600), paidRecord(id, 300));
        co_return;
    });
    EXPECT_EQ(footer->salesCell()->text(), u"₹0 · 0 orders today"_s);

    // A change of this till's own does not ask the account.
    orderWithALine();
    spin();
    EXPECT_EQ(footer->salesPulls(), 0);

    // Another device changes a running order: nothing settled, nothing asked.
    RestaurantOrder edited = orderWithALine();
    spin();
    edited.updatedAt = edited.updatedAt.value_or(QDateTime::currentDateTimeUtc()).addSecs(5);
    edited.comments = u"No onion"_s;
    SyncGuard::runAsRemote([&] { repository->save(edited); });
    spin();
    ASSERT_EQ(repository->getById(edited.orderId)->comments, u"No onion"_s) << "taken here";
    EXPECT_EQ(footer->salesPulls(), 0);

    // Another device settled a bill: it is closed here as paid there.
    RestaurantOrder paid = orderWithALine().copyWith({.status = OrderStatus::paid});
    paid.paymentEntries = {PaymentEntry{PaymentMethod::cash, 10000.0}};
    SyncGuard::runAsRemote([&] { repository->applyAccountClose(paid); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return footer->salesCell()->text() == u"₹300 · 1 orders today"_s; }, 5000))
        << footer->salesCell()->text().toStdString();
    EXPECT_EQ(footer->salesPulls(), 1);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QDateTime(now.date(), QTime(0, 0))) << "the calendar day, from midnight";
    EXPECT_EQ(asked[1], now);

    // A whole download applied after the channel came up.
    syncStatus.setConnected(true);
    syncStatus.downloadApplied(syncStatus.connection());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return footer->salesCell()->text() == u"₹600 · 2 orders today"_s; }, 5000))
        << footer->salesCell()->text().toStdString();
    EXPECT_EQ(footer->salesPulls(), 2);
}

TEST_F(HomeBarsTest, FooterPrinterCellShowsAPrinterSetUpLaterAndRetriesAFailedLookUp)
{
    // An unreadable default profile: the look-up fails and the cell stays blank.
    Store &box = HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName));
    box.putValue(u"p-1"_s, QJsonValue(u"not a profile"_s));
    box.putValue(QString::fromLatin1(PrinterProfileRepository::DefaultProfileKey), u"p-1"_s);
    StatusFooterBar *footer = makeFooter();
    EXPECT_FALSE(footer->printerShown());

    // The store changes: looked up again, and this time it reads.
    profiles->saveProfile(networkPrinter());
    spin();
    EXPECT_TRUE(footer->printerShown());
    printers->statusOf(u"p-1"_s)->publish(
        {PrinterConnectionStatus::unavailable, std::nullopt, QDateTime()});
    EXPECT_EQ(footer->printerToolTip(), u"Printer offline"_s);
    EXPECT_EQ(footer->printerDotColor(), AppThemeContext::semanticColors().error);
    printers->statusOf(u"p-1"_s)->publish(
        {PrinterConnectionStatus::connected, std::nullopt, QDateTime()});
    EXPECT_EQ(footer->printerToolTip(), u"Printer connected"_s);

    box.remove(QString::fromLatin1(PrinterProfileRepository::DefaultProfileKey));
    spin();
    EXPECT_EQ(footer->printerToolTip(), u"No printer set up"_s);
}

TEST_F(HomeBarsTest, FooterSalesStopWithTheFooter)
{
    StatusFooterBar *footer = makeFooter();
    const int first = footer->salesLoads();
    orderWithALine();
    orderWithALine();
    spin();
    EXPECT_EQ(footer->salesLoads(), first + 1) << "changes of one turn reload the sales once";
    delete footer; // signed out: the subscription ends with it (a leak would touch freed memory)
    orderWithALine();
    spin();
}

TEST_F(HomeBarsTest, CornerPopoverStandsOnTheFooterAndClosesOnAClickOutside)
{
    int dismissed = 0;
    QPointer<QWidget> layer;
    layer = showWindowCornerPopover(
        host,
        [](std::function<void()>, QWidget *parent) {
            auto *panel = new QWidget(parent);
            panel->setObjectName(u"panel"_s);
            panel->setMinimumSize(374, 200);
            return panel;
        },
        [&] {
            ++dismissed;
            delete layer.data();
        },
        30.6);
    ASSERT_TRUE(layer);
    auto *panel = layer->findChild<QWidget *>(u"panel"_s);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), QRect(host->width() - 374 - 10, host->height() - 31 - 200, 374, 200));
    QTest::mouseClick(panel, Qt::LeftButton);
    spin();
    EXPECT_EQ(dismissed, 0) << "a click on the panel stays there";

    // A panel taller than the room: limited to it, pinned 10 from the top.
    host->resize(300, 180);
    spin();
    EXPECT_EQ(panel->geometry().top(), 10);
    EXPECT_EQ(panel->geometry().left(), 10);
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
    spin();
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(layer.isNull());
}

TEST_F(HomeBarsTest, DrawerRowsOpenOperationsSectionsThroughTheGate)
{
    auto box = [](const char *name) -> Store & {
        return HiveService::requireBox(QString::fromLatin1(name));
    };
    StockMovementService movements(box(StockMovementService::BoxName), &sync);
    ProductService products(box(ProductService::BoxName), box(ProductService::CategoriesBoxName),
                            &movements, &sync, &sync);
    for (int i = 0; i < 4; ++i) {
        Product p(u"Item %1"_s.arg(i), 10, u"Food"_s, u"Food"_s, FoodType::veg);
        p.id = u"prod-%1"_s.arg(i);
        products.save(p);
        products.enableTracking(p.id, 10, i < 3 ? 2 : 50); // three of them low
    }
    HomeScreen *home = makeHome();
    QStringList jumps;
    QObject section;
    ScreenSections::registerScreen(
        QString::fromLatin1(ScreenSections::Operations), &section,
        {[&](const QString &label) { jumps << label; }, [] { return u"Cash Reconciliation"_s; }});
    HomeTabs::setDrawer(
        [&](HomeScreen &h, QWidget *parent) { return new AppNavDrawer(h, parent, &products); });

    home->openDrawer();
    auto *drawer = qobject_cast<AppNavDrawer *>(home->drawer());
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->row(u"Inventory"_s)->pillText(), u"3 LOW"_s);
    EXPECT_EQ(drawer->row(u"Staff"_s)->pillText(), QString());
    EXPECT_FALSE(drawer->row(u"Cash Reconciliation"_s)->isActive()) << "not on the Operations tab";
    QAccessibleInterface *staffRow = QAccessible::queryAccessibleInterface(drawer->row(u"Staff"_s));
    ASSERT_NE(staffRow, nullptr);
    EXPECT_EQ(staffRow->role(), QAccessible::Button);
    EXPECT_EQ(staffRow->text(QAccessible::Name), u"Staff"_s);
    EXPECT_EQ(drawer->row(u"Staff"_s)->focusPolicy(), Qt::StrongFocus);

    // A cashier is asked for the PIN; refused, the drawer stays open.
    change([](AppSettings &s) { s.selectedCashier = u"Ravi"_s; });
    click(drawer->row(u"Staff"_s));
    spin();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->subtitleLabel()->text(), u"Open Staff"_s);
    click(prompt()->cancelButton());
    spin();
    EXPECT_EQ(home->drawer(), drawer);
    EXPECT_TRUE(jumps.isEmpty());

    // The owner goes straight there; the drawer closes.
    change([](AppSettings &s) { s.selectedCashier.clear(); });
    click(drawer->row(u"Staff"_s));
    spin();
    EXPECT_EQ(jumps, QStringList{u"Staff"_s});
    EXPECT_EQ(home->currentTab(), HomeTab::operations);
    EXPECT_EQ(home->drawer(), nullptr);

    // Opened on the Operations tab showing Cash Reconciliation: that row only is highlighted.
    home->openDrawer();
    drawer = qobject_cast<AppNavDrawer *>(home->drawer());
    ASSERT_NE(drawer, nullptr);
    for (DrawerRow *row : drawer->rows())
        EXPECT_EQ(row->isActive(), row->item().label == u"Cash Reconciliation"_s)
            << row->item().label.toStdString();

    // The Kitchen Display, in a group of its own, opens the Kitchen tab through the same gate.
    DrawerRow *kitchen = drawer->row(u"Kitchen Display"_s);
    ASSERT_NE(kitchen, nullptr);
    EXPECT_EQ(kitchen->item().group, u"Kitchen"_s);
    click(kitchen);
    spin();
    EXPECT_EQ(home->currentTab(), HomeTab::kitchen);
    EXPECT_EQ(home->drawer(), nullptr);
    EXPECT_EQ(jumps, QStringList{u"Staff"_s}) << "no Operations section is opened";
    home->openDrawer();
    drawer = qobject_cast<AppNavDrawer *>(home->drawer());
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(drawer->row(u"Kitchen Display"_s)->isActive());
    EXPECT_FALSE(drawer->row(u"Staff"_s)->isActive());
}

TEST_F(HomeBarsTest, SwitchStaffDialogListsEveryoneAndSwitches)
{
    HomeScreen *home = makeHome();
    int manageRuns = 0;
    auto showing = ScaledSwitchCashierDialog::show(home, [&] { ++manageRuns; });
    spin();
    auto *dialog = openDialog<ScaledSwitchCashierDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleBar()->title(), u"Switch Role"_s);
    ASSERT_EQ(dialog->rows().size(), 3);
    EXPECT_EQ(dialog->row(u"Owner"_s)->badge(), u"ACTIVE"_s);
    EXPECT_FALSE(dialog->row(u"Owner"_s)->isInteractive());
    EXPECT_EQ(dialog->row(u"Ravi"_s)->subtitle(), u"Cashier"_s);
    EXPECT_EQ(dialog->row(u"Ravi"_s)->accent(), AppThemeContext::semanticColors().info);
    EXPECT_EQ(dialog->row(u"Nobody Set"_s)->subtitle(), u"Manager"_s) << "no stored role";
    EXPECT_EQ(dialog->row(u"Nobody Set"_s)->accent(), AppThemeContext::semanticColors().accent);

    // To a staff member: the manager PIN.
    click(dialog->row(u"Ravi"_s));
    spin();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->titleBar()->title(), u"Manager Authorization"_s);
    enter(u"2222"_s);
    EXPECT_EQ(settings->getSettings().selectedCashier, u"Ravi"_s);
    EXPECT_TRUE(allToasts().contains(u"Switched to Ravi"_s));
    EXPECT_TRUE(showing.isReady()) << "closed after the switch";

    // Back to the owner: the owner PIN.
    auto again = ScaledSwitchCashierDialog::show(home, [&] { ++manageRuns; });
    spin();
    dialog = openDialog<ScaledSwitchCashierDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->row(u"Ravi"_s)->badge(), u"ACTIVE"_s);
    click(dialog->row(u"Owner"_s));
    spin();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->titleBar()->title(), u"Owner Authorization"_s);
    enter(u"1111"_s);
    EXPECT_TRUE(settings->getSettings().selectedCashier.isEmpty());
    EXPECT_TRUE(allToasts().contains(u"Switched to Owner"_s));

    // Manage staff: the dialog closes, then the action runs.
    auto third = ScaledSwitchCashierDialog::show(home, [&] { ++manageRuns; });
    spin();
    dialog = openDialog<ScaledSwitchCashierDialog>();
    ASSERT_NE(dialog, nullptr);
    click(dialog->manageStaffLink());
    spin();
    EXPECT_EQ(manageRuns, 1);
    EXPECT_TRUE(third.isReady());
}

TEST_F(HomeBarsTest, AFailedSwitchLeavesTheDialogUsable)
{
    HomeScreen *home = makeHome();
    auto showing = ScaledSwitchCashierDialog::show(home, {});
    spin();
    auto *dialog = openDialog<ScaledSwitchCashierDialog>();
    ASSERT_NE(dialog, nullptr);
    // The audit store fails: the switch ends with the store's error.
    HiveService::requireBox(QStringLiteral("auditLogBox")).close();
    click(dialog->row(u"Ravi"_s));
    spin();
    enter(u"2222"_s);
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
    const QStringList shown = allToasts();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(shown.contains(u"Switched to Ravi"_s));
    EXPECT_TRUE(dialog->row(u"Nobody Set"_s)->isInteractive()) << "another row can be tried";
    EXPECT_FALSE(showing.isReady());
    dialog->closeWithoutValue();
}

// Not a test: renders the home screen between its bars, the drawer, the switch-staff dialog and
// the bill search stand-in in the light and the dark theme, as PNG files in KAVREL_SHOT_DIR. Run
// it on purpose with --gtest_also_run_disabled_tests --gtest_filter='*HomeBarsShots*'.
TEST_F(HomeBarsTest, DISABLED_HomeBarsShotsLightAndDark)
{
    const QString dir = qEnvironmentVariable("KAVREL_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set KAVREL_SHOT_DIR";
    QDir().mkpath(dir);
    for (int n = 1; n <= 12; ++n)
        addTable(n);
    orderWithALine(2);
    orderWithALine(5);
    history->savePaidOrder(u"ORD-9"_s, QDateTime::currentDateTime(), paidRecord(u"ORD-9"_s, 1840));
    profiles->saveProfile(networkPrinter());
    change([](AppSettings &s) { s.selectedCashier = u"Ravi"_s; });
    HomeTabs::setFooter([this](HomeScreen &, QWidget *parent) {
        StatusFooterSources sources;
        sources.orders = repository.get();
        sources.tables = tables.get();
        sources.rooms = &roomCounts;
        sources.history = history.get();
        sources.sync = &syncStatus;
        sources.printer = watch(parent);
        return new StatusFooterBar(parent, sources);
    });
    HomeTabs::setDrawer([](HomeScreen &h, QWidget *parent) { return new AppNavDrawer(h, parent); });
    host->resize(1440, 860);
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        HomeScreen *home = makeHome();
        spin(30);
        printers->statusOf(u"p-1"_s)->publish(
            {PrinterConnectionStatus::unavailable, std::nullopt, QDateTime()});
        spin();
        host->grab().save(dir + u"/home_"_s + theme + u".png"_s);
        home->openDrawer();
        spin();
        host->grab().save(dir + u"/drawer_"_s + theme + u".png"_s);
        home->closeDrawer();
        spin();
        auto switching = ScaledSwitchCashierDialog::show(home, {});
        spin();
        openDialog<ScaledSwitchCashierDialog>()->grab().save(dir + u"/switch_role_"_s + theme +
                                                             u".png"_s);
        openDialog<ScaledSwitchCashierDialog>()->closeWithoutValue();
        spin();
        auto searching = barOf(home)->openSearch();
        spin();
        auto *search = openDialog<KavrelDialogShell>(u"billSearchStandIn"_s);
        search->grab().save(dir + u"/search_"_s + theme + u".png"_s);
        search->closeWithoutValue();
        spin();
        delete home;
        spin();
    }
}
