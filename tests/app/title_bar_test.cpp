/*
 * Checks the window's own title bar: its texts, its buttons, dragging, the question before closing
 * and the border drawn around the window. The text rules are tested as plain functions; most other
 * tests build a Frame and send mouse events to the bar. Changes of window state may arrive later
 * from the platform, so those tests wait for them before reading the bar.
 */
#include "app/custom_title_bar.h"
#include "app/exit_guard.h"
#include "app/main_window.h"
#include "app/neon_window_border.h"
#include "core/storage/hive_service.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/design_fixture.h"
#include "design/dialogs/dialog_title_bar_close_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/theme/app_theme_context.h"
#include "features/settings/settings_service.h"
#include "features/settings/settings_theme_settings.h"
#include "support/fake_keychain.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QLabel>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {

// The window as start-up builds it: the border around a column of the title bar and content.
struct Frame
{
    MainWindow *window = new MainWindow;
    CustomTitleBar *bar = nullptr;

    Frame()
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        // Without margins the bar spans the full width of the content.
        column->setContentsMargins(0, 0, 0, 0);
        bar = new CustomTitleBar(content);
        column->addWidget(bar);
        column->addStretch(1);
        window->setContent(new NeonWindowBorder(content));
        window->setGeometry(40, 40, 1280, 720);
        window->show();
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
};

} // namespace

TEST(CustomTitleBar, TitleText)
{
    struct Case
    {
        const char *name;
        QString businessName;
        QString restaurantId;
        QString title;
        QString windowTitle;
    };
    const QString slogan = u" - Every Order Counted. Every Rupee Accounted"_s;
    // Both texts are trimmed before they are judged. "  Spice Route  " with "  KVR-22 " gives
    // "Spice Route (KVR-22)" plus the slogan, while a blank id drops the brackets. A blank name
    // leaves just "Kavrel", without slogan or id. The window title never carries the id.
    const Case cases[] = {
        {"name and id", u"Spice Route"_s, u"KVR-22"_s, u"Spice Route (KVR-22)"_s + slogan,
         u"Spice Route | Kavrel"_s},
        {"name without id", u"Spice Route"_s, QString(), u"Spice Route"_s + slogan,
         u"Spice Route | Kavrel"_s},
        {"surrounding spaces trimmed", u"  Spice Route  "_s, u"  KVR-22 "_s,
         u"Spice Route (KVR-22)"_s + slogan, u"Spice Route | Kavrel"_s},
        {"blank id", u"Spice Route"_s, u"   "_s, u"Spice Route"_s + slogan,
         u"Spice Route | Kavrel"_s},
        {"no name, whatever the id", QString(), u"KVR-22"_s, u"Kavrel"_s, u"Kavrel"_s},
        {"name of only spaces", u"   "_s, QString(), u"Kavrel"_s, u"Kavrel"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CustomTitleBar::titleFor(c.businessName, c.restaurantId), c.title);
        EXPECT_EQ(CustomTitleBar::windowTitleFor(c.businessName), c.windowTitle);
    }
}

// Gives these tests the DesignTest set-up under their own suite name; GoogleTest does not allow
// TEST and TEST_F in one suite, so the plain test above uses another.
class TitleBar : public DesignTest
{
};

TEST_F(TitleBar, ShowsTheBusinessAndKeepsTheWindowTitle)
{
    Frame frame;
    auto *label = frame.bar->findChild<QLabel *>(u"titleBarTitle"_s);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), u"Kavrel"_s);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // A name that looks like markup must appear letter by letter. With automatic text detection a
    // QLabel would show it in italics and lose the tags.
    frame.bar->setBusinessDetails(u"<i>Spice</i> Route"_s, QString());
    EXPECT_EQ(frame.bar->title(),
              u"<i>Spice</i> Route - Every Order Counted. Every Rupee Accounted"_s);
    EXPECT_EQ(label->text(), frame.bar->title()) << "fits in 1280 without an ellipsis";
    EXPECT_EQ(frame.window->windowTitle(), u"<i>Spice</i> Route | Kavrel"_s);
}

