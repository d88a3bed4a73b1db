#pragma once

#include <qcoro/qcorotask.h>

// Whether an account is signed in to send to: the account's status (AccountSession) is not
// signed out and an access token is stored. Without one nothing is sent to the cloud account:
// what is owed stays in the outbox for the next sign-in. Reads quietly: a missing token logs
// nothing.
class CloudSession final
{
public:
    CloudSession() = delete;

    static QCoro::Task<bool> isSignedIn();
};
