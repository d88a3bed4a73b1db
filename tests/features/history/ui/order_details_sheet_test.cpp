/*
 * Drives the order details sheet over the history, catalogue and staff services and checks what it
 * shows, offers and writes. A test lays figures over bill(), files the record through the history,
 * then either builds a sheet directly to read its texts and actions, or opens one with show() and
 * works it by clicks and keys. An opened sheet answers through its task: the changed record after
 * a refund or an update, nothing after a void. Effects are then read back from the history, the
 * stock, the audit log and the toasts.
 */
#include "features/history/ui/order_details_sheet.h"

#include "../history_fixture.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/history/past_order_service.h"
#include "features/printing/ui/widget_print_context.h"
#include "features/staff/manager_pin_service.h"
#include "features/staff/ui/staff_ui_fixture.h"
#include "models/audit_log_entry.h"
#include "support/till_authors.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {

// The staff services with a shown window (PIN prompts), and over the same stores the history,
// the catalogue and the past-order changes.
class OrderDetailsSheetTest : public StaffUiFixture
{
protected:
    // Builds from the stores up: history takes the summaries, products takes the movements, and
    // the past-order service takes both history and products as plain pointers, so whatever is
    // passed on has to exist first.
    void SetUp() override
    {
        StaffUiFixture::SetUp();
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        history = std::make_unique<OrderStorageService>(box(OrderStorageService::MetadataBoxName),
                                                        *summaries, OrderStorageService::Opener{},
                                                        &events, &push, &stock);
        // The clock reads the member at each call instead of a copy, so a test that moves now
        // moves it for the history and the sheet together.
        history->setClock([this] { return now; });
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName),
                                                           &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        service = std::make_unique<PastOrderService>(history.get(), products.get(), audit.get());
        sheetDeps.service = service.get();
        sheetDeps.settings = [this] { return settings->getSettings(); };
        sheetDeps.now = [this] { return now; };
        // show() takes only a parent and a record, so it needs the dependencies set beforehand;
        // sheets that a test builds directly are handed sheetDeps instead.
        OrderDetailsSheet::setDependencies(sheetDeps);
    }
    void TearDown() override
    {
        // The dependencies and the preview opener are static and would outlive the fixture, with
        // lambdas that capture it or a test's locals, so both are cleared first. The services then
        // go in the reverse of the order they were built in, users before what they use, and the
        // base fixture comes last.
        OrderDetailsSheet::setDependencies({});
        WidgetPrintContext::setPreviewOpener({});
        service.reset();
        products.reset();
        movements.reset();
        history.reset();
        summaries.reset();
        StaffUiFixture::TearDown();
    }
    static Store &box(const char *name) { return HiveService::requireBox(QString::fromLatin1(name)); }
    // Local time with the year fixed: at(3, 9, 20) is 9 March 2026, 20:00.
    static QDateTime at(int month, int day, int hour, int minute = 0)
    {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute));
    }

    // A paid ₹500 bill: Soup ₹120 (p1, 1 unit), Paneer ₹380 (p2, 2 units).
    QJsonObject bill(const QString &id)
    {
        // basePrice is derived from the line's total, 380 / 2 = 190 for Paneer, so qty must not be
        // 0. No tax fields are set here; tests that need GST lay them over the finished bill.
        const auto line = [](const char *pid, const char *name, int qty, double total) {
            return QJsonObject{{u"productId"_s, QString::fromLatin1(pid)},
                               {u"productName"_s, QString::fromLatin1(name)},
                               {u"quantity"_s, qty},
                               {u"basePrice"_s, total / qty},
                               {u"lineTotal"_s, total}};
        };
        return QJsonObject{
            {u"id"_s, id},
            {u"context"_s, QJsonObject{{u"type"_s, u"quickBill"_s}}},
            {u"items"_s, QJsonArray{line("p1", "Soup", 1, 120.0), line("p2", "Paneer", 2, 380.0)}},
            {u"financialSummary"_s,
             QJsonObject{{u"originalSubtotal"_s, 500.0},
                         {u"originalTotal"_s, 500.0},
                         {u"finalTotal"_s, 500.0},
                         {u"paymentEntries"_s,
                          QJsonArray{QJsonObject{{u"method"_s, u"upi"_s}, {u"amount"_s, 500.0}}}}}},
        };
    }
    // Saves and reads back, so a sheet gets the record as the history returns it and not the raw
    // JSON. The bill is filed at 20:00 on 9 March, sixteen hours before now. The dereference
    // relies on the save having gone through.
    OrderRecord stored(const QString &id, const QJsonObject &record)
    {
        history->savePaidOrder(id, at(3, 9, 20), record);
        return *history->getOrderById(id);
    }
    // An id equal to a bill line's productId, such as p1, ties the product to that line, which is
    // how a refunded Soup finds its way back into stock.
    void addProduct(const QString &id, int stockQuantity)
    {
        Product product(u"Dish "_s + id, 100, u"Starters"_s, u"Food"_s, FoodType::veg);
        product.id = id;
        product.trackInventory = true;
        product.stockQuantity = stockQuantity;
        products->save(product);
    }

    OrderDetailsSheet *sheet() const { return host->findChild<OrderDetailsSheet *>(); }
    // Skips widgets that exist but are hidden, which a plain findChild() could return. Null means
    // that none is in view, and one test relies on that to show that no confirm dialog opened.
    template <typename T> T *find(const QString &name) const
    {
        for (T *w : host->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Settles before looking for the prompt, so that the click that asks for the PIN has been
    // worked through, and again so that the entered PIN is acted on. An ASSERT here returns from
    // this helper only: after a missing prompt the calling test carries on with its next line.
    void typePin(const QString &pin)
    {
        settle();
        FlatPinDialogShell *p = prompt();
        ASSERT_NE(p, nullptr);
        type(fields(p).value(0), pin);
        click(p->primaryButton());
        settle();
    }

    // history holds the addresses of these three, so they are declared above it and destroyed
    // after it.
    OrderHistoryEvents events;
    RecordingVoidRefundPush push;
    RecordingStockReturn stock;
    QDateTime now = at(3, 10, 12);
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<PastOrderService> service;
    OrderDetailsSheet::Dependencies sheetDeps;
};

} // namespace

