#pragma once

#include "core/app/screen_context.h"
#include "core/enums/enums.h"
#include "models/receipt_data.h"

#include <qcoro/qcorotask.h>

#include <functional>

// The screen a print was asked from: its toasts, whether it is still shown, and the on-screen
// receipt preview that every print falls back to. The preview is opened on the page stack the
// screen had when the print began, and the task completes when the preview has been closed.
//
// Held through a shared pointer by the print entry points, so it outlives the screen; an adapter
// over a widget answers isShown() false once the widget is gone.
class PrintContext : public ScreenContext
{
public:
    virtual QCoro::Task<> showReceiptPreview(ReceiptType type, ReceiptData data) = 0;
    // A print that did not reach the printer: an error message with a way to try again, shown
    // where it stays in sight even when the screen that asked has gone (the next bill replaced
    // it) or is covered (by the preview). `retry` prints what did not print; `printAgain`,
    // labelled `againLabel` ("Print KOT again"), what may have printed, offered apart so that
    // the cashier chooses it knowing it may come out twice. `bill` names the bill the print was
    // of as the cashier knows it ("Table 5", "Takeaway #A-7"; empty when unknown): failures of
    // several bills stand together, and each says which bill its Retry is for.
    virtual void showPrintFailure(const QString &message, std::function<void()> retry,
                                  const QString &againLabel = {},
                                  std::function<void()> printAgain = {},
                                  const QString &bill = {}) = 0;
    // A word about a print still under way or answered late (the printer held the part open),
    // shown where a failure would be, naming the bill as a failure does; by default as the
    // screen's toast.
    virtual void showPrintNotice(ToastType type, const QString &message, const QString &bill = {})
    {
        showToast(type, aboutBill(bill, message));
    }

    // "Table 5 · Could not print …"; the message alone without a bill.
    [[nodiscard]] static QString aboutBill(const QString &bill, const QString &message)
    {
        return bill.isEmpty() ? message : bill + QStringLiteral(" · ") + message;
    }
};
