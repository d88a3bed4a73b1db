#include "checkout_fixture.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/stored_device_id.h"
#include "features/backup/backup_service.h"
#include "features/cloud/outbox.h"
#include "features/cloud/restore_gate.h"
#include "features/orders/order_service.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_service.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/sync/vendor_data_bootstrap_service.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

const QByteArray BackupKey =
    QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray BackupSalt = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

// The message a step that threw gave, or none when it did not throw.
template <typename Step> std::optional<QString> refusal(Step step)
{
    try {
        step();
    } catch (const AppException &error) {
        return error.message();
    }
    return std::nullopt;
}

} // namespace

// A till whose table bill had three teas (the account heard of all three) restores a backup
// from when the bill had two. Settled from that copy, the bill would be paid for two, and the
// third tea, which this till added before the restore, would be on no bill: the till closes
// bills again only once it has downloaded the account's data.
class RestoredTillTest : public CheckoutFixture
{
protected:
    void SetUp() override
    {
        CheckoutFixture::SetUp();
        floors = std::make_unique<FloorService>(box(FloorService::BoxName), *tables, &sync);
        roomStore = std::make_unique<RoomService>(box(RoomService::BoxName), &sync);
        bookings = std::make_unique<RoomBookingService>(
            box(RoomBookingService::BoxName), *roomStore, orders.get(), nullptr, &sync, &sync);
        shared = std::make_unique<SettingsService>(nullptr, nullptr, nullptr);
        syncWait(shared->loadSettings());
        VendorDataBootstrapService::Options options;
        options.download = [this]() -> QCoro::Task<QJsonObject> {
            if (whileDownloading)
                whileDownloading();
            co_return QJsonObject{{u"activeOrders"_s, accountOrders}};
        };
        options.flush = []() -> QCoro::Task<> { co_return; };
        bootstrap = std::make_unique<VendorDataBootstrapService>(
            options, SyncOwners{tables.get(), orders.get(), products.get(), floors.get(),
                                roomStore.get(), bookings.get(), shared.get()});
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName), &sync);
        cancels = std::make_unique<OrderService>(*orders, history.get(), audit.get(), tables.get(),
                                                 active.get());
    }
    void TearDown() override
    {
        cancels.reset();
        audit.reset();
        bootstrap.reset();
        shared.reset();
        bookings.reset();
        roomStore.reset();
        floors.reset();
        CheckoutFixture::TearDown();
    }
    // The application starts again on the same data folder.
    void restart()
    {
        TearDown();
        SetUp();
    }

    // Table 4 runs three teas; the backup was made when it had two. The account holds the bill
    // as it was before the restore. Answers the bill's id.
    QString restoredWithATeaLess()
    {
        tea = dish(u"p-tea"_s, u"Tea"_s, 20);
        const QString id = tableOrder(4, {line(tea, 2)}).orderId;
        const QByteArray file =
            syncWait(BackupService::buildEncryptedBackupString(BackupKey, BackupSalt));
        active->replaceOrderItems(id, {line(tea, 3)});
        accountOrders = QJsonArray{orders->getById(id)->toMap()};
        const BackupService::RestoreResult restored = syncWait(BackupService::restore(
            file, [](QByteArray) -> QCoro::Task<QByteArray> { co_return BackupKey; }));
        EXPECT_TRUE(restored.ok) << restored.error.toStdString();
        restart();
        EXPECT_EQ(teasOn(id), 2);
        return id;
    }
    // The teas the running bill holds here (-1: the bill runs no more).
    int teasOn(const QString &id) const
    {
        const std::optional<RestaurantOrder> order = orders->getById(id);
        return order ? order->items.value(0).qty : -1;
    }
    std::optional<QString> settleRefusal(const QString &id)
    {
        return refusal([&] { settle(id, paidInCash(id)); });
    }

    Product tea;
    QJsonArray accountOrders;
    std::function<void()> whileDownloading;
    std::unique_ptr<FloorService> floors;
    std::unique_ptr<RoomService> roomStore;
    std::unique_ptr<RoomBookingService> bookings;
    std::unique_ptr<SettingsService> shared;
    std::unique_ptr<VendorDataBootstrapService> bootstrap;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<OrderService> cancels;
};

TEST_F(RestoredTillTest, SettlesAndCancelsOnlyAfterItsFirstWholeDownloadSinceTheRestore)
{
    Outbox().claimFor(u"user-asha"_s);
    const QString id = restoredWithATeaLess();

    ASSERT_EQ(settleRefusal(id), QString::fromLatin1(RestoreGate::Message));
    const RestaurantOrder running = *orders->getById(id);
    EXPECT_EQ(refusal([&] { cancels->cancel(running, u"Owner"_s, u"Guest left"_s); }),
              QString::fromLatin1(RestoreGate::Message));
    ASSERT_EQ(teasOn(id), 2);
    EXPECT_FALSE(history->getOrderById(id).has_value());

    // The mark is kept in the data folder: a restart does not lift it.
    restart();
    EXPECT_EQ(settleRefusal(id), QString::fromLatin1(RestoreGate::Message));

    // The account's data brings the third tea back; the bill is then settled for all three.
    syncWait(bootstrap->refreshNow());
    EXPECT_EQ(teasOn(id), 3);
    EXPECT_EQ(settleRefusal(id), std::nullopt);
    ASSERT_TRUE(history->getOrderById(id).has_value());
    EXPECT_DOUBLE_EQ(history->getOrderById(id)->items->value(0).quantity, 3.0);
}

TEST_F(RestoredTillTest, ADownloadAskedBeforeARestoreLandedDoesNotLiftTheMark)
{
    Outbox().claimFor(u"user-asha"_s);
    const QString id = restoredWithATeaLess();
    // Another restore lands while the account's answer travels.
    whileDownloading = [] {
        HiveService::requireBox(QString::fromLatin1(StoredDeviceId::BoxName))
            .putValue(QString::fromLatin1(StoredDeviceId::RestoreGenerationKey),
                      QJsonValue(StoredDeviceId::restoreGeneration() + 1));
    };
    syncWait(bootstrap->refreshNow());
    ASSERT_EQ(settleRefusal(id), QString::fromLatin1(RestoreGate::Message));

    whileDownloading = {};
    syncWait(bootstrap->refreshNow());
    EXPECT_EQ(settleRefusal(id), std::nullopt);
}

// A till that was never signed in to an account has no account's data to wait for.
TEST_F(RestoredTillTest, ATillWithoutAnAccountSettlesRightAfterARestore)
{
    const QString id = restoredWithATeaLess();
    EXPECT_EQ(settleRefusal(id), std::nullopt);
    EXPECT_TRUE(history->getOrderById(id).has_value());
}