// Four sheets come from one stored bill: as filed, then discounted, voided and refunded. The later
// ones change a copy of the record in memory, so nothing of that goes back through the history.
TEST_F(OrderDetailsSheetTest, TheInvoiceShowsItsFiguresPillsAndActions)
{
    QJsonObject raw = bill(u"S1"_s);
    QJsonObject figures = raw.value(u"financialSummary"_s).toObject();
    figures.insert(u"originalSubtotal"_s, 1000.0);
    figures.insert(u"originalGst"_s, 180.6);
    // The stored finalTotal stays at 500 while these figures come to 1000 + 180.60 - 0.60 = 1180.
    // The expected ₹1180.00 therefore shows that the sheet works its total out from the parts.
    figures.insert(u"roundOff"_s, -0.6);
    raw.insert(u"financialSummary"_s, figures);
    raw.insert(u"gstEnabled"_s, true);
    raw.insert(u"gstPercent"_s, 18.0);
    QJsonArray items = raw.value(u"items"_s).toArray();
    QJsonObject first = items[0].toObject();
    // The same add-on twice, one unit at 30 each: the sheet is expected to fold equal add-ons into
    // a single entry with the units and totals summed, 2 and 60.00.
    first.insert(u"addons"_s,
                 QJsonArray{QJsonObject{{u"name"_s, u"Extra Cheese"_s}, {u"unitPrice"_s, 30.0},
                                        {u"quantity"_s, 1}, {u"total"_s, 30.0}},
                            QJsonObject{{u"name"_s, u"Extra Cheese"_s}, {u"unitPrice"_s, 30.0},
                                        {u"quantity"_s, 1}, {u"total"_s, 30.0}}});
    items[0] = first;
    raw.insert(u"items"_s, items);
    const OrderRecord record = stored(u"S1"_s, raw);

    OrderDetailsSheet view(record, sheetDeps);
    const QStringList texts = view.shownTexts();
    // 1000 and 180.60 GST: ₹1180.60 paid as ₹1180.00, the round-off shown as a deduction.
    EXPECT_TRUE(texts.contains(u"GST (18%)"_s)) << texts.join(u" | "_s).toStdString();
    EXPECT_TRUE(texts.contains(u"2× Extra Cheese · ₹60.00"_s));
    EXPECT_TRUE(texts.contains(u"Round Off"_s));
    EXPECT_TRUE(texts.contains(u"- ₹0.60"_s));
    EXPECT_TRUE(texts.contains(u"₹1180.00"_s));
    // Counts lines, not units: one Soup and two Paneer are 2 items, not 3.
    EXPECT_TRUE(texts.contains(u"2 items"_s));
    // With no discount there is only one subtotal to show; the row for the original one appears
    // once a discount is set, as the next sheet checks.
    EXPECT_FALSE(texts.contains(u"Original Subtotal"_s));
    EXPECT_EQ(view.actionLabels(), (QStringList{u"Tax Invoice"_s, u"Customer Receipt"_s,
                                                u"Send via WhatsApp"_s, u"Issue Refund"_s}));

    OrderRecord discounted = record;
    discounted.discountPercent = 12.5;
    discounted.discountType = DiscountType::percentage;
    OrderDetailsSheet v1(discounted, sheetDeps);
    EXPECT_TRUE(v1.shownTexts().contains(u"Discount (12.5%)"_s));
    // 12.5 % of the 1000 subtotal.
    EXPECT_TRUE(v1.shownTexts().contains(u"- ₹125.00"_s));
    EXPECT_TRUE(v1.shownTexts().contains(u"Original Subtotal"_s));

    // A voided bill with ₹100 refunded: both pills, no Void, no refund.
    OrderRecord voided = record;
    voided.voided = true;
    // With finalTotal at 500, the refund of 100 leaves the 400.00 in the payment card, while the
    // letterhead reads 0.00 because a voided bill counts as having received nothing.
    voided.finalTotal = 500;
    voided.refunds = {RefundEntry{100.0, u"cold"_s, u"Asha"_s, PaymentMethod::cash, std::nullopt,
                                  now, std::nullopt, std::nullopt}};
    OrderDetailsSheet v2(voided, sheetDeps);
    EXPECT_TRUE(v2.shownTexts().contains(u"VOIDED"_s));
    EXPECT_TRUE(v2.shownTexts().contains(u"PARTIALLY REFUNDED"_s));
    EXPECT_TRUE(v2.shownTexts().contains(u"₹0.00"_s));   // net received in the letterhead
    EXPECT_TRUE(v2.shownTexts().contains(u"₹400.00"_s)); // and in the payment card
    EXPECT_EQ(v2.voidButton(), nullptr);
    EXPECT_FALSE(v2.actionLabels().contains(u"Issue Refund"_s));
    EXPECT_FALSE(v2.actionLabels().contains(u"Refund Remaining"_s));

    // ₹499.995 of ₹500 refunded counts as full.
    OrderRecord full = record;
    full.finalTotal = 500;
    // This leaves 0.005, less than one paisa. An exact comparison would still call the bill
    // partially refunded and offer to refund the rest. The three actions expected are one fewer
    // than the first sheet's four.
    full.refunds = {RefundEntry{
        499.995, {}, {}, PaymentMethod::cash, std::nullopt, now, std::nullopt, std::nullopt}};
    OrderDetailsSheet v3(full, sheetDeps);
    EXPECT_TRUE(v3.shownTexts().contains(u"REFUNDED"_s));
    EXPECT_EQ(v3.actionLabels().size(), 3);
}

