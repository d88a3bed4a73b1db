#include "core/storage/store_cipher.h"

#include "core/storage/store_error.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int NonceSize = 12;
constexpr int TagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

// A sealed or opened value costs a microsecond or two, but setting up a cipher for its key costs
// several (the algorithm's lookup and the key schedule): each thread keeps a context per key, set
// up once, and only gives it a new nonce per value. Two keys at a time are the common case (the
// database key and a backup's).
struct KeyedContexts
{
    QByteArray key;
    CipherContext sealing{nullptr, &EVP_CIPHER_CTX_free};
    CipherContext opening{nullptr, &EVP_CIPHER_CTX_free};
    quint64 lastUse = 0;
};

CipherContext keyedContext(const QByteArray &key, bool sealing)
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::bad_alloc();
    const auto init = sealing ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    if (init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1 ||
        init(ctx.get(), nullptr, nullptr, bytes(key), nullptr) != 1)
        return {nullptr, &EVP_CIPHER_CTX_free};
    return ctx;
}

CipherContext &contextFor(const QByteArray &key, bool sealing)
{
    thread_local std::array<KeyedContexts, 4> contexts;
    thread_local quint64 uses = 0;
    KeyedContexts *slot = nullptr;
    for (KeyedContexts &c : contexts) {
        if (c.key == key) {
            slot = &c;
            break;
        }
    }
    if (!slot) {
        slot = &contexts[0];
        for (KeyedContexts &c : contexts) {
            if (c.lastUse < slot->lastUse)
                slot = &c;
        }
        slot->sealing.reset();
        slot->opening.reset();
        slot->key = key;
    }
    slot->lastUse = ++uses;
    CipherContext &ctx = sealing ? slot->sealing : slot->opening;
    if (!ctx)
        ctx = keyedContext(key, sealing);
    return ctx;
}

// Random nonces drawn a few hundred at a time: the random source costs microseconds per call,
// far more than sealing a bill. A forked child draws afresh, so it never repeats its parent's.
std::atomic<unsigned> g_forks = 0;

void drawNonce(unsigned char *nonce)
{
    static const bool watched = [] {
#if defined(__unix__) || defined(__APPLE__)
        pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });
#endif
        return true;
    }();
    (void)watched;
    constexpr int Batch = 256;
    thread_local std::array<unsigned char, NonceSize * Batch> pool;
    thread_local int left = 0;
    thread_local unsigned forks = 0;
    if (forks != g_forks.load(std::memory_order_relaxed)) {
        forks = g_forks.load(std::memory_order_relaxed);
        left = 0;
    }
    if (left == 0) {
        if (RAND_bytes(pool.data(), int(pool.size())) != 1)
            throw StoreError(StoreError::Kind::FileSystem, u"No secure random source available"_s);
        left = Batch;
    }
    --left;
    unsigned char *taken = pool.data() + left * NonceSize;
    std::memcpy(nonce, taken, NonceSize);
    std::memset(taken, 0, NonceSize); // never handed out twice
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
    sealInto(plaintext, associatedData, out.data());
    return out;
}

void StoreCipher::sealInto(QByteArrayView plaintext, QByteArrayView associatedData, char *out) const
{
    static_assert(Overhead == NonceSize + TagSize);
    auto *nonce = reinterpret_cast<unsigned char *>(out);
    drawNonce(nonce);

    CipherContext &kept = contextFor(m_key, true);
    EVP_CIPHER_CTX *ctx = kept.get();
    int len = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &len, bytes(associatedData),
                                int(associatedData.size())) == 1;
    auto *body = nonce + NonceSize;
    ok = ok && EVP_EncryptUpdate(ctx, body, &len, bytes(plaintext), int(plaintext.size())) == 1;
    int tail = 0;
    ok = ok && EVP_EncryptFinal_ex(ctx, body + len, &tail) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TagSize, body + plaintext.size()) == 1;
    if (!ok) {
        kept.reset(); // set up afresh for the next value
        throw StoreError(StoreError::Kind::Unreadable, u"Encrypting a stored value failed"_s);
    }
}

std::optional<QByteArray> StoreCipher::open(QByteArrayView sealed,
                                            QByteArrayView associatedData) const
{
    if (sealed.size() < NonceSize + TagSize)
        return std::nullopt;
    const qsizetype bodySize = sealed.size() - NonceSize - TagSize;
    const auto *nonce = bytes(sealed);
    const auto *body = nonce + NonceSize;
    std::array<unsigned char, TagSize> tag;
    std::memcpy(tag.data(), body + bodySize, TagSize);

    QByteArray plain(bodySize, Qt::Uninitialized);
    CipherContext &kept = contextFor(m_key, false);
    EVP_CIPHER_CTX *ctx = kept.get();
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, bytes(associatedData),
                                int(associatedData.size())) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(plain.data()), &len, body,
                                int(bodySize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1;
    int tail = 0;
    ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(plain.data()) + len,
                                   &tail) == 1;
    if (!ok) {
        // A value that does not open (another key, a damaged value) leaves the context
        // mid-operation: it is set up afresh for the next.
        kept.reset();
        return std::nullopt;
    }
    return plain;
}
