#include "receipt_fixtures.h"

#include "features/printing/escpos_generator.h"
#include "features/printing/pdf_receipt_service.h"
#include "features/printing/printer_manager.h"
#include "features/printing/receipt_formatter.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/tcp_printer_connection.h"

#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "support/fake_keychain.h"
#include "support/loopback_printer.h"
#include "support/recording_print_context.h"
#include "support/threaded_loopback_printer.h"
#include "support/temp_data_folder.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

class SmartPrintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        profiles = std::make_unique<PrinterProfileRepository>(
            &HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName)),
            [] { return std::optional<PrinterConfig>(); });
        service = std::make_unique<PdfReceiptService>(profiles.get(), &queue);
    }
    void TearDown() override
    {
        service.reset();
        profiles.reset();
        HiveService::resetForTesting();
    }
    // A counter printer made the default.
    QString addPrinter()
    {
        PrinterProfile profile = PrinterProfile::create();
        profile.value = u"127.0.0.1"_s;
        profiles->saveProfile(profile);
        return profile.id;
    }

    TempDataFolder folder;
    FakeKeychain keychain{false};
    RecordingPrintQueue queue;
    std::shared_ptr<RecordingPrintContext> screen = std::make_shared<RecordingPrintContext>();
    std::unique_ptr<PrinterProfileRepository> profiles;
    std::unique_ptr<PdfReceiptService> service;
    const ReceiptData bill{.orderId = u"ORD-1"_s, .restaurantName = u"Spice Route"_s,
                           .finalTotal = 250};
};

} // namespace

TEST_F(SmartPrintTest, WithoutAPrinterThePreviewOpensAtOnceWithoutAToast)
{
    const PrintResult result =
        syncWait(service->smartPrint(screen, bill, ReceiptType::customerAndTax));
    EXPECT_TRUE(result.success); // the preview stands in for the printer
    EXPECT_TRUE(queue.jobs.isEmpty());
    EXPECT_TRUE(screen->toasts.isEmpty());
    EXPECT_TRUE(screen->failures.isEmpty());
    ASSERT_EQ(screen->previews.size(), 1);
    EXPECT_EQ(screen->previews.first().first, ReceiptType::customerAndTax);
    EXPECT_EQ(screen->previews.first().second.orderId, u"ORD-1"_s);
}

TEST_F(SmartPrintTest, APrintedJobOpensNoPreview)
{
    const QString printer = addPrinter();
    syncWait(service->smartPrint(screen, bill, ReceiptType::kotAndCustomer));
    EXPECT_EQ(queue.jobs, QStringList{u"kotAndCustomer ORD-1 "_s + printer});
    EXPECT_TRUE(screen->previews.isEmpty());
    EXPECT_TRUE(screen->toasts.isEmpty());
}

