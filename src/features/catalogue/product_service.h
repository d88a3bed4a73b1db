#pragma once

#include "core/enums/enums.h"
#include "core/storage/decoded_records.h"
#include "models/product.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class DeviceSyncBroadcaster;
class StockMovementService;
class Store;
class VendorDataPush;

// The catalogue: products in `productsBox` under their id, the custom category lists in
// `customCategoriesBox`, stock on products, the sample menu and the menu version.
//
// A local save stamps `updatedAt` (UTC, SyncClock's hybrid clock), hands the product to the cloud
// push (unless told not to) and broadcasts it to the other devices; inside a remote apply
// (SyncGuard) each product passes RemoteCopyRule's admit step (one it refuses still brings its
// stock figure, unless this device owes the product) and nothing is sent. Every save keeps the
// custom categories in step, records a stock movement when a tracked product's stock changed, and
// raises the menu version.
//
// Listings run in ascending id order (the store's key order). Decoded products are cached per key
// and dropped from the cache when the store signals a change of that key. All operations are
// synchronous: a write is durable when it returns and throws StoreError when the store fails.
class ProductService final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int menuVersion READ menuVersion NOTIFY menuVersionChanged)
public:
    static constexpr auto BoxName = "productsBox";
    static constexpr auto CategoriesBoxName = "customCategoriesBox";
    static constexpr auto CategoriesKey = "customCategories";
    static constexpr auto AllCategory = "All";
    static constexpr auto UncategorizedCategory = "Uncategorized";
    static constexpr auto DefaultBusinessType = "Food";
    static constexpr auto OwnerActor = "Owner";

    using Clock = std::function<QDateTime()>;     // now (UTC), for updatedAt stamps
    using ActorSource = std::function<QString()>; // the active staff member; empty: the owner

    static ProductService &instance();
    // Each null dependency means the process-wide one, looked up at each use.
    ProductService(Store &products, Store &categories, StockMovementService *movements = nullptr,
                   VendorDataPush *cloud = nullptr, DeviceSyncBroadcaster *devices = nullptr,
                   QObject *parent = nullptr);
    ~ProductService() override;

    void setClock(Clock clock);
    void setActorSource(ActorSource source);

    // --- store --------------------------------------------------------------------------------
    [[nodiscard]] QList<Product> getAll() const;
    [[nodiscard]] std::optional<Product> getById(const QString &id) const;
    [[nodiscard]] qsizetype count() const;
    // The stored product's map form (getById's product through toMap), kept until the product
    // changes: a download compares what it brings against it. Empty when none is stored.
    [[nodiscard]] QJsonObject storedMap(const QString &id) const;

    struct SaveOptions
    {
        bool syncToBackend = true; // false: no cloud push (the devices are still told)
        std::optional<StockChangeReason> stockChangeReason{};
        std::optional<QString> stockChangeNote{};
        std::optional<QString> relatedOrderId{};
    };
    // Stores the product with its category and its stock movement, then raises the menu version.
    void save(const Product &product, const SaveOptions &options);
    void save(const Product &product) { save(product, SaveOptions{}); }
    // Saves the products as one batch: the products, each one's category and stock movement and
    // the cloud account's outbox entries in one transaction (all or none; throws StoreError and
    // stores nothing when any of them cannot be written), then the devices told, and the menu
    // version raised once. A product listed twice ends as its last form.
    void saveAll(const QList<Product> &products, const SaveOptions &options);
    // A product made ready for saveAll: stamped (outside a remote apply) and encoded. A caller
    // that prepares a long batch a product at a time, between turns of the event loop, leaves
    // saveAll only the writes. Prepare and save under the same apply mark (SyncGuard).
    struct Prepared
    {
        Product record;
        QJsonObject map;
        QByteArray json;
    };
    [[nodiscard]] Prepared prepare(const Product &product) const;
    void saveAll(const QList<Prepared> &products, const SaveOptions &options);
    // saveAll whose one transaction is committed by a worker while the event loop goes on (a
    // menu import of 1,500 products); the products read as saved from the start. Throws
    // StoreError as saveAll does, with nothing stored.
    QCoro::Task<> saveAllInBackground(QList<Prepared> products, SaveOptions options);
    // Removes the product (stored or not), raises the menu version and, for a local delete, sends
    // the delete to the cloud account and the devices (stamped after the stored copy). Its stock
    // movements stay. A delete from elsewhere (under the remote mark, stamped `deletedAt`) goes
    // through the admit step: it removes nothing this device owes the account, nor a copy
    // stamped after it. Answers whether the product went.
    bool remove(const QString &productId, const std::optional<QDateTime> &deletedAt = std::nullopt);
    // Empties both catalogue stores and raises the menu version once; for a local delete each
    // product's delete then goes to the cloud account and the devices.
    void deleteAll();
    // Keeps the newest product of each name and category (case and surrounding spaces ignored)
    // and removes the others.
    void dedupeByNameAndCategory();

    [[nodiscard]] std::optional<Product> findByNameAndCategory(const QString &name,
                                                               const QString &category) const;
    [[nodiscard]] std::optional<Product> findByProductCode(const QString &code) const;
    // Category -> its products; blank categories under "Uncategorized"; groups in order of first
    // appearance.
    [[nodiscard]] QList<std::pair<QString, QList<Product>>> getGroupedByCategory() const;

    [[nodiscard]] int menuVersion() const { return m_menuVersion; }
    // The actor named in stock movements: the active staff member, else "Owner".
    [[nodiscard]] QString currentActorName() const;

    // --- categories ---------------------------------------------------------------------------
    // Built-ins, the custom list and the products' own categories of the business type (every
    // product when it is absent, and then no built-ins or custom names), sorted ignoring case.
    [[nodiscard]] QStringList
    getCategories(const std::optional<QString> &businessType = QString::fromLatin1(DefaultBusinessType),
                  bool includeAll = true) const;
    void addCustomCategory(const QString &businessType, const QString &category);
    // Moves the category's products (of the business type, or of every type) to "Uncategorized",
    // then takes the name off the custom lists.
    void deleteCategory(const QString &category, const std::optional<QString> &businessType);
    [[nodiscard]] int countByCategory(const QString &category,
                                      const std::optional<QString> &businessType) const;
    [[nodiscard]] static QStringList builtInCategories(const QString &businessType);

    // --- stock --------------------------------------------------------------------------------
    // Changes a tracked product's stock by delta for a reason; a negative delta never takes it
    // below 0 and never raises it (a count the account left below 0 stays as it is), a positive
    // one adds in full. Missing or untracked products are left alone.
    void adjustStock(const QString &productId, int delta, StockChangeReason reason,
                     const std::optional<QString> &note = std::nullopt,
                     const std::optional<QString> &orderId = std::nullopt);
    void receiveStock(const QString &productId, int quantity,
                      const std::optional<QString> &note = std::nullopt);
    void recordCount(const QString &productId, int counted,
                     const std::optional<QString> &note = std::nullopt);
    void enableTracking(const QString &productId, int lowStockThreshold, int openingStock);
    // Tracked products with 0 < stock < threshold.
    [[nodiscard]] QList<Product> getLowStockProducts() const;

    // --- sample menu --------------------------------------------------------------------------
    struct TrialRow
    {
        const char *name;
        double price;
        const char *category;
        FoodType foodType;
        int openingStock;
        int lowStockThreshold;
    };
    [[nodiscard]] static const QList<TrialRow> &trialMenuTable();
    // Saves the 52 sample dishes (marked trial) one after the other, without cloud push.
    void seedTrialProducts();

