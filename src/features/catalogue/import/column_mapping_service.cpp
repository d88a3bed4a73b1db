/*
 * Assigns the columns of a header row to import fields by comparing normalised header text with a
 * table of synonyms. resolve goes from left to right and hands each header to matchField together
 * with the fields already taken. matchField tries an exact synonym, then whole words inside the
 * header, then edit distance, and stops at the first step that settles on one field. A header that
 * fits no free field is reported as unmapped.
 */
#include "features/catalogue/import/column_mapping_service.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QStringList words(const QString &text)
{
    return text.split(u' ', Qt::SkipEmptyParts);
}

// The part of a normalised header that the word step looks at: the first MaxComparedChars
// characters, cut back to the last whole word when the cut falls inside one. A header that long
// is no column title; the exact and similarity steps rule it out by its length alone.
QString comparedPart(const QString &header)
{
    if (header.size() <= ColumnMappingService::MaxComparedChars)
        return header;
    // The character at this index is the first one left out. If it is a blank, the cut already
    // falls between two words; otherwise the cut moves back to the blank before it. A single word
    // longer than the limit has no such blank and is cut in the middle.
    qsizetype end = ColumnMappingService::MaxComparedChars;
    if (header.at(end) != u' ') {
        const qsizetype blank = header.lastIndexOf(u' ', end - 1);
        end = blank < 0 ? end : blank;
    }
    return header.left(end);
}

} // namespace

// Synonyms are compared with the output of normalize, so an entry with a capital letter or a
// double blank would never match exactly. FileParserService looks the columns up by these keys, so
// a key renamed here must be renamed there too.
const QList<ColumnMappingService::Field> &ColumnMappingService::fields()
{
    static const QList<Field> table = {
        {"name",
         {u"product name"_s, u"name"_s, u"item name"_s, u"item"_s, u"product"_s, u"title"_s,
          u"menu item"_s, u"dish name"_s, u"dish"_s}},
        {"price",
         {u"price"_s, u"rate"_s, u"mrp"_s, u"cost"_s, u"amount"_s, u"selling price"_s,
          u"unit price"_s, u"sale price"_s, u"sales price"_s}},
        {"category",
         {u"category"_s, u"type"_s, u"group"_s, u"section"_s, u"menu category"_s,
          u"food category"_s, u"menu section"_s}},
        {"food_type",
         {u"food type"_s, u"veg/non-veg"_s, u"veg or non veg"_s, u"veg non veg"_s, u"diet type"_s,
          u"veg type"_s, u"veg/nonveg"_s}},
        {"product_code",
         {u"product code"_s, u"code"_s, u"sku"_s, u"item code"_s, u"barcode"_s, u"item id"_s}},
        {"stock_quantity",
         {u"stock quantity"_s, u"stock"_s, u"quantity"_s, u"qty"_s, u"stock qty"_s,
          u"available quantity"_s, u"inventory"_s, u"in stock"_s}},
        {"low_stock_threshold",
         {u"low stock alert"_s, u"low stock threshold"_s, u"reorder level"_s, u"minimum stock"_s,
          u"alert quantity"_s, u"min stock"_s}},
        {"addon_name",
         {u"add-on name"_s, u"addon name"_s, u"add on name"_s, u"extra name"_s, u"addon"_s}},
        {"addon_price", {u"add-on price"_s, u"addon price"_s, u"add on price"_s, u"extra price"_s}},
        {"variant_name",
         {u"variant name"_s, u"variant"_s, u"size"_s, u"option name"_s, u"size name"_s}},
        {"variant_price", {u"variant price"_s, u"size price"_s, u"option price"_s}},
    };
    return table;
}

ColumnResolution ColumnMappingService::resolve(const ImportCells &headerCells)
{
    ColumnResolution resolution;
    QSet<QString> used;
    for (qsizetype column = 0; column < headerCells.size(); ++column) {
        const QString text = importCellText(headerCells.at(column));
        const QString header = normalize(text);
        // A blank header is neither mapped nor reported as unmapped.
        if (header.isEmpty())
            continue;
        if (const std::optional<QString> field = matchField(header, used)) {
            resolution.mapping.insert(*field, int(column));
            // A later column can no longer get this field. With the headers "Price" and "Rate",
            // the first takes price and the second ends up in unmapped, in its original spelling.
            used.insert(*field);
        } else {
            resolution.unmapped.append(text);
        }
    }
    return resolution;
}

// Line breaks and tabs inside a header cell become blanks too, so "Unit", a line break and "Price"
// give "unit price".
QString ColumnMappingService::normalize(const QString &text)
{
    // simplified() leaves single blanks between the words, as splitting and joining them would.
    return importTrimmed(text).toLower().simplified();
}

