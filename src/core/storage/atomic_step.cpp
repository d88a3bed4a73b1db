#include "core/storage/atomic_step.h"

#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/utils/release_in_background.h"
#include "core/utils/signal_await.h"

#include <QDebug>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <memory>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

thread_local AtomicStep *g_current = nullptr;
std::function<void()> g_beforeBackgroundWrite; // tests

void runLogged(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &e) {
        qWarning().noquote() << u"After-commit work failed: "_s + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << u"After-commit work failed: unknown error"_s;
    }
}

} // namespace

AtomicStep::AtomicStep() : m_outer(g_current)
{
    if (!m_outer)
        settleInFlight(); // a step starts from what a background commit left
    g_current = this;
}

AtomicStep::~AtomicStep()
{
    g_current = m_outer;
    if (m_outer) {
        // A joined step hands what it held to the outer one, which commits or gives up for both.
        for (Store *store : std::as_const(m_stores))
            m_outer->hold(*store);
        m_outer->m_after += std::move(m_after);
        return;
    }
    if (!m_done)
        giveUp();
}

AtomicStep *AtomicStep::current() noexcept
{
    return g_current;
}

void AtomicStep::afterCommit(std::function<void()> work)
{
    AtomicStep *step = g_current;
    if (!step) {
        runLogged(work);
        return;
    }
    step->m_after.append(std::move(work));
}

void AtomicStep::hold(Store &store)
{
    if (!m_stores.contains(&store))
        m_stores.append(&store);
}

QList<QPair<LocalDatabase *, QList<StoreChange>>> AtomicStep::collectChanges() const
{
    // One transaction per database file; every store of the application lives in one.
    QList<QPair<LocalDatabase *, QList<StoreChange>>> changes;
    for (Store *store : std::as_const(m_stores)) {
        if (store->m_held.isEmpty())
            continue;
        StoreChange change{.kind = StoreChange::Kind::Merge, .name = store->name()};
        change.signalled = true;
        for (auto it = store->m_held.cbegin(); it != store->m_held.cend(); ++it) {
            if (*it)
                change.entries.insert(it.key(), **it);
            else
                change.removed.append(it.key());
        }
        LocalDatabase *db = &store->database();
        auto found = std::find_if(changes.begin(), changes.end(),
                                  [db](const auto &of) { return of.first == db; });
        if (found == changes.end()) {
            changes.append(QPair<LocalDatabase *, QList<StoreChange>>(db, {}));
            found = changes.end() - 1;
        }
        found->second.append(std::move(change));
    }
    return changes;
}

void AtomicStep::commit()
{
    if (m_done)
        return;
    m_done = true;
    if (m_outer)
        return;
    g_current = nullptr; // signals of the commit and the after-commit work write on their own

    try {
        for (const auto &[db, changes] : collectChanges())
            db->applyAtomically(changes, nullptr);
    } catch (...) {
        giveUp();
        throw;
    }
    for (Store *store : std::as_const(m_stores))
        store->m_held.clear();
    m_stores.clear();

    const QList<std::function<void()>> after = std::exchange(m_after, {});
    for (const auto &work : after)
        runLogged(work);
}

void AtomicStep::dropHeld(const QList<Store *> &stores) noexcept
{
    for (Store *store : stores) {
        const QStringList keys = store->m_held.keys();
        store->m_held.clear();
        // Readers that cached what was held read the stored values again.
        for (const QString &key : keys) {
            try {
                emit store->changed(key);
            } catch (...) {
            }
        }
    }
}

// A step's writes being committed by a worker. Owned by the task that awaits it and, until it
// lands, by s_inFlight.
struct AtomicStep::InFlight
{
    QList<Store *> stores;
    QList<std::function<void()>> after;
    LocalDatabase *db = nullptr;
    QList<StoreChange> changes;
    LocalDatabase::BackgroundWrite write;
    std::unique_ptr<QThread> thread;
    std::exception_ptr failed; // on the worker
    bool swap = false;         // the worker built a new file for this connection to swap in
    bool landed = false;

