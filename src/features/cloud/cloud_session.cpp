/*
 * Checks the account's status first and the stored token second, so a signed-out account is
 * answered without reading secure storage.
 */
#include "features/cloud/cloud_session.h"

#include "core/storage/secure_storage.h"
#include "features/cloud/account_session.h"

QCoro::Task<bool> CloudSession::isSignedIn()
{
    // With any other status, the stored token decides.
    if (AccountSession::instance().status() == AuthStatus::loggedOut)
        co_return false;
    const QString entry = QString::fromLatin1(SecureStorage::SessionToken);
    const SecureStorage::ReadResult token = co_await SecureStorage::readEntry(entry);
    co_return token.value.has_value() && !token.value->isEmpty();
}
