#include "features/printing/receipt_print_queue.h"

using namespace Qt::StringLiterals;

namespace {
ReceiptPrintQueue *registered = nullptr;
} // namespace

QCoro::Task<PrintResult> ReceiptPrintQueue::printJob(ReceiptData, PrinterProfile, ReceiptType)
{
    co_return PrintResult::failed(
        PrinterException(PrinterErrorType::unsupported, u"No print queue is running"_s));
}

ReceiptPrintQueue &ReceiptPrintQueue::instance()
{
    static ReceiptPrintQueue standIn;
    return registered ? *registered : standIn;
}

void ReceiptPrintQueue::setInstance(ReceiptPrintQueue *queue)
{
    registered = queue;
}
