#include "app/app_initializer.h"

#include "core/app/session_services.h"
#include "core/exceptions/app_exception.h"
#include "features/account/auth_repository.h"
#include "features/account/auth_state.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/history/order_storage_service.h"

#include <QDebug>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {

class BuiltSessionServices final : public SessionServices
{
public:
    QCoro::Task<> preloadRecentMonths() override
    {
        OrderStorageService::instance().preloadRecentMonths();
        co_return;
    }
    QCoro::Task<> checkAndBackupIfNeeded() override { co_return; }
    QCoro::Task<> checkSupportTickets() override { co_return; }
};

} // namespace

void AppInitializer::registerBuiltServices()
{
    static BuiltSessionServices services;
    SessionServices::setInstance(&services);
    // The cloud account: the record owners' push with its outbox, and the account's settings,
    // portal and one-time-code endpoints.
    VendorDataSyncService::registerAsPush();
    AuthRepository::registerAsEndpoints();
}

QCoro::Task<> AppInitializer::run()
{
    co_await SessionServices::instance().preloadRecentMonths();
    AppLifecycleHandler::ensureRegistered();
    co_await SessionServices::instance().checkAndBackupIfNeeded();
}

AppLifecycleHandler &AppLifecycleHandler::ensureRegistered()
{
    static AppLifecycleHandler *handler = [] {
        auto *h = new AppLifecycleHandler(nullptr, nullptr, qApp);
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, h,
                         &AppLifecycleHandler::onLifecycleChange);
        return h;
    }();
    return *handler;
}

AppLifecycleHandler::AppLifecycleHandler(SessionServices *services, AuthState *auth,
                                         QObject *parent)
    : QObject(parent), m_services(services), m_auth(auth)
{
}

SessionServices &AppLifecycleHandler::services() const
{
    return m_services ? *m_services : SessionServices::instance();
}

AuthState &AppLifecycleHandler::auth() const
{
    return m_auth ? *m_auth : AuthState::instance();
}

void AppLifecycleHandler::onLifecycleChange(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive)
        return;
    backupCheck();
    if (auth().status() == AuthStatus::loggedIn)
        supportCheck();
}

QCoro::Task<> AppLifecycleHandler::backupCheck()
{
    try {
        co_await services().checkAndBackupIfNeeded();
    } catch (...) {
        qDebug().noquote() << u"Scheduled backup failed: "_s +
                                  AppException::from(std::current_exception()).message();
    }
}

QCoro::Task<> AppLifecycleHandler::supportCheck()
{
    try {
        co_await services().checkSupportTickets();
    } catch (...) {
        qDebug().noquote() << u"Support ticket check failed: "_s +
                                  AppException::from(std::current_exception()).message();
    }
}
