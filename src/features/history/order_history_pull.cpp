#include "features/history/order_history_pull.h"

#include "core/exceptions/app_exception.h"
#include "features/cloud/session_epoch.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/history/order_storage_service.h"
#include "features/bill_arithmetic/paid_copy_cover.h"
#include "features/tables/order_repository.h"

#include <QDebug>
#include <QJsonArray>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// An empty bill a till let go reaches the account as its cancelled copy, so that every till
// drops it; it was never a bill, and History would list it as a cancelled ₹0 order.
bool isLetGoDraft(const QJsonObject &order)
{
    const auto empty = [&order](QStringView key) {
        const QJsonValue value = order.value(key);
        return value.isUndefined() || value.isNull() ||
               (value.isArray() && value.toArray().isEmpty());
    };
    return order.value(u"status"_s).toString().compare(u"cancelled"_s, Qt::CaseInsensitive) == 0 &&
           empty(u"items") && empty(u"paymentEntries");
}

} // namespace

OrderHistoryPull::OrderHistoryPull(PageFetch fetch, OrderStorageService *history,
                                   OrderRepository *orders)
    : m_fetch(std::move(fetch)), m_history(history),
      m_orders(orders || history ? orders : &OrderRepository::instance())
{
    if (!m_fetch)
        m_fetch = [](QDateTime from, QDateTime to, int page) {
            return VendorDataSyncService::instance().fetchOrderHistory(from, to, page);
        };
}

bool OrderHistoryPull::fileable(const QJsonObject &order, OrderStorageService &history) const
{
    if (order.value(u"status"_s).toString().compare(u"paid"_s, Qt::CaseInsensitive) != 0)
        return true;
    const QString orderId = order.value(u"orderId"_s).toString();
    std::optional<RestaurantOrder> running =
        m_orders && !orderId.isEmpty() ? m_orders->getById(orderId) : std::nullopt;
    if (running && OrderRepository::isClosedStatus(running->status))
        running.reset();
    // A bill that no longer runs here is filed as the account holds it when it carries no
    // tenders: older builds' paid copies have none, and the history of past days must not lose
    // them. Tenders that fall short of the bill are no settle of it.
    const RestaurantOrder paid = PaidCopyCover::read(order);
    if ((!running && paid.paymentEntries.isEmpty()) || PaidCopyCover::covers(paid, running))
        return true;
    // Filed here as paid already: the copy brings its voids and refunds, not its revenue.
    if (const std::optional<OrderRecord> filed = history.getOrderById(orderId);
        filed && filed->isPaid())
        return true;
    qWarning().noquote() << u"History pull: paid copy of order %1 left out: its payments do not "
                            "cover the bill as this till holds it"_s.arg(orderId);
    return false;
}

QCoro::Task<int> OrderHistoryPull::pull(QDateTime from, QDateTime to)
{
    const quint64 session = SessionEpoch::instance().current();
    int received = 0;
    for (int page = 0; page < MaxPages; ++page) {
        QCoro::Task<QList<QJsonObject>> read = m_fetch(from, to, page);
        const QList<QJsonObject> orders = co_await std::move(read);
        if (!SessionEpoch::instance().isCurrent(session)) {
            qInfo().noquote() << u"Closed orders arrived after their session ended: nothing of "
                                 "them was applied"_s;
            break;
        }
        received += int(orders.size());
        OrderStorageService &history = m_history ? *m_history : OrderStorageService::instance();
        for (const QJsonObject &order : orders) {
            if (isLetGoDraft(order))
                continue;
            try {
                if (!fileable(order, history))
                    continue;
                history.applyRemoteHistoryOrder(order);
            } catch (const std::exception &error) {
                const auto *app = dynamic_cast<const AppException *>(&error);
                qWarning().noquote()
                    << u"Order history apply failed: "_s +
                           (app ? app->message() : QString::fromUtf8(error.what()));
            }
        }
        if (orders.size() < PageSize)
            break;
    }
    co_return received;
}
