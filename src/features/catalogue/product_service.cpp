/*
 * Keeps the product catalogue on top of two key-value stores and carries its side effects to stock
 * history, the cloud account and the other devices. Saves, including those made by the stock and
 * category edits, go through prepare(), which stamps and encodes, and then holdBatch(), which
 * writes inside an open AtomicStep; the menu version rises only after the commit. Reads go through
 * decoded(), which serves products from the m_records cache. SyncGuard's remote mark switches
 * saves and deletes to the RemoteCopyRule path and stops sending, so preparing and saving must
 * happen under the same mark.
 */
#include "features/catalogue/product_service.h"

#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/remote_copy_rule.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/json_view.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/settings/settings_service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

QString latin1(const char *text)
{
    return QString::fromLatin1(text);
}

// The comparison key for "same dish": " Tea " in "Drinks" and "tea" in "drinks " both give
// "tea|drinks". It is used for matching only and is not stored.
QString groupKey(const QString &name, const QString &category)
{
    return name.trimmed().toLower() + u'|' + category.trimmed().toLower();
}

} // namespace

ProductService &ProductService::instance()
{
    // The application object is the parent and deletes the service with its other children, so the
    // reference must not be used after the application is gone. The first call needs both boxes to
    // be obtainable from HiveService.
    static ProductService *service = new ProductService(
        HiveService::requireBox(latin1(BoxName)), HiveService::requireBox(latin1(CategoriesBoxName)),
        nullptr, nullptr, nullptr, QCoreApplication::instance());
    return *service;
}

ProductService::ProductService(Store &products, Store &categories, StockMovementService *movements,
                               VendorDataPush *cloud, DeviceSyncBroadcaster *devices,
                               QObject *parent)
    : QObject(parent), m_products(&products), m_categories(&categories), m_movements(movements),
      m_cloud(cloud), m_devices(devices),
      m_clock([] { return SyncClock::instance().deviceNowUtc(); }),
      m_actor([] { return SettingsService::instance().getSettings().selectedCashier; }),
      m_records(products, this,
                [this](const QString &key) -> std::optional<Product> {
                    // Read leniently: an unreadable record is an empty product.
                    const std::optional<QByteArray> raw = m_products->get(key);
                    // An absent record and a text that does not parse both end as an empty view,
                    // so the loader answers a product in either case. Callers that must tell "not
                    // stored" from "unreadable" ask containsKey first.
                    const std::optional<JsonDocument> doc =
                        raw ? JsonDocument::tryParse(*raw) : std::nullopt;
                    return Product::fromMap(doc ? doc->root() : JsonView());
                })
{
    connect(m_products, &Store::changed, this, &ProductService::productsChanged);
    connect(m_categories, &Store::changed, this, &ProductService::categoriesChanged);
    connect(m_categories, &Store::cleared, this, &ProductService::categoriesChanged);
}

ProductService::~ProductService() = default;

void ProductService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void ProductService::setActorSource(ActorSource source)
{
    m_actor = std::move(source);
}

StockMovementService &ProductService::movements() const
{
    // Resolved at use and not in the constructor, so building the catalogue does not build the
    // shared service as well. cloud() and devices() work the same way.
    return m_movements ? *m_movements : StockMovementService::instance();
}

VendorDataPush &ProductService::cloud() const
{
    return m_cloud ? *m_cloud : VendorDataPush::instance();
}

DeviceSyncBroadcaster &ProductService::devices() const
{
    return m_devices ? *m_devices : DeviceSyncBroadcaster::instance();
}

QString ProductService::currentActorName() const
{
    // The source is tested first because calling an empty std::function throws. An unset source
    // and an empty name both end as the owner.
    const QString actor = m_actor ? m_actor() : QString();
    return actor.isEmpty() ? latin1(OwnerActor) : actor;
}

void ProductService::raiseMenuVersion()
{
    // Raised before the signal, so a slot that reads menuVersion() sees the same number it was
    // handed.
    ++m_menuVersion;
    emit menuVersionChanged(m_menuVersion);
}

// --- store ------------------------------------------------------------------------------------

const Product &ProductService::decoded(const QString &key) const
{
    // The reference points into the cache, and a change of that key drops the entry. Copy the
    // product before any write to the store, as getById() and getAll() do.
    return *m_records.find(key);
}

QList<Product> ProductService::getAll() const
{
    // Returns copies, so dedupeByNameAndCategory() and deleteCategory() can write to the store
    // while they walk the result.
    QList<Product> products;
    const QStringList keys = m_products->keys();
    products.reserve(keys.size());
    for (const QString &key : keys)
        products.append(decoded(key));
    return products;
}

