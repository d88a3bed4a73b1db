#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

// A printer's HTTP endpoint on the loopback: records each request and answers with the given
// status and body, or stays silent.
class LoopbackEposPrinter final : public QObject
{
public:
    explicit LoopbackEposPrinter(const QHostAddress &address = QHostAddress::LocalHost)
    {
        server.listen(address, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { onData(socket); });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }

    int status = 200;
    QByteArray body;
    // Bodies for the next requests, one each in order; then `body` again.
    QList<QByteArray> nextBodies;
    bool silent = false;
    QList<QByteArray> requests; // head and body of each complete request

private:
    void onData(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray &line : buffer.left(headEnd).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return;
        requests.append(buffer);
        buffer.clear();
        if (silent)
            return;
        const QByteArray body = nextBodies.isEmpty() ? this->body : nextBodies.takeFirst();
        socket->write("HTTP/1.1 " + QByteArray::number(status) +
                      " X\r\nContent-Type: text/xml\r\n"
                      "Content-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> buffers;
};
