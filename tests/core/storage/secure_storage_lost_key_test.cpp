#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/secure_storage.h"
#include "core/utils/sync_wait.h"

#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

void restart()
{
    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
}

} // namespace

// With a failing credential store, a lost or emptied local key used to lock the fallback store
// for good: every later write failed "cannot be read with this database key", so tokens and PIN
// hashes could never be stored again. What the new key cannot read is set aside; writes go on.
TEST(SecureStorageLostKey, FallbackGoesOnUnderANewKey)
{
    struct Case
    {
        const char *name;
        bool removeFile; // else the file is emptied
    };
    for (const Case c : {Case{"key file removed", true}, Case{"key file emptied", false}}) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        FakeKeychain failing(false);
        restart();
        syncWait(SecureStorage::saveOwnerPinHash(u"old-hash"_s));
        syncWait(SecureStorage::saveUserId(u"user-1"_s));
        restart();

        QFile key(SecureStorage::keyFilePath());
        if (c.removeFile)
            ASSERT_TRUE(key.remove());
        else
            ASSERT_TRUE(key.resize(0));

        const auto before = syncWait(SecureStorage::readEntry(u"owner_pin_hash"_s));
        EXPECT_FALSE(before.value.has_value());
        syncWait(SecureStorage::saveOwnerPinHash(u"new-hash"_s));
        EXPECT_EQ(syncWait(SecureStorage::getOwnerPinHash()), u"new-hash"_s);

        restart();
        EXPECT_EQ(syncWait(SecureStorage::getOwnerPinHash()), u"new-hash"_s);
        EXPECT_EQ(syncWait(SecureStorage::getUserId()), std::nullopt);
        // The old sealed entries are kept aside, not destroyed.
        int aside = 0;
        for (const auto &[store, entry] : HiveService::database().quarantinedEntries())
            aside += store == u"secure_storage_fallback"_s ? 1 : 0;
        EXPECT_GE(aside, 2);
        restart();
    }
}
