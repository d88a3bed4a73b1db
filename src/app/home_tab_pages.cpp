/*
 * Connects the feature screens to the home screen, settings, operations and bill search by handing
 * each of them factories and callbacks. Almost nothing is built here: the home screen calls the
 * page and bar factories when it builds its body, and the sections and dialogs are made when their
 * hosts ask. Registration has to come before a user is signed in on a home screen, because the
 * pages are looked up once per build and an unregistered tab gets an empty page. Pages that can be
 * refreshed take the tab's counter at creation and follow its signal from then on.
 */
#include "app/active_orders_page.h"
#include "app/bill_search_launcher.h"
#include "app/home_screen.h"
#include "app/app_nav_drawer.h"
#include "app/home_tabs.h"
#include "app/operations_screen.h"
#include "app/receipt_preview_opener.h"
#include "app/room_dashboard_page.h"
#include "app/status_footer_bar.h"
#include "app/tab_page_stack.h"
#include "app/table_dashboard_page.h"
#include "app/top_menu_bar.h"
#include "features/backup/backup_manager.h"
#include "features/backup/ui/backup_settings_section.h"
#include "features/billing/ui/bill_flow_helper.h"
#include "features/settings/settings_service.h"
#include "features/settings/ui/settings_sections.h"
#include "features/settings/ui/user_settings_screen.h"
#include "features/staff/ui/security_audit_section.h"
#include "features/support/ui/help_support_section.h"
#include "features/support/ui/updates_section.h"
#include "app/update_dialog.h"
#include "app/app_root.h"
#include "features/rooms/ui/hotel_module_section.h"
#include "features/qr_order/ui/qr_order_section.h"
#include "features/billing/ui/billing_screen.h"
#include "features/billing/ui/cart_panel_binding.h"
#include "features/billing/ui/cart_panel_screen.h"
#include "features/catalogue/ui/import/product_import_flow.h"
#include "features/catalogue/ui/product_list_screen.h"
#include "features/history/ui/bill_search_dialog.h"
#include "features/history/ui/order_details_sheet.h"
#include "features/history/ui/orders_history_screen.h"
#include "features/inventory/ui/cash_reconciliation_section.h"
#include "features/inventory/ui/inventory_section.h"
#include "design/dialogs/scaled_app_toast.h"
#include "features/reports/ui/reports_screen.h"
#include "features/orders/ui/active_order_actions.h"
#include "features/orders/ui/kds_main_screen.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// One line per screen that a home tab shows, for example:
//     HomeTabs::registerPage(HomeTab::menu, [](HomeTabContext &tab, QWidget *parent) {
//         return new ProductListScreen(tab, parent);
//     });
// The top menu bar and the status footer plug in with HomeTabs::setTopBar / setFooter, the bill
// flow with setBillOpener and the cart with setCartRestore.
void HomeTabs::registerBuiltScreens()
{
    installReceiptPreviewOpener();
    SettingsSections::registerSection(
        {u"Point of Sale"_s, u"Security & Audit"_s,
         u"Manager PIN, employee PIN, and discount approval"_s, AppIcon{0xe32a}, true},
        [](QWidget *parent) { return new SecurityAuditSection(parent); });
    SettingsSections::registerSection(
        {u"Data"_s, u"Backup & Sync"_s, u"Google Drive backup and restore"_s, AppIcons::backup,
         true},
        [](QWidget *parent) { return new BackupSettingsSection(parent); });
    SettingsSections::registerSection(
        {u"Point of Sale"_s, u"Hotel Module"_s,
         u"Room inventory, booking, and room-service ordering"_s, AppIcon{0xe53a}, true},
        [](QWidget *parent) { return new HotelModuleSection(parent); });
    SettingsSections::registerSection(
        {u"Point of Sale"_s, u"QR Ordering"_s,
         u"Let dine-in customers scan a table QR to order from their phone"_s, AppIcon{0xef6b},
         true},
        [](QWidget *parent) { return new QrOrderSection(parent); });
    installSupportFilePicker();
    SettingsSections::registerSection(
        {u"Account"_s, u"Help & Support"_s, u"Guides, contact, and report an issue"_s,
         AppIcon{0xf0e2}, false},
        [](QWidget *parent) {
            // Whether the web portal is shown is worked out each time the section is created, from
            // the settings of that moment, not at registration.
            return new HelpSupportSection(
                HelpSupportSection::showsWebPortalFor(SettingsService::instance().getSettings()),
                parent);
        });
    SettingsSections::registerSection({u"Account"_s, u"Updates"_s,
                                       u"Check for and install the latest version"_s,
                                       AppIcon{0xe62a}, false},
                                      [](QWidget *parent) { return new UpdatesSection(parent); });
    AppRoot::setUpdateDialogOpener(
        [](QWidget *parent) { UpdateDialog::open(parent, false); });
    HomeTabs::registerPage(HomeTab::settings, [](HomeTabContext &, QWidget *parent) {
        UserSettingsDependencies dependencies;
        // The lambda captures nothing, so the coroutine does not depend on the closure staying
        // alive. The backup manager is asked at each call, so the time is current.
        dependencies.lastBackupTime = []() -> QCoro::Task<std::optional<QDateTime>> {
            co_return BackupManager::instance().getLastBackupTime();
        };
        return new UserSettingsScreen(parent, nullptr, std::move(dependencies));
    });
    OperationsScreen::registerSection(u"Inventory"_s, [](HomeTabContext &tab, QWidget *parent) {
        // The section starts from the counter's present value and the connection brings later
        // ones. Without the first, a section made after some refreshes would begin with an
        // outdated number; without the second, raiseCounter() would not reach it. The connection
        // ends when either object is deleted.
        auto *section = new InventorySection(tab.refreshCounter(), parent);
        QObject::connect(&tab, &HomeTabContext::refreshCounterChanged, section,
                         &InventorySection::setRefreshCounter);
        return section;
    });
    OperationsScreen::registerSection(
        u"Cash Reconciliation"_s,
        [](HomeTabContext &, QWidget *parent) { return new CashReconciliationSection(parent); });
    // The whole tab context is passed on, not just a number, because the sections registered above
    // take it as their first argument.
    HomeTabs::registerPage(HomeTab::operations, [](HomeTabContext &tab, QWidget *parent) {
        return new OperationsScreen(tab, parent);
    });
    HomeTabs::setBillOpener([](TabPageStack *stack, NavigationCallback navigate,
                               RestaurantOrder order, BillingSource source) {
        // The order and the callback were received by value and are moved on, so the bill flow has
        // its own and does not rely on the caller's.
        return BillFlowHelper::openOrder(stack, std::move(navigate), std::move(order), source);
    });
    // The billing screen gets its cart panel through this factory, so the two are tied together
    // here.
    BillingScreen::setCartPanelFactory([](BillingScreen &screen, QWidget *parent) -> QWidget * {
        return createCartPanel(screen, parent);
    });
    HomeTabs::registerPage(HomeTab::tables, createTableDashboardPage);
    // The runner keeps working with this address after the function returns, so the object is
    // static and lives until the program ends.
    static ActiveOrderActions boardActions;
    BoardOrderActionRunner::install(&boardActions);
    HomeTabs::registerPage(HomeTab::activeOrders, createActiveOrdersPage);
    ProductImportFlow::install();
    // This page takes nothing from the tab context, so a raised refresh counter does not reach it
    // by this way.
    HomeTabs::registerPage(HomeTab::kitchen, [](HomeTabContext &, QWidget *parent) {
        return new KDSMainScreen({}, parent);
    });
    HomeTabs::registerPage(HomeTab::menu, [](HomeTabContext &tab, QWidget *parent) {
        auto *screen = new ProductListScreen(tab.refreshCounter(), parent);
        // The connection has the screen as its receiver, so it is gone once a sign-out deletes the
        // page.
        QObject::connect(&tab, &HomeTabContext::refreshCounterChanged, screen,
                         &ProductListScreen::setRefreshNumber);
        return screen;
    });
    HomeTabs::registerPage(HomeTab::history, [](HomeTabContext &tab, QWidget *parent) {
        auto *screen = new OrdersHistoryScreen(tab.refreshCounter(), parent);
        QObject::connect(&tab, &HomeTabContext::refreshCounterChanged, screen,
                         &OrdersHistoryScreen::setRefreshCounter);
        return screen;
    });
    // Registered whether or not the hotel module is on: HomeScreen::firstPage() passes over this
    // factory while the module is off, and a later switch can then build the page at once.
    HomeTabs::registerPage(HomeTab::rooms, createRoomDashboardPage);
    HomeTabs::registerPage(HomeTab::reports, [](HomeTabContext &tab, QWidget *parent) {
        auto *screen = new ReportsScreen(tab.refreshCounter(), parent);
        QObject::connect(&tab, &HomeTabContext::refreshCounterChanged, screen,
                         &ReportsScreen::setRefreshToken);
        return screen;
    });
    // Ctrl+K: the bill search opens its results on the live home screen.
    ScaledBillSearchDialog::Dependencies search;
    search.openRunning = [](RestaurantOrder order) -> QCoro::Task<> {
        // The home screen is looked up when a result is chosen, not when this is registered, as it
        // may not exist yet or may have been replaced. Without one, the choice is dropped.
        QPointer<HomeScreen> home = HomeScreen::home();
        if (!home)
            co_return;
        // The task is held in a named variable, as in navigateToBillingFromOutside(), for the
        // reason given there. That function also does the waiting and the checks after it.
        QCoro::Task<> opening = home->navigateToBillingFromOutside(std::move(order), BillingSource::search);
        co_await std::move(opening);
    };
    search.openClosed = [](OrderRecord record) -> QCoro::Task<> {
        QPointer<HomeScreen> home = HomeScreen::home();
        if (!home)
            co_return;
        // The wait lasts until the sheet is done; the record it may answer is not used.
        QCoro::Task<std::optional<OrderRecord>> sheet = OrderDetailsSheet::show(home, std::move(record));
        co_await std::move(sheet);
    };
    search.notify = [](const QString &message) {
        // A plain pointer is enough, since nothing is awaited between the lookup and the toast.
        // With no home screen the message is dropped.
        if (HomeScreen *home = HomeScreen::home())
            ScaledAppToast::show(home, message, ToastType::info);
    };
    // Moved only after all three callbacks are set; search must not be used afterwards.
    ScaledBillSearchDialog::setDependencies(std::move(search));
    BillSearchLauncher::setOpener([](QWidget *context) { return ScaledBillSearchDialog::show(context); });
    // The top bar and the footer are made once per build of the body and deleted with it at
    // sign-out.
    HomeTabs::setTopBar(
        [](HomeScreen &home, QWidget *parent) { return new TopMenuBar(home, parent); });
    // The day's bills closed elsewhere come in through ClosedOrderFollower; the footer reloads
    // on the history's change counter.
    HomeTabs::setFooter([](HomeScreen &, QWidget *parent) {
        return new StatusFooterBar(parent, StatusFooterSources{});
    });
    // Unlike the bars, the drawer is made anew at each opening and deleted at each closing, so it
    // keeps no state in between.
    HomeTabs::setDrawer(
        [](HomeScreen &home, QWidget *parent) { return new AppNavDrawer(home, parent); });
}
