/*
 * Sets up a till on which a test can open an order at a table, change it, bill it and settle it,
 * with the clock and the settings held as plain members it may assign at any time. SetUp builds
 * the services from the order store upwards, because later ones take references or pointers to
 * earlier ones, and TearDown drops them all before the storage under them is reset. What would
 * leave the till goes to recorders that keep it as lists to compare. The helpers follow the order
 * of a sale: a dish, a line, a table's order, its bill, the settlement.
 */
#pragma once

#include "core/app/screen_context.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/sync_wait.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/checkout/checkout_helper.h"
#include "features/checkout/checkout_service.h"
#include "features/checkout/product_sales_recorder.h"
#include "features/history/catalogue_stock_return.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/orders/active_order_service.h"
#include "features/orders/room_order_link.h"
#include "features/support/text_message_sender.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "support/fake_keychain.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// A screen that is shown (unless told otherwise) and keeps its toasts as "<type>: <text>".
class RecordingScreen final : public ScreenContext
{
public:
    // A test sets this to false to play a screen that is no longer on display.
    bool shown = true;
    QStringList toasts;
    [[nodiscard]] bool isShown() const override { return shown; }
    void showToast(ToastType type, const QString &message) override
    {
        // The type comes first so that one string comparison tells an error from an info toast as
        // well as checking its text.
        toasts << Enums::name(type) + QStringLiteral(": ") + message;
    }
};

class RecordingMessages final : public TextMessageSender
{
public:
    QStringList sent; // "<phone> <body>"
    // The coroutine waits for nothing, so the message is in the list as soon as the call returns,
    // and each send is answered with the same result. The settings are not looked at.
    QCoro::Task<TextMessageResult> sendMessage(QString body, AppSettings, QString phone) override
    {
        sent << phone + QLatin1Char(' ') + body;
        co_return TextMessageResult{true, {}};
    }
};

class RecordingSales final : public ProductSalesRecorder
{
public:
    QStringList orders;
    void updateAllTimeTopProducts(const QList<RestaurantOrder> &list) override
    {
        // One entry for each order passed in, repeats included, so an order counted twice shows up
        // as two entries.
        for (const RestaurantOrder &order : list)
            orders << order.orderId;
    }
};

class RecordingRoomLink final : public RoomOrderLink
{
public:
    QStringList released;
    // Repeats are kept here too, so comparing with a list of one id also proves that the rooms
    // were released once.
    void releaseRoomsForOrder(const QString &orderId) override { released << orderId; }
};

