/*
 * Reports print results as toasts on a screen's window and opens the receipt preview through a
 * single opener shared by the whole process. Ordinary toasts need the screen to be visible, while
 * failures, notices and the preview use the window captured at construction and fall back to the
 * screen itself. Both widgets are held by guarded pointers that turn null on deletion, so each
 * call looks them up afresh.
 */
#include "features/printing/ui/widget_print_context.h"

#include "design/dialogs/scaled_app_toast.h"

using namespace Qt::StringLiterals;

namespace {
WidgetPrintContext::PreviewOpener &opener()
{
    static WidgetPrintContext::PreviewOpener registered;
    return registered;
}
} // namespace

std::shared_ptr<WidgetPrintContext> WidgetPrintContext::of(QWidget *screen)
{
    return std::make_shared<WidgetPrintContext>(screen);
}

void WidgetPrintContext::setPreviewOpener(PreviewOpener previewOpener)
{
    opener() = std::move(previewOpener);
}

// The window is read once: a screen without a parent is its own window, and placing it elsewhere
// later does not move the anchor.
WidgetPrintContext::WidgetPrintContext(QWidget *screen)
    : m_screen(screen), m_anchor(screen ? screen->window() : nullptr)
{
}

bool WidgetPrintContext::isShown() const
{
    return m_screen && m_screen->isVisible();
}

void WidgetPrintContext::showToast(ToastType type, const QString &message)
{
    if (isShown())
        ScaledAppToast::show(m_screen, type, message);
}

void WidgetPrintContext::showPrintFailure(const QString &given, std::function<void()> retry,
                                          const QString &againLabel,
                                          std::function<void()> printAgain, const QString &bill)
{
    const QString message = aboutBill(bill, given);
    QWidget *host = m_anchor ? m_anchor.data() : m_screen.data();
    if (!host) {
        // With both widgets gone only the log gets the message, and neither callback can be
        // offered.
        qWarning().noquote() << message;
        return;
    }
    // The Retry is the one way to print what failed again: it stays until used or dismissed.
    if (retry && printAgain)
        ScaledAppToast::showUntilAnswered(host, message, ToastType::error, u"Retry"_s,
                                          std::move(retry), againLabel, std::move(printAgain));
    else if (retry)
        ScaledAppToast::showUntilAnswered(host, message, ToastType::error, u"Retry"_s,
                                          std::move(retry));
    else if (printAgain)
        ScaledAppToast::showUntilAnswered(host, message, ToastType::error, againLabel,
                                          std::move(printAgain));
    else
        ScaledAppToast::show(host, message, ToastType::error);
}

void WidgetPrintContext::showPrintNotice(ToastType type, const QString &message,
                                         const QString &bill)
{
    if (QWidget *host = m_anchor ? m_anchor.data() : m_screen.data())
        ScaledAppToast::show(host, aboutBill(bill, message), type);
}

QCoro::Task<> WidgetPrintContext::showReceiptPreview(ReceiptType type, ReceiptData data)
{
    // The copy lives in the coroutine frame, so registering another opener while the preview is
    // open cannot destroy the callable being awaited.
    const PreviewOpener open = opener();
    QWidget *anchor = m_anchor ? m_anchor.data() : m_screen.data();
    if (!open || !anchor) {
        qWarning().noquote() << u"Receipt preview is not available"_s;
        co_return;
    }
    auto preview = open(anchor, type, std::move(data));
    co_await std::move(preview);
}
