/*
 * Gives the settings sections the owner PIN prompt, the audit log, the account and the logo
 * folder, taking the member that is set and otherwise the process-wide one.
 */
#include "features/settings/ui/settings_section_context.h"

#include "features/account/auth_repository.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/ui/pin_dialogs.h"

#include <QDir>
#include <QStandardPaths>

QCoro::Task<bool> SettingsSectionContext::askOwnerPin(QWidget *context, QString reason) const
{
    if (ownerPin) {
        QCoro::Task<bool> asked = ownerPin(context, reason);
        co_return co_await std::move(asked);
    }
    QCoro::Task<bool> asked = OwnerPinDialog::show(context, reason);
    co_return co_await std::move(asked);
}

AuditLogService &SettingsSectionContext::auditLog() const
{
    return audit ? *audit : AuditLogService::instance();
}

AuthRepository &SettingsSectionContext::accountRepository() const
{
    return account ? *account : AuthRepository::instance();
}

QString SettingsSectionContext::logoFolder() const
{
    if (!supportDir.isEmpty())
        return supportDir;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The platform names the folder but does not create it, so it is made here. A supportDir that
    // was set is returned as it is, without being created.
    QDir().mkpath(dir);
    return dir;
}