std::optional<QString> ColumnMappingService::matchField(const QString &header,
                                                        const QSet<QString> &used)
{
    const QList<Field> &table = fields();
    // Taken fields are left out of all three steps, so they cannot cause a tie either. "item
    // price" ties between name and price while both are free, but goes to price once name is
    // taken.
    const auto isFree = [&used](const Field &field) {
        return !used.contains(QString::fromLatin1(field.key));
    };

    for (const Field &field : table) {
        if (isFree(field) && field.synonyms.contains(header))
            return QString::fromLatin1(field.key);
    }

    // A header cut for the comparison has more words than those compared.
    const QString compared = comparedPart(header);
    const QStringList headerWords = words(compared);
    const bool cut = compared.size() < header.size();
    if (headerWords.size() >= 2 || (cut && header.contains(u' '))) {
        int best = 0;
        int bestCount = 0;
        const Field *bestField = nullptr;
        for (const Field &field : table) {
            if (!isFree(field))
                continue;
            int score = 0;
            for (const QString &synonym : field.synonyms) {
                const QStringList synonymWords = words(synonym);
                // A synonym with as many words as an uncut header could only match by being equal
                // to it, and the exact step has already dealt with that.
                if ((synonymWords.size() < headerWords.size() || cut)
                    && containsWordSequence(headerWords, synonymWords))
                    score = std::max(score, int(synonymWords.size()));
            }
            if (score == 0)
                continue;
            // The score is the word count of the longest synonym found, so the more specific field
            // wins: "variant price (rs)" scores 2 for variant_price and 1 for price and
            // variant_name.
            if (score > best) {
                best = score;
                bestCount = 1;
                bestField = &field;
            } else if (score == best) {
                ++bestCount;
            }
        }
        // A tie between fields decides nothing here and leaves the header to the similarity step.
        if (bestField && bestCount == 1)
            return QString::fromLatin1(bestField->key);
    }

    double best = -1.0;
    const Field *bestField = nullptr;
    for (const Field &field : table) {
        if (!isFree(field))
            continue;
        for (const QString &synonym : field.synonyms) {
            // The lengths alone bound the similarity by 1 - |la - lb| / max(la, lb): a pair
            // that cannot reach the threshold cannot be the match, so it is not measured.
            const qsizetype longer = std::max(header.size(), synonym.size());
            const qsizetype apart = std::abs(header.size() - synonym.size());
            // For "qty" and "quantity" the lengths differ by 5 out of 8, so the similarity is at
            // most 0.375 and the distance need not be computed.
            if (longer > 0 && 1.0 - double(apart) / double(longer) < MatchThreshold)
                continue;
            const double value = similarity(header, synonym);
            // Only a strictly better value replaces the best one, so on a tie the field earlier in
            // the table wins.
            if (value > best) {
                best = value;
                bestField = &field;
            }
        }
    }
    // "catagory" differs from "category" in one of 8 letters, which gives 0.875 and is enough.
    if (bestField && best >= MatchThreshold)
        return QString::fromLatin1(bestField->key);
    return std::nullopt;
}

// The words must be adjacent and in order, and each must match whole: "selling price" is found in
// "net selling price" at the second word, but "type" is not found in "types".
bool ColumnMappingService::containsWordSequence(const QStringList &headerWords,
                                                const QStringList &synonymWords)
{
    // An empty range equals any other empty range, so without this check an empty synonym would
    // match every header.
    if (synonymWords.isEmpty() || synonymWords.size() > headerWords.size())
        return false;
    for (qsizetype start = 0; start + synonymWords.size() <= headerWords.size(); ++start) {
        if (std::equal(synonymWords.cbegin(), synonymWords.cend(), headerWords.cbegin() + start))
            return true;
    }
    return false;
}

// One edit among the 11 characters of "sales price" makes it about 0.91 similar to "sale price".
double ColumnMappingService::similarity(const QString &a, const QString &b)
{
    if (a == b)
        return 1.0;
    const qsizetype longer = std::max(a.size(), b.size());
    if (longer == 0)
        return 1.0;
    return 1.0 - double(levenshtein(a, b)) / double(longer);
}

// Counts the fewest insertions, deletions and replacements that turn one text into the other. Just
// two rows of the distance table are kept, so the memory grows with the length of b alone.
int ColumnMappingService::levenshtein(const QString &a, const QString &b)
{
    if (a.isEmpty())
        return int(b.size());
    if (b.isEmpty())
        return int(a.size());
    std::vector<int> previous(size_t(b.size()) + 1);
    std::vector<int> current(size_t(b.size()) + 1);
    // Reaching the first j characters of b from an empty text takes j insertions.
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            // The three candidates are deleting a character of a, inserting one of b, and
            // replacing one, which is free when the two are equal.
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1,
                                           previous[size_t(j - 1)] + cost});
        }
        std::swap(previous, current);
    }
    // The swap at the end of each round has moved the finished row into previous, so the result is
    // read from there and not from current.
    return previous[size_t(b.size())];
}
