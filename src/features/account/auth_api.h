#pragma once

#include "features/cloud/api_client.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

// The cloud account's endpoints under "/auth/", one request each on the given client (the
// shared one: its token, time-outs and refresh apply). Bodies are passed as they are; every call
// answers the response or throws the client's ApiClientError. Refreshing the session token is
// TokenRefreshService's, not here.
class AuthApi final
{
public:
    explicit AuthApi(ApiClient &client) : m_client(client) {}

    QCoro::Task<ApiResponse> login(QJsonObject body);        // POST "/auth/login"
    QCoro::Task<ApiResponse> googleLogin(QJsonObject body);  // POST "/auth/google/login"
    QCoro::Task<ApiResponse> signup(QJsonObject body);       // POST "/auth/signup"
    QCoro::Task<ApiResponse> googleSignup(QJsonObject body); // POST "/auth/google/signup"
    QCoro::Task<ApiResponse> sendOtp(QJsonObject body);      // POST "/auth/send-otp"
    QCoro::Task<ApiResponse> verifyOtp(QJsonObject body);    // POST "/auth/verify-otp"
    QCoro::Task<ApiResponse> resetPassword(QJsonObject body); // POST "/auth/reset-password"
    QCoro::Task<ApiResponse> logout(QJsonObject body);       // POST "/auth/logout"
    QCoro::Task<ApiResponse> fetchUserDetails(QJsonObject body); // POST "/auth/user-details"
    QCoro::Task<ApiResponse> updateUserDetails(QJsonObject body); // PUT "/auth/update-user-details"
    QCoro::Task<ApiResponse> deleteAccount(QJsonObject body); // DELETE "/auth/delete-account", with a body
    QCoro::Task<ApiResponse> createPortalHandoff();           // POST "/auth/portal-handoff", no body

private:
    ApiClient &m_client;
};
