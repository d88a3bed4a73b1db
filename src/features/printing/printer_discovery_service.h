#pragma once

#include "features/printing/bluetooth_channel.h"
#include "features/printing/printer_profile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class NetworkDiscovery;

// One choice for a profile's value: what the list shows and what the profile stores.
struct DiscoveredPrinter
{
    QString label; // the port, address or queue name; a Bluetooth device's name
    QString value; // the profile's `value`
    friend bool operator==(const DiscoveredPrinter &, const DiscoveredPrinter &) = default;
};

// The printers the user can choose for each kind of connection, from the discoverers of the
// kinds. Every answer is a plain list; nothing here throws.
class PrinterDiscoveryService final
{
public:
    // Where each kind's printers come from; every part has the system's discoverer by default.
    struct Sources
    {
        std::function<QStringList()> serialPorts;                      // SerialDiscovery
        std::function<QCoro::Task<QStringList>()> networkPrinters;     // NetworkDiscovery
        std::function<QCoro::Task<QList<BluetoothPrinterInfo>>()> bluetoothPrinters;
        std::function<QStringList()> windowsPrinters;                  // WindowsPrinterDiscovery
        std::function<QCoro::Task<QStringList>()> cupsQueues;          // MacCupsDiscovery
    };

    static PrinterDiscoveryService &instance();
    explicit PrinterDiscoveryService(Sources sources = {});

    // The kinds the printer settings offer, in their order: serial, network, eposHttp, the
    // installed printers of the system (the Windows spooler on Windows, CUPS queues elsewhere),
    // bluetooth.
    [[nodiscard]] static QList<PrinterConnectionType> availableConnectionTypes();

    // CUPS queue names; always empty on Windows.
    [[nodiscard]] QCoro::Task<QStringList> discoverMacCupsPrinters();
    [[nodiscard]] QStringList discoverSerialPorts();
    // Addresses with the raw printing port open; the last scan's when offline.
    [[nodiscard]] QCoro::Task<QStringList> discoverNetworkPrinters();
    [[nodiscard]] QCoro::Task<QList<BluetoothPrinterInfo>> discoverBluetoothPrinters();
    // Installed Windows printers; empty elsewhere.
    [[nodiscard]] QStringList discoverWindowsPrinters();

    // The choices for a kind, through its discoverer (network and eposHttp share the LAN scan).
    [[nodiscard]] QCoro::Task<QList<DiscoveredPrinter>> discover(PrinterConnectionType kind);

private:
    Sources m_sources;
};
