#pragma once

#include "app/home_tabs.h"
#include "core/enums/enums.h"

#include <QPointer>
#include <QVector>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AuthState;
class QStackedWidget;
class QVBoxLayout;

// The main content while signed in: the top menu bar, a hairline, the tabs (each a page stack
// of its own, all built at once and kept while hidden) and the status footer. Tables (7) is the
// start tab. All tab switching goes through handleNavigation; other screens reach the live home
// screen through HomeScreen::home().
class HomeScreen final : public QWidget
{
    Q_OBJECT
public:
    // Null auth: the process-wide sign-in state.
    explicit HomeScreen(AuthState *auth = nullptr, QWidget *parent = nullptr);
    ~HomeScreen() override;

    // The one live home screen (HomeScreen::homeKey), or null when none is shown.
    [[nodiscard]] static HomeScreen *home();

    // The sign-in state the screen follows (sign-out goes through it).
    [[nodiscard]] AuthState &auth() const { return m_auth; }
    [[nodiscard]] int currentTab() const { return m_currentTab; }
    [[nodiscard]] int activeOrdersTab() const { return m_activeOrdersTab; }
    [[nodiscard]] TabPageStack *pageStack(int tab) const;
    [[nodiscard]] HomeTabContext *tabContext(int tab) const;
    // Whether the bars and tabs are shown (only while signed in).
    [[nodiscard]] bool showsTabs() const;

    // Shows a tab. Billing (1) is never opened directly: Tables is shown and refreshed instead.
    // Selecting the tab already shown closes the pages pushed onto its stack and refreshes it;
    // another tab is shown and refreshed after that frame. Checks no access rights.
    void handleNavigation(int tab, std::optional<int> tabIndex = std::nullopt);
    // The same for callers that expect no result and pass no access gate (a bill going back,
    // a tab's own links): a tab the active user may not open gives way to permittedTab's.
    void navigate(int tab, std::optional<int> tabIndex = std::nullopt);
    // What may be shown of `tab` to the active user: the tab when the user may open it (the
    // owner every area; Billing anybody who may open some area), else the first area the staff
    // member may open, in the order areas are listed, else none (0), the "No access" page.
    [[nodiscard]] int permittedTab(int tab) const;
    // Makes Billing current and, after one turn of the event loop, answers its page stack.
    QCoro::Task<TabPageStack *> openBillingTab();
    // Shows Billing and, 10 ms later if the home screen is still there, opens the order on it
    // with handleNavigation as the callback (the active-orders board, the bill search).
    QCoro::Task<> navigateToBillingFromOutside(RestaurantOrder order, BillingSource source);

    // Slides the navigation drawer in from the left over a dimmed screen (only while signed in
    // and a drawer is registered); a click on the dimmed part or Esc closes it.
    void openDrawer();
    void closeDrawer();
    [[nodiscard]] QWidget *drawer() const;

signals:
    void currentTabChanged(int tab);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    // Builds or empties the Rooms tab's first page when the hotel module was switched since.
    void refreshRoomsPage();

private:
    void build();
    QWidget *firstPage(int tab);
    void setCurrentTab(int tab);
    void raiseCounter(int tab);
    void followSignIn();
    // After a switch of the active user, or a change of what they may open, a tab they may not
    // open is replaced (also at start).
    void followActiveUser();

    AuthState &m_auth;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    QStackedWidget *m_tabs = nullptr;
    QVector<TabPageStack *> m_stacks;
    QVector<HomeTabContext *> m_contexts;
    int m_currentTab = HomeTab::tables;
    int m_activeOrdersTab = 0;
    bool m_cartRestored = false;
    bool m_roomsShown = false;
    QString m_accessOf; // the active user and the areas they may open, as last followed
    QPointer<QWidget> m_drawerScrim;
    QPointer<QWidget> m_drawer;
};
