#pragma once

#include "features/billing/ui/billing_dependencies.h"
#include "models/product.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>

using FoodTypeSet = std::set<FoodType>;

// What the billing screen knows and does apart from drawing: the screen's copy of its order, the
// catalogue with its categories, counts, top sellers and filters, the adding of units with their
// stock messages, and the figures it hands the cart panel. Catalogue reads and order changes go
// to local stores and complete before they return.
class BillingScreenState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double discountPercent READ discountPercent WRITE setDiscountPercent NOTIFY
                   discountPercentChanged)
    Q_PROPERTY(double serviceChargePercent READ serviceChargePercent WRITE setServiceChargePercent
                   NOTIFY serviceChargePercentChanged)
public:
    static constexpr auto AllCategory = "All";
    static constexpr auto TopSellingCategory = "Top Selling";
    static constexpr auto OpenItemCategory = "Custom Created";

    BillingScreenState(RestaurantOrder order, BillingDependencies dependencies = {},
                       QObject *parent = nullptr);

    // Opening: unbinds the cart and binds it to the order, loads the products, then the top
    // sellers, and takes the order's discount and service-charge percents.
    void open();
    // The next bill on the same screen: the cart is bound to the new order and the filters start
    // again from "All", no search and no food types, as on a new screen. The catalogue is kept;
    // it is read again only when a product was saved or removed since it was loaded.
    void reopen(RestaurantOrder order);

    // --- catalogue ----------------------------------------------------------------------------
    void loadProducts();
    // The products saved since the catalogue was loaded, taken into it where they stand; false
    // (nothing taken) when that would not give what loadProducts gives: a product added, removed
    // or renamed, the catalogue cleared, or too many changed to be worth it.
    bool refreshChangedProducts();
    // "All" followed by the catalogue's categories, counted afresh.
    void loadCategories();
    void loadTopSellingProducts();
    void updateCategoryCounts();
    void applyFilters();
    void onCategorySelected(const QString &category);
    void onFoodTypesChanged(const FoodTypeSet &types);
    void setSearchText(const QString &text);

    [[nodiscard]] const QList<Product> &allProducts() const { return m_allProducts; }
    [[nodiscard]] const QList<Product> &filteredProducts() const { return m_filtered; }
    [[nodiscard]] QStringList categories() const { return m_categories; }
    // The categories as listed: "Top Selling" second once the top sellers are loaded.
    [[nodiscard]] QStringList shownCategories() const;
    [[nodiscard]] const QHash<QString, int> &categoryCounts() const { return m_counts; }
    [[nodiscard]] const QSet<QString> &topSellerNames() const { return m_topSellers; }
    [[nodiscard]] QString selectedCategory() const { return m_selectedCategory; }
    [[nodiscard]] bool isTopSellingChosen() const { return m_topSelling; }
    [[nodiscard]] bool isSelectedCategory(const QString &category) const;
    [[nodiscard]] QString searchText() const { return m_searchText; }
    [[nodiscard]] const FoodTypeSet &selectedFoodTypes() const { return m_foodTypes; }

    // The item count beside the search field: listed, and the base it is taken from when a
    // search or food type narrows it ("3 of 40 items"), else none ("40 items").
    struct ItemCount
    {
        int listed = 0;
        std::optional<int> of;
        [[nodiscard]] QString text() const;
    };
    [[nodiscard]] ItemCount itemCount() const;

    // --- order --------------------------------------------------------------------------------
    [[nodiscard]] const RestaurantOrder &order() const { return m_order; }
    // Adds one unit (tax taken off while the tax switch is off) and refreshes. Refused by the
    // stock cap: warned (the message goes out as `warned`) and false. False also when the cart
    // cannot add (unbound, order gone).
    bool onProductAdd(const Product &product, const std::optional<ProductVariant> &variant = {},
                      const QList<ProductAddOn> &addOns = {});
    // Adds up to `quantity` units, stopping at the first refused one; answers how many went in.
    int addUnits(const Product &product, const std::optional<ProductVariant> &variant,
                 const QList<ProductAddOn> &addOns, int quantity);
    // Reloads the order and sets the running amount of the tables holding it. Nothing when the
    // order is gone or was closed on another device.
    void refresh();
    // Another device closed or removed the order (seen as a change of it inside a remote
    // apply): the cart and the current order have let go of it, and nothing here saves it again.
    [[nodiscard]] bool isClosedElsewhere() const { return m_closedElsewhere; }
    // Whether that close was a cancel (rather than a settle or a removal).
    [[nodiscard]] bool wasCancelledElsewhere() const { return m_cancelledElsewhere; }
    // The till that closed it, as its closed copy named it ("Till B"); none when unknown.
    [[nodiscard]] const std::optional<QString> &closedOn() const { return m_closedOn; }
    // Builds the open item ("Custom Created", untaxed), saves it, reloads the products and adds
    // one unit. Errors are logged "Error saving open item: " and add nothing.
    bool addOpenItem(const QString &name, double price);
    [[nodiscard]] static Product openItemProduct(const QString &name, double price);

    // --- figures for the cart panel ------------------------------------------------------------
    [[nodiscard]] bool gstEnabled() const;
    [[nodiscard]] bool gstinMissing() const;
    // The cart's GST percent while the tax switch is on, else 0.
    [[nodiscard]] double gstPercent() const;
    [[nodiscard]] double calculateDiscountedTotal() const;
    [[nodiscard]] double discountPercent() const { return m_discountPercent; }
    [[nodiscard]] double serviceChargePercent() const { return m_serviceChargePercent; }
    void setDiscountPercent(double value);
    void setServiceChargePercent(double value);

    [[nodiscard]] const BillingDependencies &dependencies() const { return m_deps; }

    // --- shown forms ---------------------------------------------------------------------------
    // "12:05 AM", "5:45 PM".
    [[nodiscard]] static QString formatTime(const QTime &time);
    // "14/12/2026".
    [[nodiscard]] static QString formatDate(const QDate &date);
    struct GridMetrics
    {
        int columns = 1;
        double cardWidth = 0;
    };
    // The product grid's columns and card width for a content width.
    [[nodiscard]] static GridMetrics gridMetrics(double contentWidth);