// A cancelled ₹514.50 bill read "TAX INVOICE … Net Received ₹514.50" beside "Not yet settled",
// rounded to ₹514.00, and offered Void, Tax Invoice and Customer Receipt.
TEST_F(OrderDetailsSheetTest, ACancelledBillSaysCancelledWithItsReasonAndReceivedNothing)
{
    QJsonObject raw = bill(u"C1"_s);
    QJsonObject figures = raw.value(u"financialSummary"_s).toObject();
    figures.insert(u"originalSubtotal"_s, 490.0);
    figures.insert(u"discountedSubtotal"_s, 490.0);
    figures.insert(u"originalGst"_s, 24.5);
    figures.insert(u"discountedGst"_s, 24.5);
    figures.insert(u"originalTotal"_s, 514.5);
    figures.insert(u"finalTotal"_s, 514.5);
    // bill() puts in a payment of 500, and it has to go: a cancelled bill that still held a
    // payment entry would contradict the zero receipts checked below.
    figures.remove(u"paymentEntries"_s);
    raw.insert(u"financialSummary"_s, figures);
    raw.insert(u"gstEnabled"_s, true);
    raw.insert(u"gstPercent"_s, 5.0);
    history->saveCancelledOrder(u"Owner"_s, u"C1"_s, at(3, 9, 20), u"Guest left"_s, raw);
    const std::optional<OrderRecord> record = history->getOrderById(u"C1"_s);
    ASSERT_TRUE(record.has_value());
    // The checks that follow only mean something for a record filed as cancelled, so the test
    // stops here if the history returns another status.
    ASSERT_EQ(record->status, u"cancelled"_s);

    OrderDetailsSheet view(*record, sheetDeps);
    const QStringList texts = view.shownTexts();
    const std::string all = texts.join(u" | "_s).toStdString();
    EXPECT_TRUE(texts.contains(u"CANCELLED"_s)) << all;
    EXPECT_TRUE(texts.contains(u"CANCELLED BILL"_s)) << all;
    EXPECT_FALSE(texts.contains(u"TAX INVOICE"_s)) << all;
    EXPECT_TRUE(texts.contains(u"Reason: Guest left"_s)) << all;
    EXPECT_TRUE(texts.contains(u"Cancelled — no payment received"_s)) << all;
    EXPECT_FALSE(texts.contains(u"Not yet settled"_s)) << all;
    // 490 + 24.50 = 514.50 is shown to the paisa: with nothing to collect there is neither a
    // round-off row nor a payable total.
    EXPECT_FALSE(texts.contains(u"Round Off"_s)) << all;
    EXPECT_FALSE(texts.contains(u"Total Payable"_s)) << all;
    EXPECT_TRUE(texts.contains(u"₹514.50"_s)) << all;
    EXPECT_FALSE(texts.contains(u"₹514.00"_s)) << all;
    // "Refunded" and "Net Received" both ₹0.00: nothing was received.
    EXPECT_EQ(texts.count(u"₹0.00"_s), 2) << all;
    EXPECT_EQ(view.voidButton(), nullptr);
    // An empty list rules out both printouts, the message and the refund at once, whatever their
    // labels say.
    EXPECT_TRUE(view.actionLabels().isEmpty()) << view.actionLabels().join(u", "_s).toStdString();
}

// A bill paid here that another till cancelled: the owner reads the cloud's word on the bill.
// A taxed line's AMOUNT read ₹357.00 (with its GST) for a ₹340 line the paper bill prints as
// 340.00; the GST has its own row under the lines.
TEST_F(OrderDetailsSheetTest, ALinesAmountIsBeforeTaxAsTheBillPrintsIt)
{
    QJsonObject raw = bill(u"G1"_s);
    raw.insert(u"gstEnabled"_s, true);
    raw.insert(u"gstPercent"_s, 5.0);
    // lineTotal is 340 + 17 = 357 and taxableAmount is 340, so the two candidates for the amount
    // column differ and the test can tell which one was used. Only the items are replaced; the
    // summary is still that of the 500 bill, which these checks do not read.
    raw.insert(u"items"_s,
               QJsonArray{QJsonObject{{u"productId"_s, u"p3"_s},
                                      {u"productName"_s, u"Butter Chicken"_s},
                                      {u"quantity"_s, 1},
                                      {u"basePrice"_s, 340.0},
                                      {u"taxableAmount"_s, 340.0},
                                      {u"gstAmount"_s, 17.0},
                                      {u"lineTotal"_s, 357.0}}});
    OrderDetailsSheet view(stored(u"G1"_s, raw), sheetDeps);
    const QStringList texts = view.shownTexts();
    EXPECT_EQ(texts.count(u"₹340.00"_s), 2) << texts.join(u" | "_s).toStdString(); // rate, amount
    EXPECT_FALSE(texts.contains(u"₹357.00"_s)) << texts.join(u" | "_s).toStdString();
}

