/*
 * Feeds Excel workbooks through the file parser and checks the rows, row numbers and messages that
 * come out. makeWorkbook builds the bytes, xlsx() parses them, and formatError() turns what the
 * parser throws into text that can be compared. Unusual archives come from withEntry(), which
 * swaps one part of a good workbook, or from bytes changed in place. Two checks call
 * XlsxSheetReader directly, for the cells it keeps and the size an archive declares.
 */
#include "features/catalogue/import/file_parser_service.h"
#include "features/catalogue/import/import_format_exception.h"
#include "features/catalogue/import/xlsx_sheet_reader.h"
#include "xlsx_fixture.h"

#include <QFile>

#include <zip.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The upper-case extension makes these parses depend on the type being recognised without regard
// to case.
ParsedImportFile xlsx(const QByteArray &bytes)
{
    return FileParserService::parseBytes(bytes, u"Menu.XLSX"_s);
}

// Gives three kinds of answer: the message of an ImportFormatException as it is, other standard
// exceptions with a prefix, and a fixed text when nothing was thrown. The prefix lets a test tell
// a reader failure from a format message.
QString formatError(const QByteArray &bytes)
{
    try {
        (void)xlsx(bytes);
    } catch (const ImportFormatException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return u"other error: "_s + QString::fromUtf8(e.what());
    }
    return u"<no error>"_s;
}

// Replaces one entry of an archive.
QByteArray withEntry(const QByteArray &archive, const char *name, const QByteArray &content)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(u"edit.zip"_s).toUtf8();
    QFile out(QString::fromUtf8(path));
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(archive);
    out.close();
    int error = 0;
    zip_t *zip = zip_open(path.constData(), 0, &error);
    // The last argument 0 leaves the buffer with the caller. libzip does not copy it and reads it
    // when the archive is written, so content must stay alive until zip_close().
    zip_source_t *source = zip_source_buffer(zip, content.constData(), zip_uint64_t(content.size()), 0);
    zip_file_add(zip, name, source, ZIP_FL_OVERWRITE);
    // The replacement is written out here; reading the file earlier would return the old archive.
    zip_close(zip);
    QFile in(QString::fromUtf8(path));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

} // namespace

TEST(FileParserXlsx, SheetWithMostRowsWins)
{
    const QByteArray book = makeWorkbook([](lxw_workbook *wb) {
        writeRows(workbook_add_worksheet(wb, "Notes"), {{"Name", "Price"}, {"Short", "1"}});
        writeRows(workbook_add_worksheet(wb, "Menu"),
                  {{"Name", "Price"}, {"Tea", "10"}, {"Coffee", "20"}, {"Lassi", "30"}});
        writeRows(workbook_add_worksheet(wb, "Copy"),
                  {{"Name", "Price"}, {"Other", "1"}, {"Other", "1"}, {"Other", "1"}});
    });
    const ParsedImportFile parsed = xlsx(book);
    ASSERT_EQ(parsed.rows.size(), 3);
    EXPECT_EQ(parsed.rows[0].name, u"Tea"_s); // the first of the two equal sheets
    EXPECT_DOUBLE_EQ(parsed.rows[2].price, 30);
}