TEST_F(TitleBar, MaximiseButtonFollowsTheWindowState)
{
    Frame frame;
    HoverButton *middle = frame.bar->maximizeButton();
    EXPECT_FALSE(frame.bar->isMaximized());
    EXPECT_EQ(middle->icon(), AppIcons::cropSquare);

    QTest::mouseClick(middle, Qt::LeftButton);
    // The click only requests the change, so the test waits for the window before it looks at the
    // button.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.window->isMaximized(); }));
    EXPECT_TRUE(frame.bar->isMaximized());
    EXPECT_EQ(middle->icon(), AppIcons::filterNone);

    QTest::mouseDClick(frame.bar, Qt::LeftButton, {}, QPoint(400, 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.window->isMaximized(); }));
    EXPECT_FALSE(frame.bar->isMaximized());
    EXPECT_EQ(middle->icon(), AppIcons::cropSquare);

    frame.window->showMaximized(); // by other means (a system shortcut)
    // Waits on the bar, not the window, because the point is that the bar notices a change it did
    // not start.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.bar->isMaximized(); }));
    EXPECT_EQ(middle->icon(), AppIcons::filterNone);
}

// Moving the window starts only once the pointer travels: a press alone hands nothing to the
// window manager, which would swallow the release and the double click that maximises.
TEST_F(TitleBar, DragMovesTheWindowOnlyOnceThePointerTravels)
{
    Frame frame;
    const QPoint start = frame.window->pos();
    QTest::mousePress(frame.bar, Qt::LeftButton, {}, QPoint(400, 10));
    // From (400, 10) to (402, 11) is a travel of 2 and 1 pixels, too little to start a drag.
    QTest::mouseMove(frame.bar, QPoint(402, 11));
    EXPECT_EQ(frame.window->pos(), start) << "a jitter of the hand is no drag";
    QTest::mouseMove(frame.bar, QPoint(440, 30));
    // The travel counts from the press, not from where the drag began: 440 - 400 = 40 and 30 - 10
    // = 20.
    EXPECT_EQ(frame.window->pos(), start + QPoint(40, 20));
    QTest::mouseRelease(frame.bar, Qt::LeftButton, {}, QPoint(440, 30));

    const QPoint moved = frame.window->pos();
    QTest::mouseMove(frame.bar, QPoint(500, 12)); // no button held
    EXPECT_EQ(frame.window->pos(), moved);

    // The earlier drag must leave no state behind that would keep a double click from maximising.
    QTest::mouseDClick(frame.bar, Qt::LeftButton, {}, QPoint(400, 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.window->isMaximized(); }));
}

TEST_F(TitleBar, HoverLooksOfTheWindowButtons)
{
    Frame frame;
    const auto hover = [](QWidget *w) {
        // Sending the enter event directly makes the test independent of where the real pointer
        // is.
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)));
        QApplication::sendEvent(w, &enter);
    };
    hover(frame.bar->closeButton());
    EXPECT_EQ(frame.bar->closeButton()->look().fill, QColor::fromRgb(0xFFF44336));
    EXPECT_EQ(frame.bar->closeButton()->look().text, QColor(Qt::white));
    hover(frame.bar->minimizeButton());
    // The minimise button is only tinted, grey at 15 percent, and its sign keeps the theme's text
    // colour; the close button turns solid red with a white sign.
    EXPECT_EQ(frame.bar->minimizeButton()->look().fill,
              withOpacity(QColor::fromRgb(0xFF9E9E9E), 0.15));
    EXPECT_EQ(frame.bar->minimizeButton()->look().text, AppThemeContext::colorScheme().onSurface);
}

