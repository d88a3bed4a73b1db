/*
 * Turns a JSON value of uncertain kind into a C++ value by switching on the type the view reports,
 * so each accessor that is dereferenced matches the case it stands in. The two integer readers
 * share readInt, which sends reals through truncateClamped and whole numbers or parsed text
 * through clampWhole. The other readers handle their cases themselves. No state is kept between
 * calls, so they can run in any order.
 */
#include "core/utils/safe_map_parser.h"

#include "core/utils/iso_time.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Cuts a real toward zero into [low, high] without ever converting a value out of range.
// Not a number gives the default.
template <typename Int> Int truncateClamped(double value, Int defaultValue)
{
    constexpr Int low = std::numeric_limits<Int>::min();
    constexpr Int high = std::numeric_limits<Int>::max();
    if (std::isnan(value))
        return defaultValue;
    // double(high) rounds up to a power of two for 64-bit, so >= is the safe test.
    if (value >= static_cast<double>(high))
        return high;
    // The lowest value is a power of two, which a double holds exactly, so this end needs no
    // allowance for rounding.
    if (value <= static_cast<double>(low))
        return low;
    // The value now lies strictly between the limits, so the cast is defined and drops the
    // fraction: 7.9 gives 7 and -7.9 gives -7.
    return static_cast<Int>(value);
}

template <typename Int> Int clampWhole(qint64 value)
{
    // The comparison is made in 64 bits, before narrowing: 3,000,000,000 read as an int gives
    // 2,147,483,647 instead of wrapping. For qint64 neither test can be true.
    if (value > std::numeric_limits<Int>::max())
        return std::numeric_limits<Int>::max();
    if (value < std::numeric_limits<Int>::min())
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(value);
}

template <typename Int> Int readInt(JsonView value, Int defaultValue)
{
    switch (value.type()) {
    case JsonView::Type::Whole:
        return clampWhole<Int>(*value.asWhole());
    case JsonView::Type::Real:
        return truncateClamped<Int>(*value.asReal(), defaultValue);
    case JsonView::Type::String: {
        bool ok = false;
        // Text must be a whole number in base 10, so "7.9" gives the default although the real 7.9
        // gives 7. Text beyond 64 bits fails to parse and gives the default too, while
        // "3000000000" parses and is then clamped to an int.
        const qint64 parsed = QString::fromUtf8(value.stringView()).trimmed().toLongLong(&ok, 10);
        return ok ? clampWhole<Int>(parsed) : defaultValue;
    }
    default:
        return defaultValue;
    }
}

// The range of dates a millisecond count may name: 100,000,000 days either side of the epoch.
constexpr qint64 maxEpochMilliseconds = 8'640'000'000'000'000;

} // namespace

int SafeMapParser::safeInt(JsonView value, int defaultValue)
{
    return readInt<int>(value, defaultValue);
}

qint64 SafeMapParser::safeInt64(JsonView value, qint64 defaultValue)
{
    return readInt<qint64>(value, defaultValue);
}

double SafeMapParser::safeDouble(JsonView value, double defaultValue)
{
    switch (value.type()) {
    case JsonView::Type::Whole:
    case JsonView::Type::Real:
        return *value.asNumber();
    case JsonView::Type::String: {
        bool ok = false;
        const double parsed = QString::fromUtf8(value.stringView()).trimmed().toDouble(&ok);
        // Qt parses "inf" and "nan" successfully, so ok alone would let them through.
        return ok && std::isfinite(parsed) ? parsed : defaultValue;
    }
    default:
        return defaultValue;
    }
}

bool SafeMapParser::safeBool(JsonView value, bool defaultValue)
{
    switch (value.type()) {
    case JsonView::Type::Bool:
        return *value.asBool();
    case JsonView::Type::String:
        // Text never falls back to the default: "yes" gives false even when the default is true.
        // White space is not trimmed here, so " true" is false as well.
        return QString::fromUtf8(value.stringView()).toLower() == u"true"_s;
    case JsonView::Type::Whole:
        return *value.asWhole() == 1;
    default:
        return defaultValue;
    }
}

QString SafeMapParser::safeString(JsonView value, const QString &defaultValue)
{
    if (value.isNullOrMissing())
        return defaultValue;
    return value.textForm();
}

std::optional<QString> SafeMapParser::safeStringOrNull(JsonView value)
{
    if (value.isNullOrMissing())
        return std::nullopt;
    return value.textForm();
}

std::optional<QDateTime> SafeMapParser::safeDateTime(JsonView value)
{
    switch (value.type()) {
    case JsonView::Type::String:
        return IsoTime::parse(QString::fromUtf8(value.stringView()));
    case JsonView::Type::Whole: {
        const qint64 ms = *value.asWhole();
        // Both limits are themselves accepted. The check comes before the conversion, so QDateTime
        // is never handed a count outside them.
        if (ms > maxEpochMilliseconds || ms < -maxEpochMilliseconds)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    }
    default:
        return std::nullopt;
    }
}
