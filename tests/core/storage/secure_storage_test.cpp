#include "core/storage/secure_storage.h"

#include "core/storage/hive_service.h"
#include "core/storage/keychain.h"
#include "core/utils/sync_wait.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

QStringList &capturedLog()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog().append(message);
}

template <typename T> T run(QCoro::Task<T> &&task)
{
    return syncWait(std::move(task));
}

// A new process: the database, the fallback store and its key are opened again from disk.
void restart()
{
    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
}

class SecureStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        restart();
        capturedLog().clear();
        m_previousHandler = qInstallMessageHandler(capture);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        restart();
    }

    [[nodiscard]] bool logged(const QString &line) const { return capturedLog().contains(line); }

    TempDataFolder m_folder;
    // The credential store fails, as on a headless machine; a test's own store stands in front.
    FakeKeychain m_failing{false};
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace

// The credential store fails on this machine: entries live in the fallback store, and survive
// a restart of the process.
TEST_F(SecureStorageTest, FallbackKeepsEntriesAcrossARestart)
{
    run(SecureStorage::saveUserId(u"user-7"_s));
    run(SecureStorage::saveOwnerPinHash(u"owner-hash"_s));
    EXPECT_EQ(run(SecureStorage::getUserId()), u"user-7"_s);
    EXPECT_TRUE(std::any_of(capturedLog().cbegin(), capturedLog().cend(), [](const QString &l) {
        return l.startsWith(
            u"❌ Keychain write failed for session_user_id, using local fallback: "_s);
    }));
    // Log lines name the entry, never its value.
    for (const QString &line : capturedLog()) {
        EXPECT_FALSE(line.contains(u"user-7"_s)) << line.toStdString();
        EXPECT_FALSE(line.contains(u"owner-hash"_s)) << line.toStdString();
    }

    QFile keyFile(SecureStorage::keyFilePath());
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray keyText = keyFile.readAll();
    keyFile.close();
    const auto key =
        QByteArray::fromBase64Encoding(keyText.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(key);
    EXPECT_EQ((*key).size(), 32);
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile.fileName()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Only the key file is left behind: no temporary file of its atomic write.
    EXPECT_EQ(QDir(m_folder.supportDirectory())
                  .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                  .filter(u".kavrel_local_key"_s)
                  .size(),
              1);

    restart();

    EXPECT_EQ(run(SecureStorage::getUserId()), u"user-7"_s);
    EXPECT_EQ(run(SecureStorage::getOwnerPinHash()), u"owner-hash"_s);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keyFile.readAll(), keyText); // the same key was read back, not a new one made

    run(SecureStorage::clearOwnerPinHash());
    restart();
    EXPECT_EQ(run(SecureStorage::getOwnerPinHash()), std::nullopt);
    EXPECT_EQ(run(SecureStorage::getUserId()), u"user-7"_s);
}

// Two operations waiting on the credential store at the same time both need the fallback
// store for the first time when the answers come: it is made once, under one key, so both
// entries are readable after a restart.
TEST_F(SecureStorageTest, InterleavedFirstUsesShareOneFallbackKey)
{
    m_failing.answerLater = true;
    QCoro::Task<> first = SecureStorage::saveUserId(u"user-1"_s);
    QCoro::Task<> second = SecureStorage::saveOwnerPinHash(u"hash-2"_s);
    // Both are waiting before either has touched the fallback store.
    ASSERT_EQ(m_failing.calls, (QStringList{u"write session_user_id"_s, u"write owner_pin_hash"_s}));
    ASSERT_FALSE(QFile::exists(SecureStorage::keyFilePath()));
    syncWait(std::move(first));
    syncWait(std::move(second));

    restart();
    m_failing.answerLater = false;
    EXPECT_EQ(run(SecureStorage::getUserId()), u"user-1"_s);
    EXPECT_EQ(run(SecureStorage::getOwnerPinHash()), u"hash-2"_s);
}

