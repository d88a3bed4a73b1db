/*
 * Answers Bluetooth calls from settings a test can change at any time, with no radio behind them.
 * The test and each channel made by the factory share one state object, so the calls can be read
 * after the channel is gone. No call depends on another: a write is accepted without a connect,
 * and permission is only reported, never enforced.
 */
#pragma once

#include "features/printing/bluetooth_channel.h"

#include <QStringList>

#include <memory>
#include <stdexcept>

// Stands in for the Bluetooth radio: answers as told and records what was asked of it.
struct FakeBluetoothState
{
    bool permission = true;
    bool acceptConnect = true;
    bool acceptWrite = true;
    bool throwOnList = false;
    QList<BluetoothPrinterInfo> paired;
    QStringList calls;      // "connect <address>", "write <n>", "disconnect", "list"
    QByteArray written;
};

class FakeBluetoothChannel final : public BluetoothChannel
{
public:
    explicit FakeBluetoothChannel(std::shared_ptr<FakeBluetoothState> state)
        : m_state(std::move(state))
    {
    }

    [[nodiscard]] bool permissionGranted() const override { return m_state->permission; }
    QCoro::Task<bool> connect(QString address) override
    {
        m_state->calls.append(QStringLiteral("connect ") + address);
        co_return m_state->acceptConnect;
    }
    QCoro::Task<bool> write(QByteArray bytes) override
    {
        m_state->calls.append(QStringLiteral("write ") + QString::number(bytes.size()));
        // A refused write is still listed in calls, but its bytes are not in written.
        if (m_state->acceptWrite)
            m_state->written += bytes;
        co_return m_state->acceptWrite;
    }
    QCoro::Task<> disconnect() override
    {
        m_state->calls.append(QStringLiteral("disconnect"));
        co_return;
    }
    QCoro::Task<QList<BluetoothPrinterInfo>> pairedDevices() override
    {
        m_state->calls.append(QStringLiteral("list"));
        // Thrown in a coroutine, so the caller meets it on awaiting the task, not at the call
        // itself.
        if (m_state->throwOnList)
            throw std::runtime_error("adapter gone");
        QList<BluetoothPrinterInfo> copy = m_state->paired; // co_return would move a member
        co_return copy;
    }

    [[nodiscard]] static BluetoothChannelFactory factory(std::shared_ptr<FakeBluetoothState> state)
    {
        return [state] { return std::make_unique<FakeBluetoothChannel>(state); };
    }

private:
    std::shared_ptr<FakeBluetoothState> m_state;
};
