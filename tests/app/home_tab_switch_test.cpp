// Switching tabs from the real top bar, with every built screen behind it: one click on a tab
// shows that tab, whatever was just changed on the screen being left.
#include "app/bill_search_launcher.h"
#include "app/home_screen.h"
#include "app/home_tabs.h"
#include "app/tab_page_stack.h"
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/orders/ui/active_orders_screen.h"
#include "features/settings/settings_service.h"
#include "features/settings/ui/tax_settings_section.h"
#include "features/settings/ui/user_settings_screen.h"

#include "app/app_fakes.h"
#include "support/home_window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int WaitMs = 10000;

class HomeTabSwitch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ScaledAppToast::setScheduler(
            [](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        SettingsService &settings = SettingsService::instance();
        syncWait(settings.loadSettings());
        AppSettings a = settings.getSettings();
        a.gstin = u"29ABCDE1234F1Z5"_s; // applied: GST can be switched on
        a.gstEnabled = false;
        settings.saveSettings(a);

        HomeTabs::reset();
        HomeTabs::registerBuiltScreens();
        auth.setStatusForTest(AuthStatus::loggedIn);
        home = showHomeWindow(auth, window, {1280, 800});
    }
    void TearDown() override
    {
        closeHomeWindow(window);
        HomeTabs::reset();
        BillSearchLauncher::setOpener({}); // set with the built screens
        ScaledAppToast::setScheduler({});
        HiveService::resetForTesting();
    }

    static bool waitFor(const std::function<bool()> &state)
    {
        return QTest::qWaitFor(state, WaitMs);
    }
    // The tab's page is what the home screen shows.
    bool shows(int tab) const
    {
        TabPageStack *stack = home->pageStack(tab);
        return home->currentTab() == tab && stack && stack->isVisible() && stack->topPage() &&
               stack->topPage()->isVisible();
    }
    QAbstractButton *tabCell(int tab) const
    {
        return window->findChild<QAbstractButton *>(u"tab%1"_s.arg(tab));
    }
    // A person's click: the pointer comes over the control, presses and lets go, through the
    // window as the display delivers it (so an open popup sees it first).
    static void clickAsAPerson(QWidget *w)
    {
        QWidget *top = w->window();
        QWindow *handle = top->windowHandle();
        const QPoint at = w->mapTo(top, w->rect().center());
        QTest::mouseMove(handle, at);
        QTest::mouseClick(handle, Qt::LeftButton, {}, at);
    }

    GatedAuth auth;
    QPointer<QWidget> window;
    HomeScreen *home = nullptr;
};

} // namespace

// After GST was switched on in Settings, the first click on Active Orders lit the tab but left
// Settings on screen: chosen without the pointer (a screen reader, a test robot), the switch's
// menu stayed open, and an open popup takes the next click only to close itself. Each way of
// choosing, then one click on the tab.
TEST_F(HomeTabSwitch, OneClickLeavesSettingsRightAfterGstIsSwitched)
{
    const struct
    {
        const char *how;
        std::function<void(QMenu *menu, QAction *entry)> choose;
    } ways[] = {
        {"a screen reader presses the entry",
         [](QMenu *menu, QAction *entry) {
             QAccessibleInterface *list = QAccessible::queryAccessibleInterface(menu);
             for (int i = 0; i < list->childCount(); ++i)
                 if (list->child(i)->text(QAccessible::Name) == entry->text())
                     list->child(i)->actionInterface()->doAction(
                         QAccessibleActionInterface::pressAction());
         }},
        {"the pointer clicks the entry",
         [](QMenu *menu, QAction *entry) {
             const QPoint at = menu->actionGeometry(entry).center();
             QTest::mouseMove(menu, at);
             QTest::mouseClick(menu, Qt::LeftButton, {}, at);
         }},
        {"the keyboard picks the entry",
         [](QMenu *menu, QAction *entry) {
             menu->setActiveAction(entry);
             QTest::keyClick(menu, Qt::Key_Return);
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        ASSERT_NE(tabCell(HomeTab::settings), nullptr);
        clickAsAPerson(tabCell(HomeTab::settings));
        ASSERT_TRUE(waitFor([&] { return shows(HomeTab::settings); }));
        auto *screen = window->findChild<UserSettingsScreen *>();
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }));
        screen->jumpToSection(u"Tax & GST"_s);
        ASSERT_TRUE(waitFor([&] {
            return screen->shownTitle() == u"Tax & GST"_s && screen->section() &&
                   screen->section()->isVisible();
        }));
        auto *gst = screen->findChild<PremiumDropdown *>(u"gstSwitch"_s);
        ASSERT_NE(gst, nullptr);
        ASSERT_TRUE(gst->isChoosable());

        // The other value than the one shown: "Enabled" first, then back and forth.
        const bool wanted = !gst->value();
        clickAsAPerson(gst);
        ASSERT_TRUE(waitFor([&] { return gst->menu()->isVisible(); }));
        QAction *entry = gst->menu()->actions().value(wanted ? 0 : 1);
        ASSERT_NE(entry, nullptr);
        way.choose(gst->menu(), entry);
        ASSERT_TRUE(waitFor(
            [&] { return SettingsService::instance().getSettings().gstEnabled == wanted; }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(gst->menu()->isVisible()) << "the menu stayed open once its entry was chosen";
        // As on the counter's X11 display: a click outside an open popup closes it and goes no
        // further (the offscreen platform would hand it on to the tab).
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->setAttribute(Qt::WA_NoMouseReplay);

        QAbstractButton *activeOrders = tabCell(HomeTab::activeOrders);
        ASSERT_NE(activeOrders, nullptr);
        clickAsAPerson(activeOrders);
        EXPECT_TRUE(waitFor([&] { return shows(HomeTab::activeOrders); }))
            << "the first click left tab " << home->currentTab() << " on screen";
        EXPECT_NE(window->findChild<ActiveOrdersScreen *>(), nullptr);
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close(); // the next way starts with nothing open
    }
}