TEST_F(TitleBar, CloseButtonAsksBeforeTheWindowCloses)
{
    Frame frame;
    // The guard must be in place before the first click, or the window would close without a
    // question.
    ExitGuard *guard = ExitGuard::install(*frame.window);

    QTest::mouseClick(frame.bar->closeButton(), Qt::LeftButton);
    ASSERT_NE(guard->question(), nullptr);
    EXPECT_TRUE(frame.window->isVisible()) << "the close button does not close by itself";
    // Kept so that the second request can be shown to leave the very same box open.
    KavrelMessageBox *question = guard->question();
    EXPECT_EQ(question->message(), u"Are you sure you want to exit?"_s);
    EXPECT_EQ(question->titleBar()->title(), u"Exit"_s);
    EXPECT_EQ(question->shownDetail(),
              u"Kavrel will close and you can reopen it whenever you need."_s);

    frame.window->close(); // a second request while asking opens nothing more
    EXPECT_EQ(guard->question(), question);

    QTest::mouseClick(question->button(u"Cancel"_s), Qt::LeftButton);
    // Carries out any deferred delete now, so that question() no longer gives the answered box and
    // the next request starts afresh.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.window->isVisible());
    EXPECT_EQ(guard->question(), nullptr);

    frame.window->close(); // asked again; closing the box counts as Cancel
    ASSERT_NE(guard->question(), nullptr);
    QTest::mouseClick(guard->question()->titleBar()->closeButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.window->isVisible());

    QTest::mouseClick(frame.bar->closeButton(), Qt::LeftButton);
    ASSERT_NE(guard->question(), nullptr);
    // Exit is the one answer here that lets the window close.
    QTest::mouseClick(guard->question()->button(u"Exit"_s), Qt::LeftButton);
    EXPECT_FALSE(frame.window->isVisible());
}

TEST_F(TitleBar, FollowsTheSettingsRecord)
{
    HiveService::resetForTesting();
    FakeKeychain keychain{false}; // a headless machine: the stores' key comes from the key file
    {
        // The inner scope destroys the settings service before the stores are reset at the end.
        SettingsService settings;
        QCoro::waitFor(settings.loadSettings());
        Frame frame;
        frame.bar->followSettings(settings);
        // The bar takes over the current record as soon as it starts to follow, without waiting
        // for a change.
        EXPECT_EQ(frame.bar->title(),
                  CustomTitleBar::titleFor(settings.getSettings().businessName, QString()));

        // Business details stay on the device: nothing is sent anywhere.
        settings.updateSettings([](AppSettings s) {
            s.businessName = u"Spice Route"_s;
            s.restaurantId = u"KVR-22"_s;
            return s;
        });
        EXPECT_EQ(frame.bar->title(),
                  u"Spice Route (KVR-22) - Every Order Counted. Every Rupee Accounted"_s);
        EXPECT_EQ(frame.window->windowTitle(), u"Spice Route | Kavrel"_s);
        EXPECT_EQ(SettingsThemeSettings(settings).themeMode(), settings.getSettings().themeMode);
        // The bar follows settings, so the window goes first, while that object still exists.
        delete frame.window;
    }
    HiveService::resetForTesting();
}

TEST_F(TitleBar, BorderIsDrawnOverTheWindowEdge)
{
    MainWindow window;
    window.setContent(new QWidget);
    QWidget *lines = NeonWindowBorder::drawOver(&window);
    window.setTitleBar(new CustomTitleBar); // added later: the frame stays on top
    window.setGeometry(40, 40, 1280, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(lines->geometry(), window.rect());
    // Later children are stacked above earlier ones, so being last means being drawn on top, even
    // over the title bar added afterwards.
    EXPECT_EQ(window.children().last(), lines);
    // The overlay covers the whole window, so it must let the mouse through or nothing beneath
    // could be clicked.
    EXPECT_TRUE(lines->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The outer line: cyan over whatever lies beneath.
    const QColor edge = window.grab().toImage().pixelColor(600, 0);
    // The line blends with what is beneath it, so the channels are compared instead of testing for
    // one exact colour.
    EXPECT_GT(edge.blue(), edge.red());
    EXPECT_GT(edge.green(), edge.red());
}