TEST_F(SecureStorageTest, TokenRules)
{
    run(SecureStorage::saveToken(u""_s));
    EXPECT_TRUE(logged(u"⚠️ Tried to save empty token"_s));
    EXPECT_EQ(run(SecureStorage::getToken()), std::nullopt);
    EXPECT_TRUE(logged(u"⚠️ No token found in storage"_s));

    run(SecureStorage::saveToken(u"tok-1"_s));
    EXPECT_TRUE(logged(u"💾 Token saved: true"_s));
    EXPECT_EQ(run(SecureStorage::getToken()), u"tok-1"_s);

    run(SecureStorage::saveRefreshToken(u"refresh-1"_s));
    run(SecureStorage::saveRefreshToken(u""_s)); // not stored: the earlier one stays
    EXPECT_EQ(run(SecureStorage::getRefreshToken()), u"refresh-1"_s);

    run(SecureStorage::clearToken());
    EXPECT_TRUE(logged(u"🗑️ Token cleared"_s));
    EXPECT_EQ(run(SecureStorage::getToken()), std::nullopt);
}

TEST_F(SecureStorageTest, ClearSessionKeepsPinsBackupAndDrive)
{
    run(SecureStorage::saveToken(u"tok"_s));
    run(SecureStorage::saveRefreshToken(u"refresh"_s));
    run(SecureStorage::saveUserId(u"user"_s));
    run(SecureStorage::saveOwnerPinHash(u"o"_s));
    run(SecureStorage::saveManagerPinHash(u"m"_s));
    run(SecureStorage::saveEmployeePinHash(u"e"_s));
    run(SecureStorage::saveBackupKeyMaterial(u"derived"_s, u"salt"_s));
    run(SecureStorage::saveGoogleAuth(u"g-access"_s, u"me@gmail.com"_s, std::nullopt,
                                      std::nullopt));

    run(SecureStorage::clearSession());

    EXPECT_EQ(run(SecureStorage::getToken()), std::nullopt);
    EXPECT_EQ(run(SecureStorage::getRefreshToken()), std::nullopt);
    EXPECT_EQ(run(SecureStorage::getUserId()), std::nullopt);
    EXPECT_EQ(run(SecureStorage::getOwnerPinHash()), u"o"_s);
    EXPECT_EQ(run(SecureStorage::getManagerPinHash()), u"m"_s);
    EXPECT_EQ(run(SecureStorage::getEmployeePinHash()), u"e"_s);
    EXPECT_EQ(run(SecureStorage::getBackupDerivedKey()), u"derived"_s);
    EXPECT_EQ(run(SecureStorage::getBackupSalt()), u"salt"_s);
    EXPECT_TRUE(run(SecureStorage::getGoogleAuth()).has_value());
}

TEST_F(SecureStorageTest, GoogleAuth)
{
    // An access token without an e-mail is no sign-in.
    run(SecureStorage::saveGoogleAuth(u"access-0"_s, u""_s, std::nullopt, std::nullopt));
    EXPECT_EQ(run(SecureStorage::getGoogleAuth()), std::nullopt);

    const QDateTime expiry(QDate(2026, 12, 14), QTime(18, 30, 15, 120), Qt::LocalTime);
    run(SecureStorage::saveGoogleAuth(u"access-1"_s, u"me@gmail.com"_s, u"refresh-1"_s, expiry));
    const SecureStorage::GoogleAuth first{u"access-1"_s, u"refresh-1"_s, u"me@gmail.com"_s, expiry};
    EXPECT_EQ(run(SecureStorage::getGoogleAuth()), first);

    // A token without a new refresh token keeps the earlier refresh token; without an expiry
    // it keeps no earlier expiry, which belonged to the earlier token.
    run(SecureStorage::saveGoogleAuth(u"access-2"_s, u"me@gmail.com"_s, std::nullopt,
                                      std::nullopt));
    const SecureStorage::GoogleAuth second{u"access-2"_s, u"refresh-1"_s, u"me@gmail.com"_s,
                                           std::nullopt};
    EXPECT_EQ(run(SecureStorage::getGoogleAuth()), second);

    run(SecureStorage::clearGoogleAuth());
    EXPECT_EQ(run(SecureStorage::getGoogleAuth()), std::nullopt);
    EXPECT_EQ(run(SecureStorage::readEntry(u"google_refresh_token"_s)).value, std::nullopt);
    EXPECT_EQ(run(SecureStorage::readEntry(u"google_token_expiry"_s)).value, std::nullopt);
}

