/*
 * Drives two overlays that lie on top of a screen-wide button: one shows banners for new orders,
 * the other for waiter calls. The tests feed a service, then compare the overlay's banners, the
 * log of played sounds and the widget that a click would reach. Waiter calls depend on time, so
 * that test holds the clock in a variable and calls tick itself instead of waiting.
 */
#include "support/recording_chime.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "features/qr_order/qr_order_notification_service.h"
#include "features/qr_order/ui/alert_banner.h"
#include "features/qr_order/ui/scaled_qr_order_alert_overlay.h"
#include "features/qr_order/ui/scaled_waiter_call_overlay.h"
#include "features/qr_order/waiter_call_service.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class AlertOverlaysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Motion::setAnimationsEnabled(false);
        screen.resize(1280, 720);
        // Created before any overlay, so the overlays stack above it; a hit on this button proves
        // that they let the click through.
        below = new QPushButton(u"Below"_s, &screen);
        below->setGeometry(0, 0, 1280, 720); // the screen under the overlays, everywhere
        screen.show();
    }

    // The widget a click at `point` of the screen lands on.
    QWidget *hit(QPoint point) { return screen.childAt(point); }

    QWidget screen;
    QPushButton *below = nullptr;
    RecordingChime recording;
};

} // namespace

TEST_F(AlertOverlaysTest, NewOrdersShowABannerEachWithOneChimePerNewOrder)
{
    QrOrderNotificationService alerts;
    // The fixture's screen owns the overlay and deletes it after the test body has ended, when the
    // local service is already gone, so the overlay's destructor must not use that service.
    auto *overlay = new ScaledQrOrderAlertOverlay(&screen, &alerts, &recording.chime);
    overlay->setGeometry(screen.rect());
    overlay->show();
    EXPECT_EQ(hit(QPoint(40, 40)), below) << "without banners every click reaches the screen";

    alerts.notify(3, u"ORD-5"_s, 5);
    alerts.notify(1, u"ORD-4"_s, 4);
    ASSERT_EQ(overlay->banners().size(), 2);
    EXPECT_EQ(overlay->banners()[0]->title(), u"New order — Table 5"_s);
    EXPECT_EQ(overlay->banners()[0]->accessibleName(),
              u"New order — Table 5, 3 items placed via QR menu"_s);
    EXPECT_EQ(overlay->banners()[1]->line(), u"1 item placed via QR menu"_s);
    EXPECT_EQ(overlay->banners()[0]->tone(), AppThemeContext::semanticColors().success);
    EXPECT_EQ(recording.plays(), (QStringList{u"player1 play order 1"_s, u"player1 play order 1"_s}));

    // Another order of table 5 while its banner shows: replaced at the end, silently.
    alerts.notify(2, u"ORD-5"_s, 5);
    // Both notices carry the order id ORD-5, so the count stays at 2. The old banner leaves the
    // front and the new one joins the end, showing 2 items rather than a sum of 5, and ORD-4 moves
    // to index 0.
    ASSERT_EQ(overlay->banners().size(), 2);
    EXPECT_EQ(overlay->banners()[1]->line(), u"2 items placed via QR menu"_s);
    EXPECT_EQ(recording.plays().size(), 2);

    // Only the banners take the pointer.
    const QRect first = overlay->banners()[0]->geometry().translated(
        overlay->banners()[0]->parentWidget()->pos());
    EXPECT_TRUE(overlay->isAncestorOf(hit(first.center())) || hit(first.center()) == overlay);
    EXPECT_EQ(hit(QPoint(640, 600)), below);
    EXPECT_EQ(hit(QPoint(1200, 40)), below);

    // "Got it" takes the keyboard: Tab reaches it, Enter dismisses.
    FlatDialogButton *gotIt = overlay->banners()[0]->button();
    EXPECT_EQ(gotIt->text(), u"Got it"_s);
    EXPECT_TRUE(gotIt->focusPolicy() & Qt::TabFocus);
    gotIt->setFocus();
    QTest::keyClick(gotIt, Qt::Key_Return);
    ASSERT_EQ(alerts.pending().size(), 1);
    EXPECT_EQ(alerts.pending()[0].orderId, u"ORD-5"_s);
    // Lets pending events run before the banners are counted. The dismissed banner's button is not
    // touched again; the next click fetches a button afresh.
    QApplication::processEvents();
    ASSERT_EQ(overlay->banners().size(), 1);
    QTest::mouseClick(overlay->banners()[0]->button(), Qt::LeftButton);
    EXPECT_TRUE(alerts.pending().isEmpty());
    EXPECT_TRUE(overlay->banners().isEmpty());
    EXPECT_EQ(hit(first.center()), below);
}

