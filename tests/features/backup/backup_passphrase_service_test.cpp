/*
 * Checks how the backup password is turned into a salt and a derived key, how the two are stored
 * and read back, and what remains when storing fails. A fake keychain records the calls and can
 * refuse reads, all writes or the writes of one entry, while a temporary folder holds the fallback
 * store. Salt and key only work as a pair, so the failure tests compare both before and after. The
 * last test goes one step up, to the password change that also writes an audit entry once the pair
 * is stored.
 */
#include "features/backup/backup_passphrase_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/utils/sync_wait.h"
#include "features/staff/audit_log_service.h"
#include "models/app_settings.h"
#include "models/audit_log_entry.h"
#include "support/fake_keychain.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test starts with a fresh keychain and folder, and the resets keep static state from
// reaching the next test. HiveService is not initialised here, as only the audit test needs a
// store.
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

    // Reads are recorded as well, so only the writes are picked out. The key comes last because
    // isConfigured() goes by the key: if the first set-up stops after the salt, it does not count
    // as configured.
    const QStringList writes = keychain.calls.filter(u"write "_s);
    EXPECT_EQ(writes, (QStringList{u"write backup_salt"_s, u"write backup_derived_key"_s}));
    // as_const keeps the loop from detaching the shared Qt container.
    for (const QString &value : std::as_const(keychain.entries))
        EXPECT_FALSE(value.contains(u"tiffin"_s));

    const auto salt = syncWait(BackupPassphraseService::getCachedSalt());
    const auto key = syncWait(BackupPassphraseService::getCachedDerivedKey());
    // Both are dereferenced below, so the test has to stop here if one is missing.
    ASSERT_TRUE(salt && key);
    EXPECT_EQ(salt->size(), 16);
    // Deriving again from the password and the stored salt must give the stored key; a restore
    // depends on this.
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
        // The three results are listed apart because they differ: isConfigured() asks only about
        // the key entry and does not decode it, while the two getters each decode their own entry.
        bool configured;
        bool keyReads;
        bool saltReads;
    };
    // A key without a salt counts as configured although getCachedSalt() gives nothing. A key that
    // is not Base64 also counts as configured, yet getCachedDerivedKey() gives nothing instead of
    // bytes decoded in part.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false, false, false},
        {"key without salt", std::nullopt, u"AAECAw=="_s, true, true, false},
        {"empty key", u"AAECAw=="_s, u""_s, false, false, true},
        {"key not Base64", u"AAECAw=="_s, u"not base64!"_s, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Entries are placed directly in the keychain, past setPassphrase, which would not write
        // such combinations.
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
    // Replaces the unreadable key of the last case. "AAECAw==" is Base64 for the four bytes 00 01
    // 02 03.
    keychain.entries.insert(u"backup_derived_key"_s, u"AAECAw=="_s);
    EXPECT_EQ(syncWait(BackupPassphraseService::getCachedDerivedKey()),
              QByteArray::fromHex("00010203"));
}

