/*
 * Turns a CSV or XLSX file into import rows and a list of issues. Both formats are first read into
 * a SheetTable, so the later steps do not depend on the file type. The header row is then searched
 * for near the top, its columns are resolved to fields, and the rows below it are built into
 * products. Problems with the whole file are thrown as exceptions, while a row without a usable
 * name or price becomes an issue and the import goes on.
 */
#include "features/catalogue/import/file_parser_service.h"

#include "features/catalogue/import/column_mapping_service.h"
#include "features/catalogue/import/import_format_exception.h"
#include "features/catalogue/import/xlsx_sheet_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <csv.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The parser passes nothing but the character to isPadding, so the chosen delimiter reaches it
// through this variable. readCSV must set it before parsing starts.
char delimiter = ',';

// By default the parser also ends a row at a carriage return. As blank lines are reported as rows
// here, a Windows line end would then count as two rows.
int onlyLineFeedEndsRow(unsigned char c)
{
    return c == CSV_LF ? 1 : 0;
}

// Spaces (and tabs, unless tabs delimit) around an unquoted field are dropped by the parser;
// every use of a cell trims anyway. A carriage return is padding too: the one of a Windows line
// end then closes the row with its line feed, also after a quoted last field (where any other
// character would reopen the field and swallow the lines that follow). Inside quotes it stays.
int isPadding(unsigned char c)
{
    return (c == CSV_SPACE || c == CSV_CR || (c == CSV_TAB && delimiter != '\t')) ? 1 : 0;
}

// A blank row is only a row number, so a file of line feeds costs no more than its own bytes.
// A blank first row alone is kept as cells: it is the header when no row maps a field.

struct CsvCollector
{
    SheetTable table;
    // The cells of the row being read: onField adds to them and onRow takes them away.
    ImportCells current;
    // Counted against MaxRows. Blank rows are left out of this count, but not out of
    // table.rowCount.
    qsizetype rowsWithCells = 0;
    // Once this is set, both callbacks ignore the rest of the input. readCSV throws after the
    // parser has finished and been freed, so no exception passes through the C library.
    bool tooLarge = false;
};

void onField(void *data, size_t length, void *context)
{
    auto *collector = static_cast<CsvCollector *>(context);
    if (collector->tooLarge)
        return;
    if (collector->current.size() >= FileParserService::MaxColumns)
        return; // cells past the last column are ignored
    // The length is needed because the parser does not end the field with a null byte unless told
    // to.
    collector->current.append(
        QString::fromUtf8(static_cast<const char *>(data), qsizetype(length)));
}

void onRow(int, void *context)
{
    auto *collector = static_cast<CsvCollector *>(context);
    if (collector->tooLarge)
        return;
    ImportCells cells = std::move(collector->current);
    // A list that was moved from has no specified content, so it is set to empty before the next
    // row.
    collector->current = {};
    if (cells.isEmpty())
        cells.append(QString()); // an empty line is a row of one empty field
    const bool holdsCells = std::any_of(cells.cbegin(), cells.cend(), [](const ImportCell &cell) {
        return !importTrimmed(importCellText(cell)).isEmpty();
    });
    // The counter goes up only for a row that holds text. Exactly MaxRows such rows are accepted,
    // and the next one sets the flag.
    if (holdsCells && ++collector->rowsWithCells > FileParserService::MaxRows) {
        collector->tooLarge = true;
        return;
    }
    // The position is taken for blank rows as well, so the numbering keeps its gaps: a header, a
    // blank line and a product have the positions 0, 1 and 2, and only 0 and 2 are stored.
    const qsizetype position = collector->table.rowCount++;
    if (holdsCells || position == 0)
        collector->table.rows.append(SheetRow{position, std::move(cells)});
}

// A number is content whatever its value, so a row whose one filled cell is 0 is not blank.
bool isBlank(const ImportCell &cell)
{
    if (std::holds_alternative<std::monostate>(cell))
        return true;
    if (const auto *text = std::get_if<QString>(&cell))
        return importTrimmed(*text).isEmpty();
    return false;
}

// Infinity and NaN become no value, so a price cell that holds one leads to an issue and not to a
// product.
std::optional<double> finiteValue(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Strips one currency prefix ("₹", "Rs", "Rs.", "INR", "$", any case) and the space after it.
QString withoutCurrency(const QString &text)
{
    // "Rs." has to come before "Rs". Otherwise "Rs.120" would lose just the letters, and the
    // remaining ".120" would be read as 0.12.
    static const QString prefixes[] = {u"₹"_s, u"Rs."_s, u"Rs"_s, u"INR"_s, u"$"_s};
    for (const QString &prefix : prefixes) {
        if (text.startsWith(prefix, Qt::CaseInsensitive)) {
            QString rest = text.mid(prefix.size());
            qsizetype skip = 0;
            while (skip < rest.size() && rest.at(skip).isSpace())
                ++skip;
            return rest.mid(skip);
        }
    }
    return text;
}

// The usual decimal notation only: an optional sign, digits with an optional decimal point and
// an optional exponent. No "inf", "nan", hex or surrounding blanks.
std::optional<double> decimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (!(c.isDigit() && c.unicode() < 128) && c != u'.' && c != u'+' && c != u'-'
            && c != u'e' && c != u'E')
            return std::nullopt;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return finiteValue(value);
}

