#pragma once

#include "features/printing/printer_connection.h"

#include <QTcpSocket>

#include <chrono>
#include <memory>

// Raw bytes to a network printer's port 9100.
class TcpPrinterConnection final : public PrinterConnection
{
public:
    static constexpr quint16 DefaultPort = 9100;

    explicit TcpPrinterConnection(QString address, quint16 port = DefaultPort);
    ~TcpPrinterConnection() override;

    // Connects with a 3-second time-out to the address as people type it ("192.168.001.050" is
    // 192.168.1.50, never octal); throws PrinterSocketError with the socket's text.
    QCoro::Task<> open() override;
    QCoro::Task<> close() override;
    // A socket is held and still connected: a printer that hung up is not open any more.
    [[nodiscard]] bool isOpen() const override;
    // Hands the bytes to the socket and waits up to 2 seconds for them to leave.
    QCoro::Task<bool> sendRaw(QByteArray bytes) override;

    [[nodiscard]] const QString &address() const { return m_address; }

private:
    QString m_address;
    quint16 m_port;
    // Shared with a send in progress, so closing never deletes a socket under it; deleted later.
    std::shared_ptr<QTcpSocket> m_socket;
};
