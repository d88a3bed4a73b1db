// Backup and restore of a year of history: twelve month stores holding ~120,000 paid orders of
// six lines (each line carrying its whole product record), a 1,500-product menu, running orders
// and daily summaries. Figures only: the build of the encrypted file and its restore.
#include "core/storage/hive_service.h"
#include "core/storage/keychain.h"
#include "core/utils/sync_wait.h"
#include "features/backup/backup_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/bench_support.h"

using namespace Qt::StringLiterals;

namespace {

const QByteArray Key(32, 'k');
const QByteArray Salt(16, 's');

QByteArray product(int i)
{
    return R"({"id":"p-)" + QByteArray::number(i) + R"(","name":"Paneer Butter Masala )" +
           QByteArray::number(i) +
           R"(","price":240.0,"category":"Main Course","foodType":"veg","isAvailable":true,)"
           R"("variants":[{"id":"v-1","name":"Half","price":140.0},{"id":"v-2","name":"Full",)"
           R"("price":240.0}],"addOns":[{"id":"a-1","name":"Extra Butter","price":20.0}],)"
           R"("stock":null,"trackStock":false,"updatedAt":"2026-01-10T08:15:00.000Z"})";
}

QByteArray paidOrder(const QByteArray &id, int i)
{
    QByteArray lines;
    for (int line = 0; line < 6; ++line) {
        if (line)
            lines += ',';
        lines += R"({"product":)" + product((i + line) % 1500) +
                 R"(,"variant":null,"addOns":[],"qty":2,"printedQty":2,"specialNotes":"",)"
                 R"("fromQrOrder":false,"addedAt":"2026-03-14T19:30:00.000"})";
    }
    return R"({"orderId":")" + id + R"(","status":"paid","context":{"orderType":"dineIn",)"
           R"("tableNumber":7,"customerName":"Guest","customerPhone":"+919876543210"},"items":[)" +
           lines +
           R"(],"createdAt":"2026-03-14T19:30:00.000","discountPercent":0,"finalTotal":2880.0,)"
           R"("payments":[{"method":"upi","amount":2880.0}],"refunds":[],"voided":false})";
}

struct YearOfHistory
{
    BenchDataFolder folder;
    YearOfHistory()
    {
        QStringList months;
        for (int month = 1; month <= 12; ++month) {
            const QString name = u"orders_2026_%1"_s.arg(month, 2, 10, QLatin1Char('0'));
            months << name;
            QMap<QString, QByteArray> orders;
            for (int i = 0; i < 10000; ++i) {
                const QByteArray id = "ORD-26" + QByteArray::number(month) + "-DEV0A1-" +
                                      QByteArray::number(i);
                orders.insert(QString::fromLatin1(id), paidOrder(id, i));
            }
            syncWait(HiveService::openBox(name))->putAll(orders);
        }
        QMap<QString, QByteArray> products;
        for (int i = 0; i < 1500; ++i)
            products.insert(u"p-%1"_s.arg(i), product(i));
        HiveService::requireBox(u"productsBox"_s).putAll(products);
        HiveService::requireBox(u"metadataBox"_s)
            .put(u"orders_boxes"_s, Store::toJsonText(QJsonArray::fromStringList(months)));
    }
    ~YearOfHistory()
    {
    }
};

YearOfHistory &data()
{
    static YearOfHistory year;
    return year;
}

void buildEncryptedBackupOfAYear(benchmark::State &state)
{
    data();
    qsizetype size = 0;
    for (auto _ : state)
        size = syncWait(BackupService::buildEncryptedBackupString(Key, Salt)).size();
    state.counters["file_MB"] = double(size) / 1e6;
}
BENCHMARK(buildEncryptedBackupOfAYear)->Unit(benchmark::kSecond)->Iterations(2);

void restoreBackupOfAYear(benchmark::State &state)
{
    data();
    const QByteArray file = syncWait(BackupService::buildEncryptedBackupString(Key, Salt));
    for (auto _ : state) {
        const bool ok = syncWait(BackupService::restoreFromEncryptedString(
            file, [](QByteArray) -> QCoro::Task<QByteArray> { co_return Key; }));
        if (!ok)
            state.SkipWithError("restore failed");
    }
}
BENCHMARK(restoreBackupOfAYear)->Unit(benchmark::kSecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