// A dish sent to the kitchen in two rounds is two stored lines; the sheet lists it once, as the
// printed bill does, its units and amount summed. A line with another price stays apart.
TEST_F(OrderDetailsSheetTest, ADishSentInTwoRoundsIsListedOnce)
{
    QJsonObject raw = bill(u"G2"_s);
    // The name doubles as productId, so both Cheese Naan lines are the same product and only the
    // price, 90 against 95, keeps them apart. The two Butter Naan lines have another line between
    // them, so merging cannot depend on equal lines being neighbours.
    const auto line = [](const char *name, int qty, double price) {
        return QJsonObject{{u"productId"_s, QString::fromLatin1(name)},
                           {u"productName"_s, QString::fromLatin1(name)},
                           {u"quantity"_s, qty},
                           {u"basePrice"_s, price},
                           {u"lineTotal"_s, qty * price}};
    };
    raw.insert(u"items"_s, QJsonArray{line("Butter Naan", 3, 60), line("Cheese Naan", 1, 90),
                                      line("Butter Naan", 2, 60), line("Cheese Naan", 1, 95)});
    OrderDetailsSheet view(stored(u"G2"_s, raw), sheetDeps);
    const QStringList texts = view.shownTexts();
    const QString shown = texts.join(u" | "_s);
    EXPECT_EQ(texts.count(u"Butter Naan"_s), 1) << shown.toStdString();
    // Searching the joined string also checks that the cells of one row follow each other in this
    // order: 3 + 2 = 5 units at 60.00 make 300.00.
    EXPECT_TRUE(shown.contains(u"Butter Naan | 5 | ₹60.00 | ₹300.00"_s)) << shown.toStdString();
    EXPECT_EQ(texts.count(u"Cheese Naan"_s), 2) << shown.toStdString();
    // The badge counts the rows left after merging, so four stored lines holding 7 units read as 3
    // items.
    EXPECT_EQ(view.findChild<QLabel *>(u"itemsBadge"_s)->text(), u"3 items"_s);
}

// A remote status is noted beside the paid bill and does not replace it. Both pulls go to the same
// order, so the test also covers the way back: cancelled brings the note, and a later paid takes
// it away again.
TEST_F(OrderDetailsSheetTest, ABillTheCloudHoldsOtherwiseSaysSoInAPlainLine)
{
    stored(u"S2"_s, bill(u"S2"_s));
    const auto pulled = [this](const QString &status) {
        // The pulled order carries just an id, a time and a status. The bill is read back straight
        // after it, so each sheet sees the state left by its own pull.
        history->applyRemoteHistoryOrder(QJsonObject{{u"orderId"_s, u"S2"_s},
                                                     {u"createdAt"_s, u"2026-03-09T14:30:00Z"_s},
                                                     {u"status"_s, status}});
        return *history->getOrderById(u"S2"_s);
    };
    const QString note = u"Cloud status: cancelled. This bill was paid here and stays paid."_s;

    OrderDetailsSheet differs(pulled(u"cancelled"_s), sheetDeps);
    EXPECT_TRUE(differs.shownTexts().contains(note))
        << differs.shownTexts().join(u" | "_s).toStdString();
    auto *line = differs.findChild<QLabel *>(u"cloudStatusNote"_s);
    ASSERT_NE(line, nullptr);
    // A QLabel left on automatic detection could read markup in its text; the status in this line
    // comes from the cloud, so the format is pinned to plain text.
    EXPECT_EQ(line->textFormat(), Qt::PlainText);

    OrderDetailsSheet agrees(pulled(u"paid"_s), sheetDeps);
    EXPECT_EQ(agrees.findChild<QLabel *>(u"cloudStatusNote"_s), nullptr);
    EXPECT_FALSE(agrees.shownTexts().contains(note));
}