TEST(FileParserXlsx, NumbersFormulasAndRealPositions)
{
    const QByteArray book = makeWorkbook([](lxw_workbook *wb) {
        lxw_worksheet *s = workbook_add_worksheet(wb, nullptr);
        writeRows(s, {{"Item Name", "Rate (Rs)", "Category", "Stock"}});
        worksheet_write_string(s, 1, 0, "Tea", nullptr);
        worksheet_write_number(s, 1, 1, 120.5, nullptr);
        // A fractional stock is rounded: 12.5 becomes 13.
        worksheet_write_number(s, 1, 3, 12.5, nullptr);
        // rows 3 and 4 empty; row 5 holds a formula price
        worksheet_write_string(s, 4, 0, "Coffee", nullptr);
        // Row index 4 is sheet row 5. libxlsxwriter drops the leading equals sign and stores 0 as
        // the cached result, so the issue expected below shows that the formula text is used and
        // not that 0.
        worksheet_write_formula(s, 4, 1, "=B2*2", nullptr);
        worksheet_write_string(s, 5, 0, "Lassi", nullptr);
        worksheet_write_string(s, 5, 1, "₹ 1,050", nullptr);
        // 3e10 is above the int limit of 2147483647; the row is kept and just its stock is left
        // unset.
        worksheet_write_number(s, 5, 3, 3e10, nullptr);
    });
    const ParsedImportFile parsed = xlsx(book);
    ASSERT_EQ(parsed.rows.size(), 2);
    EXPECT_DOUBLE_EQ(parsed.rows[0].price, 120.5);
    EXPECT_EQ(parsed.rows[0].stockQuantity, 13);
    EXPECT_EQ(parsed.rows[0].category, u"Uncategorized"_s);
    EXPECT_DOUBLE_EQ(parsed.rows[1].price, 1050);
    EXPECT_FALSE(parsed.rows[1].stockQuantity.has_value()); // beyond int
    ASSERT_EQ(parsed.issues.size(), 1);
    // The formula text as written, at the row a spreadsheet program shows.
    EXPECT_EQ(parsed.issues[0], (ImportRowIssue{5, u"Price \"B2*2\" is not a valid number"_s}));
}

TEST(FileParserXlsx, EmptyRowsAtTheTopCountForTheHeader)
{
    const QByteArray book = makeWorkbook([](lxw_workbook *wb) {
        // Starts at row index 5, which puts the header on sheet row 6, one row beyond where it is
        // still found. The next workbook starts at index 4 and is accepted.
        writeRows(workbook_add_worksheet(wb, nullptr), {{"Name", "Price"}, {"Tea", "10"}}, 5);
    });
    EXPECT_EQ(formatError(book), u"Could not find a header row in this file."_s);
    const QByteArray near = makeWorkbook([](lxw_workbook *wb) {
        writeRows(workbook_add_worksheet(wb, nullptr), {{"Name", "Price"}, {"Tea", "x"}}, 4);
    });
    const ParsedImportFile parsed = xlsx(near);
    ASSERT_EQ(parsed.issues.size(), 1);
    // Numbers count from the header as row 1, so Tea is 2 although four empty rows lie above.
    EXPECT_EQ(parsed.issues[0].rowNumber, 2);
    const QByteArray empty = makeWorkbook([](lxw_workbook *wb) { workbook_add_worksheet(wb, nullptr); });
    EXPECT_EQ(formatError(empty), u"This file is empty."_s);
}

TEST(FileParserXlsx, FarCellsStaySmall)
{
    const QByteArray book = makeWorkbook([](lxw_workbook *wb) {
        lxw_worksheet *s = workbook_add_worksheet(wb, nullptr);
        writeRows(s, {{"Name", "Price"}, {"Tea", "10"}});
        worksheet_write_string(s, 1048575, 16383, "XFD1048576", nullptr); // past column 200
        worksheet_write_string(s, 2, 250, "far right", nullptr);
    });
    const SheetTable table = XlsxSheetReader::read(book);
    // Both far cells lie beyond the column limit, so neither their rows nor the gap before them
    // count.
    EXPECT_EQ(table.rowCount, 2);
    ASSERT_EQ(table.rows.size(), 2);
    for (const SheetRow &row : table.rows)
        EXPECT_LE(row.cells.size(), 2);

    const QByteArray deep = makeWorkbook([](lxw_workbook *wb) {
        lxw_worksheet *s = workbook_add_worksheet(wb, nullptr);
        writeRows(s, {{"Name", "Price"}});
        // Column 0 is within the limit, so this last row of the sheet is kept, and with a price
        // text that is no number it becomes the one issue.
        worksheet_write_string(s, 1048575, 0, "Last", nullptr);
        worksheet_write_string(s, 1048575, 1, "free", nullptr);
    });
    const ParsedImportFile parsed = xlsx(deep);
    EXPECT_EQ(parsed.dataRows.rows.size(), 1); // only the rows holding cells are kept
    ASSERT_EQ(parsed.issues.size(), 1);
    EXPECT_EQ(parsed.issues[0].rowNumber, 1048576);
}

