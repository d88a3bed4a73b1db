/*
 * Walks the payload once, telling strings from structure, and reports the objects that sit where
 * month stores belong. monthObjects lets scanBlocks take whole 64-byte blocks where the processor
 * can, then scanBytes carries on from the offset and string state it left, or from the start. Both
 * hand each bracket outside strings, in text order, to one Brackets, which judges a month when its
 * closing bracket arrives. The names found are views into the caller's text, so they last only as
 * long as that buffer.
 */
#include "features/backup/backup_payload_scan.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KAVREL_SCAN_AVX2 1
#endif

namespace {

using BackupPayloadScan::MonthObject;

// JSON's blank space.
bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The plain text of the key written before the value at `open` (`"key": {`), or nothing when
// there is none or it holds an escape.
std::string_view keyBefore(QByteArrayView json, qsizetype open)
{
    qsizetype at = open - 1;
    while (at >= 0 && isBlank(json[at]))
        --at;
    if (at < 0 || json[at] != ':')
        return {};
    --at;
    while (at >= 0 && isBlank(json[at]))
        --at;
    if (at < 0 || json[at] != '"')
        return {};
    const qsizetype end = at;
    --at;
    while (at >= 0 && json[at] != '"') {
        if (json[at] == '\\')
            return {};
        --at;
    }
    if (at < 0)
        return {};
    return {json.data() + at + 1, size_t(end - at - 1)};
}

bool isMonthName(std::string_view name)
{
    constexpr std::string_view Prefix = "orders_";
    if (name.size() != Prefix.size() + 7 || name.substr(0, Prefix.size()) != Prefix)
        return false;
    const std::string_view rest = name.substr(Prefix.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        const bool digit = rest[i] >= '0' && rest[i] <= '9';
        if (i == 4 ? rest[i] != '_' : !digit)
            return false;
    }
    // Both characters are known to be digits here. "orders_2024_13" gives 13 and is refused, as is
    // month 00.
    const int month = (rest[5] - '0') * 10 + (rest[6] - '0');
    return month >= 1 && month <= 12;
}

// Follows the brackets outside strings. Root is depth 0 before its `{`; a month object opens at
// depth 3, inside `data` (opened at 1) inside the root.
class Brackets
{
public:
    explicit Brackets(QByteArrayView json) : m_json(json) {}

    void bracket(qsizetype at, char c)
    {
        if (c == '{' || c == '[') {
            // Only the four outermost levels are remembered; deeper brackets, such as those inside
            // a bill, just change the depth.
            if (m_depth < qsizetype(m_opens.size()))
                m_opens[size_t(m_depth)] = at;
            ++m_depth;
            return;
        }
        // After the step down, m_depth is the level at which the closed bracket was opened, so
        // closing a month goes from 4 to 3 and m_opens[3] is its start.
        --m_depth;
        if (m_depth < 0) {
            // Stays set, so later brackets cannot make the text sound again; the depth goes back
            // to 0 to keep the index into m_opens valid.
            m_broken = true;
            m_depth = 0;
            return;
        }
        if (m_depth == 3 && m_json[m_opens[3]] == '{')
            month(m_opens[3], at);
    }

    [[nodiscard]] bool sound() const { return !m_broken && m_depth == 0; }
    std::vector<MonthObject> found;

private:
    void month(qsizetype open, qsizetype close)
    {
        // The slots below 3 still hold the enclosing brackets, since none of those has closed yet.
        // A '[' in one of them means an array element, not a member.
        const qsizetype orders = m_opens[2];
        const qsizetype data = m_opens[1];
        if (m_json[orders] != '{' || m_json[data] != '{' || m_json[m_opens[0]] != '{')
            return;
        const std::string_view name = keyBefore(m_json, open);
        if (!isMonthName(name) || keyBefore(m_json, orders) != "orders" ||
            keyBefore(m_json, data) != "data")
            return;
        found.push_back({open, close, name});
    }

    QByteArrayView m_json;
    std::array<qsizetype, 4> m_opens{};
    qsizetype m_depth = 0;
    bool m_broken = false;
};

void scanBytes(QByteArrayView json, qsizetype from, bool inString, bool escaped, Brackets &brackets)
{
    for (qsizetype at = from; at < json.size(); ++at) {
        const char c = json[at];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[' || c == '}' || c == ']') {
            brackets.bracket(at, c);
        }
    }
}

