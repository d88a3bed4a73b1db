/*
 * Edits the lines of one bound order and keeps no copy of them: each call reads the order from the
 * repository, changes a copy of its lines and saves the whole order again. Only the order's id is
 * held here, and it is also stored so restore() can bind it again later. Changes to lines go
 * through saveItems(), which also reports units already sent to the kitchen that were taken off.
 * Calls by index or by dish rely on positions seen earlier, so these are checked against the
 * stored order before use.
 */
#include "features/billing/cart_service.h"

#include "core/utils/money.h"
#include "features/catalogue/product_service.h"
#include "features/orders/active_order_storage.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/tables/order_repository.h"
#include "models/receipt_item.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

CartService &CartService::instance()
{
    // Built on first use and owned by the application object, which deletes it. The pointer is not
    // reset then, so the application must exist before the first call and still exist at the last.
    static CartService *service = [] {
        auto *made = new CartService(nullptr, nullptr, QCoreApplication::instance());
        // The audit hook is attached here and not in the constructor, so a service built
        // separately records nothing until it is given its own. The member at the till is read
        // when units are taken off, not when the hook is set.
        made->setSentUnitsReduced([](const QString &orderId, const QString &details) {
            AuditLogService::instance().record(
                AuditActionType::sentItemsReduced,
                SettingsService::instance().getSettings().memberAtTill(), details, orderId);
        });
        return made;
    }();
    return *service;
}

CartService::CartService(OrderRepository *orders, ProductService *products, QObject *parent)
    : QObject(parent), m_orders(orders), m_products(products),
      m_gstRate([] { return SettingsService::instance().getSettings().gstRate; })
{
}

CartService::~CartService() = default;

void CartService::setGstRateSource(GstRateSource source)
{
    m_gstRate = std::move(source);
}

OrderRepository &CartService::orders() const
{
    // The shared repository is looked up at each use, so constructing the service does not touch
    // it.
    return m_orders ? *m_orders : OrderRepository::instance();
}

ProductService &CartService::products() const
{
    return m_products ? *m_products : ProductService::instance();
}

// --- binding ----------------------------------------------------------------------------------

void CartService::bindOrder(const QString &orderId)
{
    // The id is not checked here; one without an order makes the reads come back empty and the
    // changes do nothing. The signal comes last, so receivers that read the cart already see the
    // new order.
    m_orderId = orderId;
    ActiveOrderStorage::saveActiveOrderId(orderId);
    emit boundOrderChanged(m_orderId);
}

void CartService::loadFromOrder(const RestaurantOrder &order)
{
    bindOrder(order.orderId);
}

// Only lets go of the order, whose lines stay as they are. clearCart() does the opposite: it
// empties the lines and keeps the order bound.
void CartService::clear()
{
    m_orderId.reset();
    ActiveOrderStorage::clearActiveOrderId();
    emit boundOrderChanged(m_orderId);
}

void CartService::restore()
{
    // An id whose order no longer exists leaves the cart unbound and sends no signal.
    const std::optional<QString> stored = ActiveOrderStorage::restoreActiveOrderId();
    if (!stored || !orders().getById(*stored))
        return;
    m_orderId = *stored;
    emit boundOrderChanged(m_orderId);
}

// --- reading ----------------------------------------------------------------------------------

std::optional<RestaurantOrder> CartService::safeOrder() const
{
    if (!m_orderId)
        return std::nullopt;
    // Hands back a copy, so a change to it has no effect until it is saved.
    return orders().getById(*m_orderId);
}

QList<CartItem> CartService::items() const
{
    const std::optional<RestaurantOrder> order = safeOrder();
    return order ? order->items : QList<CartItem>{};
}

double CartService::subtotalWithoutGst() const
{
    double sum = 0.0;
    for (const CartItem &item : items())
        sum += item.totalUnitPrice() * item.qty;
    return sum;
}

double CartService::gstPercent() const
{
    // A missing source and a source without a rate both count as 0%.
    return (m_gstRate ? m_gstRate() : std::nullopt).value_or(0.0);
}

double CartService::totalGst() const
{
    if (!safeOrder())
        return 0.0;
    // Charged on the plain lines, with no discount or service charge: 5% on 210 gives 10.50.
    return Money::round(subtotalWithoutGst() * gstPercent() / 100.0);
}

std::optional<int> CartService::remainingStockFor(const QString &productId,
                                                  std::optional<qsizetype> excludingIndex) const
{
    return remainingStockFor(productId, excludingIndex ? QList<qsizetype>{*excludingIndex}
                                                       : QList<qsizetype>{});
}