// The credential store fails and its fallback cannot be made either: the password must not be
// reported as set, or every later backup would fail for want of the key.
TEST_F(BackupPassphraseTest, SetPassphraseFailsWhenNothingCouldBeStored)
{
    // Reads fail too, so the check at the end shows that isConfigured() answers false instead of
    // throwing.
    keychain.failReads = keychain.failWrites = true;
    // A file where the support directory should be: the fallback key file cannot be written.
    QDir(folder.supportDirectory()).removeRecursively();
    // The parent folder must exist, or the blocking file could not be created.
    QDir().mkpath(QFileInfo(folder.supportDirectory()).path());
    // A plain file under the directory's own name: as long as it is there, no directory of that
    // name can be made.
    QFile blocker(folder.supportDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_THROW(syncWait(BackupPassphraseService::setPassphrase(u"tiffin-centre-2024"_s)),
                 AppException);
    EXPECT_FALSE(syncWait(BackupPassphraseService::isConfigured()));
}

namespace {

// Salt and key as the service reads them back, from whichever store answers.
struct StoredPair
{
    std::optional<QByteArray> salt;
    std::optional<QByteArray> key;
};

StoredPair storedPair()
{
    return {syncWait(BackupPassphraseService::getCachedSalt()),
            syncWait(BackupPassphraseService::getCachedDerivedKey())};
}

} // namespace

// One entry of the new pair lands in the fallback store while the credential store still answers
// the old one: the new password is refused and the old salt and key, which open the backups made
// so far, are both back in place.
TEST_F(BackupPassphraseTest, FailedPasswordChangeLeavesTheOldPairInPlace)
{
    // Both halves are tried. If the key fails, the new salt has already been written and must be
    // undone; if the salt fails, the change breaks at its first write.
    for (const char *failing : {"backup_derived_key", "backup_salt"}) {
        SCOPED_TRACE(failing);
        keychain.entries.clear();
        // Lifts the failure of the previous round, so that the old password can be stored
        // normally.
        keychain.failWritesOf.clear();
        syncWait(BackupPassphraseService::setPassphrase(u"old-password-1"_s));
        const StoredPair before = storedPair();
        ASSERT_TRUE(before.salt && before.key);

        // Only writes of this one entry fail. Reads still work, so the keychain goes on answering
        // with the old value.
        keychain.failWritesOf = {QString::fromLatin1(failing)};
        EXPECT_THROW(syncWait(BackupPassphraseService::setPassphrase(u"new-password-2"_s)),
                     AppException);

        const StoredPair after = storedPair();
        ASSERT_TRUE(after.salt && after.key);
        EXPECT_EQ(*after.salt, *before.salt);
        EXPECT_EQ(*after.key, *before.key);
        // Equal bytes are not quite enough: the old password must still lead to the key through
        // the salt that is left.
        EXPECT_EQ(*after.key, BackupPassphraseService::deriveKey(u"old-password-1"_s, *after.salt));

        // Once the store works again the change goes through.
        keychain.failWritesOf.clear();
        syncWait(BackupPassphraseService::setPassphrase(u"new-password-2"_s));
        const StoredPair changed = storedPair();
        ASSERT_TRUE(changed.salt && changed.key);
        // Also shows that nothing remains of the failed attempt: a stale half in either store
        // would give a key that does not fit the salt.
        EXPECT_EQ(*changed.key,
                  BackupPassphraseService::deriveKey(u"new-password-2"_s, *changed.salt));
    }
}

// The owner's change through the settings: audited only once the new pair is stored.
TEST_F(BackupPassphraseTest, PasswordChangeIsAuditedOnlyWhenStored)
{
    // The audit log writes to a store, and requireBox expects that store to be open already.
    syncWait(HiveService::init());
    RecordingSync sync;
    AuditLogService audit(HiveService::requireBox(QString::fromLatin1(AuditLogService::BoxName)),
                          &sync);

    struct Case
    {
        const char *name;
        QString assigned;
        QString selected;
        QString actor;
    };
    // The assigned cashier goes before the selected one: with Ravi assigned and Meena selected,
    // the entry names Ravi.
    const Case cases[] = {
        {"assigned cashier", u"Ravi"_s, u"Meena"_s, u"Ravi"_s},
        {"working cashier", u""_s, u"Meena"_s, u"Meena"_s},
        {"owner", u""_s, u""_s, u"Owner"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.assignedCashier = c.assigned;
        settings.selectedCashier = c.selected;
        // The log grows from case to case, so each one counts from where it started.
        const qsizetype before = audit.getRecent().size();
        syncWait(BackupPassphraseService::changePassphrase(u"tiffin-centre-2024"_s, audit,
                                                           settings));
        const QList<AuditLogEntry> entries = audit.getRecent();
        ASSERT_EQ(entries.size(), before + 1);
        // getRecent() lists the newest entry first, so first() is the one this change wrote.
        EXPECT_EQ(entries.first().actionType, AuditActionType::settingsChanged);
        EXPECT_EQ(entries.first().actorName, c.actor);
        EXPECT_EQ(entries.first().details, u"Changed backup passphrase"_s);
    }

    const qsizetype before = audit.getRecent().size();
    const StoredPair pair = storedPair();
    // The salt is written and the key is refused, the same half-done change as in the test above.
    keychain.failWritesOf = {u"backup_derived_key"_s};
    EXPECT_THROW(syncWait(BackupPassphraseService::changePassphrase(u"another-password"_s, audit,
                                                                    AppSettings{})),
                 AppException);
    // The exception leaves before the audit step, so the log does not claim a change that never
    // took place.
    EXPECT_EQ(audit.getRecent().size(), before);
    // The password set in the loop stays in force, with both halves untouched.
    EXPECT_EQ(storedPair().key, pair.key);
    EXPECT_EQ(storedPair().salt, pair.salt);
}
