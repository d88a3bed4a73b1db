#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

struct StoreChange;

class Store;

// The persistent list of records owed to the cloud account, in `vendorDataSyncQueueBox`:
// `pending_entity_keys` (the keys in the order first queued, each once) and `outbox_queued_at`
// (each key's first queued time, UTC ISO-8601). A key names a record and what is owed for it:
// "<kind>:<id>" for an upsert, "<kind>:<id>:delete" for a delete; it carries no data, the record
// is read afresh when the key is sent.
//
// Every operation reads and writes the store at once (durable when it returns), so operations
// that interleave never lose each other's keys. The queued keys are also kept in memory for
// owes(), asked at every copy that arrives: kept by this outbox's own writes, read again after
// any other write of the list (another Outbox over the store, a step given up). With the store not
// open reads are empty and writes do nothing; errors are logged on `vendor_data_sync` and never
// reach the caller.
class Outbox final
{
public:
    static constexpr auto BoxName = "vendorDataSyncQueueBox";
    static constexpr auto PendingKey = "pending_entity_keys";
    static constexpr auto QueuedAtKey = "outbox_queued_at";
    // Keys a restore left owed, apart from the queue (see restoredChange): read as queued, and
    // folded into the queue by its next write.
    static constexpr auto RestoredKey = "restored_entity_keys";
    // The account (its user id) the store's content is owed to, and the content of other
    // accounts, set aside under the prefix and their user id.
    static constexpr auto OwnerKey = "outbox_user_id";
    static constexpr auto SetAsidePrefix = "set_aside:";

    using StoreSource = std::function<Store *()>; // the store, or null when it is not open
    using Clock = std::function<QDateTime()>;     // UTC now

    // Null: the process-wide store of that name.
    explicit Outbox(StoreSource store = {});
    ~Outbox();
    Outbox(const Outbox &) = delete;
    Outbox &operator=(const Outbox &) = delete;

    [[nodiscard]] QStringList pending() const;
    [[nodiscard]] QJsonObject queuedAt() const;
    // Whether the upsert key of that record is queued (its delete key does not count).
    [[nodiscard]] bool contains(const QString &kind, const QString &id) const;
    // Whether this device still owes the account a change of the record: its upsert or its
    // delete key is queued, less a key whose dequeue an open batch has collected (sent and
    // accepted, not yet written off).
    [[nodiscard]] bool owes(const QString &kind, const QString &id) const;

    void enqueue(const QString &key);
    // Queues every key not yet queued, in their order, with one read and one durable write of
    // the list however many keys there are (a menu import queues 1,500 products).
    void enqueueAll(const QStringList &keys);
    // What a restore writes in its own step so that the records it brings are owed from the
    // moment it lands: the keys under RestoredKey (with any not folded yet), never the queue
    // itself, which may be written while the restore is built. Nothing when the store is not
    // open.
    [[nodiscard]] std::optional<StoreChange> restoredChange(const QStringList &keys) const;
    void dequeue(const QString &key);
    // How often the key was queued in this process: taken when a copy of the record is sent, so
    // that its answer takes the key off only while no newer change has queued it since.
    [[nodiscard]] quint64 generation(const QString &key) const { return m_generation.value(key); }
    // Dequeues the key unless it was queued again after `sentGeneration` was taken; returns
    // whether the sent copy is still the latest.
    bool dequeueSent(const QString &key, quint64 sentGeneration);

    // While a batch is open, dequeues are collected and written together by commitBatch(): one
    // durable write for many keys (a flush of a long queue). A key queued again after its
    // dequeue was collected stays. Keys whose dequeue is lost with the process are sent again,
    // which repeats a whole-record upsert or a delete by id: harmless.
    // Batches may overlap (a flush while a product batch is sent): the dequeues collected stay
    // collected until the last of them ends.
    void beginBatch() { ++m_batching; }
    void commitBatch();
    void endBatch()
    {
        commitBatch();
        if (m_batching > 0)
            --m_batching;
    }

    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Makes the store's content the given account's, before anything is sent for it. Content
    // without an owner becomes that account's; content another account filled is set aside for
    // that account (never sent to this one) and what was set aside for this account comes back.
    // One transaction. Errors are logged.
    void claimFor(const QString &userId);
    // Marks content without an owner as the given account's (the one signing out), so that the
    // next sign-in knows whose it is.
    void stampOwner(const QString &userId);
    // The deleted account's content goes: what the store holds for it and what was set aside.
    void dropFor(const QString &userId);
    [[nodiscard]] QString owner() const;

    [[nodiscard]] static QString upsertKey(const QString &kind, const QString &id);
    [[nodiscard]] static QString deleteKey(const QString &kind, const QString &id);

private:
    [[nodiscard]] Store *openStore() const;
    // The queued keys, from memory while the store's list has not changed behind this outbox.
    [[nodiscard]] const QSet<QString> &queuedKeys() const;
    void forgetQueued() const;

    void write(Store &store, const QStringList &keys, const QJsonObject &times);

    StoreSource m_store;
    Clock m_clock;
    int m_batching = 0; // open batches
    QHash<QString, quint64> m_generation; // enqueue calls per key in this process
    QHash<QString, quint64> m_collected;  // batched dequeues, with the generation they saw
    mutable QPointer<Store> m_watched;    // the store the keys in memory came from
    mutable std::optional<QSet<QString>> m_queued;
    mutable QList<QMetaObject::Connection> m_watches;
};
