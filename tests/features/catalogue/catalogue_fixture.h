/*
 * Runs the product service on actual stores while the world around it (sync, clock, staff name) is
 * replaced by members a test can set or read. SetUp opens the stores before the services that
 * refer to them, and TearDown drops the services before the stores are reset. The static builders
 * only make Product values; nothing is stored until a test passes one to products->save.
 */
#pragma once

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "support/fake_keychain.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>

#include <memory>

// Real catalogue and movement stores in a fresh data folder, the product and movement services
// over them, a recorder of what they send, a UTC clock and an active staff name the test sets.
class CatalogueFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // HiveService keeps its state statically, so whatever an earlier test left is dropped
        // before init.
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        // Both lambdas read the members when called, so a test can change utcNow or staff between
        // two steps without setting the sources again.
        products->setClock([this] { return utcNow; });
        products->setActorSource([this] { return staff; });
    }
    void TearDown() override
    {
        // The product service holds a plain pointer to the movements, so it goes first.
        products.reset();
        movements.reset();
        HiveService::resetForTesting();
    }

    static Store &box(const char *name) { return HiveService::requireBox(QString::fromLatin1(name)); }

    static Product dish(const QString &id, const QString &name, const QString &category,
                        const QString &businessType = QStringLiteral("Food"))
    {
        // Price and food type are fixed because these tests do not depend on them; the id is
        // overwritten so that a test can name it later.
        Product product(name, 100, category, businessType, FoodType::veg);
        product.id = id;
        return product;
    }
    static Product tracked(const QString &id, int stock, int threshold = 10)
    {
        Product product = dish(id, QStringLiteral("Item ") + id, QStringLiteral("Starters"));
        product.trackInventory = true;
        product.stockQuantity = stock;
        product.lowStockThreshold = threshold;
        return product;
    }

    // Declared first and therefore destroyed last, after every member that may still use the
    // folder.
    TempDataFolder folder;
    FakeKeychain keychain{false};
    RecordingSync sync;
    QDateTime utcNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
    QString staff;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
};
