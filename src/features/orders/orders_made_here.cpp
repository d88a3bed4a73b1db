#include "features/orders/orders_made_here.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"

using namespace Qt::StringLiterals;

namespace {

const QString MadePrefix = u"made_here:"_s;
const QString MovedPrefix = u"moved:"_s;

Store *box()
{
    Store *store = HiveService::box(QString::fromLatin1(OrdersMadeHere::BoxName));
    return store && store->isOpen() ? store : nullptr;
}

} // namespace

void OrdersMadeHere::record(const QString &orderId)
{
    if (Store *store = box())
        store->putValue(MadePrefix + orderId, true);
}

bool OrdersMadeHere::contains(const QString &orderId)
{
    const Store *store = box();
    return store && store->value(MadePrefix + orderId).toBool();
}

void OrdersMadeHere::recordMove(const QString &fromOrderId, const QString &toOrderId)
{
    Store *store = box();
    if (!store)
        return;
    store->remove(MadePrefix + fromOrderId);
    store->putValue(MovedPrefix + fromOrderId, toOrderId);
}

std::optional<QString> OrdersMadeHere::movedTo(const QString &orderId)
{
    const Store *store = box();
    if (!store)
        return std::nullopt;
    const QJsonValue to = store->value(MovedPrefix + orderId);
    if (!to.isString())
        return std::nullopt;
    return to.toString();
}

QSet<QString> OrdersMadeHere::all()
{
    QSet<QString> ids;
    if (const Store *store = box()) {
        for (const QString &key : store->keys()) {
            if (key.startsWith(MadePrefix))
                ids.insert(key.mid(MadePrefix.size()));
        }
    }
    return ids;
}

int OrdersMadeHere::forgetAllBut(const QSet<QString> &running)
{
    Store *store = box();
    if (!store)
        return 0;
    int forgotten = 0;
    for (const QString &key : store->keys()) {
        const QString prefix = key.startsWith(MadePrefix)    ? MadePrefix
                               : key.startsWith(MovedPrefix) ? MovedPrefix
                                                             : QString();
        if (prefix.isEmpty() || running.contains(key.mid(prefix.size())))
            continue;
        store->remove(key);
        ++forgotten;
    }
    return forgotten;
}
