#pragma once

#include "features/printing/bluetooth_channel.h"
#include "features/printing/printer_connection.h"

#include <memory>

// ESC/POS bytes to a Bluetooth thermal printer over its own channel.
class BluetoothPrinterConnection final : public PrinterConnection
{
public:
    explicit BluetoothPrinterConnection(QString address,
                                        std::unique_ptr<BluetoothChannel> channel = nullptr);

    // Throws AppException "Bluetooth permission not granted" or "Could not connect to Bluetooth
    // printer <address>".
    QCoro::Task<> open() override;
    QCoro::Task<> close() override;
    [[nodiscard]] bool isOpen() const override { return m_connected; }
    QCoro::Task<bool> sendRaw(QByteArray bytes) override;

    [[nodiscard]] const QString &address() const { return m_address; }

private:
    QString m_address;
    std::shared_ptr<BluetoothChannel> m_channel;
    bool m_connected = false;
};
