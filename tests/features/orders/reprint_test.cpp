/*
 * Runs the kitchen ticket and customer bill services against a recording print queue and a
 * recording screen, so no real printer is needed. With a stored printer profile a call puts a
 * receipt on the queue; without one, or when the print fails, it opens a preview on the screen
 * instead. Either way the outcome is told in a toast and written to the audit log, so the tests
 * compare receipts, toasts, previews and audit texts with each other. A test must call
 * addPrinter() before it can expect anything on the queue.
 */
#include "features/orders/customer_receipt_reprint_service.h"
#include "features/orders/kot_reprint_service.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/receipt_formatter.h"
#include "features/printing/receipt_markup.h"
#include "features/staff/audit_log_service.h"

#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "support/fake_keychain.h"
#include "support/recording_print_context.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A vegetarian main with 5 percent GST, the same rate as in the settings below. The id is set
// afterwards because the constructor call does not take one.
Product dish(const QString &id, const QString &name, double price)
{
    Product product(name, price, u"Mains"_s, u"Food"_s, FoodType::veg);
    product.id = id;
    product.gstPercent = 5;
    return product;
}

// printedQty says how many of the qty units the kitchen already has; at 0 the whole line is still
// to be sent.
CartItem line(const Product &product, int qty, int printedQty = 0)
{
    CartItem item;
    item.product = product;
    item.qty = qty;
    item.printedQty = printedQty;
    return item;
}

class ReprintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears what an earlier test left open, then opens the stores anew; the boxes fetched
        // below need that.
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        // The fallback answers with no printer, so the only one a test can have is the one it
        // adds.
        profiles = std::make_unique<PrinterProfileRepository>(
            &HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName)),
            [] { return std::optional<PrinterConfig>(); });
        audit = std::make_unique<AuditLogService>(
            HiveService::requireBox(QString::fromLatin1(AuditLogService::BoxName)), &sync);
        // Comes last because it takes the addresses of the objects made above. Settings and time
        // are read through callbacks, so a test may still change either after this.
        services = ReprintServices{profiles.get(), &queue, audit.get(),
                                   [this] { return settings; }, [this] { return now; }};
    }
    void TearDown() override
    {
        // services still points at both objects, so nothing may be printed from here on.
        audit.reset();
        profiles.reset();
        HiveService::resetForTesting();
    }
    // Storing this profile is what sends a job to the queue instead of straight to the preview.
    void addPrinter()
    {
        PrinterProfile profile = PrinterProfile::create();
        profile.value = u"127.0.0.1"_s;
        profiles->saveProfile(profile);
    }
    [[nodiscard]] QStringList auditTexts() const
    {
        QStringList texts;
        for (const AuditLogEntry &entry : audit->getRecent())
            texts << entry.details;
        return texts;
    }

    // A table order of three lines, the first already in the kitchen.
    RestaurantOrder order() const
    {
        // The lines come to 2 × 250 + 4 × 50 + 1 × 300 = 1000. Only the paneer is in the kitchen;
        // the naan and the dal are wholly unsent.
        RestaurantOrder o = RestaurantOrder::create(u"ORD-260310-3F2A9C-004"_s,
                                                    OrderContext::dineIn(u"4"_s), now);
        o.items = {line(dish(u"p1"_s, u"Paneer Tikka"_s, 250), 2, 2),
                   line(dish(u"p2"_s, u"Butter Naan"_s, 50), 4),
                   line(dish(u"p3"_s, u"Dal Makhani"_s, 300), 1)};
        return o;
    }

    // Folder and keychain are members, so they exist before SetUp opens the stores and are still
    // there when TearDown closes them.
    TempDataFolder folder;
    FakeKeychain keychain{false};
    RecordingSync sync;
    RecordingPrintQueue queue;
    // Shared, as the services take it that way, and a test can replace it to start with empty
    // records.
    std::shared_ptr<RecordingPrintContext> screen = std::make_shared<RecordingPrintContext>();
    // GSTIN, FSSAI number and UPI id are all filled in, so a bill that lacks them has left them
    // out on purpose.
    AppSettings settings{.businessName = u"Spice Route"_s,
                         .gstin = u"29ABCDE1234F1Z5"_s,
                         .gstEnabled = true,
                         .gstRate = 5.0,
                         .fssaiNumber = u"11223344556677"_s,
                         .upiVpaId = u"spice@upi"_s};
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(13, 30));
    std::unique_ptr<PrinterProfileRepository> profiles;
    std::unique_ptr<AuditLogService> audit;
    ReprintServices services;
};

} // namespace

