#pragma once

#include "core/exceptions/app_exception.h"
#include "features/settings/pin_hash_store.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The setPin argument broke the four-digit rule (an invalid-argument error).
class InvalidPinError final : public AppException
{
public:
    using AppException::AppException;
};

// The stored PIN could not be read, so nobody can tell whether it is set or what it is. Checks
// that guard an action treat this as a refusal, never as "no PIN set".
class PinUnreadableError final : public AppException
{
public:
    using AppException::AppException;
};

// What the three PIN services share: the four-digit rule and the checked steps on one entry.
namespace PinDigest {

// Lower-case hex SHA-256 of the text's UTF-8 bytes: the form every device stores and compares.
[[nodiscard]] QString of(const QString &pin);
// "^\d{4}$": exactly four ASCII digits.
[[nodiscard]] bool isFourDigits(const QString &pin);

// The entry's digest; none when not set (absent or empty). Throws PinUnreadableError when the
// credential store cannot vouch for the answer.
QCoro::Task<std::optional<QString>> readSet(PinKind kind, QString label);
QCoro::Task<bool> isSet(PinKind kind, QString label);
// Checks the rule (InvalidPinError "<label> must be exactly 4 digits"), stores the digest, reads
// it back (AppException "<label> could not be saved" when it is not there), then starts the
// digest sync without waiting.
QCoro::Task<> store(PinKind kind, QString label, QString pin);
QCoro::Task<> clear(PinKind kind);
QCoro::Task<bool> verify(PinKind kind, QString label, QString pin);

} // namespace PinDigest
