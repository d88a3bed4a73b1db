#include "app/app_nav_drawer.h"
#include "app/operations_screen.h"
#include "features/catalogue/product_service.h"
#include "features/inventory/stock_movement_service.h"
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

class OperationsScreenTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        OperationsScreen::resetSections();
        HomeTabs::registerPage(HomeTab::operations, [](HomeTabContext &tab, QWidget *parent) {
            return new OperationsScreen(tab, parent);
        });
    }
    void TearDown() override
    {
        OperationsScreen::resetSections();
        SettingsSections::reset();
        ShellFixture::TearDown();
    }
    static QString shownTitle(OperationsScreen *screen)
    {
        return screen->findChild<QLabel *>(u"operationsTitle"_s)->text();
    }
};

} // namespace

TEST_F(OperationsScreenTest, JumpsOnlyToAnExactLabel)
{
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
    EXPECT_EQ(screen->currentSectionLabel(), u"Inventory"_s);
    EXPECT_EQ(screen->sectionWidget()->objectName(), u"inventoryStandIn"_s);
    EXPECT_EQ(counters, QStringList{u"9"_s}) << "given the Operations tab";

    screen->jumpToSection(u"activity log"_s);
    screen->jumpToSection(u"Activity  Log"_s);
    EXPECT_EQ(screen->currentSectionLabel(), u"Inventory"_s);
    screen->jumpToSection(u"Activity Log"_s);
    EXPECT_EQ(screen->currentSectionLabel(), u"Activity Log"_s);
    EXPECT_NE(qobject_cast<ActivityLogSection *>(screen->sectionWidget()), nullptr);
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
    StockMovementService movements(box(StockMovementService::BoxName), &sync);
    ProductService products(box(ProductService::BoxName), box(ProductService::CategoriesBoxName),
                            &movements, &sync, &sync);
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
    settle();
    auto *entry = screen->findChild<QAbstractButton *>(u"settingsEntry_Security&Audit"_s);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible());
    screen->jumpToSection(u"Security & Audit"_s);
    settle();
    EXPECT_NE(qobject_cast<SecurityAuditSection *>(screen->section()), nullptr);

    // A staff member becomes active: the entry hides and its page closes.
    change([](AppSettings &s) {
        s.cashiers = {u"Ravi"_s};
        s.selectedCashier = u"Ravi"_s;
    });
    settle();
    EXPECT_FALSE(entry->isVisible());
    EXPECT_EQ(screen->selectedTitle(), QString::fromLatin1(UserSettingsScreen::BusinessDetails));
    screen->jumpToSection(u"Security & Audit"_s);
    EXPECT_EQ(screen->selectedTitle(), QString::fromLatin1(UserSettingsScreen::BusinessDetails));
    delete screen;
}
