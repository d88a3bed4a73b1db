#pragma once

#include "features/printing/printer_connection.h"
#include "features/printing/winspool_api.h"

// A raw job through the Windows print spooler to an installed printer. Each send opens and
// closes the printer queue itself, on a short-lived worker thread, because the spooler calls
// block.
class WindowsSpoolerPrinterConnection final : public PrinterConnection
{
public:
    struct RawJobResult
    {
        bool success = false;
        std::optional<QString> error;
    };

    explicit WindowsSpoolerPrinterConnection(QString printerName,
                                             WinspoolApiFactory api = systemWinspoolApi());

    QCoro::Task<> open() override { co_return; }
    QCoro::Task<> close() override { co_return; }
    // Never pooled as open: every job passes through the installation check again.
    [[nodiscard]] bool isOpen() const override { return false; }
    QCoro::Task<bool> sendRaw(QByteArray bytes) override;
    [[nodiscard]] std::optional<QString> lastError() const override { return m_lastError; }

    // The raw job ("Kavrel Receipt", data type "RAW"): opens the queue, starts a document and a
    // page, writes the bytes and always ends what it started and closes the printer.
    [[nodiscard]] static RawJobResult printRaw(WinspoolApi &api, const QString &printerName,
                                               const QByteArray &bytes);

private:
    QString m_printerName;
    WinspoolApiFactory m_api;
    std::optional<QString> m_lastError;
};
