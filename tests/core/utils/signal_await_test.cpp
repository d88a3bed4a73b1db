#include "core/utils/signal_await.h"
#include "core/utils/sync_wait.h"
#include "signal_emitter.h"
#include "support/queued_calls.h"

#include <QPointer>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Awaits `awaiter` in a task of its own, counting how often that task went on.
template <typename Awaiter> struct Waiter
{
    std::optional<typename Awaiter::Result> got; // what the wait ended with, once it has
    int resumed = 0;

    QCoro::Task<> wait(Awaiter awaiter)
    {
        auto result = co_await awaiter;
        got = std::move(result);
        ++resumed;
    }
};

} // namespace

TEST(SignalAwait, ResumesWithTheSignalsArguments)
{
    SignalEmitter emitter;
    {
        SignalAwait none(&emitter, &SignalEmitter::none);
        emitter.fireNone();
        EXPECT_EQ(syncWait([&]() -> QCoro::Task<std::optional<std::tuple<>>> {
                      co_return co_await none;
                  }()),
                  std::tuple<>());
    }
    {
        SignalAwait one(&emitter, &SignalEmitter::one);
        emitter.fireOne(7);
        EXPECT_EQ(syncWait([&]() -> QCoro::Task<std::optional<int>> { co_return co_await one; }()),
                  7);
    }
    {
        SignalAwait two(&emitter, &SignalEmitter::two);
        emitter.fireTwo(3, u"three"_s);
        const auto got = syncWait([&]() -> QCoro::Task<std::optional<std::tuple<int, QString>>> {
            co_return co_await two;
        }());
        EXPECT_EQ(got, std::make_tuple(3, u"three"_s));
    }
    {
        // A private signal's tag is no argument: the name alone comes back.
        SignalAwait renamed(&emitter, &QObject::objectNameChanged);
        emitter.setObjectName(u"till"_s);
        const auto got = syncWait(
            [&]() -> QCoro::Task<std::optional<QString>> { co_return co_await renamed; }());
        EXPECT_EQ(got, u"till"_s);
    }
}

// The second call is queued before the first arrives; the first resumes and ends the task, and
// the second must reach nothing of it.
TEST(SignalAwait, ResumesOnceWhenTheSignalFiresTwiceBeforeTheFirstCallArrives)
{
    for (const bool timed : {false, true}) {
        SCOPED_TRACE(timed);
        SignalEmitter emitter;
        using Awaiter = SignalAwait<void (SignalEmitter::*)(int)>;
        Waiter<Awaiter> waiter;
        QCoro::Task<> task = waiter.wait(timed ? Awaiter(&emitter, &SignalEmitter::one, 10s)
                                               : Awaiter(&emitter, &SignalEmitter::one));
        emitter.fireOne(1);
        emitter.fireOne(2);
        ASSERT_TRUE(runQueuedCalls());
        ASSERT_TRUE(runQueuedCalls());
        EXPECT_EQ(waiter.resumed, 1);
        EXPECT_EQ(waiter.got, 1);
    }
}

TEST(SignalAwait, EndsWithNothingOnceTheTimeoutHasPassed)
{
    SignalEmitter emitter;
    using Awaiter = SignalAwait<void (SignalEmitter::*)(int)>;
    Waiter<Awaiter> waiter;
    QCoro::Task<> task = waiter.wait(Awaiter(&emitter, &SignalEmitter::one, 1ms));
    syncWait(std::move(task));
    EXPECT_EQ(waiter.resumed, 1);
    EXPECT_EQ(waiter.got, std::nullopt);

    emitter.fireOne(5); // after the end: heard by nobody
    ASSERT_TRUE(runQueuedCalls());
    EXPECT_EQ(waiter.resumed, 1);
}

