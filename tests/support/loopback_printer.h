#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <chrono>

class QSocketNotifier;
class QTcpSocket;

// A raw-port receipt printer on this machine: listens on 127.0.0.1 (or another loopback
// address), records the bytes of every connection, and can refuse, stall or reset mid-job.
class LoopbackPrinter final : public QObject
{
    Q_OBJECT
public:
    enum class Mode
    {
        record,    // reads and keeps every byte
        stall,     // accepts the connection and never reads
        reset,     // reads up to resetAfter bytes in all, then resets the connection, and every
                   // later one as soon as it sends
        resetOne,  // reads up to resetAfter bytes of one connection (the first unless told),
                   // then resets it; the others are recorded
        halfClose, // on a small receive window, reads up to resetAfter bytes of each connection,
                   // then ends its side (FIN) a moment later and reads nothing more
        holdOpen,  // reads every byte but never ends its side: the end of a job is never confirmed
        resetEach, // reads up to resetAfter bytes of every connection, then resets that one
        stallOne,  // accepts one connection (the first unless told) and never reads it; the
                   // others are recorded
        hangUpAtOnce, // accepts each connection and closes it at once, reading nothing
        resetAtOnce,  // accepts each connection and resets it at once, reading nothing
    };

    explicit LoopbackPrinter(QHostAddress address = QHostAddress::LocalHost, quint16 port = 0);
    ~LoopbackPrinter() override;

    [[nodiscard]] bool isListening() const { return m_server.isListening(); }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QString address() const { return m_server.serverAddress().toString(); }

    // `connection` counts the connections accepted from the start, from 0.
    void setMode(Mode mode, qsizetype resetAfter = 0, int connection = 0);
    // Stops listening: new connections are refused. Open connections stay.
    void refuse();
    // Closes every open connection from the printer's side.
    void hangUp();
    // A stalled printer comes back: it reads what its stalled connections hold, as in record
    // mode, and closes each once the till has ended it. New connections are recorded.
    void resume();

    [[nodiscard]] QByteArray received() const;     // all bytes of all connections, in order
    // The bytes of each connection, in the order they were accepted.
    [[nodiscard]] const QList<QByteArray> &receivedPerConnection() const { return m_perConnection; }
    [[nodiscard]] int connectionCount() const { return m_accepted; }
    // Runs the event loop until `count` bytes in all have arrived or the deadline passed.
    bool waitForBytes(qsizetype count, std::chrono::milliseconds deadline = std::chrono::seconds(10));

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void resetConnection(QTcpSocket *socket);
    // Takes the stream over from Qt, which would end it as soon as the sender did.
    void takeRaw(QTcpSocket *socket);
    void onRawReadable(int fd, qsizetype index, QSocketNotifier *notifier);

    QTcpServer m_server;
    Mode m_mode = Mode::record;
    qsizetype m_resetAfter = 0;
    int m_resetConnection = 0;
    QList<QTcpSocket *> m_sockets;
    QList<QByteArray> m_perConnection;
    QList<int> m_rawFds;
    int m_accepted = 0;
};