std::optional<int> CartService::remainingStockFor(const QString &productId,
                                                  const QList<qsizetype> &excluding) const
{
    // No value means no limit, for an unknown product or one whose stock is not tracked; 0 means
    // nothing is left. With 10 in stock and lines of 4 and 3 the answer is 3, and with the second
    // line excluded it is 6.
    const std::optional<Product> product = products().getById(productId);
    if (!product || !product->trackInventory)
        return std::nullopt;
    // Summed in 64 bits so large quantities cannot overflow. Stock that fell below what the cart
    // holds gives 0, not a negative number.
    qint64 held = 0;
    const QList<CartItem> lines = items();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (excluding.contains(i))
            continue;
        if (lines.at(i).product.id == productId)
            held += lines.at(i).qty;
    }
    return static_cast<int>(std::max<qint64>(0, product->stockQuantity - held));
}

// --- changing ---------------------------------------------------------------------------------

QStringList CartService::addOnIds(const QList<ProductAddOn> &addOns)
{
    QStringList ids;
    ids.reserve(addOns.size());
    for (const ProductAddOn &addOn : addOns)
        ids.append(addOn.id);
    return ids;
}

std::optional<QString> CartService::normalizeNotes(const std::optional<QString> &notes)
{
    // Missing, empty and blank notes all become no value, so comparing two normalized notes is
    // enough to see whether anything changed.
    if (!notes)
        return std::nullopt;
    const QString trimmed = notes->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool CartService::isSameLine(const CartItem &a, const CartItem &b)
{
    // Quantity is left out on purpose of the comparison: a line whose count was changed elsewhere
    // is still the same line.
    return a.lineKey() == b.lineKey() && a.addedAt == b.addedAt && a.fromQrOrder == b.fromQrOrder;
}

bool CartService::addOnsEqual(QStringList a, QStringList b)
{
    if (a.size() != b.size())
        return false;
    // The lists are taken by value, so sorting leaves the caller's order alone. Repeats count: a,
    // a, b does not equal a, b, b.
    a.sort();
    b.sort();
    return a == b;
}

namespace {

// The sent units of each dish, and its name, in the order dishes first appear.
QList<std::pair<QString, int>> sentUnitsByDish(const QList<CartItem> &lines,
                                               QHash<QString, QString> *names)
{
    QList<std::pair<QString, int>> sent;
    for (const CartItem &line : lines) {
        if (line.printedQty <= 0)
            continue;
        const CartItem::LineKey key = line.lineKey();
        const QString id = key.productId + u'|' + key.variantId + u'|' + key.addOnIds.join(u',') +
                           u'|' + line.specialNotes.value_or(QString());
        names->insert(id, line.variant ? line.product.name + u" ("_s + line.variant->name + u')'
                                       : line.product.name);
        const auto it = std::find_if(sent.begin(), sent.end(),
                                     [&id](const auto &entry) { return entry.first == id; });
        // A list searched in turn keeps the dishes in cart order for the audit text, which a hash
        // would not.
        if (it == sent.end())
            sent.append({id, line.printedQty});
        else
            it->second += line.printedQty;
    }
    return sent;
}

} // namespace

void CartService::saveItems(const RestaurantOrder &order, const QList<CartItem> &items)
{
    // Saving comes first, so what follows can neither block nor undo the change. The order passed
    // in supplies all other fields, so it should be the one just read.
    orders().save(order.copyWith({.items = items}));
    // Units the kitchen already has, taken off the bill: the kitchen may be cooking them, so
    // who took which off is kept.
    QHash<QString, QString> names;
    // Units are compared per dish and not per line, so units moved between two lines of one dish
    // are not reported. With 3 sent before and 1 after, the entry says 2 were taken off.
    const QList<std::pair<QString, int>> before = sentUnitsByDish(order.items, &names);
    const QList<std::pair<QString, int>> after = sentUnitsByDish(items, &names);
    QStringList reduced;
    for (const auto &[id, units] : before) {
        const auto still = std::find_if(after.cbegin(), after.cend(),
                                        [&id](const auto &entry) { return entry.first == id; });
        // A dish that is gone from the new lines has 0 sent units left, so all it had are
        // reported.
        const int left = still == after.cend() ? 0 : still->second;
        if (left < units)
            reduced << QString::number(units - left) + u" × "_s + names.value(id);
    }
    if (reduced.isEmpty() || !m_sentReduced)
        return;
    const QString details = u"Took sent items off the bill: "_s + reduced.join(u", "_s);
    // The order is already saved, so a failed record is logged and the cashier's change stands.
    try {
        if (m_sentReduced)
            m_sentReduced(order.orderId, details);
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Recording sent items taken off failed: "_s +
                                    QString::fromUtf8(e.what());
    }
}

bool CartService::addItem(const Product &product, const std::optional<ProductVariant> &variant,
                          const QList<ProductAddOn> &addOns,
                          const std::optional<QString> &specialNotes)
{
    const std::optional<RestaurantOrder> order = safeOrder();
    if (!order)
        return false;
    // Stock is counted per product, so units in other variants or with other add-ons use up the
    // same stock.
    const std::optional<int> remaining = remainingStockFor(product.id);
    if (remaining && *remaining <= 0)
        return false;

    const std::optional<QString> notes = normalizeNotes(specialNotes);
    const CartItem::LineKey key = CartItem::makeLineKey(
        product.id, variant ? variant->id : QString(), addOnIds(addOns));
    QList<CartItem> lines = order->items;
    // The key holds product, variant and add-ons but no notes, so a dish ordered again joins its
    // first matching line whatever its note says.
    const auto existing = std::find_if(lines.begin(), lines.end(),
                                       [&key](const CartItem &line) { return line.lineKey() == key; });
    if (existing == lines.end()) {
        CartItem line;
        line.product = product;
        line.variant = variant;
        line.addOns = addOns;
        line.qty = 1;
        line.printedQty = 0;
        line.specialNotes = notes;
        line.fromQrOrder = false;
        line.addedAt = QDateTime::currentDateTime();
        lines.append(line);
    } else {
        // The printed count is left alone, so the added unit is still unsent: 2 with 2 sent
        // becomes 3 with 2 sent. A note already on the line is kept; a new one only fills an empty
        // place.
        CartItem::Changes changes{.qty = existing->qty + 1};
        if (!existing->specialNotes && notes) {
            changes.specialNotes = notes;
            changes.updateNotes = true;
        }
        *existing = existing->copyWith(changes);
    }
    saveItems(*order, lines);
    return true;
}

bool CartService::addOneAtIndex(qsizetype index)
{
    const std::optional<RestaurantOrder> order = safeOrder();
    if (!order || index < 0 || index >= order->items.size())
        return false;
    // No line is excluded here, because the units already on this line use up stock too.
    const std::optional<int> remaining = remainingStockFor(order->items.at(index).product.id);
    if (remaining && *remaining <= 0)
        return false;
    QList<CartItem> lines = order->items;
    lines[index] = lines.at(index).copyWith({.qty = lines.at(index).qty + 1});
    saveItems(*order, lines);
    return true;
}

// Sets the count without asking for the stock, unlike addOneAtIndex(). A caller that must respect
// it can ask remainingStockFor() with this index excluded. Zero or less removes the line.
void CartService::setQuantityAtIndex(qsizetype index, int qty)
{
    const std::optional<RestaurantOrder> order = safeOrder();
    if (!order || index < 0 || index >= order->items.size())
        return;
    // A line of 5 with 3 sent that is set to 8 keeps 3 sent, leaving 5 for the next ticket; set to
    // 2, it has 2 sent, since no more can be sent than are on the line.
    QList<CartItem> lines = order->items;
    // The units the kitchen already has stay sent: only a raise goes on the next ticket.
    if (qty > 0)
        lines[index] = lines.at(index).copyWith(
            {.qty = qty, .printedQty = std::min(lines.at(index).printedQty, qty)});
    else
        lines.removeAt(index);
    saveItems(*order, lines);
}

QList<CartDish> CartService::dishes(const QList<CartItem> &lines)
{
    QList<CartDish> out;
    // Maps a dish key to its index in the result. The result only grows at its end, so the indexes
    // stay valid.
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const CartItem &line = lines.at(i);
        // The bill's own rule, so the cart and the guest's bill agree on what is one dish.
        const QString key = ReceiptItem::dishKey(ReceiptItem::ofLine(line, 1)) +
                            (line.fromQrOrder ? u"|qr"_s : QString());
        const auto found = at.constFind(key);
        if (found == at.cend()) {
            at.insert(key, out.size());
            // The dish's own line becomes the running total, while positions and lines keep the
            // originals for stillHolds(). Lines of 2 (2 sent) and 3 (none sent) make one dish of 5
            // with 2 sent.
            out.append(CartDish{line, {i}, {line}});
            // Each line's sent units are held within its quantity before adding, so the dish's sum
            // cannot exceed its total either.
            out.last().line.printedQty = std::clamp(line.printedQty, 0, line.qty);
            continue;
        }
        CartDish &dish = out[*found];
        dish.positions.append(i);
        dish.lines.append(line);
        dish.line.qty += line.qty;
        dish.line.printedQty += std::clamp(line.printedQty, 0, line.qty);
    }
    return out;
}