qsizetype ProductService::count() const
{
    return m_products->keys().size();
}

std::optional<Product> ProductService::getById(const QString &id) const
{
    // Without this test a missing id would come back as an empty product, because the cache's
    // loader does not report absence.
    if (!m_products->containsKey(id))
        return std::nullopt;
    return decoded(id);
}

QJsonObject ProductService::storedMap(const QString &id) const
{
    return m_products->containsKey(id) ? m_records.mapOf(id) : QJsonObject();
}

void ProductService::save(const Product &product, const SaveOptions &options)
{
    saveAll({product}, options);
}

ProductService::Prepared ProductService::prepare(const Product &product) const
{
    Prepared prepared{product, {}, {}};
    // Inside a remote apply the product keeps the stamp it arrived with, since that stamp is what
    // admitRemote() weighs. For a local save the stored copy's stamp is passed in, so the new one
    // comes after it even if the clock reads earlier.
    if (!SyncGuard::isApplyingRemote()) {
        const std::optional<Product> stored = getById(product.id);
        prepared.record.updatedAt = SyncClock::instance().stampAfter(
            u"product:"_s + product.id, m_clock(), stored ? stored->updatedAt : std::nullopt);
    }
    // Encoded after stamping, so the map that is sent and the text that is stored both carry the
    // new updatedAt.
    prepared.map = prepared.record.toMap();
    prepared.json = Store::toJsonText(prepared.map);
    return prepared;
}

void ProductService::saveAll(const QList<Product> &products, const SaveOptions &options)
{
    QList<Prepared> prepared;
    prepared.reserve(products.size());
    // The whole list is stamped and encoded before the first write, which keeps the open
    // transaction down to the writes.
    for (const Product &product : products)
        prepared.append(prepare(product));
    saveAll(prepared, options);
}

void ProductService::saveAll(const QList<Prepared> &products, const SaveOptions &options)
{
    if (products.isEmpty())
        return;
    // The products, their categories, their stock movements and what the cloud account is owed
    // of them land in one transaction, or none of them does.
    AtomicStep step;
    // If holdBatch() or the commit throws, control leaves before raiseMenuVersion(), so listeners
    // are not told of a menu that was not stored.
    holdBatch(products, options);
    step.commit();
    raiseMenuVersion();
}

// Both parameters are taken by value because they live in the coroutine's frame, while a caller's
// own list could be gone before the commit finishes. The step lives in that frame too and stays
// alive across the wait.
QCoro::Task<> ProductService::saveAllInBackground(QList<Prepared> products, SaveOptions options)
{
    if (products.isEmpty())
        co_return;
    AtomicStep step;
    holdBatch(products, options);
    QCoro::Task<> committing = step.commitInBackground();
    co_await std::move(committing);
    raiseMenuVersion();
}

namespace {

// Pairs a product's stamp with a function that yields its map on demand. With a map given, only
// its address is captured, so that map must outlive the copy; without one, the product is captured
// by value and encoded only if the rule asks for it.
RemoteCopyRule::Copy copyOf(const Product &product, const QJsonObject *map = nullptr)
{
    if (map)
        return {product.updatedAt, [map] { return *map; }};
    return {product.updatedAt, [product] { return product.toMap(); }};
}

} // namespace

QList<ProductService::Prepared> ProductService::admitRemote(const QList<Prepared> &products) const
{
    QList<Prepared> admitted;
    admitted.reserve(products.size());
    for (const Prepared &product : products) {
        const QString &id = product.record.id;
        const std::optional<Product> stored = getById(id);
        // The rule gets the arriving copy, the stored one if there is one, and whether this device
        // still owes the product to the cloud account. A product whose verdict is neither taken
        // nor turned into a stock update below is dropped from the batch.
        const auto verdict = RemoteCopyRule::admit(
            u"product"_s, id, RemoteCopyRule::Change::upsert, copyOf(product.record, &product.map),
            stored ? std::optional(copyOf(*stored)) : std::nullopt, cloud().owes(u"product"_s, id),
            m_clock());
        if (verdict == RemoteCopyRule::Verdict::take) {
            admitted.append(product);
        } else if (verdict != RemoteCopyRule::Verdict::owed && stored &&
                   stored->stockQuantity != product.record.stockQuantity) {
            // Stock travels as movements, not by the product's stamp: the stored copy stands
            // with the stock figure the caller worked out.
            Prepared kept{*stored, {}, {}};
            // Only the stock figure changes; the stored name, price and updatedAt stay. With 5 in
            // stock here and an older copy arriving with 3, the stored product is written back
            // with 3. The map and text are encoded again to match.
            kept.record.stockQuantity = product.record.stockQuantity;
            kept.map = kept.record.toMap();
            kept.json = Store::toJsonText(kept.map);
            admitted.append(kept);
        }
    }
    return admitted;
}

