/*
 * Builds a working catalogue for the import tests: storage in a temporary folder, the two
 * catalogue services over it, a local server in place of the cloud and a scripted file dialog. A
 * test calls pick() to write a file and make it the dialog's answer, then runs the static import
 * service, which reaches the fixture only through the hooks SetUp installs. TearDown removes those
 * hooks before it destroys the services they lead to.
 */
#pragma once

#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/storage/store.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/import/product_import_service.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/cloud/api_client.h"
#include "qstring_printer.h"
#include "support/fake_keychain.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

// Real catalogue stores in a fresh data folder behind the import service, the loopback cloud
// account as the API root with a signed-in session, and an open-file dialog the test answers.
class ImportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Storage state is static and outlives a test, so leftovers are dropped before init().
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
        syncWait(HiveService::init());
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        ProductImportService::setProductService(products.get());
        // Each call records the extensions it was offered; an empty picked plays a dialog closed
        // without a choice.
        ProductImportService::setOpenFilePicker([this](QStringList extensions)
                                                    -> QCoro::Task<std::optional<PickedFile>> {
            offered.append(extensions);
            std::optional<PickedFile> answer = picked; // co_return of a member would move it out
            co_return answer;
        });
        // The keychain and the server get the same token, so requests pass as signed in.
        keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionToken), QStringLiteral("access-0"));
        server.requireAccessToken(QStringLiteral("access-0"));
        ApiClient::setCloudApiRoot(server.apiRoot());
    }
    void TearDown() override
    {
        ApiClient::setCloudApiRoot({});
        ProductImportService::setOpenFilePicker({});
        ProductImportService::setProductService(nullptr);
        // products holds a raw pointer to movements, so it has to go first.
        products.reset();
        movements.reset();
        SecureStorage::resetForTesting();
        HiveService::resetForTesting();
    }

    static Store &box(const char *name) { return HiveService::requireBox(QString::fromLatin1(name)); }

    // Writes a file into the test's folder and makes it the one the dialog answers.
    QString pick(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.root() + u'/' + name;
        // WriteOnly truncates, so a test can pick the same name again with new bytes.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        picked = PickedFile{path, name};
        return path;
    }

    static ImportRow row(const QString &name, double price, const QString &category)
    {
        ImportRow r;
        r.name = name;
        r.price = price;
        r.category = category;
        return r;
    }

    // Members are destroyed in reverse order, so the sync recorder outlives the services that
    // point to it.
    TempDataFolder folder;
    FakeKeychain keychain{true};
    RecordingSync sync;
    LoopbackCloudServer server;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::optional<PickedFile> picked;
    QList<QStringList> offered;
};
