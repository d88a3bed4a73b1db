#include "features/printing/tcp_printer_connection.h"

#include "core/utils/signal_await.h"
#include "features/printing/printer_address.h"
#include "features/printing/printer_stream.h"
#include "features/printing/printing_errors.h"
#include "features/printing/socket_connect.h"
#include "features/printing/time_budget.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSocketNotifier>

#include <memory>

#include <utility>

#ifndef Q_OS_WIN
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {
constexpr auto ConnectTimeout = 3s;
constexpr auto FlushTimeout = 2s;
constexpr auto CloseTimeout = 1s;

// Hands the bytes to the system and waits until it took every one (or the 2 seconds pass). A
// byte counts as handed over only once the socket reported it written: a socket that the printer
// reset or closed loses what it still held, and its state alone does not tell whether that was
// any of this part (the reset may be noticed just after the last byte went out). Every ending of
// the socket ends the wait: a printer that hangs up at once is a failure, not a time-out.
QCoro::Task<qint64> handOver(std::shared_ptr<QTcpSocket> socket, QByteArray bytes)
{
    auto written = std::make_shared<qint64>(0);
    TimeBudgetDetail::Finish progressed;
    const auto wake = [&progressed] { emit progressed.fired(); };
    const QMetaObject::Connection counting = QObject::connect(
        socket.get(), &QIODevice::bytesWritten, &progressed, [written, wake](qint64 count) {
            *written += count;
            wake();
        });
    QObject::connect(socket.get(), &QAbstractSocket::stateChanged, &progressed, wake);
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &progressed, wake);
    if (socket->write(bytes) != bytes.size()) {
        QObject::disconnect(counting);
        co_return *written;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    while (*written < bytes.size() && socket->state() == QAbstractSocket::ConnectedState &&
           socket->bytesToWrite() > 0) {
        const auto left = FlushTimeout - std::chrono::milliseconds(elapsed.elapsed());
        if (left <= 0ms)
            break;
        co_await SignalAwait(&progressed, &TimeBudgetDetail::Finish::fired, left);
    }
    QObject::disconnect(counting);
    co_return *written;
}

#ifndef Q_OS_WIN
// Connects to the printer on a socket of our own and hands it to Qt once connected. Qt keeps a
// socket whose connect the printer answered with a reset "connecting" until the time runs out,
// so a printer that hung up at once read as a slow one. Answers why it failed, or none.
QCoro::Task<std::optional<QString>> connectDirect(QTcpSocket *socket, QHostAddress address,
                                                  quint16 port, std::chrono::milliseconds timeout,
                                                  QString shownAddress)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        co_return QString::fromLocal8Bit(std::strerror(errno));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address.toIPv4Address());
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            auto writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
            TimeBudgetDetail::Finish answered;
            QObject::connect(writable.get(), &QSocketNotifier::activated, &answered,
                             [&answered] { emit answered.fired(); });
            const bool inTime =
                (co_await SignalAwait(&answered, &TimeBudgetDetail::Finish::fired, timeout))
                    .has_value();
            writable.reset();
            socklen_t length = sizeof error;
            if (!inTime)
                error = ETIMEDOUT;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        ::close(fd);
        if (error == ETIMEDOUT)
            co_return QStringLiteral("Connection to %1 timed out").arg(shownAddress);
        if (error == ECONNRESET)
            co_return QStringLiteral("The printer hung up as soon as it was reached");
        if (error == ECONNREFUSED)
            co_return QStringLiteral("Connection refused");
        co_return QString::fromLocal8Bit(std::strerror(error));
    }
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        co_return socket->errorString();
    }
    co_return std::nullopt;
}
#endif
} // namespace

TcpPrinterConnection::TcpPrinterConnection(QString address, quint16 port,
                                           std::chrono::milliseconds printerTimeout,
                                           PrinterStreamTaker takeStream)
    : m_address(std::move(address)), m_port(port), m_printerTimeout(printerTimeout),
      m_takeStream(takeStream ? std::move(takeStream) : PrinterStreamTaker(takePrinterStream))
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
    const QString host = PrinterAddress::host(m_address);
#ifndef Q_OS_WIN
    if (const QHostAddress address(host); address.protocol() == QAbstractSocket::IPv4Protocol) {
        const std::optional<QString> failure =
            co_await connectDirect(raw, address, m_port, ConnectTimeout, m_address);
        if (failure) {
            if (m_socket.get() == raw)
                m_socket.reset();
            throw PrinterSocketError(*failure);
        }
        co_return;
    }
#endif
    const bool connected = co_await connectSocket(raw, host, m_port, ConnectTimeout);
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
    m_pending.reset();
    m_wroteAll = false;
    m_wroteNothing = true;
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
    const qint64 written = co_await handOver(socket, bytes);
    m_wroteAll = written == bytes.size();
    m_wroteNothing = written == 0;
    bool ended = false;
    if (!m_wroteAll) {
        m_lastError = written == 0
                          ? u"The printer hung up without taking the job"_s
                          : u"The printer connection ended before the whole job was sent"_s;
    } else if (std::unique_ptr<PrinterStream> stream = m_takeStream(*socket, written)) {
        // The printer's answer is watched for its own time-out; the send waits a second of it.
        auto pending = std::make_shared<PendingPrint>();
        m_pending = pending;
        watchStreamEnd(std::move(stream), m_printerTimeout, pending);
        if (!pending->isSettled())
            co_await SignalAwait(pending.get(), &PendingPrint::settled, CloseTimeout);
        ended = pending->outcome() == PendingPrint::Outcome::printed;
        if (!ended)
            m_lastError = pending->isSettled()
                              ? pending->reason()
                              : u"The printer did not confirm the end of the job"_s;
    } else {
        m_lastError = socket->state() == QAbstractSocket::ConnectedState
                          ? u"The printer connection could not be ended"_s
                          : u"The printer closed the connection before the job ended"_s;
    }
    if (!ended) {
        socket->abort();
        m_ready = false;
    }
    co_return ended;
}

std::shared_ptr<PendingPrint> TcpPrinterConnection::lastSendPending() const
{
    return m_pending && !m_pending->isSettled() ? m_pending : nullptr;
}
