/*
 * Opens the receipt preview panel over temporary storage and checks the sample bill, the text laid
 * out from it and the logo, for given settings. A test that needs a certain printer stores its
 * profile before it opens the panel, because the panel reads its paper width from the default
 * profile. Later edits go to the open panel through setSettings. The bill comes from
 * buildSampleReceiptData and the visible text from receiptText, so figures and layout can be
 * checked apart.
 */
#include "features/printing/ui/live_receipt_preview.h"

#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "design/theme/theme_applier.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/receipt_formatter.h"
#include "features/printing/ui/logo_preview.h"
#include "features/printing/ui/receipt_paper_frame.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class LiveReceiptPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ThemeApplier::install();
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        // The repository gets the address of an open box, so init must have finished first. The
        // second argument yields no PrinterConfig, so a test starts without any printer.
        profiles = std::make_unique<PrinterProfileRepository>(
            &HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName)),
            [] { return std::optional<PrinterConfig>(); });
    }
    void TearDown() override
    {
        // The repository still points to a box of HiveService, so it goes before the service is
        // reset.
        profiles.reset();
        HiveService::resetForTesting();
    }
    // A panel as the settings screen shows it, with its printer look-up done.
    std::unique_ptr<LiveReceiptPreview> open(const AppSettings &settings)
    {
        // The panel gets a bare pointer to the repository. The tests keep panels in locals, which
        // are gone before TearDown frees it.
        auto panel = std::make_unique<LiveReceiptPreview>(settings, nullptr, profiles.get());
        panel->resize(LiveReceiptPreview::PanelWidth, 800);
        panel->show();
        QCoreApplication::processEvents();
        return panel;
    }

    TempDataFolder folder;
    FakeKeychain keychain{false};
    std::unique_ptr<PrinterProfileRepository> profiles;
};

} // namespace