#if defined(KAVREL_SCAN_AVX2)

__attribute__((target("avx2"))) uint64_t maskOf(const char *in, char c)
{
    const __m256i wanted = _mm256_set1_epi8(c);
    // The cast to 32 bits comes first: the mask is a signed int, and widening a negative one would
    // fill the upper half with ones.
    const auto low = uint32_t(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in)), wanted)));
    const auto high = uint32_t(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32)), wanted)));
    return uint64_t(low) | (uint64_t(high) << 32);
}

// Each bit set where an odd number of quotes come up to and including it.
__attribute__((target("pclmul"))) uint64_t prefixXor(uint64_t bits)
{
    // A carry-less product with all ones makes bit i the XOR of bits 0 to i. Quotes at bits 2 and
    // 5 give bits 2, 3 and 4.
    const __m128i all = _mm_set1_epi8(char(0xFF));
    return uint64_t(
        _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_set_epi64x(0, int64_t(bits)), all, 0)));
}

// Sixty-four bytes at a time: the quotes that are not escaped give the strings, and the
// brackets outside them are followed one by one. Answers where the whole blocks end, with the
// state there.
__attribute__((target("avx2,pclmul"))) qsizetype scanBlocks(QByteArrayView json, bool &inString,
                                                            bool &escapedNext, Brackets &brackets)
{
    constexpr uint64_t EvenBits = 0x5555555555555555ULL;
    uint64_t prevEscaped = escapedNext ? 1 : 0;
    uint64_t prevInString = inString ? ~uint64_t(0) : 0;
    qsizetype at = 0;
    for (; at + 64 <= json.size(); at += 64) {
        const char *in = json.data() + at;
        uint64_t backslash = maskOf(in, '\\');
        uint64_t escaped = 0;
        if (!backslash) {
            escaped = prevEscaped;
            prevEscaped = 0;
        } else {
            // Runs of backslashes: a character after an odd run is escaped.
            backslash &= ~prevEscaped;
            // A backslash at bit 3 starts on an odd bit, so the character escaped is at an even
            // one, bit 4. Runs starting on even bits survive the addition below, and invert flips
            // the pattern for them: a backslash at bit 2 escapes bit 3.
            const uint64_t followsEscape = backslash << 1 | prevEscaped;
            const uint64_t oddStarts = backslash & ~EvenBits & ~followsEscape;
            uint64_t evenStarts = 0;
            // The sum overflows only when a run from an odd bit reaches bit 63. Such a run has odd
            // length, so the next block's first character is escaped.
            prevEscaped = __builtin_add_overflow(oddStarts, backslash, &evenStarts) ? 1 : 0;
            const uint64_t invert = evenStarts << 1;
            escaped = (EvenBits ^ invert) & followsEscape;
        }
        const uint64_t quotes = maskOf(in, '"') & ~escaped;
        const uint64_t strings = prefixXor(quotes) ^ prevInString;
        // The signed shift copies bit 63 everywhere: all ones when the block ends inside a string,
        // which inverts the next block's mask.
        prevInString = uint64_t(int64_t(strings) >> 63);
        uint64_t marks =
            (maskOf(in, '{') | maskOf(in, '[') | maskOf(in, '}') | maskOf(in, ']')) & ~strings;
        while (marks) {
            const int bit = __builtin_ctzll(marks);
            brackets.bracket(at + bit, in[bit]);
            marks &= marks - 1;
        }
    }
    inString = prevInString != 0;
    escapedNext = prevEscaped != 0;
    return at;
}

#endif

} // namespace

namespace BackupPayloadScan {

std::vector<MonthObject> monthObjects(QByteArrayView json)
{
    Brackets brackets(json);
    bool inString = false;
    bool escaped = false;
    qsizetype from = 0;
#if defined(KAVREL_SCAN_AVX2)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul"))
        from = scanBlocks(json, inString, escaped, brackets);
#endif
    scanBytes(json, from, inString, escaped, brackets);
    // A text cut short leaves the depth above 0, and then even the months already found are
    // dropped.
    if (!brackets.sound())
        return {};
    return std::move(brackets.found);
}

} // namespace BackupPayloadScan
