/*
 * Runs one reprint from printer choice to audit entry, with the services taken from the given
 * struct or, where those are unset, from the process-wide instances. The coroutine takes its
 * arguments by value, so they outlive the caller's frame while a print job or a preview is
 * awaited.
 */
#include "features/orders/reprint_support.h"

#include "features/printing/print_context.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/receipt_print_queue.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"

using namespace Qt::StringLiterals;

PrinterProfileRepository &ReprintServices::profileRepository() const
{
    return profiles ? *profiles : PrinterProfileRepository::instance();
}

ReceiptPrintQueue &ReprintServices::printQueue() const
{
    return queue ? *queue : ReceiptPrintQueue::instance();
}

AuditLogService &ReprintServices::auditLog() const
{
    return audit ? *audit : AuditLogService::instance();
}

AppSettings ReprintServices::currentSettings() const
{
    return settings ? settings() : SettingsService::instance().getSettings();
}

QDateTime ReprintServices::now() const
{
    return clock ? clock() : QDateTime::currentDateTime();
}

QCoro::Task<ReprintOutcome> runReprint(ReprintServices services,
                                       std::shared_ptr<PrintContext> context, QString actor,
                                       QString orderId, ReceiptData receipt, ReprintWording wording,
                                       ReprintListener onOutcome)
{
    // Stays empty both when no default printer is set and when reading it failed, so both end as
    // noPrinter.
    std::optional<PrinterProfile> profile;
    try {
        profile = services.profileRepository().getDefaultProfile();
    } catch (const std::exception &e) {
        // An unreadable printer choice prints nothing: the preview stands in.
        qWarning().noquote() << u"Printer profile read failed: "_s + QString::fromUtf8(e.what());
    }

    bool printed = false;
    QString failure = u"No printer configured — showing preview instead"_s;
    if (profile) {
        // Checked on the printer path alone, before a job is queued; leaving here also skips the
        // listener.
        if (!context->isShown())
            co_return ReprintOutcome::notStarted;
        auto job = services.printQueue().printJob(receipt, *profile, wording.type);
        const PrintResult result = co_await std::move(job);
        printed = result.success;
        // Used only if the print did not succeed.
        failure = result.error ? result.failureMessage(wording.type) : wording.failedWithoutError;
    }

    if (onOutcome)
        onOutcome(printed   ? ReprintOutcome::printed
                  : profile ? ReprintOutcome::failed
                            : ReprintOutcome::noPrinter);
    if (printed) {
        if (context->isShown())
            context->showToast(ToastType::success, wording.successToast);
    } else {
        if (context->isShown())
            context->showToast(ToastType::warning, failure);
        // The receipt is moved here, its last use; the print job above needed it intact. The
        // preview is requested even when the screen is no longer shown, unlike the toast.
        auto preview = context->showReceiptPreview(wording.type, std::move(receipt));
        co_await std::move(preview);
    }
    // On the preview path this is reached once the preview has ended, well after the listener was
    // told.
    services.auditLog().record(wording.auditType, actor,
                               printed ? wording.auditPrinted : wording.auditPreview, orderId);
    if (printed)
        co_return ReprintOutcome::printed;
    co_return profile ? ReprintOutcome::failed : ReprintOutcome::noPrinter;
}