TEST_F(SecureStorageTest, VendorIdFromTheAccessToken)
{
    const auto jwt = [](const QByteArray &payload) -> QString {
        return u"eyJhbGciOiJIUzI1NiJ9."_s +
               QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding |
                                                    QByteArray::OmitTrailingEquals)) +
               u".c2lnbmF0dXJl"_s;
    };
    struct Case
    {
        const char *name;
        QString token;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"text sub", jwt(R"({"sub":"vendor-42","exp":1})"), u"vendor-42"_s},
        {"numeric sub", jwt(R"({"sub":1234})"), u"1234"_s},
        {"unpadded payload", jwt(R"({"sub":"ab"})"), u"ab"_s},
        {"url-safe characters", jwt(R"({"sub":">>>?"})"), u">>>?"_s}, // "-" and "_"
        {"no sub", jwt(R"({"name":"x"})"), std::nullopt},
        {"null sub", jwt(R"({"sub":null})"), std::nullopt},
        {"payload not json", jwt("not json"), std::nullopt},
        {"payload a list", jwt(R"(["sub"])"), std::nullopt},
        {"two parts", u"abc.def"_s, std::nullopt},
        {"four parts", u"a.b.c.d"_s, std::nullopt},
        {"payload not base64", u"a.!!!.c"_s, std::nullopt},
        {"empty", u""_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecureStorage::vendorIdFromToken(c.token), c.expected);
    }

    EXPECT_EQ(run(SecureStorage::getVendorId()), std::nullopt); // no token stored
    run(SecureStorage::saveToken(jwt(R"({"sub":"vendor-9"})")));
    EXPECT_EQ(run(SecureStorage::getVendorId()), u"vendor-9"_s);
}

// A damaged key file makes the fallback store unreadable: reads still answer none, but a
// guarding caller can tell that from "not stored".
TEST_F(SecureStorageTest, UnreadableFallbackIsReportedAsAFailedRead)
{
    run(SecureStorage::saveOwnerPinHash(u"owner-hash"_s));
    const SecureStorage::ReadResult ok = run(SecureStorage::readEntry(u"owner_pin_hash"_s));
    EXPECT_EQ(ok.value, u"owner-hash"_s);
    EXPECT_FALSE(ok.failed());
    const SecureStorage::ReadResult missing = run(SecureStorage::readEntry(u"manager_pin_hash"_s));
    EXPECT_EQ(missing.value, std::nullopt);
    EXPECT_FALSE(missing.failed()); // simply not stored

    restart();
    QFile keyFile(SecureStorage::keyFilePath());
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    keyFile.write("%%% not base64 %%%");
    keyFile.close();

    EXPECT_EQ(run(SecureStorage::getOwnerPinHash()), std::nullopt);
    const SecureStorage::ReadResult broken = run(SecureStorage::readEntry(u"owner_pin_hash"_s));
    EXPECT_EQ(broken.value, std::nullopt);
    EXPECT_TRUE(broken.fallbackFailed);
    EXPECT_TRUE(broken.failed());
    EXPECT_TRUE(std::any_of(capturedLog().cbegin(), capturedLog().cend(), [](const QString &l) {
        return l.startsWith(u"❌ Fallback read also failed for owner_pin_hash: "_s);
    }));
    // Writes and deletes still return normally.
    run(SecureStorage::saveOwnerPinHash(u"other"_s));
    run(SecureStorage::clearOwnerPinHash());
}

