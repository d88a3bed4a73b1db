/*
 * Covers reading JSON through views. A JsonDocument holds the parsed data, its root gives a
 * JsonView, and each key or index step gives another view; a step that finds nothing gives a
 * Missing view, so chains need no checks in between. Typed reads answer an optional that is empty
 * for the wrong kind. A view depends on the document data behind it, which copies of the document
 * share. Other tests cover conversion from Qt's JSON types, refusal of invalid text and the size
 * of the buffers kept by the parser.
 */
#include "core/utils/json_view.h"

#include "core/exceptions/app_exception.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(JsonView, KindsOfEveryJsonValue)
{
    // The kind of a number follows its spelling, not its value: 2 is Whole, while 2.0 and 2e0 are
    // Real. 18446744073709551615 is the largest unsigned 64-bit number and still counts as Whole.
    const JsonDocument doc = JsonDocument::parse(
        R"({"n":null,"t":true,"w":2,"r":2.0,"e":2e0,"big":18446744073709551615,"s":"x","a":[],"o":{}})");
    const JsonView map = doc.root();
    struct Case
    {
        const char *key;
        JsonView::Type type;
    };
    const Case cases[] = {
        {"n", JsonView::Type::Null},   {"t", JsonView::Type::Bool},
        {"w", JsonView::Type::Whole},  {"r", JsonView::Type::Real},
        {"e", JsonView::Type::Real},   {"big", JsonView::Type::Whole},
        {"s", JsonView::Type::String}, {"a", JsonView::Type::Array},
        {"o", JsonView::Type::Object}, {"absent", JsonView::Type::Missing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(map[c.key].type(), c.type);
    }
    EXPECT_EQ(map["w"].asWhole(), 2);
    // asWhole and asReal do not convert into each other; asNumber is the read that takes both
    // kinds.
    EXPECT_FALSE(map["w"].asReal().has_value());
    EXPECT_EQ(map["r"].asReal(), 2.0);
    EXPECT_FALSE(map["r"].asWhole().has_value());
    EXPECT_EQ(map["r"].asNumber(), 2.0);
    EXPECT_EQ(map["w"].asNumber(), 2.0);
    // Above the signed 64-bit range a whole number saturates instead of wrapping.
    EXPECT_EQ(map["big"].asWhole(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(map["s"].asString(), u"x"_s);
    EXPECT_FALSE(map["w"].asString().has_value());
    EXPECT_TRUE(map["n"].isNullOrMissing());
    EXPECT_TRUE(map["absent"].isNullOrMissing());
    EXPECT_FALSE(map["t"].isNullOrMissing());
}

TEST(JsonView, NavigationNeverThrows)
{
    const JsonDocument doc = JsonDocument::parse(R"({"a":{"b":[10,20,{"c":"deep"}]},"s":"x"})");
    const JsonView root = doc.root();
    EXPECT_EQ(root["a"]["b"].at(2)["c"].asString(), u"deep"_s);
    EXPECT_EQ(root["a"]["b"].at(1).asWhole(), 20);
    EXPECT_TRUE(root["a"]["b"].at(3).isMissing());
    // A negative index is Missing too; it does not count from the end.
    EXPECT_TRUE(root["a"]["b"].at(-1).isMissing());
    EXPECT_TRUE(root["s"]["x"].isMissing()); // a key of a text
    EXPECT_TRUE(root["s"].at(0).isMissing());
    EXPECT_TRUE(root["none"]["x"].at(4)["y"].isMissing());
    // A default-constructed view has no document behind it and must still allow navigation.
    EXPECT_TRUE(JsonView()["x"].isMissing());
    EXPECT_TRUE(root.contains("a"));
    // contains looks only at the object's own keys; b exists one level down, inside a.
    EXPECT_FALSE(root.contains("b"));
    EXPECT_EQ(root[u"s"_s].asString(), u"x"_s);
}

TEST(JsonView, IteratesArraysAndObjectsInOrder)
{
    const JsonDocument doc =
        JsonDocument::parse(R"({"list":[1,"two",3.5],"map":{"z":1,"a":2,"ü":3},"text":"t"})");
    const JsonView root = doc.root();

    QStringList items;
    for (const JsonView item : root["list"].elements())
        items << item.textForm();
    EXPECT_EQ(items, (QStringList{u"1"_s, u"two"_s, u"3.5"_s}));
    EXPECT_EQ(root["list"].size(), 3);

    QStringList keys;
    qint64 sum = 0;
    // Members arrive in the order of the text, z before a. A QJsonObject would hand them out
    // sorted by key, so code that relies on this order cannot go through one.
    for (const JsonMember member : root["map"].members()) {
        keys << member.key();
        sum += member.value.asWhole().value_or(0);
    }
    EXPECT_EQ(keys, (QStringList{u"z"_s, u"a"_s, u"ü"_s}));
    EXPECT_EQ(sum, 6);
    EXPECT_EQ(root["map"].size(), 3);

    // One counter runs through three loops over the wrong kind: elements of a text, members of an
    // array and elements of an absent value. Each must be an empty range, so callers can loop
    // without testing the kind first.
    int visited = 0;
    for ([[maybe_unused]] const JsonView item : root["text"].elements())
        ++visited;
    for ([[maybe_unused]] const JsonMember member : root["list"].members())
        ++visited;
    for ([[maybe_unused]] const JsonView item : root["absent"].elements())
        ++visited;
    EXPECT_EQ(visited, 0);
    EXPECT_EQ(root["text"].size(), 0);
}

TEST(JsonView, RawTextAndTextForm)
{
    const JsonDocument doc =
        JsonDocument::parse(R"({ "r" : 2.0, "w": 7, "l": [ 1, true ], "s": "a\"b", "n": null })");
    const JsonView root = doc.root();
    EXPECT_EQ(root["r"].rawJson(), "2.0");
    // rawJson drops the spaces between tokens but keeps the spelling of numbers, so 2.0 does not
    // become 2.
    EXPECT_EQ(root["l"].rawJson(), "[1,true]");
    EXPECT_EQ(root["s"].rawJson(), R"("a\"b")");
    // For a text, textForm gives the content without quotes and escapes; for the other kinds here
    // it matches the raw JSON.
    EXPECT_EQ(root["s"].textForm(), u"a\"b"_s);
    EXPECT_EQ(root["w"].textForm(), u"7"_s);
    EXPECT_EQ(root["n"].textForm(), u"null"_s);
    // A missing value gives empty bytes, which tells it apart from a null, whose text is null.
    EXPECT_EQ(root["absent"].rawJson(), QByteArray());
}

TEST(JsonDocument, FromQtJsonReadsTheSameValues)
{
    const QJsonObject object{{u"name"_s, u"Tea"_s},
                             {u"qty"_s, 3},
                             {u"price"_s, 12.5},
                             {u"tags"_s, QJsonArray{u"hot"_s, 1}},
                             {u"nested"_s, QJsonObject{{u"ok"_s, true}}}};
    const JsonDocument doc = JsonDocument::fromObject(object);
    const JsonView root = doc.root();
    EXPECT_EQ(root["name"].asString(), u"Tea"_s);
    EXPECT_EQ(root["qty"].asWhole(), 3);
    EXPECT_EQ(root["price"].asReal(), 12.5);
    EXPECT_EQ(root["tags"].at(0).asString(), u"hot"_s);
    EXPECT_EQ(root["nested"]["ok"].asBool(), true);
    // The way back must give an equal object, nested array and object included.
    EXPECT_EQ(root.toJsonValue().toObject(), object);

    const JsonDocument scalar = JsonDocument::fromValue(QJsonValue(u"only"_s));
    EXPECT_EQ(scalar.root().asString(), u"only"_s);
    EXPECT_TRUE(JsonDocument::fromValue(QJsonValue()).root().isNull());
    // Undefined becomes Missing while a null stays a real null, so the difference Qt makes between
    // them survives the conversion.
    EXPECT_TRUE(JsonDocument::fromValue(QJsonValue(QJsonValue::Undefined)).root().isMissing());
    EXPECT_TRUE(JsonDocument().root().isMissing());
}

TEST(JsonDocument, DocumentsOutliveLaterParsesAndCopies)
{
    // The parser is reused for every parse; an earlier document must stay intact.
    const JsonDocument first = JsonDocument::parse(R"({"id":"first","n":[1,2,3]})");
    // The view is taken before the loop and read after it, so an overwrite of the first document's
    // data by a later parse would show. The padding grows from 0 to 4900 bytes to vary the size of
    // the reused input.
    const JsonView firstRoot = first.root();
    for (int i = 0; i < 50; ++i)
        (void)JsonDocument::parse(QByteArray(QByteArray(R"({"id":"other","pad":")") +
                                             QByteArray(i * 100, 'x') + "\"}"));
    EXPECT_EQ(firstRoot["id"].asString(), u"first"_s);
    EXPECT_EQ(firstRoot["n"].at(2).asWhole(), 3);

    JsonView kept;
    {
        const JsonDocument copy = first;
        JsonDocument moved = JsonDocument::parse(R"(["moved"])");
        JsonDocument target = std::move(moved);
        EXPECT_EQ(target.root().at(0).asString(), u"moved"_s);
        // This view comes through copy, which is destroyed at the closing brace below.
        kept = copy.root()["id"];
    }
    EXPECT_EQ(kept.asString(), u"first"_s); // `first` still holds the shared document
}

TEST(JsonDocument, InvalidTextIsRejected)
{
    // 1e400 is well-formed JSON but exceeds the range of a double, about 1.8e308, so the whole
    // text is refused.
    const QByteArray cases[] = {"", "{", R"({"a":})", "[1,]", "nul", R"({"a":1e400})"};
    for (const QByteArray &text : cases) {
        SCOPED_TRACE(text.constData());
        EXPECT_FALSE(JsonDocument::tryParse(text).has_value());
        EXPECT_THROW((void)JsonDocument::parse(text), AppException);
    }
    // A single value is a complete document, and spaces around it are allowed.
    EXPECT_TRUE(JsonDocument::tryParse("  42  ").has_value());
}

// A huge text is parsed and read as usual, but the parser's buffers do not keep its size.
TEST(JsonDocument, AHugeTextLeavesNoBufferOfItsSizeBehind)
{
    QByteArray huge = "[";
    // Twice the limit makes sure that a buffer kept at the size of this text would fail the check
    // below.
    while (huge.size() < qsizetype(2 * JsonDocument::KeptBufferBytes))
        huge += "\"a line of some length to fill the text\",";
    huge += "\"last\"]";
    const JsonDocument document = JsonDocument::parse(huge);
    EXPECT_LT(JsonDocument::threadBufferBytes(), JsonDocument::KeptBufferBytes);
    // Reading on to the last element after the buffer check shows that the document does not need
    // the released buffers.
    std::optional<QString> last;
    for (const JsonView item : document.root().elements())
        last = item.asString();
    EXPECT_EQ(last, QStringLiteral("last"));
}
