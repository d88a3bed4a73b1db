/*
 * Binds the shared digest functions to the employee PIN and its label, and pairs them with the
 * on/off switch kept in the settings.
 */
#include "features/staff/employee_pin_service.h"

#include "features/settings/settings_service.h"
#include "features/staff/pin_digest.h"
#include "features/staff/staff_dependencies.h"

namespace {
constexpr PinKind Kind = PinKind::employee;
QString label()
{
    return QString::fromLatin1(EmployeePinService::Label);
}
} // namespace

QCoro::Task<bool> EmployeePinService::isPinSet()
{
    co_return co_await PinDigest::isSet(Kind, label());
}

QCoro::Task<> EmployeePinService::setPin(QString pin)
{
    co_await PinDigest::store(Kind, label(), std::move(pin));
}

QCoro::Task<bool> EmployeePinService::verifyPin(QString pin)
{
    co_return co_await PinDigest::verify(Kind, label(), std::move(pin));
}

QCoro::Task<bool> EmployeePinService::isEnabled()
{
    // Tested first, so the credential store is not read while the switch is off and an unreadable
    // PIN cannot raise an error then.
    if (!StaffDependencies::settings().getSettings().employeePinEnabled)
        co_return false;
    co_return co_await isPinSet();
}

QCoro::Task<> EmployeePinService::setEnabled(bool enabled)
{
    // Changes one field of a copy of the settings it is handed, so the other values carry over.
    // Nothing here is awaited, so the save has run by the time the task is returned.
    StaffDependencies::settings().updateSettings([enabled](const AppSettings &s) {
        AppSettings copy = s;
        copy.employeePinEnabled = enabled;
        return copy;
    });
    co_return;
}

QString EmployeePinService::hash(const QString &pin)
{
    return PinDigest::of(pin);
}
