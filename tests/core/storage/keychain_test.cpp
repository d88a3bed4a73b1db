#include "core/storage/keychain.h"

#include "core/utils/sync_wait.h"
#include "support/fake_keychain.h"

#include <gtest/gtest.h>


using namespace Qt::StringLiterals;

namespace {

FakeKeychain *standIn()
{
    return dynamic_cast<FakeKeychain *>(&Keychain::instance());
}

} // namespace

// No test reaches the machine's real credential store: without a store of its own, a test runs
// against one that fails every job, as a headless machine's does.
TEST(TestKeychain, TestsStartWithAFailingStandIn)
{
    FakeKeychain *const headless = standIn();
    ASSERT_NE(headless, nullptr) << "the system's credential store is in place";
    const Keychain::Result written = syncWait(Keychain::instance().write(u"k"_s, u"v"_s));
    EXPECT_FALSE(written.ok);
    const Keychain::Result read = syncWait(Keychain::instance().read(u"k"_s));
    EXPECT_FALSE(read.ok);
    EXPECT_FALSE(read.notFound);
    EXPECT_FALSE(syncWait(Keychain::instance().remove(u"k"_s)).ok);
    EXPECT_EQ(headless->calls, (QStringList{u"write k"_s, u"read k"_s, u"remove k"_s}));
}

// A test's own store stands in while it lives, and each hands back to the one it replaced.
TEST(TestKeychain, OwnStoresStandInFrontAndHandBack)
{
    FakeKeychain *const headless = standIn();
    ASSERT_NE(headless, nullptr);
    {
        FakeKeychain outer(true);
        EXPECT_EQ(&Keychain::instance(), &outer);
        {
            FakeKeychain inner(false);
            EXPECT_EQ(&Keychain::instance(), &inner);
        }
        EXPECT_EQ(&Keychain::instance(), &outer) << "the inner store handed back to the outer";
        EXPECT_TRUE(syncWait(Keychain::instance().write(u"k"_s, u"v"_s)).ok);
    }
    EXPECT_EQ(&Keychain::instance(), headless);
    EXPECT_FALSE(syncWait(Keychain::instance().read(u"k"_s)).ok);
}
