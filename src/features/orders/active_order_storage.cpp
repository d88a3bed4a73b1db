/*
 * Keeps one order id in the settings store so it can outlast the process. Saving and clearing go
 * through a shared helper that looks up the store, skips the work when there is none, and turns a
 * standard exception into a logged warning. Restoring reads the store directly and reports no id
 * unless a string is found.
 */
#include "features/orders/active_order_storage.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"

#include <QDebug>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

Store *settingsBox()
{
    return HiveService::box(QString::fromLatin1(ActiveOrderStorage::BoxName));
}

template <typename Write> void write(const char *job, Write apply)
{
    Store *box = settingsBox();
    if (!box)
        return;
    try {
        apply(*box);
    } catch (const std::exception &e) {
        qWarning().noquote() << u"⚠️ %1 failed: %2"_s.arg(QLatin1String(job),
                                                          QString::fromUtf8(e.what()));
    }
}

} // namespace

void ActiveOrderStorage::saveActiveOrderId(const QString &orderId)
{
    write("Saving the active order id", [&](Store &box) {
        const QString key = QString::fromLatin1(Key);
        if (box.value(key) != QJsonValue(orderId)) // each write is a commit to the disk
            box.putValue(key, orderId);
    });
}

std::optional<QString> ActiveOrderStorage::restoreActiveOrderId()
{
    Store *box = settingsBox();
    if (!box || !box->isOpen())
        return std::nullopt;
    const QJsonValue value = box->value(QString::fromLatin1(Key));
    // A missing key or a value of another type counts as no id, but a stored empty string is
    // returned as it is.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

void ActiveOrderStorage::clearActiveOrderId()
{
    write("Clearing the active order id",
          [](Store &box) { box.remove(QString::fromLatin1(Key)); });
}
