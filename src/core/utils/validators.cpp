#include "core/utils/validators.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

bool contains(const QRegularExpression &pattern, const QString &text)
{
    return pattern.match(text).hasMatch();
}

// A pattern written "^...$" must hold the whole text. PCRE's "$" also matches before a final line
// feed, so such a pattern is compiled anchored at the very end as well: "9876543210\n" is not a
// phone number.
QRegularExpression wholeText(const QString &pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

} // namespace

const QString &Validators::emailPattern()
{
    // "-" sits last in the first class so that it is a literal and not a range.
    static const QString pattern = uR"(^[\w.\-]+@([\w-]+\.)+[\w-]{2,4}$)"_s;
    return pattern;
}

bool Validators::isValidEmail(const QString &text)
{
    static const QRegularExpression pattern = wholeText(emailPattern());
    return contains(pattern, text);
}

bool Validators::hasSpecialChar(const QString &text)
{
    static const QRegularExpression pattern(uR"([!@#$%^&*(),.?":{}|<>])"_s);
    return contains(pattern, text);
}

bool Validators::hasNumber(const QString &text)
{
    static const QRegularExpression pattern(u"[0-9]"_s);
    return contains(pattern, text);
}

bool Validators::hasUppercase(const QString &text)
{
    static const QRegularExpression pattern(u"[A-Z]"_s);
    return contains(pattern, text);
}

bool Validators::isValidTenDigitPhone(const QString &text)
{
    static const QRegularExpression pattern = wholeText(u"^[0-9]{10}$"_s);
    return contains(pattern, text);
}

std::optional<QString> Validators::tenDigitPhone(const QString &text)
{
    static const QRegularExpression pattern =
        wholeText(u"^(?:\\+91|0)?[ -]*([0-9][0-9 -]*[0-9])$"_s);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    QString digits = match.captured(1);
    digits.remove(u' ');
    digits.remove(u'-');
    // "91" written without the plus, before the ten digits.
    if (digits.size() == 12 && digits.startsWith(u"91"_s) && !text.trimmed().startsWith(u'+') &&
        !text.trimmed().startsWith(u'0'))
        digits.remove(0, 2);
    if (digits.size() != 10)
        return std::nullopt;
    return digits;
}
