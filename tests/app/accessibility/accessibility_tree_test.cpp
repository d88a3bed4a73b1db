// Walks the accessibility tree of the real application's screens and dialogs, as a screen reader
// or a test robot sees them, and fails naming every focusable control without a name and every
// choice (a tab, a chip, a segment, a switch, a ticked line) that does not report whether it is
// chosen.
#include "app/home_screen.h"
#include "app/home_tabs.h"
#include "app/operations_screen.h"
#include "app/tab_page_stack.h"
#include "core/storage/hive_service.h"
#include "core/theme/theme_controller.h"
#include "core/utils/sync_wait.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "design/widgets/accessible_choice.h"
#include "features/account/auth_state.h"
#include "features/billing/ui/cart_panel_actions.h"
#include "features/billing/ui/cart_panel_screen.h"
#include "features/catalogue/product_service.h"
#include "features/checkout/ui/payment_confirmation_dialog.h"
#include "features/checkout/ui/scaled_split_bill_dialog.h"
#include "features/history/order_storage_service.h"
#include "features/history/ui/bill_search_dialog.h"
#include "features/history/ui/order_details_sheet.h"
#include "features/orders/active_order_service.h"
#include "features/reports/ui/reports_screen.h"
#include "features/rooms/room_links.h"
#include "features/settings/feature_flags.h"
#include "features/settings/ui/user_settings_screen.h"
#include "features/tables/table_service.h"
#include "features/tables/ui/reserve_table_dialog.h"
#include "support/home_window.h"
#include "support/temp_data_folder.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Signed in from the start.
class SignedIn final : public AuthState
{
public:
    // The status is set in the constructor, so a home screen built over this object finds a
    // signed-in user from its first read.
    SignedIn() { setStatus(AuthStatus::loggedIn); }
    // Finishes at once and leaves the status alone, so a caller that awaits it still sees loggedIn
    // afterwards.
    QCoro::Task<> initialize() override { co_return; }
};

// One choice group a person sees on a screen: the names its choices are read by (a choice's
// name may go on, as in "80mm, selected"; "#name" is a control's object name) and whether
// exactly one of them is chosen.
struct ChoiceGroup
{
    // Used in the problem texts alone; matching goes by names.
    const char *what;
    QStringList names;
    // False for switches and ticked lines, where none or several may be on. The names must still
    // be shown and checkable; just the count of chosen ones is not judged.
    bool exclusive = true;
};

// Gives a role as a word for the problem texts and the dump. A role without a case here prints its
// number, so a new kind of control still gives a readable line.
QString roleName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
        return u"button"_s;
    case QAccessible::CheckBox:
        return u"check box"_s;
    case QAccessible::RadioButton:
        return u"radio button"_s;
    case QAccessible::EditableText:
        return u"text field"_s;
    case QAccessible::ComboBox:
        return u"combo box"_s;
    case QAccessible::PageTab:
        return u"tab"_s;
    case QAccessible::List:
        return u"list"_s;
    case QAccessible::ListItem:
        return u"list item"_s;
    case QAccessible::Cell:
        return u"cell"_s;
    case QAccessible::Table:
        return u"table"_s;
    case QAccessible::Tree:
        return u"tree"_s;
    case QAccessible::TreeItem:
        return u"tree item"_s;
    case QAccessible::SpinBox:
        return u"spin box"_s;
    case QAccessible::Graphic:
        return u"graphic"_s;
    default:
        return u"role %1"_s.arg(int(role));
    }
}

// Where a control sits: its object name and those of the named widgets around it.
QString placeOf(QAccessibleInterface *iface)
{
    // Climbs the QObject parents and prepends, so the outermost name comes first, and stops at
    // four names. A class name is taken just for an unnamed control itself: an unnamed QToolButton
    // in "bar" in "home" gives "home/bar/QToolButton". An interface without a QObject gives an
    // empty text.
    QStringList names;
    for (QObject *o = iface->object(); o && names.size() < 4; o = o->parent())
        if (!o->objectName().isEmpty())
            names.prepend(o->objectName());
        else if (names.isEmpty())
            names.prepend(QString::fromLatin1(o->metaObject()->className()));
    return names.join(u'/');
}

// The roles that must report a checkable state wherever they are met. A plain button is not among
// them, since most buttons have nothing to choose; a choice with the button role is caught by its
// ", selected" name or by being listed in a ChoiceGroup.
bool isChoiceRole(QAccessible::Role role)
{
    return role == QAccessible::CheckBox || role == QAccessible::RadioButton ||
           role == QAccessible::PageTab;
}

// Name and state are copies from the moment of the walk and do not follow later changes. The
// interface belongs to Qt's accessibility cache and goes with its widget, so it must not be used
// once that widget is destroyed.
struct Found
{
    QAccessibleInterface *iface;
    QString name;
    QAccessible::State state;
};

