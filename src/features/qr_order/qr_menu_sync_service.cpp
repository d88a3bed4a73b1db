/*
 * Uploads the public menu after catalogue changes and whenever syncNow() is called. A change
 * starts the debounce timer, the timer calls syncNow(), and that hands a freshly built body to
 * m_upload, which is postToCloud() unless the constructor got another. m_uploading and m_again
 * turn overlapping calls into one loop. syncNow() does not look at m_running, so it uploads even
 * when the catalogue is not being followed.
 */
#include "features/qr_order/qr_menu_sync_service.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/log_channels.h"
#include "features/catalogue/product_service.h"
#include "features/cloud/api_client.h"
#include "features/cloud/cloud_session.h"
#include "features/qr_order/qr_order_shared.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

QrMenuSyncService &QrMenuSyncService::instance()
{
    // Owned by the application object, which must exist before the first call.
    static auto *service = new QrMenuSyncService(ProductService::instance(),
                                                 QrOrderShared::instance(), {}, {},
                                                 QCoreApplication::instance());
    return *service;
}

QrMenuSyncService::QrMenuSyncService(ProductService &products, QrOrderShared &menu, Upload upload,
                                     OneShotTimerFactory timers, QObject *parent)
    : QObject(parent), m_products(products), m_menu(menu),
      m_upload(upload ? std::move(upload) : Upload(&QrMenuSyncService::postToCloud)),
      m_debounce(timers ? timers() : makeEventLoopTimer())
{
}

QrMenuSyncService::~QrMenuSyncService() = default;

void QrMenuSyncService::start()
{
    if (m_running)
        return;
    m_running = true;
    m_menuConnection = connect(&m_products, &ProductService::menuVersionChanged, this,
                               &QrMenuSyncService::onMenuChanged);
}

void QrMenuSyncService::stop()
{
    m_running = false;
    disconnect(m_menuConnection);
    m_debounce->stop();
}

void QrMenuSyncService::onMenuChanged()
{
    // Each change starts the wait anew: changes at 0, 1 and 3 seconds give one upload at 7
    // seconds.
    m_debounce->start(UploadDelay, [this] { syncNow(); });
}

QJsonObject QrMenuSyncService::uploadBody(const QJsonObject &publicMenu)
{
    return QJsonObject{{u"restaurant_name"_s, publicMenu.value(u"restaurantName"_s)},
                       {u"categories"_s, publicMenu.value(u"categories"_s)}};
}

QCoro::Task<> QrMenuSyncService::syncNow()
{
    if (m_uploading) {
        // A flag and not a count: three calls during one upload lead to a single further one.
        m_again = true;
        co_return;
    }
    m_uploading = true;
    do {
        // Cleared before the body is built, so a call made from here on gets another round with a
        // newer menu.
        m_again = false;
        bool ok = false;
        QString failure;
        try {
            // Named first: GCC 12 mishandles temporaries inside a co_await expression.
            QCoro::Task<> upload = m_upload(uploadBody(m_menu.publicMenuJson()));
            co_await std::move(upload);
            // Reached only when the upload did not throw. Failures end in the catch, so the loop
            // goes on and m_uploading is always reset.
            ok = true;
        } catch (...) {
            failure = AppException::from(std::current_exception()).message();
        }
        if (!ok)
            qCWarning(logQrOrder).noquote() << u"QR menu sync failed: "_s + failure;
        // m_uploading is still true here, so a slot that calls syncNow() directly only asks for
        // another round.
        Q_EMIT uploadFinished(ok);
    } while (m_again);
    m_uploading = false;
}

QCoro::Task<> QrMenuSyncService::postToCloud(QJsonObject body)
{
    // Signed out there is no token to send, and a request without one would only start a refresh.
    const bool signedIn = co_await CloudSession::isSignedIn();
    // The exception reaches syncNow(), which logs it and reports the upload as failed.
    if (!signedIn)
        throw AppException(u"not signed in"_s);
    const QString path = QString::fromLatin1(Path);
    const QJsonValue json(body);
    co_await ApiClient::client().post(path, json);
}
