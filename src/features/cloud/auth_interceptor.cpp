/*
 * Gives each outgoing request the stored access token and answers a 401 with one token refresh and
 * one repeat of the call. onRequest() changes the request in place before it is sent. onError()
 * takes the failure afterwards and ends either with the repeat's response or by throwing. Nothing
 * is kept here between calls: the tokens live in SecureStorage and the sign-in status in
 * AccountSession.
 */
#include "features/cloud/auth_interceptor.h"

#include "core/exceptions/api_client_error.h"
#include "core/exceptions/app_exception.h"
#include "core/storage/secure_storage.h"
#include "features/cloud/account_session.h"
#include "features/cloud/api_client.h"
#include "features/cloud/cancel_token.h"
#include "features/cloud/token_refresh_service.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

// Gets the text by throwing the stored exception again, so `error` must not be null.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

} // namespace

// Matches anywhere in the path, so a prefix does not matter: "/v1/auth/login" counts as well as
// "/auth/login".
bool AuthInterceptor::isSessionPath(const QString &path)
{
    // A 401 to the sign-out must not refresh and sign out again, nor, arriving late, end a
    // session signed in meanwhile.
    return path.contains(u"/auth/login"_s) || path.contains(u"/auth/refresh"_s) ||
           path.contains(u"/auth/signup"_s) || path.contains(u"/auth/logout"_s);
}

QCoro::Task<> AuthInterceptor::onRequest(ApiRequest &request)
{
    qDebug().noquote() << u"📤 API → "_s + QString::fromLatin1(request.method) + u" "_s +
                              request.path;
    // A failed read of the storage is only logged: the request still goes out, without the header,
    // and the server decides.
    try {
        const std::optional<QString> token = co_await SecureStorage::getToken();
        if (token && !token->isEmpty())
            request.setHeader("Authorization", token->toUtf8());
        else
            qWarning().noquote() << u"⚠️ No token found!"_s;
    } catch (const std::exception &e) {
        qWarning().noquote() << u"❌ Interceptor error: "_s + QString::fromUtf8(e.what());
    }
}

QCoro::Task<ApiResponse> AuthInterceptor::onError(ApiRequest request, std::exception_ptr error)
{
    const ApiClientError *api = nullptr;
    // The handler only notes the pointer, because co_await is not allowed inside a catch block and
    // the refresh below has to be awaited.
    try {
        std::rethrow_exception(error);
    } catch (const ApiClientError &e) {
        api = &e; // the exception object lives as long as `error`
    } catch (...) {
    }
    qWarning().noquote() << u"❌ API ERROR → "_s +
                                (api && api->hasResponse() ? QString::number(api->statusCode())
                                                           : u"null"_s);
    if (!api || !api->hasResponse() || api->statusCode() != 401 || isSessionPath(request.path))
        std::rethrow_exception(error);

    // Only a 401 outside the session paths gets here; a 500, a 401 to "/auth/login" or a failure
    // without a response has already been thrown on.
    const RefreshResult refreshed = co_await TokenRefreshService::refresh();
    switch (refreshed.outcome) {
    case RefreshOutcome::success: {
        request.setHeader("Authorization", refreshed.accessToken.value_or(QString()).toUtf8());
        std::exception_ptr retryError;
        try {
            const ApiResponse response = co_await ApiClient::plain().send(request);
            co_return response;
        } catch (...) {
            // A failed repeat is logged and then dropped: the code goes on to the end, where the
            // first error is thrown.
            retryError = std::current_exception();
        }
        qWarning().noquote() << u"❌ Retry after refresh failed: "_s + describe(retryError);
        break;
    }
    case RefreshOutcome::networkError:
        break;
    case RefreshOutcome::noToken:
    case RefreshOutcome::rejected:
        qWarning().noquote() << u"🚪 Refresh rejected → Clearing session"_s;
        // A failure to clear is caught so that it cannot take the place of the caller's own error.
        try {
            AccountSession &auth = AccountSession::instance();
            if (auth.status() == AuthStatus::loggedIn) {
                co_await auth.logout();
            } else {
                co_await SecureStorage::clearToken();
                co_await SecureStorage::clearRefreshToken();
            }
        } catch (...) {
            qWarning().noquote() << u"Clearing the session failed: "_s +
                                        AppException::from(std::current_exception()).message();
        }
        break;
    }
    // Cancelled by its caller while the session was mended: the call ends as cancelled, which
    // says nothing about the cloud.
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw ApiClientError(ApiClientError::Kind::cancel, std::nullopt, 0,
                             request.cancelToken->reason());
    // Reached after a failed repeat, a network error or an ended session.
    std::rethrow_exception(error);
}
