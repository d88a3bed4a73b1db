/*
 * Pins how loosely typed JSON entries are read as int, qint64, double, bool, text and date-time.
 * Each test walks a table: entry wraps the JSON text of one value under the key v, the view at v
 * goes to a SafeMapParser reader, and the answer is compared with the expected one. A null entry
 * gives the caller's default, or nullopt where the reader answers an optional. The readers differ
 * in strictness: integers out of range are clamped, while dates out of range are refused.
 */
#include "core/utils/safe_map_parser.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Each case is the JSON text of one map entry; "<missing>" reads a key that is not there.
JsonDocument entry(const char *valueJson)
{
    // The string_view makes this compare characters; == on two const char pointers would compare
    // addresses.
    if (std::string_view(valueJson) == "<missing>")
        return JsonDocument::parse("{}");
    // The value is pasted in as it stands, so it must be valid JSON and a text must bring its own
    // quotes; otherwise parse throws.
    return JsonDocument::parse(QByteArray(QByteArray(R"({"v":)") + valueJson + "}"));
}

} // namespace

TEST(SafeMapParser, SafeInt)
{
    constexpr int intMax = std::numeric_limits<int>::max();
    constexpr int intMin = std::numeric_limits<int>::min();
    struct Case
    {
        const char *json;
        int defaultValue;
        int expected;
    };
    // Real numbers are cut towards zero, so 7.9 gives 7 and -7.9 gives -7, but the text "7.9" is
    // no whole number and gives the default. The text "99999999999" fits 64 bits and is then
    // clamped to the int maximum.
    const Case cases[] = {
        {"<missing>", 5, 5},
        {"null", 5, 5},
        {"42", 5, 42},
        {"-3", 5, -3},
        {"\"17\"", 5, 17},
        {"\" 17 \"", 5, 17},
        {"\"1a\"", 5, 5}, // a letter in the text: the default
        {"\"7.9\"", 5, 5},
        {"\"\"", 5, 5},
        {"7.9", 5, 7},
        {"-7.9", 5, -7},
        {"2.0", 5, 2},
        {"true", 5, 5},
        {"[1]", 5, 5},
        {"{}", 5, 5},
        // Out of range: clamped, never converted out of range.
        {"1e300", 5, intMax},
        {"-1e300", 5, intMin},
        {"3000000000", 5, intMax},
        {"-3000000000", 5, intMin},
        {"18446744073709551615", 5, intMax},
        {"\"99999999999\"", 5, intMax},
        {"\"999999999999999999999999\"", 5, 5}, // does not parse as a 64-bit number
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const JsonDocument doc = entry(c.json);
        EXPECT_EQ(SafeMapParser::safeInt(doc.root()["v"], c.defaultValue), c.expected);
    }
}

TEST(SafeMapParser, SafeInt64KeepsLargeValuesAndClampsReals)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    struct Case
    {
        const char *json;
        qint64 expected;
    };
    // 1734150000000 does not fit an int and must come through unchanged, as a number and as text.
    // 9.3e18 lies above the maximum of about 9.22e18; converting such a double directly to qint64
    // would be undefined behaviour, so it has to be clamped first.
    const Case cases[] = {
        {"1734150000000", 1734150000000},
        {"\"1734150000000\"", 1734150000000},
        {"9223372036854775807", max},
        {"-9223372036854775808", min},
        {"18446744073709551615", max},
        {"9.3e18", max}, // just above the range
        {"-9.3e18", min},
        {"1e308", max},
        {"123456.99", 123456},
        {"null", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const JsonDocument doc = entry(c.json);
        EXPECT_EQ(SafeMapParser::safeInt64(doc.root()["v"], -1), c.expected);
    }
}

