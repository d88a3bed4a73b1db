/*
 * Builds the JSON menu a customer's phone shows and turns the phone's JSON items into cart lines
 * for one table. The intake tests the table, then the item count, then each entry in turn, and
 * throws at the first bad one; only a list that passed whole is handed to the order service, after
 * which the alert is raised. Both paths read the catalogue anew on each call. The token check is a
 * separate question, which the intake does not ask itself.
 */
#include "features/qr_order/qr_order_shared.h"

#include "core/enums/enums.h"
#include "features/catalogue/product_service.h"
#include "features/orders/active_order_service.h"
#include "features/qr_order/qr_order_alerts.h"
#include "features/settings/settings_service.h"
#include "features/tables/table_service.h"
#include "models/cart_item.h"

#include <QSet>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Stock counts only for tracked products: one with tracking on and 0 left is left off the menu,
// while an untracked one with 0 stays on it.
bool isOrderable(const Product &product)
{
    return product.isActive && !(product.trackInventory && product.stockQuantity <= 0);
}

// An item of the wrong shape is the phone's error like any other, answered with the reason.
const QString UnreadableItem = u"An item in your order could not be read"_s;

// Missing: 1. Otherwise a whole number from 1 to the cap, checked as a number before it becomes
// an integer; anything else is refused with the reason, never placed as another count.
int quantityOf(const QJsonValue &value)
{
    // Only a missing quantity means 1. An explicit null is not a number, so the next test refuses
    // it.
    if (value.isUndefined())
        return 1;
    if (!value.isDouble())
        throw QrOrderValidationError(u"A quantity in your order is not a valid number"_s);
    const double qty = value.toDouble();
    // The limit tested is 100, not 99, so that 99.5 falls through to the whole-number message
    // while 100 gets the "at most 99" one. Testing the double first also keeps a value such as
    // 1e300 from the cast below, where it would be undefined behaviour.
    if (!std::isfinite(qty) || qty >= QrOrderShared::MaxQuantity + 1)
        throw QrOrderValidationError(
            u"You can order at most %1 of an item"_s.arg(QrOrderShared::MaxQuantity));
    if (qty < 1 || qty != std::floor(qty))
        throw QrOrderValidationError(
            u"A quantity in your order must be a whole number from 1 to %1"_s.arg(
                QrOrderShared::MaxQuantity));
    // The value is now whole and from 1 to 99, so the cast loses nothing.
    return static_cast<int>(qty);
}

} // namespace

QrOrderShared &QrOrderShared::instance()
{
    // Built on the first call. The null alerts are looked up at each order, and the name is a
    // function so that each menu shows the business name as the settings hold it then.
    static QrOrderShared shared(ProductService::instance(), TableService::instance(),
                                ActiveOrderService::instance(), nullptr,
                                [] { return SettingsService::instance().getSettings().businessName; });
    return shared;
}

QrOrderShared::QrOrderShared(ProductService &products, TableService &tables,
                             ActiveOrderService &orders, QrOrderAlerts *alerts,
                             NameSource restaurantName)
    : m_products(products), m_tables(tables), m_orders(orders), m_alerts(alerts),
      m_restaurantName(std::move(restaurantName))
{
}

QJsonObject QrOrderShared::publicMenuJson() const
{
    QJsonArray categories;
    // Categories and products keep the order the product service gives them; this loop only leaves
    // entries out.
    for (const auto &[name, products] : m_products.getGroupedByCategory()) {
        QJsonArray listed;
        for (const Product &product : products) {
            if (isOrderable(product))
                listed.append(publicProduct(product));
        }
        if (!listed.isEmpty())
            categories.append(QJsonObject{{u"name"_s, name}, {u"products"_s, listed}});
    }
    return QJsonObject{{u"restaurantName"_s, m_restaurantName()}, {u"categories"_s, categories}};
}

QJsonObject QrOrderShared::publicProduct(const Product &product)
{
    QJsonArray variants;
    // Only active variants and add-ons are listed, but hasVariants and hasAddOns are copied as
    // stored, so a flag can be true beside an empty list.
    for (const ProductVariant &variant : product.activeVariants()) {
        variants.append(QJsonObject{
            {u"id"_s, variant.id}, {u"name"_s, variant.name}, {u"price"_s, variant.price}});
    }
    QJsonArray addOns;
    for (const ProductAddOn &addOn : product.activeAddOns()) {
        addOns.append(QJsonObject{{u"id"_s, addOn.id},
                                  {u"name"_s, addOn.name},
                                  {u"price"_s, addOn.price},
                                  {u"isMultiSelect"_s, addOn.isMultiSelect},
                                  {u"maxQuantity"_s, addOn.maxQuantity},
                                  {u"isRequired"_s, addOn.isRequired}});
    }
    return QJsonObject{{u"id"_s, product.id},
                       {u"name"_s, product.name},
                       {u"description"_s, product.shortDescription()},
                       {u"price"_s, product.price},
                       {u"imageUrl"_s, product.displayImageUrl()},
                       {u"foodType"_s, Enums::name(product.foodType)},
                       {u"hasVariants"_s, product.hasVariants},
                       {u"variants"_s, variants},
                       {u"hasAddOns"_s, product.hasAddOns},
                       {u"addOns"_s, addOns}};
}