// Walks what is shown under root; collects the problems and every shown control by name.
class TreeWalk
{
public:
    explicit TreeWalk(QString where) : m_where(std::move(where)) {}

    // Goes depth first and records a parent before its children, so found is in tree order;
    // expectChoices relies on that order when it takes the first match.
    void walk(QAccessibleInterface *iface, int depth = 0)
    {
        // The depth limit ends the recursion should an interface tree lead back into itself.
        if (!iface || depth > 60)
            return;
        const QAccessible::State state = iface->state();
        // Leaves out the whole subtree: what lies under a hidden or offscreen item is neither
        // judged nor recorded, so a choice there counts as not shown.
        if (state.invisible || state.offscreen)
            return;
        const QAccessible::Role role = iface->role();
        // Trimmed, so a name of blanks counts as no name.
        const QString name = iface->text(QAccessible::Name).trimmed();
        // Setting the variable, even to an empty value, prints the tree with two spaces of indent
        // for each level. The waiting callers walk again on each try, so the same screen may be
        // printed several times.
        if (qEnvironmentVariableIsSet("KAVREL_A11Y_DUMP"))
            std::printf("%s%s \"%s\" %s%s%s [%s]\n", QString(depth * 2, u' ').toUtf8().constData(),
                        qPrintable(roleName(role)), qPrintable(name),
                        state.focusable ? "focusable " : "", state.checkable ? "checkable " : "",
                        state.checked ? "checked" : "", qPrintable(placeOf(iface)));
        found.append({iface, name, state});
        // Controls of these roles need a name even when they cannot take the focus, for instance a
        // button with no focus policy. Other roles need one when they are focusable.
        const bool operated = role == QAccessible::Button || isChoiceRole(role) ||
                              role == QAccessible::EditableText || role == QAccessible::ComboBox ||
                              role == QAccessible::SpinBox;
        // Windows, dialogs and client areas may take the focus as containers without being
        // controls, so they may go unnamed.
        if ((state.focusable || operated) && name.isEmpty() && role != QAccessible::Client &&
            role != QAccessible::Window && role != QAccessible::Dialog)
            problems << u"%1: a %2 %3 without a name (%4)"_s.arg(
                m_where, state.focusable ? u"focusable"_s : u"shown"_s, roleName(role),
                placeOf(iface));
        // An icon drawn with the icon font reads as a private-use character: nothing a person
        // can hear.
        if (!name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
                // The range is Unicode's private use area of the basic plane. One ordinary
                // character is enough to pass, so a glyph followed by "Menu" is not reported. The
                // check for an empty name before it matters, because all_of is true for an empty
                // range and name.at(0) is read below.
                return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF;
            }))
            problems << u"%1: a %2 named by an icon glyph U+%3 (%4)"_s.arg(
                m_where, roleName(role), QString::number(name.at(0).unicode(), 16).toUpper(),
                placeOf(iface));
        // Being unchecked is fine here; what is reported is a choice whose state cannot be told at
        // all.
        if (isChoiceRole(role) && !state.checkable)
            problems << u"%1: the %2 \"%3\" does not say whether it is checked (%4)"_s.arg(
                m_where, roleName(role), name, placeOf(iface));
        // Catches a control of another role, such as a button named "80mm, selected", that puts
        // its state into the text without offering it as a state.
        if (name.endsWith(u", selected"_s) && !state.checkable)
            problems << u"%1: \"%2\" says it is selected only in its name (%3)"_s.arg(
                m_where, name, placeOf(iface));
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i), depth + 1);
    }

    // Every choice of the group is shown, reports a checked state, and (exclusive) one is chosen.
    void expectChoices(const ChoiceGroup &group)
    {
        int chosen = 0;
        for (const QString &wanted : group.names) {
            // The first match in tree order is the one judged. "#gstSwitch" is compared with
            // object names; "All" matches "All", "All, selected" and "3 All", but not "Allergens".
            // Where a text may occur twice on screen, an object name picks the intended control.
            const Found *hit = nullptr;
            for (const Found &f : std::as_const(found))
                if (wanted.startsWith(u'#')
                        ? f.iface->object() && f.iface->object()->objectName() == wanted.mid(1)
                        : f.name == wanted || f.name.startsWith(wanted + u","_s) ||
                              f.name.endsWith(u" "_s + wanted)) { // "80mm, selected", "3 All"
                    hit = &f;
                    break;
                }
            if (!hit) {
                problems << u"%1: %2 \"%3\" is not shown"_s.arg(m_where,
                                                               QString::fromLatin1(group.what), wanted);
                // This flag is what makes walkWhenShown try again. A choice that is shown but not
                // checkable, or a wrong number of chosen ones, does not prolong the wait. The
                // missing choice is also left out of the count below.
                allShown = false;
                continue;
            }
            if (!hit->state.checkable)
                problems << u"%1: %2 \"%3\" does not say whether it is chosen (%4 %5)"_s.arg(
                    m_where, QString::fromLatin1(group.what), wanted,
                    roleName(hit->iface->role()), placeOf(hit->iface));
            chosen += hit->state.checked ? 1 : 0;
        }
        // Both none and two chosen are reported. The count goes in through a second arg call,
        // which fills the marker left over by the first.
        if (group.exclusive && chosen != 1)
            problems << u"%1: %2 report %3 chosen, not one"_s.arg(
                m_where, QString::fromLatin1(group.what)).arg(chosen);
    }

    QStringList problems;
    QList<Found> found;
    bool allShown = true; // every choice expected so far was found

