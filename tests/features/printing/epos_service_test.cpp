/*
 * Checks the path of a receipt from plain text to an ePOS printer's answer. The text becomes a
 * SOAP document with one text element per line, the address is normalised, and the document is
 * posted over HTTP to a loopback printer that records requests and plays back a chosen status and
 * body. An answer from the printer, good or bad, comes back as a bool, while silence or a refused
 * connection is thrown as an error. Callers therefore have to handle both forms of failure.
 */
#include "features/printing/epos_service.h"
#include "features/printing/epos_xml_builder.h"
#include "features/printing/printer_address.h"
#include "features/printing/printing_errors.h"
#include "features/printing/receipt_formatter.h"

#include "core/utils/sync_wait.h"
#include "loopback_epos_printer.h"
#include "receipt_fixtures.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Both sample answers carry the same `status` value, so the verdict has to come from the `success`
// attribute.
const QByteArray Success = R"(<?xml version="1.0" encoding="utf-8"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>
<response success="true" code="" status="251658262" battery="0" xmlns="http://www.epson-pos.com/schemas/2011/03/epos-print"/>
</s:Body></s:Envelope>)";

const QByteArray CoverOpen = R"(<?xml version="1.0" encoding="utf-8"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>
<response success="false" code="EPTR_COVER_OPEN" status="251658262" xmlns="http://www.epson-pos.com/schemas/2011/03/epos-print"/>
</s:Body></s:Envelope>)";

// The limits are short so that the test with a silent printer ends quickly. The port is a
// parameter because it is only known once the loopback printer is listening.
EPOSService::Options options(quint16 port)
{
    return EPOSService::Options{port, 1500ms, 1500ms};
}

} // namespace

TEST(EposXmlBuilder, DocumentOfAReceiptText)
{
    // The two leading control characters must vanish. An `&amp;` already in the receipt is literal
    // text, so it is escaped again to `&amp;amp;`. The final newline leaves an empty last line,
    // which still gets its own element.
    const QString text = u"\x01\x02Spice Route\nTea & \"Snacks\" <2>\n&amp;\n"_s;
    const QString expected =
        u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
        "<s:Body>\n"
        "<epos-print xmlns=\"http://www.epson-pos.com/schemas/2011/03/epos-print\">\n"
        "<text lang=\"en\" align=\"left\">Spice Route&#10;</text>\n"
        "<text lang=\"en\" align=\"left\">Tea &amp; &quot;Snacks&quot; &lt;2&gt;&#10;</text>\n"
        "<text lang=\"en\" align=\"left\">&amp;amp;&#10;</text>\n"
        "<text lang=\"en\" align=\"left\">&#10;</text>\n"
        "<feed line=\"1\"/>\n"
        "<cut type=\"feed\"/>\n"
        "</epos-print>\n"
        "</s:Body>\n"
        "</s:Envelope>\n"_s;
    EXPECT_EQ(EposXmlBuilder::build(text).toStdString(), expected.toStdString());
    EXPECT_EQ(EposXmlBuilder::cleanLine(u"it's"_s), u"it's"_s);
    // An empty receipt still yields one text element, followed by the feed and the cut.
    EXPECT_TRUE(EposXmlBuilder::build(QString()).contains(
        u"<epos-print xmlns=\"http://www.epson-pos.com/schemas/2011/03/epos-print\">\n"
        "<text lang=\"en\" align=\"left\">&#10;</text>\n<feed"_s));
}

// Whatever the receipt holds, the document is well-formed XML whose texts are the printed lines.
TEST(EposXmlBuilder, AlwaysWellFormed)
{
    ReceiptData data = sampleReceipt();
    // NUL, escape, bell, U+FFFE and a lone surrogate are not allowed in XML 1.0 even when escaped,
    // so they have to be removed. The emoji is a valid surrogate pair, which a filter working on
    // single UTF-16 units could break.
    data.items[0].name = u"Chai \x1b\x00\x07 <b>&\uFFFE \U0001F600 \xD800 cup"_s;
    // Left unescaped, this name would close its element and add a second cut; the count of one
    // below rules that out.
    data.customerName = u"]]></text><cut/>"_s;
    const QString text = ReceiptFormatter::previewCustomer(data, 48, u"Meera"_s);
    const QString doc = EposXmlBuilder::build(text + u"\x01\x1b@\x7f\x9b"_s);
    QXmlStreamReader xml(doc);
    QStringList texts;
    int cuts = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"text"_s)
            texts << xml.readElementText();
        if (xml.isStartElement() && xml.name() == u"cut"_s)
            ++cuts;
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(cuts, 1);
    // Each newline ends one line and the text after the last newline is one more, so no line may
    // be lost, merged or split.
    EXPECT_EQ(texts.size(), text.count(u'\n') + 1);
    EXPECT_TRUE(std::any_of(texts.cbegin(), texts.cend(),
                            [](const QString &t) { return t.contains(u"]]></text><cut/>"_s); }));
}

