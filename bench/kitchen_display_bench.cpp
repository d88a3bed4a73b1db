// The Kitchen tab with 60 preparing orders (6 lines each, some with add-ons and notes) in the
// Kitchen View of a 1600x900 window: one order changed in the store and the screen repainted,
// and the one-second tick painted (only what it changed, as in the running app). Figures only;
// p50/p99 per operation.
#include "support/bench_support.h"

#include "core/storage/hive_service.h"
#include "features/orders/ui/kds_main_screen.h"
#include "features/tables/order_repository.h"

#include <QApplication>
#include <QCoreApplication>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

struct Fixture
{
    BenchDataFolder folder;
    std::unique_ptr<OrderRepository> repository;
    std::unique_ptr<QWidget> window;
    KDSMainScreen *screen = nullptr;
    std::function<void()> tick;
    QDateTime now = QDateTime::currentDateTime();

    Fixture()
    {
        repository = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                       box(OrderRepository::TombstonesBoxName));
        for (int n = 1; n <= 60; ++n) {
            OrderContext context = OrderContext::dineIn(QString::number(n));
            if (n % 3 == 1) {
                context = OrderContext::quickBill();
                context.type = OrderType::delivery;
                context.customerName = u"Customer %1"_s.arg(n);
                context.customerAddress = u"%1, MG Road"_s.arg(n);
                if (n % 2)
                    context.aggregatorPlatform = u"Swiggy"_s;
            }
            RestaurantOrder order = RestaurantOrder::create(u"ORD-%1"_s.arg(n, 3, 10, QChar(u'0')),
                                                            context, now.addSecs(-40 * n));
            order.status = OrderStatus::preparing;
            if (n % 7 == 0)
                order.comments = u"Less spicy"_s;
            for (int l = 0; l < 6; ++l) {
                CartItem line;
                line.product.id = u"p%1"_s.arg(l);
                line.product.name = u"Dish %1"_s.arg(l);
                line.product.price = 120 + l * 10;
                line.qty = 1 + l % 3;
                if (l == 1)
                    line.addOns = {ProductAddOn(u"Extra Cheese"_s, 30),
                                   ProductAddOn(u"Mint"_s, 10)};
                if (l == 2)
                    line.specialNotes = u"no onion"_s;
                order.items << line;
            }
            repository->save(order);
        }
        KdsDependencies deps;
        deps.orders = repository.get();
        deps.settings = [] {
            AppSettings s;
            s.gstEnabled = true;
            s.gstRate = 5;
            return s;
        };
        deps.now = [this] { return now; };
        deps.startTicker = [this](QObject *, std::function<void()> t) { tick = std::move(t); };
        deps.alert = [] {};
        deps.isKitchenDisplayAvailable = [] { return false; };
        window = std::make_unique<QWidget>();
        window->resize(1600, 900);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        screen = new KDSMainScreen(deps);
        column->addWidget(screen);
        window->show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    ~Fixture()
    {
        window.reset();
        repository.reset();
    }
};

// One order gets a comment (its store write is not timed); the screen rebuilds from the change.
void changedOrderRepainted(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RestaurantOrder order = *f.repository->getById(u"ORD-030"_s);
        order.comments = u"note %1"_s.arg(++step);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        f.repository->save(order); // signals the change: the grids rebuild in the handler
        QCoreApplication::processEvents();
        f.window->repaint();
        micros.push_back(microsSince(start));
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    reportPercentiles(state, micros);
}
BENCHMARK(changedOrderRepainted)->Unit(benchmark::kMillisecond);

// Counts the widgets painted, to show what a tick repaints.
class PaintCounter final : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void tickPainted(benchmark::State &state)
{
    Fixture f;
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    std::vector<double> micros;
    for (auto _ : state) {
        f.now = f.now.addSecs(1);
        const auto start = std::chrono::steady_clock::now();
        f.tick();
        QCoreApplication::processEvents(); // paints what the tick marked dirty, as the app does
        micros.push_back(microsSince(start));
    }
    qApp->removeEventFilter(&counter);
    state.counters["widgets_painted_per_tick"] = double(counter.paints) / double(micros.size());
    reportPercentiles(state, micros);
}
BENCHMARK(tickPainted)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
