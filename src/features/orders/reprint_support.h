#pragma once

#include "core/enums/enums.h"
#include "models/app_settings.h"
#include "models/audit_log_entry.h"
#include "models/receipt_data.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class AuditLogService;
class PrintContext;
class PrinterProfileRepository;
class ReceiptPrintQueue;

// What the reprints of a running order use. Null services and empty sources mean the
// process-wide ones (the current settings, the local clock).
struct ReprintServices
{
    PrinterProfileRepository *profiles = nullptr;
    ReceiptPrintQueue *queue = nullptr;
    AuditLogService *audit = nullptr;
    std::function<AppSettings()> settings{};
    std::function<QDateTime()> clock{};

    [[nodiscard]] PrinterProfileRepository &profileRepository() const;
    [[nodiscard]] ReceiptPrintQueue &printQueue() const;
    [[nodiscard]] AuditLogService &auditLog() const;
    [[nodiscard]] AppSettings currentSettings() const;
    [[nodiscard]] QDateTime now() const;
};

// The words of one kind of reprint.
struct ReprintWording
{
    ReceiptType type;
    QString failedWithoutError; // the toast of a failed print that carries no error
    QString successToast;
    QString auditPrinted;
    QString auditPreview;
    AuditActionType auditType = AuditActionType::kotReprinted;
};

// How a reprint ended: the screen closed before it began (nothing printed or audited), the
// printer printed it, there was no printer (the preview stood in), or the printer failed.
enum class ReprintOutcome
{
    notStarted,
    printed,
    noPrinter,
    failed
};

// Prints the receipt on the default printer, or shows the preview (with a warning toast while
// the screen is shown) when there is none or the print failed; then writes the audit entry
// (the wording's type). `onOutcome` hears how the print ended the moment it is known, before any
// preview opens: what printed counts however the preview is left.
using ReprintListener = std::function<void(ReprintOutcome)>;
QCoro::Task<ReprintOutcome> runReprint(ReprintServices services,
                                       std::shared_ptr<PrintContext> context, QString actor,
                                       QString orderId, ReceiptData receipt, ReprintWording wording,
                                       ReprintListener onOutcome = {});
