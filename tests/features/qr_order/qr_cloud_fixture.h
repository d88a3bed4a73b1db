#pragma once

#include "qr_order_fixture.h"

#include "core/storage/secure_storage.h"
#include "features/cloud/api_client.h"
#include "features/qr_order/qr_cloud_relay_service.h"
#include "features/qr_order/qr_menu_sync_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/qr_order_cloud.h"
#include "support/manual_timers.h"


// The relay and the menu publisher over real stores, the local cloud on 127.0.0.1 with the
// session token "access-1" stored and accepted, and reconnect waits on timers the test moves.
// Menu uploads are recorded, not sent.
class QrCloudFixture : public QrOrderFixture
{
protected:
    void SetUp() override
    {
        QrOrderFixture::SetUp();
        SecureStorage::resetForTesting();
        ApiClient::setCloudApiRoot(cloud.apiRoot());
        cloud.requireAccessToken(QStringLiteral("access-1"));
        syncWait(SecureStorage::saveToken(QStringLiteral("access-1")));
        menu = std::make_unique<QrMenuSyncService>(
            *products, *shared,
            [this](QJsonObject body) -> QCoro::Task<> {
                uploads << body;
                co_return;
            },
            timers.factory());
        relay = std::make_unique<QrCloudRelayService>(*shared, *tables, menu.get(), &alerts,
                                                      timers.factory(), [this] { return jitter; });
    }
    void TearDown() override
    {
        relay.reset();
        menu.reset();
        ApiClient::setCloudApiRoot({});
        SecureStorage::resetForTesting();
        QrOrderFixture::TearDown();
    }

    bool waitUntil(const std::function<bool()> &done) { return posCloud.waitUntil(done); }
    // Starts the relay and waits until the cloud has accepted it.
    void connectRelay()
    {
        relay->start();
        ASSERT_TRUE(waitUntil([this] {
            return posCloud.tillsConnected() == 1 &&
                   relay->state() == QrCloudRelayService::State::connected;
        }));
    }
    // A stored table with its QR token.
    QString tableWithToken(int number)
    {
        addTable(number);
        return tables->getOrCreateQrToken(number);
    }
    // The acks the till sent for `requestId`, once `count` have come.
    QList<QJsonObject> acksFor(const QString &requestId, int count = 1)
    {
        const auto acks = [&] {
            QList<QJsonObject> found;
            for (const QJsonObject &ack : posCloud.receivedOfType(QStringLiteral("order_ack"))) {
                if (ack.value(QStringLiteral("request_id")).toString() == requestId)
                    found << ack;
            }
            return found;
        };
        waitUntil([&] { return acks().size() >= count; });
        return acks();
    }
    // What the till sent after a ping has been answered: everything before it has been handled.
    void roundTrip()
    {
        const qsizetype pongs = posCloud.receivedOfType(QStringLiteral("pong")).size();
        posCloud.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("ping")}});
        ASSERT_TRUE(waitUntil([&] {
            return posCloud.receivedOfType(QStringLiteral("pong")).size() > pongs;
        }));
    }

    LoopbackCloudServer cloud;
    QrOrderCloud posCloud{cloud};
    ManualTimers timers;
    int jitter = 0;
    QList<QJsonObject> uploads;
    std::unique_ptr<QrMenuSyncService> menu;
    std::unique_ptr<QrCloudRelayService> relay;
};
