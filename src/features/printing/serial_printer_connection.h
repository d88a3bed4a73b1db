#pragma once

#include "features/printing/printer_connection.h"

#include <chrono>
#include <memory>


// ESC/POS bytes to a serial or USB-serial printer at 9600 baud, 8 data bits, 1 stop bit.
class SerialPrinterConnection final : public PrinterConnection
{
public:
    struct Timing
    {
        std::chrono::milliseconds settle{300};      // after opening, for the port to settle
        std::chrono::milliseconds writeBudget{2000}; // for handing over all bytes of one send
    };

    explicit SerialPrinterConnection(QString portName);
    SerialPrinterConnection(QString portName, Timing timing);
    ~SerialPrinterConnection() override;

    // Throws AppException "Could not open serial port <name>" when the port cannot be opened.
    // A terminal device that libserialport cannot describe (a /dev/serial/by-id link, a pseudo
    // terminal) is opened as a plain terminal with the same settings.
    QCoro::Task<> open() override;
    QCoro::Task<> close() override;
    [[nodiscard]] bool isOpen() const override { return m_port != nullptr; }
    // Writes without blocking and keeps writing the rest as the port drains, until every byte is
    // handed over (true) or the write budget ends or the port fails (false). A short write is
    // continued, never started again from the first byte.
    QCoro::Task<bool> sendRaw(QByteArray bytes) override;

    [[nodiscard]] const QString &portName() const { return m_portName; }

    struct Port; // an open port; defined with the connection

private:
    QString m_portName;
    Timing m_timing;
    // Shared with a send in progress, so closing never pulls the port from under a write.
    std::shared_ptr<Port> m_port;
};
