#pragma once

class HomeTabContext;
class QWidget;

// The Rooms tab's first page: the room dashboard, opening room-service orders on the Billing tab.
QWidget *createRoomDashboardPage(HomeTabContext &tab, QWidget *parent);
