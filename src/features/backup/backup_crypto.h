#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The primitives of the backup file: PBKDF2-HMAC-SHA256, AES-256-CBC with PKCS7 padding,
// SHA-256 and secure random bytes (OpenSSL). Failures throw AppException.
namespace BackupCrypto {

constexpr int KeySize = 32;
constexpr int IvSize = 16;

// PBKDF2 with HMAC-SHA-256 (RFC 8018) over the password bytes as given.
[[nodiscard]] QByteArray pbkdf2Sha256(QByteArrayView password, QByteArrayView salt,
                                      int iterations, int length);

// AES-256-CBC with PKCS7 padding; the key must have 32 bytes and the IV 16.
[[nodiscard]] QByteArray encrypt(QByteArrayView plaintext, QByteArrayView key, QByteArrayView iv);
// The same over the plaintext's own bytes: `data` ends as the ciphertext (up to 16 bytes longer;
// reserved room avoids a copy of a year's backup). On failure its content is lost.
void encryptInPlace(QByteArray &data, QByteArrayView key, QByteArrayView iv);
// Throws AppException when the padding does not check (a wrong key or damaged data).
[[nodiscard]] QByteArray decrypt(QByteArrayView ciphertext, QByteArrayView key, QByteArrayView iv);
// The same over the ciphertext's own bytes (a year's backup is hundreds of megabytes): `data`
// ends as the plaintext. On failure its content is lost.
void decryptInPlace(QByteArray &data, QByteArrayView key, QByteArrayView iv);

// The SHA-256 digest as 64 lower-case hexadecimal digits.
[[nodiscard]] QByteArray sha256Hex(QByteArrayView data);

// Bytes from the operating system's secure random source.
[[nodiscard]] QByteArray randomBytes(int count);

} // namespace BackupCrypto
