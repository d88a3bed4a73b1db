#pragma once

#include "core/exceptions/app_exception.h"

// Why the local database could not be opened at start-up. The message is one plain sentence for
// the user that names the data folder; nothing on disk was changed.
class DatabaseOpenError final : public AppException
{
public:
    enum class Reason
    {
        AlreadyRunning, // another Kavrel holds the data folder
        NoDataFolder,
        NoWriteAccess,
        DiskFull,
        Damaged,
        WrongKey,
        Locked, // another program holds the database file
    };

    DatabaseOpenError(Reason reason, QString message)
        : AppException(std::move(message)), m_reason(reason)
    {
    }

    [[nodiscard]] Reason reason() const noexcept { return m_reason; }

private:
    Reason m_reason;
};
