/*
 * Assembles the services behind a home screen, builds the screen on request and takes everything
 * down again. SetUp creates the services from the bottom up, each holding references or raw
 * pointers to earlier ones, and then points the static hooks of HomeTabs and UrlOpener at this
 * fixture. A test then calls makeHome, acts on the widgets and calls spin so that queued work runs
 * before it checks. TearDown works backwards: widgets first, then the hooks, then the services,
 * because widgets and hooks still point at the services.
 */
#pragma once

#include "app/home_screen.h"
#include "app/home_tabs.h"
#include "app/tab_page_stack.h"
#include "app/top_menu_bar.h"
#include "core/app/screen_sections.h"
#include "core/app/url_opener.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/kavrel_message_box.h"
#include "features/catalogue/product_service.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_storage_service.h"
#include "features/orders/active_order_service.h"
#include "features/orders/order_service.h"
#include "features/orders/orders_fixture.h"
#include "features/printing/default_printer_watch.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printer_profile_repository.h"
#include "features/staff/manager_pin_service.h"
#include "features/staff/owner_pin_service.h"
#include "features/staff/ui/staff_ui_fixture.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include "app/app_fakes.h"

#include <QApplication>

// The signed-in home screen over real stores in a fresh data folder: settings, staff PINs and
// the audit log, running orders with tables, the order history, printer profiles with a printer
// manager of its own, and the real top menu bar. Bills open through a recording opener and web
// addresses are recorded instead of opened.
class ShellFixture : public StaffUiFixture
{
protected:
    void SetUp() override
    {
        StaffUiFixture::SetUp();
        auto box = [](const char *name) -> Store & {
            return HiveService::requireBox(QString::fromLatin1(name));
        };
        // Built first, since the table, active order and order services below all take a reference
        // to it.
        repository = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                       box(OrderRepository::TombstonesBoxName),
                                                       &sync, &sync);
        tables = std::make_unique<TableService>(box(TableService::BoxName),
                                                box(FloorService::BoxName), *repository,
                                                &box(TableService::ReservationsBoxName), &sync,
                                                &sync);
        // Tables see default GST settings whatever a test changes in the settings store.
        tables->setGstSource([] { return GstSettings{}; });
        orders = std::make_unique<ActiveOrderService>(*repository, *tables, &rooms);
        // A fixed id, returned without suspending, keeps orders independent of the machine the
        // test runs on.
        orders->setDeviceIdSource(
            []() -> QCoro::Task<QString> { co_return QStringLiteral("3f2a9c1e-77aa"); });
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        history = std::make_unique<OrderStorageService>(box(OrderStorageService::MetadataBoxName),
                                                        *summaries);
        steps = std::make_unique<OrderService>(*repository, history.get(), audit.get(),
                                               tables.get(), orders.get(), &rooms);
        // The callback yields no printer configuration, so the printer test starts without a
        // default profile.
        profiles = std::make_unique<PrinterProfileRepository>(
            &box(PrinterProfileRepository::BoxName),
            [] { return std::optional<PrinterConfig>(); });
        printers = std::make_unique<PrinterManager>();
        // Returning true tells the caller that the address was opened, so its success path runs.
        UrlOpener::setOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        // Static hooks outlive a single test, so the reset comes before the new ones are
        // installed, not after.
        HomeTabs::reset();
        HomeTabs::setCartRestore([] {});
        // Only the order id is kept and no billing page is built; a test counts the entries to see
        // how many bills were opened.
        HomeTabs::setBillOpener([this](TabPageStack *, HomeTabs::NavigationCallback,
                                       RestaurantOrder order, BillingSource) -> QCoro::Task<> {
            bills.append(order.orderId);
            co_return;
        });
        // The bar receives raw pointers to the services, so it has to be destroyed before they are
        // reset. Its printer watch is created under the same parent as the bar.
        HomeTabs::setTopBar([this](HomeScreen &home, QWidget *parent) {
            return new TopMenuBar(home, parent,
                                  {orders.get(), repository.get(), watch(parent), steps.get()});
        });
        auth.setStatusForTest(AuthStatus::loggedIn);
    }
    void TearDown() override
    {
        delete host.data();
        // Dialogs may be top-level widgets outside host. deleteLater is used because deleting one
        // at once could also destroy another that is still in this list.
        for (QWidget *w : QApplication::topLevelWidgets())
            w->deleteLater();
        // No event loop runs here, so the deferred deletes are carried out by hand while the
        // services still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The hooks capture this, so they are dropped before the members they use go away.
        HomeTabs::reset();
        UrlOpener::setOpener({});
        // Exact reverse of the order in SetUp: steps points at history, tables and orders, and
        // history refers to summaries. The base goes last because steps also points at its audit
        // log.
        printers.reset();
        profiles.reset();
        steps.reset();
        history.reset();
        summaries.reset();
        orders.reset();
        tables.reset();
        repository.reset();
        StaffUiFixture::TearDown();
    }

    // A printer watch over this test's profiles and printer manager.
    DefaultPrinterWatch *watch(QObject *parent)
    {
        // Both callbacks look up their answer when called, so a profile saved later is found. The
        // first captures this, so the watch must not outlive the fixture.
        return new DefaultPrinterWatch(
            parent, printers.get(), [this] { return profiles->getDefaultProfile(); },
            [] { return HiveService::box(QString::fromLatin1(PrinterProfileRepository::BoxName)); });
    }

    // Call after SetUp, and after registering any page or drawer of the test's own. The returned
    // screen is gone once TearDown has run.
    HomeScreen *makeHome()
    {
        auto *home = new HomeScreen(&auth, host);
        home->resize(host->size());
        home->show();
        settle();
        return home;
    }
    // Gives nullptr when the screen has no top menu bar.
    static TopMenuBar *barOf(HomeScreen *home) { return home->findChild<TopMenuBar *>(); }

    // The message box open now, or nullptr.
    KavrelMessageBox *messageBox() const
    {
        // The visibility check skips boxes already closed but not yet deleted. The order of
        // allWidgets is unspecified, so the result is definite only with one box open.
        for (QWidget *w : QApplication::allWidgets())
            if (auto *box = qobject_cast<KavrelMessageBox *>(w); box && box->isVisible())
                return box;
        return nullptr;
    }
    // An empty name accepts any visible T; a name is needed where several dialogs share a class,
    // as with KavrelDialogShell.
    template <typename T> T *openDialog(const QString &objectName = QString()) const
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *d = qobject_cast<T *>(w);
                d && d->isVisible() && (objectName.isEmpty() || d->objectName() == objectName))
                return d;
        return nullptr;
    }
    // Hidden toasts count too and the order is unspecified, so check with contains, not by
    // position.
    QStringList allToasts() const
    {
        QStringList out;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *t = qobject_cast<ScaledAppToast *>(w))
                out << t->message();
        return out;
    }
    // One settled step may queue the next, so several turns are run; pass more for longer chains.
    static void spin(int turns = 10)
    {
        for (int i = 0; i < turns; ++i)
            settle();
    }

    // An order with one line, made current.
    RestaurantOrder orderWithALine(std::optional<int> table = std::nullopt)
    {
        RestaurantOrder order = table ? syncWait(orders->startTableOrder(*table))
                                      : syncWait(orders->startQuickBillOrder());
        CartItem line;
        line.product = Product(QStringLiteral("Tea"), 20, QStringLiteral("Drinks"),
                               QStringLiteral("Food"), FoodType::veg);
        // The service changes the stored order, not the local copy, which is why the result is
        // read from the repository again.
        orders->replaceOrderItems(order.orderId, {line});
        orders->setCurrentOrder(order.orderId);
        return *repository->getById(order.orderId);
    }
    void addTable(int number)
    {
        TableModel table;
        table.tableNumber = number;
        table.floorId = QStringLiteral("floor_1");
        tables->save(table);
    }
    // Uses the loopback address, so nothing beyond this machine is contacted. Tests look up the
    // printer's status by the same id.
    PrinterProfile networkPrinter(const QString &id = QStringLiteral("p-1"))
    {
        PrinterProfile p;
        p.id = id;
        p.name = QStringLiteral("Counter");
        p.connectionType = PrinterConnectionType::network;
        p.value = QStringLiteral("127.0.0.1");
        return p;
    }

    GatedAuth auth;
    RecordingRooms rooms;
    // Declared in the order they are built, so plain member destruction would also run from the
    // last to the first.
    std::unique_ptr<OrderRepository> repository;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<ActiveOrderService> orders;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<OrderService> steps;
    std::unique_ptr<PrinterProfileRepository> profiles;
    std::unique_ptr<PrinterManager> printers;
    QList<QUrl> opened;
    QStringList bills;
};
