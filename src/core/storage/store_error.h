#pragma once

#include <QString>

#include <stdexcept>

// An error of the local database. `FileSystem` covers a locked or busy database file and other
// transient I/O failures (worth retrying); `DiskFull` a disk without space; `NoWriteAccess` a
// folder or file this user may not write; `Damaged` a file that is not a sound database
// (SQLITE_CORRUPT, SQLITE_NOTADB, a failed integrity check); `WrongKey` a store written under
// another database key; `Unreadable` an entry or store that cannot be decrypted or parsed (a
// damaged or swapped value); `InvalidName` a store name outside [A-Za-z0-9_]; `Closed` a store
// used after close.
class StoreError : public std::runtime_error
{
public:
    enum class Kind
    {
        FileSystem,
        DiskFull,
        NoWriteAccess,
        Damaged,
        WrongKey,
        Unreadable,
        InvalidName,
        Closed
    };

    StoreError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message)
    {
    }

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] const QString &message() const noexcept { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};