QList<CartItem> CartService::dishLines(const QList<CartItem> &lines)
{
    QList<CartItem> out;
    for (const CartDish &dish : dishes(lines))
        out << dish.line;
    return out;
}

bool CartService::stillHolds(const CartDish &dish) const
{
    const QList<CartItem> lines = items();
    // Refusing a dish without positions is what lets callers take the last position without a
    // check of their own.
    if (dish.positions.isEmpty() || dish.positions.size() != dish.lines.size())
        return false;
    for (qsizetype k = 0; k < dish.positions.size(); ++k) {
        const qsizetype i = dish.positions.at(k);
        // A line removed or inserted before these positions shifts them, and the dish is then
        // refused rather than a different line changed.
        if (i < 0 || i >= lines.size() || !isSameLine(lines.at(i), dish.lines.at(k)))
            return false;
    }
    return true;
}

void CartService::setDishQuantity(const CartDish &dish, int qty)
{
    const std::optional<RestaurantOrder> order = safeOrder();
    if (!order || !stillHolds(dish))
        return;
    QList<CartItem> lines = order->items;
    int units = 0; // as stored now: another till may have changed the dish meanwhile
    for (const qsizetype i : dish.positions)
        units += lines.at(i).qty;
    // A raise goes to the newest line alone and leaves its printed count, so exactly the added
    // units are unsent.
    if (qty > units) {
        const qsizetype newest = dish.positions.last();
        lines[newest] = lines.at(newest).copyWith({.qty = lines.at(newest).qty + qty - units});
        saveItems(*order, lines);
        return;
    }
    // A negative quantity counts as zero and takes off the whole dish.
    int toGo = units - std::max(qty, 0);
    if (toGo <= 0)
        return;
    // The newest units go first, the ones the kitchen does not have yet before any it has.
    for (const bool sent : {false, true}) {
        // Take lines of 2 (2 sent) and 3 (1 sent), brought down from 5 to 2. The first pass takes
        // the 2 unsent units of the second line, the next pass takes its 1 sent unit, and the
        // first line stays untouched.
        for (qsizetype k = dish.positions.size() - 1; k >= 0 && toGo > 0; --k) {
            CartItem &line = lines[dish.positions.at(k)];
            const int printed = std::clamp(line.printedQty, 0, line.qty);
            const int take = std::min(toGo, sent ? printed : line.qty - printed);
            if (take <= 0)
                continue;
            toGo -= take;
            line = line.copyWith(
                {.qty = line.qty - take, .printedQty = sent ? printed - take : printed});
        }
    }
    // Emptied lines go only after all units are taken, and from the back, because dishes() lists
    // positions in rising order and each removal shifts the lines behind it.
    for (qsizetype k = dish.positions.size() - 1; k >= 0; --k)
        if (lines.at(dish.positions.at(k)).qty <= 0)
            lines.removeAt(dish.positions.at(k));
    saveItems(*order, lines);
}