TEST_F(SmartPrintTest, AFailedPrintSaysWhereAndWhyOffersARetryThenThePreview)
{
    const QString printer = addPrinter();
    struct Case
    {
        const char *name;
        bool shown;
        PrintResult answer;
        QString failure;
    };
    const Case cases[] = {
        {"offline", true,
         PrintResult::failed(PrinterException(PrinterErrorType::offline, u"refused"_s)),
         u"Could not print on Receipt Printer: Printer is offline — check power and cable"_s},
        {"no error given", true, PrintResult{false, std::nullopt},
         u"Could not print on Receipt Printer: Print failed"_s},
        // The screen that asked has gone (the next bill replaced it): still told.
        {"screen gone", false,
         PrintResult::failed(PrinterException(PrinterErrorType::timeout, u"slow"_s)),
         u"Could not print on Receipt Printer: Printer took too long to respond"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen = std::make_shared<RecordingPrintContext>();
        screen->shown = c.shown;
        queue.answer = c.answer;
        queue.jobs.clear();
        const PrintResult result =
            syncWait(service->smartPrint(screen, bill, ReceiptType::customer));
        EXPECT_FALSE(result.success);
        EXPECT_FALSE(result.delivered(ReceiptType::customer));
        EXPECT_EQ(screen->failures, QStringList{c.failure});
        EXPECT_TRUE(screen->toasts.isEmpty());
        ASSERT_EQ(screen->previews.size(), 1);
        EXPECT_EQ(screen->previews.first().first, ReceiptType::customer);

        // Retry prints it again, and succeeds once the printer is back.
        ASSERT_EQ(screen->retries.size(), 1);
        ASSERT_TRUE(screen->retries.first());
        queue.answer = PrintResult::ok();
        screen->retries.first()();
        QCoreApplication::processEvents();
        EXPECT_EQ(queue.jobs, (QStringList{u"customer ORD-1 "_s + printer,
                                           u"customer ORD-1 "_s + printer}));
        EXPECT_EQ(screen->failures.size(), 1);
    }

    // The kitchen ticket went out and the bill did not: the answer says so, and Retry prints
    // only the bill.
    screen = std::make_shared<RecordingPrintContext>();
    queue.jobs.clear();
    queue.answer = PrintResult::failed(PrinterException(PrinterErrorType::offline, u"gone"_s),
                                       {ReceiptType::kot});
    const PrintResult half =
        syncWait(service->smartPrint(screen, bill, ReceiptType::kotAndCustomer));
    EXPECT_TRUE(half.delivered(ReceiptType::kot));
    EXPECT_FALSE(half.delivered(ReceiptType::customer));
    ASSERT_EQ(screen->retries.size(), 1);
    queue.answer = PrintResult::ok();
    screen->retries.first()();
    QCoreApplication::processEvents();
    EXPECT_EQ(queue.jobs, (QStringList{u"kotAndCustomer ORD-1 "_s + printer,
                                       u"customer ORD-1 "_s + printer}));
}

TEST_F(SmartPrintTest, WhatIsLeftOfAJob)
{
    using R = ReceiptType;
    EXPECT_EQ(PdfReceiptService::remainderOf(R::kotAndCustomer, {}), R::kotAndCustomer);
    EXPECT_EQ(PdfReceiptService::remainderOf(R::kotAndCustomer, {R::kot}), R::customer);
    EXPECT_EQ(PdfReceiptService::remainderOf(R::kotCustomerAndTax, {R::kot}), R::customerAndTax);
    EXPECT_EQ(PdfReceiptService::remainderOf(R::kotCustomerAndTax, {R::kot, R::customer}), R::tax);
    EXPECT_EQ(PdfReceiptService::remainderOf(R::kot, {R::kot}), std::nullopt);
}

// Failures of several bills stood stacked alike ("Could not print on Kitchen: …"), and the
// cashier could not tell which Retry was Table 5's and which Takeaway #7's. Every failure and
// notice of a print names its bill as the cashier knows it.
TEST_F(SmartPrintTest, EveryFailureAndNoticeNamesItsBill)
{
    const struct
    {
        const char *name;
        ReceiptData data;
        QString named;
    } cases[] = {
        {"a table", {.orderId = u"ORD-1"_s, .isDining = true, .tableNo = u"5"_s}, u"Table 5"_s},
        {"a takeaway by its kitchen number",
         {.orderId = u"ORD-2"_s,
          .orderType = OrderType::quickBill,
          .dayNumber = 7,
          .dayPrefix = u"A"_s},
         u"Takeaway #A-7"_s},
        {"a takeaway numbered before prefixes",
         {.orderId = u"ORD-3"_s, .orderType = OrderType::quickBill, .dayNumber = 7},
         u"Takeaway #7"_s},
        {"a delivery",
         {.orderId = u"ORD-4"_s,
          .orderType = OrderType::delivery,
          .dayNumber = 3,
          .dayPrefix = u"B"_s},
         u"Delivery #B-3"_s},
        {"a room",
         {.orderId = u"ORD-5"_s, .roomNo = u"204"_s, .orderType = OrderType::roomService},
         u"Room 204"_s},
        {"a takeaway without a number", {.orderId = u"ORD-6"_s}, u"Takeaway ORD-6"_s},
    };
    addPrinter();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PdfReceiptService::billName(c.data), c.named);
        screen = std::make_shared<RecordingPrintContext>();
        queue.answer =
            PrintResult::failed(PrinterException(PrinterErrorType::offline, u"refused"_s));
        syncWait(service->smartPrint(screen, c.data, ReceiptType::kot));
        EXPECT_EQ(screen->failureBills, QStringList{c.named});

        // A printer that holds the ticket open: the till's word about it names the bill too.
        const auto held = std::make_shared<PendingPrint>();
        PrintResult stalled =
            PrintResult::failed(PrinterException(PrinterErrorType::partialPrint, u"unconfirmed"_s),
                                {}, {ReceiptType::kot});
        stalled.unsureWatches = {held};
        queue.answer = stalled;
        syncWait(service->smartPrint(screen, c.data, ReceiptType::kot));
        held->settle(PendingPrint::Outcome::printed);
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->noticeBills, (QStringList{c.named, c.named}));
    }
}

