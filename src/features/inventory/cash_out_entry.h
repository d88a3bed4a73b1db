#pragma once

#include "core/utils/json_view.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// Cash taken out of the drawer during a business day. The drawer is the shop's, so its map, the
// stored form in `cashOutEntriesBox` under the id, travels to the cloud account and every till
// like other records: stamped, and kept removed rather than deleted, so that no older copy brings
// a removed cash-out back.
struct CashOutEntry
{
    QString id;             // version-4 UUID
    QString businessDayKey; // "yyyy-MM-dd" of the business day the cash was taken in
    double amount = 0.0;    // rupees
    QString reason;
    QString takenBy;                    // staff name, or "Owner"
    QDateTime takenAt;                  // local
    std::optional<QDateTime> updatedAt; // UTC, stamped by every local change
    bool removed = false;               // taken back from the drawer screen
    // The installation whose drawer the cash left; absent in entries of older tills.
    std::optional<QString> tillId;

    // Throws AppException unless `businessDayKey` is text and `takenAt` a readable ISO-8601
    // text, or when `amount` holds anything but a number. A missing id takes `fallbackId` (the
    // store key the map was read under), else a new UUID; a missing amount is 0, missing texts
    // are "".
    [[nodiscard]] static CashOutEntry fromMap(JsonView map, const QString &fallbackId = {});
    // The keys in field order; "updatedAt" only when stamped, "removed" only when true, "tillId"
    // only when known.
    [[nodiscard]] QJsonObject toMap() const;

    friend bool operator==(const CashOutEntry &, const CashOutEntry &) = default;
};
