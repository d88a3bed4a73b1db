#pragma once

#include "core/enums/enums.h"
#include "models/cart_item.h"
#include "models/product.h"
#include "models/restaurant_order.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class OrderRepository;
class ProductService;

// One row of the cart: a dish as the guest's bill lists it, the units of every kitchen round of
// it summed. A guest's own QR lines stay apart from the counter's, so their badge says which
// units came from the guest.
struct CartDish
{
    CartItem line;              // the dish's first line, its units and sent units summed
    QList<qsizetype> positions; // where its lines stand in the order, oldest first
    QList<CartItem> lines;      // those lines as they were read

    [[nodiscard]] int units() const { return line.qty; }
    [[nodiscard]] int sent() const { return line.printedQty; }
};

// The cart of the counter, bound to one running order at a time. It holds nothing but that
// order's id: every read loads the order from the running-order store, and every change loads it,
// changes a copy of its line list and saves the order whole. A save is visible to the next read
// at once, so changes that follow one another (quick repeated taps) each see the one before.
//
// The bound id is kept as the open order ("active_order_id" in settingsBox) so that the cart can
// be bound again after a restart. While unbound, or when the order is gone, reads answer the empty
// list or 0, addItem answers false and every other change does nothing.
class CartService final : public QObject
{
    Q_OBJECT
public:
    using GstRateSource = std::function<std::optional<double>()>; // the settings' gstRate

    static CartService &instance();
    // Null dependencies: the process-wide ones, looked up at each use.
    explicit CartService(OrderRepository *orders = nullptr, ProductService *products = nullptr,
                         QObject *parent = nullptr);
    ~CartService() override;

    void setGstRateSource(GstRateSource source);

    // --- binding ------------------------------------------------------------------------------
    void bindOrder(const QString &orderId);
    void loadFromOrder(const RestaurantOrder &order);
    // Unbinds and forgets the stored open order; the order itself is left alone.
    void clear();
    // Binds to the stored open order when it still exists; otherwise stays unbound and leaves the
    // stored id as it is.
    void restore();
    [[nodiscard]] std::optional<QString> boundOrderId() const { return m_orderId; }

    // --- reading ------------------------------------------------------------------------------
    [[nodiscard]] QList<CartItem> items() const;
    [[nodiscard]] std::optional<RestaurantOrder> safeOrder() const;
    [[nodiscard]] double subtotalWithoutGst() const;
    // The settings' single rate (0 without one); the GST switch is not consulted.
    [[nodiscard]] double gstPercent() const;
    // The settings' rate on the whole subtotal, to the paisa.
    [[nodiscard]] double totalGst() const;
    // How many more units of a tracked product this order may take (catalogue stock less the
    // units on its lines, the line at excludingIndex left out); none when it is not capped.
    [[nodiscard]] std::optional<int>
    remainingStockFor(const QString &productId,
                      std::optional<qsizetype> excludingIndex = std::nullopt) const;
    // The same, the lines at those positions left out.
    [[nodiscard]] std::optional<int> remainingStockFor(const QString &productId,
                                                       const QList<qsizetype> &excluding) const;

    // The lines as the cart shows them: one row per dish, in the order each dish first appears.
    [[nodiscard]] static QList<CartDish> dishes(const QList<CartItem> &lines);
    // The same dishes as lines, each its first line with the units of the dish: what the board,
    // the kitchen's tiles and the table's rail list.
    [[nodiscard]] static QList<CartItem> dishLines(const QList<CartItem> &lines);
    // Whether every line of the dish still stands where it was read (its units may have changed).
    [[nodiscard]] bool stillHolds(const CartDish &dish) const;

    // --- changing -----------------------------------------------------------------------------
    // One unit, merged into the first line with the same product, variant and add-on set (the
    // line's own notes win). False when unbound, the order is gone or the stock is used up.
    bool addItem(const Product &product, const std::optional<ProductVariant> &variant = std::nullopt,
                 const QList<ProductAddOn> &addOns = {},
                 const std::optional<QString> &specialNotes = std::nullopt);
    // One unit more on the line at that position (its sent units kept), within the stock cap.
    // False when the position is outside the lines, the order is gone or the stock is used up.
    bool addOneAtIndex(qsizetype index);
    // Above 0: the new quantity, the whole line to go to the kitchen again; 0 or less removes it.
    void setQuantityAtIndex(qsizetype index, int qty);
    // The dish held at `qty` units (counted as stored now) in one save: units added join its newest
    // line; units taken off are its newest, those not yet sent first; 0 or less takes the whole
    // dish off. Nothing changes when a line of it no longer stands where it was read.
    void setDishQuantity(const CartDish &dish, int qty);
    // One unit more on the dish's newest line, within the stock cap; false otherwise.
    bool addOneToDish(const CartDish &dish);
    // The notes of every line of the dish, in one save.
    void updateDishNotes(const CartDish &dish, const std::optional<QString> &notes);
    void removeOneWithCustomization(const QStringList &addOnIds, const QString &productId,
                                    const std::optional<QString> &variantId);
    void removeItemAtIndex(qsizetype index);
    void updateItemNotes(qsizetype index, const std::optional<QString> &notes);
    void clearCart();
    // After a kitchen ticket printed from `printed`: each matching stored line counts the units
    // that were on the ticket as sent, never units added while the ticket was printing.
    void markItemsPrinted(const QList<CartItem> &printed);
    void updateFinancials(DiscountType discountType, double discountAmount, double discountPercent,
                          double finalTotal, double serviceChargeAmount,
                          double serviceChargePercent);

    // Where the cart tells that units the kitchen already had were taken off a bill: the
    // order's id and what came off ("1 × Fresh Lime Soda"). The process-wide cart writes an
    // activity-log entry (sentItemsReduced) signed by whoever is at the till.
    using SentUnitsReduced = std::function<void(const QString &orderId, const QString &details)>;
    void setSentUnitsReduced(SentUnitsReduced report) { m_sentReduced = std::move(report); }

    // Trimmed; empty or missing gives none.
    [[nodiscard]] static std::optional<QString> normalizeNotes(const std::optional<QString> &notes);
    // Whether two copies of a line stand for the same line of an order (the same product,
    // variant and add-on set, added at the same moment from the same source): a screen that
    // holds a line checks this before it changes the line at that position.
    [[nodiscard]] static bool isSameLine(const CartItem &a, const CartItem &b);
    // The same add-on ids, repeats counted, in any order.
    [[nodiscard]] static bool addOnsEqual(QStringList a, QStringList b);

signals:
    void boundOrderChanged(const std::optional<QString> &orderId);

private:
    [[nodiscard]] OrderRepository &orders() const;
    [[nodiscard]] ProductService &products() const;
    [[nodiscard]] static QStringList addOnIds(const QList<ProductAddOn> &addOns);
    void saveItems(const RestaurantOrder &order, const QList<CartItem> &items);

    OrderRepository *m_orders;
    ProductService *m_products;
    GstRateSource m_gstRate;
    SentUnitsReduced m_sentReduced;
    std::optional<QString> m_orderId;
};