// The print completes only once the preview it fell back to has been closed.
TEST_F(SmartPrintTest, CompletesWhenThePreviewIsClosed)
{
    screen->holdPreviews = true;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await service->smartPrint(screen, bill, ReceiptType::customer);
        done = true;
    };
    auto task = run();
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    ASSERT_EQ(screen->previews.size(), 1);
    screen->closePreview();
    syncWait(std::move(task));
    EXPECT_TRUE(done);
}

TEST_F(SmartPrintTest, AnUnreadablePrinterChoiceFallsBackToThePreview)
{
    HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName))
        .putValue(QString::fromLatin1(PrinterProfileRepository::DefaultProfileKey), u"p1"_s);
    HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName))
        .putValue(u"p1"_s, QJsonObject{{u"name"_s, 42}});
    syncWait(service->smartPrint(screen, bill, ReceiptType::customer));
    EXPECT_TRUE(queue.jobs.isEmpty());
    EXPECT_EQ(screen->previews.size(), 1);
}

// The whole way down: the default printer is a network printer on this machine, printed to by
// the printer manager.
TEST_F(SmartPrintTest, PrintsOnTheLoopbackPrinterThroughThePrinterManager)
{
    LoopbackPrinter printer;
    PrinterManager::Dependencies deps;
    deps.makeConnection = [port = printer.port()](const PrinterProfile &p) {
        return std::make_shared<TcpPrinterConnection>(p.value, port);
    };
    PrinterManager::Timing timing;
    timing.retryPause = std::chrono::milliseconds(1);
    PrinterManager manager(deps, timing);
    PrinterManagerQueue managerQueue(manager);
    PdfReceiptService printing(profiles.get(), &managerQueue);
    addPrinter();

    syncWait(printing.smartPrint(screen, bill, ReceiptType::customer));
    EXPECT_TRUE(printer.waitForBytes(200));
    EXPECT_TRUE(printer.received().contains("ORD-1"));
    EXPECT_TRUE(printer.received().contains("Spice Route"));
    EXPECT_TRUE(screen->previews.isEmpty());
    EXPECT_TRUE(screen->toasts.isEmpty());

    // Switched off: the message says where and why, and the bill shows on screen instead.
    printer.refuse();
    printer.hangUp();
    manager.disconnect(profiles->getDefaultProfile()->id);
    syncWait(printing.smartPrint(screen, bill, ReceiptType::customer));
    ASSERT_EQ(screen->failures.size(), 1);
    EXPECT_TRUE(screen->failures.first().startsWith(u"Could not print on Receipt Printer: "_s))
        << screen->failures.first().toStdString();
    EXPECT_EQ(screen->previews.size(), 1);
}

