// One till of the account, started by the tests of this folder (till_harness.h) as this test
// executable again: the application's own services over its own data and support folders,
// wired as the application wires them, the start-up check run as the application runs it, and
// signed in as the sign-in screen signs in. It takes one command a line on its standard input
// and answers each with one line beginning "@@ ":
//
//   state                      online, what it owes the account, tables, running orders,
//                              products (JSON)
//   history                    pulls today's closed orders from the account as the history
//                              screen does, then lists the local paid and cancelled ones, every
//                              closed bill's lines, and the bills whose lines the table check
//                              moved onto another bill, and those whose lines closed elsewhere
//                              without them went on another bill (JSON)
//   seed                       tables 1-6 on one floor; p-tea, p-naan, and p-dal tracked (1000)
//   open <table> <product>     starts the table's order with one line      -> ok <order id>
//   add <table> <product>      one line more on the table's order
//   qr <table> <product>       a customer's QR order for the table         -> ok <order id>
//   quick <product>            starts a quick bill (no table) with one line -> ok <order id>
//   add-to <bill> <product>    one line more on a bill: a table's order, or a running order by
//                              its id (a quick bill)                       -> ok <order id>
//   settle <bill>              quick settle of the bill in cash            -> ok <order id>
//   die-after-settle <table>   the same, then the process ends at once, before the event loop
//                              can send anything
//   cancel <bill>              cancels the bill                            -> ok <order id>
//   product <id> <name>        saves a product; price <id> <rupees> changes one's price
//   track <id> <stock>         tracks a product's stock from that count
//   sale|delivery|wastage <id> <units>   a stock movement through the catalogue
//   stock <id>                 the product's stock
//   refresh                    downloads the account's copy now (as the periodic refresh does)
//   refresh-every <ms>         the periodic refresh's interval
//   print <table>              prints the table's bill (the order open, the table "print")
//   clock                      what the till shows about its clock against the account's ("-":
//                              nothing)
//   start <table>              starts the table's order without a line    -> ok <order id>
//   discard <table>            leaves the table's bill as an empty bill is left (the order is
//                              let go and the table freed)                 -> ok <order id>
//   move <table> <to>          moves the table's order to another table    -> ok <order id>
//   next-quick                 opens the next quick bill as the screen does after a settle
//                                                                          -> ok <order id>
//   let-go <bill>              lets the bill go as leaving an empty bill does -> ok <order id>
//   leave <bill>               leaves the bill as its screen is left: let go when the stored bill
//                              holds no line or payment             -> ok <order id>, else
//                                                                      kept <order id>
//   die-in-apply <k>           the next copy from elsewhere this till applies ends the process
//                              (SIGKILL) before its k-th durable write, or, when it makes fewer,
//                              once it has made them and before anything else runs  -> ok
//   split <bill> <cash>        settles the bill paying <cash> rupees in cash and the
//                              rest by UPI                                 -> ok <order id>
//   figures                    pulls today's closed orders as "history" does, then what the
//                              reports and the drawer count read: the revenue by payment
//                              method, the cash the drawer should hold, each bill's tenders
//                              (JSON)
//   local-figures              the same from this till's history as it stands, without a pull,
//                              with the footer's revenue and the drawer's expected cash
//   cash-out <rupees>          takes cash out of the drawer
//   void <order id>            voids the settled bill as its details sheet does
//   refund <order id> <rupees> refunds that much of the settled bill in cash
//   drawer                     takes in the account's cash-outs of the day as the drawer screen
//                              does, then local-figures
//   toasts                     the toasts the till's window has shown (JSON list)
//   details <order id>         what the bill's details sheet says of a second settle, or none
//   why <order id>             the bill's status and reason as filed here (JSON)
//   backup                     makes a backup file of this till (kept in memory)
//   restore                    restores the backup made last       -> ok <orders left closed>
//
// A till started signed out (KAVREL_TEST_SIGNED_OUT=1) joins through the screens:
//   signup-send <email>        the sign-up screen's first step, up to the code being sent
//   signup-finish <code> <password> <gstin>   the remaining steps, up to the account created
//   signin <email> <password>  the sign-in screen, up to signed in
//   settings                   the stored GST, rate, GSTIN, theme and hotel module (JSON)
//   gstin-type <text>          Settings → Tax & GST: the pencil, then <text> typed over the
//                              GSTIN (no Apply)
//   gstin-apply                the Apply button                     -> the toast it showed
//   gst-of <order id>          the settled bill's GST as filed (JSON)
//   preview                    the receipt preview beside Settings → Tax & GST (its text)
//   theme <0|1|2>              the theme chosen on this till (system, light, dark)
//   hotel-on                   switches the hotel module on (a shared setting)
#include "app/app_initializer.h"
#include "app/settled_twice_toast.h"
#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_guard.h"
#include "core/utils/sync_wait.h"
#include "design/dialogs/scaled_app_toast.h"
#include "features/account/auth_repository.h"
#include "features/account/auth_state.h"
#include "features/account/ui/auth_ui.h"
#include "features/account/ui/login_screen.h"
#include "features/account/ui/signup_screen.h"
#include "features/backup/backup_service.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/billing/cart_service.h"
#include "features/catalogue/product_service.h"
#include "features/checkout/checkout_helper.h"
#include "features/checkout/startup_repair.h"
#include "features/cloud/device_sync_status.h"
#include "features/cloud/outbox.h"
#include "features/history/order_history_pull.h"
#include "features/history/order_storage_service.h"
#include "features/history/past_order_service.h"
#include "features/history/settled_twice_notice.h"
#include "features/inventory/cash_out_service.h"
#include "features/inventory/cash_reconciliation_service.h"
#include "features/orders/active_order_service.h"
#include "features/orders/order_service.h"
#include "features/orders/orders_made_here.h"
#include "features/printing/ui/live_receipt_preview.h"
#include "features/reports/report_service.h"
#include "features/rooms/room_links.h"
#include "features/settings/settings_service.h"
#include "features/settings/ui/tax_settings_section.h"
#include "features/settings/ui/user_settings_screen.h"
#include "features/sync/device_sync_service.h"
#include "features/sync/vendor_data_bootstrap_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "models/customer_details_result.h"
#include "till_harness.h"

