/*
 * Checks a new password against one set of rules in two forms: flags for the requirement box, and
 * the first broken rule as a message.
 */
#include "features/account/ui/password_rules.h"

#include "core/utils/validators.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int minimumLength = 8;

} // namespace

PasswordRules PasswordRules::of(const QString &password, const QString &confirmation,
                                int maxLength)
{
    PasswordRules rules;
    // Both bounds are inclusive: with maxLength 20, lengths 8 to 20 pass. A negative maxLength
    // drops the upper bound.
    rules.minLength = password.size() >= minimumLength &&
                      (maxLength < 0 || password.size() <= maxLength);
    rules.uppercase = Validators::hasUppercase(password);
    rules.number = Validators::hasNumber(password);
    rules.specialChar = Validators::hasSpecialChar(password);
    // Two empty fields are equal but don't count as a match.
    rules.match = password == confirmation && !password.isEmpty();
    return rules;
}

QString brokenPasswordRule(const QString &password, const QString &confirmation, int maxLength)
{
    // The message spells out the 8, so it has to change together with minimumLength.
    if (password.size() < minimumLength)
        return u"Password must be at least 8 characters"_s;
    if (maxLength >= 0 && password.size() > maxLength)
        return u"Password too long (max %1 characters)"_s.arg(maxLength);
    if (!Validators::hasUppercase(password))
        return u"Password must contain at least one uppercase letter"_s;
    if (!Validators::hasNumber(password))
        return u"Password must contain at least one number"_s;
    if (!Validators::hasSpecialChar(password))
        return u"Password must contain at least one special character"_s;
    if (password != confirmation)
        return u"Passwords do not match"_s;
    return QString();
}
