/*
 * Answers which printers can be chosen for each kind of connection by asking one replaceable
 * source per kind. Data runs from a source through a wrapper that turns its exceptions into an
 * empty list, and discover() then makes label and value pairs of it. A failed search therefore
 * looks the same to callers as one that found nothing.
 */
#include "features/printing/printer_discovery_service.h"

#include "features/printing/bluetooth_discovery.h"
#include "features/printing/mac_cups_discovery.h"
#include "features/printing/network_discovery.h"
#include "features/printing/serial_discovery.h"
#include "features/printing/windows_printer_discovery.h"

namespace {

// For the kinds whose shown text is also what the profile stores: "COM3" becomes {"COM3", "COM3"}.
QList<DiscoveredPrinter> named(const QStringList &values)
{
    QList<DiscoveredPrinter> out;
    out.reserve(values.size());
    for (const QString &value : values)
        out.append({value, value});
    return out;
}

} // namespace

PrinterDiscoveryService &PrinterDiscoveryService::instance()
{
    static PrinterDiscoveryService service;
    return service;
}

// Fills in just the sources the caller left empty, so each one is callable afterwards and the
// methods below call them without a check.
PrinterDiscoveryService::PrinterDiscoveryService(Sources sources) : m_sources(std::move(sources))
{
    if (!m_sources.serialPorts)
        m_sources.serialPorts = [] { return SerialDiscovery::discover(); };
    // The lambda puts off NetworkDiscovery::instance() until a scan is asked for.
    if (!m_sources.networkPrinters)
        m_sources.networkPrinters = [] { return NetworkDiscovery::instance().discover(); };
    if (!m_sources.bluetoothPrinters)
        m_sources.bluetoothPrinters = [] { return BluetoothDiscovery::discover(); };
    if (!m_sources.windowsPrinters)
        m_sources.windowsPrinters = [] { return WindowsPrinterDiscovery::discover(); };
    if (!m_sources.cupsQueues)
        m_sources.cupsQueues = [] { return MacCupsDiscovery::discover(); };
}

QList<PrinterConnectionType> PrinterDiscoveryService::availableConnectionTypes()
{
    using K = PrinterConnectionType;
#ifdef Q_OS_WIN
    return {K::serial, K::network, K::eposHttp, K::windowsSpooler, K::bluetooth};
#else
    return {K::serial, K::network, K::eposHttp, K::macCups, K::bluetooth};
#endif
}

QCoro::Task<QStringList> PrinterDiscoveryService::discoverMacCupsPrinters()
{
#ifdef Q_OS_WIN
    co_return QStringList{};
#else
    QStringList queues;
    try {
        queues = co_await m_sources.cupsQueues();
    } catch (...) {
        queues.clear();
    }
    co_return queues;
#endif
}

QStringList PrinterDiscoveryService::discoverSerialPorts()
{
    try {
        return m_sources.serialPorts();
    } catch (...) {
        return {};
    }
}

QCoro::Task<QStringList> PrinterDiscoveryService::discoverNetworkPrinters()
{
    QStringList found;
    // The try holds both the call and the await: a task's exception is thrown again at co_await,
    // so either way of failing ends in the empty list.
    try {
        found = co_await m_sources.networkPrinters();
    } catch (...) {
        found.clear();
    }
    co_return found;
}

QCoro::Task<QList<BluetoothPrinterInfo>> PrinterDiscoveryService::discoverBluetoothPrinters()
{
    QList<BluetoothPrinterInfo> devices;
    try {
        devices = co_await m_sources.bluetoothPrinters();
    } catch (...) {
        devices.clear();
    }
    co_return devices;
}

QStringList PrinterDiscoveryService::discoverWindowsPrinters()
{
    try {
        return m_sources.windowsPrinters();
    } catch (...) {
        return {};
    }
}

QCoro::Task<QList<DiscoveredPrinter>> PrinterDiscoveryService::discover(PrinterConnectionType kind)
{
    QList<DiscoveredPrinter> found;
    // A kind that matches no case leaves the list empty.
    switch (kind) {
    case PrinterConnectionType::serial:
        found = named(discoverSerialPorts());
        break;
    case PrinterConnectionType::network:
    case PrinterConnectionType::eposHttp: {
        const QStringList addresses = co_await discoverNetworkPrinters();
        found = named(addresses);
        break;
    }
    case PrinterConnectionType::bluetooth: {
        const QList<BluetoothPrinterInfo> devices = co_await discoverBluetoothPrinters();
        // The value is the address even when a name is shown, so two devices of the same name stay
        // distinct; a nameless one shows its address.
        for (const BluetoothPrinterInfo &device : devices)
            found.append({device.name.isEmpty() ? device.address : device.name, device.address});
        break;
    }
    case PrinterConnectionType::windowsSpooler:
        found = named(discoverWindowsPrinters());
        break;
    case PrinterConnectionType::macCups: {
        const QStringList queues = co_await discoverMacCupsPrinters();
        found = named(queues);
        break;
    }
    }
    co_return found;
}
