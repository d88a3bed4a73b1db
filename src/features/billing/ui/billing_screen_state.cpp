/*
 * Keeps the order being billed, the cart and the product list in step, and reports changes to the
 * widgets by signals. open() must run first: it binds the cart, connects the watchers and loads
 * the catalogue, while reopen() makes no connections and reloads only what the watchers marked
 * stale. Filter setters store their value and end in applyFilters(), which derives the listed
 * products from m_allProducts and m_searchKeys, two lists that must keep the same order. Units go
 * into the cart service first, then refresh() copies the stored order back into m_order. A close
 * or move by another device arrives through the watchers and lets go of the order or swaps it.
 */
#include "features/billing/ui/billing_screen_state.h"

#include "core/exceptions/app_exception.h"
#include "core/sync/sync_guard.h"
#include "features/bill_arithmetic/billing_calculator.h"
#include "features/billing/cart_service.h"
#include "features/catalogue/product_service.h"
#include "features/orders/active_order_service.h"
#include "features/orders/table_order_reconciler.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "models/discount_info.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Turns the `const char *` constants (category names, the generic error text) into QString, so
// they can be compared with and stored beside the catalogue's strings.
QString latin1(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

BillingScreenState::BillingScreenState(RestaurantOrder order, BillingDependencies dependencies,
                                       QObject *parent)
    : QObject(parent), m_order(std::move(order)), m_deps(std::move(dependencies))
{
}

// The three m_watching flags keep a second call from connecting again, which would run each
// handler twice per signal. The watchers compare with m_order at the moment a signal comes, so one
// connection serves the later orders that reopen() puts there.
void BillingScreenState::open()
{
    m_closedElsewhere = false;
    CartService &cart = m_deps.cartService();
    cart.clear();
    cart.bindOrder(m_order.orderId);
    cart.loadFromOrder(m_order);
    if (!m_watchingOrders) {
        // Only changes applied for another device count: this device's own settle or discard
        // leaves the screen by its own path.
        connect(&m_deps.orderRepository(), &OrderRepository::ordersChanged, this,
                [this](const QString &orderId) {
                    // m_order still holds the closed order after a remote close, so without the
                    // m_closedElsewhere test a further change of that order would announce the
                    // close again.
                    if (orderId == m_order.orderId && !m_closedElsewhere &&
                        SyncGuard::isApplyingRemote())
                        onOrderChangedRemotely(orderId);
                });
        m_watchingOrders = true;
    }
    if (!m_watchingMoves) {
        connect(&m_deps.tableOrderReconciler(), &TableOrderReconciler::moved, this,
                [this](const QString &fromOrderId, const QString &toOrderId) {
                    // An order already let go of is not followed to its new table: the close has
                    // been announced and listeners are leaving the screen.
                    if (fromOrderId == m_order.orderId && !m_closedElsewhere)
                        onOrderMoved(fromOrderId, toOrderId);
                });
        m_watchingMoves = true;
    }
    if (!m_watchingCatalogue) {
        // Marked only: the catalogue is read again at the next bill (or after an open item).
        ProductService &products = m_deps.productService();
        connect(&products, &ProductService::productsChanged, this,
                [this](const QString &productId) {
                    // The ids are collected so that refreshChangedProducts() can copy just these
                    // products. The two signals below carry no id: a menu change alone leaves the
                    // set empty, which forces a full load.
                    m_catalogueStale = true;
                    m_changedProducts.insert(productId);
                });
        connect(&products, &ProductService::menuVersionChanged, this,
                [this] { m_catalogueStale = true; });
        connect(&products, &ProductService::categoriesChanged, this,
                [this] { m_categoriesStale = true; });
        m_watchingCatalogue = true;
    }
    loadProducts();
    loadTopSellingProducts();
    // An order without a stored percent sets 0, so the percent of an earlier bill is not carried
    // over. The setters signal only when the value differs from the one held.
    setDiscountPercent(m_order.discountPercent.value_or(0.0));
    setServiceChargePercent(m_order.serviceChargePercent.value_or(0.0));
}

// The filter fields are reset directly, not through their setters, so the list is not filtered
// once per field. orderChanged goes out last, when the cart, the catalogue and both percents
// already belong to the new order.
void BillingScreenState::reopen(RestaurantOrder order)
{
    m_order = std::move(order);
    m_closedElsewhere = false;
    m_selectedCategory = latin1(AllCategory);
    m_topSelling = false;
    m_searchText.clear();
    m_foodTypes.clear();
    CartService &cart = m_deps.cartService();
    cart.clear();
    cart.bindOrder(m_order.orderId);
    cart.loadFromOrder(m_order);
    // refreshChangedProducts() is tried only when something is marked, and a false from it has
    // changed nothing, so the full load starts from a consistent list. loadProducts() reads the
    // categories and filters by itself; the other branch has to see to both, since the filters
    // were just reset.
    if (m_catalogueStale && !refreshChangedProducts()) {
        loadProducts();
    } else {
        if (m_categoriesStale)
            loadCategories(); // custom categories can change without a product
        applyFilters();
    }
    loadTopSellingProducts();
    setDiscountPercent(m_order.discountPercent.value_or(0.0));
    setServiceChargePercent(m_order.serviceChargePercent.value_or(0.0));
    emit orderChanged();
}

// --- catalogue ------------------------------------------------------------------------------

void BillingScreenState::loadProducts()
{
    // Both marks go down because the whole catalogue is read here; from now on m_changedProducts
    // collects only what changes after this load.
    m_catalogueStale = false;
    m_changedProducts.clear();
    ProductService &products = m_deps.productService();
    QList<Product> all = products.getAll();
    // Sort on keys made once: 1,500 names are lowered once, not at every comparison.
    QList<std::pair<QString, qsizetype>> order;
    order.reserve(all.size());
    for (qsizetype i = 0; i < all.size(); ++i)
        order.append({all.at(i).name.toLower(), i});
    // Only the pairs of lowered name and index are moved, not the products. The sort is stable, so
    // products whose names differ only in case, such as "Tea" and "tea", stay in the order
    // getAll() gave them.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    m_allProducts.clear();
    m_allProducts.reserve(all.size());
    m_searchKeys.clear();
    m_searchKeys.reserve(all.size());
    // Both lists are filled in the same pass, so entry i of m_searchKeys describes entry i of
    // m_allProducts. applyFilters() and refreshChangedProducts() index one by the other and would
    // match the wrong product if they drifted apart.
    for (const auto &[lowerName, index] : order) {
        m_allProducts.append(all.at(index));
        m_searchKeys.append({lowerName, all.at(index).productCode.toLower()});
    }
    loadCategories();
    applyFilters();
}

// Works in two passes: the first looks up and checks every changed product without touching the
// lists, the second writes. Each `return false` lies before the first write, so the caller can
// fall back to loadProducts() without undoing anything.
bool BillingScreenState::refreshChangedProducts()
{
    // A sale's stock changes touch a few products of a large catalogue: copying those beats
    // reading and sorting every product again before the next bill.
    constexpr qsizetype MostChanged = 32;
    // With 32 changed ids the products are copied one by one; with 33 the full load takes over.
    // The limit also bounds the work below, where each id is searched for from the start of the
    // list.
    if (m_changedProducts.isEmpty() || m_changedProducts.size() > MostChanged)
        return false; // a clear changes no single product
    ProductService &products = m_deps.productService();
    QList<std::pair<qsizetype, Product>> fresh;
    fresh.reserve(m_changedProducts.size());
    bool categoriesMoved = false; // a product's category, or its business type, changed
    for (const QString &id : std::as_const(m_changedProducts)) {
        std::optional<Product> product = products.getById(id);
        if (!product)
            return false;
        // Stays -1 when the id is not in the list. The name is compared in lower case, as it is
        // sorted: "tea" saved as "Tea" keeps its place and is taken, while "Tea" saved as "Green
        // Tea" needs a new sort.
        qsizetype at = -1;
        for (qsizetype i = 0; i < m_allProducts.size() && at < 0; ++i)
            if (m_allProducts.at(i).id == id)
                at = i;
        // A new product, or a new name, takes a new place in the name order.
        if (at < 0 || product->name.toLower() != m_searchKeys.at(at).name)
            return false;
        // Still the old copy, since the list is not written until the second pass; that makes the
        // comparison of old and new category possible.
        const Product &shown = m_allProducts.at(at);
        categoriesMoved = categoriesMoved || product->category != shown.category ||
                          product->businessType != shown.businessType;
        fresh.append({at, std::move(*product)});
    }
    // Each changed id was found both in the store and in the list, so differing totals mean that
    // other products came or went, and the list can't be mended by copying.
    if (products.count() != m_allProducts.size())
        return false; // one went without a change of its own (the catalogue cleared)
    for (auto &[at, product] : fresh) {
        // The code has to be read before the next line, which moves the product away.
        m_searchKeys[at].code = product.productCode.toLower();
        m_allProducts[at] = std::move(product);
    }
    m_catalogueStale = false;
    m_changedProducts.clear();
    // A sale changes stock, not categories (nor names: the counts stand): the list is read
    // again only when one may differ.
    if (categoriesMoved || m_categoriesStale)
        loadCategories();
    applyFilters();
    return true;
}

void BillingScreenState::loadCategories()
{
    m_categoriesStale = false;
    m_categories = QStringList{latin1(AllCategory)};
    // The service's own "All" entry is skipped because the list already starts with one; otherwise
    // it would show twice.
    for (const QString &name : m_deps.productService().getCategories()) {
        if (name != latin1(ProductService::AllCategory))
            m_categories.append(name);
    }
    updateCategoryCounts();
}

// A failure is logged and leaves the earlier names in place, so the screen works on without fresh
// top sellers. The names are trimmed here and again at each lookup, so stray spaces around a
// product's name don't prevent a match.
void BillingScreenState::loadTopSellingProducts()
{
    if (m_topSellersLoading)
        return;
    m_topSellersLoading = true;
    try {
        QSet<QString> names;
        for (const auto &[name, amount] : m_deps.topSellingProducts())
            names.insert(name.trimmed());
        m_topSellers = names;
        m_topSellersLoaded = true;
        updateCategoryCounts();
    } catch (const std::exception &error) {
        qDebug().noquote() << u"Error loading top selling: "_s + AppException::from(error).message();
    } catch (...) {
        qDebug().noquote() << u"Error loading top selling: "_s + latin1(AppException::GenericMessage);
    }
    // Reached after success and after either catch. If the flag stayed up, later calls would
    // return at once and shownCategories() would keep "Top Selling" out.
    m_topSellersLoading = false;
    // The listed products depend on the top sellers only while that category is chosen, so
    // otherwise no new filtering is needed.
    if (m_topSelling)
        applyFilters();
}

void BillingScreenState::updateCategoryCounts()
{
    // Each listed category starts at 0, so an empty one still has a count. A product whose
    // category is not listed counts only towards "All", which is the full size of the catalogue
    // and is therefore not raised again in the loop.
    QHash<QString, int> counts;
    counts.insert(latin1(AllCategory), int(m_allProducts.size()));
    for (const QString &name : std::as_const(m_categories)) {
        if (name != latin1(AllCategory))
            counts.insert(name, 0);
    }
    int topSelling = 0;
    for (const Product &product : std::as_const(m_allProducts)) {
        const auto it = counts.find(product.category);
        if (it != counts.end() && it.key() != latin1(AllCategory))
            ++*it;
        if (m_topSellers.contains(product.name.trimmed()))
            ++topSelling;
    }
    counts.insert(latin1(TopSellingCategory), topSelling);
    m_counts = counts;
    emit catalogueChanged();
}

QStringList BillingScreenState::shownCategories() const
{
    QStringList shown = m_categories;
    // Index 1 puts it right behind "All"; the min keeps the index valid should the list be empty.
    if (!m_topSellers.isEmpty() && m_topSellersLoaded && !m_topSellersLoading)
        shown.insert(std::min<qsizetype>(1, shown.size()), latin1(TopSellingCategory));
    return shown;
}

bool BillingScreenState::isSelectedCategory(const QString &category) const
{
    if (category == latin1(TopSellingCategory))
        return m_topSelling;
    return !m_topSelling && category == m_selectedCategory;
}

void BillingScreenState::onCategorySelected(const QString &category)
{
    // "Top Selling" is not a category of the products but a match by name, so a flag of its own
    // selects it. m_selectedCategory takes the name too, which is why applyFilters() ignores that
    // field while the flag is up.
    m_topSelling = category == latin1(TopSellingCategory);
    m_selectedCategory = category;
    applyFilters();
}

void BillingScreenState::onFoodTypesChanged(const FoodTypeSet &types)
{
    m_foodTypes = types;
    applyFilters();
}

void BillingScreenState::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    applyFilters();
}

