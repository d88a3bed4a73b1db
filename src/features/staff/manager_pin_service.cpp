/*
 * Binds the shared digest functions to the manager PIN; the kind and label fixed below are all
 * that sets it apart.
 */
#include "features/staff/manager_pin_service.h"

#include "features/staff/pin_digest.h"

namespace {
constexpr PinKind Kind = PinKind::manager;
QString label()
{
    return QString::fromLatin1(ManagerPinService::Label);
}
} // namespace

QCoro::Task<bool> ManagerPinService::isPinSet()
{
    co_return co_await PinDigest::isSet(Kind, label());
}

QCoro::Task<> ManagerPinService::setPin(QString pin)
{
    // The PIN is a by-value parameter, so it lives in the coroutine and can be moved on.
    co_await PinDigest::store(Kind, label(), std::move(pin));
}

QCoro::Task<bool> ManagerPinService::verifyPin(QString pin)
{
    co_return co_await PinDigest::verify(Kind, label(), std::move(pin));
}

QCoro::Task<> ManagerPinService::clearPin()
{
    co_await PinDigest::clear(Kind);
}