#include <QApplication>
#include "design/buttons/flat_loader_button.h"

#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QSocketNotifier>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace till_process {

void answer(const QByteArray &line)
{
    const QByteArray framed = "@@ " + line + '\n';
    std::fputs(framed.constData(), stdout);
    std::fflush(stdout);
}

Product catalogueItem(const QString &id, const QString &name, double price)
{
    Product product(name, price, u"Beverages"_s, u"Food"_s, FoodType::veg);
    product.id = id;
    return product;
}

int tableOf(const QByteArray &word)
{
    bool ok = false;
    const int number = word.toInt(&ok);
    if (!ok)
        throw AppException(u"Not a table: "_s + QString::fromUtf8(word));
    return number;
}

RestaurantOrder tableOrder(int table)
{
    const std::optional<TableModel> stored = TableService::instance().getTable(table);
    if (!stored || !stored->activeOrderId)
        throw AppException(u"Table %1 has no order"_s.arg(table));
    const std::optional<RestaurantOrder> order =
        OrderRepository::instance().getById(*stored->activeOrderId);
    if (!order)
        throw AppException(u"Table %1's order is not stored"_s.arg(table));
    return *order;
}

// A bill named as a table number (the table's order) or as a running order's id.
RestaurantOrder billOf(const QByteArray &word)
{
    bool table = false;
    word.toInt(&table);
    if (table)
        return tableOrder(tableOf(word));
    const std::optional<RestaurantOrder> order =
        OrderRepository::instance().getById(QString::fromUtf8(word));
    if (!order || OrderRepository::isClosedStatus(order->status))
        throw AppException(u"No running order "_s + QString::fromUtf8(word));
    return *order;
}

Product productOf(const QByteArray &id)
{
    const std::optional<Product> product =
        ProductService::instance().getById(QString::fromUtf8(id));
    if (!product)
        throw AppException(u"No product "_s + QString::fromUtf8(id));
    return *product;
}

void addLine(const QString &orderId, const QByteArray &productId)
{
    CartService::instance().bindOrder(orderId);
    if (!CartService::instance().addItem(productOf(productId)))
        throw AppException(u"The line was not added"_s);
}

// What quick settle does once the cashier confirmed cash for the whole bill; with `cash` less
// than the bill, what the split payment does with the rest by UPI.
QString settle(const RestaurantOrder &order, std::optional<double> cash = std::nullopt)
{
    const AppSettings settings = SettingsService::instance().getSettings();
    const OrderSummary summary =
        OrderSummaryHelper::buildSummary(order, GstSettings::from(settings));
    QList<PaymentEntry> tenders{PaymentEntry{PaymentMethod::cash, summary.grandTotal}};
    if (cash && *cash < summary.grandTotal)
        tenders = {PaymentEntry{PaymentMethod::cash, *cash},
                   PaymentEntry{PaymentMethod::upi, summary.grandTotal - *cash}};
    const std::optional<CheckoutResult> result = CheckoutHelper::instance().processCheckout(
        nullptr, CustomerDetailsResult::fromOrderContext(order.context), settings.gstEnabled, true,
        order.orderId, ReceiptType::customer, summary.copyWith(tenders));
    if (!result)
        throw AppException(u"The checkout answered nothing"_s);
    if (result->alreadyPaid)
        throw AppException(u"Already paid"_s);
    return order.orderId;
}

