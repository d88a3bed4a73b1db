#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class LocalDatabase;
class Store;
class StoreCipher;
struct StoreChange;

// One step a person takes (a settle, a void, a refund, an order start with its table link) as
// one transaction. While a step is open on this thread, every write to any store is held in the
// store (its reads see it at once, and it signals changed() as a write would) instead of being
// committed; commit() then hands them all to LocalDatabase::applyAtomically, so either every
// store changes or none does. A step that ends without commit() (an error on the way) gives the
// held writes up: the stores read as before and signal the keys again.
//
// Work that must follow the commit (printing, messages, cloud sends) is queued with afterCommit
// and runs once the commit has landed; it is dropped with a step that never commits.
//
// A step opened while another is open joins the outer one: its commit() only marks it done, and
// the outer step commits for both. A step is synchronous: it never spans a co_await.
class AtomicStep final
{
public:
    AtomicStep();
    ~AtomicStep();
    AtomicStep(const AtomicStep &) = delete;
    AtomicStep &operator=(const AtomicStep &) = delete;

    // Commits every held write in one transaction, then runs the queued after-commit work.
    // Throws StoreError when the commit fails; nothing is stored then and the step is over.
    void commit();
    // commit() without the wait, for a step too large to commit within a frame (a menu import):
    // the held writes are committed in one transaction by a thread of their own, over a second
    // connection to the database file, while this thread's event loop goes on and the stores go
    // on answering the held writes. The task ends once the stores hold the commit and the
    // after-commit work ran; it throws StoreError as commit() does (nothing stored then). A write
    // or a new step on this thread meanwhile first waits for the commit to land, so nothing
    // written meanwhile is overwritten by it. A joined step commits with the outer one.
    QCoro::Task<> commitInBackground();
    // LocalDatabase::applyAtomically without the wait, for changes too large to write within a
    // frame (a restore of a year of bills): sealed and written in one transaction by a thread of
    // its own over a second connection, landed like commitInBackground. The stores answer
    // reads from before the changes until the task ends; a write on this thread meanwhile first
    // waits for it. Throws StoreError (nothing written then). InNewFile: for changes that
    // rewrite most of the file, the outcome is built once in a new file and swapped in for the
    // database (LocalDatabase::writeInBackground): a kill at any moment leaves the old file or
    // the new one.
    enum class Written
    {
        InPlace,
        InNewFile
    };
    static QCoro::Task<> applyInBackground(LocalDatabase &db, QList<StoreChange> changes,
                                           const StoreCipher *cipher,
                                           Written written = Written::InPlace);
    // Lands the background commit still running on this thread, waiting for its worker; does
    // nothing when none runs.
    static void settleInFlight();
    // Tests: runs on the worker of each background commit before it writes.
    static void setBeforeBackgroundWriteForTesting(std::function<void()> hook);

    // The open step, or null.
    [[nodiscard]] static AtomicStep *current() noexcept;
    // Runs `work` after the open step commits, or now when no step is open. The work's own
    // exceptions are logged, never thrown to the committer.
    static void afterCommit(std::function<void()> work);

private:
    friend class Store;
    struct InFlight; // a commit a worker is writing
    static thread_local std::shared_ptr<InFlight> s_inFlight;
    static void land(InFlight &flight);
    // Writes the prepared changes on a worker thread and lands them once it is done.
    static QCoro::Task<> writeOnWorker(std::shared_ptr<InFlight> flight);
    static void dropHeld(const QList<Store *> &stores) noexcept;
    // The held writes as one change per store, grouped by database in the order first written.
    [[nodiscard]] QList<QPair<LocalDatabase *, QList<StoreChange>>> collectChanges() const;
    void hold(Store &store); // the store has writes held for this step
    void giveUp() noexcept;

    AtomicStep *m_outer = nullptr;
    bool m_done = false;
    QList<Store *> m_stores; // in the order first written
    QList<std::function<void()>> m_after;
};
