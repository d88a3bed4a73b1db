#include "core/storage/store_cipher.h"

#include "core/storage/store_error.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int NonceSize = 12;
constexpr int TagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::bad_alloc();
    return ctx;
}

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

} // namespace

StoreCipher::StoreCipher(QByteArray key) : m_key(std::move(key))
{
    if (m_key.size() != KeySize)
        throw StoreError(StoreError::Kind::Unreadable,
                         u"The database key must be 32 bytes, not %1"_s.arg(m_key.size()));
}

QByteArray StoreCipher::randomKey()
{
    QByteArray key(KeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), KeySize) != 1)
        throw StoreError(StoreError::Kind::FileSystem, u"No secure random source available"_s);
    return key;
}

QByteArray StoreCipher::seal(QByteArrayView plaintext, QByteArrayView associatedData) const
{
    QByteArray out(NonceSize + plaintext.size() + TagSize, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    if (RAND_bytes(nonce, NonceSize) != 1)
        throw StoreError(StoreError::Kind::FileSystem, u"No secure random source available"_s);

    auto ctx = newContext();
    int len = 0;
    bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(m_key), nonce) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(associatedData),
                                int(associatedData.size())) == 1;
    auto *body = nonce + NonceSize;
    ok = ok &&
         EVP_EncryptUpdate(ctx.get(), body, &len, bytes(plaintext), int(plaintext.size())) == 1;
    int tail = 0;
    ok =
        ok && EVP_EncryptFinal_ex(ctx.get(), body + len, &tail) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, body + plaintext.size()) == 1;
    if (!ok)
        throw StoreError(StoreError::Kind::Unreadable, u"Encrypting a stored value failed"_s);
    return out;
}

std::optional<QByteArray> StoreCipher::open(QByteArrayView sealed,
                                            QByteArrayView associatedData) const
{
    if (sealed.size() < NonceSize + TagSize)
        return std::nullopt;
    const qsizetype bodySize = sealed.size() - NonceSize - TagSize;
    const auto *nonce = bytes(sealed);
    const auto *body = nonce + NonceSize;
    QByteArray tag(reinterpret_cast<const char *>(body + bodySize), TagSize);

    QByteArray plain(bodySize, Qt::Uninitialized);
    auto ctx = newContext();
    int len = 0;
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(m_key), nonce) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(associatedData),
                                int(associatedData.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len,
                                body, int(bodySize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1;
    int tail = 0;
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + len,
                                   &tail) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}
