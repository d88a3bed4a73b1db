#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// A paired Bluetooth device offered as a printer.
struct BluetoothPrinterInfo
{
    QString name;    // as paired
    QString address; // the profile's value
    friend bool operator==(const BluetoothPrinterInfo &, const BluetoothPrinterInfo &) = default;
};

// The Bluetooth thermal-printer channel (serial port profile over RFCOMM). The seam between the
// printer code and the radio: the real one speaks Qt Bluetooth, tests use a recording fake.
class BluetoothChannel
{
public:
    virtual ~BluetoothChannel() = default;

    [[nodiscard]] virtual bool permissionGranted() const = 0;
    // True when a link to the device came up.
    virtual QCoro::Task<bool> connect(QString address) = 0;
    // True when the channel took every byte.
    virtual QCoro::Task<bool> write(QByteArray bytes) = 0;
    virtual QCoro::Task<> disconnect() = 0;
    // The paired devices, in the adapter's order. May throw.
    virtual QCoro::Task<QList<BluetoothPrinterInfo>> pairedDevices() = 0;
};

// Makes the channel of one connection (each printer gets its own link) and of each discovery.
using BluetoothChannelFactory = std::function<std::unique_ptr<BluetoothChannel>()>;

// The Qt Bluetooth channel of this machine.
[[nodiscard]] std::unique_ptr<BluetoothChannel> makeSystemBluetoothChannel();
