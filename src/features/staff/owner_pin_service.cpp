/*
 * Binds the shared digest functions to the owner PIN, passing the fixed kind and label along with
 * each set, store and verify call; clearing needs the kind alone.
 */
#include "features/staff/owner_pin_service.h"

#include "features/staff/pin_digest.h"

namespace {
constexpr PinKind Kind = PinKind::owner;
QString label()
{
    return QString::fromLatin1(OwnerPinService::Label);
}
} // namespace

QCoro::Task<bool> OwnerPinService::isPinSet()
{
    co_return co_await PinDigest::isSet(Kind, label());
}

QCoro::Task<> OwnerPinService::setPin(QString pin)
{
    co_await PinDigest::store(Kind, label(), std::move(pin));
}

QCoro::Task<bool> OwnerPinService::verifyPin(QString pin)
{
    co_return co_await PinDigest::verify(Kind, label(), std::move(pin));
}

QCoro::Task<> OwnerPinService::clearPin()
{
    co_await PinDigest::clear(Kind);
}