// A product is listed only when it passes each filter in use: top seller or category, search text,
// and food type. The search matches anywhere in the name or the code, and text of spaces alone
// counts as no search.
void BillingScreenState::applyFilters()
{
    const QString query = m_searchText.trimmed().toLower();
    const bool byCategory = !m_topSelling && m_selectedCategory != latin1(AllCategory);
    if (!m_topSelling && !byCategory && query.isEmpty() && m_foodTypes.empty()) {
        m_filtered = m_allProducts; // shared, so the grid sees at once that nothing changed
        emit filtersChanged();
        return;
    }
    QList<Product> out;
    out.reserve(m_allProducts.size());
    // m_allProducts is already in name order, so the kept products need no second sort.
    for (qsizetype i = 0; i < m_allProducts.size(); ++i) {
        const Product &product = m_allProducts.at(i);
        if (m_topSelling && !m_topSellers.contains(product.name.trimmed()))
            continue;
        if (byCategory && product.category != m_selectedCategory)
            continue;
        if (!query.isEmpty()) {
            const SearchKey &key = m_searchKeys.at(i);
            if (!key.name.contains(query) && !key.code.contains(query))
                continue;
        }
        if (!m_foodTypes.empty() && !m_foodTypes.contains(product.foodType))
            continue;
        out.append(product);
    }
    m_filtered = std::move(out);
    emit filtersChanged();
}

