#pragma once

// Reading JSON maps: every record's fromMap reads through a JsonView.
//
//     const JsonDocument doc = JsonDocument::parse(store.get(key).value()); // or ::fromObject(obj)
//     const JsonView map = doc.root();
//     const QString name = SafeMapParser::safeString(map["name"]);
//     for (const JsonView line : map["items"].elements()) { ... }
//     for (const JsonView::Member m : map["roles"].members()) { m.key(); m.value; }
//
// JsonDocument owns one parsed JSON text (a simdjson DOM). Parsing reuses one parser and one
// padded buffer per thread, so a parse costs no allocation beyond the document itself.
// Documents are cheap to copy (shared, immutable).
//
// JsonView is a 16-byte handle to one element of a document: copy it freely, but it is only
// valid while a JsonDocument holding that document lives. A default-constructed view, a missing
// key and an index past the end are the "missing" view; navigating from a missing or wrongly
// typed view gives the missing view again, so `map["a"]["b"][2]` never throws.
//
// Numbers keep their JSON kind: "2" is a whole number, "2.0" and "2e0" are reals. A QJsonObject
// cannot carry that difference (Qt stores an integral double as a whole number), so a test that
// needs a real like 2.0 writes the JSON text.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

struct JsonMember;
class JsonElementRange;
class JsonMemberRange;

namespace simdjson::dom {
class document;
} // namespace simdjson::dom

class JsonView final
{
public:
    enum class Type
    {
        Missing,
        Null,
        Bool,
        Whole,
        Real,
        String,
        Array,
        Object
    };

    JsonView() noexcept = default; // the missing view

    [[nodiscard]] Type type() const noexcept;
    [[nodiscard]] bool isMissing() const noexcept { return !m_valid; }
    [[nodiscard]] bool isNull() const noexcept { return type() == Type::Null; }
    // Missing or JSON null: what the lenient readers treat as "no value".
    [[nodiscard]] bool isNullOrMissing() const noexcept { return !m_valid || isNull(); }
    [[nodiscard]] bool isBool() const noexcept { return type() == Type::Bool; }
    [[nodiscard]] bool isWhole() const noexcept { return type() == Type::Whole; }
    [[nodiscard]] bool isReal() const noexcept { return type() == Type::Real; }
    [[nodiscard]] bool isNumber() const noexcept { return isWhole() || isReal(); }
    [[nodiscard]] bool isString() const noexcept { return type() == Type::String; }
    [[nodiscard]] bool isArray() const noexcept { return type() == Type::Array; }
    [[nodiscard]] bool isObject() const noexcept { return type() == Type::Object; }

    // Exact reads: a value only when the JSON kind matches, else nothing.
    [[nodiscard]] std::optional<bool> asBool() const noexcept;
    // Whole numbers only; one above the qint64 range (JSON allows up to 2^64-1) saturates.
    [[nodiscard]] std::optional<qint64> asWhole() const noexcept;
    // Reals only.
    [[nodiscard]] std::optional<double> asReal() const noexcept;
    // Whole numbers and reals, as a double.
    [[nodiscard]] std::optional<double> asNumber() const noexcept;
    [[nodiscard]] std::optional<QString> asString() const;
    // The UTF-8 text of a string without copying (empty for anything else); valid while the
    // document lives.
    [[nodiscard]] std::string_view stringView() const noexcept;

    // Member of an object (missing when this is not an object or has no such key).
    [[nodiscard]] JsonView operator[](std::string_view key) const noexcept;
    [[nodiscard]] JsonView operator[](const char *key) const noexcept
    {
        return (*this)[std::string_view(key)];
    }
    [[nodiscard]] JsonView operator[](const QString &key) const;
    [[nodiscard]] bool contains(std::string_view key) const noexcept;
    // Element of an array by position (missing when out of range or not an array). Walks the
    // array: iterate with elements() for more than one element.
    [[nodiscard]] JsonView at(qsizetype index) const noexcept;
    // Elements of an array or members of an object; 0 for anything else.
    [[nodiscard]] qsizetype size() const noexcept;

