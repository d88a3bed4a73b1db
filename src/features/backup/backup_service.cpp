#include "features/backup/backup_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/storage/store_cipher.h"
#include "core/storage/store_error.h"
#include "core/storage/stored_device_id.h"
#include "core/utils/huge_pages.h"
#include "core/utils/json_padding.h"
#include "core/utils/json_view.h"
#include "core/utils/run_in_background.h"
#include "core/utils/run_in_parts.h"
#include "features/backup/backup_crypto.h"
#include "features/backup/backup_payload_scan.h"
#include "features/orders/orders_made_here.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <openssl/evp.h>
#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

using namespace Qt::StringLiterals;

#ifndef KAVREL_BACKUP_LEGACY_KEY
#define KAVREL_BACKUP_LEGACY_KEY "kavrel_backups_key"
#endif

namespace {

const QString MetadataBox = u"metadataBox"_s;
// Longest key a restore takes, in UTF-8 bytes: ids, dates and names are far shorter.
constexpr qsizetype MaxKeyBytes = 512;
// The running orders' store also keeps the order-id day counters under keys of this prefix.
constexpr auto OrderSequencePrefix = "order_seq_";
const QString OrdersBoxesKey = u"orders_boxes"_s;

// The fixed members of "data" and their stores, in the order of the file. A restore merges them
// in another order (metadata last), see restore().
struct FixedMember
{
    const char *member;
    QString store;
};
const std::array<FixedMember, 5> &fixedMembers()
{
    static const std::array<FixedMember, 5> members = {{
        {"active_orders", u"activeOrdersBox"_s},
        {"products", u"productsBox"_s},
        {"customCategories", u"customCategoriesBox"_s},
        {"metadata", MetadataBox},
        {"dailySummary", u"dailySummaryBox"_s},
    }};
    return members;
}
// The merge order of a restore: "metadata" comes last, so its own list of month stores stays.
constexpr std::array<int, 5> MergeOrder = {0, 1, 2, 4, 3};

BackupService::Clock &exportClock()
{
    static BackupService::Clock c;
    return c;
}

BackupService::ClosedOrderCheck &closedOrderCheck()
{
    static BackupService::ClosedOrderCheck check;
    return check;
}

std::function<void()> &workerHook()
{
    static std::function<void()> hook;
    return hook;
}

void runWorkerHook()
{
    if (workerHook())
        workerHook()();
}

// Kept out of the coroutines: GCC 12 cannot put string literals in a coroutine frame.
QString workerName()
{
    return u"backup-file"_s;
}

void log(const QString &line)
{
    qInfo().noquote() << line;
}

QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        return e.message();
    } catch (const StoreError &e) {
        return e.message();
    } catch (const simdjson::simdjson_error &e) {
        return u"The backup file is damaged (%1)"_s.arg(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString::fromLatin1(AppException::GenericMessage);
    }
}

// A name from a file, short enough for a message.
QString quoted(const QString &name)
{
    return u"\""_s + (name.size() > 40 ? name.left(40) + u"…"_s : name) + u"\""_s;
}

// How many bytes each byte takes inside a JSON string: two for the quote, the backslash and the
// controls with a short escape, six for the other controls.
constexpr std::array<unsigned char, 256> EscapedLength = [] {
    std::array<unsigned char, 256> lengths{};
    lengths.fill(1);
    for (int c = 0; c < 0x20; ++c)
        lengths[size_t(c)] = 6;
    for (const char c : {'"', '\\', '\n', '\r', '\t', '\b', '\f'})
        lengths[size_t(static_cast<unsigned char>(c))] = 2;
    return lengths;
}();

#if defined(__SSE2__)
// The bytes of 16 that a JSON string escapes (the quote, the backslash, the controls), as bits.
unsigned specialBytes(__m128i bytes)
{
    const __m128i control =
        _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1f)), _mm_set1_epi8(0x1f));
    const __m128i quoteOrSlash = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(control, quoteOrSlash)));
}
#endif

// The length of a text as a JSON string, quotes included. A year's payload holds a quote every
// few bytes: they are counted sixteen at a time.
qsizetype jsonStringLength(QByteArrayView utf8)
{
    const auto *in = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *const end = in + utf8.size();
    qsizetype length = 2 + utf8.size();
#if defined(__SSE2__)
    for (; end - in >= 16; in += 16) {
        const unsigned special =
            specialBytes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)));
        if (!special)
            continue;
        for (unsigned bits = special; bits; bits &= bits - 1)
            length += EscapedLength[in[std::countr_zero(bits)]] - 1;
    }
#endif
    for (; in < end; ++in)
        length += EscapedLength[*in] - 1;
    return length;
}

// Writes one byte as it stands in a JSON string; answers the end of what it wrote.
char *escapeByte(char *to, unsigned char c)
{
    static constexpr char Hex[] = "0123456789abcdef";
    if (EscapedLength[c] == 1) {
        *to = char(c);
        return to + 1;
    }
    *to++ = '\\';
    switch (c) {
    case '"':
        *to++ = '"';
        break;
    case '\\':
        *to++ = '\\';
        break;
    case '\n':
        *to++ = 'n';
        break;
    case '\r':
        *to++ = 'r';
        break;
    case '\t':
        *to++ = 't';
        break;
    case '\b':
        *to++ = 'b';
        break;
    case '\f':
        *to++ = 'f';
        break;
    default:
        *to++ = 'u';
        *to++ = '0';
        *to++ = '0';
        *to++ = Hex[c >> 4];
        *to++ = Hex[c & 0xf];
    }
    return to;
}

// Escapes [in, end) to `to` and answers the end of what it wrote: sixteen bytes at a time, each
// run stored whole before the escape among them is written, while at least `whole` bytes are
// left; then byte by byte.
char *escapeRun(const unsigned char *in, const unsigned char *const end, char *to,
                [[maybe_unused]] std::ptrdiff_t whole)
{
#if defined(__SSE2__)
    while (end - in >= whole) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const unsigned special = specialBytes(bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), bytes);
        if (!special) {
            to += 16;
            in += 16;
            continue;
        }
        const int plain = std::countr_zero(special);
        to = escapeByte(to + plain, in[plain]);
        in += plain + 1;
    }
#endif
    for (; in < end; ++in)
        to = escapeByte(to, *in);
    return to;
}

// A year's payload is escaped here as one string: it is measured first, then written in place
// sixteen bytes at a time up to each byte to escape; one append per escape costs seconds.
void appendJsonString(QByteArray &out, QByteArrayView utf8)
{
    const qsizetype start = out.size();
    const qsizetype length = jsonStringLength(utf8);
    // Sixteen bytes of room past the end: a run is stored whole before its escape is written.
    out.resize(start + length + 16);
    char *to = out.data() + start;
    *to++ = '"';
    const auto *in = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *const end = in + utf8.size();
    to = escapeRun(in, end, to, 16);
    *to = '"';
    out.truncate(start + length);
}

