/*
 * Runs refunds, voids and service-charge removal through PastOrderService on top of real history,
 * catalogue and audit stores, then checks the outcome, the message, stock, audit entries and the
 * day's figures against each other. Some tests first change an order directly through history,
 * playing a second screen, so the service has to judge the stored order and not what its caller
 * last saw. Products p1 and p2 and the paid order R1 are saved before such a test starts, and the
 * expected stock counts from there. The closing tests need no stores: they pass hand-built records
 * to PastOrderFormat and buildReceiptData and compare the resulting texts, line sets and receipt
 * fields.
 */
#include "features/history/past_order_service.h"

#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/staff/audit_log_service.h"
#include "history_fixture.h"
#include "models/audit_log_entry.h"
#include "support/recording_sync.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// The real history, catalogue and audit stores behind the past-order changes.
class PastOrderServiceTest : public HistoryFixture
{
protected:
    // Builds from the bottom up, because products takes a raw pointer to movements, and the
    // service takes raw pointers to history, products and audit. Saving R1 leaves the stock at 5
    // and 10, so a changed count in a test comes from units given back, not from the sale.
    void SetUp() override
    {
        HistoryFixture::SetUp();
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName),
                                                           &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName), &sync);
        service = std::make_unique<PastOrderService>(history.get(), products.get(), audit.get());
        addProduct(u"p1"_s, 5);
        addProduct(u"p2"_s, 10);
        // Sells 2 × p1 (line 0, ₹40) and 3 × p2 (line 1, ₹300); billed 1050.
        history->savePaidOrder(u"R1"_s, at(3, 10, 11), paidRecord(u"R1"_s));
    }
    // Drops the objects in the reverse order of their creation, so nothing outlives a store it
    // points to. The base class goes last because it set up the history and the boxes the services
    // were built on.
    void TearDown() override
    {
        service.reset();
        audit.reset();
        products.reset();
        movements.reset();
        HistoryFixture::TearDown();
    }

    // Inventory tracking is switched on so that the product has a count to give units back to. The
    // id is set by hand because the lines of the paid record refer to p1 and p2.
    void addProduct(const QString &id, int stock)
    {
        Product product(u"Dish "_s + id, 100, u"Starters"_s, u"Food"_s, FoodType::veg);
        product.id = id;
        product.trackInventory = true;
        product.stockQuantity = stock;
        products->save(product);
    }
    // Looks the product up afresh on each call, so a test sees what was stored and not an older
    // copy. The id must have been added before, as the result is dereferenced directly.
    int stockOf(const QString &id) { return products->getById(id)->stockQuantity; }
    // The recent entries come newest first; prepending turns them round, so tests can list the
    // details in the order the actions happened.
    QStringList auditDetails()
    {
        QStringList out;
        for (const AuditLogEntry &e : audit->getRecent())
            out.prepend(e.details);
        return out;
    }

    // Declared before the services and therefore destroyed after them, since they are given its
    // address.
    RecordingSync sync;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<PastOrderService> service;
};

using Outcome = PastOrderService::Outcome;

} // namespace