// Must run inside an AtomicStep opened by the caller, which also commits it. Previous stock is
// read first, then the products are written, then the categories, movements and cloud entries that
// follow from them.
void ProductService::holdBatch(const QList<Prepared> &given, const SaveOptions &options)
{
    const bool remote = SyncGuard::isApplyingRemote();
    // The entries of `saved` point into this list, so it must stay unchanged until the function
    // ends.
    const QList<Prepared> products = remote ? admitRemote(given) : given;
    struct Saved
    {
        const Prepared *one;
        std::optional<Product> previous;
    };
    QList<Saved> saved;
    saved.reserve(products.size());
    QMap<QString, QByteArray> entries;
    QHash<QString, qsizetype> lastOf; // a product listed twice is stored as its last form
    for (const Prepared &product : products) {
        const QString &id = product.record.id;
        const auto earlier = lastOf.constFind(id);
        // For a repeated id the previous state is the earlier form in the batch, not the stored
        // one. With 10 stored and forms of 8 and then 5, the movements are -2 and -3, which add up
        // to the real change of -5; comparing both with 10 would count -7. The lookup has to come
        // before putAll(), which replaces the stored copy.
        saved.append({&product, earlier != lastOf.constEnd()
                                    ? std::optional<Product>(saved.at(*earlier).one->record)
                                    : getById(id)});
        entries.insert(id, product.json);
        lastOf.insert(id, saved.size() - 1);
    }
    m_products->putAll(entries);

    // Read once and changed in memory, so a batch that brings many new categories writes the lists
    // at most once.
    QMap<QString, QStringList> categories = getCustomCategoriesMap();
    bool categoriesChanged = false;
    QList<std::pair<QString, QJsonObject>> owed; // to the cloud account, queued together
    QList<StockMovementService::Record> stockChanges;
    for (const Saved &one : std::as_const(saved)) {
        const Product &record = one.one->record;
        const QJsonObject &map = one.one->map;
        if (!remote) {
            if (options.syncToBackend)
                owed.append({record.id, map});
            // Waits for the commit, so other devices do not hear of a product that was not stored.
            // The map is captured by value because the call runs after this function's locals are
            // gone. It does not depend on syncToBackend.
            AtomicStep::afterCommit([this, map] { devices().broadcastProductUpsert(map); });
        }

        // The stored form names a blank category "Uncategorized" and a blank business type
        // "Food"; the category lists follow what was stored.
        const QString businessType = map.value(u"businessType"_s).toString();
        const QString category = map.value(u"category"_s).toString();
        // "All" stands for the unfiltered view in the category lists, so it is not added as a
        // custom name.
        if (category != latin1(AllCategory) && !builtInCategories(businessType).contains(category)) {
            QStringList &names = categories[businessType];
            if (!names.contains(category)) {
                names.append(category);
                categoriesChanged = true;
            }
        }

        // A product with no previous form counts from 0: a new tracked item with 12 in stock
        // records +12, and one with 0 records nothing. An untracked product records no movement
        // whatever its figure.
        const int previousStock = one.previous ? one.previous->stockQuantity : 0;
        if (record.trackInventory && record.stockQuantity != previousStock) {
            StockMovementService::Record movement;
            movement.actorName = currentActorName();
            movement.delta = record.stockQuantity - previousStock;
            movement.note = options.stockChangeNote;
            movement.orderId = options.relatedOrderId;
            movement.productId = record.id;
            movement.productName = record.name;
            // A reason given by the caller wins. Otherwise a product that existed before gets a
            // manual edit and a new one its initial stock.
            movement.reason = options.stockChangeReason.value_or(
                one.previous ? StockChangeReason::manualEdit : StockChangeReason::initialStock);
            movement.resultingQuantity = record.stockQuantity;
            stockChanges.append(movement);
        }
    }
    if (!stockChanges.isEmpty())
        movements().recordAll(stockChanges);
    if (categoriesChanged)
        saveCustomCategoriesMap(categories);
    if (!owed.isEmpty())
        cloud().pushProducts(owed);
}

