/*
 * Checks the whole text against one digit pattern before converting it.
 */
#include "features/checkout/amount_text.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace AmountText {

QString pattern()
{
    return u"[0-9]*\\.?[0-9]*"_s;
}

bool isAcceptable(const QString &text)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(pattern()));
    return re.match(text).hasMatch();
}

std::optional<double> read(const QString &text)
{
    // A lone point passes the pattern but holds no number, so it is refused here; ".5" reads as
    // 0.5.
    if (text.isEmpty() || text == u"."_s || !isAcceptable(text))
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace AmountText
