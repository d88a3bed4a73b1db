/*
 * Exchanges the stored refresh token for a new pair and lets callers of refresh() share one
 * request. refresh() joins the flight in slot() or starts one; run() awaits doRefresh(), puts the
 * result on the shared InFlight and wakes the waiters. The slot is plain static state without a
 * lock, so callers belong on one thread.
 */
#include "features/cloud/token_refresh_service.h"

#include "core/exceptions/api_client_error.h"
#include "core/storage/secure_storage.h"
#include "core/utils/signal_await.h"
#include "features/cloud/api_client.h"

#include <QDebug>
#include <QJsonObject>
#include <QObject>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The refresh in flight, shared by every caller that asks meanwhile.
class InFlight final : public QObject
{
    Q_OBJECT
public:
    RefreshResult result;
    bool done = false;

Q_SIGNALS:
    void finished();
};

std::shared_ptr<InFlight> &slot()
{
    static std::shared_ptr<InFlight> inFlight;
    return inFlight;
}

// Takes the pointer by value, so its coroutine frame keeps the flight alive until finished() has
// been emitted.
QCoro::Task<> run(std::shared_ptr<InFlight> flight)
{
    try {
        flight->result = co_await TokenRefreshService::doRefresh();
    } catch (...) { // doRefresh maps every failure; this is only a guard
        flight->result = RefreshResult{RefreshOutcome::networkError, std::nullopt};
    }
    // The done flag and the empty slot come before the signal: a waiter that resumes inside the
    // emit and calls refresh() again starts a new flight instead of joining the ended one.
    flight->done = true;
    if (slot() == flight)
        slot().reset();
    Q_EMIT flight->finished();
}

} // namespace

QCoro::Task<RefreshResult> TokenRefreshService::refresh()
{
    std::shared_ptr<InFlight> flight = slot();
    if (!flight) {
        flight = std::make_shared<InFlight>();
        // Filled before run(), which may finish without suspending and must find the flight here
        // to clear it.
        slot() = flight;
        run(flight); // runs on by itself; its end is announced through `finished`
    }
    // A flight that ended inside run() has already emitted, and a wait for its signal would then
    // never return.
    if (!flight->done)
        co_await SignalAwait(flight.get(), &InFlight::finished);
    const RefreshResult result = flight->result; // a copy: every caller shares it
    co_return result;
}

QCoro::Task<RefreshResult> TokenRefreshService::doRefresh()
{
    const std::optional<QString> refreshToken = co_await SecureStorage::getRefreshToken();
    if (!refreshToken || refreshToken->isEmpty())
        co_return RefreshResult{RefreshOutcome::noToken, std::nullopt};

    QString unexpected;
    try {
        const QJsonObject body{{u"refresh_token"_s, *refreshToken}};
        const QString path = u"/auth/refresh"_s;
        const ApiResponse response = co_await ApiClient::plain().post(path, body);
        const JsonDocument data = response.data();
        const std::optional<QString> access = data.root()["access_token"].asString();
        const std::optional<QString> refresh = data.root()["refresh_token"].asString();
        // Both texts are needed before either is stored; a half answer leaves the stored pair as
        // it was.
        if (access && refresh) {
            co_await SecureStorage::saveToken(*access);
            co_await SecureStorage::saveRefreshToken(*refresh);
            co_return RefreshResult{RefreshOutcome::success, *access};
        }
        // The answer itself is never logged: it may hold a token.
        unexpected = u"the answer holds no access_token and refresh_token texts"_s;
    } catch (const ApiClientError &e) {
        if (!e.hasResponse()) {
            qWarning().noquote() << u"❌ Token refresh — server unreachable: "_s +
                                        QString::fromUtf8(e.what());
            co_return RefreshResult{RefreshOutcome::networkError, std::nullopt};
        }
        qWarning().noquote() << u"❌ Token refresh rejected by server: "_s +
                                    QString::number(e.statusCode());
        co_return RefreshResult{RefreshOutcome::rejected, std::nullopt};
    } catch (const std::exception &e) {
        unexpected = QString::fromUtf8(e.what());
    }
    qWarning().noquote() << u"❌ Token refresh — unexpected error: "_s + unexpected;
    co_return RefreshResult{RefreshOutcome::networkError, std::nullopt};
}

#include "token_refresh_service.moc"