TEST(FileParserXlsx, CapsOnArchiveRowsAndColumns)
{
    const QString tooLarge = QString::fromUtf8(FileParserService::TooLargeMessage);
    const QByteArray book = makeWorkbook([](lxw_workbook *wb) {
        writeRows(workbook_add_worksheet(wb, nullptr), {{"Name", "Price"}, {"Tea", "10"}});
    });

    // An archive that declares 1 GB unpacked is refused before the workbook is decoded.
    QByteArray forged = book;
    // Signature of the first central directory record. The unpacked size is the four-byte
    // little-endian field at offset 24 of that record; 1 GB is written as 00 00 00 40 while the
    // packed data stays as it was.
    const qsizetype central = forged.indexOf("PK\x01\x02");
    ASSERT_GT(central, 0);
    const quint32 gigabyte = 1u << 30;
    for (int i = 0; i < 4; ++i)
        forged[central + 24 + i] = char((gigabyte >> (8 * i)) & 0xff);
    EXPECT_GT(XlsxSheetReader::declaredUnpackedSize(forged), FileParserService::MaxUnpackedBytes);
    EXPECT_EQ(formatError(forged), tooLarge);

    const QByteArray tall = makeWorkbook([](lxw_workbook *wb) {
        lxw_worksheet *s = workbook_add_worksheet(wb, nullptr);
        // The <= writes MaxRows + 1 rows, one above the limit.
        for (lxw_row_t r = 0; r <= FileParserService::MaxRows; ++r)
            worksheet_write_number(s, r, 0, r, nullptr);
    });
    EXPECT_EQ(formatError(tall), tooLarge);

    const QByteArray wide = makeWorkbook([](lxw_workbook *wb) {
        lxw_worksheet *s = workbook_add_worksheet(wb, nullptr);
        worksheet_write_string(s, 0, 0, "Name", nullptr);
        // Columns count from 0, so index MaxColumns is the first one past the limit. Too many rows
        // refuse the file, but a column out there is dropped and its field reported as missing.
        worksheet_write_string(s, 0, FileParserService::MaxColumns, "Price", nullptr);
        worksheet_write_string(s, 0, 3, "Notes", nullptr);
    });
    EXPECT_EQ(formatError(wide),
              u"Missing required column: Price. Map the remaining columns to continue."_s);
}

TEST(FileParserXlsx, WorkbooksThatCannotBeRead)
{
    const QByteArray book = makeWorkbook([](lxw_workbook *wb) {
        writeRows(workbook_add_worksheet(wb, nullptr), {{"Name", "Price"}});
    });
    // Well-formed XML with an empty sheet list, so the reader gets as far as finding no sheets.
    const QByteArray noSheets = withEntry(
        book, "xl/workbook.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets/></workbook>");
    EXPECT_EQ(formatError(noSheets), u"This Excel file has no sheets."_s);

    // Not an archive, or an archive with a damaged sheet: errors, but no format message.
    EXPECT_TRUE(formatError("Name,Price\nTea,10\n").startsWith(u"other error"_s));
    const QByteArray damaged = withEntry(book, "xl/worksheets/sheet1.xml", "<worksheet><sheetData><row");
    EXPECT_TRUE(formatError(damaged).startsWith(u"other error"_s)) << formatError(damaged).toStdString();
}

TEST(FileParserXlsx, SampleSheetMapsAllElevenFields)
{
    QFile sample(u":/assets/files/kavrel_sample_sheet.xlsx"_s);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const ParsedImportFile parsed = xlsx(sample.readAll());
    EXPECT_EQ(parsed.resolution.mapping.size(), 11);
    EXPECT_TRUE(parsed.resolution.unmapped.isEmpty());
    EXPECT_TRUE(parsed.issues.isEmpty());
    EXPECT_GE(parsed.rows.size(), 5);
}
