#include "core/storage/atomic_step.h"

#include "core/storage/local_database.h"
#include "core/storage/store.h"

#include <QDebug>
#include <QHash>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

thread_local AtomicStep *g_current = nullptr;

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

void AtomicStep::commit()
{
    if (m_done)
        return;
    m_done = true;
    if (m_outer)
        return;
    g_current = nullptr; // signals of the commit and the after-commit work write on their own

    // One transaction per database file; every store of the application lives in one.
    QList<LocalDatabase *> databases;
    QHash<LocalDatabase *, QList<StoreChange>> changes;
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
        if (!databases.contains(db))
            databases.append(db);
        changes[db].append(std::move(change));
    }
    try {
        for (LocalDatabase *db : std::as_const(databases))
            db->applyAtomically(changes.value(db), nullptr);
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

void AtomicStep::giveUp() noexcept
{
    m_after.clear();
    const QList<Store *> stores = std::exchange(m_stores, {});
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
