#pragma once

class HomeTabContext;
class QWidget;

// The Tables tab's first page: the table dashboard, tied to the home screen's navigation, its
// refresh counter and the bill flow on the Billing tab.
QWidget *createTableDashboardPage(HomeTabContext &tab, QWidget *parent);
