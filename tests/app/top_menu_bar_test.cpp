#include "app/new_order_action.h"
#include "app/scaled_switch_cashier_dialog.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "features/account/portal_handoff_endpoint.h"
#include "features/orders/ui/order_action_dialogs.h"
#include "features/settings/feature_flags.h"
#include "features/settings/ui/user_settings_screen.h"

#include "shell_fixture.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

class TopMenuBarTest : public ShellFixture
{
protected:
    // No staff member is selected here, so every test starts as the owner. The three names each
    // carry another role, which decides the visible tabs and whether Settings asks for a PIN.
    void SetUp() override
    {
        ShellFixture::SetUp();
        syncWait(OwnerPinService::setPin(u"1111"_s));
        syncWait(ManagerPinService::setPin(u"2222"_s));
        change([](AppSettings &s) {
            s.cashiers = {u"Asha Rani"_s, u"Ravi"_s, u"Kiran"_s};
            s.cashierRoles = {{u"Asha Rani"_s, StaffRole::waiter},
                              {u"Ravi"_s, StaffRole::cashier},
                              {u"Kiran"_s, StaffRole::kitchenStaff}};
        });
    }
    // The name has to be one of the cashiers from SetUp for its role to apply.
    void activate(const QString &name)
    {
        change([name](AppSettings &s) { s.selectedCashier = name; });
    }
    void enter(const QString &pin)
    {
        FlatPinDialogShell *p = prompt();
        // ASSERT in a helper ends only the helper; the calling test goes on and fails at its own
        // checks.
        ASSERT_NE(p, nullptr);
        type(fields(p).value(0), pin);
        click(p->primaryButton());
        spin();
    }
    // Counts instead of finding one, so that a second dialog opened by mistake is noticed. Closed
    // dialogs awaiting deletion are hidden and do not count.
    int searchDialogs() const
    {
        int n = 0;
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName() == u"billSearchStandIn"_s && w->isVisible())
                ++n;
        return n;
    }
    // Sends press and release straight to the widget, so keyboard focus does not matter. With
    // autoRepeat both events are marked as the repeats of a held key.
    static void sendKey(QWidget *to, int key, Qt::KeyboardModifiers mods, bool autoRepeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, u"k"_s, autoRepeat);
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, u"k"_s, autoRepeat);
        QApplication::sendEvent(to, &release);
    }
};

// A cloud answer recorded in place of the account's repository.
class RecordingPortal final : public PortalHandoffEndpoint
{
public:
    QCoro::Task<QString> createPortalHandoffCode() override
    {
        ++calls;
        // As this is a coroutine, the exception is kept in the task and surfaces when the caller
        // awaits it, as a failed request would.
        if (failure)
            throw AppException(*failure);
        co_return QString(code);
    }
    int calls = 0;
    QString code;
    // When set, it wins over code, so a test can switch to failure without clearing the code.
    std::optional<QString> failure;
};

} // namespace

TEST(TopMenuBarInitials, DocumentedRule)
{
    struct Case
    {
        const char *name;
        QString in;
        QString out;
    };
    // Blanks only separate words, and the first letters of the first and last word are taken in
    // upper case: "ravi kumar singh" skips kumar and gives RS. A single word gives one letter, and
    // no word at all gives a question mark.
    const Case cases[] = {{"one word with spaces around", u"  meena "_s, u"M"_s},
                          {"three words: first and last", u"ravi kumar singh"_s, u"RS"_s},
                          {"white space only", u" \t "_s, u"?"_s},
                          {"empty", QString(), u"?"_s},
                          {"runs of blanks", u"asha    rani"_s, u"AR"_s}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TopMenuBar::initialsFor(c.in), c.out);
    }
}

