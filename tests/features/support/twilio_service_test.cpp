/*
 * Tests sending text messages through Twilio, with a loopback server in Twilio's place. The
 * fixture answers each message request with whatever `next` holds, so a test sets the reply, calls
 * send and checks the returned result, the recorded request or both. Failures come back inside the
 * result and not as exceptions, and the service also logs them, so several tests capture the log.
 * Settings start out complete, and a test spoils just the field it is about.
 */
#include "features/support/twilio_service.h"

#include "core/utils/sync_wait.h"
#include "support/log_capture.h"
#include "support/refused_port.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Reply = LoopbackCloudServer::Reply;
using Request = LoopbackCloudServer::Request;

// The star takes the place of the account SID, so a single route serves the account in the
// settings.
constexpr auto MessagesPath = "/2010-04-01/Accounts/*/Messages.json";

// A field of an application/x-www-form-urlencoded body, decoded as a web server does: "+" is a
// space, then the percent escapes.
QString formField(const QByteArray &body, const QByteArray &name)
{
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0 || pair.left(eq) != name)
            continue;
        QByteArray value = pair.mid(eq + 1);
        // This must come before the percent decoding. A real plus travels as %2B, and if the order
        // were reversed the plus of a phone number would end up as a space.
        value.replace('+', ' ');
        return QUrl::fromPercentEncoding(value);
    }
    // A visible marker keeps a field that is absent apart from one that was sent empty.
    return u"<missing>"_s;
}

// Both senders are filled in, with different numbers, so a message sent from the wrong channel's
// number shows up in the From field.
AppSettings twilioSettings(NotificationChannel channel = NotificationChannel::sms)
{
    AppSettings s;
    s.twilioAccountSid = u"AC0123456789abcdef"_s;
    s.twilioAuthToken = u"tok-secret-5f3a9"_s;
    s.twilioFromNumber = u"+15551230000"_s;
    s.twilioWhatsappNumber = u"+15551234567"_s;
    s.notifyChannel = channel;
    return s;
}

class TwilioServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler reads `next` when a request arrives and not when the route is set, so a test
        // can change the answer at any time before sending.
        server.route("POST", QString::fromLatin1(MessagesPath), [this](const Request &) {
            return next;
        });
    }
    TextMessageResult send(const AppSettings &settings, const QString &phone,
                           const QString &body = u"Thanks for dining with us"_s)
    {
        return syncWait(twilio.sendMessage(body, settings, phone));
    }
    // Keeps only the requests to the message path. A test that must prove nothing was sent at all
    // looks at the server's full list instead.
    [[nodiscard]] QList<Request> sent() const
    {
        QList<Request> list;
        for (const Request &r : server.requests())
            if (r.path.endsWith(u"/Messages.json"_s))
                list.append(r);
        return list;
    }

    // The server has to be declared before the service, whose options ask it for its address
    // during construction.
    LoopbackCloudServer server;
    Reply next = Reply::json(QJsonObject{{u"sid"_s, u"SM1"_s}}, 201);
    TwilioService twilio{TwilioService::Options{server.apiRoot(), 2s}};
};

} // namespace

