/*
 * Looks up rows, columns and cell text in a sheet that has already been read. The text helpers
 * turn a number, a text or an absent cell into one trimmed string form.
 */
#include "features/catalogue/import/import_row.h"

#include <algorithm>
#include <cmath>

ImportCells SheetTable::rowAt(qsizetype position) const
{
    // The binary search needs rows sorted by position. With rows stored at 0, 2 and 5, asking for
    // 3 lands on 5, and the mismatch yields an empty row.
    const auto it = std::lower_bound(rows.cbegin(), rows.cend(), position,
                                     [](const SheetRow &row, qsizetype p) { return row.position < p; });
    if (it == rows.cend() || it->position != position)
        return {};
    return it->cells;
}

std::optional<int> ColumnResolution::columnOf(const QString &field) const
{
    const auto it = mapping.constFind(field);
    if (it == mapping.constEnd())
        return std::nullopt;
    return *it;
}

QString importCellText(const ImportCell &cell)
{
    if (const auto *text = std::get_if<QString>(&cell))
        return *text;
    if (const auto *number = std::get_if<double>(&cell)) {
        // Whole numbers without a fraction ("120"), others in their shortest exact form.
        if (std::isfinite(*number) && *number == std::trunc(*number) && std::abs(*number) < 1e15)
            return QString::number(static_cast<qint64>(*number));
        // Fifteen significant digits hide binary noise, so 0.1 + 0.2 reads "0.3"; 1e15 and above
        // come out in exponent form, as "1e+15".
        return QString::number(*number, 'g', 15);
    }
    return {};
}

QString importTrimmed(const QString &text)
{
    const auto isTrim = [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrim(text.at(begin)))
        ++begin;
    while (end > begin && isTrim(text.at(end - 1)))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}
