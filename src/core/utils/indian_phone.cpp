/*
 * Reduces typed text to its ASCII digits and accepts it only if ten remain once leading country
 * codes are dropped.
 */
#include "core/utils/indian_phone.h"

using namespace Qt::StringLiterals;

std::optional<QString> IndianPhone::normalize(const QString &text)
{
    QString digits;
    for (const QChar c : text.trimmed()) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    if (digits.isEmpty())
        return std::nullopt;
    // A ten-digit number that itself starts with 91 stays whole; eleven digits starting with 0 are
    // refused below.
    while (digits.size() > 10 && digits.startsWith(u"91"_s))
        digits.remove(0, 2);
    if (digits.size() != 10)
        return std::nullopt;
    return u"+91"_s + digits;
}

std::optional<QString> IndianPhone::digitsOnly(const QString &text)
{
    std::optional<QString> normalized = normalize(text);
    if (!normalized)
        return std::nullopt;
    return normalized->mid(1);
}
