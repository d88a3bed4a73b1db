#pragma once

#include "features/catalogue/import/import_row.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Turns a CSV or XLSX menu sheet into import rows: reads the file as a table of cells, finds the
// header row among the first five rows, lets ColumnMappingService place the fields and builds one
// ImportRow per usable data row and one ImportRowIssue per skipped one. A file that cannot be
// used as a whole throws ImportFormatException with a message for the user; an unreadable file,
// text that is not UTF-8 or a damaged workbook throws another error. No state; synchronous (the
// work is local and bounded by the caps below).
class FileParserService final
{
public:
    // Caps that keep a hostile or mistaken file from exhausting the machine.
    static constexpr qint64 MaxFileBytes = 10LL * 1024 * 1024;
    static constexpr qint64 MaxUnpackedBytes = 100LL * 1024 * 1024; // as the archive declares
    static constexpr qsizetype MaxRows = 20000;                    // rows holding cells
    static constexpr int MaxColumns = 200;                         // later cells are ignored
    static constexpr auto TooLargeMessage =
        "This file is too large to import — keep it under 20,000 rows and 10 MB.";

    [[nodiscard]] static ParsedImportFile parseFile(const QString &path);
    [[nodiscard]] static ParsedImportFile parseBytes(const QByteArray &bytes,
                                                     const QString &fileName);

    // The readers, each a table of cells.
    [[nodiscard]] static SheetTable readCSV(const QByteArray &bytes);
    [[nodiscard]] static SheetTable readExcel(const QByteArray &bytes);

    [[nodiscard]] static qsizetype detectHeaderRow(const SheetTable &table);
    [[nodiscard]] static ParsedImportFile withRowsBuilt(const ParsedImportFile &parsed);

    // Cell readers. Non-finite numbers ("inf", "nan", 1e400) read as none, and a whole number
    // outside the int range is none.
    [[nodiscard]] static std::optional<double> parseDouble(const ImportCell &cell);
    [[nodiscard]] static std::optional<int> parseIntNullable(const ImportCell &cell);
    [[nodiscard]] static QString stringAt(const ImportCells &row, std::optional<int> index);
    [[nodiscard]] static ImportCell rawAt(const ImportCells &row, std::optional<int> index);
    [[nodiscard]] static FoodType parseFoodType(const QString &text);
};
