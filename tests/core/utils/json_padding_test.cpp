#include "core/utils/json_padding.h"

#include <gtest/gtest.h>

#include <functional>

// The room a parser may read behind a text's end is room behind its end: free room at the front
// of a buffer (a text whose head was cut off) does not count.
TEST(JsonPadding, TheRoomIsBehindTheEnd)
{
    constexpr qsizetype Padding = 64; // simdjson's padding, at the least
    const QByteArray text = R"({"a":1})";
    struct Case
    {
        const char *name;
        std::function<QByteArray()> make;
        bool shared = false;
    };
    const Case cases[] = {
        {"a text with no room",
         [&] {
             QByteArray t = text;
             t.squeeze();
             return t;
         }},
        {"a text with room at the front only",
         [&] {
             QByteArray t = QByteArray(4 * Padding, ' ') + text;
             t.squeeze();
             t.remove(0, 4 * Padding); // the head goes, its room stays in front
             return t;
         }},
        {"a shared text", [&] { return text; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray t = c.make();
        const QByteArray other = c.shared ? t : QByteArray(); // shares t's bytes
        const std::size_t capacity = reserveJsonPadding(t);
        EXPECT_EQ(t, text);
        EXPECT_GE(capacity, std::size_t(t.size() + Padding));
        EXPECT_GE(t.data_ptr().freeSpaceAtEnd(), qsizetype(capacity) - t.size());
        if (c.shared) {
            EXPECT_EQ(other, text);
        }
    }
}