std::optional<int> roundedInt(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(value); // halves away from zero
    // The range is checked before the cast, because converting a double that does not fit into an
    // int is undefined behaviour.
    if (rounded < double(std::numeric_limits<int>::min())
        || rounded > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(rounded);
}

} // namespace

// Checks the type, then the size, and only then reads. A wrong type or size throws
// ImportFormatException, while a failure to open or read throws runtime_error with the system's
// message.
ParsedImportFile FileParserService::parseFile(const QString &path)
{
    const QString lower = path.toLower();
    if (!lower.endsWith(u".csv"_s) && !lower.endsWith(u".xlsx"_s))
        return parseBytes({}, path); // the unsupported-type message, without reading
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
    if (file.size() > MaxFileBytes)
        throw ImportFormatException(QString::fromUtf8(TooLargeMessage));
    // Reads one byte more than allowed. If the file has grown since the size check, the result is
    // over the limit and parseBytes refuses it, without an unbounded read.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
    return parseBytes(bytes, QFileInfo(path).fileName());
}

// The format is chosen by the file name's ending, in any case, and not by the content. The size is
// checked here too, since the bytes need not come from parseFile.
ParsedImportFile FileParserService::parseBytes(const QByteArray &bytes, const QString &fileName)
{
    const QString lower = fileName.toLower();
    SheetTable table;
    if (lower.endsWith(u".csv"_s)) {
        if (bytes.size() > MaxFileBytes)
            throw ImportFormatException(QString::fromUtf8(TooLargeMessage));
        table = readCSV(bytes);
    } else if (lower.endsWith(u".xlsx"_s)) {
        if (bytes.size() > MaxFileBytes)
            throw ImportFormatException(QString::fromUtf8(TooLargeMessage));
        table = readExcel(bytes);
    } else {
        throw ImportFormatException(
            u"Unsupported file type — please upload a .csv or .xlsx file."_s);
    }

    const qsizetype headerPosition = detectHeaderRow(table);
    ParsedImportFile parsed;
    parsed.header = table.rowAt(headerPosition);
    if (parsed.header.isEmpty())
        throw ImportFormatException(u"Could not find a header row in this file."_s);
    parsed.resolution = ColumnMappingService::resolve(parsed.header);
    parsed.dataRows.rowCount = std::max<qsizetype>(0, table.rowCount - headerPosition - 1);
    // Rows above the header, such as a title, are dropped, and the others are numbered from the
    // header on. With the header at position 2 of a table of 10 rows, 7 data rows remain and
    // position 3 becomes 0.
    for (const SheetRow &row : std::as_const(table.rows)) {
        if (row.position > headerPosition)
            parsed.dataRows.rows.append(SheetRow{row.position - headerPosition - 1, row.cells});
    }
    return withRowsBuilt(parsed);
}