// The cashier is told what may have printed apart from what did not: Retry prints what did not
// (the bill), and "Print KOT again" what may have (the KOT), each only when asked.
TEST_F(SmartPrintTest, WhatMayHavePrintedIsOfferedApartFromWhatDidNot)
{
    const QString printer = addPrinter();
    const PrinterException finding(PrinterErrorType::partialPrint, u"unconfirmed"_s);
    struct Case
    {
        const char *name;
        PrintResult answer;
        QString failure;
        QString retried; // the job Retry prints; none when there is no Retry
        QString again;   // the label of the second action, and what it prints
        QString againPrints;
    };
    const Case cases[] = {
        {"KOT unsure, bill not printed", PrintResult::failed(finding, {}, {ReceiptType::kot}),
         u"Check the kitchen printer: the KOT may have printed; the bill did not print on "
         u"Receipt Printer"_s,
         u"customer"_s, u"Print KOT again"_s, u"kot"_s},
        // The KOT printed again by a Retry gave the kitchen two copies: the only action is the
        // one the cashier takes after checking the printer.
        {"KOT unsure, bill printed",
         PrintResult::failed(finding, {ReceiptType::customer}, {ReceiptType::kot}),
         u"Check the kitchen printer: the KOT may have printed"_s, QString(), u"Print KOT again"_s,
         u"kot"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen = std::make_shared<RecordingPrintContext>();
        queue.jobs.clear();
        queue.answer = c.answer;
        syncWait(service->smartPrint(screen, bill, ReceiptType::kotAndCustomer));
        EXPECT_EQ(screen->failures, QStringList{c.failure});
        ASSERT_EQ(screen->retries.size(), 1);
        EXPECT_EQ(screen->againLabels.first(), c.again);
        EXPECT_EQ(bool(screen->printAgains.first()), !c.again.isEmpty());

        queue.answer = PrintResult::ok();
        EXPECT_EQ(bool(screen->retries.first()), !c.retried.isEmpty());
        if (!c.retried.isEmpty()) {
            screen->retries.first()();
            QCoreApplication::processEvents();
            ASSERT_EQ(queue.jobs.size(), 2);
            EXPECT_EQ(queue.jobs.at(1), c.retried + u" ORD-1 "_s + printer);
        }
        if (!c.again.isEmpty()) {
            const qsizetype before = queue.jobs.size();
            screen->printAgains.first()();
            QCoreApplication::processEvents();
            ASSERT_EQ(queue.jobs.size(), before + 1);
            EXPECT_EQ(queue.jobs.last(), c.againPrints + u" ORD-1 "_s + printer);
        }
    }
}

namespace {

QByteArray partBytes(ReceiptType part, const ReceiptData &data, const PrinterProfile &profile)
{
    const int width = profile.capabilities.charsPerLine;
    const ReceiptCharset charset = ReceiptCharset::forCodePage(profile.capabilities.codepage);
    const QString text = part == ReceiptType::kot
                             ? ReceiptFormatter::previewKot(data, width, charset)
                             : ReceiptFormatter::previewCustomer(data, width, charset);
    return ESCPOSGenerator::fromText(text, profile.capabilities,
                                     PrinterManager::upiQrDataFor(part, data, profile.capabilities));
}

} // namespace

// A network printer (on a thread of its own, as a real one is, while the till's event loop is busy
// with a rush) that resets the stream after N bytes, for N from none to all, on the KOT's stream,
// the bill's, or every one. It used to count a part as printed that the paper held only the
// header of. Now: a part counts as printed only when the paper has it whole, nothing prints a
// part twice by itself, the cashier's Retry prints what did not print, once, and what may have
// printed prints again only on "Print again". With KAVREL_COPIES_TABLE set, the copies on paper
// are written out as a table.
TEST_F(SmartPrintTest, APrinterThatResetsAfterNBytesNeverCountsOrRepeatsAPartByItself)
{
    addPrinter();
    const PrinterProfile profile = *profiles->getDefaultProfile();
    ReceiptData data = sampleReceipt();
    data.paymentEntries.clear(); // a bill before payment, as Save & Print prints it
    const QByteArray kot = partBytes(ReceiptType::kot, data, profile);
    const QByteArray billBytes = partBytes(ReceiptType::customer, data, profile);

    enum class Where { kotStream, billStream, everyStream };
    struct Job
    {
        const char *name;
        ReceiptType type;
    };
    const Job jobs[] = {{"KOT (F8)", ReceiptType::kot},
                        {"KOT & Bill (Save & Print, settle)", ReceiptType::kotAndCustomer}};
    const std::pair<const char *, Where> places[] = {{"KOT stream", Where::kotStream},
                                                     {"bill stream", Where::billStream},
                                                     {"every stream", Where::everyStream}};
    QTimer rush; // each turn of the till's event loop takes a few milliseconds
    QObject::connect(&rush, &QTimer::timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); });
    rush.start(0);
    const bool table = qEnvironmentVariableIsSet("KAVREL_COPIES_TABLE");
    if (table)
        std::cout << "job | reset on | after N bytes | answer | copies after the job (KOT/bill)"
                     " | after Retry | after Print again\n";
    for (const Job &job : jobs) {
        for (const auto &[placeName, where] : places) {
            if (where == Where::billStream && job.type == ReceiptType::kot)
                continue;
            const QByteArray &part = where == Where::billStream ? billBytes : kot;
            const std::pair<const char *, qsizetype> sizes[] = {
                {"0", 0},
                {"1", 1},
                {"64", 64},
                {"half", part.size() / 2},
                {"all but one", part.size() - 1},
                {"all", part.size()},
            };
            for (const auto &[sizeName, n] : sizes) {
                const std::string name = std::string(job.name) + ", " + placeName + ", " + sizeName;
                SCOPED_TRACE(name);
                ThreadedLoopbackPrinter printer(
                    n, where == Where::everyStream ? -1 : where == Where::kotStream ? 0 : 1);
                PrinterManager::Dependencies deps;
                deps.makeConnection = [port = printer.port()](const PrinterProfile &p) {
                    return std::make_shared<TcpPrinterConnection>(p.value, port);
                };
                PrinterManager::Timing timing;
                timing.retryPause = std::chrono::milliseconds(1);
                PrinterManager manager(deps, timing);
                PrinterManagerQueue managerQueue(manager);
                PdfReceiptService printing(profiles.get(), &managerQueue);
                screen = std::make_shared<RecordingPrintContext>();

                const auto copies = [&printer](const QByteArray &bytes) {
                    return int(printer.received().count(bytes));
                };
                const auto figures = [&] {
                    return std::to_string(copies(kot)) + "/" +
                           (job.type == ReceiptType::kot ? std::string("-")
                                                         : std::to_string(copies(billBytes)));
                };
                const QList<std::pair<ReceiptType, QByteArray>> parts =
                    job.type == ReceiptType::kot
                        ? QList<std::pair<ReceiptType, QByteArray>>{{ReceiptType::kot, kot}}
                        : QList<std::pair<ReceiptType, QByteArray>>{
                              {ReceiptType::kot, kot}, {ReceiptType::customer, billBytes}};

                // Every print of the job, the first and those the cashier asks for, says when
                // it ended: once it has, whatever it sent is on the paper.
                int printsEnded = 0;
                const PdfReceiptService::PrintListener ended =
                    [&printsEnded](const PrintResult &) { ++printsEnded; };
                const PrintResult result =
                    syncWait(printing.smartPrint(screen, data, job.type, ended));
                QCoreApplication::processEvents();
                std::string answer = result.success ? "printed" : "failed:";
                for (const auto &[type, bytes] : parts) {
                    // Counted as printed only when the paper has it whole; never twice.
                    if (result.delivered(type)) {
                        EXPECT_EQ(copies(bytes), 1) << Enums::name(type).toStdString();
                    }
                    EXPECT_LE(copies(bytes), 1) << Enums::name(type).toStdString();
                    if (!result.success)
                        answer += std::string(" ") + Enums::name(type).toStdString() +
                                  (result.delivered(type)                 ? " printed"
                                   : result.unsureParts.contains(type)    ? " may have"
                                                                          : " not printed");
                }
                EXPECT_EQ(result.success, screen->failures.isEmpty());
                const std::string afterJob = figures();

                // The printer is mended; the cashier taps Retry: what did not print prints once,
                // what may have printed stays as it is.
                printer.setResetAfter(ThreadedLoopbackPrinter::NoLimit);
                std::string afterRetry = afterJob;
                std::string afterAgain = afterJob;
                if (!result.success) {
                    ASSERT_EQ(screen->retries.size(), 1);
                    // Retry prints what did not print; what may have printed is printed again
                    // only by its own action, once the cashier has checked the printer.
                    const bool retryOffered = bool(screen->retries.first());
                    ASSERT_TRUE(retryOffered || screen->printAgains.first());
                    QHash<ReceiptType, int> before;
                    for (const auto &[type, bytes] : parts)
                        before.insert(type, copies(bytes));
                    const auto expected = [&](ReceiptType type, bool again) {
                        const bool unsure = result.unsureParts.contains(type);
                        const bool printed = result.delivered(type);
                        const bool byRetry = !printed && !unsure;
                        return before.value(type) + (byRetry || (again && unsure) ? 1 : 0);
                    };
                    int prints = 1;
                    if (retryOffered) {
                        screen->retries.first()();
                        ++prints;
                        EXPECT_TRUE(QTest::qWaitFor([&] { return printsEnded == prints; }));
                        for (const auto &[type, bytes] : parts)
                            EXPECT_EQ(copies(bytes), expected(type, false))
                                << Enums::name(type).toStdString();
                    }
                    afterRetry = figures();
                    afterAgain = afterRetry;
                    if (screen->printAgains.first()) {
                        screen->printAgains.first()();
                        ++prints;
                        EXPECT_TRUE(QTest::qWaitFor([&] { return printsEnded == prints; }));
                        for (const auto &[type, bytes] : parts)
                            EXPECT_EQ(copies(bytes), expected(type, true))
                                << Enums::name(type).toStdString();
                        afterAgain = figures();
                    }
                    // The paper has every part at least once now.
                    for (const auto &[type, bytes] : parts)
                        EXPECT_GE(copies(bytes), 1) << Enums::name(type).toStdString();
                }
                if (table)
                    std::cout << job.name << " | " << placeName << " | " << sizeName << " ("
                              << n << ") | " << answer << " | " << afterJob << " | "
                              << afterRetry << " | " << afterAgain << "\n";
            }
        }
    }
}

