#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/printing/printer_profile_repository.h"
#include "support/recording_sync.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Not a test: a helper that fills a data folder with the sample menu, to look at the billing
// screen on real data. Run it on purpose:
//   KAVREL_SEED_ROOT=/tmp/kavrel-demo test_features_billing_ui
//       --gtest_also_run_disabled_tests --gtest_filter='*SeedSampleMenu*'
// (KAVREL_SEED_PRINTER=127.0.0.1 also sets up a default network printer there),
// then start Kavrel with LOCALAPPDATA=/tmp/kavrel-demo/local XDG_CONFIG_HOME=/tmp/kavrel-demo/config.
TEST(BillingDemoData, DISABLED_SeedSampleMenu)
{
    const QString root = qEnvironmentVariable("KAVREL_SEED_ROOT");
    ASSERT_FALSE(root.isEmpty()) << "set KAVREL_SEED_ROOT to the folder to fill";
    qputenv("LOCALAPPDATA", QDir(root).filePath(u"local"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(root).filePath(u"config"_s).toUtf8());
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    {
        RecordingSync sync; // nothing leaves the machine
        StockMovementService movements(HiveService::requireBox(u"stockMovementsBox"_s), &sync);
        ProductService products(HiveService::requireBox(QString::fromLatin1(ProductService::BoxName)),
                                HiveService::requireBox(QString::fromLatin1(ProductService::CategoriesBoxName)),
                                &movements, &sync, &sync);
        products.setActorSource([] { return QString(); });
        if (products.getAll().isEmpty())
            products.seedTrialProducts();
        EXPECT_GT(products.getAll().size(), 50);
        // With KAVREL_SEED_PRINTER (an address such as 127.0.0.1) a network printer there
        // becomes the default.
        const QString printer = qEnvironmentVariable("KAVREL_SEED_PRINTER");
        if (!printer.isEmpty()) {
            PrinterProfileRepository profiles(
                &HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName)),
                [] { return std::optional<PrinterConfig>(); });
            PrinterProfile profile = PrinterProfile::create();
            profile.name = u"Counter Printer"_s;
            profile.value = printer;
            profiles.saveProfile(profile);
            ASSERT_TRUE(profiles.getDefaultProfile());
        }
    }
    HiveService::resetForTesting();
}
