/*
 * Talks to a network printer in two independent ways: send() posts one receipt part as XML and
 * judges the reply, while isReachable() only opens a TCP connection and drops it. In send() a bad
 * address, a timeout or a lost connection is thrown, whereas a printer that answers but refuses
 * gives false, so callers can tell the two apart. Both bypass any proxy.
 */
#include "features/printing/epos_service.h"

#include "core/utils/signal_await.h"
#include "features/printing/epos_xml_builder.h"
#include "features/printing/printer_address.h"
#include "features/printing/printing_errors.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

EPOSService &EPOSService::instance()
{
    // Never deleted, so the network client is not torn down during static destruction at exit.
    static EPOSService *service = new EPOSService();
    return *service;
}

EPOSService::EPOSService(Options options, QObject *parent) : QObject(parent), m_options(options) {}

EPOSService::~EPOSService() = default;

QNetworkAccessManager &EPOSService::client()
{
    if (!m_client) {
        m_client = std::make_unique<QNetworkAccessManager>();
        m_client->setProxy(QNetworkProxy::NoProxy); // printers are on the local network
    }
    return *m_client;
}

QCoro::Task<bool> EPOSService::send(QString address, QString text)
{
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(PrinterAddress::host(address));
    // 80 is the default for http, so the URL names a port only when it differs.
    if (m_options.port != 80)
        url.setPort(m_options.port);
    url.setPath(u"/cgi-bin/epos/service.cgi"_s);
    url.setQuery(u"devid=local_printer&timeout=10000"_s);
    if (!url.isValid() || url.host().isEmpty())
        throw PrinterSocketError(u"Invalid printer address: "_s + address);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"text/xml; charset=utf-8"_s);
    const QByteArray body = EposXmlBuilder::build(text).toUtf8();

    QPointer<QNetworkReply> reply = client().post(request, body);
    // Frees the reply on every way out, including the throws; deleteLater() leaves the deletion to
    // the event loop.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(
        reply.data(), [](QNetworkReply *r) { r->deleteLater(); });
    if (!reply->isFinished()) {
        if (!co_await SignalAwait(reply.data(), &QNetworkReply::finished, m_options.sendTimeout)) {
            // The wait can also end because the reply was destroyed. The guarded pointer is then
            // null while the owner still holds the old address, so it must be released or its
            // deleter would touch freed memory.
            if (!reply) { // went with the network manager: the service is closing
                (void)owner.release();
                throw PrinterSocketError(u"ePOS printer connection closed"_s);
            }
            reply->abort();
            throw PrinterTimeoutError(u"ePOS printer did not answer in time"_s);
        }
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status code means no HTTP answer arrived. Timeouts and cancelled requests are told apart
    // from other network failures, such as a refused connection.
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::TimeoutError ||
            reply->error() == QNetworkReply::OperationCanceledError)
            throw PrinterTimeoutError(reply->errorString());
        throw PrinterSocketError(reply->errorString());
    }
    if (status.toInt() != 200)
        co_return false;
    co_return parseSuccess(reply->readAll());
}

QCoro::Task<bool> EPOSService::isReachable(QString address)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(PrinterAddress::host(address), m_options.port);
    // Checked before waiting, since a connected signal that has already fired would not come
    // again.
    bool connected = socket.state() == QAbstractSocket::ConnectedState;
    if (!connected) {
        const auto answered =
            co_await SignalAwait(&socket, &QAbstractSocket::connected, m_options.connectTimeout);
        connected = answered.has_value();
    }
    socket.abort();
    co_return connected;
}

bool EPOSService::parseSuccess(const QByteArray &body)
{
    QXmlStreamReader xml(body);
    std::optional<bool> success;
    // Reads on to the end even after the answer is found, so a reply that says true but is cut off
    // later still counts as failed.
    while (!xml.atEnd()) {
        xml.readNext();
        // Compares the local name, so a namespace prefix on the element makes no difference.
        if (!success && xml.isStartElement() && xml.name() == u"response"_s)
            success = xml.attributes().value(u"success"_s) == u"true"_s;
    }
    if (xml.hasError())
        return false;
    return success.value_or(false);
}