void appendBase64(QByteArray &out, QByteArrayView data)
{
    const qsizetype start = out.size();
    const qsizetype length = 4 * ((data.size() + 2) / 3);
    out.resize(start + length + 1); // EVP_EncodeBlock ends each piece with a NUL
    auto *target = reinterpret_cast<unsigned char *>(out.data() + start);
    const auto *source = reinterpret_cast<const unsigned char *>(data.data());
    // Parts of whole groups of three bytes, encoded at once. Each part's last group goes through
    // a buffer of its own: its NUL would land on the next part's first character.
    const qsizetype groups = (data.size() + 2) / 3;
    const qsizetype parts = partsFor(data.size(), 8 * 1024 * 1024);
    constexpr qsizetype Chunk = 3 * 16 * 1024 * 1024; // OpenSSL takes int lengths
    runInParts(parts, [&](qsizetype p) {
        const qsizetype first = groups * p / parts * 3;
        const qsizetype end = std::min(data.size(), groups * (p + 1) / parts * 3);
        if (end <= first)
            return;
        const qsizetype last = (end - first - 1) / 3 * 3 + first; // the start of the last group
        unsigned char *to = target + first / 3 * 4;
        for (qsizetype at = first; at < last; at += Chunk)
            to += EVP_EncodeBlock(to, source + at, int(std::min(Chunk, last - at)));
        unsigned char tail[5];
        EVP_EncodeBlock(tail, source + last, int(end - last));
        std::memcpy(to, tail, 4);
    });
    out.resize(start + length);
}

// appendJsonString of a year's payload, in parts at once: escaping reads each byte alone, so
// parts escaped apart join into the whole. Each part is measured first, then written at its
// place.
// `room`: bytes to keep free after it, so what the caller appends next moves nothing.
void appendJsonStringInParts(QByteArray &out, QByteArrayView utf8, qsizetype room)
{
    const qsizetype parts = partsFor(utf8.size(), 16 * 1024 * 1024);
    std::vector<qsizetype> cuts;
    for (qsizetype p = 0; p <= parts; ++p)
        cuts.push_back(utf8.size() * p / parts);
    std::vector<qsizetype> lengths(size_t(parts) + 1, 0);
    runInParts(parts, [&](qsizetype p) {
        lengths[size_t(p) + 1] =
            jsonStringLength(utf8.sliced(cuts[size_t(p)], cuts[size_t(p) + 1] - cuts[size_t(p)])) -
            2;
    });
    for (size_t p = 1; p < lengths.size(); ++p)
        lengths[p] += lengths[p - 1];
    const qsizetype start = out.size();
    out.reserve(start + lengths.back() + 2 + room);
    HugePages::advise(out);
    out.resize(start + lengths.back() + 2);
    char *const text = out.data() + start + 1;
    text[-1] = '"';
    text[lengths.back()] = '"';
    runInParts(parts, [&](qsizetype p) {
        const auto *in = reinterpret_cast<const unsigned char *>(utf8.data()) + cuts[size_t(p)];
        const auto *const end =
            reinterpret_cast<const unsigned char *>(utf8.data()) + cuts[size_t(p) + 1];
        char *to = text + lengths[size_t(p)];
        // With at least thirty-two left, what follows a run stored whole always writes over the
        // rest of it, so nothing lands past this part's own text.
        escapeRun(in, end, to, 32);
    });
}

[[noreturn]] void notBase64(const char *member)
{
    throw AppException(
        u"The backup file is damaged (\"%1\" is not Base64)"_s.arg(QString::fromLatin1(member)));
}

QByteArray decodeBase64(std::string_view text, const char *member)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        notBase64(member);
    return decoded.decoded;
}

