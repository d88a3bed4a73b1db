#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>

struct ApiRequest;
struct ApiResponse;

// The shared client's token step. On each request: the stored access token goes, exactly as
// stored, into "Authorization" (none stored: the request goes without it). On a 401 answer to
// a path outside "/auth/login", "/auth/refresh", "/auth/signup" and "/auth/logout": one shared
// refresh (TokenRefreshService), then
//   success        the request is repeated once on a plain client with the new token; its
//                  answer goes to the caller, else the caller gets its first 401
//   networkError   the caller gets its error; the stored tokens stay
//   noToken,       the session ends: AccountSession::logout() when signed in, else only the two
//   rejected       stored tokens are cleared; the caller gets its error
// Every other error passes unchanged. No token is ever written to the log.
class AuthInterceptor final
{
public:
    AuthInterceptor() = delete;

    static QCoro::Task<> onRequest(ApiRequest &request);
    // A path whose 401 is the caller's own answer, never refreshed: sign-in, refresh, sign-up
    // and sign-out.
    [[nodiscard]] static bool isSessionPath(const QString &path);
    // Answers the repeated request's response, or rethrows `error`.
    static QCoro::Task<ApiResponse> onError(ApiRequest request, std::exception_ptr error);
};