signals:
    void orderChanged();
    void catalogueChanged(); // products, categories or counts
    void filtersChanged();   // the listed products
    void warned(const QString &message);
    // The order went as isClosedElsewhere() says. Emitted inside the remote apply: a listener
    // that changes screens does so from the event loop (a queued connection).
    void closedElsewhere(const QString &orderId);
    // The order's table was opened on another device too, and this device moved the order's
    // lines onto the order the table shows (`to`): the cart now holds that order. Listeners
    // show it from the event loop (a queued connection).
    void movedTo(const QString &fromOrderId, const RestaurantOrder &to);
    void discountPercentChanged(double value);
    void serviceChargePercentChanged(double value);

private:
    struct SearchKey
    {
        QString name; // lower case
        QString code; // lower case
    };

    // A remote apply changed the running order: let go of it when it is gone or closed.
    void onOrderChangedRemotely(const QString &orderId);
    void onOrderMoved(const QString &fromOrderId, const QString &toOrderId);

    RestaurantOrder m_order;
    BillingDependencies m_deps;
    bool m_closedElsewhere = false;
    bool m_cancelledElsewhere = false;
    std::optional<QString> m_closedOn;
    bool m_watchingOrders = false;
    bool m_watchingMoves = false;
    bool m_categoriesStale = true; // the custom categories changed since they were read
    QList<Product> m_allProducts;
    QList<SearchKey> m_searchKeys; // parallel to m_allProducts
    QList<Product> m_filtered;
    QStringList m_categories{QString::fromLatin1(AllCategory)};
    QHash<QString, int> m_counts;
    QSet<QString> m_topSellers;
    bool m_catalogueStale = false; // a product changed since the catalogue was loaded
    QSet<QString> m_changedProducts; // the ids put or removed since then
    bool m_watchingCatalogue = false;
    bool m_topSellersLoading = false;
    bool m_topSellersLoaded = false;
    QString m_selectedCategory = QString::fromLatin1(AllCategory);
    bool m_topSelling = false;
    QString m_searchText;
    FoodTypeSet m_foodTypes;
    double m_discountPercent = 0;
    double m_serviceChargePercent = 0;
};
