#pragma once

#include "models/customer_details_result.h"
#include "models/table_model.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class Store;
class TableService;

// One reservation of one table. Stored in "tableReservations" under the table number, its keys
// in a fixed order; "time", "date", a top-level "customerName" and "phone" of earlier versions
// are read where the current keys are missing.
struct TableReservation
{
    int tableNumber = 0;
    std::optional<QDateTime> reservationTime; // local: the day and the time of day
    std::optional<QDateTime> reservationDate; // local: the day
    std::optional<int> guests;
    std::optional<QString> notes;
    CustomerDetailsResult customer;
    std::optional<QString> groupId;

    // The stored form: "tableNumber", "reservationTime", "reservationDate", "guests", "notes",
    // "customer" ("name", "phone", "tableNo", "attendant", "isDining", "reservationTime",
    // "guests", "notes") and "groupId", in that order, absent values as null.
    [[nodiscard]] QByteArray toJsonText() const;
};

// The reservation records and their history. Both stores stay on this device: nothing here is
// sent to the cloud account or to other devices.
class ReservationService final
{
public:
    static constexpr auto BoxName = "tableReservations";
    static constexpr auto HistoryBoxName = "reservationHistory";
    static constexpr auto ConvertedStatus = "converted_to_order";
    static constexpr auto ExpiredStatus = "expired";

    ReservationService() = delete;

    // Replaces the table's record.
    static QCoro::Task<> saveReservation(TableReservation reservation);
    // Deletes the table's record; without one nothing happens.
    static QCoro::Task<> removeReservation(int tableNumber);

    // The table's stored record as a map, or none (missing or not a map).
    [[nodiscard]] static std::optional<QJsonObject> storedRecord(int tableNumber);
    // The history key of a move at `now`: "<table>_<milliseconds>".
    [[nodiscard]] static QString historyKey(int tableNumber, const QDateTime &now);
    // A customer's arrival: the record, when there is one, is copied into the history with
    // "status" "converted_to_order", "convertedAt" and "tableNumber". Answers whether it was.
    static bool recordArrival(int tableNumber, const QDateTime &now);
};

// The key a reserved table's card goes under: its stored group id when that is not blank, else
// "single_<number>".
[[nodiscard]] QString reservationGroupKey(const TableModel &table);

// What the load pass did, by table number.
struct ReservationLoadResult
{
    QList<int> expired;
    QList<int> reapplied;
};

// The load pass over the local stores, key by key in ascending order: records that cannot be
// read, or whose table is missing or holds an order, are left alone; a record of a day before
// today moves to the history as expired and its table is freed as a cancel frees it (status
// available, reservation fields cleared), in one transaction; any other is applied to its table
// again (fields and `reserved` status) and the table saved.
ReservationLoadResult loadReservations(Store &reservations, Store &history, TableService &tables,
                                       const QDateTime &now);