// A printer stalled 35 s on the KOT; the till said it may not have printed, with Retry; the
// printer then read it all and printed, and the cashier's Retry printed it again. While the
// printer holds the part open nothing offers it again; once it has printed, it counts as
// printed (the listener hears it) and nothing is offered at all.
TEST_F(SmartPrintTest, APartAStalledPrinterHoldsIsNotOfferedAgainBeforeThePrinterAnswers)
{
    LoopbackPrinter printer;
    printer.setMode(LoopbackPrinter::Mode::stall);
    PrinterManager::Dependencies deps;
    deps.makeConnection = [port = printer.port()](const PrinterProfile &p) {
        return std::make_shared<TcpPrinterConnection>(p.value, port);
    };
    PrinterManager::Timing timing;
    timing.retryPause = std::chrono::milliseconds(1);
    PrinterManager manager(deps, timing);
    PrinterManagerQueue managerQueue(manager);
    PdfReceiptService printing(profiles.get(), &managerQueue);
    addPrinter();

    QList<PrintResult> heard;
    const PrintResult first = syncWait(printing.smartPrint(
        screen, bill, ReceiptType::kot, [&heard](const PrintResult &r) { heard << r; }));
    EXPECT_FALSE(first.delivered(ReceiptType::kot));
    EXPECT_TRUE(screen->failures.isEmpty()) << screen->failures.join(u" | "_s).toStdString();
    EXPECT_TRUE(screen->toasts.contains(u"info: Waiting for Receipt Printer to finish the KOT"_s))
        << screen->toasts.join(u" | "_s).toStdString();

    // F8 again meanwhile: the ticket the printer holds is not sent a second time.
    const PrintResult again = syncWait(printing.smartPrint(screen, bill, ReceiptType::kot));
    EXPECT_FALSE(again.delivered(ReceiptType::kot));
    EXPECT_EQ(screen->toasts.count(u"info: Waiting for Receipt Printer to finish the KOT"_s), 2);
    EXPECT_EQ(printer.connectionCount(), 1);

    printer.resume(); // the stall ends: the printer reads the ticket and prints it
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 2; }, 10000));
    EXPECT_TRUE(heard.last().delivered(ReceiptType::kot));
    EXPECT_TRUE(screen->failures.isEmpty()) << screen->failures.join(u" | "_s).toStdString();
    EXPECT_TRUE(screen->toasts.contains(u"success: Printed the KOT on Receipt Printer"_s))
        << screen->toasts.join(u" | "_s).toStdString();
    EXPECT_EQ(printer.connectionCount(), 1); // one copy in the kitchen
    EXPECT_TRUE(printer.received().contains("ORD-1"));
}

