/*
 * Shows a row of tab buttons whose mark follows the home screen. A click does not choose the tab
 * by itself: the mark is set back, handleNavigation() decides, and currentTabChanged moves the
 * mark through markCurrent(). The New Order button runs beside this, through an action that locks
 * it while it works.
 */
#include "app/home_tab_bar.h"

#include "app/home_screen.h"
#include "app/new_order_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/marks/kavrel_mark.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/theme_role.h"
#include "design/widgets/accessible_choice.h"
#include "features/settings/feature_flags.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

using namespace Qt::StringLiterals;

HomeTabBar::HomeTabBar(HomeScreen &home, QWidget *parent) : QWidget(parent), m_home(home)
{
    setObjectName(u"homeTabBar"_s);
    setFixedHeight(54);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(new KavrelMark(19.8, this));
    row->addSpacing(16);

    QList<int> tabs{HomeTab::tables, HomeTab::activeOrders, HomeTab::menu, HomeTab::history,
                    HomeTab::reports};
    if (FeatureFlags::hotelModuleEnabled())
        tabs.append(HomeTab::rooms);
    tabs.append(HomeTab::settings);
    for (int tab : tabs) {
        auto *button = new QPushButton(this);
        AccessibleChoice::follow(button, AccessibleChoice::oneOf);
        button->setText(HomeTab::name(tab));
        button->setObjectName(u"tab%1"_s.arg(tab));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        ThemeRole::set(button, ThemeRole::chip);
        connect(button, &QPushButton::clicked, this, [this, tab] {
            // Qt has already toggled the clicked button. Clicking the current tab would leave it
            // unmarked, since the home screen sends no signal when the tab stays the same.
            markCurrent(m_home.currentTab()); // the home screen decides what is shown
            m_home.handleNavigation(tab);
        });
        row->addWidget(button);
        m_buttons.append({tab, button});
    }
    row->addStretch(1);

    // Until the top menu bar is plugged in: its "New Order" button.
    auto *action = new NewOrderAction(this);
    auto *newOrder = new FlatDialogButton(u"New Order"_s, FlatDialogButton::Primary, this);
    newOrder->setObjectName(u"newOrderButton"_s);
    connect(newOrder, &KitButton::tapped, action, [action] { action->handleNewOrderTap(); });
    // Locking the button while the action runs keeps a second tap from starting another order.
    connect(action, &NewOrderAction::runningChanged, newOrder,
            [newOrder](bool running) { newOrder->setInteractive(!running); });
    row->addWidget(newOrder);
    connect(&home, &HomeScreen::currentTabChanged, this, &HomeTabBar::markCurrent);
    // The signal covers later changes only, so the first mark is set here.
    markCurrent(home.currentTab());
}

QAbstractButton *HomeTabBar::button(int tab) const
{
    for (const auto &[id, button] : m_buttons) {
        if (id == tab)
            return button;
    }
    return nullptr;
}

void HomeTabBar::markCurrent(int tab)
{
    // For a tab without a button, such as Billing, no button stays marked. setChecked() does not
    // emit clicked, so this cannot start a navigation.
    for (const auto &[id, button] : m_buttons)
        button->setChecked(id == tab);
}

void HomeTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeContext::semanticColors().paperCard);
}
