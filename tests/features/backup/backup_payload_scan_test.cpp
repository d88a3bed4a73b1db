/*
 * Checks the scan that finds month objects in raw backup JSON and reports where each one opens and
 * closes. Both tests go through monthsIn, which turns every hit into "name=object text", so
 * comparing one list checks names, offsets and order together. The first test runs a table of
 * small documents; the second slides one awkward document across the scan's block edges.
 */
#include "features/backup/backup_payload_scan.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The names found, each checked to span exactly its object's text.
QStringList monthsIn(const QByteArray &json)
{
    QStringList names;
    for (const auto &found : BackupPayloadScan::monthObjects(json)) {
        EXPECT_EQ(json[found.open], '{');
        EXPECT_EQ(json[found.close], '}');
        // close is the offset of the brace itself, hence the + 1: an empty object opening at 10
        // closes at 11 and gives two bytes.
        names.append(QString::fromUtf8(found.name.data(), qsizetype(found.name.size())) + u'=' +
                     QString::fromUtf8(json.mid(found.open, found.close - found.open + 1)));
    }
    return names;
}

} // namespace

TEST(BackupPayloadScan, FindsTheMonthsOfDataOrdersOnly)
{
    struct Case
    {
        const char *name;
        QByteArray json;
        // Expected hits in document order. A document with unpaired brackets or an open string
        // expects none, even where a month's own braces are complete.
        QStringList months;
    };
    const Case cases[] = {
        {"two months, brackets and quotes inside strings",
         R"({"app":"K","data":{"orders":{"orders_2025_01":{"a":{"n":"} ] \" \\"}},)"
         R"("orders_2025_02":{}},"products":{"orders_2025_03":{}}}})",
         {R"(orders_2025_01={"a":{"n":"} ] \" \\"}})", "orders_2025_02={}"}},
        {"blank space around the names",
         "{ \"data\" :\n{\"orders\"\t: { \"orders_2025_04\" :\r\n {\"x\":[1,{\"y\":2}]} } } }",
         {R"(orders_2025_04={"x":[1,{"y":2}]})"}},
        {"a name written with an escape is left to the parser",
         R"({"data":{"orders":{"orders_2025\u005f05":{},"orders_2025_06":{}}}})",
         {"orders_2025_06={}"}},
        {"not a month's name",
         R"({"data":{"orders":{"orders_2025_13":{},"orders_25_01":{}}}})",
         {}},
        {"orders deeper down", R"({"x":{"data":{"orders":{"orders_2025_01":{}}}}})", {}},
        {"data in a list", R"({"data":[{"orders":{"orders_2025_01":{}}}]})", {}},
        {"a month that is a list", R"({"data":{"orders":{"orders_2025_01":[{}]}}})", {}},
        {"brackets that do not pair up", R"({"data":{"orders":{"orders_2025_01":{}}})", {}},
        {"a string left open", R"({"data":{"orders":{"orders_2025_01":{"a":"}}}})", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monthsIn(c.json), c.months);
    }
}

// The scan reads sixty-four bytes at a time: quotes, escapes and brackets at every place
// around the edge of a block read as they do anywhere else.
TEST(BackupPayloadScan, ReadsEscapesAndBracketsAcrossTheEdgesOfItsBlocks)
{
    const QByteArray tricky = R"({"k\\":"\"}{","q":"\\\\\"]","r":"\\","s":[{"t":"{"}]})";
    // 140 shifts exceed two 64-byte blocks, so each byte after the padding lands on every position
    // within a block.
    for (int shift = 0; shift < 140; ++shift) {
        SCOPED_TRACE(shift);
        // The backslash run is rounded up to an even length, so the quote after it still closes
        // the string: shift 3 gives 3 + 1 = 4, shift 69 gives 70, longer than a block.
        const QByteArray json = R"({"app":")" + QByteArray(shift, 'a') +
                                R"(","data":{"orders":{"orders_2024_11":)" + tricky +
                                R"(,"orders_2024_12":{"x":")" + QByteArray(shift % 70, '\\') +
                                QByteArray(shift % 70 % 2, '\\') + R"("}}}})";
        const QStringList found = monthsIn(json);
        // Stops the test here on a wrong count, since the lines below index both entries.
        ASSERT_EQ(found.size(), 2);
        EXPECT_EQ(found[0], u"orders_2024_11="_s + QString::fromUtf8(tricky));
        EXPECT_TRUE(found[1].startsWith(u"orders_2024_12={\"x\":"_s));
    }
}
