#pragma once

#include "core/utils/json_view.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// How a drawer count came out. One rule for every place that judges a count (the record, the
// history filters, the badge, the toast and the end-of-day text), with difference = counted -
// expected: matched below 0.01 either way, short at -0.01 or less, over at 0.01 or more.
// (`short_`: `short` is a C++ keyword.)
enum class DiffKind
{
    short_,
    over,
    matched,
};

namespace CashDifference {

// The kind of a difference. Binary noise of the subtraction is taken off first (to a millionth
// of a rupee), so a count one paisa under reads short however the sum came out.
[[nodiscard]] DiffKind kindOf(double difference);

// "₹" and whole rupees (ties away from zero), with the paise where there are any: "₹5000",
// "₹0", "₹0.50".
[[nodiscard]] QString money(double amount);

// The badge of a difference: "PENDING" for no count, "MATCHED", "+₹120", "-₹250" ("-₹0.01" for a
// paisa short).
[[nodiscard]] QString badgeText(std::optional<double> difference);

// The toast after a count: "Drawer matches exactly", "Recorded — drawer has extra cash" or
// "Recorded — drawer is short".
[[nodiscard]] QString toastText(double difference);

} // namespace CashDifference

// One drawer count of a business day. Its map is the stored form in `cashReconciliationBox`
// (under the day key) and the cloud form.
struct CashReconciliationRecord
{
    QString businessDayKey; // "yyyy-MM-dd" of the business day counted
    double openingFloat = 0.0;
    double expectedCash = 0.0;
    double actualCash = 0.0;
    QString countedBy; // staff name, or "Owner"
    QDateTime countedAt; // local
    std::optional<QString> note;
    double cashOutTotal = 0.0;
    double cashRefundTotal = 0.0;
    // The till that counted; absent in counts of older tills, which kept one count a day.
    std::optional<QString> countedOn;
    // The installation whose drawer was counted (two tills may carry one computer name); absent
    // in counts of older tills.
    std::optional<QString> tillId;

    // The count's own key, here and at the account: every count of a day is kept, each with its
    // till and time. A count without a till is the day's one count, keyed by the day.
    [[nodiscard]] QString countId() const;

    // Throws AppException unless `businessDayKey` is text and `countedAt` a readable ISO-8601
    // text, or when an amount holds anything but a finite number. Missing amounts are 0, a
    // missing `countedBy` is "", a note that is not text is absent.
    [[nodiscard]] static CashReconciliationRecord fromMap(JsonView map);
    // The nine keys in field order, `note` null when absent; with a till, "countedOn" and
    // "countId" follow, and "tillId" where known.
    [[nodiscard]] QJsonObject toMap() const;

    [[nodiscard]] double difference() const { return actualCash - expectedCash; }
    [[nodiscard]] DiffKind kind() const { return CashDifference::kindOf(difference()); }
    [[nodiscard]] bool isMatch() const { return kind() == DiffKind::matched; }
    [[nodiscard]] bool isShort() const { return kind() == DiffKind::short_; }

    friend bool operator==(const CashReconciliationRecord &,
                           const CashReconciliationRecord &) = default;
};