signals:
    void menuVersionChanged(int version);
    void productsChanged(const QString &productId); // a key was put or removed
    void categoriesChanged();                       // the custom categories were stored or cleared

private:
    [[nodiscard]] const Product &decoded(const QString &key) const;
    // Holds the batch's writes in the open step: products, categories, stock movements, the
    // cloud account's keys, and the devices told after the commit.
    void holdBatch(const QList<Prepared> &given, const SaveOptions &options);
    // The copies from elsewhere RemoteCopyRule's admit step takes (see the class comment).
    [[nodiscard]] QList<Prepared> admitRemote(const QList<Prepared> &products) const;
    // Removes the product and raises the menu version; nothing is sent.
    void erase(const QString &productId);
    [[nodiscard]] QMap<QString, QStringList> getCustomCategoriesMap() const;
    void saveCustomCategoriesMap(const QMap<QString, QStringList> &map);
    void addCategoryIfMissing(const QString &businessType, const QString &category);
    void removeCustomCategory(const QString &businessType, const QString &category);
    void raiseMenuVersion();
    [[nodiscard]] StockMovementService &movements() const;
    [[nodiscard]] VendorDataPush &cloud() const;
    [[nodiscard]] DeviceSyncBroadcaster &devices() const;

    Store *m_products;
    Store *m_categories;
    StockMovementService *m_movements;
    VendorDataPush *m_cloud;
    DeviceSyncBroadcaster *m_devices;
    Clock m_clock;
    ActorSource m_actor;
    int m_menuVersion = 0;
    DecodedRecords<Product> m_records;
};