// `items` is taken by value because a coroutine must own what it still reads after a suspension; a
// reference could outlive the caller's array.
QCoro::Task<RestaurantOrder> QrOrderShared::createOrderFromCustomerItems(QJsonArray items,
                                                                         int tableNumber)
{
    if (!m_tables.getTable(tableNumber))
        throw QrOrderValidationError(u"Table %1 not found"_s.arg(tableNumber));
    if (items.isEmpty())
        throw QrOrderValidationError(u"No items in order"_s);
    if (items.size() > MaxItemsPerOrder)
        throw QrOrderValidationError(
            u"An order can hold at most %1 items"_s.arg(MaxItemsPerOrder));

    QList<CartItem> lines;
    int units = 0;
    for (const QJsonValue &entry : std::as_const(items)) {
        if (!entry.isObject())
            throw QrOrderValidationError(UnreadableItem);
        const QJsonObject item = entry.toObject();

        const QJsonValue productId = item.value(u"productId"_s);
        std::optional<Product> product;
        // A missing or null id leaves `product` empty and ends in the "no longer available"
        // message; an id of another type, such as a number, is unreadable.
        if (!productId.isUndefined() && !productId.isNull()) {
            if (!productId.isString())
                throw QrOrderValidationError(UnreadableItem);
            product = m_products.getById(productId.toString());
        }
        if (!product || !product->isActive)
            throw QrOrderValidationError(u"An item in your order is no longer available"_s);

        CartItem line;
        // A product offered in portions is placed only as the portion chosen; an id the
        // product does not have is refused, never placed as another.
        const QJsonValue variantId = item.value(u"variantId"_s);
        if (!variantId.isUndefined() && !variantId.isNull()) {
            // An id that is not a text becomes an empty string, which the loop refuses to match,
            // so it ends in the same refusal as an unknown id.
            const QString wanted = variantId.isString() ? variantId.toString() : QString();
            for (const ProductVariant &variant : product->variants) {
                if (!wanted.isEmpty() && variant.id == wanted) {
                    line.variant = variant;
                    break;
                }
            }
            if (!line.variant)
                throw QrOrderValidationError(u"A choice in your order is no longer available"_s);
        } else if (product->hasVariants && !product->activeVariants().isEmpty()) {
            // Reached when no variant was sent though at least one is active. With the flag set
            // but no active variant there is nothing to choose, and the product goes in without
            // one.
            throw QrOrderValidationError(u"Choose one option for each item that has options"_s);
        }

        const QJsonValue addOnIds = item.value(u"addOnIds"_s);
        if (!addOnIds.isUndefined()) {
            // A null is refused here, unlike a null variantId: only leaving the key out means "no
            // add-ons".
            if (!addOnIds.isArray())
                throw QrOrderValidationError(
                    u"The add-ons of an item in your order could not be read"_s);
            // The set drops repeats and the second loop follows the product's own order: ids b, a,
            // b give the add-ons a, b, once each.
            QSet<QString> wanted;
            for (const QJsonValue &id : addOnIds.toArray()) {
                const auto known = std::find_if(
                    product->addOns.cbegin(), product->addOns.cend(),
                    [&id](const ProductAddOn &addOn) { return id.isString() && addOn.id == id.toString(); });
                if (known == product->addOns.cend())
                    throw QrOrderValidationError(
                        u"An add-on in your order is no longer available"_s);
                wanted.insert(id.toString());
            }
            for (const ProductAddOn &addOn : product->addOns) {
                if (wanted.contains(addOn.id))
                    line.addOns.append(addOn);
            }
        }

        line.qty = quantityOf(item.value(u"qty"_s));
        line.product = *product;
        line.printedQty = 0;
        line.fromQrOrder = true;
        // Counts portions, not lines, for the alert: quantities 2 and 3 give 5. The caps hold it
        // to 50 * 99 = 4950.
        units += line.qty;
        lines.append(line);
    }

    // The first step that changes anything: a refusal above leaves the table's order untouched,
    // and an exception from here skips the alert.
    const RestaurantOrder order = co_await m_orders.appendItemsFromCustomer(lines, tableNumber);
    (m_alerts ? *m_alerts : QrOrderAlerts::instance()).notifyNewOrder(units, order.orderId, tableNumber);
    co_return order;
}

bool QrOrderShared::tokenMatchesTable(int tableNumber, const QString &token) const
{
    const std::optional<TableModel> table = m_tables.getTable(tableNumber);
    // An empty token on either side is refused before comparing, or two empty strings would count
    // as equal.
    if (!table || !table->qrToken || table->qrToken->isEmpty() || token.isEmpty())
        return false;
    // Compared in full whatever the first difference, so timing tells nothing about the token.
    const QByteArray expected = table->qrToken->toUtf8();
    const QByteArray given = token.toUtf8();
    // The loop indexes both arrays by the length of one, so the lengths must match first.
    if (expected.size() != given.size())
        return false;
    // Gathers the differing bits of each byte pair: equal bytes add 0, while 0x61 against 0x62
    // adds 0x03, and no later byte can clear a bit once set.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return difference == 0;
}
