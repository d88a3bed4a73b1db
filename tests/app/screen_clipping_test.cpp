/*
 * Builds the signed-in home screen over seeded data and inspects the texts it really shows. One
 * test walks the tabs, settings sections and billing at two window sizes and gathers every text
 * that is cut. The other takes one rounded bill from the Active Orders board through settling to
 * its stored record, then compares the figure in five places. The services are singletons over one
 * store, so the fixture resets that store at both ends. Storage must be open before seeding, and
 * the data and page factories must be in place before the home screen is built.
 */
#include "app/home_screen.h"
#include "app/home_tabs.h"
#include "app/tab_page_stack.h"
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/billing/ui/cart_panel_actions.h"
#include "features/catalogue/product_service.h"
#include "features/history/order_storage_service.h"
#include "features/history/ui/order_card.h"
#include "features/history/ui/order_details_sheet.h"
#include "features/orders/ui/order_ledger_row.h"
#include "features/printing/printer_discovery_service.h"
#include "features/printing/receipt_builder.h"
#include "features/printing/receipt_formatter.h"
#include "features/settings/settings_service.h"
#include "features/settings/ui/user_settings_screen.h"
#include "features/tables/order_repository.h"
#include "models/payment_entry.h"
#include "support/clipped_text.h"

#include "app/app_fakes.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The signed-in home screen with every built screen, over a data folder with a menu, running
// orders in every stage and a day of paid bills, so that lists, cards and tiles show.
class ScreenClipping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without animations a panel reaches its final place as soon as events are handled, so
        // nothing is measured halfway through a move.
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        // Drops every callback handed to it, so no toast timer fires during a test.
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds,
                                        std::function<void()>) {});
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        // Needs the open store from the lines above, and runs before the home screen exists so
        // that the screens find the data when they first load.
        seed();

        HomeTabs::reset();
        HomeTabs::registerBuiltScreens();
        // The printer section finds printers here instead of scanning the network.
        PrinterDiscoveryService::Sources sources;
        sources.serialPorts = [] { return QStringList{u"/dev/ttyUSB0"_s}; };
        sources.networkPrinters = []() -> QCoro::Task<QStringList> {
            co_return QStringList{u"192.168.1.50"_s, u"192.168.1.87"_s, u"192.168.1.120"_s};
        };
        // The fixture owns the service because the settings factory below passes on a bare pointer
        // to it.
        discovery = std::make_unique<PrinterDiscoveryService>(sources);
        // Comes after registerBuiltScreens() because it overrides the settings tab with a page
        // that uses the fixed printer lists.
        HomeTabs::registerPage(HomeTab::settings, [this](HomeTabContext &, QWidget *parent) {
            PrinterTestSectionDependencies printer;
            printer.discovery = discovery.get();
            // This delay and the loading delay below are zero because settle() only handles events
            // and does not wait for time to pass.
            printer.minimumSpin = std::chrono::milliseconds(0);
            UserSettingsDependencies deps(printer);
            deps.loadingDelay = std::chrono::milliseconds(0);
            return new UserSettingsScreen(parent, nullptr, deps);
        });
        // Set before the home screen is made, so it starts out signed in.
        auth.setStatusForTest(AuthStatus::loggedIn);

        window = new QWidget;
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // A child of the window, so deleting the window deletes it as well.
        home = new HomeScreen(&auth, window);
        home->show();
    }
    void TearDown() override
    {
        // Takes the home screen along while the sign-in and printer objects it uses are still
        // alive. If SetUp() stopped early the pointer is null, and deleting null does nothing.
        delete window.data();
        // Carries out pending deleteLater() calls now, so that no widget is left over when the
        // store is reset below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HomeTabs::reset();
        ScaledAppToast::setScheduler({});
        HiveService::resetForTesting();
    }

    // Writes through the same singletons the screens read from: first the business settings, then
    // the menu, the running orders and the paid bills.
    void seed()
    {
        SettingsService &settings = SettingsService::instance();
        syncWait(settings.loadSettings());
        AppSettings a = settings.getSettings();
        a.businessName = u"Spice Hub Family Restaurant"_s;
        a.gstin = u"29ABCDE1234F1Z5"_s;
        a.gstEnabled = true;
        // The rounded bill depends on this rate: 5% is what gives its total a fraction.
        a.gstRate = 5.0;
        settings.saveSettings(a);

        ProductService::instance().setActorSource([] { return QString(); });
        ProductService::instance().seedTrialProducts();

        // Running orders of every stage and kind, with long names and several lines.
        const auto line = [](const QString &name, double price, int qty) {
            // The name doubles as the product id, so lines with different names count as different
            // products.
            CartItem item;
            item.product.id = name;
            item.product.name = name;
            item.product.price = price;
            item.qty = qty;
            return item;
        };
        const QList<CartItem> menu{line(u"Paneer Butter Masala"_s, 280, 2),
                                   line(u"Butter Naan"_s, 45, 4), line(u"Jeera Rice"_s, 160, 1),
                                   line(u"Sweet Lassi"_s, 90, 3), line(u"Gulab Jamun"_s, 60, 2)};
        const OrderStatus statuses[] = {OrderStatus::open, OrderStatus::preparing,
                                        OrderStatus::ready, OrderStatus::billed,
                                        OrderStatus::dispatched};
        const QDateTime now = QDateTime::currentDateTime();
        int n = 0;
        // Five stages by three kinds give 15 orders. The counter n, from 1 to 15, sets each
        // order's number, age and choice of lines.
        for (const OrderStatus status : statuses)
            for (int type = 0; type < 3; ++type) {
                ++n;
                // Kind 0 stays a table order, kind 1 becomes a quick bill with a customer name,
                // and kind 2 a quick bill turned into a delivery with an address and a platform.
                OrderContext c = OrderContext::dineIn(QString::number(n));
                if (type == 1) {
                    c = OrderContext::quickBill();
                    c.customerName = u"Priya Raghavan %1"_s.arg(n);
                } else if (type == 2) {
                    c = OrderContext::quickBill();
                    c.type = OrderType::delivery;
                    c.customerName = u"Arjun %1"_s.arg(n);
                    c.customerAddress = u"%1, 2nd Cross, Indiranagar"_s.arg(n);
                    c.aggregatorPlatform = u"Zomato"_s;
                }
                // The number is padded to three digits and the age grows with it: n = 7 gives
                // ORD-DEMO-007, created 2107 seconds ago, about 35 minutes.
                RestaurantOrder o = RestaurantOrder::create(
                    u"ORD-DEMO-%1"_s.arg(n, 3, 10, QChar(u'0')), c, now.addSecs(-301 * n));
                o.status = status;
                // Gives two to four lines: n = 4 takes two from the start, while n = 3 asks for
                // five from the second line and gets the four that are left, as mid() stops at the
                // end.
                o.items = menu.mid(n % 2, 2 + n % 4);
                OrderRepository::instance().save(o);
            }

        // A day of paid bills.
        const QDateTime open = now.addSecs(-4 * 3600);
        // The bills are ten minutes apart, starting four hours ago, so the twelfth is dated two
        // hours and ten minutes ago.
        for (int i = 0; i < 12; ++i) {
            const QString id = u"ORD-%1-HIST-%2"_s.arg(now.toString(u"yyMMdd"_s))
                                   .arg(i + 1, 3, 10, QChar(u'0'));
            // Spreads the totals between 1180 and 2079: i = 6 gives 1180 + 822 = 2002, and i = 7
            // wraps round to 1180 + 59 = 1239.
            const double total = 1180.0 + (i * 137) % 900;
            // A single cash payment covers the whole total. With no tax, discount or service
            // charge, the original, discounted and final amounts in the record are all equal.
            const QList<PaymentEntry> paid = {{PaymentMethod::cash, total}};
            const QJsonObject record{
                {u"id"_s, id},
                {u"orderId"_s, id},
                {u"createdAt"_s, open.addSecs(i * 600).toString(Qt::ISODateWithMs)},
                {u"context"_s, QJsonObject{{u"orderType"_s, i % 2 ? u"quickBill"_s : u"dineIn"_s},
                                           {u"tableNo"_s, QString::number(i + 1)},
                                           {u"customerName"_s, u"Meenakshi Sundaram"_s}}},
                {u"items"_s, QJsonArray{QJsonObject{{u"productId"_s, u"thali"_s},
                                                    {u"productName"_s, u"South Indian Thali"_s},
                                                    {u"quantity"_s, 1},
                                                    {u"lineTotal"_s, total}}}},
                {u"financialSummary"_s,
                 QJsonObject{{u"originalSubtotal"_s, total},
                             {u"originalGst"_s, 0.0},
                             {u"originalTotal"_s, total},
                             {u"discountedSubtotal"_s, total},
                             {u"discountedGst"_s, 0.0},
                             {u"discountAmount"_s, 0.0},
                             {u"serviceChargeAmount"_s, 0.0},
                             {u"finalTotal"_s, total},
                             {u"paymentEntries"_s, PaymentEntry::listToMap(paid)}}},
                {u"gstEnabled"_s, false},
                {u"gstPercent"_s, 0.0},
            };
            OrderStorageService::instance().savePaidOrder(id, open.addSecs(i * 600), record);
        }
    }

    // processEvents() alone does not carry out deleteLater() here, so deferred deletes are sent by
    // hand. Several turns are needed because handling one event can post another, such as a new
    // layout pass.
    static void settle(int turns = 20)
    {
        for (int i = 0; i < turns; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The home screen is not in a layout of the window, so it has to be given the new size itself.
    void resizeTo(QSize size)
    {
        window->resize(size);
        home->setGeometry(QRect(QPoint(0, 0), size));
        settle();
    }
    // What the window shows now that cannot be read whole, each finding prefixed with where.
    QStringList clipped(const QString &where) const
    {
        QStringList out;
        for (const QString &finding : ClippedText::find(window))
            out << where + u": "_s + finding;
        return out;
    }

    GatedAuth auth;
    // Must outlive the settings screen, which holds a bare pointer to it. TearDown() deletes the
    // window before members are destroyed.
    std::unique_ptr<PrinterDiscoveryService> discovery;
    // Becomes null by itself once the window is deleted.
    QPointer<QWidget> window;
    HomeScreen *home = nullptr;
};

// The tabs the first test walks; a tab missing here is not visited. Billing is handled apart, as
// it needs an order to open.
const int mainTabs[] = {HomeTab::tables,  HomeTab::activeOrders, HomeTab::menu,
                        HomeTab::history, HomeTab::reports,      HomeTab::settings,
                        HomeTab::kitchen, HomeTab::operations};

} // namespace

