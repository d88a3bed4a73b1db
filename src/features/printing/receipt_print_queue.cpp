/*
 * Passes print jobs on to a PrinterManager, which must outlive the queue because only a pointer to
 * it is kept.
 */
#include "features/printing/receipt_print_queue.h"

#include "features/printing/printer_manager.h"

ReceiptPrintQueue &ReceiptPrintQueue::instance()
{
    // Built on the first call and shared by later ones.
    static PrinterManagerQueue queue(PrinterManager::instance());
    return queue;
}

QCoro::Task<PrintResult> PrinterManagerQueue::printJob(ReceiptData data, PrinterProfile profile,
                                                       ReceiptType type)
{
    auto job = m_manager->printJob(std::move(data), std::move(profile), type);
    co_return co_await std::move(job);
}
