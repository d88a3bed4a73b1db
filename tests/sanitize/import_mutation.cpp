// A bounded mutation run over the import readers, built with AddressSanitizer and
// UndefinedBehaviorSanitizer by scripts/import-mutation-run.sh (not part of the ctest suite).
// Each fixture (CSV texts, workbooks written with libxlsxwriter) is mutated a fixed number of
// times with a fixed seed: bytes flipped, inserted, removed, runs duplicated, the tail cut. Every
// mutant must parse or throw; the sanitizers report anything else.
#include "features/catalogue/import/file_parser_service.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cstdio>
#include <exception>
#include <random>

namespace {

QByteArray workbook(bool formulas)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("m.xlsx")).toUtf8();
    lxw_workbook *book = workbook_new(path.constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Menu");
    const char *header[] = {"Product Name", "Price", "Category", "Stock", "Variant", "Variant Price"};
    for (lxw_col_t c = 0; c < 6; ++c)
        worksheet_write_string(sheet, 0, c, header[c], nullptr);
    for (lxw_row_t r = 1; r < 12; ++r) {
        worksheet_write_string(sheet, r, 0, "Paneer Tikka", nullptr);
        if (formulas && r % 3 == 0)
            worksheet_write_formula(sheet, r, 1, "=B2*2", nullptr);
        else
            worksheet_write_number(sheet, r, 1, 100 + r, nullptr);
        worksheet_write_string(sheet, r, 2, r % 2 ? "Starters" : "", nullptr);
        worksheet_write_number(sheet, r, 3, r * 1.5, nullptr);
        worksheet_write_string(sheet, r, 4, r % 2 ? "Half" : "Full", nullptr);
    }
    worksheet_write_string(sheet, 40, 3, "sparse", nullptr);
    workbook_add_worksheet(book, "Notes");
    workbook_close(book);
    QFile file(QString::fromUtf8(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QByteArray mutate(QByteArray bytes, std::mt19937 &random)
{
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        const qsizetype at = qsizetype(random() % quint32(bytes.size()));
        switch (random() % 5) {
        case 0:
            bytes[at] = char(bytes[at] ^ char(1u << (random() % 8)));
            break;
        case 1:
            bytes.insert(at, char(random() % 256));
            break;
        case 2:
            bytes.remove(at, 1 + qsizetype(random() % 8));
            break;
        case 3:
            bytes.insert(at, bytes.mid(at, 1 + qsizetype(random() % 64)));
            break;
        default:
            bytes.truncate(at);
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    struct Fixture
    {
        const char *name;
        QByteArray bytes;
        const char *fileName;
    };
    const Fixture fixtures[] = {
        {"csv", "\xEF\xBB\xBFMenu 2024\r\nItem Name,Price,Category,Stock,Low Stock Alert\r\n"
                "\"Paneer, Tikka\",\xE2\x82\xB9 1,250.50,Starters,10,2\r\n\r\nDal,rs.99,,1e400,nan\r\n"
                "Naan,\"4\"\"0\",Breads,,\r\n",
         "menu.csv"},
        {"csv-semicolon", "Name;Price;Category\nTea;20;Drinks\nCoffee;abc;\n", "menu.csv"},
        // As spreadsheet programs on Windows save them: CRLF after quoted last fields, every
        // field quoted behind a byte-order mark, CR and LF inside quotes, mixed line ends.
        {"csv-windows-quoted",
         "\xEF\xBB\xBF\"Name\",\"Price\",\"Category\"\r\n\"Paneer Tikka\",\"250\",\"Starters, Veg\"\r\n"
         "Dal,180,\"Two\r\nlines\"\r\n\"Naan\r\",40,\"A\rB\"\n\r\nTea,20,\"Drinks\"\r\n",
         "menu.csv"},
        // Blank lines between the rows and a header cell far longer than any title.
        {"csv-blank-lines",
         "Name,Price\r\n" + QByteArray("\n").repeated(96) + "Tea,10\n" + QByteArray(",,\r\n").repeated(24)
             + "Coffee,20\n",
         "menu.csv"},
        {"csv-huge-header",
         "Name,Price,Selling Price " + QByteArray("of the house ").repeated(24) + "," + QByteArray(512, 'x')
             + "\nTea,10,,\n",
         "menu.csv"},
        {"xlsx", workbook(false), "menu.xlsx"},
        {"xlsx-formulas", workbook(true), "menu.xlsx"},
    };
    std::mt19937 random(20261215);
    int parsed = 0;
    int refused = 0;
    for (const Fixture &fixture : fixtures) {
        for (int i = 0; i < rounds; ++i) {
            const QByteArray mutant = mutate(fixture.bytes, random);
            try {
                const ParsedImportFile file =
                    FileParserService::parseBytes(mutant, QString::fromLatin1(fixture.fileName));
                ++parsed;
                (void)file.rows.size();
            } catch (const std::exception &) {
                ++refused;
            }
        }
        std::printf("%s: %d mutants\n", fixture.name, rounds);
    }
    std::printf("parsed %d, refused %d\n", parsed, refused);
    return 0;
}
