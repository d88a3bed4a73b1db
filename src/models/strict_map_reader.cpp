/*
 * Reads one key of a map at a time and gives a typed value, gives nothing, or throws. The typed
 * reads keep one order: missing or null is answered first, then the kind is checked, then the
 * value is handed out. Failures all end in `fail` or `failMissing`, which build the message from
 * the record name given to the constructor and the key.
 */
#include "models/strict_map_reader.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"

#include <limits>

using namespace Qt::StringLiterals;

void StrictMapReader::fail(const char *key, JsonView value, const char *expected) const
{
    // Names the kind of the value found, not the value itself, so the content of a record does not
    // end up in the message.
    throw AppException(u"Unreadable "_s + QString::fromLatin1(m_record) + u": \""_s +
                       QString::fromLatin1(key) + u"\" is "_s +
                       QString::fromLatin1(value.typeName()) + u", expected "_s +
                       QString::fromLatin1(expected));
}

void StrictMapReader::failMissing(const char *key) const
{
    throw AppException(u"Unreadable "_s + QString::fromLatin1(m_record) + u": \""_s +
                       QString::fromLatin1(key) + u"\" is missing"_s);
}

std::optional<QString> StrictMapReader::text(const char *key) const
{
    const JsonView value = m_map[key];
    if (value.isNullOrMissing())
        return std::nullopt;
    // An empty text passes as a value; only null or a missing key gives nothing.
    if (!value.isString())
        fail(key, value, "text");
    return value.asString();
}

std::optional<int> StrictMapReader::whole(const char *key) const
{
    const JsonView value = m_map[key];
    if (value.isNullOrMissing())
        return std::nullopt;
    const std::optional<qint64> number = value.asWhole();
    // The range is checked on the 64-bit value, before the cast below: 3000000000 fits a qint64
    // but not an int, so it throws instead of turning into another number.
    if (!number || *number < std::numeric_limits<int>::min() ||
        *number > std::numeric_limits<int>::max()) {
        fail(key, value, "a whole number");
    }
    return static_cast<int>(*number);
}

std::optional<double> StrictMapReader::number(const char *key) const
{
    const JsonView value = m_map[key];
    if (value.isNullOrMissing())
        return std::nullopt;
    const std::optional<double> number = value.asNumber();
    if (!number)
        fail(key, value, "a number");
    return number;
}

std::optional<bool> StrictMapReader::flag(const char *key) const
{
    const JsonView value = m_map[key];
    if (value.isNullOrMissing())
        return std::nullopt;
    if (!value.isBool())
        fail(key, value, "true or false");
    return value.asBool();
}

std::optional<QDateTime> StrictMapReader::lenientTime(const char *key) const
{
    // The kind check happens in `text`, so a number stored as a time throws there, and only real
    // text reaches the parser, which may give nothing.
    const std::optional<QString> iso = text(key);
    if (!iso)
        return std::nullopt;
    return IsoTime::parse(*iso);
}

// Checks presence only; the kind of the value is left to the caller.
JsonView StrictMapReader::required(const char *key) const
{
    const JsonView value = m_map[key];
    if (value.isNullOrMissing())
        failMissing(key);
    return value;
}

std::optional<JsonView> StrictMapReader::object(const char *key) const
{
    const JsonView value = m_map[key];
    if (value.isNullOrMissing())
        return std::nullopt;
    if (!value.isObject())
        fail(key, value, "a map");
    return value;
}

// An empty list is returned as a list, and the kinds of its elements are not checked here: the
// caller does that while walking them.
std::optional<JsonView> StrictMapReader::list(const char *key) const
{
    const JsonView value = m_map[key];
    if (value.isNullOrMissing())
        return std::nullopt;
    if (!value.isArray())
        fail(key, value, "a list");
    return value;
}
