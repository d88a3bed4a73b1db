#pragma once

#include "core/utils/json_view.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Typed reads for the strict record readers (order lines, running orders, contexts): null or a
// missing key gives nothing, a value of another kind throws one readable AppException naming the
// record and the key. Whole numbers must be JSON whole numbers within the int range: a real such
// as 2.0, or a number too large to hold, is a wrong value and never reaches an int conversion.
class StrictMapReader final
{
public:
    StrictMapReader(JsonView map, const char *recordName) : m_map(map), m_record(recordName) {}

    [[nodiscard]] JsonView operator[](const char *key) const { return m_map[key]; }
    [[nodiscard]] bool has(const char *key) const { return m_map.contains(key); }

    [[nodiscard]] std::optional<QString> text(const char *key) const;
    [[nodiscard]] std::optional<int> whole(const char *key) const;
    [[nodiscard]] std::optional<double> number(const char *key) const; // whole numbers too
    [[nodiscard]] std::optional<bool> flag(const char *key) const;
    // ISO-8601 text; unreadable text gives nothing, a value that is not text throws.
    [[nodiscard]] std::optional<QDateTime> lenientTime(const char *key) const;
    // Missing or null throws.
    [[nodiscard]] JsonView required(const char *key) const;
    // A map, or nothing when missing or null.
    [[nodiscard]] std::optional<JsonView> object(const char *key) const;
    // A list, or nothing when missing or null.
    [[nodiscard]] std::optional<JsonView> list(const char *key) const;

    [[noreturn]] void fail(const char *key, JsonView value, const char *expected) const;
    [[noreturn]] void failMissing(const char *key) const;

private:
    JsonView m_map;
    const char *m_record;
};
