/*
 * Builds the test bed for QR ordering: a catalogue and the ordering intake on top of the services
 * of OrdersFixture, with alerts kept as text. Services are created in the order they depend on
 * each other and released in reverse. A test adds tables and dishes, orders through `shared` or a
 * server over it, then compares `alerts.calls`.
 */
#pragma once

#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/orders/orders_fixture.h"
#include "features/qr_order/qr_order_alerts.h"
#include "features/qr_order/qr_order_shared.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

// Alerts that record what the counter was told.
class RecordingAlerts final : public QrOrderAlerts
{
public:
    QStringList calls;
    bool calledOffTheUiThread = false; // the counter is only ever told on the UI thread
    void notifyNewOrder(int itemCount, const QString &orderId, int tableNumber) override
    {
        noteThread();
        calls << QStringLiteral("order %1 table %2 units %3").arg(orderId).arg(tableNumber).arg(itemCount);
    }
    void callWaiter(int tableNumber) override
    {
        noteThread();
        calls << QStringLiteral("waiter table %1").arg(tableNumber);
    }

private:
    // Runs on the caller's thread and compares it with the one the application object lives on.
    // The flag is never cleared here, so a single stray call still shows at the end of a test.
    void noteThread()
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            calledOffTheUiThread = true;
    }
};

// The order and table services of OrdersFixture, a real catalogue beside them and the intake
// over both, with recorded alerts.
class QrOrderFixture : public OrdersFixture
{
protected:
    void SetUp() override
    {
        OrdersFixture::SetUp();
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        products->setClock([this] { return utcNow; });
        products->setActorSource([] { return QString(); });
        // The name is looked up at each call, so a test can change `restaurantName` after SetUp
        // and count the rebuilds.
        shared = std::make_unique<QrOrderShared>(*products, *tables, *service, &alerts, [this] {
            ++menuBuilds; // the name is read once per menu built
            return restaurantName;
        });
    }
    void TearDown() override
    {
        // The intake goes first because it was handed the others; the base comes last because the
        // boxes and `sync` belong to it.
        shared.reset();
        products.reset();
        movements.reset();
        OrdersFixture::TearDown();
    }

    Product dish(const QString &id, double price, const QString &category = QStringLiteral("Mains"))
    {
        Product product(QStringLiteral("Dish ") + id, price, category, QStringLiteral("Food"),
                        FoodType::veg);
        // The constructor takes no id, so a known one is set for tests to order by.
        product.id = id;
        return product;
    }
    Product addDish(const QString &id, double price, const QString &category = QStringLiteral("Mains"))
    {
        const Product product = dish(id, price, category);
        products->save(product);
        return product;
    }
    static QJsonObject item(const QString &productId, const QJsonValue &qty = QJsonValue::Undefined)
    {
        QJsonObject object{{QStringLiteral("productId"), productId}};
        // Without a quantity the key is left out altogether, while 0, null or a text is sent as
        // given, so tests can tell a missing quantity from a bad one.
        if (!qty.isUndefined())
            object.insert(QStringLiteral("qty"), qty);
        return object;
    }

    QString restaurantName = QStringLiteral("Spice Route");
    int menuBuilds = 0;
    RecordingAlerts alerts;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<QrOrderShared> shared;
};
