#include "features/printing/ui/widget_print_context.h"

#include "core/utils/sync_wait.h"
#include "design/dialogs/scaled_app_toast.h"

#include <QAbstractButton>
#include <QScopeGuard>
#include <QTest>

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

// The bill that printed is replaced by the next one (or covered by the preview) at once: the
// failure is told on the window, where it stays in sight, with a Retry.
TEST(WidgetPrintContext, AFailedPrintIsToldOnTheWindowWithARetry)
{
    auto window = std::make_unique<QWidget>();
    window->resize(800, 500);
    auto *page = new QWidget(window.get()); // a bill's page, its own toast host
    page->setGeometry(0, 0, 800, 500);
    ScaledAppToast::markAsHost(page);
    auto *screen = new QWidget(page);
    window->show();
    const auto context = WidgetPrintContext::of(screen);
    delete page; // the next bill replaced it

    int retried = 0;
    // Every timer a toast starts runs out at once.
    ScaledAppToast::setScheduler(
        [](QObject *, std::chrono::milliseconds, std::function<void()> fn) { fn(); });
    const auto realTimers = qScopeGuard([] { ScaledAppToast::setScheduler({}); });
    context->showPrintFailure(u"Could not print on Counter: Printer is offline"_s,
                              [&retried] { ++retried; });
    const QList<ScaledAppToast *> toasts = window->findChildren<ScaledAppToast *>();
    ASSERT_EQ(toasts.size(), 1);
    ScaledAppToast *toast = toasts.first();
    EXPECT_EQ(toast->parentWidget(), window.get());
    EXPECT_EQ(toast->type(), ToastType::error);
    EXPECT_EQ(toast->message(), u"Could not print on Counter: Printer is offline"_s);
    ASSERT_NE(toast->actionButton(), nullptr);
    EXPECT_EQ(toast->actionButton()->text(), u"Retry"_s);
    // However long the cashier takes, the Retry is there until used: the bill has no other way
    // to print it again.
    EXPECT_FALSE(toast->isLeaving());
    QTest::mouseClick(toast->actionButton(), Qt::LeftButton);
    EXPECT_EQ(retried, 1);

    // What may have printed is offered apart, beside the Retry of what did not.
    int again = 0;
    context->showPrintFailure(u"Could not print on Counter: Receipt may have printed only "
                              u"partially — the KOT may not have printed; the bill did not print"_s,
                              [&retried] { ++retried; }, u"Print KOT again"_s, [&again] { ++again; });
    ScaledAppToast *both = nullptr;
    for (ScaledAppToast *t : window->findChildren<ScaledAppToast *>())
        if (t->message().endsWith(u"did not print"_s))
            both = t;
    ASSERT_NE(both, nullptr);
    ASSERT_NE(both->secondActionButton(), nullptr);
    EXPECT_EQ(both->actionButton()->text(), u"Retry"_s);
    EXPECT_EQ(both->secondActionButton()->text(), u"Print KOT again"_s);
    ASSERT_NE(both->dismissButton(), nullptr);
    QTest::mouseClick(both->secondActionButton(), Qt::LeftButton);
    EXPECT_EQ(again, 1);
    EXPECT_EQ(retried, 1);
    EXPECT_TRUE(both->isLeaving());

    // Nothing left to retry: the message alone.
    context->showPrintFailure(u"Could not print on Counter: Print failed"_s, {});
    bool plain = false;
    for (ScaledAppToast *t : window->findChildren<ScaledAppToast *>())
        if (t->message().endsWith(u"Print failed"_s))
            plain = t->actionButton() == nullptr;
    EXPECT_TRUE(plain);
}

// A print's failure and its notices name the bill they are of, before their words.
TEST(WidgetPrintContext, FailuresAndNoticesNameTheirBill)
{
    auto window = std::make_unique<QWidget>();
    window->resize(800, 500);
    auto *screen = new QWidget(window.get());
    window->show();
    const auto context = WidgetPrintContext::of(screen);
    ScaledAppToast::setScheduler(
        [](QObject *, std::chrono::milliseconds, std::function<void()>) {});
    const auto realTimers = qScopeGuard([] { ScaledAppToast::setScheduler({}); });

    context->showPrintFailure(
        u"Could not print on Counter: Printer is offline"_s, [] {}, {}, {}, u"Table 5"_s);
    context->showPrintNotice(ToastType::info, u"Waiting for Counter to finish the KOT"_s,
                             u"Takeaway #A-7"_s);
    context->showPrintNotice(ToastType::success, u"Printed the KOT on Counter"_s);
    QStringList messages;
    for (ScaledAppToast *toast : window->findChildren<ScaledAppToast *>())
        messages << toast->message();
    messages.sort();
    EXPECT_EQ(messages, (QStringList{u"Printed the KOT on Counter"_s,
                                     u"Table 5 · Could not print on Counter: Printer is offline"_s,
                                     u"Takeaway #A-7 · Waiting for Counter to finish the KOT"_s}));
}
