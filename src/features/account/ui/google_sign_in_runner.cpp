/*
 * Wraps a GoogleAccountAuthService in the start and cancel callbacks an account screen calls;
 * desktop() builds the service itself and passes it to over().
 */
#include "features/account/ui/google_sign_in_runner.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace {

// The service lives as long as its sign-in runs, even when the screen that started it is gone.
QCoro::Task<GoogleSignInResult> runSignIn(std::shared_ptr<GoogleAccountAuthService> service)
{
    co_return co_await service->signInDesktop();
}

} // namespace

GoogleSignInRunner GoogleSignInRunner::desktop(QWidget *anchor)
{
    // Guarded, because the browser may return after the screen is gone; the callback then does
    // nothing.
    QPointer<QWidget> screen = anchor;
    auto raise = [screen] {
        if (!screen)
            return;
        QWidget *window = screen->window();
        window->show();
        window->raise();
        window->activateWindow();
    };
    return over(std::make_shared<GoogleAccountAuthService>(GoogleOAuthConfig::fromEnvironment(),
                                                           GoogleAccountAuthService::UrlOpener(),
                                                           std::move(raise)));
}

GoogleSignInRunner GoogleSignInRunner::over(std::shared_ptr<GoogleAccountAuthService> service)
{
    GoogleSignInRunner runner;
    runner.signIn = [service] { return runSignIn(service); };
    // The call is static, so it ends the sign-in in progress without holding on to this service.
    runner.cancel = [] { GoogleAccountAuthService::endSignInInProgress(); };
    return runner;
}
