/*
 * Fills a data folder with a sample menu and 24 paid bills dated today. It points the environment
 * at the chosen folder, starts storage there, and writes through the real product and order
 * services, so the data is stored the way the program stores it. The services share boxes handed
 * out by HiveService and must be gone before it is reset. The recording sync takes the place of
 * the real one throughout.
 */
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_storage_service.h"
#include "models/payment_entry.h"
#include "support/recording_sync.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Not a test: a helper that fills a data folder with the sample menu (some dishes tracked, a few
// low or out of stock) and a day of paid bills (cash, UPI and split), to look at the Inventory
// and Cash Reconciliation sections on real data. Run it on purpose:
//   KAVREL_SEED_ROOT=/tmp/kavrel-demo test_features_inventory_ui
//       --gtest_also_run_disabled_tests --gtest_filter='*SeedShopDay*'
// then start Kavrel with LOCALAPPDATA=/tmp/kavrel-demo/local
// XDG_CONFIG_HOME=/tmp/kavrel-demo/config.
TEST(BackOfficeDemoData, DISABLED_SeedShopDay)
{
    const QString root = qEnvironmentVariable("KAVREL_SEED_ROOT");
    ASSERT_FALSE(root.isEmpty()) << "set KAVREL_SEED_ROOT to the folder to fill";
    // Both variables must be set before init(), which opens the storage. The reset comes in
    // between, so that nothing opened earlier in this process is reused.
    qputenv("LOCALAPPDATA", QDir(root).filePath(u"local"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(root).filePath(u"config"_s).toUtf8());
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    {
        RecordingSync sync; // nothing leaves the machine
        // Built before the product service, which keeps a pointer to it, and so destroyed after
        // it.
        StockMovementService movements(HiveService::requireBox(u"stockMovementsBox"_s), &sync);
        ProductService products(
            HiveService::requireBox(QString::fromLatin1(ProductService::BoxName)),
            HiveService::requireBox(QString::fromLatin1(ProductService::CategoriesBoxName)),
            &movements, &sync, &sync);
        products.setActorSource([] { return QString(); });
        // A folder that already has products keeps them as they are, so a second run does not undo
        // changes made by hand.
        if (products.getAll().isEmpty()) {
            products.seedTrialProducts();
            int n = 0;
            for (Product p : products.getAll()) {
                p.costPrice = 20 + (n * 7) % 120;
                // Every sixth product is made scarce: numbers 0, 12, 24 and so on have none left,
                // and 6, 18, 30 and so on have 3. The others keep the stock they were seeded with.
                if (n % 6 == 0)
                    p.stockQuantity = n % 12 == 0 ? 0 : 3;
                products.save(p);
                ++n;
            }
        }

        DailySummaryService summaries(
            HiveService::requireBox(QString::fromLatin1(DailySummaryService::BoxName)));
        OrderStorageService history(
            HiveService::requireBox(QString::fromLatin1(OrderStorageService::MetadataBoxName)),
            summaries);
        // Bills start at 09:00 and follow every 20 minutes, so the last of the 24 is at 16:40.
        const QDateTime open = QDateTime(QDate::currentDate(), QTime(9, 0));
        for (int i = 0; i < 24; ++i) {
            // The number is padded to three digits, from DEMO-001 to DEMO-024. The ids depend only
            // on the date and the position, so a second run on the same day builds the same ones.
            const QString id = u"ORD-%1-DEMO-%2"_s.arg(QDate::currentDate().toString(u"yyMMdd"_s))
                                   .arg(i + 1, 3, 10, QChar(u'0'));
            // Totals vary without chance: bill 0 is 180 and bill 7 is 180 + 59 = 239. None is
            // below 180, so the card part of a split bill, the total less 100 in cash, is at least
            // 80.
            const double total = 180.0 + (i * 137) % 900;
            QList<PaymentEntry> paid;
            if (i % 3 == 0)
                paid = {{PaymentMethod::cash, total}};
            else if (i % 3 == 1)
                paid = {{PaymentMethod::upi, total}};
            else
                paid = {{PaymentMethod::cash, 100.0}, {PaymentMethod::card, total - 100.0}};
            // There is no tax, discount or service charge, so the original, discounted and final
            // amounts are all the same total, and the payment entries add up to it as well.
            const QJsonObject record{
                {u"id"_s, id},
                {u"orderId"_s, id},
                {u"createdAt"_s, open.addSecs(i * 1200).toString(Qt::ISODateWithMs)},
                {u"context"_s, QJsonObject{{u"orderType"_s, u"quickBill"_s}}},
                {u"items"_s, QJsonArray{QJsonObject{{u"productId"_s, u"demo"_s},
                                                    {u"productName"_s, u"Thali"_s},
                                                    {u"quantity"_s, 1},
                                                    {u"lineTotal"_s, total}}}},
                {u"financialSummary"_s,
                 QJsonObject{{u"originalSubtotal"_s, total},
                             {u"originalGst"_s, 0.0},
                             {u"originalTotal"_s, total},
                             {u"discountedSubtotal"_s, total},
                             {u"discountedGst"_s, 0.0},
                             {u"discountAmount"_s, 0.0},
                             {u"serviceChargeAmount"_s, 0.0},
                             {u"finalTotal"_s, total},
                             {u"paymentEntries"_s, PaymentEntry::listToMap(paid)}}},
                {u"gstEnabled"_s, false},
                {u"gstPercent"_s, 0.0},
            };
            history.savePaidOrder(id, open.addSecs(i * 1200), record);
        }
        // Holds for a freshly seeded folder and also for one whose menu was kept, as long as it
        // has more than 50 products.
        EXPECT_GT(products.getAll().size(), 50);
    }
    // Runs after the block has destroyed the services, so none of them is left holding a box that
    // the reset closes.
    HiveService::resetForTesting();
}