bool ProductService::remove(const QString &productId, const std::optional<QDateTime> &deletedAt)
{
    // Read before the erase, because the remote rule and the local delete's stamp both need the
    // stored copy's updatedAt.
    const std::optional<Product> stored = getById(productId);
    if (SyncGuard::isApplyingRemote()) {
        const auto verdict = RemoteCopyRule::admit(
            u"product"_s, productId, RemoteCopyRule::Change::remove,
            RemoteCopyRule::Copy{deletedAt}, stored ? std::optional(copyOf(*stored)) : std::nullopt,
            cloud().owes(u"product"_s, productId), m_clock());
        // A refused delete changes nothing and leaves the menu version as it was. An accepted one
        // is erased without being sent on, so it does not echo back to the cloud account or the
        // devices.
        if (verdict != RemoteCopyRule::Verdict::take)
            return false;
        erase(productId);
        return true;
    }
    const QDateTime at = SyncClock::instance().stampAfter(
        u"product:"_s + productId, m_clock(), stored ? stored->updatedAt : std::nullopt);
    erase(productId);
    cloud().deleteProduct(productId);
    devices().broadcastProductDelete(productId, at);
    return true;
}

void ProductService::erase(const QString &productId)
{
    m_products->remove(productId);
    raiseMenuVersion();
}

void ProductService::deleteAll()
{
    // The ids are collected before clear(), since the loop below could not learn them from an
    // empty store.
    const QStringList ids = m_products->keys();
    m_products->clear();
    m_categories->clear();
    raiseMenuVersion();
    // Each delete is queued like a single one: without it the account still holds the products
    // and the next refresh from the cloud brings the whole menu back.
    if (SyncGuard::isApplyingRemote())
        return;
    // One stamp, taken without a product key or an earlier stamp, is shared by the broadcasts in
    // this loop.
    const QDateTime at = SyncClock::instance().stampAfter({}, m_clock(), std::nullopt);
    for (const QString &id : ids) {
        cloud().deleteProduct(id);
        devices().broadcastProductDelete(id, at);
    }
}

void ProductService::dedupeByNameAndCategory()
{
    // The hash has no fixed order, so the list keeps the groups in order of first appearance and
    // the deletes run in a repeatable order.
    QList<QString> order;
    QHash<QString, QList<Product>> groups;
    for (const Product &product : getAll()) {
        const QString key = groupKey(product.name, product.category);
        if (!groups.contains(key))
            order.append(key);
        groups[key].append(product);
    }
    for (const QString &key : order) {
        QList<Product> &group = groups[key];
        if (group.size() < 2)
            continue;
        // Puts the newest first and products without a stamp last; index 0 is the one kept. The
        // stable sort leaves ties in id order, so of two unstamped duplicates the one with the
        // lower id survives.
        std::stable_sort(group.begin(), group.end(), [](const Product &a, const Product &b) {
            if (a.updatedAt && b.updatedAt)
                return *a.updatedAt > *b.updatedAt;
            return a.updatedAt.has_value() && !b.updatedAt.has_value();
        });
        // Under the remote mark (after a download) the duplicates are this device's own tidying.
        for (qsizetype i = 1; i < group.size(); ++i) {
            // remove() would send the deletion through RemoteCopyRule here, with no deletedAt to
            // judge it by; erase() skips the rule and sends nothing.
            if (SyncGuard::isApplyingRemote())
                erase(group.at(i).id);
            else
                remove(group.at(i).id);
        }
    }
}

std::optional<Product> ProductService::findByNameAndCategory(const QString &name,
                                                             const QString &category) const
{
    const QString wanted = groupKey(name, category);
    // Scans in id order and answers a copy of the first match, so with duplicates the lowest id
    // wins.
    for (const QString &key : m_products->keys()) {
        const Product &product = decoded(key);
        if (groupKey(product.name, product.category) == wanted)
            return product;
    }
    return std::nullopt;
}

std::optional<Product> ProductService::findByProductCode(const QString &code) const
{
    const QString wanted = code.trimmed().toLower();
    // A blank code finds nothing, so an empty search field does not match products that have no
    // code.
    if (wanted.isEmpty())
        return std::nullopt;
    for (const QString &key : m_products->keys()) {
        const Product &product = decoded(key);
        const QString own = product.productCode.trimmed();
        if (!own.isEmpty() && own.toLower() == wanted)
            return product;
    }
    return std::nullopt;
}

