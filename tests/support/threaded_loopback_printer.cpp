/*
 * Accepts loopback connections on one background thread and serves them one at a time, so a second
 * client waits until the first is finished. Received bytes are kept per connection under a mutex,
 * where the test's thread reads or waits for them. A pipe ends the thread on destruction.
 */
#include "support/threaded_loopback_printer.h"

#include <QElapsedTimer>

#include <algorithm>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ThreadedLoopbackPrinter::ThreadedLoopbackPrinter(qsizetype resetAfter, int onlyConnection)
    : m_resetAfter(resetAfter), m_onlyConnection(onlyConnection)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The bind address leaves the port at 0, so the system picks a free one and getsockname reads
    // it back. On failure the port stays 0 and no thread starts.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

ThreadedLoopbackPrinter::~ThreadedLoopbackPrinter()
{
    // The byte is never read, so the pipe stays readable: it first breaks the poll in `serve`,
    // then the one in `run`.
    if (m_wake[1] >= 0)
        (void)::write(m_wake[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, as the thread polls these descriptors until it ends.
    for (const int fd : {m_listener, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

QByteArray ThreadedLoopbackPrinter::received() const
{
    const std::lock_guard lock(m_mutex);
    QByteArray all;
    for (const QByteArray &bytes : m_perConnection)
        all += bytes;
    return all;
}

bool ThreadedLoopbackPrinter::waitForBytes(qsizetype count, std::chrono::milliseconds deadline)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Each round takes and releases the lock inside `received`, so the printer can append in
    // between.
    while (received().size() < count) {
        if (elapsed.elapsed() > deadline.count())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ThreadedLoopbackPrinter::run()
{
    for (;;) {
        pollfd waiting[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0 || (waiting[1].revents & POLLIN))
            return;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int index = m_accepted++;
        const int only = m_onlyConnection;
        // With `onlyConnection` 1, connection 0 is read whole and connection 1 gets the limit.
        serve(fd, only < 0 || only == index ? qsizetype(m_resetAfter) : NoLimit);
    }
}

void ThreadedLoopbackPrinter::serve(int fd, qsizetype limit)
{
    qsizetype index = 0;
    {
        const std::lock_guard lock(m_mutex);
        m_perConnection.append(QByteArray());
        index = m_perConnection.size() - 1;
    }
    if (m_endsItsSideAtOnce)
        ::shutdown(fd, SHUT_WR);
    qsizetype taken = 0;
    char chunk[4096];
    while (limit == NoLimit || taken < limit) {
        pollfd waiting[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(waiting, 2, 10000) <= 0 || (waiting[1].revents & POLLIN))
            break;
        // Never reads past the limit: with 5000, a full first read takes 4096 bytes and the next
        // at most 904.
        const size_t room = limit == NoLimit ? sizeof chunk
                                             : std::min<size_t>(sizeof chunk, size_t(limit - taken));
        const ssize_t got = ::recv(fd, chunk, room, 0);
        if (got <= 0)
            break; // the till ended the stream (or it broke): a clean close follows
        taken += got;
        const std::lock_guard lock(m_mutex);
        m_perConnection[index].append(chunk, got);
    }
    // A stream that ended or fell silent for ten seconds before the limit gets a plain close. A
    // limit of 0 resets without reading.
    if (limit != NoLimit && taken >= limit && m_ending == Ending::reset) {
        // A zero linger makes the close a reset, whatever is left unread.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(fd);
}
