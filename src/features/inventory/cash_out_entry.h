#pragma once

#include "core/utils/json_view.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// Cash taken out of the drawer during a business day. Kept on this device only: its map is the
// stored form in `cashOutEntriesBox`, under the id, and never travels to the cloud account.
struct CashOutEntry
{
    QString id;             // version-4 UUID
    QString businessDayKey; // "yyyy-MM-dd" of the business day the cash was taken in
    double amount = 0.0;    // rupees
    QString reason;
    QString takenBy; // staff name, or "Owner"
    QDateTime takenAt; // local

    // Throws AppException unless `businessDayKey` is text and `takenAt` a readable ISO-8601
    // text, or when `amount` holds anything but a number. A missing id takes `fallbackId` (the
    // store key the map was read under), else a new UUID; a missing amount is 0, missing texts
    // are "".
    [[nodiscard]] static CashOutEntry fromMap(JsonView map, const QString &fallbackId = {});
    // The six keys, in field order.
    [[nodiscard]] QJsonObject toMap() const;

    friend bool operator==(const CashOutEntry &, const CashOutEntry &) = default;
};
