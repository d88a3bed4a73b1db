/*
 * Asks a freshly made channel for its paired devices; an empty factory or a null channel gives the
 * same empty list as a failure.
 */
#include "features/printing/bluetooth_discovery.h"

QCoro::Task<QList<BluetoothPrinterInfo>> BluetoothDiscovery::discover(BluetoothChannelFactory channels)
{
    QList<BluetoothPrinterInfo> devices;
    try {
        std::unique_ptr<BluetoothChannel> channel = channels ? channels() : nullptr;
        if (channel && channel->permissionGranted())
            devices = co_await channel->pairedDevices();
    } catch (...) {
        devices.clear();
    }
    co_return devices;
}
