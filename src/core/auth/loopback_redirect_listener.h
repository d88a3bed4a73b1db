#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

// The browser's way back from a sign-in in the system browser: a small HTTP listener on the IPv4
// loopback address that waits for the one redirect the sign-in expects and answers it with a
// short HTML page. Shared by the Google account sign-in and the Drive sign-in of the backup; the
// port is theirs to choose (3000 by default).
//
// Requests the caller does not accept (a favicon, another path, a forged redirect) are answered
// "Not found" and the wait goes on; its deadline does not move.
class LoopbackRedirectListener final : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 3000;

    struct Request
    {
        QByteArray method;
        QString path; // decoded, "/" for the bare address
        QUrlQuery query;
    };
    using Accept = std::function<bool(const Request &)>;

    enum class WaitEnd
    {
        accepted,
        timedOut,
        closed, // close() was called while waiting
    };

    explicit LoopbackRedirectListener(quint16 port = DefaultPort, QObject *parent = nullptr);
    ~LoopbackRedirectListener() override;

    // Binds 127.0.0.1 on the port; false (with errorString()) when it cannot, for example when
    // the port is taken.
    bool listen();
    [[nodiscard]] QString errorString() const { return m_error; }
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] bool isListening() const;

    // Waits at most `timeout` for the first request that `accept` takes. The accepted request
    // stays open until respond().
    QCoro::Task<WaitEnd> waitForRequest(std::chrono::milliseconds timeout, Accept accept);
    [[nodiscard]] std::optional<Request> acceptedRequest() const { return m_accepted; }
    // Answers the accepted request: 200, "text/html", the body; then closes its connection.
    void respond(const QByteArray &html);

    // Stops listening and drops every open connection. A wait in progress ends as closed.
    void close();

signals:
    void finished(); // a wait ends: a request was accepted, or it was closed

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);

    quint16 m_port;
    QTcpServer *m_server = nullptr;
    QString m_error;
    Accept m_accept;
    std::optional<Request> m_accepted;
    QPointer<QTcpSocket> m_acceptedSocket;
    QList<QPointer<QTcpSocket>> m_sockets;
    bool m_closed = false;
};
