#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// AES-256-GCM sealing of stored values. A sealed value is nonce(12) + ciphertext + tag(16); the
// associated data binds it to its store and key, so a value moved to another key or store, a
// damaged value or one sealed under another key fails to open instead of reading as garbage.
class StoreCipher final
{
public:
    static constexpr int KeySize = 32;
    // What sealing adds to a value: the nonce and the tag.
    static constexpr int Overhead = 12 + 16;

    // Throws StoreError(Unreadable) unless the key has exactly 32 bytes.
    explicit StoreCipher(QByteArray key);

    [[nodiscard]] QByteArray seal(QByteArrayView plaintext, QByteArrayView associatedData) const;
    // The same, written to `out`, which takes plaintext.size() + Overhead bytes.
    void sealInto(QByteArrayView plaintext, QByteArrayView associatedData, char *out) const;
    [[nodiscard]] std::optional<QByteArray> open(QByteArrayView sealed,
                                                 QByteArrayView associatedData) const;

    [[nodiscard]] const QByteArray &key() const noexcept { return m_key; }

    // 32 bytes from the operating system's secure random source.
    [[nodiscard]] static QByteArray randomKey();

private:
    QByteArray m_key;
};
