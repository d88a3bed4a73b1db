#include "features/history/history_range_reader.h"

#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/storage/store_cipher.h"
#include "core/utils/run_in_background.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"

#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QObject>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

PeriodOrders HistoryRangeReader::read(OrderStorageService &history, const QDateTime &start,
                                      const std::optional<QDateTime> &end, int pageSize,
                                      int maxOrders, const Progress &progress)
{
    PeriodOrders read;
    for (int page = 0; read.orders.size() < maxOrders; ++page) {
        const QList<OrderRecord> chunk = history.fetchOrders(start, page, pageSize, end, false);
        read.orders.append(chunk);
        if (progress)
            progress(int(read.orders.size()));
        if (chunk.size() < pageSize)
            break;
    }
    history.attributeRefundsToPeriod(read.orders, start, end);
    read.voided = history.fetchVoided(start, end);
    return read;
}

namespace {

// What the worker needs to open the stores on a connection of its own.
struct Snapshot
{
    QString folder;
    QString metadataName;
    std::optional<QByteArray> metadataKey;
    QHash<QString, std::optional<QByteArray>> monthKeys; // store name -> its cipher's key
};

// Kept out of the coroutine: GCC 12 cannot put string literals in a coroutine frame.
QString threadName()
{
    return u"history-read"_s;
}

std::optional<QByteArray> keyOf(const Store &store)
{
    return store.cipher() ? std::optional(store.cipher()->key()) : std::nullopt;
}

} // namespace

QCoro::Task<PeriodOrders>
HistoryRangeReader::readInBackground(OrderStorageService &history, QDateTime start,
                                     std::optional<QDateTime> end, int pageSize, int maxOrders,
                                     Progress progress, std::function<void()> onWorker)
{
    Snapshot snapshot;
    const Store &metadata = history.metadataStore();
    snapshot.folder = QFileInfo(metadata.database().filePath()).absolutePath();
    snapshot.metadataName = metadata.name();
    snapshot.metadataKey = keyOf(metadata);
    for (const QString &name : history.getAllOrderBoxes()) {
        Store &month = history.openBoxIfNeeded(name);
        // A missing index is built off this thread too; only its rows are written here.
        QCoro::Task<> preparing = month.database().prepareIndexInBackground(month);
        co_await std::move(preparing);
        snapshot.monthKeys.insert(name, keyOf(month));
    }

    // Progress crosses back to this thread; once this frame is gone, nothing more arrives.
    auto relay = std::make_unique<QObject>();
    QObject *target = relay.get();
    const auto report = [target, progress](int ordersRead) {
        if (progress)
            QMetaObject::invokeMethod(
                target, [progress, ordersRead] { progress(ordersRead); }, Qt::QueuedConnection);
    };

    // Named, not temporaries of the co_await expression: GCC 12 destroys those twice.
    auto work = [snapshot, start, end, pageSize, maxOrders, report, onWorker] {
            if (onWorker)
                onWorker();
            // Every object of this connection is made and ended on this thread.
            LocalDatabase db(snapshot.folder, 5000);
            std::vector<std::unique_ptr<StoreCipher>> ciphers;
            const auto cipherOf = [&ciphers](const std::optional<QByteArray> &key) {
                if (!key)
                    return static_cast<const StoreCipher *>(nullptr);
                ciphers.push_back(std::make_unique<StoreCipher>(*key));
                return static_cast<const StoreCipher *>(ciphers.back().get());
            };
            const StoreCipher *metadataCipher = cipherOf(snapshot.metadataKey);
            Store *metadata = db.openReadThroughStore(snapshot.metadataName, metadataCipher);
            // Reads never touch the day summaries; the service only needs one to exist.
            DailySummaryService summaries(*metadata);
            OrderHistoryEvents events;
            OrderStorageService worker(
                *metadata, summaries,
                [&](const QString &name) -> Store & {
                    if (Store *open = db.openedStore(name))
                        return *open;
                    const auto known = snapshot.monthKeys.constFind(name);
                    return *db.openReadThroughStore(
                        name, known != snapshot.monthKeys.constEnd() ? cipherOf(*known)
                                                                     : metadataCipher);
                },
                &events);
            return HistoryRangeReader::read(worker, start, end, pageSize, maxOrders, report);
        };
    QCoro::Task<PeriodOrders> reading = runInBackground(std::move(work), threadName());
    PeriodOrders read = co_await std::move(reading);
    co_return read;
}
