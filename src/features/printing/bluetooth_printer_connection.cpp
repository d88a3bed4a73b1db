/*
 * Keeps the open flag of one printer link in step with its channel: open() sets it only after a
 * successful connect, close() clears it before waiting, and sendRaw() refuses bytes unless it is
 * set.
 */
#include "features/printing/bluetooth_printer_connection.h"

#include "core/exceptions/app_exception.h"

using namespace Qt::StringLiterals;

BluetoothPrinterConnection::BluetoothPrinterConnection(QString address,
                                                       std::unique_ptr<BluetoothChannel> channel)
    : m_address(std::move(address)),
      m_channel(channel ? std::move(channel) : makeSystemBluetoothChannel())
{
}

QCoro::Task<> BluetoothPrinterConnection::open()
{
    if (m_connected)
        co_return;
    if (!m_channel->permissionGranted())
        throw AppException(u"Bluetooth permission not granted"_s);
    const auto channel = m_channel; // kept alive across the wait
    if (!co_await channel->connect(m_address))
        throw AppException(u"Could not connect to Bluetooth printer "_s + m_address);
    m_connected = true;
}

QCoro::Task<> BluetoothPrinterConnection::close()
{
    const auto channel = m_channel;
    // Cleared before the wait, so a sendRaw() that starts while the disconnect is pending returns
    // false instead of writing.
    m_connected = false;
    try {
        co_await channel->disconnect();
    } catch (...) {
        // closing never fails to the caller
    }
}

QCoro::Task<bool> BluetoothPrinterConnection::sendRaw(QByteArray bytes)
{
    if (!m_connected)
        co_return false;
    const auto channel = m_channel;
    // A throwing write gives false, like a channel that did not take every byte; the link still
    // counts as open afterwards.
    try {
        co_return co_await channel->write(std::move(bytes));
    } catch (...) {
        co_return false;
    }
}
