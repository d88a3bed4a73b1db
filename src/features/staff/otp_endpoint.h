#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The cloud account's one-time codes, as the owner PIN recovery uses them.
//
// sendOtp(email, purpose): POST "/auth/send-otp" with "email", "purpose" and "channel" "email";
// a failure carries the account's message, else "Failed to send OTP".
// verifyOtp(email, otp, purpose): POST "/auth/verify-otp"; completing means the code was accepted;
// a failure carries the account's message, else "Invalid or expired OTP".
//
// The cloud account's repository registers itself with setInstance(); until then the stand-in
// fails both with their fallback messages, since this build has no account client to send with.
class OtpEndpoint
{
public:
    static constexpr auto ForgotPasswordPurpose = "FORGOT_PASSWORD";

    virtual ~OtpEndpoint() = default;

    virtual QCoro::Task<> sendOtp(QString email, QString purpose) = 0;
    virtual QCoro::Task<> verifyOtp(QString email, QString otp, QString purpose) = 0;

    static OtpEndpoint &instance();
    // nullptr restores the stand-in. The endpoint must outlive its registration.
    static void setInstance(OtpEndpoint *endpoint);
};
