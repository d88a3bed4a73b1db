/*
 * Stands up the services of a QR-ordering outlet over stores that are already open and fills them
 * with a made-up menu and tables. The services are built from the bottom up, as each takes
 * references to earlier ones: orders, then tables, then the active orders over both, and last the
 * shared QR state over all of them. Tables are saved before their tokens are asked for, so
 * `tokens[t - 1]` belongs to table t.
 */
#include "support/qr_outlet.h"

#include "core/storage/hive_service.h"
#include "features/catalogue/product_service.h"
#include "features/orders/active_order_service.h"
#include "features/qr_order/qr_order_shared.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

using namespace Qt::StringLiterals;

namespace {

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

} // namespace

QrOutlet::QrOutlet(const Shape &shape)
{
    orders = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                               box(OrderRepository::TombstonesBoxName));
    tables = std::make_unique<TableService>(box(TableService::BoxName), box(FloorService::BoxName),
                                            *orders, &box(TableService::ReservationsBoxName));
    products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                box(ProductService::CategoriesBoxName));
    active = std::make_unique<ActiveOrderService>(*orders, *tables);
    // A constant id from a coroutine that never suspends, so nothing has to be looked up.
    active->setDeviceIdSource(
        []() -> QCoro::Task<QString> { co_return u"3f2a9c1e-77aa-4b1c-9d2e-0123456789ab"_s; });
    shared = std::make_unique<QrOrderShared>(*products, *tables, *active, &alerts,
                                             [] { return u"Spice Route"_s; });
    QList<Product> menu;
    for (int n = 0; n < shape.products; ++n) {
        // Prices climb by 5 from 120 to 1615 and start again at product 300. `categories` and
        // `variantsEvery` are divisors here and below, so both must be above zero.
        Product p(u"Paneer Tikka %1"_s.arg(n), 120 + (n * 5) % 1500,
                  u"Category %1"_s.arg(n % shape.categories), u"Food"_s,
                  n % 3 == 0 ? FoodType::nonVeg : FoodType::veg);
        // Padded to four digits: product 7 becomes p0007.
        p.id = u"p%1"_s.arg(n, 4, 10, QChar(u'0'));
        p.description = u"Cottage cheese marinated in spices, grilled in the tandoor"_s;
        if (n % shape.variantsEvery == 0) {
            p.hasVariants = true;
            p.variants = {ProductVariant(u"Half"_s, 120), ProductVariant(u"Full"_s, 220)};
        }
        if (n % 5 == 0) {
            p.hasAddOns = true;
            p.addOns = {ProductAddOn(u"Extra cheese"_s, 30), ProductAddOn(u"Butter"_s, 15)};
        }
        menu << p;
    }
    products->saveAll(menu, ProductService::SaveOptions{.syncToBackend = false,
                                                        .stockChangeReason = std::nullopt,
                                                        .stockChangeNote = std::nullopt,
                                                        .relatedOrderId = std::nullopt});
    for (int t = 1; t <= shape.tables; ++t) {
        TableModel table;
        table.tableNumber = t;
        table.floorId = u"floor_1"_s;
        tables->save(table);
        tokens << tables->getOrCreateQrToken(t);
    }
}

// Defined here, where the service types are complete; the header only declares them. Members go in
// reverse order, so `shared` is destroyed before the services it refers to.
QrOutlet::~QrOutlet() = default;

void quietMessages(QtMsgType, const QMessageLogContext &, const QString &) {}
