// The cart panel: "+" on one line of a 30-line order, from the tap to the stored order and the
// repainted window (the row, the figures, the table amount). Figures only; p50/p99 per tap.
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "features/billing/cart_service.h"
#include "features/billing/ui/cart_item_widget.h"
#include "features/billing/ui/cart_panel_screen.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/orders/active_order_service.h"
#include "features/orders/room_order_link.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "support/bench_support.h"

#include <QDir>
#include <QHBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Puts a 30-line quick bill in real boxes, shows it in a CartPanelScreen and clicks the plus
// button of one row over and over. Fixture wires the services bottom-up around one
// OrderRepository, so the cart, the order service and the panel work on the same stored order. The
// order has to be saved before the cart is bound to it and before the panel gets its copy. The
// benchmark loop then samples click, repaint and event processing as one figure.
class NoRooms final : public RoomOrderLink
{
public:
    std::optional<ActiveStay> activeStayForRoom(const QString &) override { return {}; }
    void linkOrderToRoom(const QString &, const QString &) override {}
    void releaseRoomsForOrder(const QString &) override {}
};

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

struct Fixture
{
    // Declared first, so it exists before the constructor body opens a box and is destroyed after
    // the services are gone.
    BenchDataFolder folder;
    NoRooms rooms;
    std::unique_ptr<OrderRepository> repository;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<ActiveOrderService> orders;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CartService> cart;
    std::unique_ptr<QWidget> window;
    // Not owned here: adding the panel to the window's layout makes it a child of the window,
    // which deletes it.
    CartPanelScreen *panel = nullptr;

    // Each service takes references or raw pointers to those built before it, so the order of
    // these steps matters.
    Fixture()
    {
        repository = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                       box(OrderRepository::TombstonesBoxName));
        tables = std::make_unique<TableService>(box(TableService::BoxName),
                                                box(FloorService::BoxName), *repository);
        // The rate is 5 percent here, in the cart, on the products and in the panel; change them
        // together, or the figures will rest on different rates.
        tables->setGstSource([] { return GstSettings{true, 5.0}; });
        orders = std::make_unique<ActiveOrderService>(*repository, *tables, &rooms);
        orders->setDeviceIdSource(
            []() -> QCoro::Task<QString> { co_return u"3f2a9c1e-77aa-4b1c-9d2e-0123456789ab"_s; });
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName));
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get());
        products->setActorSource([] { return QString(); });
        cart = std::make_unique<CartService>(repository.get(), products.get());
        cart->setGstRateSource([] { return std::optional<double>(5.0); });

        RestaurantOrder order = syncWait(orders->startQuickBillOrder());
        for (int l = 0; l < 30; ++l) {
            Product product(u"Paneer Butter Masala %1"_s.arg(l), 240.0 + l, u"Main Course"_s,
                            u"Food"_s, FoodType::veg);
            product.id = u"p-%1"_s.arg(l);
            product.gstPercent = 5;
            if (l % 3 == 0) { // some of the menu tracks stock
                product.trackInventory = true;
                // Large enough for the quantity to climb by one per tap through a long run without
                // nearing the stock.
                product.stockQuantity = 1'000'000;
            }
            products->save(product);
            CartItem line;
            line.product = product;
            line.qty = 1 + l % 3;
            line.specialNotes = l % 4 == 0 ? std::optional<QString>(u"less spicy"_s) : std::nullopt;
            // The offset keeps the times of the lines apart although the loop itself takes far
            // less than 30 seconds.
            line.addedAt = QDateTime::currentDateTime().addSecs(l);
            order.items.append(line);
        }
        repository->save(order);
        cart->bindOrder(order.orderId);

        window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        auto *row = new QHBoxLayout(window.get());
        row->addStretch(1);
        CartPanelParams in;
        // Dereferenced without a check, which relies on the save above.
        in.order = *repository->getById(order.orderId);
        in.gstEnabled = true;
        in.gstRate = 5;
        panel = new CartPanelScreen(in, {cart.get(), orders.get(), repository.get(), tables.get(),
                                         [] { return 5.0; }});
        panel->setFixedWidth(520);
        row->addWidget(panel);
        window->show();
        // Lets the pending show and layout events run now, so that they don't land in the first
        // sample.
        QCoreApplication::processEvents();
    }
    // Tears down in reverse: the window goes first because its panel holds raw pointers to the
    // cart, orders, repository and tables.
    ~Fixture()
    {
        window.reset();
        cart.reset();
        products.reset();
        movements.reset();
        orders.reset();
        tables.reset();
        repository.reset();
    }
};

void plusOnALineOf30(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    for (auto _ : state) {
        // Looked up again on each pass, so no row pointer is kept across the event processing that
        // ended the previous one. The order is not reset between passes, so the quantity keeps
        // growing.
        CartItemWidget *row = f.panel->rows().at(15);
        const auto start = std::chrono::steady_clock::now();
        row->plusButton()->click();    // stored: one read and one write of the order
        // repaint() paints before it returns, whereas update() would only queue the work.
        f.window->repaint();           // the panel redrawn with the new quantity and figures
        QCoreApplication::processEvents(); // the store's change signal, coalesced
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(plusOnALineOf30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
