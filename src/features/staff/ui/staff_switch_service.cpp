/*
 * Changes the active staff member in one coroutine: PIN prompt, settings update, then audit entry,
 * in that order, so a refused prompt leaves both the settings and the audit log untouched.
 */
#include "features/staff/ui/staff_switch_service.h"

#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/staff_dependencies.h"
#include "features/staff/ui/pin_dialogs.h"

#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

QCoro::Task<bool> StaffSwitchService::switchTo(QWidget *context, std::optional<QString> staffName)
{
    // The prompt suspends this coroutine, and the widget may be destroyed or hidden meanwhile. The
    // QPointer turns null in the first case, and isVisible covers the second.
    QPointer<QWidget> ctx(context);
    const bool passed =
        staffName ? co_await ManagerPinDialog::show(context, QString::fromLatin1(SwitchStaffReason))
                  : co_await OwnerPinDialog::show(context, QString::fromLatin1(BackToOwnerReason));
    if (!passed || !ctx || !ctx->isVisible())
        co_return false;

    SettingsService &settings = StaffDependencies::settings();
    // Read after the prompt: whoever is active at this moment is the one switching.
    const QString previous = settings.getSettings().selectedCashier;
    // The owner is stored as an empty name, which is why an empty previous name is recorded as
    // Owner below.
    const QString next = staffName.value_or(QString());
    settings.updateSettings([next](const AppSettings &s) {
        AppSettings copy = s;
        copy.selectedCashier = next;
        return copy;
    });
    // No staff member active: the owner was signed in at the till.
    const QString actor = previous.isEmpty() ? u"Owner"_s : previous;
    const QString details =
        u"Switched active staff to "_s + (staffName ? *staffName : u"Owner"_s);
    StaffDependencies::audit().record(AuditActionType::staffSwitched, actor, details);
    co_return true;
}
