#pragma once

#include "core/enums/enums.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The answer of one session-token refresh: the new access token comes only with success.
struct RefreshResult
{
    RefreshOutcome outcome = RefreshOutcome::networkError;
    std::optional<QString> accessToken;
};

// The single-flight refresh of the cloud session. Callers that ask while a refresh is running
// share its result; no failure is thrown: each maps to an outcome.
//   no stored refresh token                        noToken (nothing is sent)
//   new "access_token" and "refresh_token" texts   success (both stored)
//   an answer with any error status                rejected
//   no answer (unreachable, time-out)              networkError
//   anything else (an answer without the tokens)   networkError
// The log lines name the failure, never a token.
class TokenRefreshService final
{
public:
    TokenRefreshService() = delete;

    static QCoro::Task<RefreshResult> refresh();
    // One refresh on a plain client: POST "/auth/refresh" {"refresh_token": ...}.
    static QCoro::Task<RefreshResult> doRefresh();
};
