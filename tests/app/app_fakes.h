#pragma once

#include "core/app/session_services.h"
#include "core/exceptions/app_exception.h"
#include "features/account/auth_state.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorosignal.h>

#include <optional>

// A door a task waits at until the test opens it.
class Gate final : public QObject
{
    Q_OBJECT
public:
    QCoro::Task<> wait()
    {
        if (!m_open)
            co_await qCoro(this, &Gate::opened);
    }
    void open()
    {
        m_open = true;
        emit opened();
    }
    void close() { m_open = false; }
    [[nodiscard]] bool isOpen() const { return m_open; }

signals:
    void opened();

private:
    bool m_open = false;
};

// A sign-in state whose restore lasts until the test opens its gate, then fails or ends at
// the chosen status.
class GatedAuth final : public AuthState
{
public:
    QCoro::Task<> initialize() override
    {
        ++calls;
        setStatus(AuthStatus::loading);
        co_await gate.wait();
        if (failure)
            throw AppException(*failure);
        setStatus(outcome);
    }
    void setStatusForTest(AuthStatus status) { setStatus(status); }

    Gate gate;
    int calls = 0;
    std::optional<QString> failure;
    AuthStatus outcome = AuthStatus::loggedIn;
};

// Records the signed-in services that were asked for.
class RecordingSessionServices final : public SessionServices
{
public:
    QCoro::Task<> preloadRecentMonths() override
    {
        calls << QStringLiteral("preload");
        co_return;
    }
    QCoro::Task<> checkAndBackupIfNeeded() override
    {
        calls << QStringLiteral("backup");
        if (backupGate)
            co_await backupGate->wait();
        if (backupFailure)
            throw AppException(*backupFailure);
    }
    QCoro::Task<> checkSupportTickets() override
    {
        calls << QStringLiteral("tickets");
        co_return;
    }

    QStringList calls;
    std::optional<QString> backupFailure;
    Gate *backupGate = nullptr; // set: the backup lasts until the test opens it
};