private:
    QString m_where;
};

// Runs the real home window over seeded data. Most findings are gathered as texts in problems and
// turned into failures at the end of a test, so one run can list the faults of many screens
// instead of stopping at the first.
class AccessibilityTree : public ::testing::Test
{
protected:
    // The order matters: storage is initialised before seed() saves through the services, and the
    // tabs, the hotel module source and the data are in place before the window is built over
    // them.
    void SetUp() override
    {
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        RoomLinks::registerWithOrders();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        ThemeController::instance().setThemeMode(AppThemeMode::light);
        // Drops the callback it is given, so nothing a toast schedules runs later, in the middle
        // of another step.
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds,
                                        std::function<void()>) {});
        // The module counts as switched on, as the test opens the Rooms tab and looks for the
        // hotel module switch.
        FeatureFlags::setHotelModuleSource([] { return true; });
        HomeTabs::reset();
        HomeTabs::registerBuiltScreens();
        seed();
        home = showHomeWindow(auth, window, {1280, 800});
    }
    void TearDown() override
    {
        // The window is closed while the tabs and sources it was built with are still set. Those
        // are process-wide, so they are then cleared to keep them from reaching the next test.
        closeHomeWindow(window);
        HomeTabs::reset();
        FeatureFlags::setHotelModuleSource({});
        ScaledAppToast::setScheduler({});
    }

    // Lays down what later steps look up by name or id: tables 1 to 3, the paid order "ORD-1" for
    // the refund dialog, and a running quick bill for the billing screen.
    void seed()
    {
        ProductService::instance().seedTrialProducts();
        for (int number : {1, 2, 3}) {
            TableModel table;
            table.tableNumber = number;
            table.floorId = u"floor_1"_s;
            TableService::instance().save(table);
        }
        // The figures agree with one another: lines of 40 and 100 make the 140 of the totals and
        // of the single cash payment. The refund step expects these lines as "2.0x Tea" and "1.0x
        // Cake", so a change of name or quantity must be made there too.
        const QJsonObject record{
            {u"id"_s, u"ORD-1"_s},
            {u"orderId"_s, u"ORD-1"_s},
            {u"createdAt"_s, QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
            {u"context"_s, QJsonObject{{u"orderType"_s, u"quickBill"_s}}},
            {u"items"_s,
             QJsonArray{QJsonObject{{u"productId"_s, u"p1"_s}, {u"productName"_s, u"Tea"_s},
                                    {u"quantity"_s, 2}, {u"lineTotal"_s, 40.0}},
                        QJsonObject{{u"productId"_s, u"p2"_s}, {u"productName"_s, u"Cake"_s},
                                    {u"quantity"_s, 1}, {u"lineTotal"_s, 100.0}}}},
            {u"financialSummary"_s,
             QJsonObject{{u"originalSubtotal"_s, 140.0}, {u"originalTotal"_s, 140.0},
                         {u"discountedSubtotal"_s, 140.0}, {u"finalTotal"_s, 140.0},
                         {u"paymentEntries"_s,
                          QJsonArray{QJsonObject{{u"method"_s, u"cash"_s},
                                                 {u"amount"_s, 140.0}}}}}}};
        OrderStorageService::instance().savePaidOrder(u"ORD-1"_s, QDateTime::currentDateTime(),
                                                      record);
        // Kept in the fixture because the billing step opens this very order. The line below is
        // set through the order's id; running itself is not assigned again.
        running = syncWait(ActiveOrderService::instance().startQuickBillOrder());
        CartItem line;
        line.product = ProductService::instance().getAll().value(0);
        line.qty = 2;
        ActiveOrderService::instance().replaceOrderItems(running.orderId, {line});
    }

    // Waits for a state of the screens, turning the event loop meanwhile; false once it is
    // not reached within the deadline.
    static bool waitFor(const std::function<bool()> &state)
    {
        // The condition is called again and again until it holds, so it must bear repetition: the
        // callers' lambdas assign their results afresh on each call instead of adding to them.
        return QTest::qWaitFor(state, WaitMs);
    }

    // With an empty name the first child of type T is taken. At the deadline it returns whatever
    // was found last, even a hidden child, so a non-null result proves that the child exists, not
    // that it is visible.
    template <typename T>
    T *shownChild(const QString &name = {}) const
    {
        T *found = nullptr;
        waitFor([&] {
            found = window ? window->findChild<T *>(name) : nullptr;
            return found && found->isVisible();
        });
        return found;
    }

    // The window or dialog that is open on top now.
    static QWidget *topWindow()
    {
        QWidget *top = QApplication::activeModalWidget();
        if (top)
            return top;
        return QApplication::activeWindow();
    }

    // A walk keeps its problems to itself until it is passed here; a walk that is not reported
    // cannot fail the test.
    void report(TreeWalk &w) { problems += w.problems; }

    // Walks every window that is shown (the main window and the dialogs over it).
    TreeWalk walkShown(const QString &where)
    {
        // One TreeWalk takes in all the shown windows, so a group's names may be matched in any of
        // them, in the order Qt lists the windows.
        TreeWalk w(where);
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                w.walk(QAccessible::queryAccessibleInterface(top));
        return w;
    }

    // Walks what is shown once every choice of the groups is on screen (a screen may fill in
    // after it is shown), and checks the groups; past the deadline, the walk names what is
    // missing.
    TreeWalk walkWhenShown(const QString &where, const QList<ChoiceGroup> &groups)
    {
        TreeWalk w(where);
        waitFor([&] {
            // Each try starts a fresh walk and drops the problems of the one before, so a screen
            // caught half filled leaves nothing behind. Without groups allShown stays true and the
            // first walk is final; a caller passing none must first wait for its screen by itself.
            w = walkShown(where);
            for (const ChoiceGroup &group : groups)
                w.expectChoices(group);
            return w.allShown;
        });
        return w;
    }

    // Makes the tab current and waits for its page to be shown.
    void showTab(int tab)
    {
        home->handleNavigation(tab);
        // A tab may be current before its page is up, so the stack and its top page must both be
        // visible too; otherwise the walk could miss the page.
        const bool shown = waitFor([&] {
            TabPageStack *stack = home->pageStack(tab);
            return home->currentTab() == tab && stack && stack->isVisible() &&
                   stack->topPage() && stack->topPage()->isVisible();
        });
        // Noted instead of ending the test, so the remaining tabs are still walked.
        if (!shown)
            problems << u"tab %1 is not shown"_s.arg(tab);
    }

    static bool dialogShown()
    {
        const QWidgetList widgets = QApplication::allWidgets();
        return std::any_of(widgets.cbegin(), widgets.cend(), [](QWidget *w) {
            return qobject_cast<KavrelDialogShell *>(w) && w->isVisible();
        });
    }

    void closeDialogs()
    {
        // Every visible shell is rejected, not just the one on top, since one dialog may have
        // opened another.
        for (QWidget *w : QApplication::allWidgets())
            if (auto *shell = qobject_cast<KavrelDialogShell *>(w); shell && shell->isVisible())
                shell->reject();
        // A dialog still on screen would be walked together with the next one and could answer for
        // its choices.
        if (!waitFor([] { return !dialogShown(); }))
            problems << u"a dialog stays open once rejected"_s;
    }

    // Choosing the named control checks it and unchecks the choice that was checked. (That the
    // change is announced is seen over AT-SPI: offscreen, Qt announces nothing.)
    void expectChoosing(const QString &where, const QString &objectName, const QString &before)
    {
        // Both are found by object name anywhere under window, which takes in dialogs that have it
        // as their parent.
        auto *choice = window->findChild<QAbstractButton *>(objectName);
        auto *previous = window->findChild<QAbstractButton *>(before);
        if (!choice || !previous) {
            problems << where + u": no "_s + objectName + u" or "_s + before;
            return;
        }
        // Had the earlier choice not been checked to begin with, finding it unchecked afterwards
        // would prove nothing.
        if (!QAccessible::queryAccessibleInterface(previous)->state().checked)
            problems << where + u": "_s + before + u" is not checked at first"_s;
        choice->click();
        if (!waitFor([&] { return QAccessible::queryAccessibleInterface(choice)->state().checked; }))
            problems << where + u": "_s + objectName + u" is not checked once chosen"_s;
        // Read without a further wait: by the time the new choice reports itself checked, the old
        // one must already have given way.
        if (QAccessible::queryAccessibleInterface(previous)->state().checked)
            problems << where + u": "_s + before + u" stays checked"_s;
    }

    // Ticking a refund line checks its row.
    void expectLineTick()
    {
        auto *lines = window->findChild<QTreeWidget *>(u"refundLines"_s);
        if (!lines || lines->topLevelItemCount() == 0) {
            problems << u"Refund dialog: no lines"_s;
            return;
        }
        // Ticks the item through the widget, then reads the result back through the accessible
        // table, the side a screen reader sees. The check box is in column 0, hence cell (0, 0).
        lines->topLevelItem(0)->setCheckState(0, Qt::Checked);
        const bool checked = waitFor([&] {
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(lines);
            // Not every interface offers a table, and then there is no cell to ask; the wait then
            // ends as a failure instead of a crash.
            QAccessibleInterface *cell =
                list->tableInterface() ? list->tableInterface()->cellAt(0, 0) : nullptr;
            return cell && cell->state().checked;
        });
        if (!checked)
            problems << u"Refund dialog: a ticked line is not checked"_s;
    }

    SignedIn auth;
    // As a member it is constructed before SetUp runs and destroyed after TearDown, so the folder
    // is there for as long as the storage and the window are in use.
    TempDataFolder folder;
    // Turns null when the window is destroyed, which shownChild checks before searching it.
    QPointer<QWidget> window;
    // A plain pointer to the screen in window; good from the end of SetUp until TearDown closes
    // the window.
    HomeScreen *home = nullptr;
    // The limit of a single wait in milliseconds, not of a whole test. A passing wait ends as soon
    // as its condition holds.
    static constexpr int WaitMs = 10000;
    RestaurantOrder running;
    // Each test must print this list itself at its end. An ASSERT that fails returns from the test
    // before that, and what was gathered until then is not printed.
    QStringList problems;
};

} // namespace

