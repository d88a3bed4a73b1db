// Known answers computed with the openssl command line (openssl kdf ... PBKDF2, openssl enc
// -aes-256-cbc), and a live cross-check against it where the command is installed.
#include "features/backup/backup_crypto.h"

#include "core/exceptions/app_exception.h"
#include "features/backup/backup_passphrase_service.h"

#include <QProcess>
#include <QStandardPaths>

#include <optional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// 32 bytes, the key size AES-256 takes; the size checks further down cut it to 16 bytes to get a
// refusal.
const QByteArray NistKey =
    QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const QByteArray NistIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

} // namespace

TEST(BackupCrypto, DeriveKeyMatchesOpensslKdf)
{
    // name labels the case in failure output; keyHex is the expected key in lower-case hex, the
    // form toHex() produces.
    struct Case
    {
        const char *name;
        QString passphrase;
        QByteArray salt;
        QByteArray keyHex;
    };
    const Case cases[] = {
        {"ascii passphrase", u"correct horse 7"_s, NistIv,
         "33c7af9da07c91557866722a8d08a19c143a7936cc89b841e116619097ee0e01"},
        // Exactly as typed: a leading blank is part of the password.
        {"leading blank kept", u" correct horse 7"_s, NistIv,
         "b5e45831e6f731b016748bd40727a51ef0c329a3046728c9df4aa32c5bbaeead"},
        {"Devanagari, UTF-8 bytes", u"पासवर्ड"_s,
         QByteArray::fromHex("ffeeddccbbaa99887766554433221100"),
         "0f836747800add7136a7cf78f4c1ca0ef281d2d5bbb7a0a403a2e2336c390854"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // deriveKey must depend on the passphrase and the salt alone, since a restore has to
        // arrive at the same key again. The first two cases share a salt, so their different keys
        // come from the leading blank.
        EXPECT_EQ(BackupPassphraseService::deriveKey(c.passphrase, c.salt).toHex(), c.keyHex);
    }
}

TEST(BackupCrypto, AesCbcWithPkcs7MatchesOpensslEnc)
{
    struct Case
    {
        const char *name;
        QByteArray plain;
        QByteArray cipherHex;
    };
    // PKCS#7 always adds between 1 and 16 bytes. The 16-byte plaintext therefore gives 32 bytes of
    // ciphertext, and the 6 bytes of "Kavrel" are filled up with ten more to give 16.
    const Case cases[] = {
        // NIST SP 800-38A F.2.5 first block, then a whole block of padding.
        {"one whole block", QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a"),
         "f58c4c04d6e5f1ba779eabfb5f7bfbd6485a5c81519cf378fa36d42b8547edc0"},
        {"short text", "Kavrel", "c2a7bf0b288eac79602e979aa9d7091e"},
        {"empty", "", "7e9248e5d829ca7593f0c549db2f5b8c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray cipher = BackupCrypto::encrypt(c.plain, NistKey, NistIv);
        EXPECT_EQ(cipher.toHex(), c.cipherHex);
        EXPECT_EQ(BackupCrypto::decrypt(cipher, NistKey, NistIv), c.plain);
        // The same encrypted over its own bytes, with and without room reserved for the padding.
        for (const qsizetype room : {qsizetype(0), qsizetype(16)}) {
            QByteArray inPlace = c.plain;
            // Each round works on its own copy, as c.plain is needed again. For the one-block
            // case, room 0 reserves 16 bytes where the result needs 32, so the buffer has to grow;
            // room 16 already holds it.
            inPlace.reserve(c.plain.size() + room);
            BackupCrypto::encryptInPlace(inPlace, NistKey, NistIv);
            EXPECT_EQ(inPlace.toHex(), c.cipherHex);
        }
    }
    EXPECT_EQ(BackupCrypto::sha256Hex("kavrel_backups_key"),
              "eacd271333dcd7a4134f05db54a32bded5ccec53873b80a4d5019042e5c64f1b");
}

TEST(BackupCrypto, RefusesWrongKeyDamagedDataAndBadSizes)
{
    // The text is 31 bytes, so a single padding byte fills it to two blocks, 32 bytes of
    // ciphertext.
    const QByteArray cipher = BackupCrypto::encrypt("a sealed payload of some length", NistKey,
                                                    NistIv);
    QByteArray otherKey = NistKey;
    // One changed bit is enough: AES under a different key turns the last block into unrelated
    // bytes, and its padding no longer reads as valid. With key, IV and text all fixed, the result
    // is the same on each run.
    otherKey[0] = char(otherKey[0] ^ 1);
    QByteArray truncated = cipher.left(cipher.size() - 1);
    QByteArray lastByteFlipped = cipher;
    // The last byte belongs to the last cipher block, and changing it scrambles everything that
    // block decrypts to, padding included.
    lastByteFlipped[cipher.size() - 1] = char(lastByteFlipped[cipher.size() - 1] ^ 0x55);

    EXPECT_THROW((void)BackupCrypto::decrypt(cipher, otherKey, NistIv), AppException);
    // 31 bytes are not a whole number of 16-byte blocks.
    EXPECT_THROW((void)BackupCrypto::decrypt(truncated, NistKey, NistIv), AppException);
    EXPECT_THROW((void)BackupCrypto::decrypt(lastByteFlipped, NistKey, NistIv), AppException);
    // Padding adds at least one byte, so a ciphertext is never shorter than one block.
    EXPECT_THROW((void)BackupCrypto::decrypt({}, NistKey, NistIv), AppException);
    // AES also exists with 16-byte keys, but here only the 32-byte size is accepted.
    EXPECT_THROW((void)BackupCrypto::encrypt("x", NistKey.left(16), NistIv), AppException);
    EXPECT_THROW((void)BackupCrypto::encrypt("x", NistKey, NistIv.left(8)), AppException);
}

// The padding is checked whole: the first block of a two-block ciphertext decrypts to the
// sixteen bytes encrypted, read as a last block with its padding.
TEST(BackupCrypto, ChecksEveryPaddingByte)
{
    struct Case
    {
        const char *name;
        QByteArray block;
        // nullopt means that decrypt must throw. It is kept apart from an empty array, which is
        // the proper result for a block made of padding alone.
        std::optional<QByteArray> plain;
    };
    const QByteArray text = "fourteen bytes";
    // The last byte n must lie in 1 to 16 and the last n bytes must all equal n. "\x03\x02" claims
    // two bytes but the first of them is 3, and "\x11" claims 17, more than a block holds. The
    // zero case gives its length because a plain literal would end at the NUL.
    const Case cases[] = {
        {"two bytes of two", text + "\x02\x02", text},
        {"a whole block of sixteen", QByteArray(16, '\x10'), QByteArray()},
        {"one byte of one", text + "x\x01", text + "x"},
        {"last says two, the one before three", text + "\x03\x02", std::nullopt},
        {"zero", text + QByteArray("x\0", 2), std::nullopt},
        {"seventeen", text + "x\x11", std::nullopt},
        {"sixteen, the first byte off", '\x0f' + QByteArray(15, '\x10'), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.block.size(), 16);
        // encrypt answers 32 bytes for a 16-byte block; dropping the second half removes the
        // padding it added itself. The first CBC block depends only on key and IV, so it decrypts
        // on its own.
        const QByteArray firstBlock = BackupCrypto::encrypt(c.block, NistKey, NistIv).left(16);
        if (c.plain) {
            EXPECT_EQ(BackupCrypto::decrypt(firstBlock, NistKey, NistIv), *c.plain);
        } else {
            EXPECT_THROW((void)BackupCrypto::decrypt(firstBlock, NistKey, NistIv), AppException);
        }
    }
}

TEST(BackupCrypto, OpensslCommandDecryptsWhatWeEncrypt)
{
    // Looks through PATH; a machine without the command skips the cross-check and still has the
    // fixed answers above.
    const QString openssl = QStandardPaths::findExecutable(u"openssl"_s);
    if (openssl.isEmpty())
        GTEST_SKIP() << "no openssl command installed";
    // Several blocks with bytes of every value, so padding and chaining both matter.
    QByteArray plain;
    // 7 and 256 share no factor, so the values run through all 256 bytes before they repeat. 1000
    // bytes are 62 blocks and 8 bytes, which leaves 8 bytes of padding.
    for (int i = 0; i < 1000; ++i)
        plain.append(char(i * 7 % 256));
    const QByteArray key = BackupCrypto::randomBytes(32);
    const QByteArray iv = BackupCrypto::randomBytes(16);

    QProcess process;
    // enc takes -K and -iv as hex and uses them directly, with no password derivation. It reads
    // the ciphertext from standard input and removes PKCS#7 padding by default.
    process.start(openssl, {u"enc"_s, u"-d"_s, u"-aes-256-cbc"_s, u"-K"_s,
                            QString::fromLatin1(key.toHex()), u"-iv"_s,
                            QString::fromLatin1(iv.toHex())});
    ASSERT_TRUE(process.waitForStarted());
    process.write(BackupCrypto::encrypt(plain, key, iv));
    // The end of input tells openssl that the last block has come; without it the process would go
    // on reading and waitForFinished would time out.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished());
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput(), plain);
}
