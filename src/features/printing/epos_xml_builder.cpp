/*
 * Turns receipt text into a SOAP envelope holding one text element per line, then a one-line feed
 * and a cut. build() writes the fixed frame and passes every line through cleanLine(), which drops
 * what the XML cannot carry and escapes the rest.
 */
#include "features/printing/epos_xml_builder.h"

#include "features/printing/receipt_markup.h"

using namespace Qt::StringLiterals;

namespace {

// XML 1.0 characters: tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD and
// the supplementary planes (as surrogate pairs).
bool isXmlChar(char16_t c)
{
    // Sees one UTF-16 unit at a time and so rejects all surrogates; cleanLine() has to let valid
    // pairs through before asking.
    return c == 0x09 || c == 0x0a || c == 0x0d || (c >= 0x20 && c <= 0xd7ff) ||
           (c >= 0xe000 && c <= 0xfffd);
}

} // namespace

QString EposXmlBuilder::cleanLine(QStringView line)
{
    QString out;
    out.reserve(line.size() + 16);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Both halves are copied together and the index skips the second. A lone half falls
        // through to the check below and is dropped.
        if (c.isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(line[++i]);
            continue;
        }
        if (ReceiptMarkup::isMarkup(c) || !isXmlChar(c.unicode()) || c == u'\n' || c == u'\r')
            continue;
        // Each character is escaped once as it is copied, so an ampersand added by an escape is
        // not escaped again.
        if (c == u'&')
            out += u"&amp;"_s;
        else if (c == u'<')
            out += u"&lt;"_s;
        else if (c == u'>')
            out += u"&gt;"_s;
        else if (c == u'"')
            out += u"&quot;"_s;
        else
            out.append(c);
    }
    return out;
}

QString EposXmlBuilder::build(const QString &text)
{
    QString xml;
    xml.reserve(text.size() * 2 + 512);
    xml += u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"_s;
    xml += u"<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"_s;
    xml += u"<s:Body>\n"_s;
    xml += u"<epos-print xmlns=\"http://www.epson-pos.com/schemas/2011/03/epos-print\">\n"_s;
    // Empty parts are kept, so blank lines still print: "A\n\nB" gives three elements, the middle
    // one holding just the line feed.
    for (const QStringView line : QStringView(text).split(u'\n'))
        xml += u"<text lang=\"en\" align=\"left\">"_s + cleanLine(line) + u"&#10;</text>\n"_s;
    xml += u"<feed line=\"1\"/>\n"_s;
    xml += u"<cut type=\"feed\"/>\n"_s;
    xml += u"</epos-print>\n"_s;
    xml += u"</s:Body>\n"_s;
    xml += u"</s:Envelope>\n"_s;
    return xml;
}