// The whole text is decoded first, to validate it and to find the delimiter. The parser then works
// on the raw bytes, and onField decodes each field. This is possible because the delimiters,
// quotes and line feeds are ASCII, and an ASCII byte never occurs inside a longer UTF-8 sequence.
SheetTable FileParserService::readCSV(const QByteArray &bytes)
{
    // Strict UTF-8: a file in another code page is unreadable rather than read with
    // replacement characters.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                                                       | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw std::runtime_error("the file is not valid UTF-8 text");
    // The empty table makes detectHeaderRow report the file as empty.
    if (importTrimmed(text).isEmpty())
        return {};

    // The delimiter with the most pieces on the first non-blank line; ties to the earlier one.
    QString sample;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (!importTrimmed(line.toString()).isEmpty()) {
            sample = line.toString();
            break;
        }
    }
    char chosen = ',';
    qsizetype most = 0;
    for (const char candidate : {',', ';', '\t'}) {
        // "Name;Price;Note, extra" has 2 pieces by comma and 3 by semicolon, so the semicolon is
        // chosen. A line with none of the three has 1 piece for each, and the comma, tried first,
        // stays.
        const qsizetype pieces = sample.count(QChar::fromLatin1(candidate)) + 1;
        if (pieces > most) {
            most = pieces;
            chosen = candidate;
        }
    }

    // The parser never sees a byte-order mark: in front of a quoted first header it would make
    // the quotes part of the text.
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const size_t length = size_t(bytes.size() - start);
    csv_parser parser;
    // This option makes the parser report blank lines as rows too. Without it they would be
    // skipped, and the row numbers in the issues would no longer follow the lines.
    if (csv_init(&parser, CSV_REPALL_NL) != 0)
        throw std::runtime_error("the CSV parser could not start");
    delimiter = chosen;
    csv_set_delim(&parser, static_cast<unsigned char>(chosen));
    csv_set_quote(&parser, CSV_QUOTE);
    // Only a line feed ends a row, and every one does (blank lines keep the row numbers).
    csv_set_term_func(&parser, onlyLineFeedEndsRow);
    csv_set_space_func(&parser, isPadding);
    CsvCollector collector;
    const size_t parsed =
        csv_parse(&parser, bytes.constData() + start, length, onField, onRow, &collector);
    // Fewer bytes consumed than given means that the parser stopped at an error. The result is
    // kept until the parser has been freed, and thrown after that.
    const bool failed = parsed != length;
    // Delivers the last row when the text does not end with a line feed. That row can be the one
    // that exceeds the limit, so tooLarge is checked after this call.
    csv_fini(&parser, onField, onRow, &collector);
    csv_free(&parser);
    if (collector.tooLarge)
        throw ImportFormatException(QString::fromUtf8(TooLargeMessage));
    if (failed)
        throw std::runtime_error("the CSV text could not be read");
    return std::move(collector.table);
}

SheetTable FileParserService::readExcel(const QByteArray &bytes)
{
    return XlsxSheetReader::read(bytes);
}

// Among the first five rows, picks the one whose cells map to the most fields. With "Our menu" in
// row 0 and "Item", "Rate", "Type" in row 1, the scores are 0 and 3, and row 1 is the header.
qsizetype FileParserService::detectHeaderRow(const SheetTable &table)
{
    if (table.isEmpty())
        throw ImportFormatException(u"This file is empty."_s);
    qsizetype best = 0;
    qsizetype bestScore = 0;
    const qsizetype candidates = std::min<qsizetype>(5, table.rowCount);
    for (const SheetRow &row : table.rows) {
        // Stopping here relies on the rows being stored in order of position.
        if (row.position >= candidates)
            break;
        const qsizetype score = ColumnMappingService::resolve(row.cells).mapping.size();
        // On a tie the upper row stays. If no row maps a field, the result is row 0.
        if (score > bestScore) {
            bestScore = score;
            best = row.position;
        }
    }
    return best;
}