// A bill settled here and on another till out of reach: the details name the other settle, by
// the table, or by the order id for a bill without one.
TEST_F(OrderDetailsSheetTest, ABillSettledOnTwoTillsSaysSoWithTheOtherSettlesTime)
{
    // This is the one bill with a table, so its note can name table 5; the quick bills have none
    // and fall back to the order id.
    QJsonObject tableBill = bill(u"S3"_s);
    tableBill.insert(u"context"_s,
                     QJsonObject{{u"type"_s, u"dineIn"_s}, {u"tableNo"_s, u"5"_s}});
    stored(u"S3"_s, tableBill);
    stored(u"S4"_s, bill(u"S4"_s));
    stored(u"S5"_s, bill(u"S5"_s));
    // The marks go onto bills already in the history, so they follow stored(). The bills were
    // filed at 20:00, which puts one other settle before that time and one after it. S5 stays
    // unmarked and must show no note.
    history->markSettledTwice(u"S3"_s, at(3, 9, 12, 3));
    history->markSettledTwice(u"S4"_s, at(3, 9, 21, 7));
    struct Case
    {
        const char *id;
        std::optional<QString> note;
    };
    const Case cases[] = {
        {"S3", u"Table 5's bill was also settled on another device at 12:03 — check the payment"_s},
        {"S4", u"S4's bill was also settled on another device at 21:07 — check the payment"_s},
        {"S5", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        OrderDetailsSheet sheet(*history->getOrderById(QString::fromLatin1(c.id)), sheetDeps);
        auto *line = sheet.findChild<QLabel *>(u"settledTwiceNote"_s);
        if (!c.note) {
            EXPECT_EQ(line, nullptr);
            continue;
        }
        ASSERT_NE(line, nullptr) << sheet.shownTexts().join(u" | "_s).toStdString();
        EXPECT_EQ(line->text(), *c.note);
        EXPECT_TRUE(sheet.shownTexts().contains(*c.note));
    }
}

// Lines the table check moved onto a bill settled here were paid on the bill they came from
// too: the details name both bills and what those lines came to, and a second word of it changes
// nothing.
TEST_F(OrderDetailsSheetTest, ABillWhoseMovedLinesWerePaidTwiceSaysSo)
{
    stored(u"M1"_s, bill(u"M1"_s));
    stored(u"M2"_s, bill(u"M2"_s));
    history->markLinesPaidTwice(u"M1"_s, u"ORD-261217-C1CB11-010"_s, 1270.0);
    // The same pair again: the note below still reads 1270.00 and not 2540.00, so a repeated mark
    // is not added to the first.
    history->markLinesPaidTwice(u"M1"_s, u"ORD-261217-C1CB11-010"_s, 1270.0);
    // No bill with this id was filed. The mark has to be passed over without creating a record for
    // it.
    history->markLinesPaidTwice(u"NOT-FILED"_s, u"ORD-261217-C1CB11-010"_s, 20.0);
    EXPECT_FALSE(history->getOrderById(u"NOT-FILED"_s).has_value());

    OrderDetailsSheet marked(*history->getOrderById(u"M1"_s), sheetDeps);
    auto *line = marked.findChild<QLabel *>(u"linesPaidTwiceNote"_s);
    ASSERT_NE(line, nullptr) << marked.shownTexts().join(u" | "_s).toStdString();
    EXPECT_EQ(line->text(), u"Order ORD-261217-C1CB11-010 was also settled on another device with "
                            "lines moved to order M1, settled here: ₹1270.00 billed on both — "
                            "check the payment"_s);
    OrderDetailsSheet plain(*history->getOrderById(u"M2"_s), sheetDeps);
    EXPECT_EQ(plain.findChild<QLabel *>(u"linesPaidTwiceNote"_s), nullptr);
}

// Walks a partial refund through its checks in the order the dialog makes them: a line first, then
// a reason, then the PIN. Confirming too early names one missing thing at a time and leaves the
// dialog open, so the same dialog is used to the end.
TEST_F(OrderDetailsSheetTest, ARefundByItemsNeedsALineAReasonAndTheManagerPin)
{
    syncWait(ManagerPinService::setPin(u"2580"_s));
    addProduct(u"p1"_s, 4);
    OrderRecord record = stored(u"R1"_s, bill(u"R1"_s));
    // An earlier refund of 150 made through the service, without a dialog, leaves 350 of the 500.
    // It names no lines and so leaves the stock alone: p1 starts at 4 and ends at 5 through the
    // later Soup refund only. The record is read again because the copy taken before does not hold
    // this refund.
    service->refund(u"R1"_s, {150.0, PaymentMethod::cash, u"late"_s, u"Full order"_s, {}},
                    u"Asha"_s);
    record = *history->getOrderById(u"R1"_s);

    QCoro::Task<std::optional<OrderRecord>> task = OrderDetailsSheet::show(host, record);
    settle();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->actionLabels().last(), u"Refund Remaining"_s);
    click(sheet()->actionButton(u"Refund Remaining"_s));
    settle();
    QWidget *dialog = find<QWidget>(u"refundDialog"_s);
    ASSERT_NE(dialog, nullptr);
    const auto labelTexts = [dialog] {
        QStringList out;
        // isVisibleTo() asks about the label and its parents up to the dialog, so labels hidden
        // inside the dialog are left out whether or not the window itself is on screen.
        for (QLabel *l : dialog->findChildren<QLabel *>())
            if (l->isVisibleTo(dialog))
                out << l->text();
        return out;
    };
    EXPECT_TRUE(labelTexts().contains(u"₹150.00 already refunded on this order"_s));
    EXPECT_EQ(dialog->findChild<QLabel *>(u"refundAmount"_s)->text(), u"₹350.00"_s);

    click(dialog->findChild<QPushButton *>(u"modePartial"_s));
    // Both the line and the reason are missing at this point, and the missing line is the one
    // reported.
    click(dialog->findChild<FlatDialogButton *>(u"refundConfirm"_s));
    EXPECT_EQ(dialog->findChild<QLabel *>(u"refundError"_s)->text(),
              u"Select at least one item to refund"_s);
    // Space on the first line ticks it and clears the message.
    auto *lines = dialog->findChild<QTreeWidget *>(u"refundLines"_s);
    // A key press goes to the tree's current item, so focus and current item are set before Space
    // is sent.
    lines->setFocus();
    lines->setCurrentItem(lines->topLevelItem(0));
    QTest::keyClick(lines, Qt::Key_Space);
    EXPECT_EQ(lines->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_FALSE(dialog->findChild<QLabel *>(u"refundError"_s)->isVisibleTo(dialog));
    // In this mode the amount follows the ticked lines: the 350 still open gives way to Soup's
    // 120.
    EXPECT_EQ(dialog->findChild<QLabel *>(u"refundAmount"_s)->text(), u"₹120.00"_s);

    click(dialog->findChild<FlatDialogButton *>(u"refundConfirm"_s));
    EXPECT_EQ(dialog->findChild<QLabel *>(u"refundError"_s)->text(),
              u"Enter a reason for this refund"_s);
    click(dialog->findChild<QPushButton *>(u"method_upi"_s));
    QTest::keyClicks(dialog->findChild<QPlainTextEdit *>(u"refundReason"_s), u"cold food"_s);
    click(dialog->findChild<FlatDialogButton *>(u"refundConfirm"_s));
    typePin(u"2580"_s);

    ASSERT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 2000)) << toasts().join(u" | "_s).toStdString();
    // The task is ready by now, so waitFor() only takes its result. The bounded wait above
    // matters: without it, a sheet that stayed open would block the test here instead of failing
    // it with the toasts as a hint.
    const std::optional<OrderRecord> answer = QCoro::waitFor(task);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->refunds.size(), 2);
    EXPECT_EQ(answer->refunds.last().itemsDescription, u"1.0x Soup"_s);
    EXPECT_EQ(answer->refunds.last().method, PaymentMethod::upi);
    EXPECT_EQ(products->getById(u"p1"_s)->stockQuantity, 5);
    // The newest entry comes first. Its text joins the amount, the method, the lines and the
    // reason chosen in the dialog, and does not mention the earlier 150.
    EXPECT_EQ(audit->getRecent().first().details, u"₹120.00 via UPI — 1.0x Soup (cold food)"_s);
    EXPECT_TRUE(toasts().contains(u"Refund issued"_s));
}

