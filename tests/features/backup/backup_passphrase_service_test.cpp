#include "features/backup/backup_passphrase_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/utils/sync_wait.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class BackupPassphraseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
    }
    void TearDown() override
    {
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
    }

    TempDataFolder folder;
    FakeKeychain keychain;
};

} // namespace

TEST_F(BackupPassphraseTest, SetPassphraseStoresSaltThenDerivedKeyNeverThePassword)
{
    EXPECT_FALSE(syncWait(BackupPassphraseService::isConfigured()));
    syncWait(BackupPassphraseService::setPassphrase(u"tiffin-centre-2024"_s));

    const QStringList writes = keychain.calls.filter(u"write "_s);
    EXPECT_EQ(writes, (QStringList{u"write backup_salt"_s, u"write backup_derived_key"_s}));
    for (const QString &value : std::as_const(keychain.entries))
        EXPECT_FALSE(value.contains(u"tiffin"_s));

    const auto salt = syncWait(BackupPassphraseService::getCachedSalt());
    const auto key = syncWait(BackupPassphraseService::getCachedDerivedKey());
    ASSERT_TRUE(salt && key);
    EXPECT_EQ(salt->size(), 16);
    EXPECT_EQ(*key, BackupPassphraseService::deriveKey(u"tiffin-centre-2024"_s, *salt));
    EXPECT_TRUE(syncWait(BackupPassphraseService::isConfigured()));

    // A new password brings a new salt, and with it another key even for the same text.
    syncWait(BackupPassphraseService::setPassphrase(u"tiffin-centre-2024"_s));
    const auto salt2 = syncWait(BackupPassphraseService::getCachedSalt());
    ASSERT_TRUE(salt2);
    EXPECT_NE(*salt2, *salt);
    EXPECT_NE(syncWait(BackupPassphraseService::getCachedDerivedKey()), key);
}

TEST_F(BackupPassphraseTest, StoredEntriesReadAsNothingWhenMissingEmptyOrNotBase64)
{
    struct Case
    {
        const char *name;
        std::optional<QString> salt;
        std::optional<QString> key;
        bool configured;
        bool keyReads;
        bool saltReads;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false, false, false},
        {"key without salt", std::nullopt, u"AAECAw=="_s, true, true, false},
        {"empty key", u"AAECAw=="_s, u""_s, false, false, true},
        {"key not Base64", u"AAECAw=="_s, u"not base64!"_s, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keychain.entries.clear();
        if (c.salt)
            keychain.entries.insert(u"backup_salt"_s, *c.salt);
        if (c.key)
            keychain.entries.insert(u"backup_derived_key"_s, *c.key);
        EXPECT_EQ(syncWait(BackupPassphraseService::isConfigured()), c.configured);
        EXPECT_EQ(syncWait(BackupPassphraseService::getCachedDerivedKey()).has_value(),
                  c.keyReads);
        EXPECT_EQ(syncWait(BackupPassphraseService::getCachedSalt()).has_value(), c.saltReads);
    }
    keychain.entries.insert(u"backup_derived_key"_s, u"AAECAw=="_s);
    EXPECT_EQ(syncWait(BackupPassphraseService::getCachedDerivedKey()),
              QByteArray::fromHex("00010203"));
}

// The credential store fails and its fallback cannot be made either: the password must not be
// reported as set, or every later backup would fail for want of the key.
TEST_F(BackupPassphraseTest, SetPassphraseFailsWhenNothingCouldBeStored)
{
    keychain.failReads = keychain.failWrites = true;
    // A file where the support directory should be: the fallback key file cannot be written.
    QDir(folder.supportDirectory()).removeRecursively();
    QDir().mkpath(QFileInfo(folder.supportDirectory()).path());
    QFile blocker(folder.supportDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_THROW(syncWait(BackupPassphraseService::setPassphrase(u"tiffin-centre-2024"_s)),
                 AppException);
    EXPECT_FALSE(syncWait(BackupPassphraseService::isConfigured()));
}