bool CartService::addOneToDish(const CartDish &dish)
{
    if (!stillHolds(dish))
        return false;
    // The newest line takes the unit, and the stock check happens in addOneAtIndex().
    return addOneAtIndex(dish.positions.last());
}

void CartService::updateDishNotes(const CartDish &dish, const std::optional<QString> &notes)
{
    const std::optional<RestaurantOrder> order = safeOrder();
    if (!order || !stillHolds(dish))
        return;
    const std::optional<QString> normalized = normalizeNotes(notes);
    QList<CartItem> lines = order->items;
    bool changed = false;
    // One note goes onto every line of the dish, saved together in one go, and nothing is saved
    // when all of them already carry it.
    for (const qsizetype i : dish.positions) {
        if (lines.at(i).specialNotes == normalized)
            continue;
        // The flag marks the note as meant to change, so an empty value clears it instead of
        // reading as untouched.
        lines[i] = lines.at(i).copyWith({.specialNotes = normalized, .updateNotes = true});
        changed = true;
    }
    if (changed)
        saveItems(*order, lines);
}

void CartService::removeOneWithCustomization(const QStringList &addOnIds,
                                             const QString &productId,
                                             const std::optional<QString> &variantId)
{
    const std::optional<RestaurantOrder> order = safeOrder();
    if (!order)
        return;
    QList<CartItem> lines = order->items;
    // The first line that fits is used, with notes ignored. A line without a variant fits only a
    // request without one.
    const auto match = std::find_if(lines.begin(), lines.end(), [&](const CartItem &line) {
        const std::optional<QString> lineVariant =
            line.variant ? std::optional<QString>(line.variant->id) : std::nullopt;
        return line.product.id == productId && lineVariant == variantId &&
               addOnsEqual(CartService::addOnIds(line.addOns), addOnIds);
    });
    if (match == lines.end())
        return;
    // The last unit takes its line with it. Otherwise unsent units go first: 3 with 1 sent becomes
    // 2 with 1 sent, while 3 with 3 sent becomes 2 with 2 sent.
    if (match->qty <= 1)
        lines.erase(match);
    else
        *match = match->copyWith(
            {.qty = match->qty - 1, .printedQty = std::min(match->printedQty, match->qty - 1)});
    saveItems(*order, lines);
}

