#pragma once

#include "features/catalogue/stock_movement.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Store;
class VendorDataPush;

// The history of stock changes, kept in `stockMovementsBox` under each movement's id (read from
// disk on demand, with an index by product beside it). Movements are history only: nothing here
// changes a product's stock, and nothing deletes a movement.
class StockMovementService final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto BoxName = "stockMovementsBox";
    static constexpr int HistoryLimit = 100;

    using Clock = std::function<QDateTime()>; // now (local)

    static StockMovementService &instance();
    // Null push: the process-wide one.
    explicit StockMovementService(Store &box, VendorDataPush *cloud = nullptr,
                                  QObject *parent = nullptr);
    ~StockMovementService() override;

    void setClock(Clock clock);

    struct Record
    {
        QString actorName;
        int delta = 0;
        std::optional<QString> note;
        std::optional<QString> orderId;
        QString productId;
        QString productName;
        StockChangeReason reason = StockChangeReason::manualEdit;
        int resultingQuantity = 0;
    };
    // Stores a new movement (fresh version-4 UUID, now) and, unless a remote change is being
    // applied, hands its map to the cloud push without waiting. A store failure throws and
    // nothing is sent. Answers the stored movement.
    StockMovement record(const Record &args);
    // The same for several movements: stored in one write and handed to the cloud push
    // together (a batch of products saved with their stock). Answers them in order.
    QList<StockMovement> recordAll(const QList<Record> &records);

    // The product's movements, newest first, at most HistoryLimit. Reads only that product's
    // movements, found through the index kept beside the store.
    [[nodiscard]] QList<StockMovement> getForProduct(const QString &productId) const;

    // Per order, the units its movements of that reason changed stock by (product id -> sum of
    // the deltas). For the reversals (void, refund) only their movements are read, found
    // through the index; any other reason takes one pass over the store.
    [[nodiscard]] QHash<QString, QHash<QString, int>> unitsByOrder(StockChangeReason reason) const;

    // Stores a movement pulled from the cloud account as it came, replacing one of the same id;
    // a map without a non-empty id is ignored. Nothing is sent back.
    void applyRemoteMovement(const QJsonObject &map);

signals:
    void movementsChanged();

private:
    Store *m_box;
    VendorDataPush *m_cloud;
    Clock m_clock;
};
