#pragma once

#include "core/utils/json_view.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Tolerant readers of one map entry, for maps that come from the stores, the cloud account or
// other devices. None of them throws: a value they cannot read turns into the default or into
// nothing. A missing entry reads like JSON null.
//
// Whole numbers and reals stay apart: "7" is a whole number, "7.9" a real that safeInt cuts
// toward zero. A number that does not fit the result is clamped to its range, never converted
// out of range; a text that does not parse, and a non-finite text number, gives the default.
class SafeMapParser final
{
public:
    SafeMapParser() = delete;

    // null: the default; whole number: itself, clamped to int; text: parsed as a whole number
    // (surrounding white space allowed); real: cut toward zero, clamped; anything else: default.
    [[nodiscard]] static int safeInt(JsonView value, int defaultValue = 0);
    // As safeInt, over the 64-bit range (milliseconds, large counters).
    [[nodiscard]] static qint64 safeInt64(JsonView value, qint64 defaultValue = 0);
    // null: the default; real: itself; whole number: converted; text: parsed as a finite real
    // number; anything else: default.
    [[nodiscard]] static double safeDouble(JsonView value, double defaultValue = 0.0);
    // null: the default; flag: itself; text: true exactly when its lower-case form is "true";
    // whole number: true exactly when it is 1; anything else (reals, lists, maps): default.
    [[nodiscard]] static bool safeBool(JsonView value, bool defaultValue = false);
    // null: the default; text: itself; anything else: its text form (JsonView::textForm).
    [[nodiscard]] static QString safeString(JsonView value, const QString &defaultValue = {});
    // null: nothing; text: itself; anything else: its text form.
    [[nodiscard]] static std::optional<QString> safeStringOrNull(JsonView value);
    // null: nothing; text: parsed as an ISO-8601 date-time (nothing when it does not parse; a
    // zone other than UTC gives the same moment in UTC, IsoTime);
    // whole number: milliseconds since the epoch as a local time (nothing outside
    // +/-8.64e15 ms, the representable range); anything else: nothing.
    [[nodiscard]] static std::optional<QDateTime> safeDateTime(JsonView value);
};