QList<std::pair<QString, QList<Product>>> ProductService::getGroupedByCategory() const
{
    QList<std::pair<QString, QList<Product>>> groups;
    // Holds each group's position and not a pointer, because appending a group can move the others
    // in memory.
    QHash<QString, qsizetype> index;
    for (const QString &key : m_products->keys()) {
        const Product &product = decoded(key);
        // Trimming only decides whether the name is blank. "Tea" and " Tea" therefore form
        // separate groups, while blank categories join products whose category really is
        // "Uncategorized".
        const QString name = product.category.trimmed().isEmpty() ? latin1(UncategorizedCategory)
                                                                  : product.category;
        auto it = index.constFind(name);
        if (it == index.constEnd()) {
            it = index.insert(name, groups.size());
            groups.append({name, {}});
        }
        groups[*it].second.append(product);
    }
    return groups;
}

// --- categories -------------------------------------------------------------------------------

QStringList ProductService::builtInCategories(const QString &businessType)
{
    // One entry, "Food", with no names.
    Q_UNUSED(businessType);
    return {};
}

// Reads leniently: a missing record, text that does not parse or a root that is not an object
// gives an empty map, and a business type whose value is not an array gets an empty list.
QMap<QString, QStringList> ProductService::getCustomCategoriesMap() const
{
    QMap<QString, QStringList> map;
    const std::optional<QByteArray> raw = m_categories->get(latin1(CategoriesKey));
    if (!raw)
        return map;
    const std::optional<JsonDocument> doc = JsonDocument::tryParse(*raw);
    if (!doc || !doc->root().isObject())
        return map;
    for (const auto &member : doc->root().members()) {
        QStringList names;
        if (member.value.isArray()) {
            for (JsonView element : member.value.elements())
                names.append(element.textForm());
        }
        map.insert(member.key(), names);
    }
    return map;
}

// Replaces the lists of all business types under one key, so callers pass the complete map from
// getCustomCategoriesMap() with their change applied, not just the type they edited.
void ProductService::saveCustomCategoriesMap(const QMap<QString, QStringList> &map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), QJsonArray::fromStringList(it.value()));
    m_categories->putValue(latin1(CategoriesKey), object);
}

void ProductService::addCategoryIfMissing(const QString &businessType, const QString &category)
{
    if (builtInCategories(businessType).contains(category))
        return;
    QMap<QString, QStringList> map = getCustomCategoriesMap();
    // A reference into the map, which creates an empty list for a new business type; the append
    // below therefore changes the map that is saved. A name already listed returns before any
    // write.
    QStringList &names = map[businessType];
    if (names.contains(category))
        return;
    names.append(category);
    saveCustomCategoriesMap(map);
}

void ProductService::addCustomCategory(const QString &businessType, const QString &category)
{
    if (category.isEmpty() || category == latin1(AllCategory))
        return;
    addCategoryIfMissing(businessType, category);
}

void ProductService::removeCustomCategory(const QString &businessType, const QString &category)
{
    QMap<QString, QStringList> map = getCustomCategoriesMap();
    auto it = map.find(businessType);
    if (it == map.end())
        return;
    it->removeOne(category);
    // A business type whose last name went is dropped, so no empty list is stored for it.
    if (it->isEmpty())
        map.erase(it);
    saveCustomCategoriesMap(map);
}

QStringList ProductService::getCategories(const std::optional<QString> &businessType,
                                          bool includeAll) const
{
    QStringList gathered;
    // Duplicates are matched exactly, while the sort below ignores case: "Tea" and "tea" both stay
    // and end up next to each other, in the order they were gathered.
    auto gather = [&gathered](const QString &name) {
        if (!gathered.contains(name))
            gathered.append(name);
    };
    if (businessType) {
        for (const QString &name : builtInCategories(*businessType))
            gather(name);
        for (const QString &name : getCustomCategoriesMap().value(*businessType))
            gather(name);
    }
    for (const QString &key : m_products->keys()) {
        const Product &product = decoded(key);
        if (businessType && product.businessType != *businessType)
            continue;
        const QString name = product.category.trimmed();
        if (!name.isEmpty())
            gather(name);
    }
    std::stable_sort(gathered.begin(), gathered.end(), [](const QString &a, const QString &b) {
        return a.toLower() < b.toLower();
    });
    // Added after sorting, so it stays first instead of falling among the other names.
    if (includeAll)
        gathered.prepend(latin1(AllCategory));
    return gathered;
}