// A refund and a void, and their audit entries, name who is at the till: with no staff member
// chosen that is the owner, never a "Manager" nobody signed in as.
TEST_F(OrderDetailsSheetTest, ARefundAndAVoidAreSignedByWhoeverIsAtTheTill)
{
    // Numbers the orders so that each case gets its own pair, A1 and V1, then A2 and V2. A bill
    // already refunded or voided by the case before would no longer offer the action under test.
    int n = 0;
    for (const TillAuthorCase &c : tillAuthorCases) {
        SCOPED_TRACE(c.name);
        // The settings are changed before the sheets open. The assigned and the selected cashier
        // are the two inputs, and the case's author is the name expected from that pair on the
        // refund and on both audit entries.
        change([&](AppSettings &s) {
            s.assignedCashier = c.assigned;
            s.selectedCashier = c.selected;
        });
        const QString id = u"A"_s + QString::number(++n);
        QCoro::Task<std::optional<OrderRecord>> task =
            OrderDetailsSheet::show(host, stored(id, bill(id)));
        settle();
        ASSERT_NE(sheet(), nullptr);
        click(sheet()->actionButton(u"Issue Refund"_s));
        settle();
        QWidget *dialog = find<QWidget>(u"refundDialog"_s);
        ASSERT_NE(dialog, nullptr);
        // The dialog is left in the mode it opens in, which refunds all that is left of the bill,
        // so no line has to be ticked and a reason is enough.
        QTest::keyClicks(dialog->findChild<QPlainTextEdit *>(u"refundReason"_s), u"late"_s);
        click(dialog->findChild<FlatDialogButton *>(u"refundConfirm"_s)); // no manager PIN set
        ASSERT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 2000));
        const std::optional<OrderRecord> answer = QCoro::waitFor(task);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->refunds.size(), 1);
        EXPECT_EQ(answer->refunds.first().refundedBy, c.author);
        EXPECT_EQ(audit->getRecent().first().actorName, c.author);
        // The order id shows that the entry read here belongs to this refund and not to the
        // previous case, whose author could be the same.
        EXPECT_EQ(audit->getRecent().first().orderId, id);

        const QString voided = u"V"_s + QString::number(n);
        QCoro::Task<std::optional<OrderRecord>> voiding =
            OrderDetailsSheet::show(host, stored(voided, bill(voided)));
        settle();
        ASSERT_NE(sheet(), nullptr);
        click(sheet()->voidButton());
        settle();
        click(find<FlatDialogButton>(u"confirmAccept"_s)); // no manager PIN set
        ASSERT_TRUE(QTest::qWaitFor([&] { return voiding.isReady(); }, 2000));
        // Read from the history, because a void answers the task with no record to look at.
        ASSERT_TRUE(history->getOrderById(voided)->voided);
        EXPECT_EQ(audit->getRecent().first().actionType, AuditActionType::orderVoided);
        EXPECT_EQ(audit->getRecent().first().actorName, c.author);
        EXPECT_EQ(audit->getRecent().first().orderId, voided);
    }
}

// record is taken before the void and used for both sheets, so the second one still offers Void on
// a bill the history already holds as voided. Refusing the second void therefore has to go by the
// stored bill and not by what the sheet shows.
TEST_F(OrderDetailsSheetTest, AVoidAfterThePinClosesTheSheetWithNoAnswer)
{
    syncWait(ManagerPinService::setPin(u"2580"_s));
    const OrderRecord record = stored(u"V1"_s, bill(u"V1"_s));
    QCoro::Task<std::optional<OrderRecord>> task = OrderDetailsSheet::show(host, record);
    settle();
    ASSERT_NE(sheet(), nullptr);
    click(sheet()->voidButton());
    settle();
    click(find<FlatDialogButton>(u"confirmAccept"_s));
    typePin(u"2580"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 2000)) << toasts().join(u" | "_s).toStdString();
    EXPECT_FALSE(QCoro::waitFor(task).has_value());
    EXPECT_TRUE(history->getOrderById(u"V1"_s)->voided);
    // The test types no reason, and what gets stored then is this fixed text and not an empty one.
    EXPECT_EQ(history->getOrderById(u"V1"_s)->voidReason, u"No reason given"_s);
    EXPECT_TRUE(toasts().contains(u"Order #V1 voided"_s));

    // A second sheet still showing the order: the void is not written again.
    const auto entries = audit->getRecent().size();
    QCoro::Task<std::optional<OrderRecord>> again = OrderDetailsSheet::show(host, record);
    settle();
    click(sheet()->voidButton());
    settle();
    click(find<FlatDialogButton>(u"confirmAccept"_s));
    typePin(u"2580"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isReady(); }, 2000));
    EXPECT_EQ(audit->getRecent().size(), entries);
    // The second sheet closes like the first, after the same confirm and PIN, and the message is
    // what tells the user that nothing was written this time.
    EXPECT_TRUE(toasts().contains(u"Order #V1 was already voided"_s));
}

