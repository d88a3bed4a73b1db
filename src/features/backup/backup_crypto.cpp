#include "features/backup/backup_crypto.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/run_in_parts.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

// OpenSSL takes int lengths: a backup of several hundred megabytes goes through in pieces.
constexpr qsizetype Chunk = 64 * 1024 * 1024;

CipherContext newContext(bool encrypting, QByteArrayView key, QByteArrayView iv)
{
    if (key.size() != BackupCrypto::KeySize)
        throw AppException(u"The backup key must be 32 bytes, not %1"_s.arg(key.size()));
    if (iv.size() != BackupCrypto::IvSize)
        throw AppException(u"The backup IV must be 16 bytes, not %1"_s.arg(iv.size()));
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::bad_alloc();
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv),
                          encrypting ? 1 : 0) != 1)
        throw AppException(u"The backup cipher could not be set up"_s);
    return ctx;
}

} // namespace

namespace BackupCrypto {

QByteArray pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations, int length)
{
    QByteArray key(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), bytes(salt), int(salt.size()),
                          iterations, EVP_sha256(), length,
                          reinterpret_cast<unsigned char *>(key.data())) != 1)
        throw AppException(u"The backup key could not be derived"_s);
    return key;
}

QByteArray encrypt(QByteArrayView plaintext, QByteArrayView key, QByteArrayView iv)
{
    QByteArray data;
    data.reserve(plaintext.size() + IvSize);
    data.append(plaintext);
    encryptInPlace(data, key, iv);
    return data;
}

void encryptInPlace(QByteArray &data, QByteArrayView key, QByteArrayView iv)
{
    CipherContext ctx = newContext(true, key, iv);
    const qsizetype size = data.size();
    // CBC writes each block once its plaintext is read: in place, output never overtakes input.
    data.resize(size + IvSize);
    auto *target = reinterpret_cast<unsigned char *>(data.data());
    qsizetype written = 0;
    for (qsizetype at = 0; at < size; at += Chunk) {
        const int piece = int(std::min(Chunk, size - at));
        int len = 0;
        if (EVP_CipherUpdate(ctx.get(), target + written, &len, target + at, piece) != 1)
            throw AppException(u"The backup could not be encrypted"_s);
        written += len;
    }
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), target + written, &tail) != 1)
        throw AppException(u"The backup could not be encrypted"_s);
    data.truncate(written + tail);
}

QByteArray decrypt(QByteArrayView ciphertext, QByteArrayView key, QByteArrayView iv)
{
    QByteArray data = ciphertext.toByteArray();
    decryptInPlace(data, key, iv);
    return data;
}

void decryptInPlace(QByteArray &data, QByteArrayView key, QByteArrayView iv)
{
    if (data.isEmpty() || data.size() % IvSize != 0)
        throw AppException(u"The backup could not be decrypted (damaged file)"_s);
    (void)newContext(false, key, iv); // the key and IV are checked here, on the calling thread
    // Each block is opened with the ciphertext block before it, so a year's backup is opened as
    // a few parts at once, each from a copy of the block ahead of it (taken before any part is
    // written over).
    const qsizetype blocks = data.size() / IvSize;
    const qsizetype parts = partsFor(data.size(), 8 * 1024 * 1024);
    std::vector<qsizetype> starts;
    std::vector<QByteArray> ivs;
    for (qsizetype p = 0; p < parts; ++p) {
        const qsizetype start = blocks * p / parts * IvSize;
        starts.push_back(start);
        ivs.push_back(start == 0 ? iv.toByteArray() : data.mid(start - IvSize, IvSize));
    }
    starts.push_back(data.size());
    auto *target = reinterpret_cast<unsigned char *>(data.data());
    runInParts(parts, [&](qsizetype p) {
        CipherContext ctx = newContext(false, key, ivs[size_t(p)]);
        // Whole blocks, each written over its own ciphertext; the padding is checked below,
        // since OpenSSL's own check holds a block back and so writes behind what it reads.
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        for (qsizetype at = starts[size_t(p)]; at < starts[size_t(p) + 1]; at += Chunk) {
            const int piece = int(std::min(Chunk, starts[size_t(p) + 1] - at));
            int len = 0;
            if (EVP_CipherUpdate(ctx.get(), target + at, &len, target + at, piece) != 1 ||
                len != piece)
                throw AppException(u"The backup could not be decrypted"_s);
        }
        int tail = 0;
        if (EVP_CipherFinal_ex(ctx.get(), target + data.size(), &tail) != 1 || tail != 0)
            throw AppException(u"The backup could not be decrypted"_s);
    });
    // PKCS7: the last byte says how many bytes of padding end the text, each holding that count.
    const int padding = target[data.size() - 1];
    bool sound = padding >= 1 && padding <= IvSize;
    for (int i = 1; sound && i <= padding; ++i)
        sound = target[data.size() - i] == padding;
    if (!sound)
        throw AppException(
            u"The backup could not be decrypted (wrong password or damaged file)"_s);
    data.truncate(data.size() - padding);
}

QByteArray sha256Hex(QByteArrayView data)
{
    // OpenSSL's digest uses the processor's SHA instructions: a year's backup is hashed in a
    // fraction of the time.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    auto *target = reinterpret_cast<unsigned char *>(digest.data());
    if (EVP_Digest(data.data(), size_t(data.size()), target, &length, EVP_sha256(), nullptr) != 1)
        throw AppException(u"The backup checksum could not be computed"_s);
    digest.truncate(int(length));
    return digest.toHex();
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        throw AppException(u"No secure random source available"_s);
    return out;
}

} // namespace BackupCrypto
