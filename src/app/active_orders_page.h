#pragma once

class HomeTabContext;
class QWidget;

// The Active Orders tab's page: the board, fed the tab's refresh counter and sub-tab, opening
// orders through the home screen's billing path.
QWidget *createActiveOrdersPage(HomeTabContext &tab, QWidget *parent);
