#pragma once

#include "core/enums/enums.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// One cell of an import sheet: absent, a number or a text.
using ImportCell = std::variant<std::monostate, double, QString>;
using ImportCells = QList<ImportCell>;

// One row of a sheet at its real position (0 for the first row of the file or sheet). Rows of
// one table may differ in length.
struct SheetRow
{
    qsizetype position = 0;
    ImportCells cells;
};

// A sheet as read: its height (rows up to the last one holding a cell) and the rows that hold
// cells, in position order. Rows not listed are empty, so a workbook that states a huge range or
// places one cell far down costs nothing for the rows in between.
struct SheetTable
{
    qsizetype rowCount = 0;
    QList<SheetRow> rows;

    [[nodiscard]] bool isEmpty() const { return rowCount == 0; }
    // The cells at that position (empty when no row is stored there).
    [[nodiscard]] ImportCells rowAt(qsizetype position) const;
};

// Which column holds which import field ("name", "price", ...) for one header row.
struct ColumnResolution
{
    QHash<QString, int> mapping; // field key -> column index
    QStringList unmapped;        // non-blank header texts that matched no field, as written

    [[nodiscard]] std::optional<int> columnOf(const QString &field) const;
    friend bool operator==(const ColumnResolution &, const ColumnResolution &) = default;
};

// One usable data row; every text is trimmed.
struct ImportRow
{
    QString name;
    double price = 0.0;
    QString category;
    std::optional<QString> addOnName;
    std::optional<double> addOnPrice;
    std::optional<QString> variantName;
    std::optional<double> variantPrice;
    FoodType foodType = FoodType::veg;
    std::optional<QString> productCode;
    std::optional<int> stockQuantity; // none: stock is not tracked
    std::optional<int> lowStockThreshold;

    friend bool operator==(const ImportRow &, const ImportRow &) = default;
};

// A data row that was skipped, numbered as in the file (see FileParserService).
struct ImportRowIssue
{
    qsizetype rowNumber = 0;
    QString message;

    friend bool operator==(const ImportRowIssue &, const ImportRowIssue &) = default;
};

struct ParsedImportFile
{
    QList<ImportRow> rows;        // in file order
    QList<ImportRowIssue> issues; // in file order
    ColumnResolution resolution;  // of the header row
    ImportCells header;
    // The rows below the header row; positions counted from 0 directly below it.
    SheetTable dataRows;
};

// A cell's text form: empty for an absent cell, a number's usual decimal text ("120", "120.5").
[[nodiscard]] QString importCellText(const ImportCell &cell);
// Trims white space as Unicode defines it and also U+FEFF (a byte-order mark before a header).
[[nodiscard]] QString importTrimmed(const QString &text);
