/*
 * Sets up the surroundings in which cart widgets are tested against working services instead of
 * fakes. SetUp builds them in the order they depend on each other: the base fixture, stock
 * movements, products, the cart, an order for it and finally the window. TearDown goes the other
 * way, so widgets are gone before the services they may point to. A test usually acts through
 * click and settle, then reads the outcome from stored, openDialog or toasts.
 */
#pragma once

#include "../../orders/orders_fixture.h"

#include "core/theme/theme_controller.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/billing/cart_service.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

// Real stores in a fresh data folder (running orders, tables, catalogue), a cart bound to a new
// quick-bill order, and a shown window to put screens in and open dialogs over.
class CartUiFixture : public OrdersFixture
{
protected:
    void SetUp() override
    {
        // Must come first: the boxes, sync, repository and service used below are not made here
        // and come from the base.
        OrdersFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        ThemeController::instance().setThemeMode(AppThemeMode::light);
        // The scheduler is given a callback and drops it, so no timed step of a toast runs during
        // a test. It is static and outlives the test, which is why TearDown puts an empty one
        // back.
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds,
                                        std::function<void()>) {}); // toasts stay to be read
        // ProductService gets a plain pointer to the movements and CartService one to the
        // products, so each must be built before, and destroyed after, the one that uses it.
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        products->setActorSource([] { return QString(); });
        cart = std::make_unique<CartService>(repository.get(), products.get());
        cart->setGstRateSource([] { return std::optional<double>(5.0); });
        // The start of the order is asynchronous; waiting here gives bindOrder a real id to bind
        // to.
        order = syncWait(service->startQuickBillOrder());
        cart->bindOrder(order.orderId);

        host = new QWidget;
        host->resize(1100, 760);
        auto *column = new QVBoxLayout(host);
        search = new QLineEdit;
        search->setObjectName(QStringLiteral("search"));
        column->addWidget(search);
        host->show();
        host->activateWindow();
        // Exposure is required and ends the setup when it fails. Activation is only waited for, up
        // to a second, and its result is dropped so that a platform that does not activate windows
        // can still run the tests.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
        (void)QTest::qWaitForWindowActive(host, 1000); // the keys of the screen need an active window
    }
    void TearDown() override
    {
        // The QPointer is null if a test already deleted the window, and deleting null does
        // nothing. The flush after it destroys objects waiting on deleteLater while the services
        // still exist.
        delete host.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScaledAppToast::setScheduler({});
        cart.reset();
        products.reset();
        movements.reset();
        OrdersFixture::TearDown();
    }

    // A catalogue product, stored; tracked when stock is given.
    Product product(const QString &id, const QString &name, double price, int stock = -1)
    {
        Product p(name, price, QStringLiteral("Starters"), QStringLiteral("Food"), FoodType::veg);
        p.id = id;
        // The default of -1 means untracked, so a stock of 0 still gives a tracked product, one
        // that is sold out.
        if (stock >= 0) {
            p.trackInventory = true;
            p.stockQuantity = stock;
        }
        products->save(p);
        return p;
    }

    // The order member is the copy taken in SetUp and does not follow later changes; this reads
    // the repository again. The result is dereferenced unchecked, so the order must still exist.
    [[nodiscard]] RestaurantOrder stored() const { return *repository->getById(order.orderId); }

    // The dialog of that type open over the window now, or nullptr.
    template <typename D = KavrelDialogShell> D *openDialog() const
    {
        // Searches the whole tree below host, so a dialog with another parent is not found. Hidden
        // dialogs that are not deleted yet are passed over.
        for (D *d : host->findChildren<D *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    QStringList toasts() const
    {
        // Visibility is not checked, so a toast counts for as long as its object exists under
        // host.
        QStringList out;
        for (ScaledAppToast *t : host->findChildren<ScaledAppToast *>())
            out << t->message();
        return out;
    }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    static void settle()
    {
        // Handling one event may post others or request a deletion, so a few rounds are made. The
        // explicit flush is there because processEvents alone may leave deferred deletes waiting.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Declared in order of dependence, so implicit destruction would also take the cart first and
    // the movements last.
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CartService> cart;
    RestaurantOrder order;
    QPointer<QWidget> host;
    // Belongs to host through its layout, so it is valid only while the window lives.
    QLineEdit *search = nullptr;
};