TEST(PrinterAddress, LeadingZerosAreDecimal)
{
    struct Case
    {
        QString text;
        std::optional<QString> expected;
    };
    // Read as octal, "050" would be 40 and "08" would be invalid. Up to three digits are accepted
    // per part, so "0004" is refused although its value is in range.
    const Case cases[] = {
        {u"192.168.001.050"_s, u"192.168.1.50"_s},
        {u" 10.0.0.08 "_s, u"10.0.0.8"_s},
        {u"192.168.1.50"_s, u"192.168.1.50"_s},
        {u"192.168.1.256"_s, std::nullopt},
        {u"192.168.1"_s, std::nullopt},
        {u"192.168.1.50.1"_s, std::nullopt},
        {u"192.168..1"_s, std::nullopt},
        {u"0x1.2.3.4"_s, std::nullopt},
        {u"1.2.3.-4"_s, std::nullopt},
        {u"1.2.3.0004"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(PrinterAddress::normalizedIpv4(c.text), c.expected);
    }
    // A host name is not an IPv4 address, so it is only trimmed and otherwise kept.
    EXPECT_EQ(PrinterAddress::host(u" printer.local "_s), u"printer.local"_s);
}

TEST(EPOSService, AnswersOfThePrinter)
{
    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        bool printed;
    };
    // The "server error" case pairs status 500 with a body that reports success: both the HTTP
    // status and the body must be good for a print to count.
    const Case cases[] = {
        {"printed", 200, Success, true},
        {"printer error", 200, CoverOpen, false},
        {"server error", 500, Success, false},
        {"not XML", 200, "<html><body>Printer busy", false},
        {"no response element", 200, "<s:Envelope xmlns:s=\"x\"/>", false},
        {"empty", 200, "", false},
    };
    const QString text = ReceiptFormatter::previewCustomer(sampleReceipt(), 48, u"Meera"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackEposPrinter printer;
        printer.status = c.status;
        printer.body = c.body;
        EPOSService service(options(printer.port()));
        EXPECT_EQ(syncWait(service.send(u"127.0.0.1"_s, text)), c.printed);
        // A failed answer must not lead to a second request, since a repeat could print the
        // receipt twice.
        ASSERT_EQ(printer.requests.size(), 1);
        const QByteArray request = printer.requests.first();
        EXPECT_TRUE(request.startsWith(
            "POST /cgi-bin/epos/service.cgi?devid=local_printer&timeout=10000 HTTP/1.1\r\n"));
        EXPECT_TRUE(request.toLower().contains("content-type: text/xml; charset=utf-8\r\n"));
        // The body starts after the blank line that ends the headers, and the 4 skips that
        // separator.
        const QByteArray body = request.mid(request.indexOf("\r\n\r\n") + 4);
        EXPECT_EQ(body, EposXmlBuilder::build(text).toUtf8());
    }
}

TEST(EPOSService, SilenceAndNoPrinterAreThrown)
{
    LoopbackEposPrinter printer;
    printer.silent = true;
    EPOSService service(options(printer.port()));
    EXPECT_THROW(syncWait(service.send(u"127.0.0.1"_s, u"TEST PRINT\n"_s)), PrinterTimeoutError);
    // The request did arrive, so the timeout concerns the answer, and it was not sent again.
    EXPECT_EQ(printer.requests.size(), 1);

    quint16 freePort = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, which
        // leaves a port number where nothing is listening.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        freePort = probe.serverPort();
    }
    EPOSService nobody(options(freePort));
    EXPECT_THROW(syncWait(nobody.send(u"127.0.0.1"_s, u"TEST PRINT\n"_s)), PrinterSocketError);
    // The reachability check turns a refused connection into false where `send` throws. The silent
    // printer counts as reachable because it still accepts connections.
    EXPECT_FALSE(syncWait(nobody.isReachable(u"127.0.0.1"_s)));
    EXPECT_TRUE(syncWait(service.isReachable(u"127.0.0.1"_s)));
}

// "127.000.000.010" is 127.0.0.10; read as octal it would be 127.0.0.8, where nothing listens.
TEST(EPOSService, AddressWithLeadingZerosReachesThePrinter)
{
    LoopbackEposPrinter printer(QHostAddress(u"127.0.0.10"_s));
    printer.body = Success;
    EPOSService service(options(printer.port()));
    EXPECT_TRUE(syncWait(service.isReachable(u"127.000.000.010"_s)));
    EXPECT_TRUE(syncWait(service.send(u"127.000.000.010"_s, u"TEST PRINT\n"_s)));
    // Only `send` posts a document; the reachability check before it leaves no request behind.
    EXPECT_EQ(printer.requests.size(), 1);
}

TEST(EPOSService, ParseSuccess)
{
    EXPECT_TRUE(EPOSService::parseSuccess(Success));
    EXPECT_FALSE(EPOSService::parseSuccess(CoverOpen));
    // The attribute's value is compared with its case, so "TRUE" is not a success.
    EXPECT_FALSE(EPOSService::parseSuccess(R"(<r><response success="TRUE"/></r>)"));
    // Only the first response counts.
    EXPECT_FALSE(EPOSService::parseSuccess(
        R"(<r><response success="false"/><response success="true"/></r>)"));
    // The response itself says true, but the missing end tag makes the document malformed, and a
    // truncated answer must not count as printed.
    EXPECT_FALSE(EPOSService::parseSuccess(R"(<r><response success="true"/>)")); // cut short
}
