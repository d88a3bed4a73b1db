/*
 * Checks how the bytes of a CSV menu become import rows, row issues or an error for the whole
 * file. Most tests go through FileParserService::parseBytes by way of csv, or of formatError when
 * a message is expected; a few call the number readers, readCSV or parseFile directly. A bad name
 * or price costs one row and is reported with its number, an unreadable optional field is simply
 * left empty, and a missing column or a broken limit stops the parse. Row numbers count from the
 * header as row 1.
 */
#include "features/catalogue/import/file_parser_service.h"
#include "features/catalogue/import/import_format_exception.h"
#include "qstring_printer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The file name matters: its extension selects the reader, so these bytes are read as CSV.
ParsedImportFile csv(const QByteArray &text)
{
    return FileParserService::parseBytes(text, u"menu.csv"_s);
}

// Returns a marker text when nothing is thrown, so a comparison fails with a readable difference.
// An exception of another type is not caught here and fails the test.
QString formatError(const QByteArray &text, const QString &name = u"menu.csv"_s)
{
    try {
        (void)FileParserService::parseBytes(text, name);
    } catch (const ImportFormatException &e) {
        return e.message();
    }
    return u"<no ImportFormatException>"_s;
}

} // namespace

TEST(FileParserCsv, TitleLineAboveHeaderNumbersFirstDataRowTwo)
{
    // The title maps no field, so the second line becomes the header and counts as row 1. Samosa
    // stands on the third line of the file but is reported as row 2.
    const ParsedImportFile parsed = csv("Menu 2024\nItem Name,Price,Category\nSamosa,abc,Snacks\n"
                                        "Tea,20,Drinks\n");
    ASSERT_EQ(parsed.issues.size(), 1);
    EXPECT_EQ(parsed.issues[0].rowNumber, 2);
    EXPECT_EQ(parsed.issues[0].message, u"Price \"abc\" is not a valid number"_s);
    // The row with the bad price is only in the issues; the row after it is still read.
    ASSERT_EQ(parsed.rows.size(), 1);
    EXPECT_EQ(parsed.rows[0].name, u"Tea"_s);
    EXPECT_EQ(parsed.rows[0].category, u"Drinks"_s);
}

TEST(FileParserCsv, BomAndWindowsLineEndsReadLikePlain)
{
    const QByteArray plain = "Name,Price,Category,Stock\nPaneer Tikka,250,Starters,5\n"
                             "\nDal,,Mains,\n\"Naan, Butter\",40,Breads,x\n";
    // Derived from the plain text, so the two inputs differ only in line ends and the byte-order
    // mark. Rows, issues and column mapping must then be equal as a whole.
    QByteArray windows = plain;
    windows.replace("\n", "\r\n");
    windows.prepend("\xEF\xBB\xBF");
    const ParsedImportFile a = csv(plain);
    const ParsedImportFile b = csv(windows);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.issues, b.issues);
    EXPECT_EQ(a.resolution, b.resolution);
    ASSERT_EQ(a.rows.size(), 2);
    EXPECT_EQ(a.rows[1].name, u"Naan, Butter"_s); // the quoted comma stays in the field
    EXPECT_EQ(a.rows[0].stockQuantity, 5);
    // The stock "x" cannot be read and is left empty. The row stays and no issue is raised; the
    // single issue below belongs to Dal.
    EXPECT_FALSE(a.rows[1].stockQuantity.has_value());
    // The blank line keeps its number: Dal is the fourth line of the file.
    ASSERT_EQ(a.issues.size(), 1);
    EXPECT_EQ(a.issues[0], (ImportRowIssue{4, u"Missing price"_s}));
}

