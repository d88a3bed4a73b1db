#pragma once

#include "features/printing/print_context.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

// The print context of a screen widget: toasts on the screen while it is shown, and the receipt
// preview opened through the registered opener with the widget as its anchor (the preview
// screen registers itself; until then a print that falls back to the preview shows nothing
// more than its toast). Hand it to the print entry points as a shared pointer: it outlives the
// widget and answers isShown() false once the widget is gone or hidden.
class WidgetPrintContext final : public PrintContext
{
public:
    // Opens the preview over the anchor's page stack; completes when it has been closed.
    using PreviewOpener = std::function<QCoro::Task<>(QWidget *anchor, ReceiptType type,
                                                      ReceiptData data)>;

    [[nodiscard]] static std::shared_ptr<WidgetPrintContext> of(QWidget *screen);
    // An empty opener restores the default (no preview).
    static void setPreviewOpener(PreviewOpener opener);

    explicit WidgetPrintContext(QWidget *screen);

    [[nodiscard]] bool isShown() const override;
    void showToast(ToastType type, const QString &message) override;
    QCoro::Task<> showReceiptPreview(ReceiptType type, ReceiptData data) override;
    // On the window the print began in, so that it stays in sight over the preview and the
    // next bill, and shows even when the screen has gone.
    void showPrintFailure(const QString &message, std::function<void()> retry,
                          const QString &againLabel = {}, std::function<void()> printAgain = {},
                          const QString &bill = {}) override;
    // On that window too.
    void showPrintNotice(ToastType type, const QString &message, const QString &bill = {}) override;

private:
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_anchor; // the window the print began in: the preview opens over it
};
