#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// Asks for a new backup password, typed twice: at least 8 characters counted as typed (spaces
// too), both fields alike. Answers the password exactly as typed, or none when cancelled. A click
// outside does not close it.
class BackupPassphraseSetupDialog final
{
public:
    BackupPassphraseSetupDialog() = delete;
    static constexpr auto Title = "Backup Password";
    static QCoro::Task<std::optional<QString>> show(QWidget *context);
    // The error a save attempt shows, or empty when the pair is accepted.
    [[nodiscard]] static QString check(const QString &password, const QString &confirmation);
};

// Asks for the password of a backup before it is restored. Answers the text exactly as typed
// (never empty), or none when cancelled.
class BackupPassphraseEntryDialog final
{
public:
    BackupPassphraseEntryDialog() = delete;
    static constexpr auto Title = "Backup Password";
    static QCoro::Task<std::optional<QString>> show(QWidget *context);
};
