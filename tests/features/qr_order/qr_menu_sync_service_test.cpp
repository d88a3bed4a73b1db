#include "qr_order_fixture.h"

#include "core/storage/secure_storage.h"
#include "features/cloud/api_client.h"
#include "features/qr_order/qr_menu_sync_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/qr_order_cloud.h"
#include "support/log_capture.h"
#include "support/manual_timers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The menu publisher over real stores, posting to the local cloud, on timers the test moves.
class QrMenuSyncTest : public QrOrderFixture
{
protected:
    void SetUp() override
    {
        QrOrderFixture::SetUp();
        SecureStorage::resetForTesting();
        ApiClient::setCloudApiRoot(cloud.apiRoot());
        cloud.requireAccessToken(u"access-1"_s);
        syncWait(SecureStorage::saveToken(u"access-1"_s));
        sync = std::make_unique<QrMenuSyncService>(*products, *shared, QrMenuSyncService::Upload{},
                                                   timers.factory());
    }
    void TearDown() override
    {
        sync.reset();
        ApiClient::setCloudApiRoot({});
        SecureStorage::resetForTesting();
        QrOrderFixture::TearDown();
    }

    // Runs the event loop until the publisher has no upload on its way.
    void settle()
    {
        QDeadlineTimer deadline(10000);
        while (sync->isUploading() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        ASSERT_FALSE(sync->isUploading());
    }
    QStringList publishedIds() const
    {
        QStringList ids;
        const std::optional<QJsonObject> menu = posCloud.menuOf();
        if (!menu)
            return ids;
        for (const QJsonValue &category : menu->value(u"categories"_s).toArray()) {
            for (const QJsonValue &product : category[u"products"_s].toArray())
                ids << product[u"id"_s].toString();
        }
        return ids;
    }

    LoopbackCloudServer cloud;
    QrOrderCloud posCloud{cloud};
    ManualTimers timers;
    std::unique_ptr<QrMenuSyncService> sync;
};

} // namespace

TEST_F(QrMenuSyncTest, TenSavesASecondApartUploadOnceFourSecondsAfterTheLast)
{
    sync->start();
    sync->start(); // a second start follows the catalogue once, not twice
    for (int i = 1; i <= 10; ++i) {
        addDish(u"p%1"_s.arg(i), 100 + i);
        timers.advance(1s);
    }
    // The tenth save was a second ago: nothing has gone out.
    EXPECT_EQ(cloud.countOf(u"/qr-order/menu-sync"_s), 0);
    timers.advance(2999ms);
    EXPECT_EQ(cloud.countOf(u"/qr-order/menu-sync"_s), 0);
    timers.advance(1ms);
    settle();

    EXPECT_EQ(cloud.countOf(u"/qr-order/menu-sync"_s), 1);
    EXPECT_EQ(publishedIds().size(), 10);
    const QJsonObject body = cloud.requestsTo(u"/qr-order/menu-sync"_s).first().json();
    EXPECT_EQ(body.keys(), (QStringList{u"categories"_s, u"restaurant_name"_s}));
    EXPECT_EQ(body[u"restaurant_name"_s].toString(), u"Spice Route"_s);
    EXPECT_EQ(body[u"categories"_s][0][u"products"_s][0][u"foodType"_s].toString(), u"veg"_s);
    EXPECT_EQ(cloud.requestsTo(u"/qr-order/menu-sync"_s).first().header("Authorization"), "access-1");
}

TEST_F(QrMenuSyncTest, StopDropsThePendingUploadAndStartAloneUploadsNothing)
{
    sync->start();
    addDish(u"p1"_s, 100);
    timers.advance(2s);
    sync->stop();
    timers.advance(10s);
    addDish(u"p2"_s, 100); // not followed while stopped
    sync->start();
    timers.advance(10s);
    EXPECT_FALSE(timers.anyArmed());
    EXPECT_EQ(cloud.countOf(u"/qr-order/menu-sync"_s), 0);

    addDish(u"p3"_s, 100); // followed again
    timers.advance(4s);
    settle();
    EXPECT_EQ(publishedIds(), (QStringList{u"p1"_s, u"p2"_s, u"p3"_s}));
}

TEST_F(QrMenuSyncTest, FailuresAreLoggedAndNotRetried)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        int requests; // that reach the cloud
    };
    const Case cases[] = {
        {"the cloud fails", [this] { cloud.setMode(LoopbackCloudServer::Mode::serverError); }, 1},
        {"the cloud refuses the token", [this] { cloud.requireAccessToken(u"other"_s); }, 1},
        {"signed out: nothing is sent", [] { syncWait(SecureStorage::clearToken()); }, 0},
    };
    addDish(u"p1"_s, 100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cloud.setMode(LoopbackCloudServer::Mode::normal);
        cloud.requireAccessToken(u"access-1"_s);
        syncWait(SecureStorage::saveToken(u"access-1"_s));
        cloud.clearRequests();
        c.arrange();

        LogCapture log;
        syncWait(sync->syncNow());
        EXPECT_EQ(log.matching(u"QR menu sync failed: "_s).size(), 1);
        EXPECT_FALSE(timers.anyArmed()); // no retry of its own
        // A refused token may start one refresh of the session; no second menu goes out.
        EXPECT_EQ(cloud.countOf(u"/qr-order/menu-sync"_s), c.requests);
        EXPECT_FALSE(posCloud.menuOf().has_value());
    }
}

// Uploads the test lets through by hand, one per release(), so that changes can arrive while one
// is on its way.
class GatedUploads
{
public:
    QList<QJsonObject> bodies;
    int open = 0; // uploads on their way now
    int maxOpen = 0;

    QrMenuSyncService::Upload upload()
    {
        return [this](QJsonObject body) -> QCoro::Task<> {
            bodies << body;
            maxOpen = std::max(maxOpen, ++open);
            co_await qCoro(&m_gate, &QObject::objectNameChanged);
            --open;
        };
    }
    void release() { m_gate.setObjectName(QString::number(++m_releases)); }

private:
    QObject m_gate; // each new name lets the waiting uploads through
    int m_releases = 0;
};

TEST_F(QrMenuSyncTest, AChangeDuringAnUploadSendsOneMoreAfterIt)
{
    GatedUploads gate;
    QrMenuSyncService gated(*products, *shared, gate.upload(), timers.factory());
    addDish(u"p1"_s, 100);
    gated.syncNow();
    ASSERT_EQ(gate.bodies.size(), 1);

    // Two more changes, each asking for an upload, while the first is still on its way.
    addDish(u"p2"_s, 100);
    gated.syncNow();
    addDish(u"p3"_s, 100);
    gated.syncNow();
    EXPECT_EQ(gate.bodies.size(), 1);

    gate.release(); // the first lands; the one owed goes out, built now
    ASSERT_TRUE(posCloud.waitUntil([&] { return gate.bodies.size() == 2; }));
    gate.release();
    ASSERT_TRUE(posCloud.waitUntil([&] { return !gated.isUploading(); }));
    EXPECT_EQ(gate.bodies.size(), 2);
    EXPECT_EQ(gate.maxOpen, 1);
    EXPECT_EQ(gate.bodies.last()[u"categories"_s][0][u"products"_s].toArray().size(), 3);
}