    ~InFlight()
    {
        if (thread)
            thread->wait(); // never leave the worker writing into freed memory
    }
};

thread_local std::shared_ptr<AtomicStep::InFlight> AtomicStep::s_inFlight;

// On the step's thread, once the worker is done: the stores take the commit (or give up what
// they held), then the after-commit work runs. Idempotent.
void AtomicStep::land(InFlight &flight)
{
    if (flight.landed)
        return;
    flight.landed = true;
    if (s_inFlight.get() == &flight)
        s_inFlight.reset();
    flight.thread->wait();
    if (!flight.failed) {
        try {
            flight.db->adoptBackgroundWrite(flight.changes, flight.write, flight.swap);
        } catch (...) {
            flight.failed = std::current_exception();
        }
    }
    if (flight.failed) {
        flight.after.clear();
        dropHeld(flight.stores);
        releaseInBackground(std::exchange(flight.changes, {}));
        return;
    }
    // A restore's changes hold a hundred thousand values: freed off this thread.
    releaseInBackground(std::exchange(flight.changes, {}));
    for (Store *store : std::as_const(flight.stores))
        store->m_held.clear();
    const QList<std::function<void()>> after = std::exchange(flight.after, {});
    for (const auto &work : after)
        runLogged(work);
}

void AtomicStep::settleInFlight()
{
    if (const std::shared_ptr<InFlight> flight = s_inFlight)
        land(*flight);
}

QCoro::Task<> AtomicStep::commitInBackground()
{
    if (m_done)
        co_return;
    if (m_outer) {
        m_done = true;
        co_return;
    }
    const QList<QPair<LocalDatabase *, QList<StoreChange>>> changes = collectChanges();
    if (changes.size() != 1) {
        commit(); // nothing held, or stores of several files: committed here
        co_return;
    }
    m_done = true;
    g_current = nullptr; // the after-commit work writes on its own

    auto flight = std::make_shared<InFlight>();
    flight->db = changes.first().first;
    flight->changes = changes.first().second;
    try {
        flight->write = flight->db->prepareBackgroundWrite(flight->changes);
    } catch (...) {
        giveUp();
        throw;
    }
    flight->stores = std::exchange(m_stores, {});
    flight->after = std::exchange(m_after, {});
    co_await writeOnWorker(std::move(flight));
}

QCoro::Task<> AtomicStep::writeOnWorker(std::shared_ptr<InFlight> flight)
{
    InFlight *raw = flight.get();
    flight->thread.reset(QThread::create([raw, hook = g_beforeBackgroundWrite] {
        try {
            if (hook)
                hook();
            raw->swap = LocalDatabase::writeInBackground(raw->write, raw->changes);
        } catch (...) {
            raw->failed = std::current_exception();
        }
    }));
    flight->thread->setObjectName(u"Commit"_s);
    s_inFlight = flight;
    flight->thread->start();
    co_await threadFinished(flight->thread.get());
    land(*flight);
    if (flight->failed)
        std::rethrow_exception(flight->failed);
}

QCoro::Task<> AtomicStep::applyInBackground(LocalDatabase &db, QList<StoreChange> changes,
                                            const StoreCipher *cipher, Written written)
{
    settleInFlight(); // one background commit at a time, in the order started
    auto flight = std::make_shared<InFlight>();
    flight->db = &db;
    flight->changes = std::move(changes);
    flight->write = db.prepareBackgroundWrite(flight->changes, cipher);
    flight->write.inNewFile = written == Written::InNewFile;
    co_await writeOnWorker(std::move(flight));
}

void AtomicStep::setBeforeBackgroundWriteForTesting(std::function<void()> hook)
{
    g_beforeBackgroundWrite = std::move(hook);
}

void AtomicStep::giveUp() noexcept
{
    m_after.clear();
    dropHeld(std::exchange(m_stores, {}));
}