TEST(SafeMapParser, SafeDouble)
{
    struct Case
    {
        const char *json;
        double expected;
    };
    const Case cases[] = {
        {"<missing>", -1.0}, {"null", -1.0},       {"2.5", 2.5},          {"3", 3.0},
        {"-0.25", -0.25},    {"\"12.75\"", 12.75}, {"\" 1e3 \"", 1000.0}, {"\"abc\"", -1.0},
        {"\"\"", -1.0},      {"\"inf\"", -1.0},    {"\"nan\"", -1.0},     {"true", -1.0},
        {"[1.5]", -1.0},     {"{}", -1.0},         {"1e300", 1e300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const JsonDocument doc = entry(c.json);
        EXPECT_DOUBLE_EQ(SafeMapParser::safeDouble(doc.root()["v"], -1.0), c.expected);
    }
}

TEST(SafeMapParser, SafeBool)
{
    struct Case
    {
        const char *json;
        bool defaultValue;
        bool expected;
    };
    // Where the entry itself decides, the default is the opposite of the expected value, so
    // falling back to it would fail the case. Among whole numbers 1 is true, while 0 and 2 are
    // false. 1.0 is listed with both defaults to show that the answer follows the default.
    const Case cases[] = {
        {"<missing>", true, true}, {"null", true, true},      {"true", false, true},
        {"false", true, false},    {"\"TRUE\"", false, true}, {"\"True\"", false, true},
        {"\"yes\"", true, false}, // any other text is false, not the default
        {"\"\"", true, false},     {"1", false, true},        {"2", true, false},
        {"0", true, false},        {"1.0", true, true}, // a real is "anything else": the default
        {"1.0", false, false},     {"[true]", true, true},    {"{}", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const JsonDocument doc = entry(c.json);
        EXPECT_EQ(SafeMapParser::safeBool(doc.root()["v"], c.defaultValue), c.expected);
    }
}

TEST(SafeMapParser, SafeStringAndStringOrNull)
{
    struct Case
    {
        const char *json;
        QString asString; // with the default "dflt"
        std::optional<QString> orNull;
    };
    // An empty text is a value and not an absence: both readers return it, and the default stays
    // unused. Numbers keep their JSON spelling, so 2.0 does not shorten to 2, and an array comes
    // back as compact JSON.
    const Case cases[] = {
        {"<missing>", u"dflt"_s, std::nullopt},
        {"null", u"dflt"_s, std::nullopt},
        {"\"\"", u""_s, u""_s},
        {"\"Masala Dosa\"", u"Masala Dosa"_s, u"Masala Dosa"_s},
        {"12", u"12"_s, u"12"_s},
        {"2.5", u"2.5"_s, u"2.5"_s},
        {"2.0", u"2.0"_s, u"2.0"_s},
        {"true", u"true"_s, u"true"_s},
        {"[1,\"a\"]", uR"([1,"a"])"_s, uR"([1,"a"])"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const JsonDocument doc = entry(c.json);
        EXPECT_EQ(SafeMapParser::safeString(doc.root()["v"], u"dflt"_s), c.asString);
        EXPECT_EQ(SafeMapParser::safeStringOrNull(doc.root()["v"]), c.orNull);
    }
}

TEST(SafeMapParser, SafeDateTime)
{
    const QDateTime localTen(QDate(2026, 12, 14), QTime(10, 30, 0), Qt::LocalTime);
    // 16:00 at +05:30 is 10:30 in UTC, so two of the texts below share this expected moment, its
    // 250 milliseconds included.
    const QDateTime utcTen(QDate(2026, 12, 14), QTime(10, 30, 0, 250), Qt::UTC);
    struct Case
    {
        const char *json;
        std::optional<QDateTime> expected;
    };
    // A text without a zone is read as local time, and a whole number as milliseconds since the
    // epoch. The real 1.5 is refused, not cut to 1.
    const Case cases[] = {
        {"<missing>", std::nullopt},
        {"null", std::nullopt},
        {"\"2026-12-14T10:30:00\"", localTen},
        {"\"2026-12-14T10:30:00.250Z\"", utcTen},
        {"\"2026-12-14T16:00:00.250+05:30\"", utcTen}, // held as the same moment in UTC
        {"\"not a date\"", std::nullopt},
        {"\"\"", std::nullopt},
        {"0", QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime)},
        {"1734150000000", QDateTime::fromMSecsSinceEpoch(1734150000000, Qt::LocalTime)},
        {"8640000000000001", std::nullopt}, // beyond the representable range
        {"-8640000000000001", std::nullopt},
        {"1.5", std::nullopt},
        {"true", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const JsonDocument doc = entry(c.json);
        const std::optional<QDateTime> read = SafeMapParser::safeDateTime(doc.root()["v"]);
        // ASSERT ends the test on a mismatch, so c.expected is never dereferenced below while
        // empty.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(*read, *c.expected);
            // QDateTime's == compares the moment and ignores how it is held, so local time against
            // UTC needs its own check.
            EXPECT_EQ(read->timeSpec(), c.expected->timeSpec());
        }
    }
    // The epoch reads as a local time.
    const JsonDocument zero = entry("0");
    // toMSecsSinceEpoch counts from the UTC epoch in any zone, so 0 shows that holding the value
    // as local time did not shift the moment.
    EXPECT_EQ(SafeMapParser::safeDateTime(zero.root()["v"])->toMSecsSinceEpoch(), 0);
}
