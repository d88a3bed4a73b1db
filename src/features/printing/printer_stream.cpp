#include "features/printing/printer_stream.h"

#include "core/utils/signal_await.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTcpSocket>

#ifdef Q_OS_WIN
#include <mstcpip.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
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

#ifdef Q_OS_WIN
// Winsock: the socket duplicated off Qt's, non-blocking; its untaken bytes from the system's
// TCP figures where it gives them (Windows 10 1703 and later), else unknown.
class WinsockPrinterStream final : public PrinterStream
{
public:
    WinsockPrinterStream(SOCKET socket, qint64 written)
        : m_socket(socket), m_written(written), m_notifier(qintptr(socket), QSocketNotifier::Read)
    {
        u_long nonBlocking = 1;
        ::ioctlsocket(m_socket, FIONBIO, &nonBlocking);
        connect(&m_notifier, &QSocketNotifier::activated, this, &PrinterStream::readable);
    }
    ~WinsockPrinterStream() override
    {
        m_notifier.setEnabled(false);
        ::closesocket(m_socket);
    }

    Read peek() override { return answer(::recv(m_socket, m_scratch, 1, MSG_PEEK)); }
    Read read() override { return answer(::recv(m_socket, m_scratch, sizeof m_scratch, 0)); }
    void endWriting() override { ::shutdown(m_socket, SD_SEND); }
    std::optional<qint64> untaken() override
    {
#ifdef SIO_TCP_INFO
        DWORD version = 0;
        TCP_INFO_v0 info{};
        DWORD returned = 0;
        if (::WSAIoctl(m_socket, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info,
                       &returned, nullptr, nullptr) != 0)
            return std::nullopt;
        // Bytes never sent count as untaken as well as those sent and not acknowledged. Where the
        // figures are read the other way (retransmissions inside BytesOut or not), this only
        // counts more as untaken: unsure, never printed by mistake.
        const qint64 sentOnce = qint64(info.BytesOut) - qint64(info.BytesRetrans);
        return qMax<qint64>(0, m_written - sentOnce) + qint64(info.BytesInFlight);
#else
        return std::nullopt;
#endif
    }

private:
    static Read answer(int got)
    {
        if (got > 0)
            return Read::data;
        if (got == 0)
            return Read::ended;
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS)
            return Read::nothingYet;
        return Read::reset;
    }

    SOCKET m_socket;
    qint64 m_written;
    QSocketNotifier m_notifier;
    char m_scratch[64] = {};
};
#else
// POSIX sockets: a duplicate of Qt's descriptor; untaken bytes from the send queue where the
// system counts them (Linux), else unknown.
class PosixPrinterStream final : public PrinterStream
{
public:
    explicit PosixPrinterStream(int fd) : m_fd(fd), m_notifier(fd, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &PrinterStream::readable);
    }
    ~PosixPrinterStream() override
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

    Read peek() override { return answer(::recv(m_fd, m_scratch, 1, MSG_PEEK | MSG_DONTWAIT)); }
    Read read() override { return answer(::recv(m_fd, m_scratch, sizeof m_scratch, MSG_DONTWAIT)); }
    void endWriting() override { ::shutdown(m_fd, SHUT_WR); }
    std::optional<qint64> untaken() override
    {
#ifdef SIOCOUTQ
        int unacknowledged = 0;
        if (::ioctl(m_fd, SIOCOUTQ, &unacknowledged) != 0)
            return std::nullopt;
        return unacknowledged;
#else
        return std::nullopt;
#endif
    }

private:
    static Read answer(ssize_t got)
    {
        if (got > 0)
            return Read::data;
        if (got == 0)
            return Read::ended;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return Read::nothingYet;
        return Read::reset;
    }

    int m_fd;
    QSocketNotifier m_notifier;
    char m_scratch[64] = {};
};
#endif

} // namespace

std::unique_ptr<PrinterStream> takePrinterStream(QTcpSocket &socket, qint64 written)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return nullptr;
#ifdef Q_OS_WIN
    const auto own = static_cast<SOCKET>(socket.socketDescriptor());
    WSAPROTOCOL_INFOW info{};
    if (::WSADuplicateSocketW(own, ::GetCurrentProcessId(), &info) != 0)
        return nullptr;
    const SOCKET copy = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                     &info, 0, WSA_FLAG_OVERLAPPED);
    if (copy == INVALID_SOCKET)
        return nullptr;
    socket.abort(); // closes only Qt's handle: the stream lives on in ours
    return std::make_unique<WinsockPrinterStream>(copy, written);
#else
    Q_UNUSED(written)
    const int fd = ::dup(static_cast<int>(socket.socketDescriptor()));
    if (fd < 0)
        return nullptr;
    socket.abort(); // closes only Qt's descriptor: the stream lives on in ours
    return std::make_unique<PosixPrinterStream>(fd);
#endif
}

QCoro::Task<> watchStreamEnd(std::unique_ptr<PrinterStream> stream,
                             std::chrono::milliseconds printerTimeout,
                             std::shared_ptr<PendingPrint> pending)
{
    using Outcome = PendingPrint::Outcome;
    // A printer that already ended its side stopped before the job did; one that reset it may
    // have taken any part of it.
    switch (stream->peek()) {
    case PrinterStream::Read::ended:
        pending->settle(Outcome::failed,
                        u"The printer closed the connection before the job ended"_s);
        co_return;
    case PrinterStream::Read::reset:
        pending->settle(Outcome::failed,
                        u"The printer reset the connection before the job ended"_s);
        co_return;
    case PrinterStream::Read::data:
    case PrinterStream::Read::nothingYet:
        break;
    }
    stream->endWriting();
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        switch (stream->read()) {
        case PrinterStream::Read::ended: {
            // Cleanly only once it had taken every byte and the end of the stream, else it hung
            // up part-way through the job; where that cannot be counted, nobody knows.
            const std::optional<qint64> left = stream->untaken();
            if (!left)
                pending->settle(Outcome::unknown,
                                u"The printer closed the connection; whether it took the whole "
                                u"job cannot be told here"_s);
            else if (*left > 0)
                pending->settle(
                    Outcome::failed,
                    u"The printer closed the connection before it took the whole job"_s);
            else
                pending->settle(Outcome::printed);
            co_return;
        }
        case PrinterStream::Read::reset:
            pending->settle(Outcome::failed,
                            u"The printer reset the connection before the job ended"_s);
            co_return;
        case PrinterStream::Read::data:
            continue; // a status answer of the printer's own: read past it
        case PrinterStream::Read::nothingYet:
            break;
        }
        const auto left = printerTimeout - std::chrono::milliseconds(elapsed.elapsed());
        if (left <= 0ms) {
            pending->settle(Outcome::unknown, u"The printer did not confirm the end of the job"_s);
            co_return;
        }
        // The stream is ours alone now: its readiness is the only thing to wait for.
        co_await SignalAwait(stream.get(), &PrinterStream::readable, left);
    }
}