TEST_F(PastOrderServiceTest, ByItemsThenFullRefundReturnsEachUnitOnce)
{
    // The braces hold the amount, the method, the reason, the words for the refunded items and the
    // indexes of the ticked lines. Index 1 is the line with 3 × p2.
    const auto first = service->refund(
        u"R1"_s, {300.0, PaymentMethod::upi, u"cold food"_s, u"3.0x Cake"_s, {1}}, u"Asha"_s);
    ASSERT_EQ(first.outcome, Outcome::done);
    EXPECT_EQ(first.message, u"Refund issued"_s);
    ASSERT_TRUE(first.record);
    EXPECT_DOUBLE_EQ(first.record->totalRefunded(), 300.0);
    EXPECT_EQ(first.record->refunds.last().lines, QList<int>{1}); // the ticked line, recorded
    EXPECT_EQ(stockOf(u"p1"_s), 5);
    EXPECT_EQ(stockOf(u"p2"_s), 13);

    // The full refund of the rest names every line, but p2's units are back already.
    const auto full = service->refund(
        u"R1"_s, {750.0, PaymentMethod::cash, u"closing"_s, u"Full order"_s, {0, 1}}, u"Asha"_s);
    ASSERT_EQ(full.outcome, Outcome::done);
    EXPECT_TRUE(full.record->isFullyRefunded());
    EXPECT_EQ(full.record->refunds.last().method, PaymentMethod::cash);
    EXPECT_EQ(full.record->refunds.last().lines, (QList<int>{0, 1}));
    EXPECT_EQ(stockOf(u"p1"_s), 7);
    EXPECT_EQ(stockOf(u"p2"_s), 13);

    // Nor does a void afterwards give anything back twice.
    EXPECT_EQ(service->voidOrder(u"R1"_s, {}, u"Asha"_s).outcome, Outcome::done);
    // The fixture's recorder notes the units a void hands back. It stays empty here because both
    // lines were returned by the refunds; the void of an untouched R1 further down records two
    // calls.
    EXPECT_TRUE(stock.calls.isEmpty());
    // Three actions leave three entries, oldest first. The void was given an empty reason, which
    // the log replaces with a fixed text.
    EXPECT_EQ(auditDetails(),
              (QStringList{u"₹300.00 via UPI — 3.0x Cake (cold food)"_s,
                           u"₹750.00 via Cash — Full order (closing)"_s, u"No reason given"_s}));
    // The day's figures lost the refunds once; the void took the rest of the bill out.
    EXPECT_DOUBLE_EQ(summaries->day(at(3, 10, 12)).value(u"finalTotal"_s).toDouble(), 0.0);
}

