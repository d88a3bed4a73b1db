#include "app/scaled_switch_cashier_dialog.h"
#include "features/staff/nav_permission_options.h"

#include "shell_fixture.h"

using namespace Qt::StringLiterals;

namespace {

// The signed-in home screen with its real top menu bar and four staff members; no PIN is set,
// so every switch and every gate goes through without a prompt.
class HomeAccessTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        change([](AppSettings &s) {
            s.cashiers = {u"Asha"_s, u"Kiran"_s, u"Ravi"_s, u"Nila"_s};
            s.cashierRoles = {{u"Asha"_s, StaffRole::waiter},
                              {u"Kiran"_s, StaffRole::kitchenStaff},
                              {u"Ravi"_s, StaffRole::cashier},
                              {u"Nila"_s, StaffRole::cashier}};
            s.staffPermissions = {{u"Ravi"_s, {NavPermissions::Tables}}, {u"Nila"_s, {}}};
        });
    }
    void activate(const QString &name)
    {
        change([name](AppSettings &s) { s.selectedCashier = name; });
    }
    // Switches through the top bar's staff cell and the switch-staff dialog.
    void switchTo(HomeScreen *home, const QString &row)
    {
        click(barOf(home)->staffCell());
        spin();
        auto *dialog = openDialog<ScaledSwitchCashierDialog>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(dialog->row(row), nullptr) << row.toStdString();
        click(dialog->row(row));
        spin();
        ASSERT_EQ(settings->getSettings().selectedCashier, row == u"Owner"_s ? QString() : row);
    }
    static bool showsNoAccess(HomeScreen *home)
    {
        QWidget *page = home->pageStack(HomeTab::none)->topPage();
        return page && page->objectName() == u"noAccessPage"_s && page->isVisible();
    }
};

} // namespace

TEST_F(HomeAccessTest, AfterASwitchTheScreenShowsOnlyWhatTheNewMemberMayOpen)
{
    HomeScreen *home = makeHome();
    click(barOf(home)->tabCell(HomeTab::reports));
    spin();
    ASSERT_EQ(home->currentTab(), HomeTab::reports);

    struct Step
    {
        const char *to;
        int openFirst; // a tab the member opens before the next switch, 0 for none
        int shown;     // the tab shown right after the switch
    };
    const Step steps[] = {
        {"Asha", HomeTab::activeOrders, HomeTab::tables},    // the owner's Reports goes
        {"Kiran", HomeTab::none, HomeTab::activeOrders},     // Active Orders stays open
        {"Ravi", HomeTab::none, HomeTab::tables},            // an explicit list: Tables only
        {"Nila", HomeTab::none, HomeTab::none},              // nothing to open at all
        {"Owner", HomeTab::none, HomeTab::tables},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.to);
        switchTo(home, QString::fromLatin1(step.to));
        EXPECT_EQ(home->currentTab(), step.shown);
        EXPECT_EQ(showsNoAccess(home), step.shown == HomeTab::none);
        if (step.openFirst != HomeTab::none) {
            click(barOf(home)->tabCell(step.openFirst));
            spin();
            ASSERT_EQ(home->currentTab(), step.openFirst);
        }
    }
}

TEST_F(HomeAccessTest, AStartShowsTheFirstTabTheActiveMemberMayOpen)
{
    struct Case
    {
        const char *name;
        int shown;
    };
    const Case cases[] = {
        {"", HomeTab::tables},
        {"Asha", HomeTab::tables},
        {"Kiran", HomeTab::activeOrders},
        {"Nila", HomeTab::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        activate(QString::fromLatin1(c.name));
        HomeScreen *home = makeHome();
        EXPECT_EQ(home->currentTab(), c.shown);
        EXPECT_EQ(showsNoAccess(home), c.shown == HomeTab::none);
        delete home;
    }
}

TEST_F(HomeAccessTest, UngatedWaysBackFollowTheRuleWhileAGatedTabStaysOpen)
{
    activate(u"Ravi"_s);
    HomeScreen *home = makeHome();
    // A bill finished with F9 goes back to Active Orders, which Ravi may not open.
    home->navigate(HomeTab::activeOrders);
    spin();
    EXPECT_EQ(home->currentTab(), HomeTab::tables);
    home->tabContext(HomeTab::tables)->navigate(HomeTab::menu);
    spin();
    EXPECT_EQ(home->currentTab(), HomeTab::tables);

    // Settings opened through the access gate stays open while Ravi changes a setting there.
    click(barOf(home)->tabCell(HomeTab::settings));
    spin();
    ASSERT_EQ(home->currentTab(), HomeTab::settings);
    change([](AppSettings &s) { s.businessStartHour = 5; });
    spin();
    EXPECT_EQ(home->currentTab(), HomeTab::settings);
    // Given Menu meanwhile: Settings still is not Ravi's, so the first area takes its place.
    change([](AppSettings &s) {
        s.staffPermissions[u"Ravi"_s] = {NavPermissions::Menu, NavPermissions::Tables};
    });
    spin();
    EXPECT_EQ(home->currentTab(), HomeTab::tables);
}