TEST_F(TwilioServiceTest, SendsTheDocumentedFormWithTheCredentialsOnlyInTheHeader)
{
    struct Case
    {
        const char *name;
        NotificationChannel channel;
        QString phone;
        QString to;
        QString from;
    };
    // For WhatsApp both numbers carry the "whatsapp:" prefix and the sender is the WhatsApp
    // number; for SMS both go without it. The number typed with a plus loses only its outer
    // blanks.
    const Case cases[] = {
        {"whatsapp, Indian mobile", NotificationChannel::whatsapp, u"9876543210"_s,
         u"whatsapp:+919876543210"_s, u"whatsapp:+15551234567"_s},
        {"sms, eleven digits not starting 91", NotificationChannel::sms, u"09876543210"_s,
         u"+09876543210"_s, u"+15551230000"_s},
        {"sms, a number typed with + stays as typed", NotificationChannel::sms,
         u" +1 (415) 555-0100 "_s, u"+1 (415) 555-0100"_s, u"+15551230000"_s},
        {"sms, spaced Indian mobile", NotificationChannel::sms, u"91-98765-43210"_s,
         u"+919876543210"_s, u"+15551230000"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by all cases, so earlier requests are dropped to let each case
        // count exactly one.
        server.clearRequests();
        // The text holds spaces, a colon and a plus on purpose, since a plus sent unescaped would
        // be read back as a space.
        const TextMessageResult result = send(twilioSettings(c.channel), c.phone, u"Bill: Rs 450 + tip"_s);
        EXPECT_TRUE(result.success) << result.error.toStdString();
        ASSERT_EQ(sent().size(), 1);
        const Request &r = sent().constFirst();
        EXPECT_EQ(r.path, u"/2010-04-01/Accounts/AC0123456789abcdef/Messages.json"_s);
        EXPECT_EQ(r.header("Authorization"),
                  "Basic " + QByteArray("AC0123456789abcdef:tok-secret-5f3a9").toBase64());
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(formField(r.body, "To"), c.to);
        EXPECT_EQ(formField(r.body, "From"), c.from);
        EXPECT_EQ(formField(r.body, "Body"), u"Bill: Rs 450 + tip"_s);
        EXPECT_TRUE(r.body.startsWith("To="));
        EXPECT_FALSE(r.body.contains("tok-secret"));
    }
}

TEST_F(TwilioServiceTest, RefusesBeforeAnyRequestWhenNotUsable)
{
    struct Case
    {
        const char *name;
        AppSettings settings;
        QString phone;
        QString error;
    };
    AppSettings noToken = twilioSettings();
    noToken.twilioAuthToken.clear();
    // The SMS sender is still set here, and the next settings mirror this for the other channel.
    // Neither channel may borrow the other's number, so both count as not configured.
    AppSettings whatsappWithSmsSender = twilioSettings(NotificationChannel::whatsapp);
    whatsappWithSmsSender.twilioWhatsappNumber.clear();
    AppSettings smsWithWhatsappSender = twilioSettings(NotificationChannel::sms);
    smsWithWhatsappSender.twilioFromNumber.clear();
    AppSettings sidWithPath = twilioSettings();
    // The SID becomes part of the request path. A slash in it would lead to a different path, and
    // a question mark or hash would cut the path short, so such a SID is refused like a missing
    // one.
    sidWithPath.twilioAccountSid = u"AC1/../x"_s;
    AppSettings sidWithQuery = twilioSettings();
    sidWithQuery.twilioAccountSid = u"AC1?x=1#"_s;
    const QString notConfigured = u"Twilio is not configured yet"_s;
    const Case cases[] = {
        {"empty auth token", noToken, u"9876543210"_s, notConfigured},
        {"whatsapp chosen, only the sms sender", whatsappWithSmsSender, u"9876543210"_s,
         notConfigured},
        {"sms chosen, only the whatsapp sender", smsWithWhatsappSender, u"9876543210"_s,
         notConfigured},
        {"SID leaving its path segment", sidWithPath, u"9876543210"_s, notConfigured},
        {"SID with query characters", sidWithQuery, u"9876543210"_s, notConfigured},
        {"recipient of blanks", twilioSettings(), u"   "_s,
         u"No customer phone number on this order"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TextMessageResult result = send(c.settings, c.phone);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error, c.error);
    }
    // Looks at all requests and not at sent(), because a request built from a bad SID could have
    // gone to a path that sent() filters out.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TwilioServiceTest, RefusalsAnswerTwiliosMessageElseTheStatus)
{
    struct Case
    {
        const char *name;
        Reply reply;
        QString error;
    };
    // Only a text in the `message` member of a JSON object is passed on. HTML, a null message and
    // a list all fall back to the status, as in "HTTP 400".
    const Case cases[] = {
        {"message member", Reply::json(QJsonObject{{u"code"_s, 21211}, {u"message"_s, u"The 'To' number is not valid."_s}}, 400),
         u"The 'To' number is not valid."_s},
        {"HTML body", Reply{400, "<html><body>Bad Request</body></html>"}, u"HTTP 400"_s},
        {"null message", Reply::json(QJsonObject{{u"message"_s, QJsonValue::Null}}, 400),
         u"HTTP 400"_s},
        {"list body", Reply::json(QJsonArray{u"message"_s}, 401), u"HTTP 401"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        next = c.reply;
        // Created anew for each case, so the count of one below covers this send alone. Two of the
        // cases share the error "HTTP 400" and would otherwise add up.
        LogCapture log;
        const TextMessageResult result = send(twilioSettings(), u"9876543210"_s);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(log.matching(u"Twilio send failed: "_s + c.error).size(), 1);
    }
}

TEST_F(TwilioServiceTest, ASendWithoutAnAnswerFailsAfterTheTimeOut)
{
    next = Reply::json(QJsonObject{{u"sid"_s, u"SM1"_s}}, 201);
    next.delay = 30s; // far beyond the service's limit
    // A second service with a limit of 300 ms, so the test need not wait out the two seconds of
    // the fixture's own. The reply is held back for 30 s, so it cannot win the race.
    TwilioService quick{TwilioService::Options{server.apiRoot(), 300ms}};
    LogCapture log;
    const TextMessageResult result =
        syncWait(quick.sendMessage(u"Summary"_s, twilioSettings(), u"9876543210"_s));
    EXPECT_FALSE(result.success);
    // The wording is left open here; the test asks only that the caller gets some text to show.
    EXPECT_FALSE(result.error.isEmpty());
    // "Send error" is the log line when no answer came, while an answer that refuses the message
    // is logged as "send failed".
    EXPECT_EQ(log.matching(u"Twilio send error: "_s).size(), 1);
}

TEST_F(TwilioServiceTest, TheAuthTokenIsInNoLogLineAndNoError)
{
    // A refused port: Qt's own error text, which names the request's address.
    const RefusedPort closed;
    // A port of 0 would mean there is no closed port to connect to, and the refused case would
    // then test nothing.
    ASSERT_NE(closed.port(), 0);
    TwilioService unreachable{
        TwilioService::Options{u"http://127.0.0.1:%1"_s.arg(closed.port()), 2s}};
    next = Reply::json(QJsonObject{{u"message"_s, u"Authenticate"_s}}, 401);

    LogCapture log;
    const TextMessageResult refused =
        syncWait(unreachable.sendMessage(u"Hi"_s, twilioSettings(), u"9876543210"_s));
    // The two sends cover both ways to fail: one never reaches a server, the other is turned down
    // with a 401. Each writes its own kind of log line.
    const TextMessageResult denied = send(twilioSettings(), u"9876543210"_s);
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(denied.success);
    EXPECT_EQ(log.matching(u"Twilio send error: "_s).size(), 1);
    EXPECT_EQ(log.matching(u"Twilio send failed: Authenticate"_s).size(), 1);
    // Goes through both error texts and every captured line. Searching for just the start of the
    // token also catches a shortened copy of it.
    for (const QString &text : QStringList{refused.error, denied.error} + log.lines())
        EXPECT_FALSE(text.contains(u"tok-secret"_s)) << text.toStdString();
}

// Separators are dropped from a number typed without a plus. Ten digits such as 98765 43210 get
// +91 in front, while 919876543210 already has its 91 and gets only the plus, as do the two
// eleven-digit numbers. A number typed with a plus keeps its blanks, brackets and dashes.
TEST(TwilioServiceNormalizePhone, DocumentedExamples)
{
    const std::pair<QString, QString> cases[] = {
        {u"98765 43210"_s, u"+919876543210"_s},     {u"91-98765-43210"_s, u"+919876543210"_s},
        {u"14155550100"_s, u"+14155550100"_s},      {u"+1 (415) 555-0100"_s, u"+1 (415) 555-0100"_s},
        {u"09876543210"_s, u"+09876543210"_s},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(TwilioService::normalizePhone(input), expected) << input.toStdString();
}
