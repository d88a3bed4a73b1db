#pragma once

#include "features/printing/printer_connection.h"

// A raw job to a CUPS queue through the program `lp` ("-d <queue> -o raw"), the bytes on its
// standard input. Each send is its own job; there is nothing to open or close.
class MacCupsPrinterConnection final : public PrinterConnection
{
public:
    explicit MacCupsPrinterConnection(QString queueName);

    QCoro::Task<> open() override { co_return; }
    QCoro::Task<> close() override { co_return; }
    // Never pooled as open: every job checks again that the queue is installed.
    [[nodiscard]] bool isOpen() const override { return false; }
    // True when `lp` ends with exit code 0.
    QCoro::Task<bool> sendRaw(QByteArray bytes) override;

    [[nodiscard]] const QString &queueName() const { return m_queueName; }

private:
    QString m_queueName;
};