// Every store a settlement touches, real, in a fresh data folder: running orders, tables and
// floors, the history with its day summaries, the catalogue with its stock movements; the
// services over them with set clocks and settings, and recorders for the cloud push, the text
// messages, the product sales and the rooms.
class CheckoutFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // HiveService is shared by the whole process. Resetting it first gives the test a fresh
        // start even if an earlier one stopped before its own cleanup.
        HiveService::resetForTesting();
        // The boxes are asked for right below, so the start-up has to be complete before going on.
        syncWait(HiveService::init());
        orders = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                   box(OrderRepository::TombstonesBoxName), &sync,
                                                   &sync);
        // The clock reads the member at each call, so assigning now moves all the services
        // together. The orders, tables and products get it in UTC, while the running orders, the
        // history and the checkout get local time, by which a bill falls on a day and in a month.
        orders->setClock([this] { return now.toUTC(); });
        tables = std::make_unique<TableService>(box(TableService::BoxName),
                                                box(FloorService::BoxName), *orders,
                                                &box(TableService::ReservationsBoxName), &sync,
                                                &sync);
        tables->setClock([this] { return now.toUTC(); });
        // Built from the settings at each call, so switching GST within a test also reaches the
        // tables.
        tables->setGstSource([this] { return GstSettings::from(settings); });
        active = std::make_unique<ActiveOrderService>(*orders, *tables, &rooms);
        active->setClock([this] { return now; });
        // A fixed device id, so starting an order does not depend on the machine running the test.
        active->setDeviceIdSource(
            []() -> QCoro::Task<QString> { co_return QStringLiteral("3f2a9c1e-77aa-4b1c"); });
        // Built before the product service, which keeps a bare pointer to it; TearDown drops the
        // two the other way round.
        movements =
            std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        products->setClock([this] { return now.toUTC(); });
        products->setActorSource([] { return QString(); });
        // Sits on the products and is handed to the history below, so it has to be built between
        // the two.
        stockReturn = std::make_unique<CatalogueStockReturn>(products.get());
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        history = std::make_unique<OrderStorageService>(
            box(OrderStorageService::MetadataBoxName), *summaries, OrderStorageService::Opener{},
            &events, nullptr, stockReturn.get());
        history->setClock([this] { return now; });
        checkout = std::make_unique<CheckoutService>(*orders, *history, *products, &messages);
        checkout->setClock([this] { return now; });
        // Hands out the current settings at each call, so a test may change them between two
        // settlements.
        checkout->setSettingsSource([this] { return settings; });
        helper = std::make_unique<CheckoutHelper>(*checkout, *orders, *active, *tables, &rooms,
                                                  &sales);
        helper->setClock([this] { return now; });
    }
    void TearDown() override
    {
        // The services hold references to the boxes and to each other, so the users go before the
        // orders and tables they use, and the storage is reset last.
        helper.reset();
        checkout.reset();
        products.reset();
        movements.reset();
        history.reset();
        summaries.reset();
        stockReturn.reset();
        active.reset();
        tables.reset();
        orders.reset();
        HiveService::resetForTesting();
    }

    static Store &box(const char *name)
    {
        // Works only after init, and the reference must not be used beyond the reset in TearDown.
        return HiveService::requireBox(QString::fromLatin1(name));
    }

    // A catalogue dish; with stock it tracks it.
    Product dish(const QString &id, const QString &name, double price,
                 std::optional<int> stock = std::nullopt)
    {
        Product product(name, price, QStringLiteral("Mains"), QStringLiteral("Food"),
                        FoodType::veg);
        product.id = id;
        // Tests whether a stock was given, not its size: a stock of 0 makes a tracked dish with
        // nothing left, while no stock at all leaves the tracking fields as they are.
        if (stock) {
            product.trackInventory = true;
            product.stockQuantity = *stock;
            product.lowStockThreshold = 2;
        }
        products->save(product);
        // This is a copy, which later sales do not change; ask stockOf for the current figure.
        return product;
    }
    static CartItem line(const Product &product, int qty, int printedQty = 0)
    {
        CartItem item;
        item.product = product;
        item.qty = qty;
        // The units the kitchen already has: a line of 3 with 1 printed leaves 2 for the next
        // ticket.
        item.printedQty = printedQty;
        return item;
    }
    // A stored table with a running dine-in order holding these lines.
    RestaurantOrder tableOrder(int tableNumber, const QList<CartItem> &items)
    {
        TableModel table;
        table.tableNumber = tableNumber;
        table.floorId = QStringLiteral("floor_1");
        tables->save(table);
        RestaurantOrder order = syncWait(active->startTableOrder(tableNumber));
        active->replaceOrderItems(order.orderId, items);
        // Read again from the store, because the items were replaced there and the copy in order
        // still lacks them.
        return *orders->getById(order.orderId);
    }
    // A paid order's running copy as an interrupted settlement of an older version left it:
    // still stored, and without the mark that makes a closed order final.
    void leaveRunning(const RestaurantOrder &running)
    {
        // The mark goes before the save, so the order is not stored and marked as closed at the
        // same time.
        box(OrderRepository::TombstonesBoxName).remove(running.orderId);
        orders->save(running);
    }
    // The bill of the stored order as the payment screen shows it, paid in cash in full.
    OrderSummary paidInCash(const QString &orderId)
    {
        // Uses the order as stored now, not a copy the caller holds, so billing again after a
        // change gives the new total. The order must exist.
        const OrderSummary summary =
            OrderSummaryHelper::buildSummary(*orders->getById(orderId), GstSettings::from(settings));
        // One cash entry of exactly the total, so the tenders meet the bill. A test of other
        // tenders replaces the entries with copyWith.
        return summary.copyWith({PaymentEntry{PaymentMethod::cash, summary.grandTotal}});
    }
    std::optional<CheckoutResult> settle(const QString &orderId, const OrderSummary &summary,
                                         const std::optional<CustomerDetailsResult> &customer = {})
    {
        // GST is taken from the settings at the time of the call, and the run is final, for a
        // customer receipt. A refused bill leaves this as an AppException, which the caller has to
        // catch.
        return helper->processCheckout(&screen, customer, settings.gstEnabled, true, orderId,
                                       ReceiptType::customer, summary);
    }
    [[nodiscard]] int stockOf(const QString &productId) const
    {
        // Asks the service each time, so it sees deductions made since the dish was saved. The
        // dish must exist.
        return products->getById(productId)->stockQuantity;
    }

    // Declared first, so the folder is there before the other members and is removed after them.
    TempDataFolder folder;
    FakeKeychain keychain{false};
    RecordingSync sync;
    RecordingMessages messages;
    RecordingSales sales;
    RecordingRoomLink rooms;
    RecordingScreen screen;
    OrderHistoryEvents events;
    // With 5 % GST a sale of 700 comes to 735. Customer messages are switched on, so a settlement
    // with a phone number sends one unless a test turns that off.
    AppSettings settings{.businessName = QStringLiteral("Spice Route"),
                         .gstEnabled = true,
                         .gstRate = 5.0,
                         .notifyCustomerEnabled = true};
    // Stands still until a test assigns it. Bills settled at this time are filed under March 2026.
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(13, 30));
    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<ActiveOrderService> active;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<CatalogueStockReturn> stockReturn;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CheckoutService> checkout;
    std::unique_ptr<CheckoutHelper> helper;
};