TEST_F(LiveReceiptPreviewTest, TheSampleBillFollowsTheSettings)
{
    struct Case
    {
        const char *name;
        QString businessName;
        bool gstEnabled;
        std::optional<double> rate;
        // Differs from the switch: GST counts only when it is on and the rate is above zero. On
        // without a rate, or on at 0, both expect false.
        bool gstApplies;
        // The tax is taken on the 490 subtotal: at 18 percent it is 88.2, which gives 578.2. The
        // percentage is kept even when GST is off, so the last case expects 18 with no tax and a
        // total of 490.
        double gstPercent, tax, total;
        // The name is shown trimmed, and one that is empty or only blanks gives way to the
        // placeholder.
        QString shownName, shownTotal;
    };
    const Case cases[] = {
        {"GST off", u"Spice Route"_s, false, std::nullopt, false, 0, 0, 490, u"Spice Route"_s,
         u"490.00"_s},
        {"5 percent", u"  Spice Route "_s, true, 5.0, true, 5, 24.5, 514.5, u"Spice Route"_s,
         u"514.50"_s},
        {"18 percent", u"Spice Route"_s, true, 18.0, true, 18, 88.2, 578.2, u"Spice Route"_s,
         u"578.20"_s},
        {"GST on without a rate", u""_s, true, std::nullopt, false, 0, 0, 490,
         u"Your Restaurant Name"_s, u"490.00"_s},
        {"GST on at 0", u"   "_s, true, 0.0, false, 0, 0, 490, u"Your Restaurant Name"_s,
         u"490.00"_s},
        {"GST off keeps the rate", u"Spice Route"_s, false, 18.0, false, 18, 0, 490,
         u"Spice Route"_s, u"490.00"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.businessName = c.businessName;
        settings.gstEnabled = c.gstEnabled;
        settings.gstRate = c.rate;
        const auto panel = open(settings);
        const ReceiptData bill = panel->buildSampleReceiptData();
        EXPECT_EQ(bill.gstEnabled, c.gstApplies);
        EXPECT_DOUBLE_EQ(bill.gstPercent, c.gstPercent);
        EXPECT_DOUBLE_EQ(bill.originalSubtotal, 490);
        EXPECT_DOUBLE_EQ(bill.discountedGst, c.tax);
        EXPECT_DOUBLE_EQ(bill.finalTotal, c.total);
        EXPECT_DOUBLE_EQ(bill.displayTotal(), c.total);
        EXPECT_EQ(bill.restaurantName, c.shownName);
        // Always the same sample: a dine-in bill with nothing paid, discounted or rounded.
        EXPECT_EQ(bill.orderId, u"PREVIEW"_s);
        EXPECT_TRUE(bill.isDining);
        EXPECT_EQ(bill.items.size(), 3);
        EXPECT_TRUE(bill.paymentEntries.isEmpty());
        EXPECT_EQ(bill.discountAmount, 0);
        EXPECT_EQ(bill.serviceChargeAmount, 0);
        EXPECT_EQ(bill.roundOff, 0);
        // The text has two decimals, so the total 514.5 has to appear as 514.50.
        const QString shown = panel->receiptText();
        EXPECT_TRUE(shown.contains(c.shownName));
        EXPECT_TRUE(shown.contains(u"GRAND TOTAL"_s));
        EXPECT_TRUE(shown.contains(c.shownTotal)) << shown.toStdString();
    }
}

TEST_F(LiveReceiptPreviewTest, LaysOutAtTheDefaultPrintersWidthAndRedrawsOnEveryEdit)
{
    AppSettings settings;
    settings.businessName = u"Spice Route"_s;
    auto panel = open(settings);
    // No profile is stored yet, and the panel then assumes 80mm paper with 48 characters to a
    // line.
    EXPECT_EQ(panel->widthText(), u"80mm"_s);
    EXPECT_EQ(panel->receipt()->paperWidth(), std::nullopt); // fills the panel
    // The expected text comes from the same formatter and bill, so this pins the line width and
    // not the wording.
    EXPECT_EQ(panel->receiptText(), ReceiptFormatter::previewCustomer(
                                        panel->buildSampleReceiptData(), 48));

    PrinterProfile narrow = PrinterProfile::create();
    narrow.capabilities = PrinterCapabilities::forPaperWidth(58);
    profiles->saveProfile(narrow);
    // A new panel is opened so that its printer look-up runs after the save; 58mm paper then gives
    // 32 characters.
    panel = open(settings);
    EXPECT_EQ(panel->widthText(), u"58mm"_s);
    EXPECT_EQ(panel->receiptText(), ReceiptFormatter::previewCustomer(
                                        panel->buildSampleReceiptData(), 32));

    settings.businessName = u"Chai Point"_s;
    settings.address = u"  12 MG Road "_s;
    // No events are processed after this call, so the new text must be in place when it returns.
    panel->setSettings(settings);
    EXPECT_TRUE(panel->receiptText().contains(u"Chai Point"_s));
    EXPECT_TRUE(panel->receiptText().contains(u"12 MG Road"_s));
    EXPECT_FALSE(panel->receiptText().contains(u"Spice Route"_s));
}

TEST_F(LiveReceiptPreviewTest, TheLogoFollowsThePathAlone)
{
    QTemporaryDir dir;
    const QString logo = dir.filePath(u"logo.png"_s);
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(logo));
    // The default printer cannot print a logo: the preview shows it all the same.
    PrinterProfile printer = PrinterProfile::create();
    printer.capabilities.supportsRasterLogo = false;
    profiles->saveProfile(printer);

    AppSettings settings;
    // A path of blanks counts as no logo, so no LogoPreview is created at all.
    settings.logoPath = u"   "_s;
    auto panel = open(settings);
    EXPECT_EQ(panel->findChild<LogoPreview *>(), nullptr);
    settings.logoPath = logo;
    panel->setSettings(settings);
    auto *shown = panel->findChild<LogoPreview *>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->hasImage());
    settings.logoPath = dir.filePath(u"gone.png"_s); // missing: left out, no message
    panel->setSettings(settings);
    // The widget is looked up again, since setSettings may have replaced the earlier one. Having
    // no widget and having one without an image both pass.
    shown = panel->findChild<LogoPreview *>();
    EXPECT_TRUE(shown == nullptr || !shown->hasImage());
}
