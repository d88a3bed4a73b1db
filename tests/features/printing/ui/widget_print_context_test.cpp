#include "features/printing/ui/widget_print_context.h"

#include "core/utils/sync_wait.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(WidgetPrintContext, FollowsItsScreenAndOpensThePreviewOverItsWindow)
{
    auto window = std::make_unique<QWidget>();
    auto *screen = new QWidget(window.get());
    window->show();
    const auto context = WidgetPrintContext::of(screen);
    EXPECT_TRUE(context->isShown());

    QWidget *anchorSeen = nullptr;
    QString previewed;
    WidgetPrintContext::setPreviewOpener(
        [&](QWidget *anchor, ReceiptType type, ReceiptData data) -> QCoro::Task<> {
            anchorSeen = anchor;
            previewed = Enums::name(type) + u" "_s + data.orderId;
            co_return;
        });
    syncWait(context->showReceiptPreview(ReceiptType::kot, ReceiptData{.orderId = u"ORD-1"_s}));
    EXPECT_EQ(anchorSeen, window.get());
    EXPECT_EQ(previewed, u"kot ORD-1"_s);

    screen->hide();
    EXPECT_FALSE(context->isShown());
    screen->show();
    delete screen; // the screen closed while its print was running
    EXPECT_FALSE(context->isShown());
    context->showToast(ToastType::error, u"Print failed"_s); // nothing to show it on: no crash

    // The preview still opens over the window the print began in.
    syncWait(context->showReceiptPreview(ReceiptType::customer, ReceiptData{.orderId = u"ORD-2"_s}));
    EXPECT_EQ(anchorSeen, window.get());
    EXPECT_EQ(previewed, u"customer ORD-2"_s);
    WidgetPrintContext::setPreviewOpener({});
}