// The printer never answers within its own time-out, or resets the held stream: only then is
// the part offered, worded by what is known. Silence: the cashier checks the kitchen printer
// first, and the only action prints it again by name. A reset: it did not print, and Retry
// prints it.
TEST_F(SmartPrintTest, APartAStalledPrinterHeldIsOfferedByWhatItsAnswerWas)
{
    const struct
    {
        const char *name;
        bool resets;
        QString failure;
        bool retry;
        QString againLabel;
    } cases[] = {
        {"silent past its time-out", false,
         u"Check the kitchen printer: the KOT may have printed"_s, false, u"Print KOT again"_s},
        {"resets the held stream", true,
         u"Could not print on Receipt Printer: the KOT did not print (The printer reset the "
         u"connection before the job ended)"_s,
         true, QString()},
    };
    const QString printerId = addPrinter();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPrinter printer;
        printer.setMode(LoopbackPrinter::Mode::stall);
        PrinterManager::Dependencies deps;
        deps.makeConnection = [port = printer.port()](const PrinterProfile &p) {
            return std::make_shared<TcpPrinterConnection>(p.value, port,
                                                          std::chrono::milliseconds(1500));
        };
        PrinterManager::Timing timing;
        timing.retryPause = std::chrono::milliseconds(1);
        PrinterManager manager(deps, timing);
        PrinterManagerQueue managerQueue(manager);
        PdfReceiptService printing(profiles.get(), &managerQueue);
        screen = std::make_shared<RecordingPrintContext>();

        int heard = 0;
        syncWait(printing.smartPrint(screen, bill, ReceiptType::kot,
                                     [&heard](const PrintResult &) { ++heard; }));
        EXPECT_TRUE(screen->failures.isEmpty());
        if (c.resets)
            printer.hangUp();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->failures.isEmpty(); }, 10000));
        EXPECT_EQ(screen->failures, QStringList{c.failure});
        EXPECT_EQ(bool(screen->retries.first()), c.retry);
        EXPECT_EQ(screen->againLabels.first(), c.againLabel);
        EXPECT_EQ(bool(screen->printAgains.first()), !c.againLabel.isEmpty());
        EXPECT_EQ(heard, 1); // nothing printed late

        // The printer is back; the one action the toast offers prints the KOT once more.
        printer.resume();
        const int before = printer.connectionCount();
        (c.retry ? screen->retries.first() : screen->printAgains.first())();
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard == 2; }, 10000));
        EXPECT_EQ(printer.connectionCount(), before + 1);
    }
    Q_UNUSED(printerId)
}