TEST(FileParserCsv, BlankLinesAndQuotedLineFeedsKeepNumbering)
{
    // The header is row 1 and the blank lines are 2 and 3. The quoted name spans two lines but is
    // one record, row 4, so the nameless row is 5 and "Last" is 6.
    const ParsedImportFile parsed =
        csv("Name,Price\n\n\n\"Two\nlines\",10\n,5\nLast,zz\n");
    ASSERT_EQ(parsed.rows.size(), 1);
    EXPECT_EQ(parsed.rows[0].name, u"Two\nlines"_s);
    ASSERT_EQ(parsed.issues.size(), 2);
    EXPECT_EQ(parsed.issues[0], (ImportRowIssue{5, u"Missing product name"_s}));
    EXPECT_EQ(parsed.issues[1], (ImportRowIssue{6, u"Price \"zz\" is not a valid number"_s}));
}

TEST(FileParserCsv, DelimiterFromTheFirstNonBlankLine)
{
    // Lines that are empty or hold only spaces are skipped in the choice of the delimiter;
    // otherwise the semicolons of the third line would not be seen.
    EXPECT_EQ(csv("\n  \nName;Price;Category\nTea;20;Drinks\n").rows.value(0).category,
              u"Drinks"_s);
    EXPECT_EQ(csv("Name\tPrice\nMasala Chai\t25\n").rows.value(0).price, 25.0);
    // A title without semicolons picks the comma: every line is one column, so no price.
    EXPECT_EQ(formatError("Name\nName;Price\nTea;20\n"),
              u"Missing required column: Price. Download the sample file to see the expected "
              "format."_s);
}

TEST(FileParserCsv, RowFieldsAndCarriedCategory)
{
    // Each row after the first mixes good fields with blank or unreadable ones. All four have a
    // name and a readable price, so all four are kept, whatever the state of the optional fields.
    const ParsedImportFile parsed = csv(
        "Product Name,Price,Category,Food Type,Product Code,Stock Quantity,Low Stock Alert,"
        "Add-on Name,Add-on Price,Variant Name,Variant Price\n"
        "Egg Roll,60,,egg,,,,,,,\n"
        "Chicken Tikka,\"₹ 1,250.50\",Starters,Non-Veg,CT-1,10,12.5,Mint Dip,15,Half,rs.99\n"
        "Paneer,INR 75,,non veg, ,,,  ,abc,Full,\n"
        "Fries,$ 50,Sides,NONVEG,,nan,1e400,,,,\n");
    ASSERT_EQ(parsed.rows.size(), 4);
    const ImportRow &egg = parsed.rows[0];
    EXPECT_EQ(egg.category, u"Uncategorized"_s); // nothing to carry yet
    EXPECT_EQ(egg.foodType, FoodType::egg);
    EXPECT_FALSE(egg.productCode.has_value());
    const ImportRow &tikka = parsed.rows[1];
    // The currency sign, the space and the group comma are all dropped. The field is quoted in the
    // file because of that comma.
    EXPECT_DOUBLE_EQ(tikka.price, 1250.5);
    EXPECT_EQ(tikka.foodType, FoodType::nonVeg);
    EXPECT_EQ(tikka.productCode, u"CT-1"_s);
    EXPECT_EQ(tikka.stockQuantity, 10);
    EXPECT_EQ(tikka.lowStockThreshold, 13); // halves away from zero
    EXPECT_EQ(tikka.addOnName, u"Mint Dip"_s);
    EXPECT_EQ(tikka.addOnPrice, 15.0);
    EXPECT_EQ(tikka.variantName, u"Half"_s);
    EXPECT_EQ(tikka.variantPrice, 99.0);
    const ImportRow &paneer = parsed.rows[2];
    EXPECT_EQ(paneer.category, u"Starters"_s); // carried down
    EXPECT_DOUBLE_EQ(paneer.price, 75);
    // "Non-Veg" and "NONVEG" in the neighbouring rows are recognised, but the spelling with a
    // space falls back to veg.
    EXPECT_EQ(paneer.foodType, FoodType::veg); // "non veg" is not a known mark
    EXPECT_FALSE(paneer.productCode.has_value());
    EXPECT_FALSE(paneer.addOnName.has_value());
    // The add-on price "abc" is dropped without an issue, unlike a bad main price. The variant
    // "Full" likewise keeps its name without a price.
    EXPECT_FALSE(paneer.addOnPrice.has_value());
    EXPECT_FALSE(paneer.variantPrice.has_value());
    const ImportRow &fries = parsed.rows[3];
    EXPECT_EQ(fries.foodType, FoodType::nonVeg);
    // Neither "nan" nor "1e400", which is beyond the range of a double, may turn into a quantity;
    // both fields stay empty.
    EXPECT_FALSE(fries.stockQuantity.has_value());
    EXPECT_FALSE(fries.lowStockThreshold.has_value());
}

