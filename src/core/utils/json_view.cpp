/*
 * Parses JSON with simdjson and hands out small views into the parsed document. A JsonDocument
 * copies the text into a per-thread padded buffer, parses it into a document it shares, and keeps
 * the root view. A view stores a simdjson element as raw bytes plus a valid flag; navigation,
 * reads and iteration load it back, check its type and answer an empty result on a mismatch.
 * elementOf() may be called only once the valid flag is known to be set, since the zeroed bytes of
 * a missing view are no usable element.
 */
#include "core/utils/json_view.h"

#include "core/exceptions/app_exception.h"

#include <QJsonDocument>

#include <simdjson.h>

#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace dom = simdjson::dom;

namespace {

// The opaque storage is copied with memcpy, so a type must fit its 16 bytes and 8-byte alignment
// and be trivially copyable. A simdjson release that breaks this stops the build at the asserts
// below instead of corrupting views at run time.
template <typename T>
constexpr bool
    fitsOpaque = sizeof(T) <= sizeof(JsonView::Opaque) &&
                 alignof(T) <= alignof(JsonView::Opaque) && std::is_trivially_copyable_v<T>;
static_assert(fitsOpaque<dom::element>);
static_assert(fitsOpaque<dom::array::iterator>);
static_assert(fitsOpaque<dom::object::iterator>);

template <typename T> T load(const JsonView::Opaque &storage) noexcept
{
    T value;
    std::memcpy(static_cast<void *>(&value), storage.bytes, sizeof(T));
    return value;
}

template <typename T> void store(JsonView::Opaque &storage, const T &value) noexcept
{
    std::memcpy(storage.bytes, static_cast<const void *>(&value), sizeof(T));
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One parser and one padded input buffer per thread, reused by every parse. The parsed
// document is separate and owned by the JsonDocument, so reusing the parser never invalidates
// a document handed out earlier.
struct ThreadParser
{
    dom::parser parser;
    std::string padded;
};

// Built on a thread's first call and destroyed when that thread ends. The reference belongs to the
// calling thread, so the buffers need no lock and must not be passed to another thread.
ThreadParser &threadParser()
{
    thread_local ThreadParser instance;
    return instance;
}

} // namespace

// --- JsonView -------------------------------------------------------------------------------

namespace {

dom::element elementOf(const JsonView::Opaque &storage) noexcept
{
    return load<dom::element>(storage);
}

} // namespace

JsonView::Type JsonView::type() const noexcept
{
    if (!m_valid)
        return Type::Missing;
    switch (elementOf(m_element).type()) {
    case dom::element_type::ARRAY:
        return Type::Array;
    case dom::element_type::OBJECT:
        return Type::Object;
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
        return Type::Whole;
    case dom::element_type::DOUBLE:
        return Type::Real;
    case dom::element_type::STRING:
        return Type::String;
    case dom::element_type::BOOL:
        return Type::Bool;
    case dom::element_type::NULL_VALUE:
        return Type::Null;
    }
    return Type::Missing;
}

std::optional<bool> JsonView::asBool() const noexcept
{
    if (!isBool())
        return std::nullopt;
    bool value = false;
    // get() answers an error code, so a true condition here means the read failed.
    if (elementOf(m_element).get_bool().get(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> JsonView::asWhole() const noexcept
{
    if (!m_valid)
        return std::nullopt;
    const dom::element e = elementOf(m_element);
    if (e.type() == dom::element_type::INT64) {
        int64_t value = 0;
        if (e.get_int64().get(value))
            return std::nullopt;
        return static_cast<qint64>(value);
    }
    if (e.type() == dom::element_type::UINT64) {
        // simdjson only uses UINT64 for values above INT64_MAX.
        return std::numeric_limits<qint64>::max();
    }
    return std::nullopt;
}

std::optional<double> JsonView::asReal() const noexcept
{
    if (!isReal())
        return std::nullopt;
    double value = 0;
    if (elementOf(m_element).get_double().get(value))
        return std::nullopt;
    return value;
}

std::optional<double> JsonView::asNumber() const noexcept
{
    if (!isNumber())
        return std::nullopt;
    double value = 0;
    // get_double() also converts whole numbers: 3 reads as 3.0, and 18446744073709551615 as about
    // 1.8e19, where asWhole() stops at 9223372036854775807. Above 2^53 the double may be a rounded
    // neighbour.
    if (elementOf(m_element).get_double().get(value))
        return std::nullopt;
    return value;
}

std::optional<QString> JsonView::asString() const
{
    if (!isString())
        return std::nullopt;
    return fromUtf8(stringView());
}

// Points into the document's own string storage. An empty answer can mean "" or not a string;
// asString() checks the type first and so keeps the two apart.
std::string_view JsonView::stringView() const noexcept
{
    if (!isString())
        return {};
    std::string_view text;
    if (elementOf(m_element).get_string().get(text))
        return {};
    return text;
}

// simdjson scans the members in order and stops at the first match, so the cost grows with the
// object's size and, in {"a":1,"a":2}, "a" reads 1. A failed lookup returns the untouched default
// view, which is what lets lookups be chained.
JsonView JsonView::operator[](std::string_view key) const noexcept
{
    JsonView result;
    if (!isObject())
        return result;
    dom::element member;
    if (elementOf(m_element).get_object().at_key(key).get(member))
        return result;
    store(result.m_element, member);
    result.m_valid = true;
    return result;
}

JsonView JsonView::operator[](const QString &key) const
{
    // The key bytes need a named owner while the lookup runs. The returned view refers to the
    // document, not to this buffer.
    const QByteArray utf8 = key.toUtf8();
    return (*this)[std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))];
}

bool JsonView::contains(std::string_view key) const noexcept
{
    // A key holding null counts as present, because its view is valid: for {"a":null},
    // contains("a") is true.
    return !(*this)[key].isMissing();
}

JsonView JsonView::at(qsizetype index) const noexcept
{
    JsonView result;
    // A negative index must be stopped before the cast: -1 would turn into the largest size_t.
    if (!isArray() || index < 0)
        return result;
    dom::element item;
    if (elementOf(m_element).get_array().at(static_cast<std::size_t>(index)).get(item))
        return result;
    store(result.m_element, item);
    result.m_valid = true;
    return result;
}

qsizetype JsonView::size() const noexcept
{
    // Counts by walking the whole container, so keep the result rather than asking again in a
    // loop. simdjson's own size() saturates at 0xFFFFFF, which a walk does not.
    qsizetype count = 0;
    if (isArray()) {
        for ([[maybe_unused]] const JsonView item : elements())
            ++count;
    } else if (isObject()) {
        for ([[maybe_unused]] const JsonMember member : members())
            ++count;
    }
    return count;
}

QByteArray JsonView::rawJson() const
{
    if (!m_valid)
        return {};
    return QByteArray::fromStdString(simdjson::to_string(elementOf(m_element)));
}

QString JsonView::textForm() const
{
    if (!m_valid)
        return {};
    if (isString())
        return fromUtf8(stringView());
    return QString::fromUtf8(rawJson());
}

const char *JsonView::typeName() const noexcept
{
    switch (type()) {
    case Type::Missing:
        return "nothing";
    case Type::Null:
        return "null";
    case Type::Bool:
        return "flag";
    case Type::Whole:
        return "whole number";
    case Type::Real:
        return "number with fraction";
    case Type::String:
        return "text";
    case Type::Array:
        return "list";
    case Type::Object:
        return "map";
    }
    return "nothing";
}

QJsonValue JsonView::toJsonValue() const
{
    // Recurses through nested containers. The optionals are dereferenced unchecked because type()
    // has just matched the kind each reader asks for. Whole numbers beyond qint64 arrive
    // saturated, and for a repeated key insert() keeps the last value, unlike operator[].
    switch (type()) {
    case Type::Missing:
        return QJsonValue(QJsonValue::Undefined);
    case Type::Null:
        return QJsonValue(QJsonValue::Null);
    case Type::Bool:
        return QJsonValue(*asBool());
    case Type::Whole:
        return QJsonValue(*asWhole());
    case Type::Real:
        return QJsonValue(*asReal());
    case Type::String:
        return QJsonValue(*asString());
    case Type::Array: {
        QJsonArray array;
        for (const JsonView item : elements())
            array.append(item.toJsonValue());
        return array;
    }
    case Type::Object: {
        QJsonObject object;
        for (const JsonMember member : members())
            object.insert(member.key(), member.value.toJsonValue());
        return object;
    }
    }
    return {};
}

// --- iteration ------------------------------------------------------------------------------

JsonElementIterator JsonElementRange::begin() const noexcept
{
    JsonElementIterator it;
    if (!m_array.isArray())
        return it;
    store(it.m_it, elementOf(m_array.m_element).get_array().value_unsafe().begin());
    it.m_valid = true;
    return it;
}

JsonElementIterator JsonElementRange::end() const noexcept
{
    JsonElementIterator it;
    if (!m_array.isArray())
        return it;
    store(it.m_it, elementOf(m_array.m_element).get_array().value_unsafe().end());
    it.m_valid = true;
    return it;
}

JsonView JsonElementIterator::operator*() const noexcept
{
    JsonView view;
    store(view.m_element, *load<dom::array::iterator>(m_it));
    view.m_valid = true;
    return view;
}

JsonElementIterator &JsonElementIterator::operator++() noexcept
{
    auto it = load<dom::array::iterator>(m_it);
    // Steps over a nested container as one element: [[1,2],3] yields two items.
    ++it;
    store(m_it, it);
    return *this;
}

bool JsonElementIterator::operator==(const JsonElementIterator &other) const noexcept
{
    // For a view that is not an array, begin() and end() are both invalid and compare equal, so
    // the loop body never runs.
    if (!m_valid || !other.m_valid)
        return m_valid == other.m_valid;
    return load<dom::array::iterator>(m_it) == load<dom::array::iterator>(other.m_it);
}

JsonMemberIterator JsonMemberRange::begin() const noexcept
{
    JsonMemberIterator it;
    if (!m_object.isObject())
        return it;
    store(it.m_it, elementOf(m_object.m_element).get_object().value_unsafe().begin());
    it.m_valid = true;
    return it;
}

JsonMemberIterator JsonMemberRange::end() const noexcept
{
    JsonMemberIterator it;
    if (!m_object.isObject())
        return it;
    store(it.m_it, elementOf(m_object.m_element).get_object().value_unsafe().end());
    it.m_valid = true;
    return it;
}

JsonMember JsonMemberIterator::operator*() const noexcept
{
    const auto it = load<dom::object::iterator>(m_it);
    JsonMember member;
    // rawKey and value both refer to the document, so a member may outlive its iterator but not
    // the document.
    member.rawKey = it.key();
    store(member.value.m_element, it.value());
    member.value.m_valid = true;
    return member;
}

JsonMemberIterator &JsonMemberIterator::operator++() noexcept
{
    auto it = load<dom::object::iterator>(m_it);
    ++it;
    store(m_it, it);
    return *this;
}

bool JsonMemberIterator::operator==(const JsonMemberIterator &other) const noexcept
{
    if (!m_valid || !other.m_valid)
        return m_valid == other.m_valid;
    return load<dom::object::iterator>(m_it) == load<dom::object::iterator>(other.m_it);
}

// --- JsonDocument ---------------------------------------------------------------------------

std::optional<JsonDocument> JsonDocument::tryParse(QByteArrayView json)
{
    ThreadParser &tp = threadParser();
    const auto length = static_cast<std::size_t>(json.size());
    tp.padded.assign(json.data(), length);
    // simdjson reads in wide blocks and may look past the end of the text, so the padding must
    // exist. Since it is supplied here, the final false tells the parser not to make its own
    // padded copy.
    tp.padded.append(simdjson::SIMDJSON_PADDING, '\0');

    // On the heap, because root keeps a pointer to this document; moving or copying the
    // JsonDocument must not change its address.
    auto document = std::make_shared<dom::document>();
    dom::element root;
    const bool failed =
        tp.parser
            .parse_into_document(*document, reinterpret_cast<const uint8_t *>(tp.padded.data()),
                                 length, false)
            .get(root) != simdjson::SUCCESS;
    // This comes before the failure return so that a large invalid text is released too. root
    // stays usable, as the document holds its own values and strings and does not point into
    // padded.
    if (length > JsonDocument::KeptBufferBytes) {
        // One huge answer must not hold its size in this thread for the rest of the process.
        std::string().swap(tp.padded);
        tp.parser = dom::parser();
    }
    if (failed)
        return std::nullopt;
    JsonDocument result;
    store(result.m_root.m_element, root);
    result.m_root.m_valid = true;
    result.m_document = std::move(document);
    return result;
}

std::size_t JsonDocument::threadBufferBytes()
{
    const ThreadParser &tp = threadParser();
    return tp.padded.capacity() + tp.parser.capacity();
}

JsonDocument JsonDocument::parse(QByteArrayView json)
{
    std::optional<JsonDocument> document = tryParse(json);
    if (!document)
        throw AppException(u"The data could not be read: it is not valid JSON."_s);
    return std::move(*document);
}

JsonDocument JsonDocument::fromObject(const QJsonObject &object)
{
    return parse(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

JsonDocument JsonDocument::fromArray(const QJsonArray &array)
{
    return parse(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

JsonDocument JsonDocument::fromValue(const QJsonValue &value)
{
    if (value.isObject())
        return fromObject(value.toObject());
    if (value.isArray())
        return fromArray(value.toArray());
    // Tested before wrapping, because a QJsonArray stores undefined as null and the result would
    // no longer be missing.
    if (value.isUndefined())
        return {};
    // Qt writes only objects and arrays: wrap the scalar and keep the wrapper's document alive.
    JsonDocument wrapped = fromArray(QJsonArray{value});
    // For 5 the parsed text is [5] and the root moves to element 0, so callers see 5 and not the
    // array.
    wrapped.m_root = wrapped.m_root.at(0);
    return wrapped;
}
