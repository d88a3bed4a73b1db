/*
 * Drives the Operations screen inside a home screen from the shared shell fixture and checks that
 * a section opens by its exact label, from the drawer and through a global handle. It also checks
 * how the Security & Audit settings entry behaves before and after a staff member becomes active.
 * SetUp() stores a page factory, makeHome() builds the screen from it, and
 * OperationsScreen::operationsKey() then gives that live screen. Sections, pages and the drawer go
 * into static registries, so each test fills them first and builds widgets afterwards.
 */
#include "app/app_nav_drawer.h"
#include "app/operations_screen.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/settings/ui/settings_sections.h"
#include "features/settings/ui/user_settings_screen.h"
#include "features/staff/ui/activity_log_section.h"
#include "features/staff/ui/security_audit_section.h"
#include "features/staff/ui/staff_section.h"

#include "shell_fixture.h"

#include "core/theme/theme_controller.h"

#include <QDir>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

// What a test registers lives in static registries that outlast the fixture object, so sections
// are cleared around every test. The base fixture comes up first and goes down last.
class OperationsScreenTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // Staff and Activity Log can still be opened after this reset, though no test here
        // registers them; Inventory is there only when a test adds it.
        OperationsScreen::resetSections();
        // This only stores the factory. The screen itself is made with the home screen, so a test
        // can still register sections before it calls makeHome().
        HomeTabs::registerPage(HomeTab::operations, [](HomeTabContext &tab, QWidget *parent) {
            return new OperationsScreen(tab, parent);
        });
    }
    void TearDown() override
    {
        // A section factory may capture a test's locals by reference, as the Inventory one does
        // with its list, so it must not stay registered once that test has returned.
        OperationsScreen::resetSections();
        SettingsSections::reset();
        ShellFixture::TearDown();
    }
    // Reads the label the user sees, so a title that falls out of step with currentSectionLabel()
    // is noticed.
    static QString shownTitle(OperationsScreen *screen)
    {
        return screen->findChild<QLabel *>(u"operationsTitle"_s)->text();
    }
};

} // namespace

TEST_F(OperationsScreenTest, JumpsOnlyToAnExactLabel)
{
    // Gets one entry each time the factory runs. Comparing it with a list of one therefore checks
    // both the tab number and that the section was built once.
    QStringList counters;
    OperationsScreen::registerSection(u"Inventory"_s, [&](HomeTabContext &tab, QWidget *parent) {
        counters << QString::number(tab.tab());
        auto *w = new QWidget(parent);
        w->setObjectName(u"inventoryStandIn"_s);
        return w;
    });
    HomeScreen *home = makeHome();
    OperationsScreen *screen = OperationsScreen::operationsKey();
    ASSERT_NE(screen, nullptr) << "made with the home screen";
    // No jump has been made yet: this is the section the screen opens on.
    EXPECT_EQ(screen->currentSectionLabel(), u"Inventory"_s);
    EXPECT_EQ(screen->sectionWidget()->objectName(), u"inventoryStandIn"_s);
    EXPECT_EQ(counters, QStringList{u"9"_s}) << "given the Operations tab";

    // The first label differs in letter case and the second has two spaces between the words.
    // Neither matches, so the jump does nothing and Inventory stays.
    screen->jumpToSection(u"activity log"_s);
    screen->jumpToSection(u"Activity  Log"_s);
    EXPECT_EQ(screen->currentSectionLabel(), u"Inventory"_s);
    screen->jumpToSection(u"Activity Log"_s);
    EXPECT_EQ(screen->currentSectionLabel(), u"Activity Log"_s);
    EXPECT_NE(qobject_cast<ActivityLogSection *>(screen->sectionWidget()), nullptr);
    // A QScrollArea puts its widget inside a viewport, so the scroll area is two parents up, not
    // one.
    EXPECT_NE(qobject_cast<QScrollArea *>(screen->sectionWidget()->parentWidget()->parentWidget()),
              nullptr)
        << "the activity log scrolls inside the screen";
    EXPECT_EQ(shownTitle(screen), u"Activity Log"_s);

    // Cash Reconciliation is not registered yet: an empty page with its name.
    screen->jumpToSection(u"Cash Reconciliation"_s);
    EXPECT_EQ(screen->currentSectionLabel(), u"Cash Reconciliation"_s);
    EXPECT_EQ(screen->findChild<QLabel *>(u"operationsDescription"_s)->text(),
              u"Count the drawer and check it against expected cash sales"_s);

    // The global handle reaches the same screen.
    const auto handle = ScreenSections::find(QString::fromLatin1(ScreenSections::Operations));
    ASSERT_TRUE(handle.has_value());
    // The jump goes through the handle but the section widget is read from the screen, which shows
    // that both reach the same object.
    handle->jumpToSection(u"Staff"_s);
    EXPECT_EQ(handle->currentSectionLabel(), u"Staff"_s);
    EXPECT_NE(qobject_cast<StaffSection *>(screen->sectionWidget()), nullptr);
    Q_UNUSED(home);
}