// A sender gone while awaited ends the wait with nothing, timed or not, and the task that waited
// goes on to its end. A call queued before the sender went still arrives, and wins.
TEST(SignalAwait, SenderGoneEndsTheWaitWithNothing)
{
    using Awaiter = SignalAwait<void (SignalEmitter::*)(int)>;
    for (const bool timed : {false, true}) {
        SCOPED_TRACE(timed);
        auto emitter = std::make_unique<SignalEmitter>();
        Waiter<Awaiter> waiter;
        QCoro::Task<> task = waiter.wait(timed ? Awaiter(emitter.get(), &SignalEmitter::one, 1h)
                                               : Awaiter(emitter.get(), &SignalEmitter::one));
        ASSERT_TRUE(runQueuedCalls());
        EXPECT_EQ(waiter.resumed, 0);
        emitter.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 5000));
        EXPECT_EQ(waiter.resumed, 1);
        EXPECT_EQ(waiter.got, std::nullopt);
    }

    // Fired twice, then gone, before any call arrived: the first value, once; the second call and
    // the end of the sender reach nothing of the finished task.
    auto emitter = std::make_unique<SignalEmitter>();
    Waiter<Awaiter> answered;
    QCoro::Task<> answeredTask = answered.wait(Awaiter(emitter.get(), &SignalEmitter::one));
    emitter->fireOne(4);
    emitter->fireOne(5);
    emitter.reset();
    syncWait(std::move(answeredTask));
    ASSERT_TRUE(runQueuedCalls());
    EXPECT_EQ(answered.resumed, 1);
    EXPECT_EQ(answered.got, 4);

    // Gone before the co_await: at once, with nothing.
    emitter = std::make_unique<SignalEmitter>();
    Awaiter early(emitter.get(), &SignalEmitter::one);
    emitter.reset();
    ASSERT_TRUE(runQueuedCalls());
    EXPECT_TRUE(early.operator co_await().await_ready());

    // No sender to begin with: at once, with nothing.
    SignalEmitter *none = nullptr;
    SignalAwait never(none, &SignalEmitter::one);
    auto awaiter = never.operator co_await();
    EXPECT_TRUE(awaiter.await_ready());
    EXPECT_EQ(awaiter.await_resume(), std::nullopt);
}

// A wait on a signal of the object that owns the waiting step (a service waiting for its own
// "done"): when the owner goes meanwhile, the step wakes, sees it gone and ends.
TEST(SignalAwait, AWaitOnItsOwnOwnersSignalEndsWhenTheOwnerGoes)
{
    auto owner = std::make_unique<SignalEmitter>();
    bool sawItGone = false;
    QCoro::Task<> task = [](SignalEmitter *self, bool &gone) -> QCoro::Task<> {
        QPointer guard(self);
        co_await SignalAwait(self, &SignalEmitter::none);
        gone = !guard;
    }(owner.get(), sawItGone);
    owner.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 5000));
    EXPECT_TRUE(sawItGone);
}

// An awaiter dropped with a call still queued for it takes the call along.
TEST(SignalAwait, DroppedAwaiterLeavesNoCallBehind)
{
    SignalEmitter emitter;
    auto awaiter =
        std::make_unique<SignalAwait<void (SignalEmitter::*)(int)>>(&emitter, &SignalEmitter::one);
    emitter.fireOne(1);
    awaiter.reset();
    ASSERT_TRUE(runQueuedCalls());
    EXPECT_FALSE(emitter.oneHasListeners());
}

TEST(SignalAwait, ThreadFinishedResumesOnceTheThreadHasEnded)
{
    std::atomic<bool> release = false;
    std::unique_ptr<QThread> thread(QThread::create([&release] {
        while (!release)
            QThread::msleep(1);
    }));
    thread->start();
    bool ended = false;
    QCoro::Task<> waiting = [](QThread *t, bool &done) -> QCoro::Task<> {
        co_await threadFinished(t);
        done = true;
    }(thread.get(), ended);
    ASSERT_TRUE(runQueuedCalls());
    EXPECT_FALSE(ended);
    release = true;
    syncWait(std::move(waiting));
    EXPECT_TRUE(thread->isFinished());

    // Already ended, or never started: at once.
    syncWait(threadFinished(thread.get()));
    std::unique_ptr<QThread> idle(QThread::create([] {}));
    syncWait(threadFinished(idle.get()));
}
