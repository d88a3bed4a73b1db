#include "features/printing/tcp_printer_connection.h"

#include "features/printing/printer_address.h"
#include "features/printing/printing_errors.h"
#include "features/printing/socket_connect.h"

#include <qcoro/qcoroiodevice.h>

#include <QElapsedTimer>

#include <qcoro/qcoroabstractsocket.h>

#include <utility>

using namespace std::chrono_literals;

namespace {
constexpr auto ConnectTimeout = 3s;
constexpr auto FlushTimeout = 2s;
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
    if (auto socket = std::exchange(m_socket, nullptr))
        socket->abort();
    co_return;
}

bool TcpPrinterConnection::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QCoro::Task<bool> TcpPrinterConnection::sendRaw(QByteArray bytes)
{
    if (!isOpen())
        co_return false;
    const std::shared_ptr<QTcpSocket> socket = m_socket;
    if (socket->write(bytes) != bytes.size())
        co_return false;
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