// Every main tab, the bill with its settle panel and every settings section, at a common counter
// monitor's 1280×800 and at 1920×1080: no label, button, chip or field hint is cut.
TEST_F(ScreenClipping, EveryScreenShowsItsTextsWholeAtCounterSizes)
{
    // Findings are gathered over the whole walk and checked once at the end, so a single run lists
    // every cut text.
    QStringList findings;
    // The same home screen is resized, not rebuilt, so the second size also shows that the pages
    // lay themselves out again.
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        resizeTo(size);
        const QString at = u"%1×%2 "_s.arg(size.width()).arg(size.height());
        for (const int tab : mainTabs) {
            home->handleNavigation(tab);
            settle();
            findings << clipped(at + HomeTab::name(tab));
        }

        home->handleNavigation(HomeTab::settings);
        settle();
        auto *settingsScreen = home->findChild<UserSettingsScreen *>();
        ASSERT_NE(settingsScreen, nullptr);
        for (const UserSettingsScreen::NavEntry &entry : UserSettingsScreen::navEntries()) {
            settingsScreen->selectEntry(entry.title);
            settle(40);
            findings << clipped(at + u"Settings → "_s + entry.title);
        }

        // A running bill, then its settle panel.
        RestaurantOrder order = RestaurantOrder::create(u"ORD-BILL-%1"_s.arg(size.width()),
                                                        OrderContext::quickBill(),
                                                        QDateTime::currentDateTime());
        for (const Product &p : ProductService::instance().getAll().mid(0, 3)) {
            CartItem item;
            item.product = p;
            order.items << item;
        }
        // The id carries the width, ORD-BILL-1280 and then ORD-BILL-1920, so the second pass saves
        // a new order and does not replace the first.
        OrderRepository::instance().save(order);
        syncWait(home->navigateToBillingFromOutside(order, BillingSource::activeOrders));
        settle(40);
        findings << clipped(at + u"Billing"_s);
        // Looked up once billing is open, and again on each pass.
        auto *actions = home->findChild<CartPanelActions *>();
        ASSERT_NE(actions, nullptr);
        actions->openSettlePanel();
        settle(40);
        findings << clipped(at + u"Billing, settle panel"_s);
        actions->closeSettlePanel();
        settle();
    }
    EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();
}

