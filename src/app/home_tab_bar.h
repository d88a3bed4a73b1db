#pragma once

#include <QList>
#include <QWidget>

class HomeScreen;
class QAbstractButton;
class QHBoxLayout;

// The row of tabs above the home screen's tab area until the top menu bar is plugged in: the
// brand mark, then Tables, Active Orders, Menu, History, Reports, Rooms (hotel module only) and
// Settings; the current tab is marked. A tap goes through the home screen's handleNavigation.
class HomeTabBar final : public QWidget
{
    Q_OBJECT
public:
    HomeTabBar(HomeScreen &home, QWidget *parent = nullptr);

    // The tab button of that id, or null when the bar does not offer it.
    [[nodiscard]] QAbstractButton *button(int tab) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void markCurrent(int tab);

    HomeScreen &m_home;
    QList<QPair<int, QAbstractButton *>> m_buttons;
};