void CartService::removeItemAtIndex(qsizetype index)
{
    const std::optional<RestaurantOrder> order = safeOrder();
    if (!order || index < 0 || index >= order->items.size())
        return;
    QList<CartItem> lines = order->items;
    lines.removeAt(index);
    saveItems(*order, lines);
}

void CartService::updateItemNotes(qsizetype index, const std::optional<QString> &notes)
{
    const std::optional<RestaurantOrder> order = safeOrder();
    if (!order || index < 0 || index >= order->items.size())
        return;
    const std::optional<QString> normalized = normalizeNotes(notes);
    // An unchanged note is not saved, so the order is not written again for nothing.
    if (normalized == order->items.at(index).specialNotes)
        return;
    QList<CartItem> lines = order->items;
    lines[index] = lines.at(index).copyWith({.specialNotes = normalized, .updateNotes = true});
    saveItems(*order, lines);
}

void CartService::clearCart()
{
    const std::optional<RestaurantOrder> order = safeOrder();
    if (!order)
        return;
    // Going through saveItems() means that units already sent to the kitchen are still reported
    // when the whole cart is emptied.
    saveItems(*order, {});
}

void CartService::markItemsPrinted(const QList<CartItem> &printed)
{
    if (printed.isEmpty())
        return;
    const std::optional<RestaurantOrder> order = safeOrder();
    if (!order)
        return;
    // The units each ticket line carried, per line key; lines that share a key pair up in order.
    QHash<CartItem::LineKey, QList<int>> ticketUnits;
    // The quantity is read as the line's total sent so far, not as units to add to the printed
    // count.
    for (const CartItem &line : printed)
        ticketUnits[line.lineKey()].append(line.qty);

    QList<CartItem> lines = order->items;
    bool changed = false;
    for (CartItem &line : lines) {
        const auto it = ticketUnits.find(line.lineKey());
        if (it == ticketUnits.end() || it->isEmpty())
            continue;
        // Each ticket entry is used up by one line, so a second line with the same key takes the
        // next entry, or keeps its count when none is left.
        const int units = it->takeFirst();
        // The sent count does not go down here, nor above what is on the line now. With 2 sent
        // before, a ticket of 5 and a line since cut to 4, the result is 4.
        const int sent = std::min(line.qty, std::max(line.printedQty, units));
        if (sent != line.printedQty) {
            line = line.copyWith({.printedQty = sent});
            changed = true;
        }
    }
    if (changed)
        saveItems(*order, lines);
}

void CartService::updateFinancials(DiscountType discountType, double discountAmount,
                                   double discountPercent, double finalTotal,
                                   double serviceChargeAmount, double serviceChargePercent)
{
    const std::optional<RestaurantOrder> order = safeOrder();
    if (!order)
        return;
    // Stored already (the figures saved again before a settle): saving them again would only
    // send the same order out once more.
    if (order->discountPercent == discountPercent && order->discountAmount == discountAmount &&
        order->finalTotal == finalTotal && order->discountType == discountType &&
        order->serviceChargePercent == serviceChargePercent &&
        order->serviceChargeAmount == serviceChargeAmount)
        return;
    // Saved directly and not through saveItems(), since the lines stay the same and no sent units
    // can be missing.
    RestaurantOrder::Changes changes;
    changes.discountPercent = discountPercent;
    changes.discountAmount = discountAmount;
    changes.finalTotal = finalTotal;
    changes.discountType = discountType;
    changes.serviceChargePercent = serviceChargePercent;
    changes.serviceChargeAmount = serviceChargeAmount;
    orders().save(order->copyWith(changes));
}