TEST_F(TopMenuBarTest, TabsAndTheStaffCellFollowTheActiveUser)
{
    HomeScreen *home = makeHome();
    TopMenuBar *bar = barOf(home);
    ASSERT_NE(bar, nullptr);
    // The owner: every visible tab but Kitchen and Operations.
    EXPECT_EQ(bar->shownTabs(), (QList<int>{7, 2, 3, 4, 5, 6}));
    EXPECT_EQ(bar->staffLabel(), u"Owner"_s);
    EXPECT_EQ(bar->staffCell()->toolTip(), u"Full access"_s);
    EXPECT_TRUE(bar->staffAvatar()->initials().isEmpty()) << "the storefront icon";
    EXPECT_TRUE(bar->tabCell(7)->isSelected());
    // Only the current tab shows its label here; Menu, not selected, gives its name by tooltip.
    EXPECT_TRUE(bar->tabCell(7)->isLabelled());
    EXPECT_FALSE(bar->tabCell(3)->isLabelled());
    EXPECT_EQ(bar->tabCell(3)->toolTip(), u"Menu"_s);

    change([](AppSettings &s) { s.hotelModuleEnabled = true; });
    // The bar already on screen picks up the setting: 10, the Rooms tab, slips in before Settings
    // without a rebuild.
    EXPECT_EQ(bar->shownTabs(), (QList<int>{7, 2, 3, 4, 5, 10, 6}));

    // Kitchen staff with the default permissions: Active Orders, and Settings behind the gate.
    activate(u"Kiran"_s);
    EXPECT_EQ(bar->shownTabs(), (QList<int>{2, 6}));
    EXPECT_EQ(bar->staffLabel(), u"Kiran"_s);
    EXPECT_EQ(bar->staffCell()->toolTip(), u"Kitchen Staff"_s);
    EXPECT_EQ(bar->staffAvatar()->initials(), u"K"_s);
    EXPECT_EQ(bar->staffAvatar()->dotColor(), AppThemeContext::semanticColors().error);

    activate(u"Asha Rani"_s);
    // The hotel module is still on, so the waiter gets Rooms too, and loses it when the module is
    // switched off below.
    EXPECT_EQ(bar->shownTabs(), (QList<int>{7, 2, 10, 6}));
    EXPECT_EQ(bar->staffAvatar()->initials(), u"AR"_s);
    change([](AppSettings &s) { s.hotelModuleEnabled = false; });
    EXPECT_EQ(bar->shownTabs(), (QList<int>{7, 2, 6})) << "no Rooms without the hotel module";

    // Tapping a tab navigates; the selection follows the home screen.
    click(bar->tabCell(2));
    spin();
    EXPECT_EQ(home->currentTab(), HomeTab::activeOrders);
    EXPECT_TRUE(bar->tabCell(2)->isSelected());
    EXPECT_TRUE(bar->tabCell(7)->isDimmed());
}

TEST_F(TopMenuBarTest, CellsAreButtonsForTheKeyboardAndScreenReaders)
{
    HomeScreen *home = makeHome();
    TopMenuBar *bar = barOf(home);
    QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(bar->tabCell(4));
    ASSERT_NE(tab, nullptr);
    // A tab is one choice of the bar: a radio button that says whether it is the current tab.
    EXPECT_EQ(tab->role(), QAccessible::RadioButton);
    EXPECT_EQ(tab->text(QAccessible::Name), u"History"_s);
    EXPECT_TRUE(tab->state().checkable);
    EXPECT_FALSE(tab->state().checked);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(bar->tabCell(7))->state().checked);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar->signOutCell())->text(QAccessible::Name),
              u"Sign out"_s);
    EXPECT_EQ(bar->tabCell(4)->focusPolicy(), Qt::StrongFocus);
    auto *brand = bar->findChild<InstrumentCell *>(u"brandCell"_s);
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(brand->focusPolicy(), Qt::NoFocus) << "a cell without an action is inert";

    // Space presses a focused tab.
    bar->tabCell(4)->setFocus();
    QTest::keyClick(bar->tabCell(4), Qt::Key_Space);
    spin();
    EXPECT_EQ(home->currentTab(), HomeTab::history);
}

TEST_F(TopMenuBarTest, SettingsGoesThroughTheAccessGate)
{
    // Puts the real settings screen on the tab, because the last checks read which of its sections
    // is selected.
    HomeTabs::registerPage(HomeTab::settings, [this](HomeTabContext &, QWidget *parent) {
        return new UserSettingsScreen(parent, settings.get());
    });
    HomeScreen *home = makeHome();
    TopMenuBar *bar = barOf(home);
    // The owner opens it at once.
    click(bar->tabCell(6));
    spin();
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(home->currentTab(), HomeTab::settings);

    // Leaves Settings first, so that a refused PIN has another tab to stay on.
    home->handleNavigation(HomeTab::tables);
    activate(u"Ravi"_s); // a cashier: Settings is not among the defaults
    click(bar->tabCell(6));
    spin();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->subtitleLabel()->text(), u"Open Settings"_s);
    click(prompt()->cancelButton());
    spin();
    EXPECT_EQ(home->currentTab(), HomeTab::tables) << "a refused PIN leaves the tab";

    click(bar->tabCell(6));
    spin();
    // The manager's PIN opens the tab although the active user is still a cashier.
    enter(u"2222"_s);
    EXPECT_EQ(home->currentTab(), HomeTab::settings);

    // The printer cell opens Settings through the same gate.
    home->handleNavigation(HomeTab::tables);
    // The screen outlives leaving its tab. Its section must not be Printer yet, or the final check
    // would pass without the printer cell doing anything.
    ASSERT_NE(UserSettingsScreen::settingsKey(), nullptr);
    EXPECT_NE(UserSettingsScreen::settingsKey()->selectedTitle(), u"Printer"_s);
    click(bar->printerCell());
    spin();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->subtitleLabel()->text(), u"Open Settings"_s);
    enter(u"2222"_s);
    EXPECT_EQ(home->currentTab(), HomeTab::settings);
    EXPECT_EQ(UserSettingsScreen::settingsKey()->selectedTitle(), u"Printer"_s);
}

