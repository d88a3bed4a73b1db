// Menu import against a 1,500-product catalogue: a 1,500-row CSV and a 1,500-row XLSX read into a
// preview (parsed, grouped and matched; half the rows update stored products), and committing
// 1,500 new products through the product store with the event loop served between products.
// Figures only; p50/p99 are per operation.
#include "core/storage/hive_service.h"
#include "core/sync/sync_guard.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/import/file_parser_service.h"
#include "features/catalogue/import/product_import_service.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The same i gives the same dish, so the seeding and the CSV rows agree without sharing a list.
// For i = 1498 the id is prod-01498, the code C1498 and the category Category 28; the padding to
// five digits keeps the ids one length.
Product stored(int i)
{
    Product product(u"Dish %1"_s.arg(i), 100.0 + i % 300, u"Category %1"_s.arg(i % 30), u"Food"_s,
                    FoodType(i % 3));
    product.id = u"prod-%1"_s.arg(i, 5, 10, QChar(u'0'));
    product.productCode = u"C%1"_s.arg(i);
    return product;
}

// Rows 0-749 name stored dishes (by code), the rest are new; every tenth has a variant.
QByteArray csvRows()
{
    QByteArray csv = "Product Name,Price,Category,Food Type,Product Code,Stock Quantity,Variant Name,"
                     "Variant Price\n";
    for (int i = 0; i < 1500; ++i) {
        // Codes below 750 rows are even, as the fixture seeds only even numbers: row 749 gives
        // C1498, which is stored. Row 750 gives C10750, beyond the highest seeded code, C2998.
        const int n = i < 750 ? i * 2 : 10000 + i;
        // Each row must fill the header's eight columns, so a row without a variant still adds a
        // comma for its two blank cells. Row 0 reads "Dish 0,120,Category 0,veg,C0,0,Large,250"
        // and row 1 "Dish 2,121,Category 2,veg,C2,,,".
        csv += "Dish " + QByteArray::number(n) + "," + QByteArray::number(120 + i % 200) +
               ",Category " + QByteArray::number(n % 30) + ",veg,C" + QByteArray::number(n) + "," +
               (i % 3 == 0 ? QByteArray::number(i % 50) : QByteArray()) + "," +
               (i % 10 == 0 ? QByteArray("Large,250") : QByteArray(",")) + "\n";
    }
    return csv;
}

// Turns the CSV into a workbook cell by cell, so both formats carry the same data. Splitting on
// bare commas and newlines is enough only while no cell is quoted or contains either.
QByteArray xlsxRows(const QByteArray &csv)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(u"menu.xlsx"_s).toUtf8();
    lxw_workbook *book = workbook_new(path.constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    lxw_row_t r = 0;
    for (const QByteArray &line : csv.split('\n')) {
        // The CSV ends in a newline, so the split yields one last empty piece, which must not
        // become a row.
        if (line.isEmpty())
            continue;
        lxw_col_t c = 0;
        for (const QByteArray &cell : line.split(',')) {
            bool number = false;
            const double value = cell.toDouble(&number);
            if (number && r > 0)
                worksheet_write_number(sheet, r, c, value, nullptr);
            else if (!cell.isEmpty())
                worksheet_write_string(sheet, r, c, cell.constData(), nullptr);
            ++c;
        }
        ++r;
    }
    // Closing is what writes the file and frees the workbook, so it has to come before the read.
    workbook_close(book);
    QFile file(QString::fromUtf8(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

struct Fixture
{
    // Declared first so that it is built before the boxes are opened and destroyed after the
    // services are gone.
    BenchDataFolder folder;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;

    explicit Fixture(bool seeded = true)
    {
        // The explicit return type matters: with a deduced one the lambda would return a Store by
        // value instead of the opened box.
        const auto box = [](const char *name) -> Store & {
            return HiveService::requireBox(QString::fromLatin1(name));
        };
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName));
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get());
        products->setActorSource([] { return QString(); });
        ProductImportService::setProductService(products.get());
        if (seeded) {
            // Seeds the even numbers 0 to 2998. The import files name the first 750 of these, and
            // the other 750 stay in the store as products no row refers to.
            SyncGuard::runAsRemote([&] {
                for (int i = 0; i < 1500; ++i)
                    products->save(stored(i * 2));
            });
            static_cast<void>(products->getAll()); // decoded once, as the app would
        }
    }
    ~Fixture()
    {
        // The import service holds a plain pointer to products, so it is cleared first. The
        // movements go last because products was given a pointer to them.
        ProductImportService::setProductService(nullptr);
        products.reset();
        movements.reset();
    }
};

// Callers build the bytes beforehand, so generating the file is not timed. Nothing is committed in
// the loop, and one seeded fixture serves every pass.
void previewFrom(benchmark::State &state, const QByteArray &bytes, const QString &name)
{
    Fixture f;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ParsedImportFile parsed = FileParserService::parseBytes(bytes, name);
        const ImportPreview preview = ProductImportService::buildPreviewFromRows(parsed.rows, parsed.issues);
        benchmark::DoNotOptimize(preview.updates.size());
        // Taken before the parsed rows and the preview are destroyed, so the percentiles leave out
        // freeing them.
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}

void csvPreview1500(benchmark::State &state)
{
    previewFrom(state, csvRows(), u"menu.csv"_s);
}
// A fixed count also keeps the library from calling the function again to find one, which would
// seed the store each time.
BENCHMARK(csvPreview1500)->Unit(benchmark::kMillisecond)->Iterations(30);

void xlsxPreview1500(benchmark::State &state)
{
    previewFrom(state, xlsxRows(csvRows()), u"menu.xlsx"_s);
}
BENCHMARK(xlsxPreview1500)->Unit(benchmark::kMillisecond)->Iterations(30);

// 1,500 new products saved one by one, the event loop served before each (as the dialog's
// progress repaints).
void commit1500New(benchmark::State &state)
{
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        // A new, unseeded store for each pass; otherwise the second commit would start with the
        // first one's 1,500 products already there.
        Fixture f(false);
        QList<ImportRow> rows;
        for (int i = 0; i < 1500; ++i) {
            ImportRow row;
            row.name = u"New dish %1"_s.arg(i);
            row.price = 100 + i % 200;
            row.category = u"Category %1"_s.arg(i % 30);
            rows.append(row);
        }
        const ImportPreview preview = ProductImportService::buildPreviewFromRows(rows, {});
        int progressCalls = 0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // syncWait hands back the finished result, so the clock spans the whole commit and the
        // callback's reference to progressCalls stays valid throughout.
        const ImportResult result = syncWait(ProductImportService::commitImport(
            preview, [&](int, int) { ++progressCalls; }));
        micros.push_back(microsSince(start));
        benchmark::DoNotOptimize(result.created + progressCalls);
    }
    reportPercentiles(state, micros);
}
// One operation here is a commit of all 1,500 products, so three passes give three samples.
BENCHMARK(commit1500New)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
