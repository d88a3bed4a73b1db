/*
 * Joins the payee address, name, rounded amount, currency and optional note into one link,
 * encoding each key and value separately so their characters cannot break the query.
 */
#include "features/printing/upi_payment_link.h"

#include "core/utils/money.h"

#include <QByteArray>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

QString component(const QString &text)
{
    // Unreserved characters stay, every other UTF-8 byte becomes %XX; a space is then written +.
    QByteArray encoded = QUrl::toPercentEncoding(text);
    // Must follow the encoding, which has already turned a typed plus into %2B: "A + B" ends as
    // "A+%2B+B".
    encoded.replace("%20", "+");
    return QString::fromLatin1(encoded);
}

} // namespace

QString UpiPaymentLink::build(const QString &note, const QString &payeeName, const QString &vpa,
                              double amount)
{
    QString link = u"upi://pay?"_s;
    link += component(u"pa"_s) + u'=' + component(vpa);
    link += u'&' + component(u"pn"_s) + u'=' + component(payeeName);
    link += u'&' + component(u"am"_s) + u'=' + QString::number(Money::round(amount), 'f', 2);
    link += u'&' + component(u"cu"_s) + u'=' + component(u"INR"_s);
    const QString trimmedNote = note.trimmed();
    if (!trimmedNote.isEmpty())
        link += u'&' + component(u"tn"_s) + u'=' + component(trimmedNote);
    return link;
}