TEST_F(AlertOverlaysTest, WaiterCallsChimeAgeRemindOnceAndTurnOverdue)
{
    const QDateTime start(QDate(2026, 12, 16), QTime(12, 0));
    QDateTime now = start;
    // Service and overlay read the same variable by reference, so assigning now moves the time for
    // both.
    WaiterCallService calls([&] { return now; });
    auto *overlay =
        new ScaledWaiterCallOverlay(&screen, &calls, &recording.chime, [&] { return now; });
    overlay->setGeometry(screen.rect());
    overlay->show();
    EXPECT_FALSE(overlay->isTicking());

    calls.call(4);
    EXPECT_TRUE(overlay->isTicking());
    ASSERT_EQ(overlay->banners().size(), 1);
    AlertBanner *banner = overlay->banners()[0];
    EXPECT_EQ(banner->title(), u"Table 4 needs you"_s);
    EXPECT_EQ(banner->line(), u"just now"_s);
    EXPECT_EQ(banner->button()->text(), u"On it"_s);
    EXPECT_EQ(recording.plays(), QStringList{u"player1 play chime 1"_s});
    EXPECT_EQ(hit(QPoint(1200, 300)), below); // below the right-hand column
    EXPECT_NE(hit(banner->geometry().translated(banner->parentWidget()->pos()).center()), below);

    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    struct Step
    {
        int seconds;
        const char *age;
        bool overdue;
        int reminders; // so far
    };
    // Seconds count from the call, not from the previous step, and reminders are a running total.
    // At exactly 20 s there is no reminder yet, by 25 s there is one, and it stays the only one.
    // Overdue begins after 45 s, so 45 is still a warning and 46 an error. Age is in whole
    // minutes: 59 s is "just now" and 185 s gives 3.
    const Step steps[] = {
        {20, "just now", false, 0}, {25, "just now", false, 1}, {45, "just now", false, 1},
        {46, "just now", true, 1},  {59, "just now", true, 1},  {60, "1 min ago", true, 1},
        {185, "3 min ago", true, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.seconds);
        now = start.addSecs(step.seconds);
        overlay->tick();
        EXPECT_EQ(overlay->banners()[0]->line(), QString::fromUtf8(step.age));
        EXPECT_EQ(overlay->banners()[0]->tone(), step.overdue ? colors.error : colors.warning);
        // Reminders are told from ordinary chimes by the 0.55 in their log entry.
        EXPECT_EQ(recording.plays().filter(u"0.55"_s).size(), step.reminders);
    }

    // A repeated call replaces the old one without a chime and is reminded once more.
    calls.call(4);
    // The 2 are the first chime and its reminder, so the repeated call added no sound. It does
    // restart the age: 21 s later a second reminder is due, making 3 plays.
    EXPECT_EQ(recording.plays().size(), 2);
    now = now.addSecs(21);
    overlay->tick();
    EXPECT_EQ(recording.plays().filter(u"0.55"_s).size(), 2);

    // A call answered within 20 s is never reminded.
    calls.call(9);
    // Table 9 is a new call and chimes, the fourth play. It is answered at 10 s, and table 4 has
    // already had its reminder, so the later ticks add nothing.
    EXPECT_EQ(recording.plays().size(), 4);
    now = now.addSecs(10);
    overlay->tick();
    QTest::keyClick(overlay->banners()[1]->button(), Qt::Key_Enter);
    now = now.addSecs(60);
    overlay->tick();
    EXPECT_EQ(recording.plays().size(), 4);

    // Every call answered: the ticker stops; a new call starts it and chimes.
    QTest::mouseClick(overlay->banners()[0]->button(), Qt::LeftButton);
    EXPECT_FALSE(overlay->isTicking());
    EXPECT_TRUE(overlay->banners().isEmpty());
    calls.call(2);
    EXPECT_TRUE(overlay->isTicking());
    EXPECT_EQ(recording.plays().size(), 5);
}