// Each case saves its own order, changes it behind the service's back and then asks for a refund
// of 100. Besides the outcome, the test compares refunds, stock, audit entries and change signals
// with their state just before the call, so a partly stored refund would show up.
TEST_F(PastOrderServiceTest, ARefundAgainstAChangedOrderStoresNothing)
{
    struct Case
    {
        const char *name;
        QString id;
        std::function<void(const QString &)> meanwhile;
    };
    const Case cases[] = {
        {"voided on another screen", u"C1"_s,
         [this](const QString &id) { history->voidOrder(id, u"x"_s, u"Ravi"_s); }},
        {"refunded meanwhile, less left than asked", u"C2"_s,
         [this](const QString &id) {
             // Takes 1000 of the 1050 billed, which leaves 50, less than the 100 asked for below.
             history->refundOrder(id, u"Full order"_s, u"cash"_s, u"x"_s, u"Ravi"_s, 1000.0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        history->savePaidOrder(c.id, at(3, 10, 11), paidRecord(c.id));
        c.meanwhile(c.id);
        // The starting values are read after the other screen's change, so that change is not
        // mistaken for an effect of the refused refund.
        const int p1 = stockOf(u"p1"_s);
        const auto refunds = history->getOrderById(c.id)->refunds.size();
        const auto entries = audit->getRecent().size();
        // The spy is also created after the change, so it counts signals of the service call
        // alone. Zero means that open views are not told to reload for a refund that was not
        // stored.
        QSignalSpy bumps(&events, &OrderHistoryEvents::versionChanged);

        const auto result = service->refund(
            c.id, {100.0, PaymentMethod::cash, u"r"_s, u"Full order"_s, {0, 1}}, u"Asha"_s);
        EXPECT_EQ(result.outcome, Outcome::changed);
        EXPECT_EQ(result.message, u"Order #%1 changed — nothing was refunded"_s.arg(c.id));
        ASSERT_TRUE(result.record); // the sheet closes with the fresh record
        EXPECT_EQ(result.record->refunds.size(), refunds);
        EXPECT_EQ(history->getOrderById(c.id)->refunds.size(), refunds);
        EXPECT_EQ(stockOf(u"p1"_s), p1);
        EXPECT_EQ(audit->getRecent().size(), entries);
        EXPECT_EQ(bumps.size(), 0);
    }

    // An id that is not in the history counts as failed, not as changed, and gets the general
    // message.
    const auto gone = service->refund(u"NOPE"_s, {10.0, PaymentMethod::cash, u"r"_s, {}, {}},
                                      u"Asha"_s);
    EXPECT_EQ(gone.outcome, Outcome::failed);
    EXPECT_EQ(gone.message, u"Failed to process refund"_s);
}

// The money has gone back once the refund is stored, so a failing audit write must not turn the
// outcome into a failure; staff could then refund the same 40 again.
TEST_F(PastOrderServiceTest, AStoredRefundStaysIssuedWhenItsAuditEntryFails)
{
    box(AuditLogService::BoxName).close(); // every audit write now throws
    const auto result = service->refund(
        u"R1"_s, {40.0, PaymentMethod::card, u"spilt"_s, u"2.0x Tea"_s, {0}}, u"Asha"_s);
    EXPECT_EQ(result.outcome, Outcome::done);
    EXPECT_EQ(result.message, u"Refund issued"_s);
    ASSERT_TRUE(result.record);
    EXPECT_DOUBLE_EQ(result.record->totalRefunded(), 40.0);
    EXPECT_EQ(stockOf(u"p1"_s), 7);
}

// Two voids of one order, as from two open sheets. The second has to find the stored void and
// leave the first reason, the audit log and the returned units as they are.
TEST_F(PastOrderServiceTest, AVoidReadsTheOrderAgainAndIsWrittenOnce)
{
    const auto first = service->voidOrder(u"R1"_s, u"wrong table"_s, u"Asha"_s);
    EXPECT_EQ(first.outcome, Outcome::done);
    EXPECT_EQ(first.message, u"Order #R1 voided"_s);
    // Each recorded call reads product, quantity and order, so both lines of the bill are returned
    // in full.
    EXPECT_EQ(stock.calls, (QStringList{u"p1 2 R1"_s, u"p2 3 R1"_s}));

    // A second sheet on the same order voids it again.
    const auto second = service->voidOrder(u"R1"_s, u"again"_s, u"Ravi"_s);
    EXPECT_EQ(second.outcome, Outcome::alreadyVoided);
    EXPECT_EQ(second.message, u"Order #R1 was already voided"_s);
    EXPECT_EQ(auditDetails(), QStringList{u"wrong table"_s});
    EXPECT_EQ(history->getOrderById(u"R1"_s)->voidReason, u"wrong table"_s);
    // Still the two calls of the first void; giving the units back again would make it four.
    EXPECT_EQ(stock.calls.size(), 2);
}

// The bill is 1000 plus a 10% charge of 100, taxed at 5%: 1100 + 55 = 1155. Without the charge it
// is 1000 + 50 = 1050, so the tax has to be worked out again and not just the 100 taken off.
TEST_F(PastOrderServiceTest, UpdateOrderTakesTheServiceChargeOffAndLowersTheDay)
{
    QJsonObject record = paidRecord(u"S1"_s, 1155.0, 1155.0);
    // toObject() returns a copy, so the edited figures have to be inserted into the record again
    // before it is saved.
    QJsonObject figures = record.value(u"financialSummary"_s).toObject();
    figures.insert(u"serviceChargePercent"_s, 10.0);
    figures.insert(u"serviceChargeAmount"_s, 100.0);
    record.insert(u"financialSummary"_s, figures);
    history->savePaidOrder(u"S1"_s, at(3, 11, 12), record);
    const double before = summaries->day(at(3, 11, 12)).value(u"finalTotal"_s).toDouble();
    QSignalSpy bumps(&events, &OrderHistoryEvents::versionChanged);

    const auto result = service->removeServiceCharge(u"S1"_s);
    ASSERT_EQ(result.outcome, Outcome::done);
    ASSERT_TRUE(result.record);
    EXPECT_DOUBLE_EQ(result.record->serviceChargeAmount, 0.0);
    EXPECT_DOUBLE_EQ(result.record->discountedSubtotal, 1000.0);
    EXPECT_DOUBLE_EQ(result.record->discountedGst, 50.0);
    EXPECT_DOUBLE_EQ(result.record->finalTotal, 1050.0);
    // One signal for the whole update, so listeners reload once.
    EXPECT_EQ(bumps.size(), 1);
    // The day falls by 105, the charge of 100 and its tax of 5. Comparing with the earlier value
    // keeps the check free of whatever else that day holds.
    EXPECT_DOUBLE_EQ(summaries->day(at(3, 11, 12)).value(u"finalTotal"_s).toDouble(),
                     before - 105.0);

    history->voidOrder(u"S1"_s, u"x"_s, u"Asha"_s);
    // Voiding through history may signal as well, so the spy is emptied to count just the refused
    // update.
    bumps.clear();
    const auto voided = service->removeServiceCharge(u"S1"_s);
    EXPECT_EQ(voided.outcome, Outcome::alreadyVoided);
    EXPECT_EQ(bumps.size(), 0);
    EXPECT_EQ(service->removeServiceCharge(u"GONE"_s).message, u"Failed to update order"_s);
}

// Checks the texts with fixed times and settings, so the results depend neither on the clock nor
// on stored preferences.
TEST(PastOrderFormat, Texts)
{
    // Passed in as the present moment, which makes 10 March today and 9 March yesterday.
    const QDateTime now(QDate(2026, 3, 10), QTime(15, 0));
    struct Case
    {
        QDateTime time;
        bool withYear;
        const char *expected;
    };
    // The times sit on the edges of the 12-hour clock: 0:15 is 12:15 AM and 12:00 is 12:00 PM. The
    // year flag shows in plain dates; today's text carries no year even with the flag set.
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 10), QTime(0, 15)), true, "Today, 12:15 AM"},
        {QDateTime(QDate(2026, 3, 9), QTime(12, 0)), false, "Yesterday, 12:00 PM"},
        {QDateTime(QDate(2025, 3, 5), QTime(21, 5)), true, "5 Mar 2025, 9:05 PM"},
        {QDateTime(QDate(2026, 3, 5), QTime(23, 45)), false, "5 Mar, 11:45 PM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PastOrderFormat::formatFullDateTime(c.time, now, c.withYear),
                  QString::fromUtf8(c.expected));

    OrderRecord record;
    // With both an amount and a percentage set, the amount names the discount. The percentage is
    // used once the amount is 0, and it keeps one decimal, so 10 reads 10.0%.
    record.discountAmount = 50;
    record.discountPercent = 10;
    EXPECT_EQ(PastOrderFormat::discountLabel(record), u"Discount (₹50)"_s);
    record.discountAmount = 0;
    record.discountPercent = 12.5;
    EXPECT_EQ(PastOrderFormat::discountLabel(record), u"Discount (12.5%)"_s);
    record.discountPercent = 10;
    EXPECT_EQ(PastOrderFormat::discountLabel(record), u"Discount (10.0%)"_s);

    // The order's own rate names the GST row, not today's settings.
    AppSettings settings;
    settings.gstRate = 18.0;
    record.gstPercent = 5.0;
    EXPECT_EQ(PastOrderFormat::gstLabel(record, settings), u"GST (5%)"_s);
    // A rate of 0 on the order falls back to the rate in the settings, 18%. When the default
    // settings are passed instead, the label carries no rate at all.
    record.gstPercent = 0.0;
    EXPECT_EQ(PastOrderFormat::gstLabel(record, settings), u"GST (18%)"_s);
    EXPECT_EQ(PastOrderFormat::gstLabel(record, AppSettings{}), u"GST"_s);
    EXPECT_EQ(PastOrderFormat::formatCurrency(1180.0), u"₹1180.00"_s);
}