// Decodes Base64 (the standard alphabet, its padding optional) over its own bytes, a group of
// four characters at a time: Qt's decoder takes seconds over a year's backup. False for text
// that is not Base64 (its bytes are then lost).
bool decodeBase64InPlace(QByteArray &text)
{
    static constexpr std::array<signed char, 256> Values = [] {
        std::array<signed char, 256> values{};
        values.fill(-1);
        for (int i = 0; i < 26; ++i) {
            values[size_t('A' + i)] = static_cast<signed char>(i);
            values[size_t('a' + i)] = static_cast<signed char>(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            values[size_t('0' + i)] = static_cast<signed char>(52 + i);
        values[size_t('+')] = 62;
        values[size_t('/')] = 63;
        return values;
    }();
    qsizetype size = text.size();
    auto *bytes = reinterpret_cast<unsigned char *>(text.data());
    if (size % 4 == 0 && size > 0 && bytes[size - 1] == '=')
        size -= bytes[size - 2] == '=' ? 2 : 1;
    if (size % 4 == 1)
        return false;
    const qsizetype whole = size - size % 4;
    // Parts of whole groups at once, each decoded over the start of its own text, then moved
    // down to join the part before it.
    const qsizetype groups = whole / 4;
    const qsizetype parts = partsFor(whole, 16 * 1024 * 1024);
    std::vector<char> sound(size_t(parts), 1);
    runInParts(parts, [&](qsizetype p) {
        unsigned char *out = bytes + groups * p / parts * 4;
        for (qsizetype at = groups * p / parts * 4; at < groups * (p + 1) / parts * 4; at += 4) {
            const int a = Values[bytes[at]];
            const int b = Values[bytes[at + 1]];
            const int c = Values[bytes[at + 2]];
            const int d = Values[bytes[at + 3]];
            if ((a | b | c | d) < 0) {
                sound[size_t(p)] = 0;
                return;
            }
            const auto group =
                (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
            out[0] = static_cast<unsigned char>(group >> 16);
            out[1] = static_cast<unsigned char>(group >> 8);
            out[2] = static_cast<unsigned char>(group);
            out += 3;
        }
    });
    if (std::find(sound.begin(), sound.end(), 0) != sound.end())
        return false;
    for (qsizetype p = 1; p < parts; ++p) {
        const qsizetype first = groups * p / parts;
        std::memmove(bytes + first * 3, bytes + first * 4,
                     size_t((groups * (p + 1) / parts - first) * 3));
    }
    unsigned char *out = bytes + groups * 3;
    if (size % 4 != 0) { // two or three characters: one or two bytes
        const int a = Values[bytes[whole]];
        const int b = Values[bytes[whole + 1]];
        const int c = size % 4 == 3 ? Values[bytes[whole + 2]] : 0;
        if ((a | b | c) < 0)
            return false;
        const auto group = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6);
        *out++ = static_cast<unsigned char>(group >> 16);
        if (size % 4 == 3)
            *out++ = static_cast<unsigned char>(group >> 8);
    }
    text.truncate(out - bytes);
    return true;
}

QString exportedAt()
{
    const auto now = exportClock() ? exportClock()() : std::chrono::system_clock::now();
    const qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const qint64 millis = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    const qint64 fraction = ((micros % 1000000) + 1000000) % 1000000;
    return QDateTime::fromMSecsSinceEpoch(millis).toString(u"yyyy-MM-ddTHH:mm:ss"_s) + u'.' +
           u"%1"_s.arg(fraction, 6, 10, QLatin1Char('0'));
}

// One entry of a store's object, its value spliced in as stored after checking that it is JSON
// (so that the file always reads back).
void appendEntry(QByteArray &out, const QString &store, const QString &key, const QByteArray &json,
                 simdjson::dom::parser &checker, bool &first)
{
    if (checker.parse(json.constData(), size_t(json.size()), true).error())
        throw AppException(
            u"Box \"%1\" holds a value under %2 that is not JSON"_s.arg(store, quoted(key)));
    if (!first)
        out.append(',');
    first = false;
    appendJsonString(out, key.toUtf8());
    out.append(':');
    out.append(json);
}

// One store's content as a JSON object.
void appendStore(QByteArray &out, const QString &name, const QMap<QString, QByteArray> &entries,
                 simdjson::dom::parser &checker)
{
    out.append('{');
    bool first = true;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        appendEntry(out, name, it.key(), it.value(), checker, first);
    out.append('}');
}

qsizetype sizeOf(const QMap<QString, QByteArray> &entries)
{
    qsizetype size = 2;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        size += it.key().size() + it.value().size() + 8;
    return size;
}

// The list of month stores under `orders_boxes`: empty when absent; names outside the format
// are refused.
QStringList monthStoreList(const QJsonValue &list, const QString &where)
{
    if (list.isUndefined() || list.isNull())
        return {};
    if (!list.isArray())
        throw AppException(u"The list of order-history boxes in %1 is not a list"_s.arg(where));
    QStringList names;
    for (const QJsonValue &item : list.toArray()) {
        const QString name = item.toString();
        if (!item.isString() || !BackupService::isMonthStoreName(name))
            throw AppException(
                u"The list of order-history boxes in %1 names %2, which is not an order-history "
                "box"_s.arg(
                    where,
                    quoted(item.isString() ? name : QString::fromUtf8(Store::toJsonText(item)))));
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

// ---- reading a payload ----------------------------------------------------------------------

struct Payload
{
    std::optional<QString> app;
    std::optional<double> version;
    QString exportedAt;
    bool hasData = false;
    QStringList months; // in the file's order
    QHash<QString, QMap<QString, QByteArray>> monthEntries;
    std::array<std::optional<QMap<QString, QByteArray>>, 5> fixed;
};

template <typename Field> QString keyOf(Field &field)
{
    const std::string_view key = field.unescaped_key();
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// The text of one value as it stands in the payload.
std::string_view rawValueText(simdjson::ondemand::value value)
{
    switch (value.type()) {
    case simdjson::ondemand::json_type::object: {
        simdjson::ondemand::object object = value.get_object();
        return object.raw_json();
    }
    case simdjson::ondemand::json_type::array: {
        simdjson::ondemand::array array = value.get_array();
        return array.raw_json();
    }
    default:
        return value.raw_json_token();
    }
}

// The exact text of one value, compacted, after checking that it is whole JSON.
QByteArray valueText(std::string_view raw, simdjson::dom::parser &checker)
{
    if (const auto error = checker.parse(raw.data(), raw.size(), true).error())
        throw simdjson::simdjson_error(error);
    // minify may write up to the padding past the text's length.
    QByteArray compact(qsizetype(raw.size() + simdjson::SIMDJSON_PADDING), Qt::Uninitialized);
    size_t length = 0;
    if (const auto error = simdjson::minify(raw.data(), raw.size(), compact.data(), length))
        throw simdjson::simdjson_error(error);
    compact.truncate(qsizetype(length));
    return compact;
}

// One store of the payload as found in a first walk: its keys (checked) and the text of each
// value, both in the payload's buffer. The values are checked and copied later (readStore),
// months on several threads at once.
struct StoreText
{
    std::vector<std::pair<std::string_view, std::string_view>> entries;
};

StoreText storeText(simdjson::ondemand::value value, const QString &what)
{
    if (value.type() != simdjson::ondemand::json_type::object)
        throw AppException(u"The backup file is damaged (%1 is not an object)"_s.arg(what));
    StoreText text;
    for (auto field : value.get_object()) {
        const std::string_view raw = field.unescaped_key();
        // A hostile file must not plant keys that no screen, index or cloud copy can take.
        if (raw.size() > size_t(MaxKeyBytes))
            throw AppException(u"The backup file is invalid (a key in %1 is %2 bytes long)"_s.arg(
                what, QString::number(raw.size())));
        if (raw.find('\0') != std::string_view::npos)
            throw AppException(
                u"The backup file is invalid (a key in %1 holds a NUL character)"_s.arg(what));
        text.entries.emplace_back(raw, rawValueText(field.value()));
    }
    return text;
}

QMap<QString, QByteArray> readStore(const StoreText &text, simdjson::dom::parser &checker)
{
    QMap<QString, QByteArray> entries;
    for (const auto &[key, value] : text.entries)
        entries.insert(QString::fromUtf8(key.data(), qsizetype(key.size())),
                       valueText(value, checker));
    return entries;
}

// The month stores read on a few threads: a year of bills is mostly these. Failures are thrown
// as the first month in the file's order meets them.
std::vector<QMap<QString, QByteArray>> readMonths(const std::vector<StoreText> &months)
{
    std::vector<QMap<QString, QByteArray>> read(months.size());
    runInParts(qsizetype(months.size()), [&](qsizetype i) {
        thread_local simdjson::dom::parser checker;
        read[size_t(i)] = readStore(months[size_t(i)], checker);
    });
    return read;
}

bool isJsonObject(const QByteArray &json)
{
    return json.startsWith('{');
}

bool isJsonNumber(const QByteArray &json)
{
    return !json.isEmpty() && (json.front() == '-' || (json.front() >= '0' && json.front() <= '9'));
}

bool isSequenceKey(const QString &key)
{
    return key.startsWith(QLatin1StringView(OrderSequencePrefix));
}

// The records that a restore queues for the cloud account are records: a menu of products and
// running orders as maps (the running orders' day counters as numbers). Anything else is refused
// before anything is written.
void checkRecordKinds(const Payload &payload)
{
    if (const auto &orders = payload.fixed[0]) {
        for (auto it = orders->cbegin(); it != orders->cend(); ++it) {
            const bool counter = isSequenceKey(it.key());
            if (counter ? !isJsonNumber(it.value()) : !isJsonObject(it.value()))
                throw AppException(
                    u"The backup file is invalid (running order %1 is not a record)"_s.arg(
                        quoted(it.key())));
            // The key is what the closed-here check and the table links go by: an order under
            // another key would come back past them.
            if (!counter &&
                JsonDocument::parse(it.value()).root()["orderId"].asString() != it.key())
                throw AppException(
                    u"The backup file is invalid (running order %1 is stored under another id)"_s
                        .arg(quoted(it.key())));
        }
    }
    if (const auto &products = payload.fixed[1]) {
        for (auto it = products->cbegin(); it != products->cend(); ++it) {
            if (!isJsonObject(it.value()))
                throw AppException(u"The backup file is invalid (product %1 is not a record)"_s.arg(
                    quoted(it.key())));
        }
    }
}

// Layers 1 and 2 opened: the payload text unescaped where it stands in the file's own buffer,
// with room for the JSON parser's padding after it, and the checksum it must match.
struct Opened
{
    QByteArray plain;
    qsizetype begin = 0;
    qsizetype size = 0;
    QByteArray checksum;

    [[nodiscard]] QByteArrayView text() const { return {plain.constData() + begin, size}; }
};

void checkChecksum(const Opened &opened)
{
    if (BackupCrypto::sha256Hex(opened.text()) != opened.checksum)
        throw AppException(u"Backup corrupted (checksum mismatch)"_s);
}

// A month store read apart from the rest of the payload (readMonthsApart): its entries, or
// what failed.
struct MonthApart
{
    BackupPayloadScan::MonthObject object;
    QMap<QString, QByteArray> entries;
    std::exception_ptr failed;
    bool met = false; // by the walk of the payload
};

// The month stores that the scan finds, each read on its own by a parser of its own thread, a
// few at once: the index a parser keeps of the text is then a month's, not a year's, and much
// of it is used again for the next month. Their text is then made blank, so that the walk of
// the rest of the payload reads each as an empty object.
std::vector<MonthApart> readMonthsApart(Opened &opened, const std::function<void()> &beforeBlanking)
{
    const QByteArrayView text = opened.text();
    std::vector<MonthApart> months;
    for (const BackupPayloadScan::MonthObject &object : BackupPayloadScan::monthObjects(text))
        months.push_back({object, {}, {}, false});
    const size_t room = size_t(opened.plain.capacity() - opened.begin);
    // Parsers handed from month to month: one per thread at most, gone when all are read.
    struct Parsers
    {
        simdjson::ondemand::parser parser;
        simdjson::dom::parser checker;
    };
    std::mutex pooled;
    std::vector<std::unique_ptr<Parsers>> pool;
    runInParts(qsizetype(months.size()), [&](qsizetype i) {
        MonthApart &month = months[size_t(i)];
        std::unique_ptr<Parsers> parsers;
        {
            const std::lock_guard lock(pooled);
            if (!pool.empty()) {
                parsers = std::move(pool.back());
                pool.pop_back();
            }
        }
        if (!parsers)
            parsers = std::make_unique<Parsers>();
        auto &[parser, checker] = *parsers;
        try {
            const auto &[open, close, name] = month.object;
            const QString what = quoted(QString::fromUtf8(name.data(), qsizetype(name.size())));
            simdjson::ondemand::document doc = parser.iterate(
                text.constData() + open, size_t(close - open + 1), room - size_t(open));
            simdjson::ondemand::value value = doc.get_value();
            const StoreText read = storeText(value, what);
            if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
                throw AppException(u"The backup file is damaged (%1 is not an object)"_s.arg(what));
            // Its keys are in this parser's buffer: copied before the next month is read.
            month.entries = readStore(read, checker);
        } catch (...) {
            month.failed = std::current_exception();
        }
        const std::lock_guard lock(pooled);
        pool.push_back(std::move(parsers));
    });
    beforeBlanking();
    char *const writable = opened.plain.data() + opened.begin;
    for (const MonthApart &month : months)
        std::memset(writable + month.object.open + 1, ' ',
                    size_t(month.object.close - month.object.open - 1));
    return months;
}

// `beforeBlanking` runs once nothing reads the payload's text but this: month stores are then
// made blank in it (readMonthsApart).
Payload readPayload(Opened &opened, const std::function<void()> &beforeBlanking)
{
    std::vector<MonthApart> apart = readMonthsApart(opened, beforeBlanking);
    QHash<qsizetype, size_t> apartAt; // by the offset of its object
    for (size_t i = 0; i < apart.size(); ++i)
        apartAt.insert(apart[i].object.open, i);

    simdjson::ondemand::parser parser;
    simdjson::dom::parser checker;
    // A year's backup is hundreds of megabytes: read in place, never copied for the padding.
    const QByteArrayView text = opened.text();
    const size_t capacity = size_t(opened.plain.capacity() - opened.begin);
    auto doc = parser.iterate(text.constData(), size_t(text.size()), capacity);
    if (doc.type() != simdjson::ondemand::json_type::object)
        throw AppException(u"The backup file is damaged (the payload is not an object)"_s);

    Payload payload;
    // In the file's order: a month read apart (its index in `apart`), or its text to read.
    std::vector<std::pair<QString, std::variant<size_t, StoreText>>> monthsRead;
    for (auto field : doc.get_object()) {
        const std::string_view key = field.unescaped_key();
        simdjson::ondemand::value value = field.value();
        if (key == "app") {
            if (value.type() == simdjson::ondemand::json_type::string) {
                const std::string_view app = value.get_string();
                payload.app = QString::fromUtf8(app.data(), qsizetype(app.size()));
            }
        } else if (key == "exported_at") {
            if (value.type() == simdjson::ondemand::json_type::string) {
                const std::string_view at = value.get_string();
                payload.exportedAt = QString::fromUtf8(at.data(), qsizetype(at.size()));
            }
        } else if (key == "version") {
            if (value.type() == simdjson::ondemand::json_type::number)
                payload.version = double(value.get_double());
        } else if (key == "data") {
            if (value.type() == simdjson::ondemand::json_type::null)
                continue;
            if (value.type() != simdjson::ondemand::json_type::object)
                throw AppException(u"The backup file is damaged (\"data\" is not an object)"_s);
            payload.hasData = true;
            for (auto member : value.get_object()) {
                const std::string_view name = member.unescaped_key();
                simdjson::ondemand::value content = member.value();
                if (name == "orders") {
                    if (content.type() == simdjson::ondemand::json_type::null)
                        continue;
                    if (content.type() != simdjson::ondemand::json_type::object)
                        throw AppException(
                            u"The backup file is damaged (\"orders\" is not an object)"_s);
                    for (auto month : content.get_object()) {
                        const QString store = keyOf(month);
                        // Only month stores of the order history: never a name that could
                        // replace another store of the device.
                        if (!BackupService::isMonthStoreName(store))
                            throw AppException(
                                u"The backup holds an unknown box %1"_s.arg(quoted(store)));
                        if (!payload.months.contains(store))
                            payload.months.append(store);
                        simdjson::ondemand::value object = month.value();
                        const std::string_view at = object.raw_json_token();
                        if (const auto found = apartAt.constFind(at.data() - text.constData());
                            found != apartAt.cend()) {
                            MonthApart &read = apart[*found];
                            if (read.failed)
                                std::rethrow_exception(read.failed);
                            read.met = true;
                            monthsRead.emplace_back(store, *found);
                        } else {
                            monthsRead.emplace_back(store, storeText(object, quoted(store)));
                        }
                    }
                    continue;
                }
                const auto &members = fixedMembers();
                for (size_t i = 0; i < members.size(); ++i) {
                    if (name == members[i].member &&
                        content.type() != simdjson::ondemand::json_type::null)
                        payload.fixed[i] = readStore(
                            storeText(content,
                                      u"\"%1\""_s.arg(QString::fromLatin1(members[i].member))),
                            checker);
                }
            }
        }
    }
    // Nothing may follow the object.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
        throw AppException(u"The backup file is damaged (text follows the payload)"_s);
    // Every month read apart is where the scan found it: one it found elsewhere would have been
    // made blank where it is no month.
    for (const MonthApart &read : apart) {
        if (!read.met)
            throw AppException(u"The backup file is damaged (a month of bills is out of place)"_s);
    }
    std::vector<StoreText> texts;
    for (auto &[store, read] : monthsRead) {
        if (auto *text = std::get_if<StoreText>(&read))
            texts.push_back(std::move(*text));
    }
    std::vector<QMap<QString, QByteArray>> months = readMonths(texts);
    // A month given twice counts as last given, as a store's key does.
    size_t nextRead = 0;
    for (auto &[store, read] : monthsRead) {
        if (const size_t *index = std::get_if<size_t>(&read))
            payload.monthEntries.insert(store, std::move(apart[*index].entries));
        else
            payload.monthEntries.insert(store, std::move(months[nextRead++]));
    }
    return payload;
}

} // namespace

// ---- building -------------------------------------------------------------------------------

namespace {

// A month first opened by a build holds a value that cannot be read.
struct UnreadableMonth
{
    QString name;
};

// What a build takes from the UI thread: the month stores to read (and how to open each on a
// connection of its own) and the five fixed stores as they were at the same moment.
struct BuildSources
{
    QString folder;
    QStringList months;
    QHash<QString, std::optional<QByteArray>> monthKeys; // store name -> its cipher's key
    // Months this build opened: the worker reads each whole, as a first open would, and names
    // one it cannot read (UnreadableMonth) for the UI thread to salvage.
    QSet<QString> firstOpened;
    std::array<QMap<QString, QByteArray>, 5> fixed;
    QString exportedAt;
};

std::optional<QByteArray> cipherKeyOf(const Store &store)
{
    return store.cipher() ? std::optional(store.cipher()->key()) : std::nullopt;
}

// Opens every listed month store (on the UI thread: an old plain store is migrated there; one
// that needs nothing else is opened read-through) and takes the fixed stores. The list is read
// again after the opens: a month first listed meanwhile (the first bill of a month) is opened
// too, so the payload's metadata never lists a month it lacks.
QCoro::Task<BuildSources> collectSources()
{
    BuildSources sources;
    for (;;) {
        const QStringList listed =
            monthStoreList(HiveService::requireBox(MetadataBox).value(OrdersBoxesKey), MetadataBox);
        if (listed == sources.months)
            break;
        sources.months = listed;
        for (const QString &name : std::as_const(sources.months)) {
            if (HiveService::isBoxOpen(name))
                continue;
            // Only its key is checked here: reading a month whole would hold the UI thread for
            // a long while. Anything else (an old plain store to migrate, a busy file) takes
            // the full open.
            bool opened = false;
            try {
                (void)HiveService::openReadThroughBox(name);
                opened = true;
            } catch (...) {
            }
            if (opened)
                sources.firstOpened.insert(name);
            else
                co_await HiveService::openBox(name);
        }
    }
    // The fixed stores and the month list in one step after the last wait: the metadata taken
    // here lists exactly the months read. (They are held in memory; copies share their data.)
    for (size_t i = 0; i < fixedMembers().size(); ++i)
        sources.fixed[i] = HiveService::requireBox(fixedMembers()[i].store).toMap();
    // How many restores this device made, and which of them it has downloaded since, are its
    // own: no other device restores it.
    sources.fixed[3].remove(QString::fromLatin1(StoredDeviceId::RestoreGenerationKey));
    sources.fixed[3].remove(QString::fromLatin1(StoredDeviceId::DownloadedGenerationKey));
    for (const QString &name : std::as_const(sources.months))
        sources.monthKeys.insert(name, cipherKeyOf(HiveService::requireBox(name)));
    sources.folder =
        QFileInfo(HiveService::requireBox(MetadataBox).database().filePath()).absolutePath();
    sources.exportedAt = exportedAt();
    co_return sources;
}

// One month store's entries in key order, visited by the caller's reader.
using MonthReader = std::function<void(const QString &name, const Store::Visit &visit)>;

// One month store as it stands in the payload: `"orders_2024_05":{...}`.
QByteArray monthText(const QString &name, const MonthReader &readMonth,
                     simdjson::dom::parser &checker)
{
    QByteArray out;
    appendJsonString(out, name.toUtf8());
    out.append(":{");
    bool first = true;
    readMonth(name, [&](const QString &key, const QByteArray &json) {
        // A month of bills is tens of megabytes: grown in large steps, in large pages.
        const qsizetype needed = 6 * key.size() + json.size() + 16;
        if (out.capacity() - out.size() < needed) {
            out.reserve(std::max(2 * out.capacity(), out.size() + needed + (8 << 20)));
            HugePages::advise(out);
        }
        appendEntry(out, name, key, json, checker, first);
        return true;
    });
    out.append('}');
    return out;
}

// The month stores' texts, in the order given.
using MonthTexts = std::function<std::vector<QByteArray>(const QStringList &months)>;

// Layer 3 as JSON text: the stored values spliced in as stored, each checked to be JSON so that
// the file always reads back.
QByteArray writePayload(const BuildSources &sources, const MonthTexts &monthTexts)
{
    std::vector<QByteArray> months = monthTexts(sources.months);
    qsizetype size = 512;
    for (const auto &entries : sources.fixed)
        size += sizeOf(entries) + 24;
    for (const QByteArray &month : months)
        size += month.size() + 1;

    simdjson::dom::parser checker;
    QByteArray out;
    out.reserve(size);
    HugePages::advise(out);
    out.append(R"({"app":)");
    appendJsonString(out, BackupService::AppName);
    out.append(R"(,"version":)" + QByteArray::number(BackupService::FormatVersion) +
               R"(,"exported_at":)");
    appendJsonString(out, sources.exportedAt.toUtf8());
    out.append(R"(,"data":{"orders":{)");
    for (size_t i = 0; i < months.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(std::exchange(months[i], QByteArray()));
    }
    out.append('}');
    for (size_t i = 0; i < fixedMembers().size(); ++i) {
        out.append(',');
        appendJsonString(out, fixedMembers()[i].member);
        out.append(':');
        appendStore(out, fixedMembers()[i].store, sources.fixed[i], checker);
    }
    out.append("}}");
    return out;
}

// Reads the month stores through connections of their own, a few months at once: for worker
// threads, while the UI thread keeps its own connection. A failure is thrown as the first month
// in the list's order meets it.
QByteArray writePayloadFromOwnConnections(const BuildSources &sources)
{
    return writePayload(sources, [&sources](const QStringList &names) {
        std::vector<QByteArray> texts(size_t(names.size()));
        runInParts(names.size(), [&](qsizetype i) {
            // Every object of this connection is made and ended on this thread.
            LocalDatabase db(sources.folder, 5000);
            simdjson::dom::parser checker;
            std::unique_ptr<StoreCipher> cipher;
            texts[size_t(i)] = monthText(
                names.at(i),
                [&](const QString &name, const Store::Visit &visit) {
                    if (const std::optional<QByteArray> key = sources.monthKeys.value(name))
                        cipher = std::make_unique<StoreCipher>(*key);
                    Store *month = nullptr;
                    if (sources.firstOpened.contains(name)) {
                        try {
                            month = db.openStore(name, cipher.get(), false);
                        } catch (const StoreError &e) {
                            if (e.kind() == StoreError::Kind::Unreadable ||
                                e.kind() == StoreError::Kind::WrongKey)
                                throw UnreadableMonth{name};
                            throw;
                        }
                    } else {
                        month = db.openReadThroughStore(name, cipher.get());
                    }
                    month->forEach(false, visit);
                    db.closeStore(name);
                },
                checker);
        });
        return texts;
    });
}

} // namespace

QCoro::Task<QByteArray> BackupService::buildBackupJson()
{
    const BuildSources sources = co_await collectSources();
    co_return writePayload(sources, [](const QStringList &names) {
        simdjson::dom::parser checker;
        std::vector<QByteArray> texts;
        for (const QString &name : names)
            texts.push_back(monthText(
                name,
                [](const QString &month, const Store::Visit &visit) {
                    HiveService::requireBox(month).forEach(false, visit);
                },
                checker));
        return texts;
    });
}

QByteArray BackupService::encrypt(QByteArray payload, const QByteArray &key, const QByteArray &salt)
{
    // The checksum is taken on a thread of its own while the payload is escaped.
    QByteArray checksum;
    std::exception_ptr hashFailed;
    std::thread hashing([&] {
        try {
            checksum = BackupCrypto::sha256Hex(payload);
        } catch (...) {
            hashFailed = std::current_exception();
        }
    });
    // The checksum (64 hex digits) is written in once known, ahead of the escaped payload.
    QByteArray sealed(R"({"checksum":")");
    const qsizetype checksumAt = sealed.size();
    sealed.append(QByteArray(64, '0'));
    sealed.append(R"(","payload":)");
    try {
        // Room for the closing brace and the cipher's padding: encrypted where it stands.
        appendJsonStringInParts(sealed, payload, 1 + BackupCrypto::IvSize);
    } catch (...) {
        hashing.join();
        throw;
    }
    sealed.append('}');
    hashing.join();
    if (hashFailed)
        std::rethrow_exception(hashFailed);
    if (checksum.size() != 64)
        throw AppException(u"The backup checksum could not be computed"_s);
    std::memcpy(sealed.data() + checksumAt, checksum.constData(), 64);
    payload = QByteArray(); // only one whole copy of the backup at a time

    const QByteArray iv = BackupCrypto::randomBytes(BackupCrypto::IvSize);
    BackupCrypto::encryptInPlace(sealed, key, iv);
    const QByteArray ciphertext = std::exchange(sealed, QByteArray());

    QByteArray file;
    file.reserve(4 * (ciphertext.size() / 3) + 200);
    HugePages::advise(file);
    file.append(R"({"salt":")");
    appendBase64(file, salt);
    file.append(R"(","iv":")");
    appendBase64(file, iv);
    file.append(R"(","data":")");
    appendBase64(file, ciphertext);
    file.append("\"}");
    return file;
}

QCoro::Task<QByteArray> BackupService::buildEncryptedBackupString(QByteArray key, QByteArray salt)
{
    log(u"Building encrypted backup for Drive"_s);
    try {
        for (;;) {
            BuildSources sources = co_await collectSources();
            // Reading a year of bills, sealing and encrypting them takes seconds: on a worker,
            // over a connection of its own, while the UI thread goes on. (Named first: GCC 12
            // miscompiles a lambda made inside the co_await.)
            std::function<QByteArray()> build = [sources = std::move(sources), key, salt] {
                runWorkerHook();
                QByteArray payload = writePayloadFromOwnConnections(sources);
                return encrypt(std::move(payload), key, salt);
            };
            QCoro::Task<QByteArray> building = runInBackground(std::move(build), workerName());
            std::optional<QString> unreadable;
            try {
                QByteArray file = co_await std::move(building);
                co_return file;
            } catch (const UnreadableMonth &month) {
                unreadable = month.name;
            }
            // Opened whole on this thread, as a first open does: what cannot be read is set
            // aside (and reported), then the build runs again.
            HiveService::requireBox(*unreadable).close();
            co_await HiveService::openBox(*unreadable);
        }
    } catch (...) {
        log(u"Backup build failed: "_s + messageOf(std::current_exception()));
        throw;
    }
}

// ---- reading --------------------------------------------------------------------------------

namespace {

// A JSON string's text as it stands in the file, without its quotes (escapes left as they are).
std::string_view rawStringText(simdjson::ondemand::value value)
{
    std::string_view raw = value.raw_json_token(); // with the blank space after it
    while (!raw.empty() && raw.back() != '"')
        raw.remove_suffix(1);
    return raw.substr(1, raw.size() >= 2 ? raw.size() - 2 : 0);
}

// Layer 1, decoded.
struct Envelope
{
    std::optional<QByteArray> salt;
    QByteArray iv;
    QByteArray data;
};

// The envelope read in the file's own buffer, which then holds the decoded data: the Base64
// text is moved to the front and decoded over itself.
Envelope readEnvelope(QByteArray text)
{
    const auto notABackup = [] {
        return AppException(u"The backup file is damaged (it is not a backup file)"_s);
    };
    const size_t capacity = reserveJsonPadding(text);
    Envelope envelope;
    std::optional<std::string_view> dataText;
    bool hasIv = false;
    simdjson::ondemand::parser parser;
    try {
        simdjson::ondemand::document doc =
            parser.iterate(text.constData(), size_t(text.size()), capacity);
        if (doc.type() != simdjson::ondemand::json_type::object)
            throw notABackup();
        for (auto field : doc.get_object()) {
            const std::string_view key = field.unescaped_key();
            const char *name = key == "iv"     ? "iv"
                               : key == "salt" ? "salt"
                               : key == "data" ? "data"
                                               : nullptr;
            // A member given twice counts once, as first given.
            if (!name || (key == "iv" && hasIv) || (key == "salt" && envelope.salt) ||
                (key == "data" && dataText))
                continue;
            simdjson::ondemand::value value = field.value();
            if (value.type() != simdjson::ondemand::json_type::string)
                throw AppException(u"The backup file is damaged (\"%1\" is not text)"_s.arg(
                    QString::fromLatin1(name)));
            if (key == "data") {
                // Base64 needs no escapes: its text is taken as it stands in the file (unless a
                // writer escaped its slashes).
                std::string_view raw = rawStringText(value);
                if (raw.find('\\') != std::string_view::npos)
                    raw = value.get_string();
                dataText = raw;
            } else {
                const std::string_view decoded = value.get_string();
                (key == "iv" ? envelope.iv : envelope.salt.emplace()) = decodeBase64(decoded, name);
                hasIv = hasIv || key == "iv";
            }
        }
        // Nothing may follow the object.
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            throw notABackup();
    } catch (const simdjson::simdjson_error &) {
        throw notABackup();
    }
    if (!hasIv || !dataText)
        throw notABackup();

    std::memmove(text.data(), dataText->data(), dataText->size());
    text.truncate(qsizetype(dataText->size()));
    if (!decodeBase64InPlace(text))
        notBase64("data");
    envelope.data = std::move(text);
    return envelope;
}

// The text of a JSON string (without its quotes) unescaped over itself: its end, or nullptr
// when an escape is not JSON. Unescaped text is never longer.
char *unescapeInPlace(char *begin, char *end)
{
    const auto hex4 = [&end](const char *&at, char32_t &value) {
        if (end - at < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = at[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            value = value * 16 + char32_t(digit);
        }
        at += 4;
        return true;
    };
    char *out = begin;
    const char *in = begin;
    for (;;) {
        const auto *slash = static_cast<const char *>(std::memchr(in, '\\', size_t(end - in)));
        const char *run = slash ? slash : end;
        if (out != in)
            std::memmove(out, in, size_t(run - in));
        out += run - in;
        if (!slash)
            return out;
        in = slash + 1;
        if (in == end)
            return nullptr;
        switch (*in++) {
        case '"':
            *out++ = '"';
            break;
        case '\\':
            *out++ = '\\';
            break;
        case '/':
            *out++ = '/';
            break;
        case 'b':
            *out++ = '\b';
            break;
        case 'f':
            *out++ = '\f';
            break;
        case 'n':
            *out++ = '\n';
            break;
        case 'r':
            *out++ = '\r';
            break;
        case 't':
            *out++ = '\t';
            break;
        case 'u': {
            char32_t code = 0;
            if (!hex4(in, code))
                return nullptr;
            if (code >= 0xD800 && code < 0xDC00) { // a pair of UTF-16 surrogates
                char32_t low = 0;
                if (end - in < 2 || in[0] != '\\' || in[1] != 'u')
                    return nullptr;
                in += 2;
                if (!hex4(in, low) || low < 0xDC00 || low >= 0xE000)
                    return nullptr;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else if (code >= 0xDC00 && code < 0xE000) {
                return nullptr;
            }
            if (code < 0x80) {
                *out++ = char(code);
            } else if (code < 0x800) {
                *out++ = char(0xC0 | (code >> 6));
                *out++ = char(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                *out++ = char(0xE0 | (code >> 12));
                *out++ = char(0x80 | ((code >> 6) & 0x3F));
                *out++ = char(0x80 | (code & 0x3F));
            } else {
                *out++ = char(0xF0 | (code >> 18));
                *out++ = char(0x80 | ((code >> 12) & 0x3F));
                *out++ = char(0x80 | ((code >> 6) & 0x3F));
                *out++ = char(0x80 | (code & 0x3F));
            }
            break;
        }
        default:
            return nullptr;
        }
    }
}

// unescapeInPlace of a year's payload, in parts at once, joined up after. A part ends just
// after a quote: inside a JSON string a quote is always the end of an escape.
char *unescapeInPartsInPlace(char *begin, char *end)
{
    const qsizetype parts = partsFor(end - begin, 16 * 1024 * 1024);
    std::vector<char *> cuts{begin};
    for (qsizetype p = 1; p < parts; ++p) {
        char *at = std::max(cuts.back(), begin + (end - begin) * p / parts);
        const auto *quote = static_cast<char *>(std::memchr(at, '"', size_t(end - at)));
        cuts.push_back(quote ? const_cast<char *>(quote) + 1 : end);
    }
    cuts.push_back(end);
    std::vector<char *> ends(size_t(parts), nullptr);
    runInParts(parts, [&](qsizetype p) {
        ends[size_t(p)] = unescapeInPlace(cuts[size_t(p)], cuts[size_t(p) + 1]);
    });
    char *out = begin;
    for (qsizetype p = 0; p < parts; ++p) {
        if (!ends[size_t(p)])
            return nullptr;
        const size_t length = size_t(ends[size_t(p)] - cuts[size_t(p)]);
        if (out != cuts[size_t(p)])
            std::memmove(out, cuts[size_t(p)], length);
        out += length;
    }
    return out;
}

// Layers 1 and 2 opened under the key, in the file's own buffer (the payload is unescaped where
// it stands); its checksum is not checked yet.
Opened openEnvelope(Envelope envelope, const QByteArray &key)
{
    const auto unreadable = [] {
        return AppException(u"The backup could not be read (wrong password or damaged file)"_s);
    };
    QByteArray plain = std::move(envelope.data);
    BackupCrypto::decryptInPlace(plain, key, envelope.iv);
    const size_t capacity = reserveJsonPadding(plain);

    std::optional<QByteArray> checksum;
    std::optional<std::string_view> payload;
    simdjson::ondemand::parser parser;
    try {
        simdjson::ondemand::document doc =
            parser.iterate(plain.constData(), size_t(plain.size()), capacity);
        if (doc.type() != simdjson::ondemand::json_type::object)
            throw unreadable();
        for (auto field : doc.get_object()) {
            const std::string_view name = field.unescaped_key();
            // A member given twice counts once, as first given.
            if (name == "checksum" && !checksum) {
                const std::string_view text = field.value().get_string();
                checksum = QByteArray(text.data(), qsizetype(text.size()));
            } else if (name == "payload" && !payload) {
                simdjson::ondemand::value value = field.value();
                if (value.type() != simdjson::ondemand::json_type::string)
                    throw unreadable();
                payload = rawStringText(value);
            }
        }
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            throw unreadable();
    } catch (const simdjson::simdjson_error &) {
        throw unreadable();
    }
    if (!checksum || !payload)
        throw unreadable();
    char *begin = plain.data() + (payload->data() - plain.constData());
    const char *end = unescapeInPartsInPlace(begin, begin + payload->size());
    if (!end)
        throw unreadable();
    Opened opened;
    opened.begin = begin - plain.constData();
    opened.size = end - begin;
    opened.checksum = *checksum;
    opened.plain = std::move(plain);
    return opened;
}

// The payload of an opened file once its checksum matches: read, checked and made into the
// stores' changes while the checksum is taken on a thread of its own. A file that does not match
// fails as such, whatever its payload holds.
Payload readVerifiedPayload(Opened &opened)
{
    std::exception_ptr mismatch;
    std::thread hashing([&] {
        try {
            checkChecksum(opened);
        } catch (...) {
            mismatch = std::current_exception();
        }
    });
    bool joined = false;
    // The text is written over only once its checksum is taken; a mismatch ends the reading.
    const std::function<void()> hashed = [&] {
        hashing.join();
        joined = true;
        if (mismatch)
            std::rethrow_exception(mismatch);
    };
    std::optional<Payload> read;
    std::exception_ptr failed;
    try {
        read = readPayload(opened, hashed);
        checkRecordKinds(*read);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!joined)
        hashing.join();
    if (mismatch)
        std::rethrow_exception(mismatch);
    if (failed)
        std::rethrow_exception(failed);
    return std::move(*read);
}

// The key of a file: asked of `keySource` for a salted file, the legacy key otherwise.
QCoro::Task<QByteArray> keyFor(const std::optional<QByteArray> &salt,
                               const BackupService::KeySource &keySource)
{
    if (!salt)
        co_return BackupService::legacyKey();
    if (!keySource)
        throw AppException(u"No backup password was given"_s);
    co_return co_await keySource(*salt);
}

} // namespace

QCoro::Task<QByteArray> BackupService::decrypt(QByteArray text, KeySource keySource)
{
    Envelope envelope = readEnvelope(std::exchange(text, QByteArray()));
    const QByteArray key = co_await keyFor(envelope.salt, keySource);
    Opened opened = openEnvelope(std::move(envelope), key);
    checkChecksum(opened);
    QByteArray plain = std::move(opened.plain);
    std::memmove(plain.data(), plain.constData() + opened.begin, size_t(opened.size));
    plain.truncate(opened.size);
    co_return plain;
}

QCoro::Task<BackupService::RestoreResult>
BackupService::restore(QByteArray text, KeySource keySource, Confirm confirm, Alongside alongside)
{
    log(u"Starting Drive restore"_s);
    QString failure;
    try {
        // Decoding, decrypting and parsing a year of bills takes seconds: on a worker, while the
        // UI thread goes on (and asks for the password in between). Nothing is written until
        // the whole file has been read. (Named first: GCC 12 miscompiles a lambda made inside
        // the co_await.)
        std::function<Envelope()> reading = [text = std::move(text)]() mutable {
            runWorkerHook();
            Envelope e = readEnvelope(std::exchange(text, QByteArray()));
            return e;
        };
        QCoro::Task<Envelope> readingTask = runInBackground(std::move(reading), workerName());
        Envelope envelope = co_await std::move(readingTask);
        const QByteArray key = co_await keyFor(envelope.salt, keySource);
        std::function<Payload()> opening = [envelope = std::move(envelope), key]() mutable {
            runWorkerHook();
            Opened opened = openEnvelope(std::exchange(envelope, Envelope()), key);
            Payload read = readVerifiedPayload(opened);
            return read;
        };
        QCoro::Task<Payload> openingTask = runInBackground(std::move(opening), workerName());
        Payload payload = co_await std::move(openingTask);
        if (payload.app != QString::fromLatin1(AppName) || payload.version != FormatVersion ||
            !payload.hasData)
            throw AppException(
                u"This file is not a Kavrel backup of version %1"_s.arg(FormatVersion));

        // The backup's own list of month stores must name month stores only: it becomes the
        // device's list, whose stores a later restore deletes.
        const int metadata = 3;
        QMap<QString, QByteArray> metadataEntries;
        if (payload.fixed[metadata]) {
            metadataEntries = *payload.fixed[metadata];
            if (const auto list = metadataEntries.constFind(OrdersBoxesKey);
                list != metadataEntries.cend())
                (void)monthStoreList(QJsonDocument::fromJson('[' + *list + ']').array().first(),
                                     u"the backup"_s);
            for (const QString &key : deviceLocalMetadataKeys())
                metadataEntries.remove(key);
            // Which orders were made here, as older builds kept it: the other device's facts.
            for (auto it = metadataEntries.begin(); it != metadataEntries.end();)
                it = OrdersMadeHere::isItsKey(it.key()) ? metadataEntries.erase(it) : std::next(it);
            // The list of month stores is the list of those written below, never the file's
            // own: a month the file lists without its store would stay listed, unrestored.
            metadataEntries.remove(OrdersBoxesKey);
        }

        if (confirm) {
            const QDateTime exportedAt =
                QDateTime::fromString(payload.exportedAt, Qt::ISODateWithMs);
            const bool confirmed = co_await confirm(exportedAt);
            if (!confirmed) {
                log(u"Restore declined"_s);
                co_return RestoreResult{false, u"Restore declined"_s, true, {}, {}};
            }
        }

        // A bill paid or cancelled here since the backup was made stays closed: its running
        // copy from the file would run again, take edits that are never stored and hold its
        // table once more. Asked before the write, while the history still holds the bill.
        // The day counters of order ids never go back: a bill made after the restore takes no
        // number of a bill made here since the file was written.
        if (payload.fixed[0]) {
            const Store &running = HiveService::requireBox(u"activeOrdersBox"_s);
            for (auto it = payload.fixed[0]->begin(); it != payload.fixed[0]->end(); ++it) {
                if (!isSequenceKey(it.key()))
                    continue;
                const qint64 here = running.value(it.key()).toInteger(0);
                if (here >
                    QJsonDocument::fromJson('[' + it.value() + ']').array().first().toInteger(0))
                    it.value() = QByteArray::number(here);
            }
        }
        int closedLeftOut = 0;
        if (payload.fixed[0] && closedOrderCheck()) {
            QMap<QString, QByteArray> &orders = *payload.fixed[0];
            for (auto it = orders.begin(); it != orders.end();) {
                if (!isSequenceKey(it.key()) && closedOrderCheck()(it.key())) {
                    it = orders.erase(it);
                    ++closedLeftOut;
                } else {
                    ++it;
                }
            }
            if (closedLeftOut > 0)
                log(u"Restore leaves out %1 running order(s) closed on this device"_s.arg(
                    closedLeftOut));
        }

        // Every store is looked up before anything is written: a missing one fails here.
        Store &metadataBox = HiveService::requireBox(MetadataBox);
        for (const auto &member : fixedMembers())
            (void)HiveService::requireBox(member.store);

        // The month entries move into the changes, whose last reference is then dropped off
        // this thread once written (a year of bills takes long to free).
        QList<StoreChange> changes;
        for (const QString &name : std::as_const(payload.months))
            changes.append({StoreChange::Kind::Replace, name, payload.monthEntries.take(name)});
        const QStringList current =
            monthStoreList(metadataBox.value(OrdersBoxesKey), u"this device"_s);
        for (const QString &name : current) {
            if (!payload.months.contains(name))
                changes.append({StoreChange::Kind::Delete, name, {}});
        }
        QMap<QString, QByteArray> merged{
            {OrdersBoxesKey, Store::toJsonText(QJsonArray::fromStringList(payload.months))}};
        // Units this device adds from now on go under a new source: the file may hold fewer of
        // its units than the account already counts. Until its next whole download, this device
        // closes no bill (RestoreGate).
        merged.insert(QString::fromLatin1(StoredDeviceId::RestoreGenerationKey),
                      Store::toJsonText(QJsonValue(StoredDeviceId::restoreGeneration() + 1)));
        for (int i : MergeOrder) {
            if (i == metadata) {
                for (auto it = metadataEntries.cbegin(); it != metadataEntries.cend(); ++it)
                    merged.insert(it.key(), it.value());
                changes.append({StoreChange::Kind::Merge, MetadataBox, merged});
            } else if (payload.fixed[i]) {
                changes.append(
                    {StoreChange::Kind::Merge, fixedMembers()[i].store, *payload.fixed[i]});
            }
        }
        RestoreResult result{true, {}, false, {}, {}, closedLeftOut};
        if (payload.fixed[1])
            result.products = payload.fixed[1]->keys();
        if (payload.fixed[0]) {
            for (const QString &key : payload.fixed[0]->keys())
                if (!isSequenceKey(key))
                    result.activeOrders.append(key);
        }
        if (alongside)
            changes.append(alongside(result.products, result.activeOrders));
        // All or nothing, so a failure or a kill part-way leaves every store as it was: a year
        // of bills rewrites most of the file, so the outcome is built once in a new file by a
        // worker (sealed there) and swapped in for the old one. The stores answer reads from
        // before the restore until it lands.
        QCoro::Task<> writing =
            AtomicStep::applyInBackground(HiveService::database(), std::move(changes),
                                          metadataBox.cipher(), AtomicStep::Written::InNewFile);
        co_await std::move(writing);
        log(u"Restore completed successfully"_s);
        co_return result;
    } catch (...) {
        failure = messageOf(std::current_exception());
    }
    log(u"Restore failed: "_s + failure);
    co_return RestoreResult{false, failure, false, {}, {}};
}

QCoro::Task<bool> BackupService::restoreFromEncryptedString(QByteArray text, KeySource keySource)
{
    const RestoreResult result = co_await restore(std::move(text), std::move(keySource));
    co_return result.ok;
}

// ---- configuration --------------------------------------------------------------------------

QString BackupService::legacyKeyText()
{
    const QString configured = qEnvironmentVariable("KAVREL_BACKUP_LEGACY_KEY");
    return configured.isEmpty() ? QString::fromUtf8(KAVREL_BACKUP_LEGACY_KEY) : configured;
}

QByteArray BackupService::legacyKey()
{
    return QCryptographicHash::hash(legacyKeyText().toUtf8(), QCryptographicHash::Sha256);
}

bool BackupService::isMonthStoreName(const QString &name)
{
    // Anchored at the very end: "$" alone also matches before a final line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"orders_[0-9]{4}_(0[1-9]|1[0-2])"_s));
    return pattern.match(name).hasMatch();
}

bool BackupService::carriesStore(const QString &name)
{
    if (isMonthStoreName(name))
        return true;
    return std::any_of(fixedMembers().begin(), fixedMembers().end(),
                       [&](const FixedMember &member) { return member.store == name; });
}

const QStringList &BackupService::deviceLocalMetadataKeys()
{
    static const QStringList keys = {u"stable_device_id"_s, u"pending_post_update_refresh"_s,
                                     QString::fromLatin1(StoredDeviceId::RestoreGenerationKey),
                                     QString::fromLatin1(StoredDeviceId::DownloadedGenerationKey)};
    return keys;
}

void BackupService::setClosedOrderCheck(ClosedOrderCheck check)
{
    closedOrderCheck() = std::move(check);
}

void BackupService::setWorkerHookForTesting(std::function<void()> hook)
{
    workerHook() = std::move(hook);
}

void BackupService::setClockForTesting(Clock c)
{
    exportClock() = std::move(c);
}
