#pragma once

class BillingScreen;
class CartPanelScreen;
class QWidget;
struct CartActionServices;

// The billing screen's cart panel, bound to that screen: the panel reads the screen's order,
// figures and percents, follows them as they change, lets its keys act anywhere on the screen,
// and edits a line through the screen's product customisation dialog. Registered once at
// start-up as the billing screen's cart panel factory.
CartPanelScreen *createCartPanel(BillingScreen &screen, QWidget *parent);
// The same with the services its actions use (benchmarks and tests); unset: the process-wide.
CartPanelScreen *createCartPanel(BillingScreen &screen, QWidget *parent,
                                 const CartActionServices &actions);