// One long pass in a fixed order: the tabs, the sections of Operations and Settings, then billing
// and the dialogs. The settle panel needs the running order opened just before it, and each dialog
// is closed before the next is opened.
TEST_F(AccessibilityTree, EveryControlIsNamedAndEveryChoiceSaysWhetherItIsChosen)
{
    const QStringList topTabs{u"#tab7"_s, u"#tab2"_s, u"#tab3"_s, u"#tab4"_s, u"#tab5"_s,
                              u"#tab6"_s};
    const struct
    {
        int tab;
        const char *name;
        // May be empty: the walk still looks for unnamed controls, icon names and choices without
        // a state.
        QList<ChoiceGroup> groups;
        const char *search = nullptr; // a search box typed in, so its clear button shows
    } tabs[] = {
        {HomeTab::tables, "Tables", {{"top-bar tab", topTabs}}},
        {HomeTab::activeOrders,
         "Active Orders",
         {{"board filter", {u"All"_s, u"Dine-in"_s, u"Takeaway"_s, u"Delivery"_s}}},
         "boardSearch"},
        {HomeTab::menu, "Menu", {}},
        {HomeTab::history, "History", {}, "historySearch"},
        {HomeTab::reports,
         "Reports",
         {{"report period", {u"Today"_s, u"Yesterday"_s, u"This Week"_s, u"This Month"_s,
                             u"Custom"_s}}}},
        {HomeTab::settings, "Settings", {}},
        {HomeTab::kitchen,
         "Kitchen",
         {{"kitchen display view", {u"#kitchenViewTab"_s, u"#readyViewTab"_s}}}},
        {HomeTab::operations, "Operations", {}},
        {HomeTab::rooms, "Rooms", {}},
    };
    for (const auto &t : tabs) {
        showTab(t.tab);
        // Settings shows a loading page for a moment after it is built.
        if (t.tab == HomeTab::settings) {
            if (auto *screen = shownChild<UserSettingsScreen>()) {
                EXPECT_TRUE(waitFor([&] { return !screen->isLoading(); }));
            }
        }
        if (t.search) {
            if (auto *field = shownChild<QLineEdit>(QString::fromLatin1(t.search)))
                QTest::keyClicks(field, u"ta"_s);
        }
        // Also walks the clear button that the typed text brings up, so that it needs a name like
        // other buttons.
        TreeWalk w = walkWhenShown(QString::fromLatin1(t.name), t.groups);
        report(w);
    }

    // The other sections of Operations.
    showTab(HomeTab::operations);
    for (const QString &section : {u"Staff"_s, u"Cash Reconciliation"_s, u"Activity Log"_s}) {
        OperationsScreen *operations = OperationsScreen::operationsKey();
        ASSERT_NE(operations, nullptr);
        operations->jumpToSection(section);
        // The label, the widget and its visibility are all awaited, so the walk does not run on
        // the section shown before.
        EXPECT_TRUE(waitFor([&] {
            return operations->currentSectionLabel() == section && operations->sectionWidget() &&
                   operations->sectionWidget()->isVisible();
        })) << section.toStdString();
        TreeWalk w = walkWhenShown(u"Operations, "_s + section, {});
        report(w);
    }

    // The settings sections with choices and switches, once the screen has loaded.
    showTab(HomeTab::settings);
    auto *settingsScreen = shownChild<UserSettingsScreen>();
    ASSERT_NE(settingsScreen, nullptr);
    // Fatal, unlike the same wait in the loop over the tabs: each section below depends on the
    // loaded screen.
    ASSERT_TRUE(waitFor([&] { return !settingsScreen->isLoading(); }));
    const struct
    {
        const char *section;
        // The switches are groups of one with exclusive false. A switch that is off gives a count
        // of 0, which an exclusive group would report.
        QList<ChoiceGroup> groups;
    } sections[] = {
        {"Business Details",
         {{"settings entry",
           {u"Business Details"_s, u"Tax & GST"_s, u"Business Day"_s, u"Printer"_s,
            u"QR Ordering"_s, u"Hotel Module"_s, u"Security & Audit"_s, u"Theme"_s,
            u"Backup & Sync"_s, u"Account"_s, u"Updates"_s, u"Help & Support"_s, u"About"_s}}}},
        {"Tax & GST", {{"GST switch", {u"#gstSwitch"_s}, false}}},
        {"Printer", {}},
        {"Theme", {}},
        {"QR Ordering",
         {{"QR ordering server switch", {u"#qrServerSwitch"_s}, false},
          {"cloud ordering switch", {u"#qrCloudSwitch"_s}, false}}},
        {"Hotel Module", {{"hotel module switch", {u"#hotelModuleSwitch"_s}, false}}},
        {"Security & Audit", {}},
        {"Help & Support", {}},
    };
    for (const auto &sec : sections) {
        const QString title = QString::fromLatin1(sec.section);
        settingsScreen->jumpToSection(title);
        // The walk gets no groups for some sections and would then not wait, so the right section
        // must be on screen before it starts.
        EXPECT_TRUE(waitFor([&] {
            return settingsScreen->shownTitle() == title && settingsScreen->section() &&
                   settingsScreen->section()->isVisible();
        })) << sec.section;
        TreeWalk w = walkWhenShown(u"Settings, "_s + title, sec.groups);
        report(w);
    }

    // Billing with a running order, then its settle panel.
    syncWait(home->navigateToBillingFromOutside(running, BillingSource::newOrder));
    {
        // Names are compared exactly: the order type here is "Dine In", while the filter on the
        // Active Orders board is "Dine-in".
        TreeWalk w = walkWhenShown(u"Billing"_s,
                                   {{"order type", {u"Dine In"_s, u"Takeaway"_s, u"Delivery"_s}}});
        report(w);
    }
    auto *panel = shownChild<CartPanelScreen>();
    ASSERT_NE(panel, nullptr);
    auto *actions = panel->findChild<CartPanelActions *>();
    ASSERT_NE(actions, nullptr);
    actions->openSettlePanel();
    {
        TreeWalk w = walkWhenShown(
            u"Settle panel"_s,
            {{"settle method", {u"Cash"_s, u"Card"_s, u"Due"_s, u"Other"_s, u"Part"_s}}});
        report(w);
    }
    // Comes after the walk, so that the walk sees the panel as it opens, with cash chosen.
    expectChoosing(u"Settle panel"_s, u"methodCard"_s, u"methodCash"_s);

    // The payment dialog and the split dialog of the bill.
    PaymentDialogInputs inputs;
    // The dialog is given its amounts directly; they need not match the running order.
    inputs.grandTotal = 861;
    inputs.subtotal = 861;
    // The task is held, not awaited: awaiting it would block until the dialog is answered, while
    // the test has to look at the open dialog. closeDialogs ends it, and the result is not read.
    QCoro::Task<std::optional<QList<PaymentEntry>>> paying =
        PaymentConfirmationDialog::show(window, inputs);
    {
        TreeWalk w = walkWhenShown(
            u"Payment dialog"_s,
            {{"payment method tile", {u"Cash"_s, u"UPI"_s, u"Card"_s, u"Split"_s}}});
        report(w);
    }
    expectChoosing(u"Payment dialog"_s, u"methodTile_card"_s, u"methodTile_cash"_s);
    closeDialogs();

    QCoro::Task<std::optional<QList<SplitGroup>>> splitting =
        ScaledSplitBillDialog::show(window, 861, {});
    {
        TreeWalk w =
            walkWhenShown(u"Split dialog"_s, {{"split mode", {u"Split Evenly"_s, u"Split by Item"_s}}});
        report(w);
    }
    closeDialogs();

    // The refund dialog of a past order: its lines are ticked one by one.
    const std::optional<OrderRecord> past = OrderStorageService::instance().getOrderById(u"ORD-1"_s);
    // Fatal, because the record is dereferenced in the next step.
    ASSERT_TRUE(past.has_value());
    QCoro::Task<std::optional<OrderRecord>> sheet = OrderDetailsSheet::show(window, *past);
    auto *details = shownChild<OrderDetailsSheet>();
    ASSERT_NE(details, nullptr);
    ASSERT_NE(details->actionButton(u"Issue Refund"_s), nullptr);
    details->actionButton(u"Issue Refund"_s)->click();
    // Needed for the walk and the tick below, which both expect the lines. If the mode is missing
    // the test goes on, and the walk names the choices it cannot find.
    if (auto *partial = shownChild<QAbstractButton>(u"modePartial"_s))
        partial->click(); // its lines show, one by one
    {
        TreeWalk w = walkWhenShown(
            u"Refund dialog"_s,
            {{"refund mode", {u"#modeFull"_s, u"#modePartial"_s}},
             {"refund method", {u"#method_cash"_s, u"#method_upi"_s, u"#method_card"_s}},
             {"refund line", {u"2.0x Tea"_s, u"1.0x Cake"_s}, false}});
        report(w);
    }
    // Ticked after the walk, which thus judges the lines as the dialog first shows them.
    expectLineTick();
    closeDialogs();

    // The bill search and the table picker of a reservation, each with its search field.
    {
        auto *search = new ScaledBillSearchDialog(window);
        search->resize(900, 600);
        search->show();
        // The walk has no groups and so would not wait for the history by itself.
        EXPECT_TRUE(waitFor([&] { return search->historyReady(); }));
        TreeWalk w = walkWhenShown(u"Bill search"_s, {});
        report(w);
        delete search;
    }
    {
        // Handed straight to the picker and not saved, so it does not join the seeded tables 1 to
        // 3.
        TableModel seven;
        seven.tableNumber = 7;
        auto *picker = new ReserveTableDialog({{u"Ground Floor"_s, {seven}}}, u"Reserve Table"_s,
                                              u"Reserve"_s, window);
        picker->show();
        TreeWalk w = walkWhenShown(u"Table picker"_s, {});
        report(w);
        // Shown directly and not through an awaited call, so the test owns the dialog and deletes
        // it; until then it would be part of further walks.
        delete picker;
    }

    for (const QString &problem : std::as_const(problems))
        ADD_FAILURE() << problem.toStdString();
}

