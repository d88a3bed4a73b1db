#pragma once

#include "models/cart_item.h"
#include "models/restaurant_order.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

// What this device knows for certain about the running orders it made, kept in a store of its
// own that is never sent anywhere nor carried in a backup: the orders created here ("made_here:"
// + order id), and the orders whose lines were moved onto another order ("moved:" + order id ->
// that order), and the lines of orders closed elsewhere without them ("left_over:" + order id).
// An order id names a device as well, but any device can write any id: only these
// records say "made here". Written inside the caller's step, so a record lands with the change it
// describes.
class OrdersMadeHere final
{
public:
    OrdersMadeHere() = delete;

    static constexpr auto BoxName = "ordersMadeHereBox";
    // Where older builds kept these records; they are moved out at first use.
    static constexpr auto FormerBoxName = "metadataBox";

    // A key of these records (in this store, or in the former one).
    [[nodiscard]] static bool isItsKey(const QString &key);

    // The order was created on this device. Nothing without the store (a device that never
    // opened it records nothing, and nothing is then moved for it).
    static void record(const QString &orderId);
    [[nodiscard]] static bool contains(const QString &orderId);

    // The order's lines went onto `toOrderId`: it is no longer counted as made here, and the
    // move is never made again.
    static void recordMove(const QString &fromOrderId, const QString &toOrderId);
    [[nodiscard]] static std::optional<QString> movedTo(const QString &orderId);
    // The lines a move put on `toOrderId`, kept while that order runs: should the moved order
    // turn out paid elsewhere, what it was paid with is taken off again.
    static void recordMovedLines(const QString &fromOrderId, const QString &toOrderId,
                                 const QList<CartItem> &lines);
    struct MovedLines
    {
        QString toOrderId;
        QList<CartItem> lines;
    };
    [[nodiscard]] static std::optional<MovedLines> movedLines(const QString &fromOrderId);
    static void forgetMovedLines(const QString &fromOrderId);

    // Lines this device put on an order that was closed elsewhere without them: the order as
    // it ran here, holding only those lines, kept until they are on a running bill.
    static void recordLeftOver(const RestaurantOrder &lines);
    [[nodiscard]] static QList<RestaurantOrder> leftOverToPlace();
    // The left-over lines of `fromOrderId` are on `toOrderId` now.
    static void recordLeftOverPlaced(const QString &fromOrderId, const QString &toOrderId);
    // Each order whose left-over lines were placed, and where.
    [[nodiscard]] static QMap<QString, QString> leftOverPlaced();
    // Left-over units of `fromOrderId` that its close saw after all (`units`, by kind): off the
    // record while they wait to be placed; once placed, owed back from the bill they went on.
    static void recordLeftOverTakenBack(const QString &fromOrderId,
                                        const QMap<QString, qint64> &units);
    struct LeftOverTakeBack
    {
        QString fromOrderId;
        QString onOrderId;
        QMap<QString, qint64> units; // by kind
    };
    [[nodiscard]] static QList<LeftOverTakeBack> leftOverToTakeBack();
    static void forgetLeftOverTakeBack(const QString &fromOrderId);

    // The ids of the orders recorded as made here.
    [[nodiscard]] static QSet<QString> all();

    // Drops the records of orders that no longer run here (for moved lines: whose target no
    // longer runs). Answers how many went.
    static int forgetAllBut(const QSet<QString> &running);
};
