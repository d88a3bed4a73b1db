#pragma once

#include <QDateTime>
#include <QString>

// Dates and times as receipts print them.
class ReceiptDateHelpers final
{
public:
    ReceiptDateHelpers() = delete;

    // "05/01/2025": day and month with a leading zero, the year in full.
    [[nodiscard]] static QString formatDate(const QDateTime &time);
    // "09:05": hours 0 to 23 and minutes, two digits each.
    [[nodiscard]] static QString formatTimeShort(const QDateTime &time);
};
