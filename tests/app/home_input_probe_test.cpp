#include "app/home_input_probe.h"

#include "design/design_fixture.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// A screen that counts what reaches it.
class CountingScreen final : public QWidget
{
public:
    using QWidget::QWidget;
    int keys = 0;
    int paints = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keys; }
    void paintEvent(QPaintEvent *) override { ++paints; }
};

using HomeInputProbeTest = DesignTest;

} // namespace

TEST_F(HomeInputProbeTest, AnswersOnceAfterThePaintAndTheScreenNeverSeesTheInput)
{
    QWidget *host = window();
    auto *screen = new CountingScreen(host);
    int answered = 0;
    int paintsWhenAnswered = -1;
    new HomeInputProbe(
        *screen,
        [&] {
            ++answered;
            paintsWhenAnswered = screen->paints;
        },
        host);
    EXPECT_EQ(answered, 0); // nothing before the screen paints
    screen->resize(300, 200);
    screen->show();
    QTRY_COMPARE_WITH_TIMEOUT(answered, 1, 10000);
    EXPECT_GE(paintsWhenAnswered, 1);
    EXPECT_EQ(screen->keys, 0);

    // Later paints post nothing more.
    const int paints = screen->paints;
    screen->repaint();
    QTRY_VERIFY_WITH_TIMEOUT(screen->paints > paints, 10000);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(screen->keys, 0);
}

TEST_F(HomeInputProbeTest, StallWatchKeepsTheLongestTurnTheUiThreadTook)
{
    UiStallWatch watch;
    QTRY_VERIFY_WITH_TIMEOUT(watch.longestMs() > 0, 10000); // it has ticked
    // A turn of the UI thread that holds it for 120 ms.
    QTimer::singleShot(0, [] { std::this_thread::sleep_for(std::chrono::milliseconds(120)); });
    QTRY_VERIFY_WITH_TIMEOUT(watch.longestMs() >= 120, 10000);
}

TEST_F(HomeInputProbeTest, StallWatchNamesTheReceiverThatHeldTheLongestTurn)
{
    UiStallWatch watch;
    QTRY_VERIFY_WITH_TIMEOUT(watch.longestMs() > 0, 10000); // it has ticked
    QObject slow;
    slow.setObjectName(QStringLiteral("slowReceiver"));
    // A call queued to `slow` that holds the UI thread for 120 ms.
    QMetaObject::invokeMethod(
        &slow, [] { std::this_thread::sleep_for(std::chrono::milliseconds(120)); },
        Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(watch.longestMs() >= 120, 10000);
    const QString slowest = watch.describeLongestTurn(1).section(u'\n', 0, 0);
    EXPECT_TRUE(slowest.contains(QStringLiteral("QObject \"slowReceiver\" event 43")))
        << qPrintable(slowest);
    EXPECT_GE(slowest.section(u' ', 0, 0).toDouble(), 120);
}
