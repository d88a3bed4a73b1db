#pragma once

#include "core/enums/enums.h"
#include "features/printing/print_result.h"
#include "features/printing/printer_profile.h"
#include "models/receipt_data.h"

#include <qcoro/qcorotask.h>

class PrinterManager;

// Where the print entry points hand a print job: the printer manager's per-printer queue, which
// expands composite types into their parts and answers within its time bound. Never throws.
//
// The default is the process-wide printer manager; tests give a manager of their own
// (PrinterManagerQueue) or a recorder.
class ReceiptPrintQueue
{
public:
    virtual ~ReceiptPrintQueue() = default;

    virtual QCoro::Task<PrintResult> printJob(ReceiptData data, PrinterProfile profile,
                                              ReceiptType type) = 0;

    // The process-wide printer manager's queue.
    static ReceiptPrintQueue &instance();
};

// The queue of one printer manager.
class PrinterManagerQueue final : public ReceiptPrintQueue
{
public:
    explicit PrinterManagerQueue(PrinterManager &manager) : m_manager(&manager) {}

    QCoro::Task<PrintResult> printJob(ReceiptData data, PrinterProfile profile,
                                      ReceiptType type) override;

private:
    PrinterManager *m_manager;
};
