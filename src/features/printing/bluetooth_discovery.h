#pragma once

#include "features/printing/bluetooth_channel.h"

// Bluetooth receipt printers: the paired devices.
class BluetoothDiscovery final
{
public:
    BluetoothDiscovery() = delete;

    // One entry per paired device in the channel's order; empty without permission or on any
    // error.
    [[nodiscard]] static QCoro::Task<QList<BluetoothPrinterInfo>>
    discover(BluetoothChannelFactory channels = makeSystemBluetoothChannel);
};
