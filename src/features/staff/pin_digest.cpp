/*
 * Keeps PINs as digests, one credential-store entry per PinKind. isSet and verify both go through
 * readSet, which turns a failed read into an exception and an absent or empty entry into "not
 * set". store checks the PIN, saves it and reads it back before it starts the settings sync; clear
 * starts the same sync.
 */
#include "features/staff/pin_digest.h"

#include "features/settings/settings_service.h"
#include "features/staff/staff_dependencies.h"

#include <QCryptographicHash>

using namespace Qt::StringLiterals;

namespace PinDigest {

QString of(const QString &pin)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool isFourDigits(const QString &pin)
{
    if (pin.size() != 4)
        return false;
    for (const QChar c : pin) {
        // An ASCII range test, because QChar::isDigit would also accept digits of other scripts.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QCoro::Task<std::optional<QString>> readSet(PinKind kind, QString label)
{
    const PinHashRead read = co_await StaffDependencies::pins().read(kind);
    // Must come before the empty test below, or an unreadable store would look like "no PIN set".
    if (read.failed)
        throw PinUnreadableError(u"The %1 could not be read from this device's secure storage. "
                                 "Try again."_s.arg(label));
    if (!read.hash || read.hash->isEmpty())
        co_return std::nullopt;
    co_return read.hash;
}

QCoro::Task<bool> isSet(PinKind kind, QString label)
{
    const std::optional<QString> digest = co_await readSet(kind, label);
    co_return digest.has_value();
}

QCoro::Task<> store(PinKind kind, QString label, QString pin)
{
    if (!isFourDigits(pin))
        throw InvalidPinError(u"%1 must be exactly 4 digits"_s.arg(label));
    const QString digest = of(pin);
    co_await StaffDependencies::pins().save(kind, digest);
    // The credential store reports no failure of its own: make sure the PIN is really there
    // before anyone is told it was saved.
    const PinHashRead back = co_await StaffDependencies::pins().read(kind);
    // An absent hash compares unequal to the digest, so it counts as not saved too.
    if (back.failed || back.hash != digest)
        throw AppException(u"%1 could not be saved. Try again."_s.arg(label));
    StaffDependencies::settings().syncPinHashes();
}

QCoro::Task<> clear(PinKind kind)
{
    co_await StaffDependencies::pins().clear(kind);
    StaffDependencies::settings().syncPinHashes();
}

QCoro::Task<bool> verify(PinKind kind, QString label, QString pin)
{
    const std::optional<QString> digest = co_await readSet(kind, label);
    // With no PIN set, no input matches.
    if (!digest)
        co_return false;
    co_return *digest == of(pin);
}

} // namespace PinDigest
