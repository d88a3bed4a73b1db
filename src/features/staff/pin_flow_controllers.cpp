/*
 * Runs the PIN prompts as small state machines around one asynchronous call at a time. Each step
 * follows the same path: drop the call while busy, check the input length, go busy, await the
 * service, and stop if the controller has been destroyed meanwhile. It then clears the busy flag
 * and either shows an error or moves on. The owner flow goes from PIN to e-mailed code by sendOtp,
 * and from there either straight to success or through a new PIN. The result callback comes last
 * on each path, because it closes the prompt.
 */
#include "features/staff/pin_flow_controllers.h"

#include "core/exceptions/app_exception.h"
#include "features/settings/settings_service.h"
#include "features/staff/otp_endpoint.h"
#include "features/staff/owner_pin_service.h"
#include "features/staff/staff_dependencies.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The cloud account's message less its first "Exception: ", else the fallback.
QString accountError(const std::exception_ptr &error, const QString &fallback)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    const qsizetype at = text.indexOf(u"Exception: "_s);
    // 11 is the length of "Exception: ". Text in front of the match stays.
    if (at >= 0)
        text.remove(at, 11);
    text = text.trimmed();
    return text.isEmpty() ? fallback : text;
}

} // namespace

SimplePinFlowController::SimplePinFlowController(Verifier verifier, Result result, QObject *parent)
    : QObject(parent), m_verifier(std::move(verifier)), m_result(std::move(result))
{
}

QCoro::Task<> SimplePinFlowController::verify(QString pin)
{
    // A second submit during a running check is dropped without an error.
    if (m_busy)
        co_return;
    // Only the length is tested here; what the four characters are is left to the verifier.
    if (pin.size() != 4) {
        m_error = u"Enter the 4-digit PIN"_s;
        emit changed();
        co_return;
    }
    m_busy = true;
    m_error.reset();
    emit changed();
    // Taken before the wait, since the controller can be destroyed while the coroutine is
    // suspended. Until the check below, the outcome stays in locals and no member is touched.
    QPointer<SimplePinFlowController> self(this);
    bool ok = false;
    std::optional<QString> failure;
    try {
        ok = co_await m_verifier(pin);
    } catch (...) {
        failure = AppException::from(std::current_exception()).message();
    }
    if (!self)
        co_return; // the prompt went while the PIN was being checked
    m_busy = false;
    if (failure) {
        m_error = failure;
        emit changed();
    } else if (ok) {
        emit changed();
        // Last on purpose: the callback may end the prompt, so nothing uses the controller after
        // it.
        m_result(true);
    } else {
        m_error = u"Incorrect PIN"_s;
        emit changed();
    }
}

void SimplePinFlowController::cancel()
{
    m_result(false);
}

OwnerPinFlowController::OwnerPinFlowController(bool offerNewPinOnForgot, Result result,
                                               QObject *parent)
    : QObject(parent), m_offerNewPinOnForgot(offerNewPinOnForgot), m_result(std::move(result))
{
}

QString OwnerPinFlowController::accountEmail() const
{
    return StaffDependencies::settings().getSettings().email.trimmed();
}

// Leaves m_busy alone. Code that comes back from a wait clears the flag first, so one signal
// reports both the error and the idle state.
void OwnerPinFlowController::setError(const QString &text)
{
    m_error = text;
    emit changed();
}

void OwnerPinFlowController::setBusy()
{
    m_busy = true;
    m_error.reset();
    emit changed();
}

QCoro::Task<> OwnerPinFlowController::verifyPin(QString pin)
{
    if (m_busy)
        co_return;
    if (pin.size() != 4) {
        setError(u"Enter the 4-digit PIN"_s);
        co_return;
    }
    setBusy();
    QPointer<OwnerPinFlowController> self(this);
    bool ok = false;
    std::optional<QString> failure;
    try {
        ok = co_await OwnerPinService::verifyPin(pin);
    } catch (...) {
        failure = AppException::from(std::current_exception()).message();
    }
    if (!self)
        co_return;
    m_busy = false;
    if (failure) {
        setError(*failure);
    } else if (ok) {
        emit changed();
        m_result(true);
    } else {
        setError(u"Incorrect PIN"_s);
    }
}

QCoro::Task<> OwnerPinFlowController::sendOtp()
{
    if (m_busy)
        co_return;
    // Checked before going busy, so a missing address costs no request.
    const QString email = accountEmail();
    if (email.isEmpty()) {
        setError(u"No account email on file — sign in again to refresh it"_s);
        co_return;
    }
    setBusy();
    QPointer<OwnerPinFlowController> self(this);
    std::optional<QString> failure;
    try {
        co_await OtpEndpoint::instance().sendOtp(
            email, QString::fromLatin1(OtpEndpoint::ForgotPasswordPurpose));
    } catch (...) {
        failure = accountError(std::current_exception(), u"Failed to send OTP"_s);
    }
    if (!self)
        co_return;
    m_busy = false;
    if (failure) {
        setError(*failure);
        co_return;
    }
    // Reached only when the code was sent; after a failure the step stays as it was. Sending again
    // from enterOtp keeps that step.
    m_step = OwnerPinStep::enterOtp;
    emit changed();
}

QCoro::Task<> OwnerPinFlowController::verifyOtp(QString code)
{
    if (m_busy)
        co_return;
    if (code.size() != 6) {
        setError(u"Enter the 6-digit code"_s);
        co_return;
    }
    setBusy();
    QPointer<OwnerPinFlowController> self(this);
    std::optional<QString> failure;
    try {
        co_await OtpEndpoint::instance().verifyOtp(
            accountEmail(), code, QString::fromLatin1(OtpEndpoint::ForgotPasswordPurpose));
    } catch (...) {
        failure = accountError(std::current_exception(), u"Invalid or expired OTP"_s);
    }
    if (!self)
        co_return;
    m_busy = false;
    if (failure) {
        setError(*failure);
        co_return;
    }
    if (m_offerNewPinOnForgot) {
        m_step = OwnerPinStep::setNewPin;
        emit changed();
    } else {
        // Without the offer of a new PIN, a valid code alone counts as a passed prompt, and the
        // stored PIN stays unchanged.
        emit changed();
        m_result(true);
    }
}

QCoro::Task<> OwnerPinFlowController::saveNewPin(QString pin, QString confirm)
{
    if (m_busy)
        co_return;
    if (pin.size() != 4) {
        setError(u"PIN must be 4 digits"_s);
        co_return;
    }
    if (pin != confirm) {
        setError(u"PINs do not match"_s);
        co_return;
    }
    setBusy();
    QPointer<OwnerPinFlowController> self(this);
    std::optional<QString> failure;
    try {
        co_await OwnerPinService::setPin(pin);
    } catch (...) {
        failure = AppException::from(std::current_exception()).message();
    }
    if (!self)
        co_return; // the new PIN is stored all the same
    m_busy = false;
    if (failure) {
        setError(*failure);
        co_return;
    }
    emit changed();
    m_result(true);
}

// Does not stop a check that is still running.
void OwnerPinFlowController::cancel()
{
    m_result(false);
}
