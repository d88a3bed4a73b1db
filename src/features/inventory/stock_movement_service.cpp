/*
 * Keeps a log of stock changes as JSON in a key-value store, each under its movement id, and reads
 * it back by product or by order. Local changes enter through record, which also pushes them to
 * the cloud; those from the cloud enter through applyRemoteMovement and are only stored. An
 * in-memory index from product id to store keys is built by the first getForProduct, then kept up
 * to date by the store's changed signal and dropped when the store is cleared. unitsByOrder does
 * not use it and scans the whole store.
 */
#include "features/inventory/stock_movement_service.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/json_view.h"

#include <QCoreApplication>
#include <QUuid>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

StockMovementService &StockMovementService::instance()
{
    // The application object is the parent and deletes the service, so the reference must not be
    // used after the application is gone.
    static StockMovementService *service =
        new StockMovementService(HiveService::requireBox(QString::fromLatin1(BoxName)), nullptr,
                                 QCoreApplication::instance());
    return *service;
}

StockMovementService::StockMovementService(Store &box, VendorDataPush *cloud, QObject *parent)
    : QObject(parent), m_box(&box), m_cloud(cloud),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    connect(m_box, &Store::changed, this, [this](const QString &key) {
        // Until the index exists there is nothing to update, as the first getForProduct reads
        // every stored key anyway.
        if (m_byProduct)
            indexKey(key);
        emit movementsChanged();
    });
    connect(m_box, &Store::cleared, this, [this] { m_byProduct.reset(); });
}

StockMovementService::~StockMovementService() = default;

void StockMovementService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

StockMovement StockMovementService::record(const Record &args)
{
    StockMovement movement;
    movement.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    movement.timestamp = m_clock();
    movement.productId = args.productId;
    movement.productName = args.productName;
    movement.delta = args.delta;
    movement.resultingQuantity = args.resultingQuantity;
    movement.reason = args.reason;
    movement.actorName = args.actorName;
    movement.orderId = args.orderId;
    movement.note = args.note;
    const QJsonObject map = movement.toMap();
    m_box->put(movement.id, Store::toJsonText(map));
    // A change made while remote data is being applied is stored but not pushed, which would
    // otherwise echo it back to the cloud.
    if (!SyncGuard::isApplyingRemote())
        (m_cloud ? *m_cloud : VendorDataPush::instance()).pushStockMovement(map);
    return movement;
}

namespace {

StockMovement readMovement(const QByteArray &json)
{
    // Text that does not parse is passed on as an empty view, so one damaged entry does not stop a
    // scan at the parser.
    const std::optional<JsonDocument> doc = JsonDocument::tryParse(json);
    return StockMovement::fromMap(doc ? doc->root() : JsonView());
}

// The product id a stored movement names. Stored maps are compact JSON, so the id is usually
// found as text right after its key; anything else (escapes, a number) takes the full reader.
QString productIdOf(const QByteArray &json)
{
    // Quotes inside a JSON string are escaped, so a note that happens to contain this text cannot
    // match the marker.
    static const QByteArray marker = QByteArrayLiteral("\"productId\":\"");
    const qsizetype at = json.indexOf(marker);
    if (at >= 0) {
        const qsizetype start = at + marker.size();
        const qsizetype end = json.indexOf('"', start);
        // A backslash means the slice is not the plain id: for an id a"b, stored as a\"b, the
        // search stops at the escaped quote, and the full reader takes over.
        if (end >= 0 && !std::memchr(json.constData() + start, '\\', size_t(end - start)))
            return QString::fromUtf8(json.constData() + start, end - start);
    }
    return readMovement(json).productId;
}

} // namespace

// Call only while the index exists. It adds but never removes, so a key whose entry was deleted or
// moved to another product can stay in an old list; getForProduct drops such keys as it reads.
void StockMovementService::indexKey(const QString &key) const
{
    const std::optional<QByteArray> json = m_box->get(key);
    if (!json)
        return;
    QStringList &keys = (*m_byProduct)[productIdOf(*json)];
    if (!keys.contains(key))
        keys.append(key);
}

QHash<QString, QHash<QString, int>>
StockMovementService::unitsByOrder(StockChangeReason reason) const
{
    const QByteArray name = Enums::name(reason).toUtf8();
    QHash<QString, QHash<QString, int>> byOrder;
    m_box->forEach(false, [&](const QString &, const QByteArray &json) {
        // A cheap test on the raw bytes spares parsing most other entries. The name may also occur
        // elsewhere, such as in a note, so the parsed reason is compared again below.
        if (!json.contains(name))
            return true;
        const StockMovement movement = readMovement(json);
        // Deltas keep their sign, so -3 and +1 for the same order and product sum to -2. Movements
        // without an order id are left out.
        if (movement.reason == reason && movement.orderId && !movement.orderId->isEmpty())
            byOrder[*movement.orderId][movement.productId] += movement.delta;
        return true;
    });
    return byOrder;
}

QList<StockMovement> StockMovementService::getForProduct(const QString &productId) const
{
    if (!m_byProduct) {
        // The empty index must exist before the scan, since the callback writes into it.
        m_byProduct.emplace();
        m_box->forEach(false, [this](const QString &key, const QByteArray &json) {
            (*m_byProduct)[productIdOf(json)].append(key);
            return true;
        });
    }
    QList<StockMovement> movements;
    for (const QString &key : m_byProduct->value(productId)) {
        const std::optional<QByteArray> json = m_box->get(key);
        if (!json)
            continue;
        StockMovement movement = readMovement(*json);
        if (movement.productId == productId)
            movements.append(std::move(movement));
    }
    // Sorting comes before the cut so that the newest movements survive it; equal timestamps keep
    // their index order.
    std::stable_sort(
        movements.begin(), movements.end(),
        [](const StockMovement &a, const StockMovement &b) { return a.timestamp > b.timestamp; });
    if (movements.size() > HistoryLimit)
        movements.resize(HistoryLimit);
    return movements;
}

void StockMovementService::applyRemoteMovement(const QJsonObject &map)
{
    const QJsonValue id = map.value(u"id"_s);
    QString key;
    if (id.isString())
        key = id.toString();
    else if (!id.isUndefined() && !id.isNull())
        key = JsonDocument::fromValue(id).root().textForm();
    // Without an id there is no key to store under, so a missing, null or empty one drops the
    // movement silently.
    if (key.isEmpty())
        return;
    m_box->put(key, Store::toJsonText(map));
}