TEST_F(TopMenuBarTest, CtrlKOpensTheBillSearchOnce)
{
    HomeScreen *home = makeHome();
    TopMenuBar *bar = barOf(home);
    // The keys go to a page, not to the bar, so the shortcut has to work while the user is busy
    // elsewhere in the window.
    QWidget *page = home->pageStack(HomeTab::tables)->topPage();

    sendKey(page, Qt::Key_K, Qt::NoModifier);
    spin();
    EXPECT_EQ(searchDialogs(), 0) << "K alone";
    // Holding the keys down must not open anything; only a fresh press counts.
    sendKey(page, Qt::Key_K, Qt::ControlModifier, true);
    spin();
    EXPECT_EQ(searchDialogs(), 0) << "a held key's repeat";

    sendKey(page, Qt::Key_K, Qt::ControlModifier);
    spin();
    EXPECT_EQ(searchDialogs(), 1);
    EXPECT_TRUE(bar->isSearchOpen());
    auto *search = openDialog<KavrelDialogShell>(u"billSearchStandIn"_s);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->titleBar()->title(), u"Search Bills"_s);

    // Sent to the dialog itself, with Meta in place of Ctrl: the shortcut is recognised there too,
    // but the open search blocks a second one.
    sendKey(search, Qt::Key_K, Qt::MetaModifier);
    spin();
    EXPECT_EQ(searchDialogs(), 1) << "one at a time";

    search->closeWithoutValue();
    spin();
    EXPECT_FALSE(bar->isSearchOpen());
    // Shows that closing the dialog also cleared the state that blocks a second search.
    sendKey(page, Qt::Key_K, Qt::MetaModifier);
    spin();
    EXPECT_EQ(searchDialogs(), 1) << "Meta+K opens it again after it closed";
}

TEST_F(TopMenuBarTest, NewOrderStartsAQuickBillOnTheBillingTab)
{
    addTable(4);
    HomeScreen *home = makeHome();
    TopMenuBar *bar = barOf(home);
    // The order becomes the current one with a line in it, which is what makes New Order ask
    // before leaving it.
    const RestaurantOrder left = orderWithALine(4);
    ASSERT_EQ(tables->getTable(4)->status, TableStatus::running);

    click(bar->newOrderButton());
    spin();
    KavrelMessageBox *box = messageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->message(), u"This order has items which are not saved."_s);
    EXPECT_FALSE(bar->newOrderButton()->isInteractive()) << "disabled while the request runs";
    box->button(u"No"_s)->click();
    spin();
    // No cancels the bill, filed with the reason asked for; its table is free again.
    auto *why = openDialog<CancelOrderDialog>();
    ASSERT_NE(why, nullptr);
    QTest::keyClicks(why->reasonField(), u"guest left"_s);
    click(why->confirmButton());
    // Cancelling, freeing the table and opening the new bill follow one another, so more turns
    // than usual are run.
    spin(20);
    // A cancelled order is no longer found by id, but the repository still knows the status it was
    // closed with.
    EXPECT_FALSE(repository->getById(left.orderId).has_value());
    EXPECT_EQ(repository->closedStatus(left.orderId), OrderStatus::cancelled);
    EXPECT_EQ(tables->getTable(4)->status, TableStatus::available) << "No frees the table";
    // One bill with a different id shows that a new order was started and the cancelled one was
    // not reopened.
    ASSERT_EQ(bills.size(), 1);
    EXPECT_NE(bills[0], left.orderId);
    EXPECT_EQ(home->currentTab(), HomeTab::billing);
    EXPECT_TRUE(bar->newOrderButton()->isInteractive());
}

