#include "core/app/freed_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

// The hand-back runs while its caller goes on: it waits for the caller to have returned. Run on
// the caller's own thread it would find the caller still inside the call (and give up waiting).
TEST(FreedMemoryTest, HandsBackOnAThreadOfItsOwnWhileTheCallerGoesOn)
{
    struct Seen
    {
        std::thread::id thread;
        bool callerHadReturned = false;
    };
    // Held by the hand-back too: it may still be ending when the test is done.
    struct Shared
    {
        std::promise<void> returned;
        std::shared_future<void> callerReturned = returned.get_future().share();
        std::promise<Seen> trimmed;
    };
    const auto shared = std::make_shared<Shared>();
    std::future<Seen> trimmed = shared->trimmed.get_future();
    FreedMemory::setTrimForTesting([shared] {
        const bool ready = shared->callerReturned.wait_for(2s) == std::future_status::ready;
        shared->trimmed.set_value({std::this_thread::get_id(), ready});
    });

    FreedMemory::releaseInBackground();
    shared->returned.set_value();
    const Seen seen = trimmed.get();
    FreedMemory::setTrimForTesting({});

    EXPECT_NE(seen.thread, std::this_thread::get_id());
    EXPECT_TRUE(seen.callerHadReturned);
}
