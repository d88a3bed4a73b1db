#pragma once

#include "features/catalogue/import/import_row.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Decides which column of an import sheet's header row holds which import field. Each header
// text is matched against a fixed synonym table in three steps of decreasing strictness: an
// exact synonym, synonym words inside the header, and similarity by edit distance (at least 0.8).
// The leftmost column that matches a field claims it. Pure: no state.
class ColumnMappingService final
{
public:
    struct Field
    {
        const char *key;
        QStringList synonyms; // lower case, single blanks; their order settles ties
    };
    // The fields in table order ("name", "price", "category", ...).
    [[nodiscard]] static const QList<Field> &fields();

    // The similarity a header needs to match a synonym.
    static constexpr double MatchThreshold = 0.8;
    // How much of a normalised header is compared with the synonyms (see matchField).
    static constexpr qsizetype MaxComparedChars = 200;

    [[nodiscard]] static ColumnResolution resolve(const ImportCells &headerCells);

    [[nodiscard]] static QString normalize(const QString &text);
    [[nodiscard]] static std::optional<QString> matchField(const QString &header,
                                                           const QSet<QString> &used);
    [[nodiscard]] static bool containsWordSequence(const QStringList &headerWords,
                                                   const QStringList &synonymWords);
    [[nodiscard]] static double similarity(const QString &a, const QString &b);
    [[nodiscard]] static int levenshtein(const QString &a, const QString &b);
};
