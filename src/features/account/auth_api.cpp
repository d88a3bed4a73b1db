/*
 * Ties each account request to its path and HTTP verb and hands back the client's own task. The
 * methods are plain functions, not coroutines, so nothing is awaited, checked or caught here, and
 * a failure surfaces where the task is awaited.
 */
#include "features/account/auth_api.h"

using namespace Qt::StringLiterals;

// This object is used only until the client's call returns, so a short-lived AuthApi will do for a
// request; the client it refers to must stay alive. The same holds for the methods below.
QCoro::Task<ApiResponse> AuthApi::login(QJsonObject body)
{
    return m_client.post(u"/auth/login"_s, body);
}

QCoro::Task<ApiResponse> AuthApi::googleLogin(QJsonObject body)
{
    return m_client.post(u"/auth/google/login"_s, body);
}

QCoro::Task<ApiResponse> AuthApi::signup(QJsonObject body)
{
    return m_client.post(u"/auth/signup"_s, body);
}

QCoro::Task<ApiResponse> AuthApi::googleSignup(QJsonObject body)
{
    return m_client.post(u"/auth/google/signup"_s, body);
}

QCoro::Task<ApiResponse> AuthApi::sendOtp(QJsonObject body)
{
    return m_client.post(u"/auth/send-otp"_s, body);
}

QCoro::Task<ApiResponse> AuthApi::verifyOtp(QJsonObject body)
{
    return m_client.post(u"/auth/verify-otp"_s, body);
}

QCoro::Task<ApiResponse> AuthApi::resetPassword(QJsonObject body)
{
    return m_client.post(u"/auth/reset-password"_s, body);
}

QCoro::Task<ApiResponse> AuthApi::logout(QJsonObject body)
{
    return m_client.post(u"/auth/logout"_s, body);
}

QCoro::Task<ApiResponse> AuthApi::fetchUserDetails(QJsonObject body)
{
    return m_client.post(u"/auth/user-details"_s, body);
}

QCoro::Task<ApiResponse> AuthApi::updateUserDetails(QJsonObject body)
{
    return m_client.put(u"/auth/update-user-details"_s, body);
}

QCoro::Task<ApiResponse> AuthApi::deleteAccount(QJsonObject body)
{
    return m_client.del(u"/auth/delete-account"_s, body);
}

QCoro::Task<ApiResponse> AuthApi::createPortalHandoff()
{
    return m_client.post(u"/auth/portal-handoff"_s);
}