QJsonObject state()
{
    QJsonObject state;
    state.insert(u"online"_s, DeviceSyncStatus::instance().connected());
    const QStringList keys = Outbox().pending();
    state.insert(u"pending"_s, int(keys.size()));
    state.insert(u"pendingKeys"_s, QJsonArray::fromStringList(keys));
    QJsonObject tables;
    for (const TableModel &table : TableService::instance().getTables())
        tables.insert(QString::number(table.tableNumber), tills::tableText(table.toMap()));
    state.insert(u"tables"_s, tables);
    QJsonObject orders;
    for (const RestaurantOrder &order : OrderRepository::instance().getActiveOrders()) {
        const QStringList lines = tills::orderLines(order.toMap()).split(u' ', Qt::SkipEmptyParts);
        orders.insert(order.orderId,
                      QJsonObject{{u"lines"_s, QJsonArray::fromStringList(lines)},
                                  {u"table"_s, order.context.tableNo.value_or(QString())}});
    }
    state.insert(u"orders"_s, orders);
    QJsonObject products;
    for (const Product &product : ProductService::instance().getAll())
        products.insert(product.id, tills::productText(product.toMap()));
    state.insert(u"products"_s, products);
    return state;
}

// Each closed bill's lines as filed (in whichever line form it was filed), and the bills the
// table check cancelled after moving their lines, by the reason filed with the cancel.
std::pair<QJsonObject, QJsonObject> closedBills()
{
    QJsonObject lines;
    QJsonObject movedTo;
    const QString moved = u"Moved to order "_s;
    OrderStorageService &store = OrderStorageService::instance();
    for (const QString &box : store.getAllOrderBoxes()) {
        const Store &month = store.openBoxIfNeeded(box);
        for (const QString &key : month.keys()) {
            const QJsonObject record = month.value(key).toObject();
            lines.insert(key, tills::itemsText(record.value(u"items"_s).toArray()));
            const QString reason = record.value(u"voidReason"_s).toString();
            if (reason.startsWith(moved))
                movedTo.insert(key, reason.mid(moved.size()).section(u':', 0, 0));
        }
    }
    return {lines, movedTo};
}