TEST_F(SecureStorageTest, EmptyKeyFileIsReplacedByANewPrivateKey)
{
    QDir().mkpath(m_folder.supportDirectory());
    QFile keyFile(SecureStorage::keyFilePath());
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.close();
    keyFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ReadOther | QFileDevice::ReadGroup);

    run(SecureStorage::saveUserId(u"u"_s));

    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const auto key =
        QByteArray::fromBase64Encoding(keyFile.readAll(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(key);
    EXPECT_EQ((*key).size(), 32);
    EXPECT_FALSE(keyFile.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup));
}

TEST_F(SecureStorageTest, WorkingKeychainIsUsedAndHidesStaleFallbackValues)
{
    FakeKeychain keychain;

    run(SecureStorage::saveManagerPinHash(u"m1"_s));
    EXPECT_EQ(keychain.entries.value(u"manager_pin_hash"_s), u"m1"_s);
    EXPECT_EQ(run(SecureStorage::getManagerPinHash()), u"m1"_s);

    // A write while the credential store fails lands in the fallback store...
    keychain.failWrites = true;
    run(SecureStorage::saveUserId(u"stale"_s));
    EXPECT_FALSE(keychain.entries.contains(u"session_user_id"_s));
    // ...and is found there, since the working read finds nothing.
    EXPECT_EQ(run(SecureStorage::getUserId()), u"stale"_s);

    // A later write to the credential store hides the stale copy; a delete removes both.
    keychain.failWrites = false;
    run(SecureStorage::saveUserId(u"fresh"_s));
    EXPECT_EQ(run(SecureStorage::getUserId()), u"fresh"_s);
    run(SecureStorage::clearUserId());
    EXPECT_EQ(run(SecureStorage::getUserId()), std::nullopt);

    // A failing read of an entry the credential store holds is a failure, never "no PIN set".
    run(SecureStorage::saveEmployeePinHash(u"e1"_s));
    keychain.failReads = true;
    const SecureStorage::ReadResult read = run(SecureStorage::readEntry(u"employee_pin_hash"_s));
    EXPECT_TRUE(read.keychainFailed);
    EXPECT_EQ(read.value, std::nullopt);
    EXPECT_TRUE(read.failed());
    EXPECT_TRUE(logged(
        u"❌ Keychain read failed for employee_pin_hash, trying local fallback: fake read failure"_s));

    // Once cleared, the same failing read is a sure "not stored".
    run(SecureStorage::clearEmployeePinHash());
    EXPECT_FALSE(run(SecureStorage::readEntry(u"employee_pin_hash"_s)).failed());
    // So is an entry this installation never wrote.
    EXPECT_FALSE(run(SecureStorage::readEntry(u"owner_pin_hash"_s)).failed());
}

// A value written to the fallback store while the credential store failed does not outlive a
// later successful write: a failing read then never answers the older value (a backup key put
// back after a failed password change would otherwise leave the new key to be read).
TEST_F(SecureStorageTest, SuccessfulWriteDropsTheOlderFallbackCopy)
{
    FakeKeychain keychain;
    const QString key = u"backup_derived_key"_s;
    run(SecureStorage::saveBackupKeyMaterial(u"old-key"_s, u"old-salt"_s));

    keychain.failWritesOf = {key};
    run(SecureStorage::saveBackupKeyMaterial(u"new-key"_s, u"new-salt"_s));
    EXPECT_EQ(run(SecureStorage::getBackupDerivedKey()), u"old-key"_s); // the store still answers

    keychain.failWritesOf.clear();
    run(SecureStorage::saveBackupKeyMaterial(u"old-key"_s, u"old-salt"_s));
    keychain.failReads = true;
    const SecureStorage::ReadResult read = run(SecureStorage::readEntry(key));
    EXPECT_NE(read.value, std::optional<QString>(u"new-key"_s));
    EXPECT_TRUE(read.failed());

    restart(); // and not after a restart either
    EXPECT_NE(run(SecureStorage::getBackupDerivedKey()), std::optional<QString>(u"new-key"_s));
}

