/*
 * Serves just enough HTTP on the loopback address to catch one browser redirect. Each connection
 * is buffered until its headers are complete, then parsed and offered to the caller's accept
 * function; a refused request gets a 404 and the wait continues. Acceptance, the deadline and
 * close() all end the wait through the same finished signal, and the stored request and the closed
 * flag tell them apart. Call listen() before waitForRequest(), and respond() before close(), or
 * the browser gets no page.
 */
#include "core/auth/loopback_redirect_listener.h"
#include "core/utils/signal_await.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A request above 16384 bytes is dropped without an answer, which bounds what a client can make
// the listener buffer.
constexpr qsizetype MaxRequestBytes = 16 * 1024;

void answer(QTcpSocket *socket, const QByteArray &status, const QByteArray &html)
{
    QByteArray out = "HTTP/1.1 " + status + "\r\n";
    out += "Content-Type: text/html; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(html.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += html;
    socket->write(out);
    // Qt sends the data still waiting to be written before it closes the connection.
    socket->disconnectFromHost();
}

} // namespace

LoopbackRedirectListener::LoopbackRedirectListener(quint16 port, QObject *parent)
    : QObject(parent), m_port(port)
{
}

LoopbackRedirectListener::~LoopbackRedirectListener()
{
    close();
}

bool LoopbackRedirectListener::listen()
{
    if (isListening())
        return true;
    m_closed = false;
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, m_port)) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    // Port 0 lets the system pick a free port; port() then gives the real one.
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackRedirectListener::onConnection);
    return true;
}

bool LoopbackRedirectListener::isListening() const
{
    return m_server && m_server->isListening();
}

void LoopbackRedirectListener::onConnection()
{
    // One signal may stand for several connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        socket->setParent(this);
        m_sockets.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackRedirectListener::onReadable(QTcpSocket *socket)
{
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    if (buffered.size() > MaxRequestBytes) {
        socket->abort();
        return;
    }
    if (!buffered.contains("\r\n\r\n")) {
        socket->setProperty("buffered", buffered);
        return;
    }
    socket->setProperty("buffered", QByteArray());
    // "GET /?code=a&state=b HTTP/1.1" gives three parts, with path "/" and two query items. Any
    // other number of parts leaves the method empty, which is refused below.
    const QList<QByteArray> requestLine = buffered.left(buffered.indexOf("\r\n")).split(' ');
    Request request;
    if (requestLine.size() == 3) {
        request.method = requestLine[0];
        const QUrl target(QString::fromLatin1(requestLine[1]));
        request.path = target.path().isEmpty() ? u"/"_s : target.path();
        request.query = QUrlQuery(target);
    }
    if (m_accepted || !m_accept || request.method.isEmpty() || !m_accept(request)) {
        answer(socket, "404 Not Found", "<h2>Not found</h2>");
        return;
    }
    // Stored before the signal, because the resumed wait reads it to learn why it ended.
    m_accepted = request;
    m_acceptedSocket = socket;
    emit finished();
}

QCoro::Task<LoopbackRedirectListener::WaitEnd>
LoopbackRedirectListener::waitForRequest(std::chrono::milliseconds timeout, Accept accept)
{
    m_accept = std::move(accept);
    m_accepted.reset();
    if (m_closed || !isListening())
        co_return WaitEnd::closed;
    QPointer self(this);
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeout);
    QTimer::connect(&deadline, &QTimer::timeout, this, &LoopbackRedirectListener::finished);
    co_await SignalAwait(this, &LoopbackRedirectListener::finished);
    // The listener may have been destroyed during the wait; its members must not be touched then.
    if (!self)
        co_return WaitEnd::closed;
    m_accept = nullptr;
    if (m_accepted)
        co_return WaitEnd::accepted;
    co_return m_closed ? WaitEnd::closed : WaitEnd::timedOut;
}

void LoopbackRedirectListener::respond(const QByteArray &html)
{
    QTcpSocket *socket = m_acceptedSocket;
    // The pointer clears itself when the socket is deleted, for example after the browser hung up.
    if (!socket)
        return;
    // The page must reach the browser even when the listener closes right after: the socket
    // leaves the listener and goes once it has sent the page and closed.
    m_sockets.removeAll(socket);
    socket->setParent(nullptr);
    answer(socket, "200 OK", html);
    socket->flush();
}

void LoopbackRedirectListener::close()
{
    const bool wasOpen = m_server != nullptr;
    m_closed = true;
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
        if (socket)
            socket->abort();
    }
    m_sockets.clear();
    // Signals only when a wait is under way, so a repeated close() stays silent.
    if (wasOpen && m_accept)
        emit finished();
}
