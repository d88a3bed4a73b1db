/*
 * Records stock changes as JSON in a store and answers questions about them by product or by
 * order. New movements are stored first and then passed to the cloud push, while movements pulled
 * from the cloud are only stored. The indexer registered in the constructor files each stored
 * movement under search terms, and the queries use those terms to avoid parsing the whole store.
 * Index and text hits are only candidates: the queries parse them and check the real fields before
 * using them.
 */
#include "features/catalogue/stock_movement_service.h"

#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/json_view.h"

#include <QCoreApplication>
#include <QUuid>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Text that does not parse is read as an empty view, so the caller gets a movement full of
// defaults instead of an error.
StockMovement readMovement(const QByteArray &json)
{
    const std::optional<JsonDocument> doc = JsonDocument::tryParse(json);
    return StockMovement::fromMap(doc ? doc->root() : JsonView());
}

// The product id a stored movement names. Stored maps are compact JSON, so the id is usually
// found as text right after its key; anything else (escapes, a number) takes the full reader.
QString productIdOf(const QByteArray &json)
{
    // The marker has no space after the colon, so it matches compact JSON only. A quote inside a
    // note is stored escaped and therefore cannot imitate it.
    static const QByteArray marker = QByteArrayLiteral("\"productId\":\"");
    const qsizetype at = json.indexOf(marker);
    if (at >= 0) {
        const qsizetype start = at + marker.size();
        const qsizetype end = json.indexOf('"', start);
        // A backslash means the raw bytes differ from the real id, so such text falls through to
        // the parser.
        if (end >= 0 && !std::memchr(json.constData() + start, '\\', size_t(end - start)))
            return QString::fromUtf8(json.constData() + start, end - start);
    }
    return readMovement(json).productId;
}

QString productTerm(const QString &productId)
{
    return u"product:"_s + productId;
}

// Stock given back to an order: few movements, looked up by order at start-up.
bool isReversal(StockChangeReason reason)
{
    return reason == StockChangeReason::voidReversal ||
           reason == StockChangeReason::refundReversal;
}

QString orderReasonTerm(StockChangeReason reason)
{
    return u"order:"_s + Enums::name(reason);
}

// The index the store keeps beside it: each movement under its product, and a reversal made
// for an order under its reason.
StoreIndexer movementIndexer()
{
    return StoreIndexer{1, [](const QString &, const QByteArray &json) {
        StoreIndexEntry indexed;
        indexed.terms.append(productTerm(productIdOf(json)));
        // A cheap text test that spares most movements a full parse. A note ending in the same
        // word also passes, which is why the parsed reason decides below.
        if (json.contains("Reversal\"")) {
            const StockMovement movement = readMovement(json);
            if (isReversal(movement.reason) && movement.orderId && !movement.orderId->isEmpty())
                indexed.terms.append(orderReasonTerm(movement.reason));
        }
        return indexed;
    }};
}

} // namespace

StockMovementService &StockMovementService::instance()
{
    // The application object owns the service. The null push is resolved when something is sent,
    // not here.
    static StockMovementService *service =
        new StockMovementService(HiveService::requireBox(QString::fromLatin1(BoxName)), nullptr,
                                 QCoreApplication::instance());
    return *service;
}

StockMovementService::StockMovementService(Store &box, VendorDataPush *cloud, QObject *parent)
    : QObject(parent), m_box(&box), m_cloud(cloud),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    // A second service on the same store keeps the indexer already registered. It must be in place
    // before any query, since lookups by product and reversal depend on its terms.
    if (!m_box->database().hasIndexer(*m_box))
        m_box->database().setIndexer(*m_box, movementIndexer());
    // Recording never emits the signal itself; it follows from the store's own change, which
    // covers remote movements too.
    connect(m_box, &Store::changed, this, &StockMovementService::movementsChanged);
}

StockMovementService::~StockMovementService() = default;

void StockMovementService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

StockMovement StockMovementService::record(const Record &args)
{
    // One record always gives one movement, so first() has something to return.
    return recordAll({args}).first();
}

QList<StockMovement> StockMovementService::recordAll(const QList<Record> &records)
{
    QList<StockMovement> movements;
    QList<QJsonObject> maps;
    // The map sorts entries by their random ids, so the two lists beside it keep the order of the
    // records for the answer and for the push.
    QMap<QString, QByteArray> entries;
    movements.reserve(records.size());
    maps.reserve(records.size());
    for (const Record &args : records) {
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
        QJsonObject map = movement.toMap();
        entries.insert(movement.id, Store::toJsonText(map));
        maps.append(std::move(map));
        movements.append(std::move(movement));
    }
    // An empty batch neither writes nor sends.
    if (entries.isEmpty())
        return movements;
    if (entries.size() == 1)
        m_box->put(entries.firstKey(), entries.first());
    else
        m_box->putAll(entries);
    // The push comes after the write, so a store that throws sends nothing. While a remote change
    // is being applied the push is skipped, or the change would be echoed back to the cloud.
    if (!SyncGuard::isApplyingRemote()) {
        VendorDataPush &cloud = m_cloud ? *m_cloud : VendorDataPush::instance();
        if (maps.size() == 1)
            cloud.pushStockMovement(maps.first());
        else
            cloud.pushStockMovements(maps);
    }
    return movements;
}

QHash<QString, QHash<QString, int>>
StockMovementService::unitsByOrder(StockChangeReason reason) const
{
    QHash<QString, QHash<QString, int>> byOrder;
    // Both routes below end here, where the parsed reason and order decide. Movements of +2 and +1
    // for one product in one order add up to 3.
    const auto add = [&](const QByteArray &json) {
        const StockMovement movement = readMovement(json);
        if (movement.reason == reason && movement.orderId && !movement.orderId->isEmpty())
            byOrder[*movement.orderId][movement.productId] += movement.delta;
    };
    if (!isReversal(reason)) {
        const QByteArray name = Enums::name(reason).toUtf8();
        m_box->forEach(false, [&](const QString &, const QByteArray &json) {
            // The name may occur anywhere in the text: "sale" is also found in a note saying
            // "wholesale", and add then drops that movement.
            if (json.contains(name))
                add(json);
            return true;
        });
        return byOrder;
    }
    for (const QString &key : m_box->database().keysWithTerm(*m_box, orderReasonTerm(reason)))
        if (const std::optional<QByteArray> json = m_box->get(key))
            add(*json);
    return byOrder;
}

QList<StockMovement> StockMovementService::getForProduct(const QString &productId) const
{
    QList<StockMovement> movements;
    for (const QString &key : m_box->database().keysWithTerm(*m_box, productTerm(productId))) {
        const std::optional<QByteArray> json = m_box->get(key);
        if (!json)
            continue;
        StockMovement movement = readMovement(*json);
        // The index took its id from raw text, so the parsed id is compared once more.
        if (movement.productId == productId)
            movements.append(std::move(movement));
    }
    // Sorting must come before the cut, or recent movements could be lost: of 130 movements the
    // 100 newest remain. Equal times keep the order in which the index gave them.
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
    // An id that is not text, such as a number, is turned into its text form, since the store is
    // keyed by strings.
    if (id.isString())
        key = id.toString();
    else if (!id.isUndefined() && !id.isNull())
        key = JsonDocument::fromValue(id).root().textForm();
    if (key.isEmpty())
        return;
    // The map is stored without passing through StockMovement, so keys that the type does not know
    // are kept.
    m_box->put(key, Store::toJsonText(map));
}
