/*
 * Opens a serial port and sends bytes to it, waiting in the event loop whenever the port is full.
 * open tries libserialport first and then, on Unix, the device as a plain terminal; sendRaw
 * returns false until open has finished. The open port is shared: a running sendRaw holds its own
 * reference, so close cannot pull the handle away beneath it.
 */
#include "features/printing/serial_printer_connection.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/signal_await.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <libserialport.h>

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

#ifdef Q_OS_UNIX
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

// An open port: through libserialport, or on Unix a terminal device opened directly.
struct SerialPrinterConnection::Port
{
    sp_port *sp = nullptr;
    // With sp set, libserialport owns this descriptor; otherwise Port owns it and closes it.
    int fd = -1; // the descriptor, for waiting until the port drains

    Port() = default;
    // A copy would close the same handle a second time.
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;
    ~Port()
    {
        // sp_close already closes the descriptor behind sp, so fd is closed here only when there
        // is no sp.
        if (sp) {
            sp_close(sp);
            sp_free_port(sp);
        }
#ifdef Q_OS_UNIX
        else if (fd >= 0) {
            ::close(fd);
        }
#endif
    }

    // Bytes handed over, 0 when the port takes none now, -1 on error.
    [[nodiscard]] qsizetype write(const char *data, qsizetype size) const
    {
        if (sp)
            return sp_nonblocking_write(sp, data, static_cast<size_t>(size));
#ifdef Q_OS_UNIX
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        // A full buffer or an interrupted call is no failure: 0 tells sendRaw to wait and try
        // again.
        if (n < 0)
            return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
        return n;
#else
        return -1;
#endif
    }
};

namespace {

std::shared_ptr<SerialPrinterConnection::Port> openWithLibserialport(const QByteArray &name)
{
    sp_port *sp = nullptr;
    if (sp_get_port_by_name(name.constData(), &sp) != SP_OK || !sp)
        return nullptr;
    if (sp_open(sp, SP_MODE_READ_WRITE) != SP_OK) {
        // A port that failed to open still has its structure to free, but must not be closed.
        sp_free_port(sp);
        return nullptr;
    }
    auto port = std::make_shared<SerialPrinterConnection::Port>();
    port->sp = sp;
#ifdef Q_OS_UNIX
    // On other systems fd stays -1, which makes sendRaw poll with a timer.
    sp_get_port_handle(sp, &port->fd);
#endif
    // Parity and flow control stay as the port has them.
    sp_set_baudrate(sp, 9600);
    sp_set_bits(sp, 8);
    sp_set_stopbits(sp, 1);
    return port;
}

std::shared_ptr<SerialPrinterConnection::Port> openAsTerminal([[maybe_unused]] const QByteArray &name)
{
#ifdef Q_OS_UNIX
    // O_NONBLOCK lets write return at once when the buffer is full, O_NOCTTY keeps the device from
    // becoming the controlling terminal, and O_CLOEXEC keeps it out of programs started later.
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Port takes the descriptor before the checks below, so each early return closes it.
    auto port = std::make_shared<SerialPrinterConnection::Port>();
    port->fd = fd;
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return nullptr; // not a terminal
    // A raw channel, as libserialport sets it: no translation of any byte.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                               ICRNL | IXON | IXOFF | IXANY);
    // With output processing on, the terminal could add a carriage return to line feed bytes and
    // so alter binary printer data.
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The character size is a field of several bits, so it is cleared before CS8 is set; clearing
    // CSTOPB selects one stop bit.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB);
    // CLOCAL ignores the modem control lines, so a missing carrier signal does not matter.
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0)
        return nullptr;
    return port;
#else
    return nullptr;
#endif
}

} // namespace

SerialPrinterConnection::SerialPrinterConnection(QString portName)
    : SerialPrinterConnection(std::move(portName), Timing{})
{
}

SerialPrinterConnection::SerialPrinterConnection(QString portName, Timing timing)
    : m_portName(std::move(portName)), m_timing(timing)
{
}

SerialPrinterConnection::~SerialPrinterConnection() = default;

QCoro::Task<> SerialPrinterConnection::open()
{
    if (m_port)
        co_return;
    const QByteArray name = m_portName.toLocal8Bit();
    std::shared_ptr<Port> held = openWithLibserialport(name);
    if (!held)
        held = openAsTerminal(name);
    if (!held)
        throw AppException(QStringLiteral("Could not open serial port ") + m_portName);
    // The port is published in m_port only after this wait, so a sendRaw during it returns false
    // instead of writing too early.
    if (m_timing.settle > 0ms) {
        QTimer settle;
        settle.setSingleShot(true);
        settle.start(m_timing.settle);
        co_await settle;
    }
    m_port = std::move(held);
}

QCoro::Task<> SerialPrinterConnection::close()
{
    // Drops only this object's reference; if a sendRaw is waiting, the device closes when that
    // call lets go of its own.
    m_port.reset();
    co_return;
}

// True means that the port has taken every byte, not that the paper is printed. The bytes are held
// by value, so they last across the waits. Empty input on an open port returns true without a
// write.
QCoro::Task<bool> SerialPrinterConnection::sendRaw(QByteArray bytes)
{
    const std::shared_ptr<Port> port = m_port;
    if (!port)
        co_return false;

    QElapsedTimer elapsed;
    elapsed.start();
    qsizetype sent = 0;
    std::unique_ptr<QSocketNotifier> writable;
    while (sent < bytes.size()) {
        // A write may take only a part: if 400 of 1000 bytes are taken, the next one starts at
        // byte 400 with 600 to go.
        const qsizetype written = port->write(bytes.constData() + sent, bytes.size() - sent);
        if (written < 0)
            co_return false;
        sent += written;
        if (sent == bytes.size())
            break;
        // Comparing pointers also catches a close followed by a new open: the old Port is still
        // held here, so the new one cannot have its address.
        if (port != m_port)
            co_return false; // closed while it drained
        // The budget covers the whole send, not each wait, so every pause shortens the next.
        const auto left = m_timing.writeBudget - std::chrono::milliseconds(elapsed.elapsed());
        if (left <= 0ms)
            co_return false;
        if (port->fd < 0) {
            // No descriptor to watch (Windows): look again shortly.
            QTimer retry;
            retry.setSingleShot(true);
            // Capped at the time left, so that the last pause does not overrun the budget.
            retry.start(std::min<std::chrono::milliseconds>(10ms, left));
            co_await retry;
            continue;
        }
        // Created only once a write falls short, then reused for later waits.
        if (!writable)
            writable = std::make_unique<QSocketNotifier>(port->fd, QSocketNotifier::Write);
        writable->setEnabled(true);
        const auto ready = co_await SignalAwait(writable.get(), &QSocketNotifier::activated, left);
        // Switched off between waits, because the notifier would keep firing for as long as the
        // port can take data.
        writable->setEnabled(false);
        if (!ready)
            co_return false;
    }
    co_return true;
}