TEST_F(OperationsScreenTest, TheFirstStaffFromTheDrawerOpensStaff)
{
    auto box = [](const char *name) -> Store & {
        return HiveService::requireBox(QString::fromLatin1(name));
    };
    // The product service keeps the address of the movement service, so the movements are built
    // first and, as locals, destroyed last.
    StockMovementService movements(box(StockMovementService::BoxName), &sync);
    ProductService products(box(ProductService::BoxName), box(ProductService::CategoriesBoxName),
                            &movements, &sync, &sync);
    // Set before makeHome(), so that the home screen has a drawer to build when openDrawer() is
    // called.
    HomeTabs::setDrawer(
        [&](HomeScreen &h, QWidget *parent) { return new AppNavDrawer(h, parent, &products); });
    HomeScreen *home = makeHome();
    home->openDrawer();
    auto *drawer = qobject_cast<AppNavDrawer *>(home->drawer());
    ASSERT_NE(drawer, nullptr);
    click(drawer->row(u"Staff"_s));
    spin();
    EXPECT_EQ(home->currentTab(), HomeTab::operations);
    OperationsScreen *screen = OperationsScreen::operationsKey();
    ASSERT_NE(screen, nullptr);
    // The tab alone would not prove enough: a click that merely switched to Operations could leave
    // another section showing.
    EXPECT_EQ(screen->currentSectionLabel(), u"Staff"_s);
    EXPECT_NE(qobject_cast<StaffSection *>(screen->sectionWidget()), nullptr);
}

TEST_F(OperationsScreenTest, SecurityAndAuditIsAnOwnerOnlySettingsEntry)
{
    SettingsSections::registerSection(
        {u"Point of Sale"_s, u"Security & Audit"_s,
         u"Manager PIN, employee PIN, and discount approval"_s, AppIcon{0xe32a}, true},
        [](QWidget *parent) { return new SecurityAuditSection(parent); });
    auto *screen = new UserSettingsScreen(host, settings.get());
    screen->resize(host->size());
    screen->show();
    // The screen loads asynchronously, so its rows are looked up only after loading has ended,
    // with ten seconds as the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 10000));
    settle();
    // The same button is kept for the whole test, so its visibility can be compared before and
    // after the staff member becomes active.
    QAbstractButton *entry = screen->row(u"Security & Audit"_s);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible());
    screen->jumpToSection(u"Security & Audit"_s);
    settle();
    EXPECT_NE(qobject_cast<SecurityAuditSection *>(screen->section()), nullptr);

    // A staff member becomes active: the entry hides and its page closes.
    change([](AppSettings &s) {
        // The active name is also put in the staff list, so the selection refers to a member who
        // exists.
        s.cashiers = {u"Ravi"_s};
        s.selectedCashier = u"Ravi"_s;
    });
    settle();
    // (Business Details is the owner's too: the first entry left is Business Day.)
    EXPECT_FALSE(entry->isVisible());
    EXPECT_EQ(screen->shownTitle(), u"Business Day"_s);
    // Hiding the button is not the whole rule: asking for the section by name must leave the page
    // unchanged too.
    screen->jumpToSection(u"Security & Audit"_s);
    EXPECT_EQ(screen->shownTitle(), u"Business Day"_s);
    delete screen;
}