void ProductService::deleteCategory(const QString &category,
                                    const std::optional<QString> &businessType)
{
    for (const Product &product : getAll()) {
        if (product.category != category || (businessType && product.businessType != *businessType))
            continue;
        // Each product is saved as its own step, with its own stamp and menu version change.
        // holdBatch() also puts "Uncategorized" on the custom list of that product's business type
        // if it is not there yet.
        save(product.copyWith({.category = latin1(UncategorizedCategory)}));
    }
    if (businessType) {
        removeCustomCategory(*businessType, category);
        return;
    }
    QMap<QString, QStringList> map = getCustomCategoriesMap();
    bool changed = false;
    // removeOne() stands on the left of || so that it runs for each list. With `changed` first,
    // the expression would stop calling it after the first hit and leave the name on later lists.
    for (QStringList &names : map)
        changed = names.removeOne(category) || changed;
    if (changed)
        saveCustomCategoriesMap(map);
}

int ProductService::countByCategory(const QString &category,
                                    const std::optional<QString> &businessType) const
{
    int count = 0;
    for (const QString &key : m_products->keys()) {
        const Product &product = decoded(key);
        // Compares the category exactly as stored, as deleteCategory() does, so the count matches
        // the products a delete would move.
        if (product.category == category && (!businessType || product.businessType == *businessType))
            ++count;
    }
    return count;
}

// --- stock ------------------------------------------------------------------------------------

void ProductService::adjustStock(const QString &productId, int delta, StockChangeReason reason,
                                 const std::optional<QString> &note,
                                 const std::optional<QString> &orderId)
{
    const std::optional<Product> product = getById(productId);
    if (!product || !product->trackInventory)
        return;
    // Widened to 64 bits so that adding delta cannot overflow before the result is clamped back
    // into the range of int.
    const qint64 stock = product->stockQuantity;
    // Never below 0: a sale of more than is left takes what is left. A count already below 0
    // (two tills sold the last units at once) is not raised by a sale.
    const qint64 floor = std::min<qint64>(stock, 0);
    // With stock 3 and delta -5 the sum -2 is clamped to 0, and holdBatch() records -3, the change
    // that really happened. With stock -2 and delta -1 the floor is -2, so the stock stays and no
    // movement is recorded. With stock -2 and delta +5 the result is 3.
    const qint64 next =
        std::clamp<qint64>(stock + delta, delta < 0 ? floor : std::numeric_limits<int>::min(),
                           std::numeric_limits<int>::max());
    save(product->copyWith({.stockQuantity = static_cast<int>(next)}),
         {.stockChangeReason = reason, .stockChangeNote = note, .relatedOrderId = orderId});
}

void ProductService::receiveStock(const QString &productId, int quantity,
                                  const std::optional<QString> &note)
{
    adjustStock(productId, quantity, StockChangeReason::restock, note);
}

void ProductService::recordCount(const QString &productId, int counted,
                                 const std::optional<QString> &note)
{
    const std::optional<Product> product = getById(productId);
    if (!product)
        return;
    // A count is turned into a difference, so the history shows what the recount changed: 12
    // stored and 9 counted gives -3. The 64-bit subtraction matters when the stored figure is
    // negative and the count is near the top of int. An untracked product is left alone by
    // adjustStock().
    const qint64 delta = qint64(counted) - product->stockQuantity;
    adjustStock(productId,
                static_cast<int>(std::clamp<qint64>(delta, std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max())),
                StockChangeReason::recount, note);
}

void ProductService::enableTracking(const QString &productId, int lowStockThreshold,
                                    int openingStock)
{
    const std::optional<Product> product = getById(productId);
    if (!product)
        return;
    // Tracking is switched on in the same save as the stock, and holdBatch() looks at the new
    // record, so the movement is recorded at once. It holds the difference from the figure already
    // stored: 4 before and 10 now gives +6, and equal figures give none.
    save(product->copyWith({.stockQuantity = openingStock,
                            .trackInventory = true,
                            .lowStockThreshold = lowStockThreshold}),
         {.stockChangeReason = StockChangeReason::initialStock});
}

QList<Product> ProductService::getLowStockProducts() const
{
    QList<Product> low;
    for (const QString &key : m_products->keys()) {
        const Product &product = decoded(key);
        // With a threshold of 5, stocks 1 to 4 are listed and 5 is not. Products at 0 or below are
        // left out, so this list does not cover what is sold out.
        if (product.trackInventory && product.stockQuantity > 0 &&
            product.stockQuantity < product.lowStockThreshold)
            low.append(product);
    }
    return low;
}
