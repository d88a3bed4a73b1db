#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The state behind the manager and employee prompts: one PIN check at a time, its error text
// and its busy flag. `changed` is emitted on every change; `result` closes the prompt (when it is
// still shown) with the answer.
class SimplePinFlowController final : public QObject
{
    Q_OBJECT
public:
    using Verifier = std::function<QCoro::Task<bool>(QString)>;
    using Result = std::function<void(bool)>;

    SimplePinFlowController(Verifier verifier, Result result, QObject *parent = nullptr);

    [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
    [[nodiscard]] bool isBusy() const { return m_busy; }

    // "Enter the 4-digit PIN" for anything but 4 characters (the verifier is not asked);
    // "Incorrect PIN" for a wrong one; a right one closes with yes. A PIN that cannot be checked
    // shows why and closes nothing.
    QCoro::Task<> verify(QString pin);
    void cancel();

signals:
    void changed();

private:
    Verifier m_verifier;
    Result m_result;
    std::optional<QString> m_error;
    bool m_busy = false;
};

enum class OwnerPinStep
{
    enterPin,
    enterOtp,
    setNewPin
};

// The state behind the owner prompt: the PIN step, and the way past a forgotten PIN by a code
// e-mailed to the account's address (then, when offered, a new owner PIN).
class OwnerPinFlowController final : public QObject
{
    Q_OBJECT
public:
    using Result = std::function<void(bool)>;

    OwnerPinFlowController(bool offerNewPinOnForgot, Result result, QObject *parent = nullptr);

    [[nodiscard]] bool offerNewPinOnForgot() const { return m_offerNewPinOnForgot; }
    [[nodiscard]] OwnerPinStep step() const { return m_step; }
    [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    // The account e-mail of the current settings, trimmed.
    [[nodiscard]] QString accountEmail() const;

    QCoro::Task<> verifyPin(QString pin);
    QCoro::Task<> sendOtp();
    QCoro::Task<> verifyOtp(QString code);
    QCoro::Task<> saveNewPin(QString pin, QString confirm);
    void cancel();

signals:
    void changed();

private:
    void setError(const QString &text);
    void setBusy();

    bool m_offerNewPinOnForgot;
    Result m_result;
    OwnerPinStep m_step = OwnerPinStep::enterPin;
    std::optional<QString> m_error;
    bool m_busy = false;
};