QString BillingScreenState::ItemCount::text() const
{
    if (of)
        return u"%1 of %2 items"_s.arg(listed).arg(*of);
    return u"%1 items"_s.arg(listed);
}

// The base is the count of the chosen category, or the whole catalogue when that category has no
// count. With 40 products under "All", a search that leaves 3 gives "3 of 40 items"; one that
// matches all 40 sets no `of` and gives "40 items".
BillingScreenState::ItemCount BillingScreenState::itemCount() const
{
    const QString baseKey = m_topSelling ? latin1(TopSellingCategory) : m_selectedCategory;
    const auto it = m_counts.constFind(baseKey);
    const int base = it != m_counts.cend() ? *it : int(m_allProducts.size());
    ItemCount count;
    count.listed = int(m_filtered.size());
    const bool narrowed = !m_searchText.isEmpty() || !m_foodTypes.empty();
    if (narrowed && count.listed != base)
        count.of = base;
    return count;
}

// --- order ----------------------------------------------------------------------------------

bool BillingScreenState::onProductAdd(const Product &product,
                                      const std::optional<ProductVariant> &variant,
                                      const QList<ProductAddOn> &addOns)
{
    CartService &cart = m_deps.cartService();
    // A bill that is no longer stored (let go, or closed elsewhere) takes nothing: say so.
    const auto refuse = [this] {
        emit warned(u"This bill is no longer open — start a new order"_s);
        return false;
    };
    if (!cart.safeOrder())
        return refuse();
    // An empty value means no stock cap for this product, so the check is passed over.
    const std::optional<int> remaining = cart.remainingStockFor(product.id);
    // A product with stock 5 and nothing remaining is reported as "Only 5 ... in stock", because
    // the order holds the units; one with stock 0 is reported as out of stock.
    if (remaining && *remaining <= 0) {
        if (product.stockQuantity > 0)
            emit warned(u"Only %1 %2 in stock — already in this order"_s.arg(product.stockQuantity)
                            .arg(product.name));
        else
            emit warned(product.name + u" is out of stock"_s);
        return false;
    }
    // The tax is taken off a copy meant for the bill; the catalogue's product keeps its rate for
    // when the switch is on again.
    Product line = product;
    if (!gstEnabled())
        line = product.copyWith({.gstPercent = 0.0});
    bool added = false;
    if (variant || !addOns.isEmpty())
        added = cart.addItem(line, variant, addOns);
    else
        added = cart.addItem(line);
    // Runs after a failed add as well, so m_order follows the store either way. The check below
    // then tells an order that went away, which is warned about, from another refusal, which only
    // answers false.
    refresh();
    if (!added && !cart.safeOrder())
        return refuse();
    return added;
}