// A reprint listed every line whole, dishes never sent included, under the header of a new
// ticket: the kitchen cooked them, and F8 then sent them again (4 on paper for 2 ordered). A
// reprint is a copy of what the kitchen has, headed "REPRINT".
TEST_F(ReprintTest, AKitchenTicketReprintIsACopyOfWhatTheKitchenHas)
{
    addPrinter();
    KotReprintService kot(services);
    RestaurantOrder o = order();
    o.items.append(line(dish(u"p4"_s, u"Ice Cream"_s, 90), 3, 1)); // one of three sent
    EXPECT_TRUE(syncWait(kot.reprint(screen, u"Ravi"_s, o)));

    ASSERT_EQ(queue.receipts.size(), 1);
    EXPECT_TRUE(queue.jobs.first().startsWith(u"kot ORD-260310-3F2A9C-004"_s));
    const ReceiptData &ticket = queue.receipts.first();
    EXPECT_TRUE(ticket.reprint);
    ASSERT_TRUE(ticket.kotItems.has_value());
    // Paneer and ice cream only: the naan and the dal have no sent units and must not appear.
    ASSERT_EQ(ticket.kotItems->size(), 2);
    EXPECT_EQ(ticket.kotItems->at(0).name, u"Paneer Tikka"_s);
    EXPECT_EQ(ticket.kotItems->at(0).qty, 2);
    EXPECT_EQ(ticket.kotItems->at(1).name, u"Ice Cream"_s);
    // Three were ordered and one was sent, so the copy says one.
    EXPECT_EQ(ticket.kotItems->at(1).qty, 1);
    EXPECT_EQ(ticket.tableNo, u"4"_s);
    EXPECT_TRUE(ticket.isDining);
    // A kitchen ticket carries no money, whatever the order is worth.
    EXPECT_DOUBLE_EQ(ticket.finalTotal, 0);
    const QString paper = ReceiptFormatter::previewKot(ticket, 48);
    // Checked with startsWith because the heading has to be the first thing on the paper, above
    // the order's details.
    EXPECT_TRUE(paper.startsWith(QString(ReceiptMarkup::Centre) + ReceiptMarkup::Bold +
                                 ReceiptMarkup::Large + u"REPRINT\n"_s))
        << paper.toStdString();
    EXPECT_FALSE(paper.contains(u"Butter Naan"_s));
    EXPECT_FALSE(paper.contains(u"Dal Makhani"_s));
    EXPECT_EQ(screen->toasts, QStringList{u"success: Printing KOT"_s});
    EXPECT_TRUE(screen->previews.isEmpty());
    // The count is of lines, not units: two paneer and one ice cream are three units on two lines.
    EXPECT_EQ(auditTexts(), QStringList{u"Reprinted KOT (2 item(s))"_s});
    const AuditLogEntry entry = audit->getRecent().first();
    EXPECT_EQ(entry.actionType, AuditActionType::kotReprinted);
    EXPECT_EQ(entry.actorName, u"Ravi"_s);
    EXPECT_EQ(entry.orderId, u"ORD-260310-3F2A9C-004"_s);

    // Nothing in the kitchen yet: nothing to copy, and it says so.
    RestaurantOrder fresh = order();
    fresh.items = {line(dish(u"p2"_s, u"Butter Naan"_s, 50), 2)};
    EXPECT_FALSE(syncWait(kot.reprint(screen, u"Ravi"_s, fresh)));
    // Still the one receipt from the first reprint, so this call queued nothing.
    EXPECT_EQ(queue.receipts.size(), 1);
    EXPECT_EQ(screen->toasts.last(), u"info: Nothing has been sent to the kitchen yet"_s);
    EXPECT_EQ(auditTexts().size(), 1);

    // The kitchen had dishes, all taken off since: "not yet" would be wrong; nothing sent is left.
    RestaurantOrder emptied = order();
    const QList<CartItem> sent = {line(dish(u"p1"_s, u"Paneer Tikka"_s, 250), 2, 2)};
    emptied.items = sent;
    // Notes the sent units before the line is taken off. The items then hold unsent naan just as
    // in the case above, and only lineUnits still tells that the kitchen once had something.
    emptied.lineUnits = LineUnits{}.noted(sent, u"till-a"_s);
    emptied.items = {line(dish(u"p2"_s, u"Butter Naan"_s, 50), 2)}; // unsent, added after
    emptied.lineUnits = emptied.lineUnits.noted(emptied.items, u"till-a"_s);
    EXPECT_FALSE(syncWait(kot.reprint(screen, u"Ravi"_s, emptied)));
    EXPECT_EQ(queue.receipts.size(), 1);
    EXPECT_EQ(screen->toasts.last(), u"info: Nothing sent to the kitchen remains on this bill"_s);
    // A refused reprint leaves no audit entry either.
    EXPECT_EQ(auditTexts().size(), 1);
}

