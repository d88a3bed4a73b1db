// Reading records through JsonView: the settings record as stored, and one reader's cost on a
// map entry. Figures only.
#include "core/utils/json_view.h"
#include "core/utils/safe_map_parser.h"
#include "models/app_settings.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// The text comes from the model's own toMap, so a field added there enters the measured input
// without a change here.
QByteArray storedSettings()
{
    AppSettings s;
    for (int i = 0; i < 12; ++i) {
        const QString name = u"Staff %1"_s.arg(i);
        s.cashiers.append(name);
        // The cast is unchecked: i % 4 cycles through 0 to 3, so Staff 5 gets role value 1.
        s.cashierRoles.insert(name, static_cast<StaffRole>(i % 4));
        s.staffPermissions.insert(name, {1, 2, 4, 7});
    }
    // Values run from 1234.5 to 1533.5, one per distinct product name.
    for (int i = 0; i < 300; ++i)
        s.allTimeProductSales.insert(u"Product %1"_s.arg(i), 1234.5 + i);
    return QJsonDocument(s.toMap()).toJson(QJsonDocument::Compact);
}

void settingsFromStoredText(benchmark::State &state)
{
    const QByteArray text = storedSettings();
    for (auto _ : state) {
        // Parsing sits inside the loop, so each iteration pays for building and destroying the
        // document as well as for fromMap.
        const JsonDocument doc = JsonDocument::parse(text);
        benchmark::DoNotOptimize(AppSettings::fromMap(doc.root()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(settingsFromStoredText);

void safeReadersOnOneMap(benchmark::State &state)
{
    // The price is quoted, so safeDouble is handed text, while qty is a plain number.
    const JsonDocument doc =
        JsonDocument::parse(R"({"qty":3,"price":"12.50","name":"Tea","paid":true,"at":0})");
    const JsonView map = doc.root();
    // One iteration covers four key lookups and four conversions, so divide the reported time by
    // four for an average per reader.
    for (auto _ : state) {
        benchmark::DoNotOptimize(SafeMapParser::safeInt(map["qty"]));
        benchmark::DoNotOptimize(SafeMapParser::safeDouble(map["price"]));
        benchmark::DoNotOptimize(SafeMapParser::safeString(map["name"]));
        benchmark::DoNotOptimize(SafeMapParser::safeBool(map["paid"]));
    }
}
BENCHMARK(safeReadersOnOneMap);

} // namespace

BENCHMARK_MAIN();
