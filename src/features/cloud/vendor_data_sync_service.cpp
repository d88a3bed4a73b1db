#include "features/cloud/vendor_data_sync_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/iso_time.h"
#include "core/utils/signal_await.h"
#include "features/cloud/cloud_session.h"
#include "features/cloud/session_epoch.h"
#include "features/cloud/vendor_data_api.h"
#include "models/restaurant_order.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(vendorSyncLog, "vendor_data_sync")

namespace {

QString errorText(const std::exception_ptr &error)
{
    return AppException::from(error).message();
}

// The word a log line names a record kind with.
QString wordOf(const QString &kind)
{
    if (kind == u"table"_s)
        return u"Table"_s;
    if (kind == u"floor"_s)
        return u"Floor"_s;
    if (kind == u"product"_s)
        return u"Product"_s;
    if (kind == u"room"_s)
        return u"Room"_s;
    if (kind == u"room_booking"_s)
        return u"Room booking"_s;
    if (kind == u"order"_s)
        return u"Order"_s;
    return kind;
}

QString eventFailurePrefix(const QString &kind)
{
    if (kind == u"activity_log"_s)
        return u"Activity log sync failed, queued for retry: "_s;
    if (kind == u"stock_movement"_s)
        return u"Stock movement sync failed, queued for retry: "_s;
    if (kind == u"cash_reconciliation"_s)
        return u"Cash reconciliation sync failed, queued for retry: "_s;
    if (kind == u"cash_out"_s)
        return u"Cash-out sync failed, queued for retry: "_s;
    return u"Void/refund state sync failed, queued for retry: "_s;
}

bool isClosedWord(const QString &status)
{
    return status == u"paid"_s || status == u"cancelled"_s;
}

// A discarded draft's closed copy: cancelled, without lines or payments. It never takes the
// place of a running copy the account holds: that copy has lines saved elsewhere after the draft
// was let go, and they stand.
bool isDiscardedDraft(const QJsonObject &order)
{
    return order.value(u"status"_s).toString() == u"cancelled"_s &&
           order.value(u"items"_s).toArray().isEmpty() &&
           order.value(u"paymentEntries"_s).toArray().isEmpty();
}

// A refused answer is taken here only as the account's copy of that very order, read whole and
// of the status the answer says; a bare status word, another record's copy or one that cannot
// be read changes nothing.
bool isCopyOf(const QString &orderId, const QString &status, const std::optional<QJsonObject> &copy)
{
    if (!copy || copy->value(u"orderId"_s).toString() != orderId ||
        copy->value(u"status"_s).toString() != status)
        return false;
    try {
        const JsonDocument doc = JsonDocument::fromObject(*copy);
        (void)RestaurantOrder::fromMap(doc.root());
        return true;
    } catch (...) {
        return false;
    }
}

// An answer that arrives after the session it was asked under ended changes nothing: what it
// answered stays owed, to be sent again under the next session.
bool sessionEnded(quint64 session)
{
    if (SessionEpoch::instance().isCurrent(session))
        return false;
    qCInfo(vendorSyncLog).noquote()
        << u"A push was answered after its session ended: nothing of the answer was applied"_s;
    return true;
}

bool isEventKind(const QString &kind)
{
    return kind == u"void_refund"_s || kind == u"activity_log"_s ||
           kind == u"cash_reconciliation"_s || kind == u"stock_movement"_s || kind == u"cash_out"_s;
}

} // namespace

VendorDataSyncService &VendorDataSyncService::instance()
{
    static VendorDataSyncService *service = new VendorDataSyncService(nullptr, {}, {}, qApp);
    return *service;
}

void VendorDataSyncService::registerAsPush()
{
    VendorDataPush::setInstance(&instance());
}