// A bill that was rounded (₹3875 and 5 % GST make ₹4068.75, collected as ₹4068) reads the same
// figure, written the same way, on the billing screen, the Active Orders board, its history
// card, the printed receipt and the past-order sheet.
TEST_F(ScreenClipping, ARoundedBillReadsOneFigureOnEveryScreen)
{
    resizeTo(QSize(1920, 1080));
    RestaurantOrder order = RestaurantOrder::create(u"ORD-ROUNDED-1"_s, OrderContext::quickBill(),
                                                    QDateTime::currentDateTime());
    order.context.customerName = u"Kavya Iyer"_s;
    CartItem feast;
    feast.product = Product(u"Family Feast"_s, 3875, u"Mains"_s, u"Food"_s, FoodType::veg);
    feast.product.id = u"feast"_s;
    order.items << feast;
    OrderRepository::instance().save(order);
    // Each entry is a place followed by its figure, so a failed check at the end names the screen
    // it came from.
    QStringList shown;

    home->handleNavigation(HomeTab::activeOrders);
    settle();
    // Stays empty if no row matches, and an empty figure fails the final check.
    QString board;
    // findChildren() also returns rows on hidden pages and rows of the seeded orders, hence both
    // conditions.
    for (OrderLedgerRow *row : home->findChildren<OrderLedgerRow *>())
        if (row->isVisible() && row->inputs().order.orderId == order.orderId)
            board = row->totalText();
    shown << u"Active Orders: "_s + board;

    syncWait(home->navigateToBillingFromOutside(order, BillingSource::activeOrders));
    settle(40);
    QString billing;
    // More than one label may carry this object name, so the one on show is taken.
    for (QLabel *label : home->findChildren<QLabel *>(u"grandTotal"_s))
        if (label->isVisible())
            billing = label->text();
    shown << u"Billing: "_s + billing;

    auto *actions = home->findChild<CartPanelActions *>();
    ASSERT_NE(actions, nullptr);
    actions->openSettlePanel();
    settle();
    // Waits for the settle to finish, because the next step reads the saved record from storage.
    syncWait(actions->onSettleAndSave());
    settle(40);
    const std::optional<OrderRecord> paid =
        OrderStorageService::instance().getOrderById(order.orderId);
    // Stops the test here if nothing was saved, as all the steps below read this record.
    ASSERT_TRUE(paid.has_value()) << "the bill was settled";
    // The 0.75 is dropped: rounding to the nearest rupee would have given 4069.
    EXPECT_DOUBLE_EQ(paid->finalTotal, 4068.0);

    shown << u"History card: "_s +
                 OrderCardInfo::of(*paid, 1, {}, QDateTime::currentDateTime()).amount;

    const QString receipt =
        ReceiptFormatter::previewCustomer(ReceiptBuilder::build(false, *paid), 48, QString());
    QString grandTotalLine;
    for (const QString &line : receipt.split(u'\n'))
        if (line.contains(u"GRAND TOTAL"_s))
            grandTotalLine = line.simplified();
    // simplified() has shrunk the padding to single spaces, so the last piece is the amount. The
    // rupee sign is added here to compare it with the screens.
    shown << u"Receipt: ₹"_s + grandTotalLine.section(u' ', -1);

    auto *sheet = new OrderDetailsSheet(*paid, window);
    sheet->show();
    settle();
    const QList<QLabel *> labels = sheet->findChildren<QLabel *>();
    QString billed;
    // The amount is taken as the label that follows the "Billed" caption in child order. Stopping
    // one short of the end keeps i + 1 inside the list.
    for (qsizetype i = 0; i + 1 < labels.size(); ++i)
        if (labels[i]->text().trimmed() == u"Billed"_s)
            billed = labels[i + 1]->text();
    shown << u"Past-order sheet: "_s + billed;

    for (const QString &figure : std::as_const(shown))
        EXPECT_TRUE(figure.endsWith(u": ₹4068.00"_s)) << figure.toStdString();
}
