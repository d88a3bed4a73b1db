#pragma once

#include "core/auth/google_account_auth_service.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QWidget;

// How an account screen runs a Google sign-in: the desktop flow of GoogleAccountAuthService by
// default; tests hand in their own at this seam.
struct GoogleSignInRunner
{
    // Runs one sign-in to its end: the result, or GoogleSignInCancelled, GoogleSignInFailed or
    // another error.
    std::function<QCoro::Task<GoogleSignInResult>()> signIn;
    // Ends a sign-in still waiting on the browser: its listener closes and it fails. Nothing when
    // none waits.
    std::function<void()> cancel;

    // The system browser and the configured Google client; the browser's return brings the
    // window of `anchor` back to the front.
    [[nodiscard]] static GoogleSignInRunner desktop(QWidget *anchor = nullptr);
    // Sign-ins through the given service.
    [[nodiscard]] static GoogleSignInRunner over(std::shared_ptr<GoogleAccountAuthService> service);
};