// The bills closed elsewhere without lines this till had put on them, and where those went.
QJsonObject leftOverOn()
{
    QJsonObject out;
    const QMap<QString, QString> placed = OrdersMadeHere::leftOverPlaced();
    for (auto it = placed.begin(); it != placed.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// The account's closed orders of today brought in as the history screen brings them, then the
// local ones.
QJsonObject history()
{
    // Read before the pull: a pulled copy replaces the reason filed with a cancel here.
    const QJsonObject movedTo = closedBills().second;
    const QDateTime now = QDateTime::currentDateTime();
    OrderHistoryPull pull;
    const int pulled = syncWait(pull.pull(now.addDays(-1), now.addDays(1)));
    QJsonArray paid;
    QJsonArray cancelled;
    for (const OrderRecord &record : OrderStorageService::instance().fetchOrders(
             now.addDays(-1), 0, 100000, now.addDays(1), true)) {
        if (record.isPaid())
            paid.append(record.id);
        else if (record.status == u"cancelled"_s)
            cancelled.append(record.id);
    }
    for (const OrderRecord &record :
         OrderStorageService::instance().fetchVoided(now.addDays(-1), now.addDays(1)))
        paid.append(record.id);
    return QJsonObject{{u"pulled"_s, pulled},
                       {u"paid"_s, paid},
                       {u"cancelled"_s, cancelled},
                       {u"lines"_s, closedBills().first},
                       {u"movedTo"_s, movedTo},
                       {u"leftOverOn"_s, leftOverOn()}};
}

QString amount(double rupees)
{
    return QString::number(rupees, 'f', 2);
}

QString tendersText(const QList<PaymentEntry> &entries)
{
    QStringList parts;
    for (const PaymentEntry &entry : entries)
        parts << Enums::name(entry.method) + u':' + amount(entry.amount);
    return parts.join(u' ');
}

// Today's bills as the reports, the footer and the drawer count read them from this till's own
// history, as they stand.
QJsonObject localFigures()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QList<OrderRecord> orders =
        ReportService::getOrders(now.addDays(-1), 0, 100000, now.addDays(1));
    QJsonObject methods;
    for (const auto &[method, total] : ReportService::getRevenueByPaymentMethod(orders))
        methods.insert(Enums::name(method), amount(total));
    QJsonObject bills;
    for (const OrderRecord &record : orders)
        bills.insert(record.id, tendersText(record.paymentEntries));
    const CashComponents drawer = CashReconciliationService::instance().cashComponentsSoFar();
    return QJsonObject{
        {u"methods"_s, methods},
        {u"drawerCash"_s, amount(drawer.cashCollected)},
        {u"drawerExpected"_s, amount(CashReconciliationService::instance().openingFloat() +
                                     drawer.cashCollected - drawer.cashOut - drawer.cashRefunded)},
        {u"footerRevenue"_s,
         amount(ReportService::getRevenue(OrderQueryService::getTodayOrders(now)))},
        {u"bills"_s, bills}};
}

// The same, once the account's closed orders are brought in.
QJsonObject figures()
{
    const QJsonObject pulled = history();
    QJsonObject figures = localFigures();
    figures.insert(u"pulled"_s, pulled.value(u"pulled"_s));
    return figures;
}

// The window background messages are shown on; its toasts stay until read.
QWidget &window()
{
    static QWidget *window = [] {
        auto *w = new QWidget;
        w->resize(1200, 800);
        ScaledAppToast::setScheduler(
            [](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        return w;
    }();
    return *window;
}

QJsonArray toasts()
{
    QJsonArray shown;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *toast = qobject_cast<ScaledAppToast *>(widget))
            shown.append(toast->message());
    return shown;
}

// die-in-apply: the process ends inside the next apply of a copy from elsewhere. The apply is
// met at its first durable write under the remote mark; from there the writes are counted (on
// whichever thread makes them) until the k-th, which never lands. An apply with fewer writes ends
// once the event loop comes back to it, before its news goes out.
struct DeathInApply
{
    std::atomic<int> before{0}; // 0: not armed
    std::atomic<int> written{0};
    std::atomic<bool> met{false};
};

DeathInApply &deathInApply()
{
    static DeathInApply death;
    return death;
}

// Said in the till's log (its standard error), so that a run's report tells where it stopped.
[[noreturn]] void dieNow(const char *where)
{
    std::fprintf(stderr, "die-in-apply: stopped %s\n", where);
    std::fflush(stderr);
    std::fflush(stdout);
    ::raise(SIGKILL);
    ::_exit(137); // never reached
}

void armDeathInApply(int k)
{
    DeathInApply &death = deathInApply();
    death.written = 0;
    death.met = false;
    death.before = k;
    LocalDatabase::setBeforeWriteForTesting([] {
        DeathInApply &d = deathInApply();
        const int k = d.before.load();
        if (k <= 0)
            return;
        const bool onMainThread = QThread::currentThread() == qApp->thread();
        if (!d.met.load()) {
            // The remote mark is the main thread's own.
            if (!onMainThread || !SyncGuard::isApplyingRemote())
                return;
            d.met = true;
            QTimer::singleShot(0, qApp, [] { dieNow("after the apply's last write"); });
        }
        if (d.written.fetch_add(1) + 1 >= k)
            dieNow(k == 1 ? "before the apply's first write" : "between two writes of an apply");
    });
}

const QByteArray BackupKey = QByteArray(32, 'k');
const QByteArray BackupSalt = QByteArray(16, 's');
QByteArray &lastBackup()
{
    static QByteArray file;
    return file;
}

// The account screens as a person uses them.
bool waitUntil(const std::function<bool()> &done, int deadlineMs = 60000)
{
    return QTest::qWaitFor(done, deadlineMs);
}

void typeInto(QWidget *screen, const char *field, const QString &text)
{
    auto *f = screen->findChild<AuthTextField *>(QString::fromLatin1(field));
    if (!f)
        throw AppException(u"No field "_s + QString::fromLatin1(field));
    f->editor()->setFocus();
    QTest::keyClicks(f->editor(), text);
}

void pressPrimary(QWidget *screen)
{
    auto *button = screen->findChild<QWidget *>(u"authPrimaryButton"_s);
    if (!button)
        throw AppException(u"No primary button"_s);
    QTest::mouseClick(button, Qt::LeftButton);
}

QPointer<SignupScreen> &signupScreen()
{
    static QPointer<SignupScreen> screen;
    return screen;
}

void signupStepReached(int step)
{
    SignupScreen *screen = signupScreen();
    if (!waitUntil([&] { return screen->state()->step() == step && !screen->state()->isBusy(); }))
        throw AppException(u"Sign-up stayed at step %1: %2"_s.arg(screen->state()->step())
                               .arg(screen->state()->error()));
}

QPointer<UserSettingsScreen> &settingsScreen()
{
    static QPointer<UserSettingsScreen> screen;
    return screen;
}

TaxSettingsSection *taxSection()
{
    if (!settingsScreen()) {
        UserSettingsDependencies deps;
        deps.loadingDelay = std::chrono::milliseconds(0);
        settingsScreen() = new UserSettingsScreen(&window(), nullptr, std::move(deps));
        settingsScreen()->resize(1500, 900);
        window().show();
        settingsScreen()->show();
        waitUntil([] { return settingsScreen()->section() != nullptr; }, 10000);
    }
    settingsScreen()->selectEntry(u"Tax & GST"_s);
    QCoreApplication::processEvents();
    auto *tax = qobject_cast<TaxSettingsSection *>(settingsScreen()->section());
    if (!tax)
        throw AppException(u"No Tax & GST section"_s);
    return tax;
}

QByteArray accountScreens(const QByteArray &command, const QList<QByteArray> &words)
{
    const auto word = [&](qsizetype i) {
        if (i >= words.size())
            throw AppException(u"Missing argument to "_s + QString::fromUtf8(command));
        return QString::fromUtf8(words.at(i));
    };
    if (command == "signup-send") {
        delete signupScreen();
        signupScreen() = new SignupScreen;
        signupScreen()->resize(1200, 800);
        signupScreen()->show();
        typeInto(signupScreen(), "signupOwnerName", u"Asha Rao"_s);
        typeInto(signupScreen(), "signupEmail", word(1));
        typeInto(signupScreen(), "signupPhone", u"9876543210"_s);
        pressPrimary(signupScreen());
        signupStepReached(2);
        return "ok";
    }
    if (command == "signup-finish") {
        SignupScreen *screen = signupScreen();
        if (!screen)
            throw AppException(u"No sign-up under way"_s);
        bool created = false;
        QObject::connect(screen, &SignupScreen::closeRequested, screen,
                         [&created](bool succeeded) { created = succeeded; });
        typeInto(screen, "signupOtp", word(1));
        pressPrimary(screen);
        signupStepReached(3);
        typeInto(screen, "signupPassword", word(2));
        typeInto(screen, "signupConfirmPassword", word(2));
        pressPrimary(screen);
        signupStepReached(4);
        typeInto(screen, "signupBusinessName", u"Dosa Point"_s);
        typeInto(screen, "signupAddress", u"12 MG Road"_s);
        typeInto(screen, "signupGstin", word(3));
        pressPrimary(screen);
        if (!waitUntil([&] { return created || !screen->state()->error().isEmpty(); }) || !created)
            throw AppException(u"Sign-up failed: "_s + screen->state()->error());
        screen->deleteLater();
        return "ok";
    }
    if (command == "signin") {
        auto *screen = new LoginScreen;
        screen->resize(1200, 800);
        screen->show();
        typeInto(screen, "loginEmail", word(1));
        typeInto(screen, "loginPassword", word(2));
        pressPrimary(screen);
        const bool signedIn =
            waitUntil([] { return AuthState::instance().status() == AuthStatus::loggedIn; });
        const QString error = screen->state()->error();
        screen->deleteLater();
        if (!signedIn)
            throw AppException(u"Sign-in failed: "_s + error);
        return "ok";
    }
    if (command == "settings") {
        const AppSettings settings = SettingsService::instance().getSettings();
        return tills::compact(QJsonObject{
            {u"gstEnabled"_s, settings.gstEnabled},
            {u"gstRate"_s, settings.gstRate ? QJsonValue(*settings.gstRate) : QJsonValue()},
            {u"gstin"_s, settings.gstin},
            {u"themeMode"_s, int(settings.themeMode)},
            {u"hotelModuleEnabled"_s, settings.hotelModuleEnabled}});
    }
    if (command == "gstin-type") {
        TaxSettingsSection *tax = taxSection();
        if (tax->editButton()->isVisible())
            QTest::mouseClick(tax->editButton(), Qt::LeftButton);
        tax->gstinField()->setFocus();
        tax->gstinField()->selectAll();
        QTest::keyClicks(tax->gstinField(), word(1));
        return "ok";
    }
    if (command == "gstin-apply") {
        TaxSettingsSection *tax = taxSection();
        const auto shown = [] {
            QMap<QString, int> counts;
            for (const QJsonValue &message : toasts())
                ++counts[message.toString()];
            return counts;
        };
        const QMap<QString, int> before = shown();
        QTest::mouseClick(tax->applyButton(), Qt::LeftButton);
        QString added;
        const bool toasted = waitUntil([&] {
            const QMap<QString, int> now = shown();
            for (auto it = now.begin(); it != now.end(); ++it)
                if (it.value() > before.value(it.key()))
                    added = it.key();
            return !added.isEmpty();
        });
        if (!toasted)
            throw AppException(u"Apply showed nothing"_s);
        return added.toUtf8();
    }
    if (command == "preview") {
        taxSection();
        auto *preview = settingsScreen()->findChild<LiveReceiptPreview *>();
        if (!preview)
            throw AppException(u"No receipt preview"_s);
        return preview->receiptText().replace(u'\n', u'|').toUtf8(); // one answer line
    }
    if (command == "theme") {
        SettingsService::instance().updateTheme(AppThemeMode(word(1).toInt()));
        return "ok";
    }
    if (command == "hotel-on") {
        SettingsService::instance().updateSettings([](AppSettings s) {
            s.hotelModuleEnabled = true;
            return s;
        });
        return "ok";
    }
    if (command == "gst-of") {
        const std::optional<OrderRecord> record =
            OrderStorageService::instance().getOrderById(word(1));
        if (!record)
            throw AppException(u"No bill "_s + word(1));
        return tills::compact(QJsonObject{{u"gstEnabled"_s, record->gstEnabled},
                                          {u"gstPercent"_s, record->gstPercent},
                                          {u"gst"_s, record->discountedGst}});
    }
    return {};
}

QByteArray run(const QByteArray &line)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray &command = words.first();
    const auto word = [&](qsizetype i) -> QByteArray {
        if (i >= words.size())
            throw AppException(u"Missing argument: "_s + QString::fromUtf8(line));
        return words.at(i);
    };
    if (const QByteArray answered = accountScreens(command, words); !answered.isEmpty())
        return answered;
    if (command == "state")
        return tills::compact(state());
    if (command == "history")
        return tills::compact(history());
    if (command == "seed") {
        QList<int> numbers;
        for (int number = 1; number <= tills::TableCount; ++number) {
            TableModel table;
            table.tableNumber = number;
            table.floorId = u"floor_1"_s;
            TableService::instance().save(table);
            numbers << number;
        }
        syncWait(FloorService::instance().save(Floor(u"floor_1"_s, u"Ground Floor"_s, numbers)));
        ProductService::instance().save(catalogueItem(u"p-tea"_s, u"Masala Tea"_s, 30));
        ProductService::instance().save(catalogueItem(u"p-naan"_s, u"Butter Naan"_s, 45));
        ProductService::instance().save(catalogueItem(u"p-dal"_s, u"Dal Tadka"_s, 120));
        ProductService::instance().enableTracking(u"p-dal"_s, 5, 1000);
        return "ok";
    }
    if (command == "open") {
        const RestaurantOrder order =
            syncWait(ActiveOrderService::instance().startTableOrder(tableOf(word(1))));
        addLine(order.orderId, word(2));
        return "ok " + order.orderId.toUtf8();
    }
    if (command == "add") {
        addLine(tableOrder(tableOf(word(1))).orderId, word(2));
        return "ok";
    }
    if (command == "off") { // one unit of the product taken off the bill, as the minus does
        const RestaurantOrder order = billOf(word(1));
        const QString product = QString::fromUtf8(word(2));
        const auto units = [&](const RestaurantOrder &o) {
            int n = 0;
            for (const CartItem &line : o.items)
                n += line.product.id == product ? line.qty : 0;
            return n;
        };
        if (units(order) == 0)
            throw AppException(u"No "_s + product + u" on the bill"_s);
        CartService::instance().bindOrder(order.orderId);
        CartService::instance().removeOneWithCustomization({}, product, std::nullopt);
        const std::optional<RestaurantOrder> after =
            OrderRepository::instance().getById(order.orderId);
        if (!after || units(*after) != units(order) - 1)
            throw AppException(u"The unit was not taken off"_s);
        return "ok " + order.orderId.toUtf8();
    }
    if (command == "add-to") {
        const QString id = billOf(word(1)).orderId;
        addLine(id, word(2));
        return "ok " + id.toUtf8();
    }
    if (command == "quick") {
        const RestaurantOrder order =
            syncWait(ActiveOrderService::instance().startQuickBillOrder());
        addLine(order.orderId, word(1));
        return "ok " + order.orderId.toUtf8();
    }
    if (command == "qr") {
        CartItem item;
        item.product = productOf(word(2));
        item.qty = 1;
        const RestaurantOrder order = syncWait(
            ActiveOrderService::instance().appendItemsFromCustomer({item}, tableOf(word(1))));
        return "ok " + order.orderId.toUtf8();
    }
    if (command == "settle")
        return "ok " + settle(billOf(word(1))).toUtf8();
    if (command == "die-after-settle") {
        answer("ok " + settle(billOf(word(1))).toUtf8());
        ::_exit(0);
    }
    if (command == "cancel") {
        const RestaurantOrder order = billOf(word(1));
        OrderService::instance().cancel(order, u"Owner"_s, u"Guest left"_s);
        return "ok " + order.orderId.toUtf8();
    }
    if (command == "product") {
        ProductService::instance().save(
            catalogueItem(QString::fromUtf8(word(1)), QString::fromUtf8(word(2)), 60));
        return "ok";
    }
    if (command == "price") {
        ProductService::instance().save(productOf(word(1)).copyWith({.price = word(2).toDouble()}));
        return "ok";
    }
    if (command == "track") {
        ProductService::instance().enableTracking(QString::fromUtf8(word(1)), 5, word(2).toInt());
        return "ok";
    }
    if (command == "sale" || command == "wastage") {
        const QString id = QString::fromUtf8(word(1));
        ProductService::instance().adjustStock(
            id, -word(2).toInt(),
            command == "sale" ? StockChangeReason::sale : StockChangeReason::manualEdit,
            command == "wastage" ? std::optional<QString>(u"Wastage"_s) : std::nullopt);
        return "ok";
    }
    if (command == "delivery") {
        ProductService::instance().receiveStock(QString::fromUtf8(word(1)), word(2).toInt(),
                                                u"Delivery"_s);
        return "ok";
    }
    if (command == "stock")
        return QByteArray::number(productOf(word(1)).stockQuantity);
    if (command == "refresh") {
        syncWait(VendorDataBootstrapService::instance().refreshNow());
        return "ok";
    }
    if (command == "refresh-every") {
        VendorDataBootstrapService::instance().setInterval(
            std::chrono::milliseconds(word(1).toInt()));
        return "ok";
    }
    if (command == "print") {
        TableService::instance().markOrderPrinted(tableOrder(tableOf(word(1))).orderId);
        return "ok";
    }
    if (command == "clock") {
        const QString warning = SyncClock::instance().offsetWarning();
        return warning.isEmpty() ? QByteArray("-") : warning.toUtf8();
    }
    if (command == "start") {
        const RestaurantOrder order =
            syncWait(ActiveOrderService::instance().startTableOrder(tableOf(word(1))));
        return "ok " + order.orderId.toUtf8();
    }
    if (command == "discard") {
        const RestaurantOrder order = tableOrder(tableOf(word(1)));
        ActiveOrderService::instance().discardOrder(order.orderId);
        return "ok " + order.orderId.toUtf8();
    }
    if (command == "next-quick") {
        const RestaurantOrder order = syncWait(CheckoutHelper::instance().openNextQuickBill());
        return "ok " + order.orderId.toUtf8();
    }
    if (command == "let-go") {
        const RestaurantOrder order = billOf(word(1));
        ActiveOrderService::instance().discardOrder(order.orderId);
        return "ok " + order.orderId.toUtf8();
    }
    if (command == "leave") {
        const RestaurantOrder order = billOf(word(1));
        if (!order.items.isEmpty() || !order.paymentEntries.isEmpty())
            return "kept " + order.orderId.toUtf8();
        AtomicStep step;
        ActiveOrderService::instance().discardOrder(order.orderId);
        step.commit();
        return "ok " + order.orderId.toUtf8();
    }
    if (command == "die-in-apply") {
        const int k = word(1).toInt();
        if (k <= 0)
            throw AppException(u"Not a count of writes: "_s + QString::fromUtf8(word(1)));
        armDeathInApply(k);
        return "ok";
    }
    if (command == "move") {
        const RestaurantOrder order = tableOrder(tableOf(word(1)));
        ActiveOrderService::instance().assignTableToOrder(order.orderId, tableOf(word(2)));
        return "ok " + order.orderId.toUtf8();
    }
    if (command == "split")
        return "ok " + settle(billOf(word(1)), word(2).toDouble()).toUtf8();
    if (command == "figures")
        return tills::compact(figures());
    if (command == "local-figures")
        return tills::compact(localFigures());
    if (command == "cash-out") {
        CashOutService::instance().record(word(1).toDouble(), u"Milk"_s, u"Owner"_s);
        return "ok";
    }
    if (command == "void" || command == "refund") {
        PastOrderService bills;
        const QString id = QString::fromUtf8(word(1));
        const PastOrderService::Result result =
            command == "void"
                ? bills.voidOrder(id, u"Wrong table"_s, u"Owner"_s)
                : bills.refund(id, {.amount = word(2).toDouble(), .reason = u"Cold"_s},
                               u"Owner"_s);
        if (result.outcome != PastOrderService::Outcome::done)
            throw AppException(u"Not done: "_s + result.message);
        return "ok";
    }
    if (command == "drawer") {
        syncWait(CashReconciliationService::instance().pullDayCashOuts());
        return tills::compact(localFigures());
    }
    if (command == "toasts")
        return QJsonDocument(toasts()).toJson(QJsonDocument::Compact);
    if (command == "closed") { // how this till knows the order ended: paid, cancelled or none
        const std::optional<OrderStatus> status =
            OrderRepository::instance().closedStatus(QString::fromUtf8(word(1)));
        return status ? statusWord(*status).toUtf8() : QByteArray("none");
    }
    if (command == "details") {
        const std::optional<OrderRecord> record =
            OrderStorageService::instance().getOrderById(QString::fromUtf8(word(1)));
        if (!record)
            throw AppException(u"No bill "_s + QString::fromUtf8(word(1)));
        return SettledTwiceNotice::of(*record).value_or(u"none"_s).toUtf8();
    }
    if (command == "why") {
        const std::optional<OrderRecord> record =
            OrderStorageService::instance().getOrderById(QString::fromUtf8(word(1)));
        if (!record)
            throw AppException(u"No bill "_s + QString::fromUtf8(word(1)));
        return tills::compact(
            QJsonObject{{u"status"_s, record->status},
                        {u"voidReason"_s, record->voidReason ? QJsonValue(*record->voidReason)
                                                             : QJsonValue(QJsonValue::Null)}});
    }
    if (command == "backup") {
        lastBackup() = syncWait(BackupService::buildEncryptedBackupString(BackupKey, BackupSalt));
        return "ok";
    }
    if (command == "restore") {
        const BackupService::RestoreResult result = syncWait(BackupService::restore(
            lastBackup(), [](QByteArray) -> QCoro::Task<QByteArray> { co_return BackupKey; }));
        if (!result.ok)
            throw AppException(result.error);
        return "ok " + QByteArray::number(result.closedOrdersLeftOut);
    }
    throw AppException(u"Unknown command: "_s + QString::fromUtf8(line));
}

} // namespace till_process