TEST_F(OrderDetailsSheetTest, UpdateOrderTakesTheServiceChargeOff)
{
    QJsonObject raw = bill(u"U1"_s);
    QJsonObject figures = raw.value(u"financialSummary"_s).toObject();
    // The charge is taxed along with the food: 50 on 1000 is 5 %, and (1000 + 100) x 1.05 = 1155.
    // Taking the charge off must drop 105, the 100 and its 5 of GST, and leave 1050. Removing just
    // the 100 would give 1055.
    figures.insert(u"originalSubtotal"_s, 1000.0);
    figures.insert(u"originalGst"_s, 50.0);
    figures.insert(u"serviceChargePercent"_s, 10.0);
    figures.insert(u"serviceChargeAmount"_s, 100.0);
    figures.insert(u"finalTotal"_s, 1155.0);
    raw.insert(u"financialSummary"_s, figures);
    raw.insert(u"gstEnabled"_s, true);
    const OrderRecord record = stored(u"U1"_s, raw);

    QCoro::Task<std::optional<OrderRecord>> task = OrderDetailsSheet::show(host, record);
    settle();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(sheet()->includeServiceCharge());
    EXPECT_TRUE(sheet()->shownTexts().contains(u"Service Charge (10.0%)"_s));
    QTest::keyClick(sheet()->serviceChargeSwitch(), Qt::Key_Space);
    settle();
    EXPECT_FALSE(sheet()->includeServiceCharge());
    // A pending change replaces the whole action list, so no printout or refund can be started
    // from figures that are not saved yet.
    EXPECT_EQ(sheet()->actionLabels(), QStringList{u"Update Order"_s});
    EXPECT_TRUE(sheet()->shownTexts().contains(u"₹1050.00"_s));
    click(sheet()->actionButton(u"Update Order"_s));
    settle();
    // Update Order only asks; the task gets its answer after this confirm. No PIN is set in this
    // test, so no prompt follows.
    click(find<FlatDialogButton>(u"confirmAccept"_s));
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 2000)) << toasts().join(u" | "_s).toStdString();
    const std::optional<OrderRecord> answer = QCoro::waitFor(task);
    ASSERT_TRUE(answer);
    EXPECT_DOUBLE_EQ(answer->serviceChargeAmount, 0.0);
    EXPECT_DOUBLE_EQ(answer->finalTotal, 1050.0);
}

