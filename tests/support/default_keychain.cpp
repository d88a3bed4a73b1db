// No test reaches the machine's real credential store: on a developer's desktop it holds their
// real entries. Before anything of a test executable runs, a credential store that fails every
// job (what a headless machine does, and what tests without a store of their own expect) takes
// the system's place; a test's own FakeKeychain stands in front of it while it lives.
//
// Linked into every test executable itself (see tests/CMakeLists.txt): as a member of the
// support archive that nothing refers to, the linker would leave it out.
#include "support/fake_keychain.h"

#include <gtest/gtest.h>

namespace {

// Never destroyed: it stays in place until the process is gone.
FakeKeychain &headlessKeychain()
{
    static FakeKeychain *const keychain = new FakeKeychain(false);
    return *keychain;
}

// After every test the failing store is back in place; a test that left another one there fails.
class KeychainCheck final : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        FakeKeychain &headless = headlessKeychain();
        Keychain *const left = Keychain::setInstanceForTesting(&headless);
        headless.calls.clear();
        if (left != &headless)
            ADD_FAILURE() << "the test left another credential store in place of the failing one";
    }
};

[[maybe_unused]] const bool installed = [] {
    headlessKeychain();
    ::testing::UnitTest::GetInstance()->listeners().Append(new KeychainCheck);
    return true;
}();

} // namespace
