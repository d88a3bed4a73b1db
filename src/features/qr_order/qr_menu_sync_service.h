#pragma once

#include "core/utils/one_shot_timer.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class ProductService;
class QrOrderShared;

// Keeps the cloud account's copy of the public menu current for the cloud ordering page: the
// menu goes to POST /qr-order/menu-sync 4 seconds after the catalogue stops changing, and at
// each connection of the cloud relay.
//
// Body: {"restaurant_name", "categories"} of the public menu, the categories unchanged.
//
// Uploads are single-flight: one request at a time, and a call while one is on its way sends one
// more after it, built then, so the last menu the cloud receives is the newest (two requests in
// flight could arrive the other way round). Failures are logged, never retried on their own.
class QrMenuSyncService final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds UploadDelay{4000};
    static constexpr auto Path = "/qr-order/menu-sync";

    // Sends one body; throws on failure. Empty: the cloud account's client, while signed in.
    using Upload = std::function<QCoro::Task<>(QJsonObject body)>;

    static QrMenuSyncService &instance();
    QrMenuSyncService(ProductService &products, QrOrderShared &menu, Upload upload = {},
                      OneShotTimerFactory timers = {}, QObject *parent = nullptr);
    ~QrMenuSyncService() override;

    // Follows the catalogue's menu version (once, however often called). Uploads nothing itself.
    void start();
    // Stops following and drops a pending upload; one on its way completes.
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }

    // Uploads now, or once more after the upload on its way. Never fails to its caller: a failure
    // is the log line "QR menu sync failed: <error>".
    QCoro::Task<> syncNow();
    // Whether an upload is on its way.
    [[nodiscard]] bool isUploading() const { return m_uploading; }

    // The upload body of a public menu document.
    [[nodiscard]] static QJsonObject uploadBody(const QJsonObject &publicMenu);

signals:
    // After each upload attempt, whether the cloud accepted it.
    void uploadFinished(bool ok);

private:
    void onMenuChanged();
    static QCoro::Task<> postToCloud(QJsonObject body);

    ProductService &m_products;
    QrOrderShared &m_menu;
    Upload m_upload;
    std::unique_ptr<OneShotTimer> m_debounce;
    QMetaObject::Connection m_menuConnection;
    bool m_running = false;
    bool m_uploading = false;
    bool m_again = false; // a newer menu is owed after the upload on its way
};