// One till of the account (started by the tests of this folder, skipped in a plain run).
TEST(TwoDevices, DISABLED_Device)
{
    using namespace till_process;
    if (qEnvironmentVariableIsEmpty("KAVREL_TEST_CHILD"))
        GTEST_SKIP() << "started by the tests of this folder";
    // A till whose clock is off: KAVREL_TEST_CLOCK_SHIFT_MS moves this till's clock.
    if (const qint64 shift = qEnvironmentVariable("KAVREL_TEST_CLOCK_SHIFT_MS").toLongLong())
        SyncClock::instance().setDeviceClock(
            [shift] { return QDateTime::currentDateTimeUtc().addMSecs(shift); });
    syncWait(HiveService::init());
    RoomLinks::registerWithOrders();
    AppInitializer::registerBuiltServices();
    SettledTwiceToast::follow(&window());
    SettledTwiceToast::followMovedLines(&window());
    // What an interrupted settle left (a till killed before) is repaired before anything else,
    // as the application does at start-up.
    try {
        StartupRepair::instance().run();
    } catch (...) {
        answer("start-up check failed: " +
               AppException::from(std::current_exception()).message().toUtf8());
    }
    // A till that joins through the screens starts signed out, as the application starts.
    const bool signedOut = qEnvironmentVariableIntValue("KAVREL_TEST_SIGNED_OUT") == 1;
    if (signedOut) {
        syncWait(SettingsService::instance().loadSettings());
        syncWait(AuthState::instance().initialize());
    }
    try {
        if (!signedOut) {
            AuthRepository repository;
            const QString email = qEnvironmentVariable("KAVREL_TEST_ACCOUNT");
            const LoginResponse response =
                syncWait(repository.login(email, qEnvironmentVariable("KAVREL_TEST_PASSWORD")));
            syncWait(AuthState::instance().completeLogin(email, repository, response));
        }
    } catch (...) {
        answer("sign-in failed: " +
               AppException::from(std::current_exception()).message().toUtf8());
        FAIL();
    }
    answer("ready");

    // Commands a line at a time from the standard input; its end (the test went away) ends
    // the till too.
    QEventLoop loop;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char buffer[4096];
        const ssize_t read = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (read <= 0) {
            input.setEnabled(false);
            loop.quit();
            return;
        }
        pending.append(buffer, qsizetype(read));
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "quit") {
                input.setEnabled(false);
                loop.quit();
                return;
            }
            try {
                answer(run(line));
            } catch (...) {
                answer("error " + AppException::from(std::current_exception()).message().toUtf8());
            }
        }
    });
    loop.exec();
    DeviceSyncService::instance().stop();
    VendorDataBootstrapService::instance().stopPeriodicRefresh();
}