VendorDataSyncService::VendorDataSyncService(ApiClient *client, Outbox::StoreSource store,
                                             SessionCheck session, QObject *parent)
    : QObject(parent), m_store(store ? std::move(store) : Outbox::StoreSource([] {
        return HiveService::box(QString::fromLatin1(Outbox::BoxName));
    })),
      m_outbox(m_store), m_repository(client ? *client : ApiClient::client()),
      m_session(std::move(session))
{
    if (!m_session)
        m_session = [] { return CloudSession::isSignedIn(); };
    m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

VendorDataSyncService::~VendorDataSyncService() = default;

void VendorDataSyncService::setLookup(const QString &kind, Lookup lookup)
{
    m_lookups.insert(kind, std::move(lookup));
}

Store *VendorDataSyncService::openStore() const
{
    Store *store = m_store();
    return store && store->isOpen() ? store : nullptr;
}

// --- the owners' push ---------------------------------------------------------------------

void VendorDataSyncService::pushOrder(const QString &orderId, const QJsonObject &order)
{
    if (AtomicStep::current()) {
        // Owed from the step's own transaction, with the map as the order's snapshot: a paid
        // order is sent even when the process ends before the send starts.
        m_outbox.enqueue(Outbox::upsertKey(u"order"_s, orderId));
        saveOrderSnapshot(order);
    }
    AtomicStep::afterCommit([this, orderId, order] { sendOrder(orderId, order); });
}

void VendorDataSyncService::pushTable(int tableNumber, const QJsonObject &table)
{
    pushRecordAfterStep(u"table"_s, QString::number(tableNumber), table);
}

void VendorDataSyncService::deleteTable(int tableNumber)
{
    AtomicStep::afterCommit([this, tableNumber] {
        sendDelete(u"table"_s, QString::number(tableNumber));
    });
}

QCoro::Task<> VendorDataSyncService::pushFloor(const QString &floorId, const QJsonObject &floor)
{
    const QString kind = u"floor"_s;
    co_await sendRecord(kind, floorId, floor);
}

QCoro::Task<> VendorDataSyncService::deleteFloor(const QString &floorId)
{
    const QString kind = u"floor"_s;
    co_await sendDelete(kind, floorId);
}

void VendorDataSyncService::pushProduct(const QString &productId, const QJsonObject &product)
{
    pushRecordAfterStep(u"product"_s, productId, product);
}

void VendorDataSyncService::pushProducts(const QList<std::pair<QString, QJsonObject>> &products)
{
    if (products.size() == 1) {
        pushProduct(products.first().first, products.first().second);
        return;
    }
    pushRecordsAfterStep(u"product"_s, products);
}

void VendorDataSyncService::deleteProduct(const QString &productId)
{
    AtomicStep::afterCommit([this, productId] { sendDelete(u"product"_s, productId); });
}

void VendorDataSyncService::pushRoom(const QString &roomNumber, const QJsonObject &room)
{
    pushRecordAfterStep(u"room"_s, roomNumber, room);
}

void VendorDataSyncService::deleteRoom(const QString &roomNumber)
{
    AtomicStep::afterCommit([this, roomNumber] { sendDelete(u"room"_s, roomNumber); });
}

void VendorDataSyncService::pushRoomBooking(const QString &bookingId, const QJsonObject &stay)
{
    pushRecordAfterStep(u"room_booking"_s, bookingId, stay);
}

void VendorDataSyncService::deleteRoomBooking(const QString &bookingId)
{
    AtomicStep::afterCommit([this, bookingId] { sendDelete(u"room_booking"_s, bookingId); });
}

void VendorDataSyncService::pushActivityLogEntry(const QJsonObject &entry)
{
    pushEventAfterStep(u"activity_log"_s, entry);
}

void VendorDataSyncService::pushStockMovement(const QJsonObject &movement)
{
    pushEventAfterStep(u"stock_movement"_s, movement);
}

void VendorDataSyncService::pushStockMovements(const QList<QJsonObject> &movements)
{
    if (movements.size() == 1) {
        pushStockMovement(movements.first());
        return;
    }
    if (movements.isEmpty())
        return;
    const QString kind = u"stock_movement"_s;
    // Queued before anything is sent, in one write (inside a step, in the step's transaction).
    const QStringList ids = queueEvents(kind, movements);
    AtomicStep::afterCommit([this, ids, kind, movements] { sendQueuedEvents(ids, kind, movements); });
}

void VendorDataSyncService::pushCashReconciliation(const QJsonObject &count)
{
    pushEventAfterStep(u"cash_reconciliation"_s, count);
}

void VendorDataSyncService::pushCashOut(const QJsonObject &cashOut)
{
    pushEventAfterStep(u"cash_out"_s, cashOut);
}

void VendorDataSyncService::pushVoidRefundState(const QJsonObject &state)
{
    pushEventAfterStep(u"void_refund"_s, state);
}

void VendorDataSyncService::pushRecordAfterStep(const QString &kind, const QString &id,
                                                const QJsonObject &map)
{
    // Inside a step the key is queued in the step's transaction; the send follows its commit.
    if (AtomicStep::current())
        m_outbox.enqueue(Outbox::upsertKey(kind, id));
    AtomicStep::afterCommit([this, kind, id, map] { sendRecord(kind, id, map); });
}

void VendorDataSyncService::pushRecordsAfterStep(
    const QString &kind, const QList<std::pair<QString, QJsonObject>> &records)
{
    if (records.isEmpty())
        return;
    // Every key in one write of the outbox (inside a step, in the step's transaction).
    QStringList keys;
    keys.reserve(records.size());
    for (const auto &record : records)
        keys.append(Outbox::upsertKey(kind, record.first));
    m_outbox.enqueueAll(keys);
    AtomicStep::afterCommit([this, kind, records] { sendQueuedRecords(kind, records); });
}

void VendorDataSyncService::pushEventAfterStep(const QString &kind, const QJsonObject &payload)
{
    // Inside a step the event is queued in the step's transaction, with the change it records;
    // the send follows the commit.
    if (AtomicStep::current()) {
        const QString id = queueEvent(kind, payload);
        AtomicStep::afterCommit(
            [this, id, kind, payload] { sendQueuedEvent(id, kind, payload); });
        return;
    }
    sendEvent(kind, payload);
}

// --- sending ------------------------------------------------------------------------------

QCoro::Task<> VendorDataSyncService::sendRecord(QString kind, QString id, QJsonObject map)
{
    m_outbox.enqueue(Outbox::upsertKey(kind, id)); // before anything is sent: survives a failure
                                                   // or a restart
    QCoro::Task<bool> sending = sendQueuedRecord(kind, id, map);
    co_await std::move(sending);
}

QCoro::Task<bool> VendorDataSyncService::sendQueuedRecord(QString kind, QString id,
                                                          QJsonObject map)
{
    const QString key = Outbox::upsertKey(kind, id);
    const quint64 sent = m_outbox.generation(key);
    const quint64 session = SessionEpoch::instance().current();
    if (!co_await m_session())
        co_return false; // owed until the next sign-in
    std::exception_ptr error;
    try {
        const RecordUpsertResult result = co_await m_repository.upsertRecord(kind, map);
        if (sessionEnded(session))
            co_return false;
        if (result.applied) {
            m_outbox.dequeueSent(key, sent); // a change made meanwhile stays owed
            co_return true;
        }
        // The account holds a newer copy: it stands, and is taken here at once. Kept queued it
        // would be refused at every flush for ever. A change made here while this copy
        // travelled stays owed.
        m_outbox.dequeueSent(key, sent);
        qCInfo(vendorSyncLog).noquote()
            << wordOf(kind) + u" "_s + id +
                   u" push rejected by write-ordering guard — the account's newer copy stands"_s;
        if (m_refusedCopy)
            m_refusedCopy(kind, id, result.current);
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (sessionEnded(session))
        co_return false;
    m_outbox.enqueue(key);
    qCWarning(vendorSyncLog).noquote()
        << wordOf(kind) + u" sync failed, queued for retry: "_s + errorText(error);
    co_return false;
}

QCoro::Task<> VendorDataSyncService::sendQueuedRecords(
    QString kind, QList<std::pair<QString, QJsonObject>> records)
{
    if (!co_await m_session())
        co_return; // owed until the next sign-in
    // SendWindow at a time (the connections a host gets), and taken off the queue in batches:
    // one write of the outbox per BatchSize records instead of one per record.
    m_outbox.beginBatch();
    auto endBatch = qScopeGuard([this] { m_outbox.endBatch(); });
    qsizetype sinceCommit = 0;
    for (qsizetype first = 0; first < records.size(); first += SendWindow) {
        std::vector<QCoro::Task<bool>> window;
        for (qsizetype i = first; i < std::min(first + SendWindow, records.size()); ++i)
            window.push_back(sendQueuedRecord(kind, records.at(i).first, records.at(i).second));
        bool failed = false;
        for (QCoro::Task<bool> &sending : window)
            failed = !co_await std::move(sending) || failed;
        if (failed)
            co_return; // the rest stay queued for the next flush
        sinceCommit += qsizetype(window.size());
        if (sinceCommit >= BatchSize) {
            m_outbox.commitBatch();
            sinceCommit = 0;
        }
    }
}

QCoro::Task<> VendorDataSyncService::sendOrder(QString orderId, QJsonObject order)
{
    const QString key = Outbox::upsertKey(u"order"_s, orderId);
    const QString ownStatus = order.value(u"status"_s).toString();
    // A running copy of an order closed here is never sent: its closed copy is owed instead
    // (kept as the snapshot by the close). Of a bill closed here from elsewhere nothing is owed:
    // a running copy still queued for it (the till stopped before the key left) leaves.
    if (!isClosedWord(ownStatus) && m_closedHere && m_closedHere(orderId)) {
        if (const std::optional<QJsonObject> owed = getOrderSnapshot(orderId);
            owed && !isClosedWord(owed->value(u"status"_s).toString())) {
            m_outbox.dequeue(key);
            clearOrderSnapshot(orderId);
        }
        co_return;
    }
    m_outbox.enqueue(key);
    const quint64 sent = m_outbox.generation(key);
    // A copy overtaken while it travelled (the bill was settled meanwhile, which queued its
    // closed copy) leaves the key and the snapshot to the newer copy: written back, it would
    // put a running copy in place of the closed one, which is never sent.
    const auto overtaken = [this, &key, sent] { return m_outbox.generation(key) != sent; };
    const quint64 session = SessionEpoch::instance().current();
    // An answer of an ended session leaves the copy owed, as a failed send does.
    const auto keepOwed = [&] {
        if (!overtaken()) {
            m_outbox.enqueue(key);
            saveOrderSnapshot(order);
        }
    };
    if (!co_await m_session()) {
        if (!overtaken())
            saveOrderSnapshot(order); // sent from the snapshot should the order be gone by then
        co_return;
    }
    // A closed copy refused in favour of a running one is sent once more, stamped after it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<OrderUpsertResult> answered;
        std::exception_ptr error;
        try {
            answered = co_await m_repository.upsertOrder(order);
        } catch (...) {
            error = std::current_exception();
        }
        if (sessionEnded(session)) {
            keepOwed();
            co_return;
        }
        if (error) {
            qCWarning(vendorSyncLog).noquote()
                << u"Order sync failed, queued for retry: "_s + errorText(error);
            if (!overtaken()) {
                m_outbox.enqueue(key);
                saveOrderSnapshot(order);
            }
            co_return;
        }
        const OrderUpsertResult &result = *answered;
        // The account holds the order now: its void or refund state kept aside may follow.
        if (result.applied || result.currentStatus)
            releaseHeldState(orderId);
        if (result.applied) {
            // A change made while this copy travelled keeps its key and its snapshot.
            if (m_outbox.dequeueSent(key, sent))
                clearOrderSnapshot(orderId);
            co_return;
        }
        const QString current = result.currentStatus.value_or(QString());
        if (result.currentStatus && current == u"paid"_s && ownStatus == u"paid"_s &&
            IsoTime::parse(order.value(u"billedAt"_s).toString())) {
            // Another paid copy stands at the account: this settle's own, sent before, or
            // another device's settle of the same bill (two tills' hybrid clocks can stamp both
            // alike). The account's copy tells which: the one its answer carries, else the one
            // its history files.
            std::optional<QJsonObject> standing;
            std::exception_ptr readError;
            if (result.current && result.current->value(u"orderId"_s).toString() == orderId &&
                result.current->value(u"billedAt"_s).isString()) {
                standing = result.current;
            } else {
                try {
                    standing = co_await accountCopyOf(order);
                } catch (...) {
                    readError = std::current_exception();
                }
            }
            if (sessionEnded(session)) {
                keepOwed();
                co_return;
            }
            if (readError) {
                qCWarning(vendorSyncLog).noquote()
                    << u"Order sync failed, queued for retry: "_s + errorText(readError);
                if (!overtaken()) {
                    m_outbox.enqueue(key);
                    saveOrderSnapshot(order);
                }
                co_return;
            }
            if (standing && isOtherSettle(order, *standing)) {
                qCWarning(vendorSyncLog).noquote()
                    << u"Order "_s + orderId +
                           u" push rejected — the account holds it paid by another settle: "
                           "the bill was settled twice"_s;
                if (m_outbox.dequeueSent(key, sent))
                    clearOrderSnapshot(orderId);
                emit settledTwice(orderId, order, *standing);
                // The settle that stands is one more arrival of the account's close: what it
                // billed is known here from then on.
                if (m_refusedCopy)
                    m_refusedCopy(u"order"_s, orderId, *standing);
                co_return;
            }
        }
        if (result.currentStatus && current == ownStatus) {
            qCInfo(vendorSyncLog).noquote()
                << u"Order "_s + orderId +
                       u" push rejected but Postgres already has the intended status ("_s +
                       ownStatus + u") — treating as applied"_s;
            if (m_outbox.dequeueSent(key, sent))
                clearOrderSnapshot(orderId);
            // A running copy refused all the same: the account's newer one is taken at once.
            if (!isClosedWord(ownStatus) && m_refusedCopy)
                m_refusedCopy(u"order"_s, orderId, result.current);
            co_return;
        }
        const QString refusal = u"Order "_s + orderId + u" push rejected — Postgres has status="_s +
                                (result.currentStatus ? current : u"null"_s) +
                                u", this device sent status="_s + ownStatus + u"."_s;
        // The bill was settled or cancelled here while the account holds it running (or
        // cancelled, while the money was taken here): the closed copy must win.
        const bool oursWins =
            isClosedWord(ownStatus) && !isDiscardedDraft(order) &&
            (!isClosedWord(current) || (ownStatus == u"paid"_s && current == u"cancelled"_s));
        if (oursWins && attempt == 0) {
            QDateTime stamp = m_clock().toUTC();
            if (result.currentUpdatedAt && *result.currentUpdatedAt >= stamp)
                stamp = result.currentUpdatedAt->toUTC().addMSecs(1);
            order.insert(u"updatedAt"_s, IsoTime::format(stamp));
            if (!overtaken())
                saveOrderSnapshot(order);
            qCInfo(vendorSyncLog).noquote() << refusal + u" Sent again with a fresh stamp."_s;
            continue;
        }
        if (oursWins) {
            qCInfo(vendorSyncLog).noquote() << refusal + u" Kept queued for retry."_s;
            if (!overtaken()) {
                m_outbox.enqueue(key);
                saveOrderSnapshot(order);
            }
            co_return;
        }
        // The account's copy stands. It is one more arrival of the account's copy, and the
        // running orders' owner decides on it as on any other (a running copy, a close the
        // account holds final, a let-go); only a copy of this very order, readable and as the
        // answer says, is handed over, else the account's data is downloaded.
        qCInfo(vendorSyncLog).noquote() << refusal + u" The account's copy stands."_s;
        const bool readable = !result.currentStatus || isCopyOf(orderId, current, result.current);
        if (m_outbox.dequeueSent(key, sent))
            clearOrderSnapshot(orderId);
        if (!m_refusedCopy)
            co_return;
        if (readable && result.current) {
            m_refusedCopy(u"order"_s, orderId, result.current);
        } else {
            if (isClosedWord(current))
                qCWarning(vendorSyncLog).noquote()
                    << u"Order "_s + orderId + u" is "_s + current +
                           u" at the account, but its answer carries no readable copy of it: "
                           "not closed here, the account's data is downloaded"_s;
            m_refusedCopy(u"order"_s, orderId, std::nullopt); // no copy: a download brings it
        }
        co_return;
    }
}

QCoro::Task<std::optional<QJsonObject>>
VendorDataSyncService::accountCopyOf(const QJsonObject &order)
{
    // The account files closed orders by their creation time; a day either side, since a time
    // without a zone may be read in another one.
    const std::optional<QDateTime> created = IsoTime::parse(order.value(u"createdAt"_s).toString());
    if (!created || !created->isValid())
        co_return std::nullopt;
    const QString orderId = order.value(u"orderId"_s).toString();
    constexpr int MaxPages = 25;
    for (int page = 0; page < MaxPages; ++page) {
        const QList<QJsonObject> found = co_await m_repository.fetchOrderHistory(
            created->addDays(-1), created->addDays(1), page);
        for (const QJsonObject &copy : found) {
            if (copy.value(u"orderId"_s).toString() == orderId)
                co_return copy;
        }
        if (found.size() < VendorDataApi::PageSize)
            break;
    }
    co_return std::nullopt;
}

bool VendorDataSyncService::isOtherSettle(const QJsonObject &own, const QJsonObject &account)
{
    if (account.value(u"status"_s).toString() != u"paid"_s)
        return false;
    const std::optional<QDateTime> ours = IsoTime::parse(own.value(u"billedAt"_s).toString());
    const std::optional<QDateTime> theirs =
        IsoTime::parse(account.value(u"billedAt"_s).toString());
    return ours && theirs && ours->isValid() && theirs->isValid() && *ours != *theirs;
}

QCoro::Task<> VendorDataSyncService::sendDelete(QString kind, QString id)
{
    const QString key = Outbox::deleteKey(kind, id);
    const quint64 session = SessionEpoch::instance().current();
    if (!co_await m_session()) {
        m_outbox.enqueue(key);
        co_return;
    }
    std::exception_ptr error;
    try {
        co_await m_repository.remove(kind, id);
        if (sessionEnded(session)) {
            m_outbox.enqueue(key);
            co_return;
        }
        m_outbox.dequeue(key);
        if (kind == u"order"_s)
            clearOrderSnapshot(id);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    qCWarning(vendorSyncLog).noquote()
        << wordOf(kind) + u" delete sync failed, queued for retry: "_s + errorText(error);
    m_outbox.enqueue(key);
}

QCoro::Task<bool> VendorDataSyncService::sendEventNow(const QString &kind,
                                                      const QJsonObject &payload)
{
    if (kind == u"void_refund"_s)
        co_return co_await m_repository.updateOrderVoidRefundState(payload);
    if (kind == u"activity_log"_s)
        co_await m_repository.upsertActivityLogEntry(payload);
    else if (kind == u"cash_reconciliation"_s)
        co_await m_repository.upsertCashReconciliation(payload);
    else if (kind == u"cash_out"_s)
        co_await m_repository.upsertCashOut(payload);
    else if (kind == u"stock_movement"_s)
        co_await m_repository.upsertStockMovement(payload);
    co_return true;
}

bool VendorDataSyncService::waitsForItsOrder(const QString &kind, const QJsonObject &payload) const
{
    return kind == u"void_refund"_s &&
           m_outbox.owes(u"order"_s, payload.value(u"orderId"_s).toString());
}

void VendorDataSyncService::keepAside(const QString &id, const QJsonObject &payload,
                                      quint64 releasesBefore)
{
    // An order sent while this state travelled may be the one it belongs to: the state is tried
    // again at the next flush instead.
    if (m_releases != releasesBefore)
        return;
    qCInfo(vendorSyncLog).noquote()
        << u"Void/refund state of order "_s + payload.value(u"orderId"_s).toString() +
               u" kept until the order itself is sent: the account does not hold it"_s;
    markHeld([&id](const QJsonObject &event) { return event.value(u"id"_s).toString() == id; },
             true);
}

void VendorDataSyncService::releaseHeldState(const QString &orderId)
{
    ++m_releases;
    markHeld(
        [&orderId](const QJsonObject &event) {
            return event.value(u"kind"_s).toString() == u"void_refund"_s &&
                   event.value(u"payload"_s).toObject().value(u"orderId"_s).toString() == orderId;
        },
        false);
}

void VendorDataSyncService::markHeld(const std::function<bool(const QJsonObject &)> &which,
                                     bool held)
{
    Store *store = openStore();
    if (!store)
        return;
    try {
        const QString key = QString::fromLatin1(PendingEventsKey);
        QJsonArray events = store->value(key).toArray();
        bool changed = false;
        for (qsizetype i = 0; i < events.size(); ++i) {
            QJsonObject event = events.at(i).toObject();
            if (!which(event) || event.value(HeldKey).toBool() == held)
                continue;
            if (held)
                event.insert(HeldKey, true);
            else
                event.remove(HeldKey);
            events.replace(i, event);
            changed = true;
        }
        if (changed)
            store->putValue(key, events);
    } catch (...) {
        qCWarning(vendorSyncLog).noquote()
            << u"Marking queued events failed: "_s + errorText(std::current_exception());
    }
}

QCoro::Task<> VendorDataSyncService::sendEvent(QString kind, QJsonObject payload)
{
    // Queued before anything is sent: an event survives a failure, or the app closing while
    // it travels.
    const QString id = queueEvent(kind, payload);
    co_await sendQueuedEvent(id, kind, payload);
}

QCoro::Task<> VendorDataSyncService::sendQueuedEvent(QString id, QString kind,
                                                     QJsonObject payload)
{
    const quint64 session = SessionEpoch::instance().current();
    if (waitsForItsOrder(kind, payload))
        co_return; // sent by the flush, after the order
    if (!co_await m_session())
        co_return; // owed until the next sign-in
    std::exception_ptr error;
    bool taken = true;
    const quint64 releases = m_releases;
    try {
        taken = co_await sendEventNow(kind, payload);
    } catch (...) {
        error = std::current_exception();
    }
    if (sessionEnded(session))
        co_return; // stays queued
    if (error) {
        qCWarning(vendorSyncLog).noquote() << eventFailurePrefix(kind) + errorText(error);
        co_return; // stays queued for the next replay
    }
    if (!taken) {
        keepAside(id, payload, releases);
        co_return;
    }
    removeEvents({id});
    eventAccepted(kind, payload);
}

void VendorDataSyncService::eventAccepted(const QString &kind, const QJsonObject &payload)
{
    if (kind == u"void_refund"_s && m_voidRefundAccepted)
        m_voidRefundAccepted(payload);
}

// --- flush --------------------------------------------------------------------------------

QCoro::Task<> VendorDataSyncService::flushPending()
{
    if (m_flushing) {
        m_flushAgain = true; // keys queued since the running flush took its copy get a pass
        co_await SignalAwait(this, &VendorDataSyncService::flushFinished);
        co_return;
    }
    m_flushing = true;
    do {
        m_flushAgain = false;
        try {
            co_await flushOnce();
        } catch (...) {
            qCWarning(vendorSyncLog).noquote()
                << u"Vendor data flush failed: "_s + errorText(std::current_exception());
        }
    } while (m_flushAgain);
    m_flushing = false;
    Q_EMIT flushFinished();
}

QCoro::Task<> VendorDataSyncService::flushPendingNow(std::chrono::milliseconds timeout)
{
    QPointer self(this);
    flushPending(); // runs on by itself; its end is announced through flushFinished
    if (!self || !m_flushing)
        co_return;
    const auto finished =
        co_await SignalAwait(this, &VendorDataSyncService::flushFinished, timeout);
    if (!self)
        co_return; // the service went meanwhile
    if (!finished.has_value()) {
        qCWarning(vendorSyncLog).noquote()
            << u"flushPendingNow: did not finish in time: timed out after %1 ms"_s.arg(
                   timeout.count());
    }
}

QCoro::Task<> VendorDataSyncService::flushOnce()
{
    if (!co_await m_session())
        co_return;
    const QStringList keys = m_outbox.pending(); // keys queued meanwhile wait for the next flush
    // Sent keys leave the durable queue in batches: one write per batch instead of one per key.
    m_outbox.beginBatch();
    auto endBatch = qScopeGuard([this] { m_outbox.endBatch(); });
    int sent = 0;
    for (const QString &key : keys) {
        if (++sent % BatchSize == 0)
            m_outbox.commitBatch();
        std::exception_ptr error;
        try {
            co_await flushOne(key);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            qCWarning(vendorSyncLog).noquote()
                << u"Vendor data retry failed for "_s + key + u": "_s + errorText(error);
        }
    }
    endBatch.dismiss();
    m_outbox.endBatch();
    co_await replayPendingEvents();
}

QCoro::Task<> VendorDataSyncService::flushOne(QString key)
{
    const QStringList parts = key.split(u':');
    if (parts.size() < 2)
        co_return;
    const QString kind = parts.first();
    const bool isDelete = parts.size() >= 3 && parts.last() == u"delete"_s;
    const QString id = parts.mid(1, parts.size() - (isDelete ? 2 : 1)).join(u':');
    if (kind == u"table"_s) {
        bool ok = false;
        id.toInt(&ok);
        if (!ok)
            throw AppException(u"Table id is not a number: "_s + id);
    }
    const bool known = kind == u"order"_s || wordOf(kind) != kind;
    if (!known)
        co_return; // a kind this build does not know: the key stays

    if (isDelete) {
        co_await sendDelete(kind, id);
        co_return;
    }
    const auto lookup = m_lookups.constFind(kind);
    if (lookup == m_lookups.constEnd())
        co_return; // its owner has not registered: the key stays
    const bool closedHere = kind == u"order"_s && m_closedHere && m_closedHere(id).has_value();
    // An order closed here is owed as its closed copy, the snapshot, never as a running one.
    std::optional<QJsonObject> record = closedHere ? std::nullopt : (*lookup)(id);
    if (kind == u"order"_s) {
        if (!record)
            record = getOrderSnapshot(id);
        if (!record) {
            m_outbox.dequeue(key);
            clearOrderSnapshot(id);
            co_return;
        }
        co_await sendOrder(id, *record);
        co_return;
    }
    if (!record) {
        m_outbox.dequeue(key); // the record is gone: nothing is owed for it
        co_return;
    }
    // The key is queued already: sent without reading the queue again.
    QCoro::Task<bool> sending = sendQueuedRecord(kind, id, *record);
    co_await std::move(sending);
}

QCoro::Task<> VendorDataSyncService::replayPendingEvents()
{
    const QList<QJsonObject> events = pendingEvents();
    if (events.isEmpty())
        co_return;
    const quint64 session = SessionEpoch::instance().current();
    // Only the events replayed here leave, BatchSize at a time (one write each): events queued
    // while they were sent stay.
    QStringList leaving;
    QList<std::pair<QString, QJsonObject>> accepted;
    const auto settle = [&] {
        removeEvents(leaving);
        for (const auto &[kind, payload] : std::as_const(accepted))
            eventAccepted(kind, payload);
        leaving.clear();
        accepted.clear();
    };
    for (const QJsonObject &event : events) {
        if (leaving.size() >= BatchSize)
            settle();
        const QString id = event.value(u"id"_s).toString();
        const QJsonValue kindValue = event.value(u"kind"_s);
        const QJsonValue payload = event.value(u"payload"_s);
        if (!kindValue.isString() || !payload.isObject() || !isEventKind(kindValue.toString())) {
            leaving.append(id); // unreadable, or of a kind this build does not know
            continue;
        }
        const QString kind = kindValue.toString();
        // Kept aside until its order is sent, or waiting for the order's own push.
        if (event.value(HeldKey).toBool() || waitsForItsOrder(kind, payload.toObject()))
            continue;
        std::exception_ptr error;
        bool taken = true;
        const quint64 releases = m_releases;
        try {
            QCoro::Task<bool> sending = sendEventNow(kind, payload.toObject());
            taken = co_await std::move(sending);
        } catch (...) {
            error = std::current_exception();
        }
        if (sessionEnded(session))
            break; // this one and the rest stay queued
        if (error) {
            qCWarning(vendorSyncLog).noquote()
                << u"Retry failed for queued "_s + kind + u" event: "_s + errorText(error);
            continue;
        }
        if (!taken) {
            keepAside(id, payload.toObject(), releases);
            continue;
        }
        leaving.append(id);
        accepted.append({kind, payload.toObject()});
    }
    settle();
}

// --- events and snapshots in the store ----------------------------------------------------

QList<QJsonObject> VendorDataSyncService::pendingEvents() const
{
    Store *store = openStore();
    if (!store)
        return {};
    const QString key = QString::fromLatin1(PendingEventsKey);
    const QJsonArray stored = store->value(key).toArray();
    QList<QJsonObject> events;
    QJsonArray withIds;
    bool added = false;
    for (const QJsonValue &value : stored) {
        QJsonObject event = value.toObject();
        // Events queued before they carried ids get one, so a replay can remove exactly them.
        if (!event.value(u"id"_s).isString() || event.value(u"id"_s).toString().isEmpty()) {
            event.insert(u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces));
            added = true;
        }
        events.append(event);
        withIds.append(event);
    }
    if (added) {
        try {
            store->putValue(key, withIds);
        } catch (...) {
            qCWarning(vendorSyncLog).noquote()
                << u"Pending events could not be stored: "_s + errorText(std::current_exception());
        }
    }
    return events;
}

QString VendorDataSyncService::queueEvent(const QString &kind, const QJsonObject &payload)
{
    return queueEvents(kind, {payload}).first();
}

QStringList VendorDataSyncService::queueEvents(const QString &kind,
                                               const QList<QJsonObject> &payloads)
{
    QStringList ids;
    ids.reserve(payloads.size());
    for (qsizetype i = 0; i < payloads.size(); ++i)
        ids.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
    Store *store = openStore();
    if (!store)
        return ids;
    try {
        const QString key = QString::fromLatin1(PendingEventsKey);
        QJsonArray events = store->value(key).toArray();
        for (qsizetype i = 0; i < payloads.size(); ++i)
            events.append(
                QJsonObject{{u"id"_s, ids.at(i)}, {u"kind"_s, kind}, {u"payload"_s, payloads.at(i)}});
        store->putValue(key, events);
    } catch (...) {
        qCWarning(vendorSyncLog).noquote()
            << u"Queuing a "_s + kind + u" event failed: "_s + errorText(std::current_exception());
    }
    return ids;
}

QCoro::Task<> VendorDataSyncService::sendQueuedEvents(QStringList ids, QString kind,
                                                      QList<QJsonObject> payloads)
{
    const quint64 session = SessionEpoch::instance().current();
    if (!co_await m_session())
        co_return; // owed until the next sign-in
    // One at a time; the accepted ones leave the queue BatchSize at a time, and the first
    // failure leaves the rest queued for the next replay.
    QStringList accepted;
    QList<QJsonObject> acceptedPayloads;
    const auto settle = [&] {
        removeEvents(accepted);
        for (const QJsonObject &payload : std::as_const(acceptedPayloads))
            eventAccepted(kind, payload);
        accepted.clear();
        acceptedPayloads.clear();
    };
    for (qsizetype i = 0; i < ids.size(); ++i) {
        std::exception_ptr error;
        try {
            QCoro::Task<bool> sending = sendEventNow(kind, payloads.at(i));
            co_await std::move(sending);
        } catch (...) {
            error = std::current_exception();
        }
        if (sessionEnded(session))
            break; // this one and the rest stay queued
        if (error) {
            qCWarning(vendorSyncLog).noquote() << eventFailurePrefix(kind) + errorText(error);
            break;
        }
        accepted.append(ids.at(i));
        acceptedPayloads.append(payloads.at(i));
        if (accepted.size() == BatchSize)
            settle();
    }
    settle();
}

void VendorDataSyncService::removeEvents(const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    Store *store = openStore();
    if (!store)
        return;
    try {
        const QString key = QString::fromLatin1(PendingEventsKey);
        const QJsonArray events = store->value(key).toArray();
        const QSet<QString> leaving(ids.cbegin(), ids.cend());
        QJsonArray kept;
        for (const QJsonValue &event : events) {
            if (!leaving.contains(event.toObject().value(u"id"_s).toString()))
                kept.append(event);
        }
        if (kept.size() != events.size())
            store->putValue(key, kept);
    } catch (...) {
        qCWarning(vendorSyncLog).noquote()
            << u"Removing sent events failed: "_s + errorText(std::current_exception());
    }
}

QString VendorDataSyncService::snapshotKey(const QString &orderId)
{
    return QString::fromLatin1(SnapshotPrefix) + orderId;
}

void VendorDataSyncService::saveOrderSnapshot(const QJsonObject &order)
{
    Store *store = openStore();
    if (!store)
        return;
    try {
        store->putValue(snapshotKey(order.value(u"orderId"_s).toString()), order);
    } catch (...) {
        qCWarning(vendorSyncLog).noquote()
            << u"Saving an order snapshot failed: "_s + errorText(std::current_exception());
    }
}

std::optional<QJsonObject> VendorDataSyncService::getOrderSnapshot(const QString &orderId) const
{
    Store *store = openStore();
    if (!store)
        return std::nullopt;
    const std::optional<QByteArray> stored = store->get(snapshotKey(orderId));
    if (!stored)
        return std::nullopt;
    try {
        const JsonDocument doc = JsonDocument::parse(*stored);
        if (!doc.root().isObject())
            return std::nullopt;
        (void)RestaurantOrder::fromMap(doc.root()); // one that cannot be read counts as missing
        return doc.root().toJsonValue().toObject();
    } catch (...) {
        return std::nullopt;
    }
}

void VendorDataSyncService::clearOrderSnapshot(const QString &orderId)
{
    Store *store = openStore();
    if (!store)
        return;
    try {
        store->remove(snapshotKey(orderId));
    } catch (...) {
        qCWarning(vendorSyncLog).noquote()
            << u"Clearing an order snapshot failed: "_s + errorText(std::current_exception());
    }
}

// --- reads --------------------------------------------------------------------------------

QCoro::Task<QJsonObject> VendorDataSyncService::bootstrap(std::optional<qint64> since)
{
    co_return co_await m_repository.bootstrap(since);
}

QCoro::Task<QList<QJsonObject>> VendorDataSyncService::fetchOrderHistory(QDateTime from,
                                                                        QDateTime to, int page)
{
    co_return co_await m_repository.fetchOrderHistory(from, to, page);
}

QCoro::Task<QList<QJsonObject>> VendorDataSyncService::fetchActivityLogHistory(QDateTime from,
                                                                              QDateTime to)
{
    co_return co_await m_repository.fetchActivityLogHistory(from, to);
}

QCoro::Task<QList<QJsonObject>> VendorDataSyncService::fetchStockMovementHistory(
    QDateTime from, QDateTime to, std::shared_ptr<CancelToken> cancelToken)
{
    co_return co_await m_repository.fetchStockMovementHistory(std::move(cancelToken), from, to);
}

QCoro::Task<QList<QJsonObject>> VendorDataSyncService::fetchRoomBookingHistory()
{
    co_return co_await m_repository.fetchRoomBookingHistory();
}

QCoro::Task<QJsonObject> VendorDataSyncService::fetchRoomBookingFolio(QString bookingId)
{
    co_return co_await m_repository.fetchRoomBookingFolio(std::move(bookingId));
}

QCoro::Task<QList<QJsonObject>> VendorDataSyncService::fetchCashOutHistory(QDateTime from,
                                                                           QDateTime to)
{
    co_return co_await m_repository.fetchCashOutHistory(std::move(from), std::move(to));
}

QCoro::Task<QList<QJsonObject>> VendorDataSyncService::fetchCashReconciliationHistory()
{
    co_return co_await m_repository.fetchCashReconciliationHistory();
}