// A screen reader (and AT-SPI automation) toggles a choice through its Toggle action. The screen
// follows as it does a click, and of its group only the toggled choice reports itself checked.
TEST_F(AccessibilityTree, ToggledChoiceActsAsAClick)
{
    // Hidden buttons are passed over: two cases open the refund dialog, and a closed one may still
    // exist with buttons of the same names.
    const auto button = [this](const QString &nameOrText) -> QAbstractButton * {
        for (auto *b : window->findChildren<QAbstractButton *>())
            if (b->isVisible() && (b->objectName() == nameOrText || b->text() == nameOrText))
                return b;
        return nullptr;
    };
    // Returns quietly when a step fails; the wait for the case's choice then fails and names it.
    const auto openRefund = [this] {
        const std::optional<OrderRecord> past =
            OrderStorageService::instance().getOrderById(u"ORD-1"_s);
        if (!past)
            return;
        // The Task is destroyed when the lambda returns, yet the sheet must stay open for the
        // case. Dropping a QCoro task does not cancel its coroutine.
        QCoro::Task<std::optional<OrderRecord>> sheet = OrderDetailsSheet::show(window, *past);
        Q_UNUSED(sheet);
        if (auto *details = shownChild<OrderDetailsSheet>())
            if (QAbstractButton *refund = details->actionButton(u"Issue Refund"_s))
                refund->click();
    };
    // Declared outside the table of cases because the lambdas that open and check the dialog, and
    // the clean-up in the loop, share it.
    QPointer<ScaledBillSearchDialog> search;
    const struct
    {
        const char *what;
        std::function<void()> open;
        QString choice;                 // object name or text
        QString before;                 // the choice of its group checked until then, or ""
        std::function<bool()> followed; // the screen's own answer to the choice
    } cases[] = {
        {"refund mode", openRefund, u"modePartial"_s, u"modeFull"_s,
         [&] {
             // The lines show in the partial mode, so their being visible tells that the dialog
             // itself switched and not just the button.
             auto *lines = window->findChild<QTreeWidget *>(u"refundLines"_s);
             return lines && lines->isVisible();
         }},
        {"refund method", openRefund, u"method_upi"_s, u"method_cash"_s, [] { return true; }},
        {"report period", [this] { showTab(HomeTab::reports); }, u"Yesterday"_s, u"This Month"_s,
         [&] {
             auto *reports = window->findChild<ReportsScreen *>();
             return reports && reports->preset() == ReportRangePreset::yesterday;
         }},
        {"bill search status",
         [&] {
             search = new ScaledBillSearchDialog(window);
             search->resize(900, 600);
             search->show();
             EXPECT_TRUE(waitFor([&] { return search->historyReady(); })); // its rail is set
         },
         u"Completed"_s, QString(), [&] { return search && search->filtersActive(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        const auto checked = [](QAbstractButton *b) {
            return QAccessible::queryAccessibleInterface(b)->state().checked;
        };
        // Looked up again on each try, since a screen that is still filling in may replace its
        // buttons.
        QAbstractButton *choice = nullptr;
        QAbstractButton *before = nullptr;
        // Shown, with the group's first choice checked (a screen may fill in after it shows).
        ASSERT_TRUE(waitFor([&] {
            choice = button(c.choice);
            before = c.before.isEmpty() ? nullptr : button(c.before);
            return choice && (c.before.isEmpty() || (before && checked(before)));
        })) << "no "
            << c.choice.toStdString() << ", or " << c.before.toStdString() << " not checked";
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(choice);
        ASSERT_NE(iface, nullptr);
        QAccessibleActionInterface *actions = iface->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        // Goes through the accessible action instead of click(), so a button that looks checked
        // but does not run its screen's handler is caught by followed.
        actions->doAction(QAccessibleActionInterface::toggleAction());
        // Both must hold together. For the refund method followed is constantly true, so there the
        // checked states alone are tested.
        EXPECT_TRUE(waitFor([&] { return checked(choice) && c.followed(); }))
            << c.choice.toStdString() << " is " << (checked(choice) ? "" : "not ")
            << "checked; the screen " << (c.followed() ? "followed" : "did not follow");
        // Null for the bill search status, where the case names no choice that was checked before.
        if (before) {
            EXPECT_FALSE(checked(before)) << c.before.toStdString() << " stays checked";
        }
        closeDialogs();
        // Does nothing in the cases that opened no bill search, where the pointer is null, or when
        // the dialog is already gone.
        delete search.data();
    }
    for (const QString &problem : std::as_const(problems))
        ADD_FAILURE() << problem.toStdString();
}

// The drawer opened by the top bar's menu cell, as a screen reader reaches it from the window:
// each of its items is a button read by its own label.
TEST_F(AccessibilityTree, DrawerItemsAreButtonsNamedByTheirLabels)
{
    QAccessibleInterface *menu = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // Cleared on each try, so a pointer from an earlier walk is not kept. The loop is bound to
        // a member of the temporary TreeWalk, which keeps that object alive until the loop ends.
        menu = nullptr;
        for (const Found &f : walkShown(u"home"_s).found)
            if (f.name == u"Menu"_s && f.iface->role() == QAccessible::Button)
                menu = f.iface;
        return menu != nullptr;
    }));
    ASSERT_NE(menu->actionInterface(), nullptr);
    // Presses through the accessible action, the way a screen reader opens the drawer.
    menu->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitFor([&] { return home->drawer() && home->drawer()->isVisible(); }));

    const QStringList labels{u"Inventory"_s, u"Staff"_s, u"Cash Reconciliation"_s,
                             u"Activity Log"_s, u"Kitchen Display"_s};
    TreeWalk w(u"drawer"_s);
    // The result is not used: past the deadline the loop below names the label that is missing
    // from the last walk.
    waitFor([&] {
        w = walkShown(u"drawer"_s);
        return std::all_of(labels.cbegin(), labels.cend(), [&](const QString &label) {
            return std::any_of(w.found.cbegin(), w.found.cend(),
                               [&](const Found &f) { return f.name == label; });
        });
    });
    for (const QString &label : labels) {
        SCOPED_TRACE(label.toStdString());
        const auto hit = std::find_if(w.found.cbegin(), w.found.cend(),
                                      [&](const Found &f) { return f.name == label; });
        ASSERT_NE(hit, w.found.cend()) << "not in the tree";
        // Either role will do, as both are read out as something to press; the press action is
        // then required as well.
        const QAccessible::Role role = hit->iface->role();
        EXPECT_TRUE(role == QAccessible::Button || role == QAccessible::MenuItem)
            << roleName(role).toStdString();
        EXPECT_TRUE(hit->state.focusable);
        ASSERT_NE(hit->iface->actionInterface(), nullptr);
        EXPECT_TRUE(hit->iface->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        // Found where it shows, as a reader asks for the control under a point.
        const QPoint centre = hit->iface->rect().center();
        // Starts at the window and asks each level for its child under the point until there is
        // none deeper. The rectangle and childAt both use screen coordinates. If another item
        // covers the label's centre, or a level does not pass the question on, the name found
        // differs from the label.
        QAccessibleInterface *at = QAccessible::queryAccessibleInterface(window);
        while (at) {
            QAccessibleInterface *deeper = at->childAt(centre.x(), centre.y());
            if (!deeper)
                break;
            at = deeper;
        }
        EXPECT_EQ(at ? at->text(QAccessible::Name) : QString(), label)
            << "under its centre: " << (at ? placeOf(at).toStdString() : std::string("nothing"));
    }
    // Adds the general problems of the last drawer walk, such as unnamed controls, to the checks
    // made label by label.
    report(w);
    for (const QString &problem : std::as_const(problems))
        ADD_FAILURE() << problem.toStdString();
}
