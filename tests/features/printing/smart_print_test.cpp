#include "features/printing/pdf_receipt_service.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/tcp_printer_connection.h"

#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "support/fake_keychain.h"
#include "support/loopback_printer.h"
#include "support/recording_print_context.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>

#include <memory>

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
