#pragma once

#include "core/enums/enums.h"

#include <qcoro/qcorotask.h>

// The signed-in account as the cloud client asks it: the sign-in status (nothing is sent while
// signed out) and the sign-out the client starts when the account refuses its refresh token.
//
// The account's sign-in state implements it and is registered with setInstance(); until then
// the stand-in is still loading: it is not signed out, and its logout() only changes its status.
class AccountSession
{
public:
    virtual ~AccountSession() = default;

    [[nodiscard]] virtual AuthStatus status() const = 0;
    virtual QCoro::Task<> logout() = 0;

    static AccountSession &instance();
    // nullptr restores the stand-in. The session must outlive its registration.
    static void setInstance(AccountSession *session);
};
