#include "features/printing/tcp_printer_connection.h"

#include "features/printing/printer_address.h"
#include "features/printing/printing_errors.h"
#include "features/printing/socket_connect.h"
#include "features/printing/time_budget.h"

#include <qcoro/qcoroiodevice.h>

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorosignal.h>

#include <utility>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#endif

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {
constexpr auto ConnectTimeout = 3s;
constexpr auto FlushTimeout = 2s;
constexpr auto CloseTimeout = 1s;

// Waits until the socket has handed every byte to the system, while still connected.
QCoro::Task<bool> flush(std::shared_ptr<QTcpSocket> socket)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (socket->bytesToWrite() > 0) {
        const auto left = FlushTimeout - std::chrono::milliseconds(elapsed.elapsed());
        if (left <= 0ms)
            co_return false;
        if (!co_await qCoro(socket.get()).waitForBytesWritten(left))
            co_return false;
        if (socket->state() != QAbstractSocket::ConnectedState)
            co_return false;
    }
    co_return socket->state() == QAbstractSocket::ConnectedState;
}

// Ends the stream after the bytes and waits for the printer to close its side: a clean close
// means it read everything; a reset, or no close in time, means part of it may be lost. Qt reads
// a reset as a close, so the ending is watched on the descriptor itself, taken from the socket.
QCoro::Task<bool> endStream(std::shared_ptr<QTcpSocket> socket, std::optional<QString> *error)
{
#ifdef Q_OS_WIN
    const bool connected = socket->state() == QAbstractSocket::ConnectedState;
    socket->disconnectFromHost();
    if (!connected)
        *error = u"The printer closed the connection before the job ended"_s;
    co_return connected;
#else
    if (socket->state() != QAbstractSocket::ConnectedState) {
        *error = u"The printer closed the connection before the job ended"_s;
        co_return false;
    }
    const int fd = ::dup(static_cast<int>(socket->socketDescriptor()));
    socket->abort(); // closes only Qt's descriptor: the stream lives on in ours
    if (fd < 0) {
        *error = u"The printer connection could not be ended"_s;
        co_return false;
    }
    // A printer that already ended its side stopped before the job did.
    char peek = 0;
    if (::recv(fd, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
        ::close(fd);
        *error = u"The printer closed the connection before the job ended"_s;
        co_return false;
    }
    ::shutdown(fd, SHUT_WR);
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    TimeBudgetDetail::Finish readable;
    QObject::connect(&notifier, &QSocketNotifier::activated, &readable,
                     [&readable] { emit readable.fired(); });
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<bool> clean;
    while (!clean) {
        char answer[64];
        const ssize_t got = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
        if (got == 0) {
            // The printer ended its side: cleanly only once it had taken every byte (and the
            // end of the stream), else it hung up part-way through the job.
            int unacknowledged = 0;
#ifdef SIOCOUTQ
            if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0)
                unacknowledged = 0;
#endif
            if (unacknowledged > 0) {
                *error = u"The printer closed the connection before it took the whole job"_s;
                clean = false;
            } else {
                clean = true;
            }
            break;
        }
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            *error = u"The printer reset the connection before the job ended"_s;
            clean = false;
            break;
        }
        if (got > 0)
            continue; // a status answer of the printer's own: read past it
        const auto left = CloseTimeout - std::chrono::milliseconds(elapsed.elapsed());
        if (left <= 0ms) {
            *error = u"The printer did not confirm the end of the job"_s;
            clean = false;
            break;
        }
        co_await qCoro(&readable, &TimeBudgetDetail::Finish::fired, left);
    }
    ::close(fd);
    co_return *clean;
#endif
}
} // namespace

TcpPrinterConnection::TcpPrinterConnection(QString address, quint16 port)
    : m_address(std::move(address)), m_port(port)
{
}

TcpPrinterConnection::~TcpPrinterConnection() = default;

QCoro::Task<> TcpPrinterConnection::open()
{
    if (m_socket)
        co_return;
    co_await connectNew();
    m_ready = true;
}

QCoro::Task<> TcpPrinterConnection::connectNew()
{
    std::shared_ptr<QTcpSocket> socket(new QTcpSocket, [](QTcpSocket *s) { s->deleteLater(); });
    QTcpSocket *raw = socket.get();
    m_socket = socket;
    const bool connected = co_await connectSocket(raw, PrinterAddress::host(m_address), m_port,
                                                  ConnectTimeout);
    if (!connected || raw->state() != QAbstractSocket::ConnectedState) {
        const QString text = raw->error() == QAbstractSocket::UnknownSocketError
                                 ? QStringLiteral("Connection to %1 timed out").arg(m_address)
                                 : raw->errorString();
        raw->abort();
        if (m_socket.get() == raw)
            m_socket.reset();
        throw PrinterSocketError(text);
    }
}

QCoro::Task<> TcpPrinterConnection::close()
{
    m_ready = false;
    if (auto socket = std::exchange(m_socket, nullptr))
        socket->abort();
    co_return;
}

bool TcpPrinterConnection::isOpen() const
{
    return m_ready;
}

QCoro::Task<bool> TcpPrinterConnection::sendRaw(QByteArray bytes)
{
    m_lastError.reset();
    m_wroteAll = false;
    if (!m_ready)
        co_return false;
    if (m_socket) {
        m_socket->waitForReadyRead(0); // notices a hang-up of the held line without waiting
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            std::exchange(m_socket, nullptr)->abort(); // the printer hung up the idle line
    }
    if (!m_socket) {
        try {
            co_await connectNew();
        } catch (const PrinterSocketError &error) {
            m_ready = false;
            m_lastError = QString::fromStdString(error.what());
            co_return false;
        }
    }
    // This part's stream: the next part opens its own.
    const std::shared_ptr<QTcpSocket> socket = std::exchange(m_socket, nullptr);
    bool ended = false;
    if (socket->write(bytes) == bytes.size() && co_await flush(socket)) {
        m_wroteAll = true;
        ended = co_await endStream(socket, &m_lastError);
    }
    if (!ended) {
        socket->abort();
        m_ready = false;
    }
    co_return ended;
}