TEST_F(TopMenuBarTest, PrinterCellFollowsTheDefaultProfile)
{
    HomeScreen *home = makeHome();
    TopMenuBar *bar = barOf(home);
    EXPECT_EQ(bar->printerCell()->toolTip(), u"No printer set up"_s);
    EXPECT_FALSE(bar->printerIcon()->isPulsing());

    // Set up later in Settings: shown at once.
    profiles->saveProfile(networkPrinter());
    spin();
    // Just the start is compared, because the printer's state is not set until the test publishes
    // one.
    EXPECT_TRUE(bar->printerCell()->toolTip().startsWith(u"Printer — "_s));

    PrinterStatus *status = printers->statusOf(u"p-1"_s);
    // There is no spin between publish and the checks, so the cell has to follow each status
    // directly. Offline pulses with the error colour; connected stops the pulse.
    status->publish({PrinterConnectionStatus::unavailable, std::nullopt, QDateTime()});
    EXPECT_EQ(bar->printerCell()->toolTip(), u"Printer — Offline"_s);
    EXPECT_TRUE(bar->printerIcon()->isPulsing());
    EXPECT_EQ(bar->printerIcon()->dotColor(), AppThemeContext::semanticColors().error);
    status->publish({PrinterConnectionStatus::connected, std::nullopt, QDateTime()});
    EXPECT_EQ(bar->printerCell()->toolTip(), u"Printer — Connected"_s);
    EXPECT_FALSE(bar->printerIcon()->isPulsing());
    EXPECT_EQ(bar->printerIcon()->dotColor(), AppThemeContext::semanticColors().success);
    status->publish({PrinterConnectionStatus::connecting, std::nullopt, QDateTime()});
    EXPECT_EQ(bar->printerCell()->toolTip(), u"Printer — Checking…"_s);
}

TEST_F(TopMenuBarTest, WebPortalOpensTheHandOffAddressWithTheCodeEncoded)
{
    RecordingPortal portal;
    PortalHandoffEndpoint::setInstance(&portal);
    qputenv("KAVREL_WEB_PORTAL_URL", "https://portal.example.test/app");
    HomeScreen *home = makeHome();
    TopMenuBar *bar = barOf(home);

    // Each special character here would change the address if it were pasted in raw: & would begin
    // a second parameter and # would cut off the rest. Encoded, the space becomes %20, & becomes
    // %26, = becomes %3D and # becomes %23.
    portal.code = u"a b&admin=1#x"_s;
    click(bar->portalCell());
    spin();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
              u"https://portal.example.test/app?handoff=a%20b%26admin%3D1%23x"_s);
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue(u"handoff"_s, QUrl::FullyDecoded), portal.code);
    // The code must stay one value and not smuggle in a parameter called admin.
    EXPECT_FALSE(QUrlQuery(opened[0]).hasQueryItem(u"admin"_s));

    portal.failure = u"Session expired"_s;
    click(bar->portalCell());
    spin();
    // Still the one address from before: a failed request opens nothing and shows the error's own
    // text.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(allToasts().contains(u"Session expired"_s));

    // Without the account's repository the stand-in fails with the fallback text.
    PortalHandoffEndpoint::setInstance(nullptr);
    click(bar->portalCell());
    spin();
    EXPECT_TRUE(allToasts().contains(u"Could not open portal"_s));
    qunsetenv("KAVREL_WEB_PORTAL_URL");
}

TEST_F(TopMenuBarTest, SignOutAsksFirst)
{
    HomeScreen *home = makeHome();
    TopMenuBar *bar = barOf(home);
    click(bar->signOutCell());
    spin();
    KavrelMessageBox *box = messageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->message(), u"Sign out?"_s);
    EXPECT_EQ(box->titleBar()->title(), u"Sign Out"_s);
    // No must leave the session as it was, which the second round relies on.
    box->button(u"No"_s)->click();
    spin();
    EXPECT_EQ(auth.status(), AuthStatus::loggedIn);

    click(bar->signOutCell());
    spin();
    // The first box is closed by now, so the lookup finds the new one.
    messageBox()->button(u"Yes"_s)->click();
    spin();
    EXPECT_EQ(auth.status(), AuthStatus::loggedOut);
    EXPECT_FALSE(home->showsTabs());
}

TEST_F(TopMenuBarTest, MenuCellOpensTheDrawer)
{
    int built = 0;
    HomeTabs::setDrawer([&](HomeScreen &, QWidget *parent) {
        ++built;
        return new QWidget(parent);
    });
    HomeScreen *home = makeHome();
    // No spin follows, so the drawer must be built within the click itself, and exactly once.
    click(barOf(home)->menuCell());
    EXPECT_EQ(built, 1);
    EXPECT_NE(home->drawer(), nullptr);
}
