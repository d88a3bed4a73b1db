#include "app/app_initializer.h"

#include "core/app/freed_memory.h"
#include "core/app/session_services.h"
#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"
#include "features/account/auth_repository.h"
#include "features/account/auth_state.h"
#include "features/account/sign_in_services.h"
#include "features/backup/backup_manager.h"
#include "features/backup/backup_service.h"
#include "features/catalogue/product_service.h"
#include "features/checkout/startup_repair.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/history/closed_order_follower.h"
#include "features/history/order_storage_service.h"
#include "features/inventory/cash_reconciliation_service.h"
#include "features/orders/left_over_lines.h"
#include "features/orders/table_order_reconciler.h"
#include "features/qr_order/qr_cloud_ordering_control.h"
#include "features/settings/settings_service.h"
#include "features/support/support_ticket_service.h"
#include "features/sync/device_sync_service.h"
#include "features/sync/sync_owners.h"
#include "features/sync/vendor_data_bootstrap_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// How long after the start-up's own work the freed memory goes back to the system.
constexpr int StartSettledMs = 3000;

class BuiltSessionServices final : public SessionServices
{
public:
    QCoro::Task<> preloadRecentMonths() override
    {
        OrderStorageService &history = OrderStorageService::instance();
        QCoro::Task<> preloading = history.preloadRecentMonths();
        co_await std::move(preloading);
        history.indexListedMonthsInBackground(); // runs on by itself, logging its failures
    }
    QCoro::Task<> checkAndBackupIfNeeded() override
    {
        co_await BackupManager::instance().checkAndBackupIfNeeded();
    }
    QCoro::Task<> checkSupportTickets() override
    {
        co_await SupportTicketService::instance().checkNow();
    }
};

template <typename T> std::optional<QJsonObject> mapOf(const std::optional<T> &record)
{
    if (!record)
        return std::nullopt;
    return record->toMap();
}

// The outbox re-reads a pending table, floor, product or running order by key when it flushes.
void registerRecordLookups(VendorDataSyncService &cloud)
{
    cloud.setLookup(u"table"_s, [](const QString &id) -> std::optional<QJsonObject> {
        bool ok = false;
        const int number = id.toInt(&ok);
        return ok ? mapOf(TableService::instance().getTable(number)) : std::nullopt;
    });
    cloud.setLookup(u"floor"_s, [](const QString &id) {
        return mapOf(FloorService::instance().getById(id));
    });
    cloud.setLookup(u"product"_s, [](const QString &id) {
        return mapOf(ProductService::instance().getById(id));
    });
    cloud.setLookup(u"order"_s, [](const QString &id) {
        return mapOf(OrderRepository::instance().getById(id));
    });
    cloud.setClosedOrders([](const QString &id) -> std::optional<QString> {
        const std::optional<OrderStatus> status = OrderRepository::instance().closedStatus(id);
        return status ? std::optional<QString>(statusWord(*status)) : std::nullopt;
    });
}

QCoro::Task<> switchCloudOrdering(QCoro::Task<> step)
{
    try {
        co_await std::move(step);
    } catch (...) {
        qWarning().noquote() << u"Switching cloud ordering failed: "_s +
                                    AppException::from(std::current_exception()).message();
    }
}

// What signing in and out starts and stops in this build: device sync, the periodic refresh,
// cloud ordering and the first download; at sign-out the support tickets are forgotten and Drive
// is disconnected.
class BuiltSignInServices final : public SignInServices
{
public:
    void startDeviceSync() override { DeviceSyncService::instance().start(); }
    void stopDeviceSync() override { DeviceSyncService::instance().stop(); }
    void restartPeriodicRefresh() override
    {
        VendorDataBootstrapService::instance().startPeriodicRefresh();
    }
    void stopPeriodicRefresh() override { VendorDataBootstrapService::instance().stopPeriodicRefresh(); }
    void startCloudOrdering() override
    {
        QrCloudOrderingControl *control = QrCloudOrderingControl::installed();
        if (control && SettingsService::instance().getSettings().qrOrderingCloudEnabled)
            switchCloudOrdering(control->start());
    }
    void stopCloudOrdering() override
    {
        if (QrCloudOrderingControl *control = QrCloudOrderingControl::installed())
            switchCloudOrdering(control->stop());
    }
    QCoro::Task<> bootstrapIfNeeded() override
    {
        co_await VendorDataBootstrapService::instance().bootstrapIfNeeded();
    }
    QCoro::Task<> disconnectDrive() override { co_await BackupManager::instance().disconnectDrive(); }
    void forgetSignedOutAccount() override { SupportTicketService::instance().reset(); }
};

} // namespace

void AppInitializer::registerSignInServices()
{
    static BuiltSignInServices services;
    SignInServices::setInstance(&services);
}

void AppInitializer::registerBuiltServices()
{
    registerSignInServices();
    static BuiltSessionServices services;
    SessionServices::setInstance(&services);
    registerSyncServices();
    // The account's settings, portal and one-time-code endpoints and session.
    AuthRepository::registerAsEndpoints();
}

