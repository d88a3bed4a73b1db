#pragma once

#include "features/printing/printer_connection.h"
#include "features/printing/printer_stream.h"

#include <QTcpSocket>

#include <chrono>
#include <memory>

// Raw bytes to a network printer's port 9100, one stream per part: a part counts as printed
// only when the printer took all of it and, once the stream was ended, closed its side cleanly.
// A printer that resets the line, never closes, or ends its side before it took every byte (or
// before the stream ended) may not have printed it. A printer that keeps the stream open past
// the send's wait (it stalls) is watched on for its own time-out: it may yet print the part.
// The next part opens a new stream.
class TcpPrinterConnection final : public PrinterConnection
{
public:
    static constexpr quint16 DefaultPort = 9100;
    // How long a network printer holds a stream it has stopped reading before it gives up on it.
    static constexpr std::chrono::milliseconds DefaultPrinterTimeout{90000};

    // `takeStream` hands the ended stream over to the system's raw socket calls (the system's
    // own unless given).
    explicit TcpPrinterConnection(QString address, quint16 port = DefaultPort,
                                  std::chrono::milliseconds printerTimeout = DefaultPrinterTimeout,
                                  PrinterStreamTaker takeStream = {});
    ~TcpPrinterConnection() override;

    // Connects with a 3-second time-out to the address as people type it ("192.168.001.050" is
    // 192.168.1.50, never octal); throws PrinterSocketError with the socket's text.
    QCoro::Task<> open() override;
    QCoro::Task<> close() override;
    // The printer answered the last open and ended the last stream cleanly.
    [[nodiscard]] bool isOpen() const override;
    // Sends the bytes as one stream (on the socket open() made, else a new one): up to 2 seconds
    // for them to leave, then the stream is ended and up to 1 second allowed for the printer to
    // close its side; its answer is watched on after that (lastSendPending).
    QCoro::Task<bool> sendRaw(QByteArray bytes) override;
    [[nodiscard]] std::optional<QString> lastError() const override { return m_lastError; }
    // Every byte left while the printer was still there, whatever became of the stream's end.
    [[nodiscard]] bool lastSendWroteAll() const override { return m_wroteAll; }
    // Not one byte of the last send left: the printer hung up before taking any of it.
    [[nodiscard]] bool lastSendWroteNothing() const override { return m_wroteNothing; }
    [[nodiscard]] std::shared_ptr<PendingPrint> lastSendPending() const override;

    [[nodiscard]] const QString &address() const { return m_address; }

private:
    QCoro::Task<> connectNew();

    QString m_address;
    quint16 m_port;
    std::chrono::milliseconds m_printerTimeout;
    PrinterStreamTaker m_takeStream;
    std::shared_ptr<PendingPrint> m_pending; // the last send's end, while it is watched
    // Shared with a send in progress, so closing never deletes a socket under it; deleted later.
    std::shared_ptr<QTcpSocket> m_socket;
    bool m_ready = false;
    bool m_wroteAll = false;
    bool m_wroteNothing = true;
    std::optional<QString> m_lastError;
};