    // Compact JSON text of this element ("" for the missing view). Reals keep a fraction: 2.0
    // is written "2.0".
    [[nodiscard]] QByteArray rawJson() const;
    // A text as itself; anything else as its compact JSON text ("12", "2.5", "true", "[1,2]");
    // "null" for null and "" for the missing view.
    [[nodiscard]] QString textForm() const;
    // A readable word for the kind, for error messages: "text", "whole number", "list", ...
    [[nodiscard]] const char *typeName() const noexcept;
    // The same value as Qt JSON (undefined for the missing view), for passing data through.
    [[nodiscard]] QJsonValue toJsonValue() const;

    // Iteration. Both ranges are empty when the view is not of that kind.
    using Member = JsonMember;
    [[nodiscard]] JsonElementRange elements() const noexcept;
    [[nodiscard]] JsonMemberRange members() const noexcept;

    // Storage of a simdjson iterator or element, kept opaque so that this header stays light.
    struct Opaque
    {
        alignas(8) std::byte bytes[16];
    };

private:
    friend class JsonDocument;
    friend class JsonElementIterator;
    friend class JsonMemberIterator;
    friend class JsonElementRange;
    friend class JsonMemberRange;

    Opaque m_element{};
    bool m_valid = false;
};

// One member of an object, in document order.
struct JsonMember
{
    std::string_view rawKey; // UTF-8, valid while the document lives
    JsonView value;
    [[nodiscard]] QString key() const
    {
        return QString::fromUtf8(rawKey.data(), static_cast<qsizetype>(rawKey.size()));
    }
};

class JsonElementIterator
{
public:
    JsonView operator*() const noexcept;
    JsonElementIterator &operator++() noexcept;
    bool operator==(const JsonElementIterator &other) const noexcept;

private:
    friend class JsonElementRange;
    JsonView::Opaque m_it{};
    bool m_valid = false;
};

class JsonMemberIterator
{
public:
    JsonMember operator*() const noexcept;
    JsonMemberIterator &operator++() noexcept;
    bool operator==(const JsonMemberIterator &other) const noexcept;

private:
    friend class JsonMemberRange;
    JsonView::Opaque m_it{};
    bool m_valid = false;
};

class JsonElementRange
{
public:
    explicit JsonElementRange(JsonView array) noexcept : m_array(array) {}
    [[nodiscard]] JsonElementIterator begin() const noexcept;
    [[nodiscard]] JsonElementIterator end() const noexcept;

private:
    JsonView m_array;
};

class JsonMemberRange
{
public:
    explicit JsonMemberRange(JsonView object) noexcept : m_object(object) {}
    [[nodiscard]] JsonMemberIterator begin() const noexcept;
    [[nodiscard]] JsonMemberIterator end() const noexcept;

private:
    JsonView m_object;
};

inline JsonElementRange JsonView::elements() const noexcept
{
    return JsonElementRange(*this);
}

inline JsonMemberRange JsonView::members() const noexcept
{
    return JsonMemberRange(*this);
}

// One parsed JSON text. Copies share the same immutable document.
class JsonDocument final
{
public:
    JsonDocument() = default; // holds nothing; root() is the missing view

    // Throws AppException when the text is not valid JSON.
    [[nodiscard]] static JsonDocument parse(QByteArrayView json);
    // Nothing when the text is not valid JSON.
    [[nodiscard]] static std::optional<JsonDocument> tryParse(QByteArrayView json);
    // The Qt JSON value written as compact text and parsed (tests and pass-through callers).
    [[nodiscard]] static JsonDocument fromObject(const QJsonObject &object);
    [[nodiscard]] static JsonDocument fromArray(const QJsonArray &array);
    [[nodiscard]] static JsonDocument fromValue(const QJsonValue &value);

    [[nodiscard]] JsonView root() const noexcept { return m_root; }

    // The parser's working buffers of this thread are kept for texts up to this size only; a
    // bigger text's are released once it is parsed (its document keeps only what it needs).
    static constexpr std::size_t KeptBufferBytes = 1024 * 1024;
    // What this thread's parser holds between parses.
    [[nodiscard]] static std::size_t threadBufferBytes();

private:
    std::shared_ptr<const simdjson::dom::document> m_document;
    JsonView m_root;
};