// Not a test: renders the Operations screen's Staff and Activity Log sections, the staff dialogs
// and the Security & Audit page in the light and the dark theme, as PNG files in
// KAVREL_SHOT_DIR. Run it on purpose with --gtest_also_run_disabled_tests
// --gtest_filter='*OperationsShots*'.
TEST_F(OperationsScreenTest, DISABLED_OperationsShotsLightAndDark)
{
    const QString dir = qEnvironmentVariable("KAVREL_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set KAVREL_SHOT_DIR";
    QDir().mkpath(dir);
    syncWait(ManagerPinService::setPin(u"2222"_s));
    change([](AppSettings &s) {
        s.cashiers = {u"Asha Verma"_s, u"Ravi Kumar"_s, u"Meena"_s, u"Joseph D'Souza"_s};
        // One person for each of four roles, so the staff list shows them side by side.
        s.cashierRoles = {{u"Asha Verma"_s, StaffRole::waiter},
                          {u"Ravi Kumar"_s, StaffRole::cashier},
                          {u"Meena"_s, StaffRole::manager},
                          {u"Joseph D'Souza"_s, StaffRole::kitchenStaff}};
        s.staffPermissions = {{u"Ravi Kumar"_s, {2, 7, 3, 4}}};
        s.selectedCashier = u"Ravi Kumar"_s;
        s.assignedCashier = u"Asha Verma"_s;
        // Matches the 15% quoted in the discount entry of the log below.
        s.discountPinThresholdPercent = 15;
    });
    const QDateTime now = QDateTime::currentDateTime();
    const QList<std::tuple<AuditActionType, QString, QString, QString>> log = {
        {AuditActionType::orderCancelled, u"Ravi Kumar"_s, u"Cancelled order: guest left"_s, u"ORD-261214-3F2A9C-004"_s},
        {AuditActionType::discountOverride, u"Meena"_s, u"Approved 25% discount on a bill of ₹2,480.00 (above the 15% threshold)"_s, u"ORD-261214-3F2A9C-003"_s},
        {AuditActionType::staffSwitched, u"Owner"_s, u"Switched active staff to Ravi Kumar"_s, QString()},
        {AuditActionType::refund, u"Meena"_s, u"Refund ₹180.00 (cash): cold coffee"_s, u"ORD-261213-3F2A9C-019"_s},
        {AuditActionType::kotReprinted, u"Asha Verma"_s, u"Reprinted KOT for table 4"_s, u"ORD-261213-3F2A9C-011"_s},
        {AuditActionType::settingsChanged, u"Owner"_s, u"Set Manager PIN"_s, QString()},
        {AuditActionType::reservationCancelled, u"Asha Verma"_s, u"Cancelled reservation for Sharma (party of 6)"_s, QString()},
    };
    // Entry i is dated 7 × i hours back: the first is now and the seventh 42 hours ago, so the log
    // covers two or three calendar days.
    for (int i = 0; i < log.size(); ++i) {
        const auto &[type, actor, details, order] = log[i];
        audit->setClock([now, i] { return now.addSecs(-3600 * 7 * i); });
        // An empty order number becomes no value at all, so the entry is recorded without an
        // order.
        audit->record(type, actor, details,
                      order.isEmpty() ? std::nullopt : std::optional<QString>(order));
    }
    host->resize(1440, 900);
    for (const bool dark : {false, true}) {
        // The theme is set before the widgets are made, and the home screen is built anew for each
        // theme.
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        HomeScreen *home = makeHome();
        home->handleNavigation(HomeTab::operations);
        OperationsScreen *screen = OperationsScreen::operationsKey();
        screen->jumpToSection(u"Staff"_s);
        spin(20);
        host->grab().save(dir + u"/ops_staff_"_s + theme + u".png"_s);
        auto *staff = qobject_cast<StaffSection *>(screen->sectionWidget());
        // The call returns while the dialog is still open, which lets the next lines grab it and
        // close it.
        auto adding = staff->openAddDialog();
        spin();
        openDialog<KavrelDialogShell>()->grab().save(dir + u"/ops_add_staff_"_s + theme + u".png"_s);
        openDialog<KavrelDialogShell>()->closeWithoutValue();
        // Lets the closed dialog go before the next one opens, as openDialog() looks a dialog up
        // by its type.
        spin();
        auto access = StaffAccessDialog::show(staff, u"Asha Verma"_s, StaffRole::waiter,
                                              {2, 7, 10}, true);
        spin();
        openDialog<KavrelDialogShell>()->grab().save(dir + u"/ops_access_"_s + theme + u".png"_s);
        openDialog<KavrelDialogShell>()->closeWithoutValue();
        spin();
        screen->jumpToSection(u"Activity Log"_s);
        spin(20);
        host->grab().save(dir + u"/ops_activity_"_s + theme + u".png"_s);
        // The Security & Audit page is placed straight on the host, so the home screen makes room
        // for it first.
        delete home;
        spin();
        auto *security = new SecurityAuditSection(host);
        security->resize(1000, 820);
        security->show();
        spin(20);
        security->grab().save(dir + u"/security_"_s + theme + u".png"_s);
        security->thresholdField()->grab().scaled(QSize(1200, 160), Qt::KeepAspectRatio).save(dir + u"/field_"_s + theme + u".png"_s);
        auto pin = NewPinDialog::show(security, u"Set Owner PIN"_s);
        spin();
        openDialog<NewPinDialog>()->grab().save(dir + u"/new_pin_"_s + theme + u".png"_s);
        openDialog<NewPinDialog>()->closeWithoutValue();
        spin();
        delete security;
        spin();
    }
}
