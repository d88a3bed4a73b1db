/*
 * Pins down when SyncGuard reports remote work: runAsRemote() sets the mark while its callable
 * runs, keeps it through nested calls, passes the callable's result back and clears the mark on
 * return or throw.
 */
#include "core/sync/sync_guard.h"

#include <QString>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

TEST(SyncGuard, MarksOnlyTheScopeItRuns)
{
    EXPECT_FALSE(SyncGuard::isApplyingRemote());
    bool inside = false;
    bool nested = false;
    bool afterNested = false;
    SyncGuard::runAsRemote([&] {
        inside = SyncGuard::isApplyingRemote();
        SyncGuard::runAsRemote([&] { nested = SyncGuard::isApplyingRemote(); });
        afterNested = SyncGuard::isApplyingRemote();
    });
    EXPECT_TRUE(inside);
    EXPECT_TRUE(nested);
    EXPECT_TRUE(afterNested); // leaving a nested scope keeps the outer mark
    EXPECT_FALSE(SyncGuard::isApplyingRemote());
}

TEST(SyncGuard, PassesTheResultAndClearsTheMarkOnThrow)
{
    EXPECT_EQ(SyncGuard::runAsRemote([] { return u"applied"_s; }), u"applied"_s);
    // The explicit int return type makes this a call that would have returned a value, although
    // the lambda only throws.
    EXPECT_THROW(SyncGuard::runAsRemote([]() -> int { throw std::runtime_error("unreadable"); }),
                 std::runtime_error);
    EXPECT_FALSE(SyncGuard::isApplyingRemote());
}