int BillingScreenState::addUnits(const Product &product,
                                 const std::optional<ProductVariant> &variant,
                                 const QList<ProductAddOn> &addOns, int quantity)
{
    // Each unit passes the stock check anew, because the one before may have used up the rest.
    // Asked for 5 with the fourth refused, this answers 3 and doesn't try the fifth. A quantity of
    // 0 or less adds nothing.
    int added = 0;
    for (int unit = 0; unit < quantity; ++unit) {
        if (!onProductAdd(product, variant, addOns))
            break;
        ++added;
    }
    return added;
}

// When the order is gone or closed elsewhere, m_order keeps its last state, so the screen still
// has something to show and no table amount is touched.
void BillingScreenState::refresh()
{
    const std::optional<RestaurantOrder> stored = m_deps.orderRepository().getById(m_order.orderId);
    if (!stored || m_closedElsewhere)
        return;
    m_order = *stored;
    emit orderChanged();
    m_deps.tableService().syncTableAmount(m_order.orderId);
}

void BillingScreenState::onOrderChangedRemotely(const QString &orderId)
{
    const std::optional<RestaurantOrder> stored = m_deps.orderRepository().getById(orderId);
    if (stored && stored->status != OrderStatus::paid && stored->status != OrderStatus::cancelled)
        return; // still running: the cart panel shows the other device's lines
    // Set before the cart and the current order are cleared: a refresh() set off by either then
    // does nothing.
    m_closedElsewhere = true;
    // The stored copy's status counts first; the repository's record of closed orders is asked
    // only when the copy is gone. With no status from either, the close does not count as a
    // cancel.
    m_cancelledElsewhere =
        (stored ? std::optional<OrderStatus>(stored->status)
                : m_deps.orderRepository().closedStatus(orderId)) == OrderStatus::cancelled;
    m_closedOn =
        stored && stored->closedOn ? stored->closedOn : m_deps.orderRepository().closedOn(orderId);
    // The tables stay as the other device or the account sent them: nothing is freed or saved
    // here. Only this device's hold on the order goes.
    CartService &cart = m_deps.cartService();
    // The cart and the current order are shared services that may already serve another order, so
    // each is cleared only while it still holds this one.
    if (cart.boundOrderId() == orderId)
        cart.clear();
    ActiveOrderService &active = m_deps.activeOrderService();
    if (active.currentOrderId() == orderId)
        active.clearCurrentOrder();
    emit closedElsewhere(orderId);
}

