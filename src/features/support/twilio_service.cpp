/*
 * Sends one text message per call as a form post to Twilio and turns the outcome into a result
 * with a success flag and an error text. The settings and the phone number are checked first, so a
 * refused send never reaches the network. The numbers are then brought into one form, the request
 * is posted, and the coroutine waits for the reply or the time limit. Timeout, missing HTTP status
 * and HTTP code are judged in that order.
 */
#include "features/support/twilio_service.h"

#include "core/utils/indian_phone.h"
#include "core/utils/json_view.h"
#include "core/utils/signal_await.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Empty text fails too. The ranges are spelled out because QChar's own letter test also accepts
// letters outside ASCII; "AC12" passes, "AC/12" does not.
bool lettersAndDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const bool ascii = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9');
        if (!ascii)
            return false;
    }
    return true;
}

// One form field, with every reserved character escaped: "+" as %2B, never left to arrive as a
// space.
QByteArray field(const char *name, const QString &value)
{
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

} // namespace

TwilioService &TwilioService::instance()
{
    static TwilioService *service = new TwilioService(Options{}, qApp);
    return *service;
}

TwilioService::TwilioService(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_network(std::make_unique<QNetworkAccessManager>())
{
}

TwilioService::TwilioService() : TwilioService(Options{}) {}

TwilioService::~TwilioService() = default;

QString TwilioService::apiRoot() const
{
    // The option wins over the environment variable, and that over the built-in root. Trailing
    // slashes are cut because the caller appends a path that starts with one.
    QString root = m_options.apiRoot;
    if (root.isEmpty())
        root = qEnvironmentVariable("KAVREL_TWILIO_API_URL").trimmed();
    if (root.isEmpty())
        root = u"https://api.twilio.com"_s;
    while (root.endsWith(u'/'))
        root.chop(1);
    return root;
}

bool TwilioService::isUsable(const AppSettings &settings)
{
    return settings.twilioConfigured() && lettersAndDigits(settings.twilioAccountSid);
}

QString TwilioService::normalizePhone(const QString &text)
{
    // The order matters: a number with "+" is taken as international and left alone, spaces inside
    // included. If the Indian form does not apply, "1 (555) 010-0000" becomes "+15550100000".
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u'+'))
        return trimmed;
    if (const std::optional<QString> indian = IndianPhone::normalize(trimmed))
        return *indian;
    QString digits;
    for (const QChar c : trimmed)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    return u"+"_s + digits;
}

std::optional<QString> TwilioService::extractError(const QByteArray &responseBody)
{
    const std::optional<JsonDocument> json = JsonDocument::tryParse(responseBody);
    if (!json || !json->root().isObject())
        return std::nullopt;
    // A body that is not a JSON object, or has no message, gives nothing, and the sender falls
    // back to the HTTP code. A message that is not a string is still returned, in its text form.
    const JsonView message = json->root()["message"];
    if (message.isNullOrMissing())
        return std::nullopt;
    if (std::optional<QString> text = message.asString())
        return text;
    return message.textForm();
}

QCoro::Task<TextMessageResult> TwilioService::sendMessage(QString body, AppSettings settings,
                                                          QString phone)
{
    if (!isUsable(settings))
        co_return TextMessageResult{false, QString::fromLatin1(NotConfigured)};
    const QString recipient = phone.trimmed();
    if (recipient.isEmpty())
        co_return TextMessageResult{false, QString::fromLatin1(NoRecipient)};

    // The channel decides both the prefix, which sender and recipient must share, and which of the
    // two configured sender numbers is used.
    const bool whatsapp = settings.notifyChannel == NotificationChannel::whatsapp;
    const QString prefix = whatsapp ? u"whatsapp:"_s : QString();
    const QString to = prefix + normalizePhone(recipient);
    const QString from =
        prefix + normalizePhone(whatsapp ? settings.twilioWhatsappNumber : settings.twilioFromNumber);

    QUrl url(apiRoot() + u"/2010-04-01/Accounts/"_s +
             QString::fromLatin1(QUrl::toPercentEncoding(settings.twilioAccountSid)) +
             u"/Messages.json"_s);
    QNetworkRequest request(url);
    const QByteArray credentials =
        (settings.twilioAccountSid + u':' + settings.twilioAuthToken).toUtf8().toBase64();
    request.setRawHeader("Authorization", "Basic " + credentials);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    const QByteArray form =
        field("To", to) + '&' + field("From", from) + '&' + field("Body", body);

    QNetworkReply *raw = m_network->post(request, form);
    // The coroutine can resume from inside the reply's own finished signal, where deleting it
    // directly is not allowed, so the deleter leaves that to the event loop.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        raw, [](QNetworkReply *r) { r->deleteLater(); });
    // abort() also makes the reply finish, so this flag is what tells a timeout from other network
    // errors afterwards.
    auto timedOut = std::make_shared<bool>(false);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, raw, [raw, timedOut] {
        *timedOut = true;
        raw->abort();
    });
    limit.start(m_options.timeout);
    // The wait is skipped if the reply has already finished, since its signal would not come
    // again. On a failed wait the reply is gone, so release() keeps the deleter from touching it.
    if (!raw->isFinished() && !co_await SignalAwait(raw, &QNetworkReply::finished)) {
        (void)reply.release(); // went with the service's network manager
        co_return TextMessageResult{false, u"The message service was closed"_s};
    }
    limit.stop();

    if (*timedOut) {
        const QString error = u"No answer from Twilio within %1 seconds"_s.arg(
            std::chrono::duration_cast<std::chrono::seconds>(m_options.timeout).count());
        qDebug().noquote() << u"Twilio send error: "_s + error;
        co_return TextMessageResult{false, error};
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer arrived, as when the host cannot be reached, so Qt's own
    // error text is used.
    if (!status.isValid()) {
        const QString error = raw->errorString();
        qDebug().noquote() << u"Twilio send error: "_s + error;
        co_return TextMessageResult{false, error};
    }
    const int code = status.toInt();
    if (code >= 200 && code <= 299)
        co_return TextMessageResult{true, {}};
    // A 401 without a readable message is reported as "HTTP 401".
    const QString error = extractError(raw->readAll()).value_or(u"HTTP %1"_s.arg(code));
    qDebug().noquote() << u"Twilio send failed: "_s + error;
    co_return TextMessageResult{false, error};
}
