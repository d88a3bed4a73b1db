#pragma once

#include <QString>

class UtilityHelper final
{
public:
    // The local user id of an account: SHA-1 of the identifier's UTF-8 bytes, 40 lower-case hex
    // digits. The same e-mail address always gives the same id.
    [[nodiscard]] static QString generateUserId(const QString &identifier);
};