// The compound operations touch their entries in the documented order, and getGoogleAuth reads
// the optional entries only once both required ones are there.
TEST_F(SecureStorageTest, CompoundOperationsKeepTheirOrder)
{
    FakeKeychain keychain;
    const QDateTime expiry(QDate(2026, 12, 14), QTime(18, 0), Qt::LocalTime);
    struct Case
    {
        const char *name;
        std::function<void()> operation;
        QStringList calls;
    };
    const Case cases[] = {
        {"backup key material", [] { run(SecureStorage::saveBackupKeyMaterial(u"k"_s, u"s"_s)); },
         {u"write backup_salt"_s, u"write backup_derived_key"_s}},
        {"Drive sign-in without refresh token or expiry",
         [] {
             run(SecureStorage::saveGoogleAuth(u"a"_s, u"me@gmail.com"_s, std::nullopt,
                                               std::nullopt));
         },
         {u"write google_access_token"_s, u"write google_user_email"_s,
          u"remove google_token_expiry"_s}},
        {"Drive sign-in in full",
         [&] {
             run(SecureStorage::saveGoogleAuth(u"a"_s, u"me@gmail.com"_s, u"r"_s, expiry));
         },
         {u"write google_access_token"_s, u"write google_refresh_token"_s,
          u"write google_user_email"_s, u"write google_token_expiry"_s}},
        {"reading the Drive sign-in", [] { (void)run(SecureStorage::getGoogleAuth()); },
         {u"read google_access_token"_s, u"read google_user_email"_s,
          u"read google_refresh_token"_s, u"read google_token_expiry"_s}},
        {"clearing the Drive sign-in", [] { run(SecureStorage::clearGoogleAuth()); },
         {u"remove google_access_token"_s, u"remove google_refresh_token"_s,
          u"remove google_user_email"_s, u"remove google_token_expiry"_s}},
        {"reading without a Drive sign-in", [] { (void)run(SecureStorage::getGoogleAuth()); },
         {u"read google_access_token"_s, u"read google_user_email"_s}},
        {"sign-out", [] { run(SecureStorage::clearSession()); },
         {u"remove session_token"_s, u"remove refresh_token"_s, u"remove session_user_id"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keychain.calls.clear();
        c.operation();
        EXPECT_EQ(keychain.calls, c.calls);
    }
}

// Without any credential service (a plain virtual display, no session bus) start-up printed
// one "Keychain read failed … dbus-launch" line per entry, about 24 of them. It says once that
// the key file is used instead; the entries still live in the fallback store.
TEST_F(SecureStorageTest, AnUnreachableCredentialServiceIsReportedOnce)
{
    FakeKeychain none(false);
    none.unavailable = true;
    capturedLog().clear();

    // What a start-up does: the database key, then the stored sign-in and the PIN hashes.
    run(HiveService::init());
    EXPECT_EQ(run(SecureStorage::getToken()), std::nullopt);
    EXPECT_EQ(run(SecureStorage::getRefreshToken()), std::nullopt);
    run(SecureStorage::saveUserId(u"user-7"_s));
    EXPECT_EQ(run(SecureStorage::getUserId()), u"user-7"_s);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(run(SecureStorage::getOwnerPinHash()), std::nullopt);
        EXPECT_EQ(run(SecureStorage::getManagerPinHash()), std::nullopt);
        EXPECT_EQ(run(SecureStorage::getEmployeePinHash()), std::nullopt);
        EXPECT_EQ(run(SecureStorage::getGoogleAuth()), std::nullopt);
    }
    run(SecureStorage::clearOwnerPinHash());

    QStringList aboutTheStore;
    for (const QString &line : capturedLog())
        if (line.contains(u"Keychain"_s) || line.contains(u"secure storage"_s))
            aboutTheStore << line;
    ASSERT_EQ(aboutTheStore.size(), 1) << aboutTheStore.join(u'\n').toStdString();
    EXPECT_EQ(aboutTheStore.first(), u"⚠️ The system's secure storage is unavailable (fake read "
                                      "failure) — using the local key file instead"_s);
}
