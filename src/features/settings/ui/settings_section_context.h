#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class AuditLogService;
class AuthRepository;
class QWidget;

// What the settings sections reach besides the settings themselves. Each unset member means the
// process-wide service (the owner PIN prompt, the audit log, the account repository over the
// shared cloud client, the platform's open-file dialog and support folder).
struct SettingsSectionContext
{
    // Asks for the owner PIN with a reason; yes when allowed.
    std::function<QCoro::Task<bool>(QWidget *context, QString reason)> ownerPin;
    AuditLogService *audit = nullptr;
    AuthRepository *account = nullptr;
    // Opens the file dialog for one image; empty text when cancelled.
    std::function<QCoro::Task<QString>(QWidget *context)> pickImage;
    QString supportDir; // where the business logo is kept

    [[nodiscard]] QCoro::Task<bool> askOwnerPin(QWidget *context, QString reason) const;
    [[nodiscard]] AuditLogService &auditLog() const;
    [[nodiscard]] AuthRepository &accountRepository() const;
    [[nodiscard]] QString logoFolder() const;
};