TEST(FileParserCsv, NumberReaders)
{
    struct Case
    {
        ImportCell cell;
        std::optional<double> asDouble;
        std::optional<int> asInt;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The two readers differ on purpose-made texts: a price may carry a currency mark in front and
    // group commas, a whole number may not, so "1,000" is 1000 as a price and nothing as a stock.
    // Halves round away from zero, 12.5 to 13 and -2.5 to -3. Text after the number, as in
    // "150/-", makes it unreadable for both, and so does a value that is not finite.
    const Case cases[] = {
        {u"₹ 1,250.50"_s, 1250.5, std::nullopt},
        {u"rs.99"_s, 99, std::nullopt},
        {u"INR 75"_s, 75, std::nullopt},
        {u"150/-"_s, std::nullopt, std::nullopt},
        {u"Rs 99 only"_s, std::nullopt, std::nullopt},
        {u"1 250"_s, std::nullopt, std::nullopt},
        {u"1,000"_s, 1000, std::nullopt},
        {u"12.5"_s, 12.5, 13},
        {u"-2.5"_s, -2.5, -3},
        {u" 7 "_s, 7, 7},
        {u"1e3"_s, 1000, 1000},
        {u"inf"_s, std::nullopt, std::nullopt},
        {u"-Infinity"_s, std::nullopt, std::nullopt},
        {u"nan"_s, std::nullopt, std::nullopt},
        {u"1e400"_s, std::nullopt, std::nullopt},
        {u"0x10"_s, std::nullopt, std::nullopt},
        {u"3000000000"_s, 3e9, std::nullopt}, // beyond int: no stock
        {3e9, 3e9, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {std::nan(""), std::nullopt, std::nullopt},
        {120.0, 120, 120},
        {std::monostate{}, std::nullopt, std::nullopt},
        {u"  "_s, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        // Many cells look alike in a failure message, so the trace names the cell by its text.
        SCOPED_TRACE(importCellText(c.cell).toStdString());
        EXPECT_EQ(FileParserService::parseDouble(c.cell), c.asDouble);
        EXPECT_EQ(FileParserService::parseIntNullable(c.cell), c.asInt);
    }
}

TEST(FileParserCsv, WholeFileFailures)
{
    // The content is good CSV, so it is the extension alone that is refused.
    EXPECT_EQ(formatError("Name,Price\n", u"menu.xls"_s),
              u"Unsupported file type — please upload a .csv or .xlsx file."_s);
    EXPECT_EQ(formatError("Name,Price\n", u"menu.txt"_s),
              u"Unsupported file type — please upload a .csv or .xlsx file."_s);
    // Lines holding only spaces or tabs count as no content.
    EXPECT_EQ(formatError(" \r\n\t\n"), u"This file is empty."_s);
    // The end of the message depends on what is left over. Here "Description" and "GST" are
    // unmapped texts, so mapping by hand is offered; a header of blanks has nothing to map, and
    // the sample file is offered instead.
    EXPECT_EQ(formatError("Description,GST\nx,5\n"),
              u"Missing required columns: Product Name, Price. Map the remaining columns to "
              "continue."_s);
    EXPECT_EQ(formatError(",,\n1,2\n"),
              u"Missing required columns: Product Name, Price. Download the sample file to see "
              "the expected format."_s);
    // "Item Price" comes first and stays undecided while the name is still free, so only the price
    // is reported missing.
    EXPECT_EQ(formatError("Item Price,Item Name\n10,Tea\n"),
              u"Missing required column: Price. Map the remaining columns to continue."_s);
    // A header below the fifth line is not found.
    EXPECT_EQ(formatError("a\nb\nc\nd\ne\nName,Price\nTea,10\n"),
              u"Missing required columns: Product Name, Price. Map the remaining columns to "
              "continue."_s);
    EXPECT_EQ(csv("Name,Price\n").rows.size(), 0); // header only: a parse without rows
}

TEST(FileParserCsv, TextThatIsNotUtf8IsUnreadable)
{
    // "₹" is not in Latin-1; an accented letter in a single-byte code page is not UTF-8.
    const QByteArray latin1 = "Name,Price\nCaf\xe9,40\n";
    // In UTF-8 the byte E9 opens a sequence of three bytes, and the comma after it cannot continue
    // one, so the text is invalid.
    EXPECT_THROW((void)csv(latin1), std::runtime_error);
    // EXPECT_THROW also accepts subclasses of the given type, so a second call tells the kinds
    // apart: a read failure must not arrive as a format message.
    try {
        (void)csv(latin1);
    } catch (const ImportFormatException &) {
        FAIL() << "an unreadable file is not a format message";
    } catch (...) {
    }
}

TEST(FileParserCsv, CapsOnSizeRowsAndColumns)
{
    const QString tooLarge = QString::fromUtf8(FileParserService::TooLargeMessage);

    QByteArray rows = "Name,Price\n";
    for (int i = 0; i < FileParserService::MaxRows; ++i)
        rows += "Dish " + QByteArray::number(i) + ",10\n";
    EXPECT_EQ(formatError(rows), tooLarge); // the header makes 20,001 rows holding cells
    QByteArray withBlanks = "Name,Price\n";
    // One data row fewer, so with the header the file holds exactly MaxRows rows with cells and is
    // accepted. The blank lines nearly double its line count without counting towards the limit.
    for (int i = 0; i < FileParserService::MaxRows - 1; ++i)
        withBlanks += "Dish,10\n\n";
    EXPECT_EQ(csv(withBlanks).rows.size(), FileParserService::MaxRows - 1); // blanks do not count

    // The filler alone has the size of the limit, so the few bytes in front of it push the file
    // over.
    QByteArray big = "Name,Price\nTea,10,";
    big += QByteArray(FileParserService::MaxFileBytes, 'x');
    EXPECT_EQ(formatError(big), tooLarge);

    // Cells past column 200 are ignored.
    QByteArray wide = "Name";
    // "Name" and the 199 fillers make up 200 columns, which puts "Price" in the 201st. It is then
    // reported as missing although the file has it.
    for (int i = 1; i < 200; ++i)
        wide += ",c" + QByteArray::number(i);
    wide += ",Price\nTea";
    for (int i = 1; i < 200; ++i)
        wide += ",x";
    wide += ",10\n";
    EXPECT_EQ(formatError(wide),
              u"Missing required column: Price. Map the remaining columns to continue."_s);
}

TEST(FileParserCsv, ParseFileReadsThePath)
{
    QTemporaryDir dir;
    // The extension is in capitals, so this also shows that its case does not matter.
    const QString path = dir.filePath(u"Menu.CSV"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Name,Price\nTea,10\n");
    // Closing writes out the buffered bytes; before that the parser could find an incomplete file.
    file.close();
    EXPECT_EQ(FileParserService::parseFile(path).rows.value(0).name, u"Tea"_s);
    EXPECT_THROW((void)FileParserService::parseFile(dir.filePath(u"missing.csv"_s)),
                 std::runtime_error);
    // This file does not exist either, yet the answer is the unsupported type: the extension is
    // checked before the file is opened.
    try {
        (void)FileParserService::parseFile(dir.filePath(u"missing.pdf"_s));
        FAIL();
    } catch (const ImportFormatException &e) {
        EXPECT_EQ(e.message(), u"Unsupported file type — please upload a .csv or .xlsx file."_s);
    }
}

// Files as spreadsheet programs on Windows save them: every one must read whole, row by row.
TEST(FileParserCsv, WindowsAndQuotedShapesReadEveryRow)
{
    struct Expected
    {
        QString name;
        double price;
        QString category;
    };
    struct Case
    {
        const char *shape;
        QByteArray text;
        QList<Expected> rows;
        QList<ImportRowIssue> issues;
    };
    // The issues follow the same numbering. With CR and LF inside quotes, the name on two lines is
    // row 2, Tea is 3 and Bad is 4. With mixed line ends the blank line is row 4, so Bad is 5. A
    // comma in a price is dropped wherever it stands, so "1,80" reads as 180.
    const Case cases[] = {
        {"CRLF, last field quoted",
         "Name,Price,Category\r\nPaneer Tikka,250,\"Starters, Veg\"\r\nDal,180,\"Mains\"\r\n"
         "Naan,40,Breads\r\n",
         {{u"Paneer Tikka"_s, 250, u"Starters, Veg"_s}, {u"Dal"_s, 180, u"Mains"_s},
          {u"Naan"_s, 40, u"Breads"_s}},
         {}},
        {"every field quoted",
         "\"Name\",\"Price\",\"Category\"\r\n\"Tea\",\"20\",\"Drinks\"\r\n"
         "\"Coffee\",\"30\",\"Drinks\"\r\n\"Bun\",\"x\",\"Bakery\"\r\n",
         {{u"Tea"_s, 20, u"Drinks"_s}, {u"Coffee"_s, 30, u"Drinks"_s}},
         {{4, u"Price \"x\" is not a valid number"_s}}},
        {"quoted fields holding commas",
         "Name,Price,Category\r\n\"Paneer Tikka, Half\",\"₹ 1,250\",\"Starters, Veg\"\r\n"
         "\"Dal, Tadka\",\"1,80\",Mains\r\n",
         {{u"Paneer Tikka, Half"_s, 1250, u"Starters, Veg"_s}, {u"Dal, Tadka"_s, 180, u"Mains"_s}},
         {}},
        {"CR and LF inside quotes",
         "Name,Price,Category\r\n\"Two\r\nlines\",10,\"A\rB\"\r\nTea,5,\"Drinks\"\r\nBad,x,Y\r\n",
         {{u"Two\r\nlines"_s, 10, u"A\rB"_s}, {u"Tea"_s, 5, u"Drinks"_s}},
         {{4, u"Price \"x\" is not a valid number"_s}}},
        {"byte-order mark, quoted header",
         "\xEF\xBB\xBF\"Name\",\"Price\",\"Category\"\r\n\"Tea\",\"20\",\"Drinks\"\r\n",
         {{u"Tea"_s, 20, u"Drinks"_s}},
         {}},
        {"mixed line ends",
         "Name,Price,Category\nTea,10,\"Drinks\"\r\nCoffee,20,Drinks\n\r\nBad,,\"X\"\r\n"
         "Last,30,\"Drinks\"\n",
         {{u"Tea"_s, 10, u"Drinks"_s}, {u"Coffee"_s, 20, u"Drinks"_s}, {u"Last"_s, 30, u"Drinks"_s}},
         {{5, u"Missing price"_s}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        // Declared outside the macro so that the result can be used after it.
        ParsedImportFile parsed;
        ASSERT_NO_THROW(parsed = csv(c.text));
        // Category is the last column, the one next to the line end, where a leftover carriage
        // return or quote would show first.
        EXPECT_EQ(parsed.resolution.columnOf(u"category"_s), 2);
        // Stops on a wrong count, as the loop below indexes both lists.
        ASSERT_EQ(parsed.rows.size(), c.rows.size());
        for (qsizetype i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(parsed.rows[i].name, c.rows[i].name);
            EXPECT_DOUBLE_EQ(parsed.rows[i].price, c.rows[i].price);
            EXPECT_EQ(parsed.rows[i].category, c.rows[i].category);
        }
        EXPECT_EQ(parsed.issues, c.issues);
    }
}

TEST(FileParserCsv, ByteOrderMarkNeverReachesTheHeaderCells)
{
    const ParsedImportFile parsed = csv("\xEF\xBB\xBF\"Name\",\"Price\"\nTea,10\n");
    // The mark stands before the opening quote. Left in place, it would keep the quote from
    // starting the field, and the first cell would hold more than the bare word.
    EXPECT_EQ(parsed.header, (ImportCells{u"Name"_s, u"Price"_s}));
    EXPECT_EQ(parsed.resolution.columnOf(u"name"_s), 0);
    EXPECT_EQ(parsed.resolution.columnOf(u"price"_s), 1);
    EXPECT_TRUE(parsed.resolution.unmapped.isEmpty());
    ASSERT_EQ(parsed.rows.size(), 1);
    EXPECT_EQ(parsed.rows[0].name, u"Tea"_s);
}

// Blank lines keep their numbers but are not stored: a file of a hundred thousand of them holds
// only the rows with cells (and a blank first line, which may still be taken as the header).
TEST(FileParserCsv, BlankLinesAreRowNumbersOnly)
{
    struct Case
    {
        const char *shape;
        QByteArray blank;
    };
    // A line counts as blank when all its fields are: only commas, or an empty quoted field
    // followed by a space, are treated like an empty line.
    const Case cases[] = {{"line feeds", "\n"}, {"Windows line ends", "\r\n"},
                          {"empty fields", ",,\n"}, {"quoted blanks", "\"\", \r\n"}};
    constexpr qsizetype Blanks = 100000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        QByteArray text = c.blank;
        text += "Name,Price\n";
        text += c.blank.repeated(Blanks);
        text += "Tea,10\nBad,x\n";
        const SheetTable table = FileParserService::readCSV(text);
        // One blank line, the header, the 100,000 blanks, Tea and Bad make Blanks + 4 rows.
        // Counted from the header as 1, Tea is row Blanks + 2 and Bad is Blanks + 3, the number in
        // the issue below.
        EXPECT_EQ(table.rowCount, Blanks + 4);
        // The blank first line (a header candidate), the header, Tea and Bad.
        EXPECT_EQ(table.rows.size(), 4);
        // The same text goes through the full parse, to show that the rows not stored are still
        // counted in the issue numbers.
        const ParsedImportFile parsed = csv(text);
        ASSERT_EQ(parsed.rows.size(), 1);
        EXPECT_EQ(parsed.rows[0].name, u"Tea"_s);
        EXPECT_EQ(parsed.issues,
                  (QList<ImportRowIssue>{{Blanks + 3, u"Price \"x\" is not a valid number"_s}}));
    }
    // A blank first line is still the header when no line maps a field.
    EXPECT_EQ(formatError("\n\nTea,10\n"),
              u"Missing required columns: Product Name, Price. Download the sample file to see "
              "the expected format."_s);
}

// A header cell of many megabytes is matched against the synonyms by its first words only and
// measured by edit distance not at all.
TEST(FileParserCsv, HugeHeaderCellStaysUnmapped)
{
    QByteArray text = "Name,Price,";
    // The 64 bytes held back leave room for the other cells, 36 bytes in all, so the file stays
    // under the size limit and the header itself is what gets tested.
    text += QByteArray(FileParserService::MaxFileBytes - 64, 'x');
    text += ",Category\nTea,10,,Drinks\n";
    const ParsedImportFile parsed = csv(text);
    EXPECT_EQ(parsed.resolution.columnOf(u"name"_s), 0);
    EXPECT_EQ(parsed.resolution.columnOf(u"price"_s), 1);
    // The large cell still occupies column 2, so Category is found at 3 and the data row is read
    // from the right place.
    EXPECT_EQ(parsed.resolution.columnOf(u"category"_s), 3);
    ASSERT_EQ(parsed.resolution.unmapped.size(), 1);
    EXPECT_EQ(parsed.resolution.unmapped[0].size(), FileParserService::MaxFileBytes - 64);
    ASSERT_EQ(parsed.rows.size(), 1);
    EXPECT_EQ(parsed.rows[0].category, u"Drinks"_s);
}
