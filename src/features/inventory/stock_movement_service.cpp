#include "features/inventory/stock_movement_service.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/json_view.h"

#include <QCoreApplication>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

StockMovementService &StockMovementService::instance()
{
    static StockMovementService *service = new StockMovementService(
        HiveService::requireBox(QString::fromLatin1(BoxName)), nullptr,
        QCoreApplication::instance());
    return *service;
}

StockMovementService::StockMovementService(Store &box, VendorDataPush *cloud, QObject *parent)
    : QObject(parent), m_box(&box), m_cloud(cloud),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    connect(m_box, &Store::changed, this, &StockMovementService::movementsChanged);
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
    if (!SyncGuard::isApplyingRemote())
        (m_cloud ? *m_cloud : VendorDataPush::instance()).pushStockMovement(map);
    return movement;
}

QList<StockMovement> StockMovementService::getForProduct(const QString &productId) const
{
    QList<StockMovement> movements;
    for (const QByteArray &value : m_box->values()) {
        const std::optional<JsonDocument> doc = JsonDocument::tryParse(value);
        StockMovement movement = StockMovement::fromMap(doc ? doc->root() : JsonView());
        if (movement.productId == productId)
            movements.append(std::move(movement));
    }
    std::stable_sort(movements.begin(), movements.end(),
                     [](const StockMovement &a, const StockMovement &b) {
                         return a.timestamp > b.timestamp;
                     });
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
    if (key.isEmpty())
        return;
    m_box->put(key, Store::toJsonText(map));
}
