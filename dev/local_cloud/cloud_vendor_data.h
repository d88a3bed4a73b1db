#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

#include <optional>

struct sqlite3;

// Each account's vendor data on the local cloud, kept in one SQLite file (":memory:" keeps it
// for the process only): the records (tables, floors, products, rooms, stays, orders) by kind
// and id, and the events (stock movements, drawer counts, audit entries) by kind and id.
//
// An upsert of a record answers {"applied": false}, with the stored copy as "current", when the
// stored copy stands: the incoming one is older, carries no usable "updatedAt" while the stored
// one does, or is stamped more than five minutes ahead of this clock. A copy of an order
// (running, a let-go draft, paid or cancelled) meets the account's copy by the tills' own rule
// (OrderMerge::receive; the account holds a closed bill as final, and a let-go draft as the
// tombstone of the empty copy it closed). A copy taken is answered {"applied": true}; else the
// answer is {"applied": false} with the account's copy as "current", "currentStatus" and
// "currentUpdatedAt", and when the account joined the copy's units into its own, that joined
// copy is what it stores and answers. A paid copy over a cancelled bill stands: money was taken.
// A paid copy of another settle (another "billedAt") of a bill stored paid is refused and kept
// on the stored copy under "alsoSettled" ({"billedAt", "paymentEntries", "finalTotal"}), so
// every device reading the bill learns it was settled twice. Every close the account stores is
// news, and an order keeps the void and refund state recorded on it, and its "alsoSettled". Stock
// travels as movements: a tracked product's "stockQuantity" is the account's own, changed once
// by each stock movement it accepts, and a product upsert does not overwrite it. The bootstrap
// answers every record of the account,
// the running orders (neither paid nor cancelled, each a whole order) as "activeOrders", and
// the news of orders that ended since the cursor a device gives ("since"; without one, the
// latest news): the closed copies as "closedOrders", the deleted ones as "deletedOrders"
// ({"orderId", "updatedAt"}), and the cursor to give next time as "newsCursor" (text). The void
// and refund state of an order the account does not hold is refused (404). History reads answer
// pages of the closed orders, audit entries and stock movements between "from" and "to", and
// the stays (each with "ordersTotal" and "ordersCount" of its orders neither voided nor
// cancelled) and drawer counts.
class CloudVendorData final
{
public:
    struct Answer
    {
        int status = 200;
        QJsonObject body;
    };

    // Opens or creates the file; throws std::runtime_error when it cannot.
    explicit CloudVendorData(const QString &databasePath = QStringLiteral(":memory:"));
    ~CloudVendorData();
    CloudVendorData(const CloudVendorData &) = delete;
    CloudVendorData &operator=(const CloudVendorData &) = delete;

    // The answer to a "/vendor-data/..." request of that account; none for a path it does not
    // keep. An upsert whose fields are of the wrong kind for the tills' records (a table number
    // as text, an order's items not a list) answers 400 and is not kept.
    std::optional<Answer> answer(const QString &account, const QByteArray &method,
                                 const QString &path, const QUrlQuery &query,
                                 const QJsonObject &body);

    Answer upsert(const QString &account, const QString &kind, const QJsonObject &map);
    Answer remove(const QString &account, const QString &kind, const QJsonObject &body);
    Answer updateVoidRefundState(const QString &account, const QJsonObject &state);
    [[nodiscard]] QJsonObject bootstrap(const QString &account,
                                        std::optional<qint64> since = std::nullopt) const;
    [[nodiscard]] QJsonObject history(const QString &account, const QString &kind,
                                      const QUrlQuery &query) const;
    // A stay's folio: "orders" (its room-service orders, by booking, or by room and time for
    // orders without one, oldest first), "ordersDue" (the open ones' totals) and "roomCharge"
    // (the charge fixed at check-out, else the nights booked so far at its rate). 404 for a stay
    // the account does not hold.
    [[nodiscard]] Answer folio(const QString &account, const QString &bookingId) const;
    [[nodiscard]] std::optional<QJsonObject> record(const QString &account, const QString &kind,
                                                    const QString &id) const;
    // The account whose tables hold this QR token, read from the tables alone (an index); none
    // for an empty or unknown token, and none for a token that tables of several accounts held
    // when the file was opened (from before tokens were checked: it places no order for good,
    // and its owners print new codes). A token belongs to one account: a table upsert naming
    // another account's token is refused ({"applied": false}, "detail", and the account's own
    // copy as "current" when it holds one), so the till drops it from its queue.
    [[nodiscard]] std::optional<QString> accountOfTableToken(const QString &token) const;
    // The account's table of that number.
    [[nodiscard]] std::optional<QJsonObject> table(const QString &account, int number) const;

private:
    // An order's copy meets what the account holds of the order by the tills' own rule
    // (OrderMerge::receive), and the decision is stored whole with its news.
    Answer upsertOrder(const QString &account, const QString &id, const QJsonObject &map);
    // A product keeps the account's stock figure while it is tracked: the figure changes only by
    // the stock movements the account accepts (a new product starts at the sum of those it
    // already holds). An untracked product's figure is taken as it comes.
    Answer upsertProduct(const QString &account, const QJsonObject &map);
    // A movement the account does not hold yet changes its product's stock by its delta, once
    // per movement id.
    Answer upsertStockMovement(const QString &account, const QJsonObject &map);
    // A paid copy of another settle, refused: noted on the stored copy under "alsoSettled".
    void keepOtherSettle(const QString &account, const QString &id, QJsonObject stored,
                         const QJsonObject &refused);
    void put(const QString &account, const QString &kind, const QString &id, const QString &at,
             const QJsonObject &map);
    [[nodiscard]] QList<QJsonObject> ordersOf(const QString &account,
                                              const QJsonObject &stay) const;
    [[nodiscard]] QList<QJsonObject> all(const QString &account, const QString &kind) const;
    void exec(const char *sql) const;
    // An order closed or deleted here (deletedAt empty for a close).
    void noteOrderNews(const QString &account, const QString &id, const QString &deletedAt);
    [[nodiscard]] QJsonObject orderNews(const QString &account, std::optional<qint64> since) const;

    sqlite3 *m_db = nullptr;
};