void BillingScreenState::onOrderMoved(const QString &fromOrderId, const QString &toOrderId)
{
    const std::optional<RestaurantOrder> target = m_deps.orderRepository().getById(toOrderId);
    if (!target)
        return;
    // The cart follows at once: the order it held is closed, and what is added from here on
    // belongs on the table's bill.
    m_deps.activeOrderService().setCurrentOrder(toOrderId);
    // Puts the target in m_order and binds the cart to it, so listeners of movedTo find this
    // object already on the new order. If the target was not stored, the return above has left
    // everything as it was.
    reopen(*target);
    emit movedTo(fromOrderId, *target);
}

Product BillingScreenState::openItemProduct(const QString &name, double price)
{
    Product product(name, price, latin1(OpenItemCategory), latin1(ProductService::DefaultBusinessType),
                    FoodType::veg);
    product.gstPercent = 0;
    product.isActive = true;
    product.hasVariants = false;
    product.hasAddOns = false;
    product.productCode.clear();
    product.costPrice = 0;
    product.stockQuantity = 0;
    product.unit = u"piece"_s;
    product.trackInventory = false;
    product.lowStockThreshold = 10;
    product.isTrial = false;
    return product;
}

bool BillingScreenState::addOpenItem(const QString &name, double price)
{
    try {
        const Product product = openItemProduct(name, price);
        m_deps.productService().save(product);
        // The full load puts the new item into the name order and the category counts, and takes
        // down any stale mark the save has set, so the next bill need not read the catalogue again
        // for it.
        loadProducts();
        return onProductAdd(product);
    } catch (const std::exception &error) {
        qDebug().noquote() << u"Error saving open item: "_s + AppException::from(error).message();
    } catch (...) {
        qDebug().noquote() << u"Error saving open item: "_s + latin1(AppException::GenericMessage);
    }
    return false;
}

