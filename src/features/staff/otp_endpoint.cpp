/*
 * Answers the registered one-time-code endpoint, or a built-in one whose calls both fail while
 * none is registered.
 */
#include "features/staff/otp_endpoint.h"

#include "core/exceptions/app_exception.h"

using namespace Qt::StringLiterals;

namespace {

class UnavailableOtpEndpoint final : public OtpEndpoint
{
public:
    QCoro::Task<> sendOtp(QString, QString) override
    {
        throw AppException(u"Failed to send OTP"_s);
        // Not reached; its presence makes this a coroutine, so the failure arrives when the task
        // is awaited, as with a real request.
        co_return;
    }
    QCoro::Task<> verifyOtp(QString, QString, QString) override
    {
        throw AppException(u"Invalid or expired OTP"_s);
        co_return;
    }
};

OtpEndpoint *registered = nullptr;

} // namespace

OtpEndpoint &OtpEndpoint::instance()
{
    static UnavailableOtpEndpoint standIn;
    return registered ? *registered : standIn;
}

void OtpEndpoint::setInstance(OtpEndpoint *endpoint)
{
    registered = endpoint;
}