void AppInitializer::registerSyncServices()
{
    // The cloud account: the record owners' push with its outbox and the records it re-reads.
    VendorDataSyncService::registerAsPush();
    // The device-sync channel: the owners' broadcasts and the footer's online status.
    DeviceSyncService::registerShared();
    registerRecordLookups(VendorDataSyncService::instance());
    // A refused push takes the account's copy at once: nothing is edited meanwhile on the copy
    // that lost.
    VendorDataSyncService::instance().setRefusedCopy(
        [](const QString &kind, const QString &id, const std::optional<QJsonObject> &current) {
            RemoteApply::refusedCopy(SyncOwners{}, kind, id, current);
        });
    VendorDataSyncService::instance().setVoidRefundAccepted([](const QJsonObject &state) {
        const QString orderId = state.value(u"orderId"_s).toString();
        OrderStorageService::instance().markVoidRefundSynced(orderId, state);
        DeviceSyncService::instance().broadcastClosedOrderChange(orderId, state);
    });
    // A table opened on two devices that could not reach each other ends with one bill.
    TableOrderReconciler::instance().start();
    // Lines put here on a bill closed elsewhere without them go on a running bill of its party.
    LeftOverLines::instance().start();
    // Bills closed on another device reach this history, and every figure of the day, at once.
    ClosedOrderFollower::instance();
    // So do the voids and refunds given there.
    QObject::connect(&DeviceSyncService::instance(), &DeviceSyncService::closedOrderChangedElsewhere,
                     &ClosedOrderFollower::instance(), &ClosedOrderFollower::schedule,
                     Qt::UniqueConnection);
    // Every till's cash-outs and counts come live over the device channel; each refresh also
    // takes in the day's from the account, for what a till missed while apart. At most once a
    // minute, however often the refresh runs.
    QObject::connect(&VendorDataBootstrapService::instance(),
                     &VendorDataBootstrapService::periodicRefreshDone, [] {
                         static QElapsedTimer last;
                         if (last.isValid() && last.elapsed() < 60000)
                             return;
                         last.start();
                         CashReconciliationService &drawer = CashReconciliationService::instance();
                         QCoro::Task<int> cashOuts = drawer.pullDayCashOuts();
                         QCoro::Task<int> counts = drawer.pullFromCloud();
                         Q_UNUSED(cashOuts); // each runs on; its failure is logged
                         Q_UNUSED(counts);
                     });
    // A bill settled here and, out of reach, on another device too: its record says so.
    // (Marking is idempotent, so a second registration does no harm.)
    QObject::connect(&VendorDataSyncService::instance(), &VendorDataSyncService::settledTwice,
                     [](const QString &orderId, const QJsonObject &, const QJsonObject &account) {
                         if (const std::optional<QDateTime> other =
                                 IsoTime::parse(account.value(u"billedAt"_s).toString()))
                             OrderStorageService::instance().markSettledTwice(orderId, *other);
                     });
    // Lines the table check moved onto a bill settled here, paid on their own bill elsewhere too:
    // the settled bill's record says so.
    QObject::connect(
        &TableOrderReconciler::instance(), &TableOrderReconciler::movedLinesSettledTwice,
        [](const QString &paidOrderId, const QString &settledOrderId, double amount) {
            OrderStorageService::instance().markLinesPaidTwice(settledOrderId, paidOrderId, amount);
        });
    // A restore never brings back as running a bill closed here since the backup was made, nor
    // one deleted or let go here since (it would run here alone, a ghost no other till shows).
    BackupService::setClosedOrderCheck([](const QString &orderId) {
        OrderRepository &orders = OrderRepository::instance();
        if (orders.closedStatus(orderId))
            return true;
        if (orders.hasTombstone(orderId) && !orders.getById(orderId))
            return true;
        const std::optional<OrderRecord> filed =
            OrderStorageService::instance().getOrderById(orderId);
        return filed && (filed->isPaid() || filed->status == u"cancelled"_s);
    });
}

std::optional<QString> AppInitializer::runStartupRepair(StartupRepair *repair)
{
    try {
        // Before the check: its saves are then queued for the account instead of going to the
        // push's stand-in, which sends nothing and keeps nothing.
        registerSyncServices();
        return StartupRepair::notice((repair ? *repair : StartupRepair::instance()).run());
    } catch (...) {
        qWarning().noquote() << u"Start-up check failed: "_s +
                                    AppException::from(std::current_exception()).message();
    }
    return std::nullopt;
}

QCoro::Task<> AppInitializer::run()
{
    co_await SessionServices::instance().preloadRecentMonths();
    // What the start-up's decoding, indexing and first download left free goes back to the
    // system once the home screen has settled.
    QTimer::singleShot(StartSettledMs, qApp, &FreedMemory::releaseInBackground);
    // A due backup can upload a year of bills: it runs on while the home screen opens.
    AppLifecycleHandler::ensureRegistered().startBackupCheck();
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

void AppLifecycleHandler::startBackupCheck()
{
    backupCheck();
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
