#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The employee PIN: its digest (PinDigest::of) lives in the credential store entry
// "employee_pin_hash"; the service keeps nothing itself. Texts are taken unchanged.
// A read the credential store cannot vouch for throws PinUnreadableError.
class EmployeePinService final
{
public:
    EmployeePinService() = delete;

    static constexpr auto Label = "Employee PIN";

    static QCoro::Task<bool> isPinSet();
    // InvalidPinError "Employee PIN must be exactly 4 digits" unless pin is four ASCII digits;
    // AppException when the stored digest does not read back.
    static QCoro::Task<> setPin(QString pin);
    // True when a PIN is set and pin's digest equals it. Unlimited attempts, nothing recorded.
    static QCoro::Task<bool> verifyPin(QString pin);
    // True when employeePinEnabled is on and the employee PIN is set.
    static QCoro::Task<bool> isEnabled();
    // Saves employeePinEnabled (the shared-settings sync follows the save).
    static QCoro::Task<> setEnabled(bool enabled);
    // The digest every PIN service stores (lower-case hex SHA-256 of the UTF-8 text).
    [[nodiscard]] static QString hash(const QString &pin);
};
