#include "cart_ui_fixture.h"

#include "design/buttons/edit_icon_button.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/forms/dining_takeaway_customer_form.h"
#include "features/billing/ui/cart_item_widget.h"
#include "features/billing/ui/cart_panel_screen.h"
#include "features/billing/ui/cart_strips.h"
#include "features/billing/ui/numeric_keypad_dialog.h"
#include "features/billing/ui/special_notes_dialog.h"
#include "features/tables/ui/reserve_table_dialog.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

// A line as the cart or a customer's QR order makes it.
CartItem lineOf(const Product &product, int qty, std::optional<QString> notes = {},
                bool fromQr = false, int printed = 0, int secondsAgo = 0)
{
    CartItem line;
    line.product = product;
    line.qty = qty;
    line.printedQty = printed;
    line.specialNotes = std::move(notes);
    line.fromQrOrder = fromQr;
    line.addedAt = QDateTime(QDate(2026, 12, 14), QTime(11, 0)).addSecs(-secondsAgo);
    return line;
}

class CartPanelTest : public CartUiFixture
{
protected:
    CartPanelScreen *makePanel(CartPanelParams in = {})
    {
        if (in.order.orderId.isEmpty())
            in.order = stored();
        in.navigate = [this](int tab, std::optional<int>) { navigations << tab; };
        in.refresh = [this] { ++refreshes; };
        if (!in.customizeLine)
            in.customizeLine = [this](QWidget *, CartItem line)
                -> QCoro::Task<std::optional<LineCustomization>> {
                edited << line.product.name;
                const std::optional<LineCustomization> answer = customization;
                co_return answer;
            };
        delete panel.data();
        panel = new CartPanelScreen(in, {cart.get(), service.get(), repository.get(),
                                         tables.get(), [this] { return serviceCharge; }});
        host->layout()->addWidget(panel);
        panel->setShortcutScope(host);
        settle();
        return panel;
    }
    void storeLines(const QList<CartItem> &lines)
    {
        repository->save(stored().copyWith({.items = lines}));
        settle();
    }
    [[nodiscard]] QList<int> quantities() const
    {
        QList<int> out;
        for (const CartItem &line : stored().items)
            out << line.qty;
        return out;
    }
    [[nodiscard]] CartItemWidget *row(int i) const { return panel->rows().at(i); }
    void typeOnKeypad(const QString &keys, bool clearFirst = true)
    {
        settle();
        auto *keypad = openDialog<ScaledNumericKeypadDialog>();
        ASSERT_NE(keypad, nullptr);
        if (clearFirst)
            keypad->clear();
        for (const QChar ch : keys)
            QTest::keyClick(keypad, Qt::Key(Qt::Key_0 + ch.digitValue()));
        QTest::keyClick(keypad, Qt::Key_Return);
        settle();
    }
    [[nodiscard]] QList<QPair<QString, QString>> breakdown()
    {
        while (panel->bottomExpansionLevel() != 2)
            panel->toggleBottom();
        return panel->priceBreakdown()->rows();
    }

    QPointer<CartPanelScreen> panel;
    QList<int> navigations;
    int refreshes = 0;
    double serviceCharge = 0;
    QStringList edited;
    std::optional<LineCustomization> customization;
};

} // namespace

