#pragma once

#include <QList>
#include <QString>

// The rules a new password must keep on sign-up and on a reset, as the requirement box ticks them
// while the person types the password and its confirmation. The password counts as typed:
// blanks around it are part of it.
struct PasswordRules
{
    bool minLength = false;
    bool uppercase = false;
    bool number = false;
    bool specialChar = false;
    bool match = false;

    // maxLength < 0: no upper limit.
    [[nodiscard]] static PasswordRules of(const QString &password, const QString &confirmation,
                                          int maxLength = -1);
    [[nodiscard]] bool allMet() const
    {
        return minLength && uppercase && number && specialChar && match;
    }
    // In the requirement box's order.
    [[nodiscard]] QList<bool> list() const { return {minLength, uppercase, number, specialChar, match}; }
};

// The first rule the password breaks, in the banner's words; empty when it keeps them all.
[[nodiscard]] QString brokenPasswordRule(const QString &password, const QString &confirmation,
                                         int maxLength = -1);
