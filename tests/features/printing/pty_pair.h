/*
 * Opens a pseudo-terminal so that a test can play the device behind a serial port; the port name
 * stays empty if any step of the setup fails.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// A pseudo-terminal pair: the program's side is a serial port name, the test reads the other.
class PtyPair final
{
public:
    PtyPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_portName = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~PtyPair()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    [[nodiscard]] const QString &portName() const { return m_portName; }
    [[nodiscard]] int master() const { return m_master; }
    QByteArray readAvailable()
    {
        QByteArray all;
        char buffer[4096];
        // The master is opened non-blocking, so with nothing waiting read returns -1 and the loop
        // ends instead of hanging.
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            all.append(buffer, n);
        }
        return all;
    }

private:
    int m_master = -1;
    QString m_portName;
};