TEST_F(CartPanelTest, RowsCapStockAndHoldTypedQuantities)
{
    const Product paneer = product(u"p1"_s, u"Paneer Tikka"_s, 250, 3);
    const Product tea = product(u"p2"_s, u"Masala Tea"_s, 30);
    for (int i = 0; i < 3; ++i)
        cart->addItem(paneer);
    cart->addItem(tea);
    makePanel();
    ASSERT_EQ(panel->rows().size(), 2);

    // Plus with the whole stock already in the order: the warning, nothing added.
    click(row(0)->plusButton());
    settle();
    EXPECT_TRUE(toasts().contains(u"Only 3 Paneer Tikka in stock — already in this order"_s));
    EXPECT_EQ(quantities(), (QList<int>{3, 1}));

    // Typed above the stock: held at the stock, and told so.
    click(row(0)->quantityButton());
    typeOnKeypad(u"5"_s);
    EXPECT_TRUE(toasts().contains(u"Capped at 3 — that's all the Paneer Tikka in stock"_s));
    EXPECT_EQ(quantities(), (QList<int>{3, 1}));

    // An untracked product takes any quantity; a very long entry is held at 9999.
    click(row(1)->quantityButton());
    typeOnKeypad(u"999999999999"_s);
    EXPECT_EQ(quantities(), (QList<int>{3, 9999}));
    EXPECT_EQ(row(1)->quantityButton()->text(), u"9999"_s);

    // 0 (or an emptied keypad) removes the line.
    click(row(1)->quantityButton());
    typeOnKeypad(QString());
    EXPECT_EQ(quantities(), (QList<int>{3}));
    EXPECT_EQ(panel->rows().size() >= 1, true);
    EXPECT_FALSE(panel->rows().size() > 1 && panel->rows().at(1)->isVisibleTo(panel));

    // Cancelled keypad: nothing changes.
    click(row(0)->quantityButton());
    settle();
    QTest::keyClick(openDialog<ScaledNumericKeypadDialog>(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(quantities(), (QList<int>{3}));
    EXPECT_GE(refreshes, 2);
}

TEST_F(CartPanelTest, ARowActsOnItsOwnLine)
{
    const Product dal = product(u"d"_s, u"Dal Fry"_s, 120);
    // A customer's QR line and a counter line of the same item stand side by side.
    storeLines({lineOf(dal, 2, {}, true, 0, 60), lineOf(dal, 3)});
    makePanel();
    ASSERT_EQ(panel->rows().size(), 2);
    EXPECT_TRUE(row(0)->showsQrBadge());
    EXPECT_FALSE(row(1)->showsQrBadge());
    EXPECT_FALSE(row(0)->editButton()->isVisibleTo(row(0))); // no variants, no add-ons

    click(row(1)->minusButton()); // lowers the second line, not the first with that item
    settle();
    EXPECT_EQ(quantities(), (QList<int>{2, 2}));
    click(row(1)->plusButton());
    settle();
    EXPECT_EQ(quantities(), (QList<int>{2, 3}));
    click(row(0)->minusButton());
    click(row(0)->minusButton()); // at 1 the line goes, without a question
    settle();
    EXPECT_EQ(quantities(), (QList<int>{3}));
    EXPECT_FALSE(stored().items.at(0).fromQrOrder);

    // A QR line shows its badge only while some of its units are not yet sent.
    storeLines({lineOf(dal, 2, {}, true, 2, 60)});
    EXPECT_FALSE(row(0)->showsQrBadge());
}

TEST_F(CartPanelTest, ChangesAfterADialogCheckTheLineIsStillThere)
{
    const Product a = product(u"a"_s, u"Aloo Gobi"_s, 90);
    const Product b = product(u"b"_s, u"Bhindi"_s, 80);
    storeLines({lineOf(a, 2, {}, false, 0, 30), lineOf(b, 1)});
    makePanel();

    // The keypad is open on the first row while the line goes elsewhere: nothing changes.
    click(row(0)->quantityButton());
    settle();
    cart->removeItemAtIndex(0);
    typeOnKeypad(u"7"_s);
    EXPECT_EQ(quantities(), (QList<int>{1}));
    EXPECT_EQ(stored().items.at(0).product.name, u"Bhindi"_s);

    // Notes typed for a line that moved meanwhile go nowhere.
    storeLines({lineOf(a, 2, {}, false, 0, 30), lineOf(b, 1)});
    click(row(1)->nameButton());
    settle();
    auto *notes = openDialog<ScaledSpecialNotesDialog>();
    ASSERT_NE(notes, nullptr);
    cart->removeItemAtIndex(0);
    notes->field()->setPlainText(u"crisp"_s);
    click(notes->findChild<FlatDialogButton *>(u"save"_s));
    settle();
    EXPECT_FALSE(stored().items.at(0).specialNotes.has_value());

    // Otherwise the notes reach the line, and show on its row as plain text.
    click(row(0)->nameButton());
    settle();
    notes = openDialog<ScaledSpecialNotesDialog>();
    click(notes->findChild<NotePresetChip *>(u"preset_Less oil"_s));
    notes->field()->setPlainText(notes->field()->toPlainText() + u", <i>crisp</i>"_s);
    click(notes->findChild<FlatDialogButton *>(u"save"_s));
    settle();
    EXPECT_EQ(stored().items.at(0).specialNotes, std::optional<QString>(u"Less oil, <i>crisp</i>"_s));
    EXPECT_EQ(row(0)->notesShown(), u"Less oil, <i>crisp</i>"_s);

    // Saved empty: the notes go.
    click(row(0)->nameButton());
    settle();
    notes = openDialog<ScaledSpecialNotesDialog>();
    notes->field()->setPlainText(u"  "_s);
    click(notes->findChild<FlatDialogButton *>(u"save"_s));
    settle();
    EXPECT_FALSE(stored().items.at(0).specialNotes.has_value());
    EXPECT_EQ(row(0)->notesShown(), QString());

    click(row(0)->deleteButton());
    settle();
    EXPECT_TRUE(stored().items.isEmpty());
    EXPECT_TRUE(panel->emptyState()->isVisibleTo(panel));
}

TEST_F(CartPanelTest, EditingALineKeepsOtherLinesUnits)
{
    Product paneer = product(u"p1"_s, u"Paneer Tikka"_s, 250, 3);
    paneer.hasVariants = true;
    paneer.variants = {ProductVariant(u"Half"_s, 150)};
    products->save(paneer);
    cart->addItem(paneer);
    makePanel();
    EXPECT_TRUE(row(0)->editButton()->isVisibleTo(row(0)));

    // Edited to 5 with 3 in stock: a line of 3 and the warning.
    customization = LineCustomization{std::nullopt, {}, 5};
    click(row(0)->editButton());
    settle();
    EXPECT_EQ(edited, QStringList{u"Paneer Tikka"_s});
    EXPECT_EQ(quantities(), (QList<int>{3}));
    EXPECT_TRUE(toasts().contains(u"Only 3 Paneer Tikka in stock"_s));

    // Two lines of the same item with other notes: editing one joins its units to the other.
    const Product dal = product(u"d"_s, u"Dal Makhani"_s, 200);
    storeLines({lineOf(dal, 2, u"no cream"_s, false, 0, 30), lineOf(dal, 1, u"spicy"_s)});
    customization = LineCustomization{std::nullopt, {}, std::nullopt};
    panel->editCartItem(0);
    settle();
    ASSERT_EQ(stored().items.size(), 1);
    EXPECT_EQ(stored().items.at(0).qty, 3);
    EXPECT_EQ(stored().items.at(0).specialNotes, std::optional<QString>(u"spicy"_s));

    // Cancelled: nothing changes.
    customization.reset();
    panel->editCartItem(0);
    settle();
    EXPECT_EQ(quantities(), (QList<int>{3}));
}

TEST_F(CartPanelTest, FiguresMatchTheCheckout)
{
    struct Case
    {
        const char *name;
        double price;
        double discountPercent, discountAmount;
        bool gst;
        QString total;
        QList<QPair<QString, QString>> rows; // expected among the breakdown rows
    };
    const Case cases[] = {
        {"a fixed discount of 50", 300, 0, 50, false, u"₹250.00"_s,
         {{u"Discount (₹50)"_s, u"-₹50.00"_s}, {u"Subtotal after Discount"_s, u"₹250.00"_s}}},
        {"199.60 goes down to the rupee", 199.6, 0, 0, false, u"₹199.00"_s,
         {{u"Round Off"_s, u"-₹0.60"_s}, {u"TOTAL"_s, u"₹199.00"_s}}},
        // Rounding the tax input first would show ₹42 and the checkout would refuse ₹42.
        {"45.50 at 10 % off and 5 % GST", 45.5, 10, 0, true, u"₹43.00"_s,
         {{u"Discount (10%)"_s, u"-₹4.55"_s}, {u"TOTAL"_s, u"₹43.00"_s}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Product item = product(u"x%1"_s.arg(n++), u"Item"_s, c.price);
        cart->clearCart();
        cart->addItem(item);
        CartPanelParams in;
        in.gstEnabled = c.gst;
        in.gstRate = c.gst ? 5 : 0;
        in.initialDiscountPercent = c.discountPercent;
        in.initialDiscountAmount = c.discountAmount;
        makePanel(in);
        EXPECT_EQ(panel->totalLabel()->text(), c.total);
        const auto rows = breakdown();
        for (const auto &expected : c.rows)
            EXPECT_TRUE(rows.contains(expected)) << expected.first.toStdString();
        // The checkout's own figures for the same order agree.
        RestaurantOrder billed = stored();
        billed.discountPercent = c.discountPercent;
        billed.discountAmount = c.discountAmount;
        billed.discountType = c.discountPercent > 0 ? DiscountType::percentage : DiscountType::fixed;
        EXPECT_DOUBLE_EQ(OrderSummaryHelper::buildSummary(billed, {c.gst, 5.0}).grandTotal,
                         panel->grandTotal());
    }
}

// Each save of the order sends it out again, to the account and the other tills. Saving what
// the order stores already (the figures saved again before a settle, the order type it has)
// stores nothing; a change is stored.
TEST_F(CartPanelTest, SavingWhatTheOrderStoresAlreadyStoresNothing)
{
    cart->addItem(product(u"t"_s, u"Tea"_s, 20));
    makePanel();
    int stores = 0;
    QObject::connect(repository.get(), &OrderRepository::ordersChanged,
                     [&stores](const QString &) { ++stores; });
    const struct
    {
        const char *name;
        std::function<void()> change; // stores the change
        std::function<void()> again;  // the same save once more
    } cases[] = {
        {"the figures",
         [this] {
             panel->applyDiscount({10, DiscountType::percentage});
             panel->saveFinancials();
         },
         [this] { panel->saveFinancials(); }},
        {"the order type", [this] { panel->selectOrderType(2); },
         [this] { panel->syncOrderType(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stores = 0;
        c.change();
        settle();
        EXPECT_GE(stores, 1);
        stores = 0;
        c.again();
        settle();
        EXPECT_EQ(stores, 0);
    }
    EXPECT_EQ(stored().discountPercent, std::optional<double>(10));
    EXPECT_EQ(stored().context.type, OrderType::delivery);
}

TEST_F(CartPanelTest, OrderDetailsAreStoredOnTheContext)
{
    cart->addItem(product(u"t"_s, u"Tea"_s, 20));
    makePanel();
    EXPECT_TRUE(panel->orderTypeTabs()->isVisibleTo(panel));
    click(panel->orderTypeTabs()->tab(2));
    EXPECT_EQ(stored().context.type, OrderType::delivery);

    // The customer form: a mobile typed with a blank becomes +91 and its ten digits.
    click(panel->topTabs()->tab(1));
    ASSERT_TRUE(panel->customerFormPanel()->isVisibleTo(panel));
    EXPECT_EQ(panel->selectedTopTab(), 1);
    QTest::keyClicks(panel->customerForm()->mobile(), u"98765 43210"_s);
    QTest::keyClicks(panel->customerForm()->name(), u"<b>Asha</b>"_s);
    click(panel->findChild<FlatDialogButton *>(u"saveCustomer"_s));
    EXPECT_EQ(stored().context.customerPhone, std::optional<QString>(u"+919876543210"_s));
    EXPECT_EQ(stored().context.customerName, std::optional<QString>(u"<b>Asha</b>"_s));
    EXPECT_EQ(stored().context.type, OrderType::delivery);
    EXPECT_FALSE(panel->customerFormPanel()->isVisibleTo(panel));
    EXPECT_EQ(panel->selectedTopTab(), -1);

    // Five digits clear the stored phone.
    click(panel->topTabs()->tab(1));
    EXPECT_EQ(panel->customerForm()->mobile()->text(), u"+919876543210"_s);
    panel->customerForm()->mobile()->setText(u"98765"_s);
    click(panel->findChild<FlatDialogButton *>(u"saveCustomer"_s));
    EXPECT_FALSE(stored().context.customerPhone.has_value());

    // The guest count: only whole numbers above 0 are stored; the forms exclude each other.
    click(panel->topTabs()->tab(1));
    click(panel->topTabs()->tab(2));
    EXPECT_FALSE(panel->customerFormPanel()->isVisibleTo(panel));
    ASSERT_TRUE(panel->guestFormPanel()->isVisibleTo(panel));
    for (const QString &typed : {u"0"_s, u"-2"_s, u"ab"_s}) {
        panel->guestCountField()->setText(typed);
        EXPECT_FALSE(stored().context.customerCount.has_value()) << typed.toStdString();
    }
    panel->guestCountField()->setText(u"4"_s);
    EXPECT_EQ(stored().context.customerCount, std::optional<int>(4));

    // The comment: saved, then cleared by an empty answer.
    click(panel->orderCommentButton());
    settle();
    auto *comment = openDialog<ScaledOrderCommentDialog>();
    ASSERT_NE(comment, nullptr);
    comment->field()->setPlainText(u" Window seat "_s);
    click(comment->findChild<FlatDialogButton *>(u"save"_s));
    settle();
    EXPECT_EQ(stored().comments, std::optional<QString>(u"Window seat"_s));
    EXPECT_TRUE(panel->orderCommentButton()->isHighlighted());
    click(panel->orderCommentButton());
    settle();
    comment = openDialog<ScaledOrderCommentDialog>();
    EXPECT_EQ(comment->field()->toPlainText(), u"Window seat"_s);
    comment->field()->setPlainText(QString());
    click(comment->findChild<FlatDialogButton *>(u"save"_s));
    settle();
    EXPECT_FALSE(stored().comments.has_value());
    EXPECT_FALSE(panel->orderCommentButton()->isHighlighted());
}

TEST_F(CartPanelTest, RoomServiceShowsItsBannerAndKeepsItsType)
{
    RestaurantOrder room = stored();
    room.context = OrderContext::roomService(u"B-1"_s, u"Guest"_s, u"204"_s);
    repository->save(room);
    makePanel();
    EXPECT_TRUE(panel->roomBanner()->isVisibleTo(panel));
    EXPECT_EQ(panel->roomBanner()->text(), u"ROOM SERVICE — ROOM 204"_s);
    EXPECT_FALSE(panel->orderTypeTabs()->isVisibleTo(panel));
    click(panel->topTabs()->tab(1));
    QTest::keyClicks(panel->customerForm()->name(), u"Mr Rao"_s);
    click(panel->findChild<FlatDialogButton *>(u"saveCustomer"_s));
    EXPECT_EQ(stored().context.type, OrderType::roomService);
}

TEST_F(CartPanelTest, EscHoldsDiscardsOrKeepsAndGoesToTheSourceTab)
{
    // An empty new quick bill with nothing on it is deleted.
    makePanel();
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(repository->getById(order.orderId).has_value());
    EXPECT_EQ(navigations, QList<int>{2});

    // A table opened by mistake: its empty order goes and the table is free again.
    syncWait(floors->save(Floor(u"f1"_s, u"Ground"_s, {5})));
    addTable(5, u"f1"_s);
    order = syncWait(service->startTableOrder(5));
    ASSERT_EQ(tables->getTable(5)->activeOrderId, order.orderId);
    cart->bindOrder(order.orderId);
    CartPanelParams fromTables;
    fromTables.source = BillingSource::tables;
    makePanel(fromTables);
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(repository->getById(order.orderId).has_value());
    EXPECT_EQ(tables->getTable(5)->status, TableStatus::available);
    EXPECT_FALSE(tables->getTable(5)->activeOrderId.has_value());
    EXPECT_EQ(navigations.last(), 7);

    // An empty bill without a table but with a customer's name is kept.
    order = syncWait(service->startQuickBillOrder());
    OrderContext named = order.context;
    named.customerName = u"Mr Rao"_s;
    repository->save(order.copyWith({.context = named}));
    cart->bindOrder(order.orderId);
    makePanel();
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(repository->getById(order.orderId).has_value());

    // An order with lines is held.
    cart->addItem(product(u"t"_s, u"Tea"_s, 20));
    CartPanelParams fromRooms;
    fromRooms.source = BillingSource::rooms;
    makePanel(fromRooms);
    QTest::keyClick(search, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(toasts().contains(u"Order held — resume it from Active Orders"_s));
    EXPECT_EQ(stored().items.size(), 1);
    EXPECT_EQ(navigations.last(), 10);

    for (const BillingSource source :
         {BillingSource::activeOrders, BillingSource::search, BillingSource::newOrder}) {
        CartPanelParams in;
        in.source = source;
        makePanel(in);
        panel->handleNavigation();
        EXPECT_EQ(navigations.last(), 2);
    }
}

// A table tapped by mistake and left by the tab bar stayed "RUNNING ₹0 / awaiting KOT". An empty
// bill left any way (the tab bar, another bill) goes as Esc lets it go; one with lines stays.
TEST_F(CartPanelTest, AnEmptyBillLeftAnyWayIsLetGoAsEscLetsItGo)
{
    syncWait(floors->save(Floor(u"f1"_s, u"Ground"_s, {6})));
    addTable(6, u"f1"_s);
    struct Case
    {
        const char *name;
        bool table;
        bool line;
        bool kept;
    };
    const Case cases[] = {
        {"a table tapped by mistake", true, false, false},
        {"an empty takeaway bill", false, false, false},
        {"a bill with a line", false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        order = c.table ? syncWait(service->startTableOrder(6))
                        : syncWait(service->startOrder(OrderContext::quickBill()));
        cart->bindOrder(order.orderId);
        if (c.line)
            cart->addItem(product(u"t"_s, u"Tea"_s, 20));
        CartPanelParams in;
        in.order = stored();
        makePanel(in);
        host->show();
        settle();
        host->hide(); // another tab over the bill
        settle();
        EXPECT_EQ(repository->getById(order.orderId).has_value(), c.kept);
        if (c.table) {
            EXPECT_EQ(tables->getTable(6)->status, TableStatus::available);
            EXPECT_FALSE(tables->getTable(6)->activeOrderId.has_value());
        }
        host->show();
        settle();
    }
}

TEST_F(CartPanelTest, KeysActWhereverTheFocusIsOnTheScreen)
{
    QStringList actions;
    makePanel();
    panel->setKeyAction(CartPanelScreen::KeyAction::discount, [&actions] { actions << u"F2"_s; });
    panel->setKeyAction(CartPanelScreen::KeyAction::kot, [&actions] { actions << u"F8"_s; });
    panel->setKeyAction(CartPanelScreen::KeyAction::settle, [&actions] { actions << u"F9"_s; });
    search->setFocus(); // where the focus is when a bill opens

    // An empty cart: F4 and F8 do nothing, F2 and F9 act.
    for (const Qt::Key key : {Qt::Key_F4, Qt::Key_F8, Qt::Key_F2, Qt::Key_F9})
        QTest::keyClick(search, key);
    settle();
    EXPECT_EQ(openDialog<ScaledClearCartDialog>(), nullptr);
    EXPECT_EQ(actions, (QStringList{u"F2"_s, u"F9"_s}));

    cart->addItem(product(u"t"_s, u"Tea"_s, 20));
    cart->addItem(product(u"c"_s, u"Coffee"_s, 40));
    settle();
    QTest::keyClick(search, Qt::Key_F8);
    EXPECT_EQ(actions.last(), u"F8"_s);

    // F4 asks first; while the dialog is open the screen's keys are dead.
    QTest::keyClick(search, Qt::Key_F4);
    settle();
    auto *clear = openDialog<ScaledClearCartDialog>();
    ASSERT_NE(clear, nullptr);
    QTest::keyClick(clear, Qt::Key_F9);
    EXPECT_EQ(actions.size(), 3);
    click(clear->findChild<FlatDialogButton *>(u"cancel"_s));
    settle();
    EXPECT_EQ(stored().items.size(), 2);

    panel->applyDiscount({10, DiscountType::percentage});
    host->activateWindow();
    (void)QTest::qWaitForWindowActive(host, 1000);
    row(0)->plusButton()->setFocus(); // keys from inside the panel too
    QTest::keyClick(row(0)->plusButton(), Qt::Key_F4);
    settle();
    clear = openDialog<ScaledClearCartDialog>();
    ASSERT_NE(clear, nullptr);
    click(clear->findChild<FlatDialogButton *>(u"delete"_s));
    settle();
    EXPECT_TRUE(stored().items.isEmpty());
    EXPECT_EQ(stored().discountPercent, std::optional<double>(0));
    EXPECT_EQ(stored().finalTotal, std::optional<double>(0));
    EXPECT_EQ(panel->discount().value, 0);
    EXPECT_TRUE(panel->emptyState()->isVisibleTo(panel));
}

TEST_F(CartPanelTest, TablePickerAssignsATable)
{
    makePanel();
    click(panel->topTabs()->tableChip());
    settle();
    EXPECT_TRUE(toasts().contains(u"No available tables"_s));
    EXPECT_EQ(openDialog<ReserveTableDialog>(), nullptr);

    syncWait(floors->save(Floor(u"f1"_s, u"Ground"_s, {1, 2, 10, 11, 21})));
    for (const int n : {1, 2, 10, 11, 21})
        addTable(n, u"f1"_s);
    click(panel->orderTypeTabs()->tab(1));
    click(panel->topTabs()->tableChip());
    settle();
    auto *picker = openDialog<ReserveTableDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->titleBar()->title(), u"ASSIGN TABLE"_s);
    QTest::keyClicks(picker->searchField(), u"1"_s);
    QList<int> shown;
    for (ReserveTableRow *r : picker->rows())
        shown << r->tableNumber();
    EXPECT_EQ(shown, (QList<int>{1, 10, 11, 21}));
    click(picker->findChild<ReserveTableRow *>(u"tableRow_11"_s));
    EXPECT_TRUE(picker->previewText().contains(u"Ready to assign"_s));
    click(picker->confirmButton());
    settle();
    EXPECT_EQ(stored().context.tableNo, std::optional<QString>(u"11"_s));
    EXPECT_EQ(stored().context.type, OrderType::dineIn);
    EXPECT_EQ(tables->getTable(11)->activeOrderId, std::optional<QString>(order.orderId));
    EXPECT_EQ(panel->orderTypeTab(), 0);
    EXPECT_EQ(panel->topTabs()->tableChip()->shownText(), u"Table 11"_s);
}

// The picker shows the tables that were free when it opened; a customer's QR order that takes
// the chosen table meanwhile wins, and this order is not put on it beside the customer's.
TEST_F(CartPanelTest, TablePickerRefusesATableTakenWhileItWasOpen)
{
    syncWait(floors->save(Floor(u"f1"_s, u"Ground"_s, {5, 6})));
    addTable(5, u"f1"_s);
    addTable(6, u"f1"_s);
    makePanel();
    click(panel->topTabs()->tableChip());
    settle();
    auto *picker = openDialog<ReserveTableDialog>();
    ASSERT_NE(picker, nullptr);
    click(picker->findChild<ReserveTableRow *>(u"tableRow_6"_s));

    CartItem tea;
    tea.product = product(u"p9"_s, u"Masala Tea"_s, 30);
    const RestaurantOrder customers = syncWait(service->appendItemsFromCustomer({tea}, 6));
    click(picker->confirmButton());
    settle();

    EXPECT_TRUE(toasts().contains(u"Table 6 is no longer available"_s));
    EXPECT_FALSE(toasts().contains(u"Could not assign that table. Please try again."_s));
    EXPECT_EQ(stored().context.tableNo, order.context.tableNo);
    EXPECT_EQ(stored().context.type, OrderType::quickBill);
    EXPECT_EQ(tables->getTable(6)->activeOrderId, std::optional<QString>(customers.orderId));
    EXPECT_EQ(panel->topTabs()->tableChip()->shownText(), u"Assign Table"_s);
}

// A dish the kitchen had in rounds showed one row per round, with no sign of what the kitchen
// has. It is one row of its units summed, saying how many were sent; its controls act on the
// dish's lines, a removal taking the newest units, those not yet sent first.
// Tab went from the order-type tabs and the header's buttons to "Order Comment" and only then
// to the dishes above it, whose rows are made after the panel's foot. The dishes come first, in
// the order they are listed, also for rows made once the panel is shown.
TEST_F(CartPanelTest, TabReachesTheDishesInTheirOrderBeforeTheOrderComment)
{
    const Product naan = product(u"n"_s, u"Butter Naan"_s, 60);
    const Product dal = product(u"d"_s, u"Dal Fry"_s, 120);
    const Product lassi = product(u"l"_s, u"Sweet Lassi"_s, 90);
    storeLines({lineOf(naan, 1)});
    makePanel();
    storeLines({lineOf(naan, 1), lineOf(dal, 1), lineOf(lassi, 1)});
    ASSERT_EQ(panel->rows().size(), 3);
    QList<QWidget *> chain;
    for (QWidget *w = panel->nextInFocusChain(); w && w != panel; w = w->nextInFocusChain())
        if (panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(panel))
            chain << w;
    const auto *comment = panel->findChild<QWidget *>(u"orderComment"_s);
    ASSERT_NE(comment, nullptr);
    const qsizetype commentAt = chain.indexOf(comment);
    qsizetype previous = -1;
    for (int i = 0; i < 3; ++i) {
        const qsizetype at = chain.indexOf(row(i)->minusButton());
        EXPECT_GT(at, previous) << "dish " << i;
        EXPECT_LT(at, commentAt) << "dish " << i;
        previous = at;
    }
}

TEST_F(CartPanelTest, ADishIsOneRowOfItsUnitsWithTheUnitsSent)
{
    const Product naan = product(u"n"_s, u"Butter Naan"_s, 60);
    const Product dal = product(u"d"_s, u"Dal Fry"_s, 120);
    storeLines({lineOf(naan, 3, {}, false, 3, 120), lineOf(dal, 1, {}, false, 0, 90),
                lineOf(naan, 2, {}, false, 2, 60), lineOf(naan, 1)});
    makePanel();
    const auto sentOf = [this](int i) {
        const auto *label = row(i)->findChild<QLabel *>(u"sentUnits"_s);
        return label && label->isVisibleTo(row(i)) ? label->text() : QString();
    };
    const auto printed = [this] {
        QList<int> out;
        for (const CartItem &line : stored().items)
            out << line.printedQty;
        return out;
    };
    ASSERT_EQ(panel->rows().size(), 2);
    EXPECT_EQ(row(0)->quantityButton()->text(), u"6"_s);
    EXPECT_EQ(sentOf(0), u"6 · 5 sent"_s);
    EXPECT_EQ(row(0)->accessibleName(), u"Butter Naan, 6 · 5 sent"_s);
    EXPECT_EQ(row(1)->accessibleName(), u"Dal Fry"_s); // nothing sent: nothing to say
    EXPECT_EQ(sentOf(1), QString());

    click(row(0)->minusButton()); // the unit not yet sent goes first
    settle();
    EXPECT_EQ(quantities(), (QList<int>{3, 1, 2}));
    EXPECT_EQ(sentOf(0), u"5 · 5 sent"_s);
    click(row(0)->minusButton()); // then the newest the kitchen has
    settle();
    EXPECT_EQ(quantities(), (QList<int>{3, 1, 1}));
    EXPECT_EQ(printed(), (QList<int>{3, 0, 1}));
    click(row(0)->plusButton()); // joins the newest line, still to send
    settle();
    EXPECT_EQ(quantities(), (QList<int>{3, 1, 2}));
    EXPECT_EQ(sentOf(0), u"5 · 4 sent"_s);

    click(row(0)->quantityButton());
    typeOnKeypad(u"2"_s);
    EXPECT_EQ(quantities(), (QList<int>{2, 1}));
    EXPECT_EQ(printed(), (QList<int>{2, 0}));
    EXPECT_EQ(sentOf(0), u"2 · 2 sent"_s);

    // Notes reach every line of the dish; the whole dish goes with its remove button.
    storeLines(
        {lineOf(naan, 3, {}, false, 3, 120), lineOf(dal, 1, {}, false, 0, 90), lineOf(naan, 1)});
    click(row(0)->nameButton());
    settle();
    auto *notes = openDialog<ScaledSpecialNotesDialog>();
    ASSERT_NE(notes, nullptr);
    notes->field()->setPlainText(u"crisp"_s);
    click(notes->findChild<FlatDialogButton *>(u"save"_s));
    settle();
    ASSERT_EQ(panel->rows().size(), 2);
    EXPECT_EQ(stored().items.at(0).specialNotes, std::optional<QString>(u"crisp"_s));
    EXPECT_EQ(stored().items.at(2).specialNotes, std::optional<QString>(u"crisp"_s));
    EXPECT_EQ(row(0)->notesShown(), u"crisp"_s);
    click(row(0)->deleteButton());
    settle();
    EXPECT_EQ(quantities(), (QList<int>{1}));
    EXPECT_EQ(row(0)->accessibleName(), u"Dal Fry"_s);

    // Customised, the dish's units come back as one line of the new choice.
    storeLines({lineOf(naan, 2, {}, false, 2, 120), lineOf(naan, 1)});
    customization = LineCustomization{std::nullopt, {}, std::nullopt};
    panel->editCartItem(0);
    settle();
    EXPECT_EQ(quantities(), (QList<int>{3}));
}