// The board's KOT & Print of an order's first ticket is a KOT: the units still to send, no
// "REPRINT", logged as a KOT.
TEST_F(ReprintTest, TheFirstTicketFromTheBoardIsAKotNotAReprint)
{
    addPrinter();
    KotReprintService kot(services);
    // Starts empty, so a callback that was never called cannot pass for an outcome.
    std::optional<ReprintOutcome> heard;
    // The outcome arrives twice, through the callback and as the awaited result, and both have to
    // agree.
    EXPECT_EQ(syncWait(kot.printFirstTicket(screen, u"Ravi"_s, order(),
                                            [&heard](ReprintOutcome o) { heard = o; })),
              ReprintOutcome::printed);
    EXPECT_EQ(heard, ReprintOutcome::printed);
    ASSERT_EQ(queue.receipts.size(), 1);
    const ReceiptData &ticket = queue.receipts.first();
    EXPECT_FALSE(ticket.reprint);
    ASSERT_TRUE(ticket.kotItems.has_value());
    ASSERT_EQ(ticket.kotItems->size(), 2); // the naan and the dal; the paneer went before
    // The naan comes first with all four units, as none of them was sent before.
    EXPECT_EQ(ticket.kotItems->at(0).qty, 4);
    EXPECT_FALSE(ReceiptFormatter::previewKot(ticket, 48).contains(u"REPRINT"_s));
    EXPECT_EQ(auditTexts(), QStringList{u"KOT (2 item(s))"_s});
    EXPECT_EQ(audit->getRecent().first().actionType, AuditActionType::kotPrinted);
}

// Without a printer the preview opens; the audit entry is written only once it is closed.
TEST_F(ReprintTest, WithoutAPrinterThePreviewStandsInAndIsAuditedAfterItCloses)
{
    KotReprintService kot(services);
    // Keeps the preview open until closePreview(), which holds the reprint halfway so the state in
    // between can be looked at.
    screen->holdPreviews = true;
    bool answered = false;
    // The captures live in the lambda object and not in the coroutine, so run has to stay alive
    // until the task has finished.
    auto run = [&]() -> QCoro::Task<> {
        answered = co_await kot.reprint(screen, u"Ravi"_s, order());
    };
    auto task = run();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->toasts,
              QStringList{u"warning: No printer configured — showing preview instead"_s});
    ASSERT_EQ(screen->previews.size(), 1);
    EXPECT_EQ(screen->previews.first().first, ReceiptType::kot);
    // The preview is open at this point and the reprint still waits for it, so nothing may be
    // logged yet.
    EXPECT_TRUE(auditTexts().isEmpty());
    screen->closePreview();
    // Takes the reprint through its last part, after the preview, where the audit entry is
    // written.
    syncWait(std::move(task));
    EXPECT_TRUE(answered);
    // One line is in the kitchen, so one is copied.
    EXPECT_EQ(auditTexts(), QStringList{u"Reprinted KOT (1 item(s)) — shown as preview, no "
                                        u"printer available"_s});
}

