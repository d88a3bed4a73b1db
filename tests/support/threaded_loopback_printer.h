#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// A raw-port receipt printer on 127.0.0.1 that runs on a thread of its own, as a real printer is
// another device: it reads and resets while the till's event loop is busy elsewhere, so its
// reset can reach a stream the till has not looked at since (which a printer on the till's own
// event loop never does). Each connection is read up to `resetAfter` bytes, then reset; with no
// limit every byte is read and the stream is closed cleanly once the till has ended it.
class ThreadedLoopbackPrinter final
{
public:
    static constexpr qsizetype NoLimit = -1;

    // How the printer ends a connection once it read `resetAfter` bytes.
    enum class Ending
    {
        reset, // a zero-linger close: a reset, whatever is left unread
        close  // a plain close: a clean end when it left nothing unread, else the system resets
    };

    explicit ThreadedLoopbackPrinter(qsizetype resetAfter = NoLimit, int onlyConnection = -1);
    ~ThreadedLoopbackPrinter();
    ThreadedLoopbackPrinter(const ThreadedLoopbackPrinter &) = delete;
    ThreadedLoopbackPrinter &operator=(const ThreadedLoopbackPrinter &) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    // Applies to the connections accepted from now on; with `onlyConnection` (counted from 0
    // since the start) to that one alone, the others being read whole.
    void setResetAfter(qsizetype resetAfter, int onlyConnection = -1)
    {
        m_resetAfter = resetAfter;
        m_onlyConnection = onlyConnection;
    }
    // From the next connection on.
    void setEnding(Ending ending) { m_ending = ending; }
    // A printer that ends its own side of each stream as soon as it is reached, and reads on.
    void setEndsItsSideAtOnce(bool early) { m_endsItsSideAtOnce = early; }
    [[nodiscard]] QByteArray received() const; // all bytes of all connections, in order
    [[nodiscard]] int connectionCount() const { return m_accepted; }
    // Waits (without the event loop: the printer needs none) until `count` bytes arrived.
    bool waitForBytes(qsizetype count, std::chrono::milliseconds deadline = std::chrono::seconds(10));

private:
    void run();
    void serve(int fd, qsizetype limit);

    int m_listener = -1;
    int m_wake[2] = {-1, -1}; // written to on destruction, to end the accept loop
    quint16 m_port = 0;
    std::atomic<qsizetype> m_resetAfter;
    std::atomic<int> m_onlyConnection{-1};
    std::atomic<int> m_accepted{0};
    std::atomic<Ending> m_ending{Ending::reset};
    std::atomic<bool> m_endsItsSideAtOnce{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_perConnection;
    std::thread m_thread;
};