TEST_F(OrderDetailsSheetTest, TaxInvoiceWithoutAPrinterOpensThePreview)
{
    QList<ReceiptType> previews;
    QList<ReceiptData> receipts;
    // Takes the place of the preview window and records what it was asked to show. It holds
    // references to the two lists above, so it must not be called once the test body has ended;
    // TearDown clears it. The co_return makes the lambda a coroutine that finishes at once.
    WidgetPrintContext::setPreviewOpener(
        [&](QWidget *, ReceiptType type, ReceiptData data) -> QCoro::Task<> {
            previews << type;
            receipts << data;
            co_return;
        });
    // bill() holds no business name, so the one found on the receipt can only come from the
    // settings.
    settings->updateSettings([](const AppSettings &s) {
        AppSettings copy = s;
        copy.businessName = u"Today's Name"_s;
        return copy;
    });
    const OrderRecord record = stored(u"P1"_s, bill(u"P1"_s));
    QCoro::Task<std::optional<OrderRecord>> task = OrderDetailsSheet::show(host, record);
    settle();
    ASSERT_NE(sheet(), nullptr);
    click(sheet()->actionButton(u"Tax Invoice"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !previews.isEmpty(); }, 3000));
    // Checks for exactly one preview, of the tax kind, and stops the test otherwise, since first()
    // below needs a list that is not empty.
    ASSERT_EQ(previews, QList<ReceiptType>{ReceiptType::tax});
    EXPECT_EQ(receipts.first().restaurantName, u"Today's Name"_s);
    EXPECT_EQ(receipts.first().items.size(), 2);
    EXPECT_FALSE(task.isReady()); // printing leaves the sheet open
    // Escape closes the sheet and so ends the task that printing left running.
    QTest::keyClick(sheet(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(task.isReady());
}

// The sheet was a small scrolling box (its scroll area's own capped hint, about 470 high) with
// the actions below the fold. It takes the invoice's height, up to 90 % of the window's.
TEST_F(OrderDetailsSheetTest, TheSheetTakesTheInvoicesHeightUpToNinetyPercentOfTheWindow)
{
    const OrderRecord record = stored(u"S1"_s, bill(u"S1"_s));
    // Set before the sheet opens: 90 % of 1080 is the 972 that the panel may not pass below.
    host->resize(1920, 1080);
    QCoro::Task<std::optional<OrderRecord>> task = OrderDetailsSheet::show(host, record);
    settle();
    ASSERT_NE(sheet(), nullptr);
    KavrelDialogShell *shell = KavrelDialogShell::of(sheet());
    ASSERT_NE(shell, nullptr);
    auto *scroll = sheet()->findChild<QScrollArea *>(u"sheetScroll"_s);
    ASSERT_NE(scroll, nullptr);
    // A scroll range of 0 means that the content fits into the view.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the whole invoice is in view";
    EXPECT_LE(shell->panel()->height(), 972);
    FlatDialogButton *refund = sheet()->actionButton(u"Issue Refund"_s);
    ASSERT_NE(refund, nullptr);
    // Maps the button into the panel's own coordinates. A button pushed past the panel's edge
    // still exists at its full size, so only comparing the rectangles can show that it is cut off.
    const QRect refundInPanel(refund->mapTo(shell->panel(), QPoint(0, 0)), refund->size());
    EXPECT_TRUE(shell->panel()->rect().contains(refundInPanel)) << "the last action is not cut";

    // A low window: the sheet takes 90 % of it and the invoice scrolls inside.
    host->resize(1280, 500);
    settle();
    // 500 x 0.9 = 450. The size is exact this time, because the invoice needs more than that and
    // uses up all it may have. The sheet is already open here, so this also checks that it follows
    // a window that changes size.
    EXPECT_EQ(shell->panel()->height(), 450);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

    // Enter does not void the order: "Void" is no default button.
    ASSERT_NE(sheet()->voidButton(), nullptr);
    EXPECT_FALSE(sheet()->voidButton()->isDefault());
    // Sends Enter to whatever holds the focus, as a keyboard would, or to the shell itself when
    // nothing does.
    QTest::keyClick(shell->focusWidget() ? shell->focusWidget() : shell, Qt::Key_Return);
    settle();
    EXPECT_EQ(find<FlatDialogButton>(u"confirmAccept"_s), nullptr) << "no void was started";

    QTest::keyClick(sheet(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(task.isReady());
}

// A quick bill with 10 % off and GST 5 % (Butter Chicken 340, 2 Garlic Naan 140, Mango Shake 140:
// 585.90, billed 585): refunding Butter Chicken offers and stores what the guest paid for it,
// 340 x 0.9 x 1.05 = 321.30, not its stored total before the discount (357).
TEST_F(OrderDetailsSheetTest, ALineRefundOfADiscountedBillGivesBackWhatTheLineWasBilled)
{
    syncWait(ManagerPinService::setPin(u"2580"_s));
    // taxable is the line before the bill's discount, and lineTotal adds 5 % to it: 340 x 1.05 =
    // 357. The lines do not mention the 10 % off, which stands only in the summary, so the refund
    // has to bring it in from there.
    const auto line = [](const char *name, int qty, double taxable) {
        return QJsonObject{{u"productName"_s, QString::fromUtf8(name)},
                           {u"quantity"_s, qty},
                           {u"basePrice"_s, taxable / qty},
                           {u"taxableAmount"_s, taxable},
                           {u"gstPercent"_s, 5.0},
                           {u"lineTotal"_s, taxable * 1.05}};
    };
    const QJsonObject discounted{
        {u"id"_s, u"R9"_s},
        {u"context"_s, QJsonObject{{u"type"_s, u"quickBill"_s}}},
        {u"items"_s, QJsonArray{line("Butter Chicken", 1, 340), line("Garlic Naan", 2, 140),
                                line("Mango Shake", 1, 140)}},
        {u"financialSummary"_s,
         QJsonObject{{u"originalSubtotal"_s, 620.0},
                     {u"discountPercent"_s, 10.0},
                     {u"discountAmount"_s, 62.0},
                     {u"discountedSubtotal"_s, 558.0},
                     {u"discountedGst"_s, 27.9},
                     {u"roundOff"_s, -0.9},
                     {u"finalTotal"_s, 585.0},
                     {u"paymentEntries"_s,
                      QJsonArray{QJsonObject{{u"method"_s, u"card"_s}, {u"amount"_s, 585.0}}}}}},
        {u"gstEnabled"_s, true},
        {u"gstPercent"_s, 5.0},
    };
    const OrderRecord record = stored(u"R9"_s, discounted);

    QCoro::Task<std::optional<OrderRecord>> task = OrderDetailsSheet::show(host, record);
    settle();
    ASSERT_NE(sheet(), nullptr);
    click(sheet()->actionButton(u"Issue Refund"_s));
    settle();
    QWidget *dialog = find<QWidget>(u"refundDialog"_s);
    ASSERT_NE(dialog, nullptr);
    click(dialog->findChild<QPushButton *>(u"modePartial"_s));
    auto *lines = dialog->findChild<QTreeWidget *>(u"refundLines"_s);
    ASSERT_EQ(lines->topLevelItemCount(), 3);
    EXPECT_EQ(lines->topLevelItem(0)->text(1), u"₹321.30"_s);
    // 140 x 0.9 x 1.05 = 132.30 covers both naans, since a row stands for the whole line and not
    // for one unit.
    EXPECT_EQ(lines->topLevelItem(1)->text(1), u"₹132.30"_s);
    lines->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"refundAmount"_s)->text(), u"₹321.30"_s);
    // Ticked lines add up: 321.30 + 132.30 = 453.60. The line is then unticked again, so the
    // refund that follows also shows that a line taken back is left out.
    lines->topLevelItem(2)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"refundAmount"_s)->text(), u"₹453.60"_s);
    lines->topLevelItem(2)->setCheckState(0, Qt::Unchecked);

    QTest::keyClicks(dialog->findChild<QPlainTextEdit *>(u"refundReason"_s), u"cold food"_s);
    click(dialog->findChild<FlatDialogButton *>(u"refundConfirm"_s));
    typePin(u"2580"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 2000));
    const std::optional<OrderRecord> answer = QCoro::waitFor(task);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->refunds.size(), 1);
    // The refund keeps its paise although the bill was settled at a whole 585: the three lines
    // come to 585.90, and the round-off of 0.90 is not taken from the line's share.
    EXPECT_DOUBLE_EQ(answer->refunds.first().amount, 321.30);
    // A refunded line is stored by its position in the bill's items, 0 being Butter Chicken. These
    // lines have no productId that could identify them.
    EXPECT_EQ(answer->refunds.first().lines, QList<int>{0});
}
