#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The manager PIN: its digest (PinDigest::of) lives in the credential store entry
// "manager_pin_hash"; the service keeps nothing itself. Texts are taken unchanged.
// A read the credential store cannot vouch for throws PinUnreadableError.
class ManagerPinService final
{
public:
    ManagerPinService() = delete;

    static constexpr auto Label = "Manager PIN";

    static QCoro::Task<bool> isPinSet();
    // InvalidPinError "Manager PIN must be exactly 4 digits" unless pin is four ASCII digits;
    // AppException when the stored digest does not read back.
    static QCoro::Task<> setPin(QString pin);
    // True when a PIN is set and pin's digest equals it. Unlimited attempts, nothing recorded.
    static QCoro::Task<bool> verifyPin(QString pin);
    // Deletes the digest, then starts the digest sync without waiting.
    static QCoro::Task<> clearPin();
};
