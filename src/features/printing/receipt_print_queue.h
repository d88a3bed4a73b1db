#pragma once

#include "core/enums/enums.h"
#include "features/printing/print_result.h"
#include "features/printing/printer_profile.h"
#include "models/receipt_data.h"

#include <qcoro/qcorotask.h>

// Where the print entry points hand a print job: the printer manager's per-printer queue, which
// expands composite types into their parts and answers within its time bound. Never throws.
//
// The printer manager registers itself with setInstance(); until then the stand-in answers every
// job with a failure, so each print falls back to the preview.
class ReceiptPrintQueue
{
public:
    virtual ~ReceiptPrintQueue() = default;

    virtual QCoro::Task<PrintResult> printJob(ReceiptData data, PrinterProfile profile,
                                              ReceiptType type);

    static ReceiptPrintQueue &instance();
    // nullptr restores the stand-in. The queue must outlive its registration.
    static void setInstance(ReceiptPrintQueue *queue);
};