TEST_F(ReprintTest, AFailedPrintShowsItsMessageAndThePreview)
{
    addPrinter();
    // What the queue is told to answer, and the message the user should see for it.
    struct Case
    {
        const char *name;
        PrintResult answer;
        QString toast;
    };
    // A known printer error brings its own advice; a failure without one falls back to a general
    // message.
    const Case cases[] = {
        {"offline", PrintResult::failed(PrinterException(PrinterErrorType::offline, u"x"_s)),
         u"warning: Printer is offline — check power and cable"_s},
        {"no error", PrintResult{false, std::nullopt},
         u"warning: Reprint failed — showing preview instead"_s},
    };
    CustomerReceiptReprintService bill(services);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen for each case, so its single toast and single preview belong to that case
        // alone.
        screen = std::make_shared<RecordingPrintContext>();
        queue.answer = c.answer;
        // True although the print failed, because the preview took its place.
        EXPECT_TRUE(syncWait(bill.reprint(screen, u"Ravi"_s, order())));
        EXPECT_EQ(screen->toasts, QStringList{c.toast});
        ASSERT_EQ(screen->previews.size(), 1);
        EXPECT_EQ(screen->previews.first().first, ReceiptType::customer);
        // The audit log is not cleared between cases, but both write the same text, so whichever
        // entry is listed first will do.
        EXPECT_EQ(auditTexts().first(),
                  u"Reprinted customer bill — shown as preview, no printer available"_s);
    }
}

TEST_F(ReprintTest, AClosedScreenStopsBeforePrinting)
{
    addPrinter();
    // A printer is configured, so the closed screen is the only thing that can stop these calls.
    screen->shown = false;
    // The temporary service lives until the end of the full expression, and syncWait finishes the
    // reprint within it.
    EXPECT_FALSE(syncWait(KotReprintService(services).reprint(screen, u"Ravi"_s, order())));
    EXPECT_FALSE(syncWait(CustomerReceiptReprintService(services).reprint(screen, u"Ravi"_s, order())));
    EXPECT_TRUE(queue.jobs.isEmpty());
    EXPECT_TRUE(screen->previews.isEmpty());
    EXPECT_TRUE(auditTexts().isEmpty());
}

// The bill before payment is worked out from the order as it stands: its stored total may
// predate the discount (or any later change) and must not be printed.
TEST_F(ReprintTest, ABillBeforePaymentCarriesTheFiguresOfTheOrdersBill)
{
    addPrinter();
    RestaurantOrder o = order(); // 500 + 200 + 300 = 1000
    o.discountType = DiscountType::percentage;
    o.discountPercent = 10;
    // Together with the old total below this makes the stored figures disagree with the 10
    // percent, so a bill that copied them would show it.
    o.discountAmount = 0;        // not yet recomputed
    o.serviceChargePercent = 5;
    o.finalTotal = 1050;         // the total stored before the discount
    EXPECT_TRUE(syncWait(CustomerReceiptReprintService(services).reprint(screen, u"Ravi"_s, o)));
    ASSERT_EQ(queue.receipts.size(), 1);
    const ReceiptData &r = queue.receipts.first();
    EXPECT_DOUBLE_EQ(r.originalSubtotal, 1000);
    EXPECT_DOUBLE_EQ(r.originalGst, 50);
    EXPECT_DOUBLE_EQ(r.discountAmount, 100);
    // Each figure builds on the one before: 1000 less 10 percent is 900, 5 percent service charge
    // on that is 45, and 5 percent GST on 945 is 47.25. The sum of 992.25 is rounded to 992, which
    // leaves a round-off of -0.25.
    EXPECT_DOUBLE_EQ(r.discountedSubtotal, 900);
    EXPECT_DOUBLE_EQ(r.serviceChargeAmount, 45);
    EXPECT_DOUBLE_EQ(r.discountedGst, 47.25);
    EXPECT_DOUBLE_EQ(r.roundOff, -0.25);
    EXPECT_DOUBLE_EQ(r.finalTotal, 992);
    // All three are set in the settings, yet a bill before payment must not carry them.
    EXPECT_FALSE(r.gstin.has_value());
    EXPECT_FALSE(r.fssaiNumber.has_value());
    EXPECT_TRUE(r.upiVpaId.isEmpty());
    EXPECT_EQ(screen->toasts, QStringList{u"success: Reprinting customer bill..."_s});
    EXPECT_EQ(auditTexts(), QStringList{u"Reprinted customer bill"_s});

    // What the printer is sent adds up: subtotal, discount, service charge, GST and total.
    const QString text = ReceiptFormatter::previewCustomer(r, 48);
    EXPECT_TRUE(text.contains(u"1000.00"_s)) << text.toStdString();
    // The subtotal's 1000.00 does not contain the text 100.00, so this match cannot come from it.
    EXPECT_TRUE(text.contains(u"100.00"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"992.00"_s)) << text.toStdString();
    // The stored total of 1050 must not turn up anywhere on the paper.
    EXPECT_FALSE(text.contains(u"1050.00"_s)) << text.toStdString();
}
