// The Qt Bluetooth side of the Bluetooth printer channel.
#include "core/utils/signal_await.h"
#include "features/printing/bluetooth_channel.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QBluetoothServiceInfo>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QElapsedTimer>

using namespace std::chrono_literals;

namespace {

class SystemBluetoothChannel final : public BluetoothChannel
{
public:
    // Desktop systems ask no permission of their own: a working adapter is all it takes.
    [[nodiscard]] bool permissionGranted() const override
    {
        return QBluetoothLocalDevice().isValid();
    }

    QCoro::Task<bool> connect(QString address) override
    {
        // The last owner may let go while the socket is still emitting a signal, so deletion is
        // left to the event loop.
        auto socket = std::shared_ptr<QBluetoothSocket>(
            new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol),
            [](QBluetoothSocket *s) { s->deleteLater(); });
        // The local copy keeps the socket alive across the waits below, even when disconnect()
        // empties the member meanwhile.
        m_socket = socket;
        socket->connectToService(QBluetoothAddress(address),
                                 QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort));
        // The 10 seconds bound each wait for a state change, not the whole connect: service lookup
        // and connecting each get their own. Falling back to unconnected ends the loop at once.
        while (socket->state() != QBluetoothSocket::SocketState::ConnectedState) {
            if (socket->state() == QBluetoothSocket::SocketState::UnconnectedState)
                co_return false;
            const auto changed =
                co_await SignalAwait(socket.get(), &QBluetoothSocket::stateChanged, 10s);
            if (!changed)
                co_return false;
        }
        co_return true;
    }

    QCoro::Task<bool> write(QByteArray bytes) override
    {
        const auto socket = m_socket;
        if (!socket || socket->state() != QBluetoothSocket::SocketState::ConnectedState)
            co_return false;
        if (socket->write(bytes) != bytes.size())
            co_return false;
        QElapsedTimer elapsed;
        elapsed.start();
        // Here one 5-second budget is shared by all waits: after 2000 ms of draining, the next
        // wait gets at most 3000 ms.
        while (socket->bytesToWrite() > 0) {
            const auto left = 5000ms - std::chrono::milliseconds(elapsed.elapsed());
            if (left <= 0ms)
                co_return false;
            if (!co_await SignalAwait(socket.get(), &QBluetoothSocket::bytesWritten, left))
                co_return false;
        }
        co_return true;
    }

    QCoro::Task<> disconnect() override
    {
        // The member is emptied before the abort, so whatever runs on the abort's signals already
        // finds no socket here. Without a socket this does nothing.
        if (auto socket = std::exchange(m_socket, nullptr))
            socket->abort();
        co_return;
    }

    QCoro::Task<QList<BluetoothPrinterInfo>> pairedDevices() override
    {
        QBluetoothLocalDevice local;
        QList<BluetoothPrinterInfo> paired;
        if (!local.isValid())
            co_return paired;
        QBluetoothDeviceDiscoveryAgent agent;
        agent.setLowEnergyDiscoveryTimeout(4000);
        agent.start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
        // A scan that could not start is not active and might never report finished; waiting for
        // it could cost the full 12 seconds.
        if (agent.isActive()) {
            co_await SignalAwait(&agent, &QBluetoothDeviceDiscoveryAgent::finished, 12s);
            // The wait's result is not looked at: on a time-out the scan is cut off here and the
            // devices found so far are still listed.
            agent.stop();
        }
        for (const QBluetoothDeviceInfo &device : agent.discoveredDevices()) {
            // The scan also finds strangers nearby, so the adapter is asked about each one. A
            // paired printer that the scan did not find is missing from the list.
            if (local.pairingStatus(device.address()) == QBluetoothLocalDevice::Unpaired)
                continue;
            paired.append({device.name(), device.address().toString()});
        }
        co_return paired;
    }

private:
    // Null before the first connect and after disconnect(). A failed connect leaves its socket
    // here, which is why write() checks the state as well as the pointer.
    std::shared_ptr<QBluetoothSocket> m_socket;
};

} // namespace

std::unique_ptr<BluetoothChannel> makeSystemBluetoothChannel()
{
    return std::make_unique<SystemBluetoothChannel>();
}