// --- figures --------------------------------------------------------------------------------

bool BillingScreenState::gstEnabled() const
{
    return m_deps.isGstEnabled();
}

bool BillingScreenState::gstinMissing() const
{
    return m_deps.currentGstin().trimmed().isEmpty();
}

double BillingScreenState::gstPercent() const
{
    return gstEnabled() ? m_deps.cartService().gstPercent() : 0.0;
}

// Uses the percent held here, which the cart panel may have changed since the order was read.
// While the tax switch is off, the tax goes in as 0 whatever rates the cart's lines carry.
double BillingScreenState::calculateDiscountedTotal() const
{
    const CartService &cart = m_deps.cartService();
    const bool gst = gstEnabled();
    const BillingResult result = BillingCalculator::calculateWithDiscount(
        DiscountInfo{m_discountPercent, DiscountType::percentage}, gst, gst ? cart.totalGst() : 0.0,
        cart.subtotalWithoutGst(), 0.0);
    return result.total;
}

void BillingScreenState::setDiscountPercent(double value)
{
    // Setting the same value again stays silent, so a field that writes back what it was just told
    // doesn't start a loop of signals.
    if (value == m_discountPercent)
        return;
    m_discountPercent = value;
    emit discountPercentChanged(value);
}

void BillingScreenState::setServiceChargePercent(double value)
{
    if (value == m_serviceChargePercent)
        return;
    m_serviceChargePercent = value;
    emit serviceChargePercentChanged(value);
}

// --- shown forms ----------------------------------------------------------------------------

QString BillingScreenState::formatTime(const QTime &time)
{
    const int hour = time.hour();
    // Hours 0 and 12 both give remainder 0 and are shown as 12; 13:07 becomes "1:07 PM".
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return u"%1:%2 %3"_s.arg(twelve)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? u"AM"_s : u"PM"_s);
}

QString BillingScreenState::formatDate(const QDate &date)
{
    return u"%1/%2/%3"_s.arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

// n cards with n - 1 gaps fit when n * (target + gap) <= w + gap, hence the gap added to both
// sides of the division. For a width of 1000 the target is 144.5: 1013.6 / 158.1 is 6.4, so 6
// columns, each (1000 - 5 * 13.6) / 6 = 155.3 wide. The cards take up the leftover width, and
// beyond 10 columns they only grow wider.
BillingScreenState::GridMetrics BillingScreenState::gridMetrics(double contentWidth)
{
    constexpr double gap = 13.6;
    const double w = std::max(1.0, contentWidth);
    double target = 136;
    if (w > 1400)
        target = 187;
    else if (w > 1000)
        target = 161.5;
    else if (w > 700)
        target = 144.5;
    // A pane narrower than one card gets a single column of its own width. The width was raised to
    // at least 1 above, so a pane not laid out yet can't give a zero or negative card width.
    target = std::min(target, w);
    const int columns = std::clamp(int(std::floor((w + gap) / (target + gap))), 1, 10);
    return {columns, (w - (columns - 1) * gap) / columns};
}