// Builds the products from a resolved header and its data rows. Name and price columns are
// required, and without them no row is looked at. The result carries the header, the resolution
// and the raw rows along with the products, which is all that this method reads from its argument.
ParsedImportFile FileParserService::withRowsBuilt(const ParsedImportFile &parsed)
{
    const ColumnResolution &map = parsed.resolution;
    const std::optional<int> nameColumn = map.columnOf(u"name"_s);
    const std::optional<int> priceColumn = map.columnOf(u"price"_s);
    QStringList missing;
    if (!nameColumn)
        missing.append(u"Product Name"_s);
    if (!priceColumn)
        missing.append(u"Price"_s);
    if (!missing.isEmpty()) {
        // With both columns missing the message begins "Missing required columns: Product Name,
        // Price." The closing advice depends on whether any header is left that could still be
        // mapped.
        throw ImportFormatException(
            u"Missing required column"_s + (missing.size() == 2 ? u"s"_s : QString()) + u": "_s
            + missing.join(u", "_s) + u". "_s
            + (map.unmapped.isEmpty() ? u"Download the sample file to see the expected format."_s
                                      : u"Map the remaining columns to continue."_s));
    }
    const std::optional<int> categoryColumn = map.columnOf(u"category"_s);
    const std::optional<int> foodTypeColumn = map.columnOf(u"food_type"_s);
    const std::optional<int> codeColumn = map.columnOf(u"product_code"_s);
    const std::optional<int> stockColumn = map.columnOf(u"stock_quantity"_s);
    const std::optional<int> thresholdColumn = map.columnOf(u"low_stock_threshold"_s);
    const std::optional<int> addOnNameColumn = map.columnOf(u"addon_name"_s);
    const std::optional<int> addOnPriceColumn = map.columnOf(u"addon_price"_s);
    const std::optional<int> variantNameColumn = map.columnOf(u"variant_name"_s);
    const std::optional<int> variantPriceColumn = map.columnOf(u"variant_price"_s);

    // An empty cell becomes nullopt, so that later code need not tell an empty text from an absent
    // one.
    const auto optionalText = [](const ImportCells &row, std::optional<int> column) {
        const QString text = stringAt(row, column);
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };

    ParsedImportFile result;
    result.resolution = parsed.resolution;
    result.header = parsed.header;
    result.dataRows = parsed.dataRows;
    // The last category seen, used for rows that leave theirs blank: "Drinks", blank, "Snacks",
    // blank gives Drinks, Drinks, Snacks, Snacks. Before the first one, rows get "Uncategorized".
    QString carried;
    for (const SheetRow &sheetRow : parsed.dataRows.rows) {
        const ImportCells &row = sheetRow.cells;
        if (std::all_of(row.cbegin(), row.cend(), isBlank))
            continue;
        // The header counts as row 1, so the data row at position 0 is reported as row 2. Blank
        // rows are skipped above but keep their numbers.
        const qsizetype rowNumber = sheetRow.position + 2;
        ImportRow out;
        out.name = stringAt(row, nameColumn);
        if (out.name.isEmpty()) {
            result.issues.append({rowNumber, u"Missing product name"_s});
            continue;
        }
        const ImportCell priceCell = rawAt(row, priceColumn);
        const std::optional<double> price = parseDouble(priceCell);
        // Tests whether there is a value, not whether it is zero, so a price of 0 is accepted.
        if (!price) {
            const QString text = importTrimmed(importCellText(priceCell));
            result.issues.append({rowNumber, text.isEmpty()
                                                 ? u"Missing price"_s
                                                 : u"Price \"%1\" is not a valid number"_s.arg(text)});
            continue;
        }
        out.price = *price;
        if (!categoryColumn) {
            out.category = QString::fromLatin1("Uncategorized");
        } else {
            const QString category = stringAt(row, categoryColumn);
            if (!category.isEmpty())
                carried = category;
            out.category = carried.isEmpty() ? u"Uncategorized"_s : carried;
        }
        // parseFoodType compares with lower-case words, so the text is lowered here first.
        out.foodType = foodTypeColumn ? parseFoodType(stringAt(row, foodTypeColumn).toLower())
                                      : FoodType::veg;
        out.addOnName = optionalText(row, addOnNameColumn);
        out.variantName = optionalText(row, variantNameColumn);
        out.productCode = optionalText(row, codeColumn);
        // From here on an unreadable number is no issue: the field stays empty and the row is
        // still imported.
        out.addOnPrice = parseDouble(rawAt(row, addOnPriceColumn));
        out.variantPrice = parseDouble(rawAt(row, variantPriceColumn));
        out.stockQuantity = parseIntNullable(rawAt(row, stockColumn));
        out.lowStockThreshold = parseIntNullable(rawAt(row, thresholdColumn));
        result.rows.append(std::move(out));
    }
    return result;
}

// A number cell is used as it is, while text loses its currency prefix and its commas: "Rs.
// 1,250.50" becomes "1250.50" and then 1250.5.
std::optional<double> FileParserService::parseDouble(const ImportCell &cell)
{
    if (std::holds_alternative<std::monostate>(cell))
        return std::nullopt;
    if (const auto *number = std::get_if<double>(&cell))
        return finiteValue(*number);
    const QString text = importTrimmed(importCellText(cell));
    if (text.isEmpty())
        return std::nullopt;
    return decimal(withoutCurrency(text).remove(u','));
}

// Fractions are rounded, so "12.5" gives 13. Unlike parseDouble, this accepts neither a currency
// prefix nor commas in the text.
std::optional<int> FileParserService::parseIntNullable(const ImportCell &cell)
{
    if (std::holds_alternative<std::monostate>(cell))
        return std::nullopt;
    if (const auto *number = std::get_if<double>(&cell))
        return roundedInt(*number);
    const QString text = importTrimmed(importCellText(cell));
    const std::optional<double> value = decimal(text);
    if (!value)
        return std::nullopt;
    return roundedInt(*value);
}

QString FileParserService::stringAt(const ImportCells &row, std::optional<int> index)
{
    return importTrimmed(importCellText(rawAt(row, index)));
}

// An unmapped column and a row that ends before the column both give an empty cell, so callers can
// ask for any field without checking the length of the row.
ImportCell FileParserService::rawAt(const ImportCells &row, std::optional<int> index)
{
    if (!index || *index < 0 || *index >= row.size())
        return std::monostate{};
    return row.at(*index);
}

// Expects trimmed lower-case text. Any text other than the three words compared here, the empty
// one included, counts as veg.
FoodType FileParserService::parseFoodType(const QString &text)
{
    if (text == u"egg"_s)
        return FoodType::egg;
    if (text == u"nonveg"_s || text == u"non-veg"_s)
        return FoodType::nonVeg;
    return FoodType::veg;
}