// Which lines a bill's refunds took back: what the refund recorded, else the lines its words
// name as the refund dialog writes them, else none; every line once the bill is wholly refunded.
TEST(PastOrderFormat, RefundedLines)
{
    const auto item = [](const QString &name, double quantity, double lineTotal) {
        OrderRecordItem line;
        line.productName = name;
        line.displayName = name;
        line.quantity = quantity;
        line.lineTotal = lineTotal;
        return line;
    };
    // Leaving out the lines gives a refund without recorded indexes, which has to be read from its
    // words. That differs from a recorded list, which wins over the words in the second case
    // below.
    const auto refund = [](double amount, std::optional<QString> words,
                           std::optional<QList<int>> lines = std::nullopt) {
        RefundEntry r;
        r.amount = amount;
        r.itemsDescription = std::move(words);
        r.lines = std::move(lines);
        return r;
    };
    // Dal, Rice 120; Tea 20; Tea 20; Cake 300: billed 460.
    OrderRecord bill;
    // The total decides when the bill is wholly refunded, so it must match the sum of the lines:
    // 120 + 20 + 20 + 300 = 460.
    bill.finalTotal = 460;
    bill.items = QList<OrderRecordItem>{item(u"Dal, Rice"_s, 1, 120), item(u"Tea"_s, 1, 20),
                                        item(u"Tea"_s, 1, 20), item(u"Cake"_s, 1, 300)};
    struct Case
    {
        const char *name;
        QList<RefundEntry> refunds;
        QSet<int> expected;
    };
    // Valid indexes are 0 to 3, so 9 and -1 drop out. Splitting the words at commas would tear
    // "Dal, Rice" apart, so names have to be matched against the lines. "1 x Tea" lacks the
    // written form "1.0x", and reading stops there, which leaves Cake unnamed too. In the last
    // case 300 + 160 reaches 460, so all four lines count even though one refund names none.
    const Case cases[] = {
        {"no refund", {}, {}},
        {"the lines recorded, those out of the bill left out",
         {refund(300, u"whatever"_s, QList<int>{3, 9, -1})},
         {3}},
        {"named lines, a name holding a comma",
         {refund(140, u"1.0x Dal, Rice, 1.0x Tea"_s)},
         {0, 1}},
        {"equal words name the lines in turn", {refund(40, u"1.0x Tea, 1.0x Tea"_s)}, {1, 2}},
        {"a later refund of equal words names the line not yet refunded",
         {refund(20, u"1.0x Tea"_s), refund(20, u"1.0x Tea"_s)},
         {1, 2}},
        {"words of no line name nothing from there on", {refund(320, u"1 x Tea, 1.0x Cake"_s)}, {}},
        {"an amount alone names no line", {refund(100, std::nullopt)}, {}},
        {"a full refund", {refund(460, u"Full order"_s)}, {0, 1, 2, 3}},
        {"refunds that leave nothing",
         {refund(300, u"1.0x Cake"_s), refund(160, std::nullopt)},
         {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each case, so refunds do not pile up from one case to the next.
        OrderRecord record = bill;
        record.refunds = c.refunds;
        EXPECT_EQ(PastOrderFormat::refundedLines(record), c.expected);
    }
}

// A reprint takes the business details from the settings passed in, while items, comments and
// payments come from the stored order.
TEST(PastOrderReceipt, TodaysBusinessDetailsAndGroupedAddOns)
{
    OrderRecord record;
    record.id = u"ORD-9"_s;
    record.gstEnabled = true;
    record.gstPercent = 5.0;
    record.originalSubtotal = 200.0;
    record.originalGst = 10.0;
    record.orderComments = u"no onion"_s;
    record.paymentEntries = {PaymentEntry{PaymentMethod::upi, 210.0}};
    OrderRecordItem line;
    line.productName = u"Pizza"_s;
    line.quantity = 2;
    line.unitPrice = 70.0;
    // Extra Cheese appears twice with quantity 1. The receipt is expected to merge the two into
    // one row of quantity 2 at the unchanged unit price of 30, ahead of Olives, which leaves two
    // rows.
    line.addons = QList<OrderRecordAddOn>{{u"Extra Cheese"_s, 30.0, 1, 30.0},
                                          {u"Olives"_s, 20.0, 1, 20.0},
                                          {u"Extra Cheese"_s, 30.0, 1, 30.0}};
    record.items = QList<OrderRecordItem>{line};
    AppSettings settings;
    settings.businessName = u"New Name Cafe"_s;
    settings.gstin = u"29ABCDE1234F1Z5"_s;
    settings.fssaiNumber = u"123"_s;

    const ReceiptData r = PastOrderService::buildReceiptData(record, false, settings);
    EXPECT_EQ(r.restaurantName, u"New Name Cafe"_s);
    EXPECT_EQ(r.gstin, u"29ABCDE1234F1Z5"_s);
    EXPECT_FALSE(r.fssaiNumber.has_value());
    EXPECT_FALSE(r.discountType.has_value());
    EXPECT_EQ(r.orderComments, u"no onion"_s);
    EXPECT_EQ(r.paymentEntries.size(), 1);
    ASSERT_EQ(r.items.size(), 1);
    EXPECT_EQ(r.items[0].qty, 2);
    // Tests for the list before its size, and stops the test here if either is wrong, because the
    // checks below index into it.
    ASSERT_TRUE(r.items[0].addons && r.items[0].addons->size() == 2);
    EXPECT_EQ(r.items[0].addons->at(0).addOnName, u"Extra Cheese"_s);
    EXPECT_EQ(r.items[0].addons->at(0).quantity, 2);
    EXPECT_DOUBLE_EQ(r.items[0].addons->at(0).price, 30.0);
    // The record's own final total was left unset; 210 is the subtotal of 200 plus 10 GST.
    EXPECT_DOUBLE_EQ(r.finalTotal, 210.0);
}
