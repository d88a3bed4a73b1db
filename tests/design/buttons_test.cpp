/*
 * Drives the kit's buttons with made-up mouse, keyboard, hover and accessibility input, then
 * checks which handlers ran, what was painted and what a screen reader is told. Tests parent their
 * buttons to a host widget from the fixture's window() and count handler runs in a local variable.
 * Colours are read from look(), which gives the intended fill and border, or from pixel(), which
 * gives what reached the screen. Loops that put several buttons on the same spot hide or delete
 * one before showing the next.
 */
#include "design/buttons/action_button.h"
#include "design/buttons/edit_icon_button.h"
#include "design/buttons/flat_button.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_icon_button.h"
#include "design/buttons/flat_loader_button.h"
#include "design/theme/app_theme_context.h"
#include "design_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {

// Hands the enter event straight to the widget, so hovering does not depend on where the real
// pointer is. sendEvent() returns only once the event is handled, so the hover look can be read on
// the next line.
void enter(QWidget *widget)
{
    QEnterEvent event(QPointF(3, 3), QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Every way a person (or a screen reader) can activate a button.
void activateEveryWay(KitButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    // A button without an accessible interface or without actions is passed over silently here, so
    // a test that relies on this route has to check the interface itself.
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button))
        if (QAccessibleActionInterface *actions = iface->actionInterface())
            actions->doAction(QAccessibleActionInterface::pressAction());
}

} // namespace

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class Buttons : public DesignTest
{
};

// Covers the different ways a button becomes inert: set non-interactive, loading, not actionable,
// or never given an action. Whatever the cause, no input route may run the handler or emit a
// signal.
TEST_F(Buttons, InertButtonsIgnoreEveryActivation)
{
    QWidget *host = window();
    auto *disabledDialog = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary, host);
    disabledDialog->setIcon(AppIcons::save);
    disabledDialog->setInteractive(false);
    auto *loading = new FlatLoaderButton(u"Sync now"_s, FlatLoaderButton::Primary, host);
    loading->setLoading(true);
    auto *noAction = new ActionButton(AppIcons::print, u"Print"_s, u"Bill"_s, Qt::blue, host);
    noAction->setActionable(false);
    auto *busyTile = new ActionButton(AppIcons::backup, u"Backup"_s, u"Now"_s, Qt::blue, host);
    busyTile->setLoading(true);
    // Inert simply because setAction() is never called. The loop below does install a tap handler,
    // and the button is still expected to stay inert.
    auto *flatWithoutAction = new FlatButton(u"Check for Updates"_s, AppIcons::sync,
                                             &AppSemanticColors::accent,
                                             &AppSemanticColors::onAccent, host);

    struct Case
    {
        const char *name;
        KitButton *button;
        // Only the button switched off by setInteractive(false) shows the forbidden cursor; a
        // loading button or one without an action keeps the plain arrow.
        Qt::CursorShape cursor;
    };
    const Case cases[] = {
        {"disabled dialog button", disabledDialog, Qt::ForbiddenCursor},
        {"loading loader button", loading, Qt::ArrowCursor},
        {"tile without action", noAction, Qt::ArrowCursor},
        {"loading tile", busyTile, Qt::ArrowCursor},
        {"flat button without action", flatWithoutAction, Qt::ArrowCursor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.button->setGeometry(10, 10, 160, 60);
        c.button->show();
        int runs = 0;
        // A handler has to be in place, or a count of zero would prove nothing.
        c.button->setOnTap([&runs] { ++runs; });
        QSignalSpy tapped(c.button, &KitButton::tapped);
        // clicked comes from the Qt base class, so this also catches an activation that bypasses
        // the kit's own tapped signal.
        QSignalSpy clicked(c.button, &QAbstractButton::clicked);
        activateEveryWay(c.button);
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(tapped.count(), 0);
        EXPECT_EQ(clicked.count(), 0);
        EXPECT_EQ(c.button->cursor().shape(), c.cursor);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(c.button);
        // ASSERT rather than EXPECT, because the lines below dereference the interface.
        ASSERT_NE(iface, nullptr);
        EXPECT_TRUE(iface->state().disabled);
        // With no action names, a screen reader has no press to offer for the button.
        EXPECT_TRUE(iface->actionInterface()->actionNames().isEmpty());
        c.button->hide();
    }
}

TEST_F(Buttons, LoaderButtonShowsSpinnerThenWorksAgain)
{
    QWidget *host = window();
    auto *button = new FlatLoaderButton(u"Sync now"_s, FlatLoaderButton::Primary, host);
    button->setIcon(AppIcons::sync);
    button->setGeometry(10, 10, 160, 36);
    button->show();
    int runs = 0;
    button->setOnTap([&runs] { ++runs; });

    button->setLoading(true);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(button)->state().busy);
    // Grabbed at the same size as the idle image further down, so a difference between the two
    // comes from the change of state and not from the geometry.
    const QImage busy = button->grab().toImage();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(runs, 0);
    // The fill is drawn at 60 %: the red is lighter than the opaque one.
    EXPECT_LT(button->look().fill.alphaF(), 0.7);

    button->setLoading(false);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    const QImage idle = button->grab().toImage();
    EXPECT_NE(busy, idle) << "the label replaces the spinner";
    // The handler set before loading must have survived it: the count goes from 0 to 1 without a
    // new setOnTap().
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST_F(Buttons, DialogButtonStyles)
{
    QWidget *host = window();
    struct Case
    {
        const char *name;
        // An int, so that one case can pass both style flags joined with "|".
        int style;
        bool highlight;
        QColor fill;
        QColor border;
    };
    const QColor red = QColor::fromRgb(0xFFB22222);
    const QColor amber = QColor::fromRgb(0xFFE6A157);
    const QColor slate = QColor::fromRgb(0xFF5E7390);
    const QColor none = Qt::transparent;
    // The highlight gives a border to the primary button only; a highlighted secondary one has
    // none. With both flags set, primary wins, so the fill is red and not slate.
    const Case cases[] = {
        {"primary", FlatDialogButton::Primary, false, red, none},
        {"primary highlighted", FlatDialogButton::Primary, true, red, amber},
        {"secondary highlighted", FlatDialogButton::Secondary, true, slate, none},
        {"primary and secondary looks primary",
         FlatDialogButton::Primary | FlatDialogButton::Secondary, false, red, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *button = new FlatDialogButton(u"OK"_s, c.style, host);
        button->setHighlight(c.highlight);
        button->setGeometry(10, 10, 120, 34);
        button->show();
        EXPECT_EQ(button->look().fill, c.fill);
        // Compares only whether there is a visible border. Two fully transparent colours may
        // differ in their red, green and blue parts, so the colour itself is compared only when it
        // can be seen.
        EXPECT_EQ(button->look().border.alpha() == 0, c.border.alpha() == 0);
        if (c.border.alpha() > 0) {
            EXPECT_EQ(button->look().border, c.border);
        }
        // What is painted: the fill near the top-left corner, inside the border.
        EXPECT_EQ(pixel(button, QPoint(4, 4)), c.fill);
        delete button;
    }
}

TEST_F(Buttons, HoverLooksAndTheDisabledButtonKeepsItsGrey)
{
    QWidget *host = window();
    auto *primary = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary, host);
    auto *disabled = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary, host);
    disabled->setIcon(AppIcons::save);
    disabled->setInteractive(false);
    // Both buttons share one rectangle, which does no harm because the hover events are sent to a
    // given widget and not to a place on the screen.
    for (auto *b : {primary, disabled}) {
        b->setGeometry(10, 10, 120, 34);
        b->show();
    }
    enter(primary);
    EXPECT_EQ(primary->look().fill, QColor::fromRgb(0xFF8B0000));
    leave(primary);
    EXPECT_EQ(primary->look().fill, QColor::fromRgb(0xFFB22222));

    // Taken before the pointer enters, so that the whole look, and not just the fill, can be
    // compared afterwards.
    const ButtonLook before = disabled->look();
    enter(disabled);
    EXPECT_FALSE(disabled->isHovered());
    EXPECT_EQ(disabled->look(), before);
    EXPECT_EQ(before.fill, QColor::fromRgb(0xFFE0E0E0));
    EXPECT_FALSE(disabled->showsIcon()) << "a disabled button shows its label only";
}

// A flat button's fill: whole with an action, at 85 % under the pointer, and the whole button at
// 40 % without an action (under the pointer too), over what lies behind it.
TEST_F(Buttons, FlatButtonFillFollowsActionAndPointer)
{
    QWidget *host = window(QSize(300, 120));
    struct Case
    {
        const char *name;
        bool action;
        bool hovered;
        double alpha;
    };
    const Case cases[] = {
        {"with an action", true, false, 1.0},
        {"with an action, under the pointer", true, true, 0.85},
        {"without an action", false, false, 0.4},
        {"without an action, under the pointer", false, true, 0.4},
    };
    // The button covers x 10 to 209 and y 10 to 49 of the 300 by 120 host, so this point shows
    // bare background.
    const QColor behind = pixel(host, QPoint(290, 110));
    const QColor fill = AppThemeContext::semanticColors().accent;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *button = new FlatButton(u"Update Now"_s, AppIcons::save, &AppSemanticColors::accent,
                                      &AppSemanticColors::onAccent, host);
        int runs = 0;
        if (c.action)
            button->setAction([&runs] { ++runs; });
        button->setGeometry(10, 10, 200, 40);
        button->show();
        if (c.hovered)
            enter(button);
        // Read from the host and not from the button, because a translucent fill gets its final
        // colour only over what lies behind it. The point is (4, 3) within the button, near its
        // corner and away from the label.
        const QColor shown = pixel(host, QPoint(14, 13));
        // Plain alpha blending per channel: at 0.85, a fill of 200 over a background of 100 gives
        // 0.85 * 200 + 0.15 * 100 = 185; at 0.4 it gives 140. The tolerance of 2.5 leaves room for
        // rounding while painting.
        auto blend = [&](int a, int b) { return c.alpha * a + (1 - c.alpha) * b; };
        EXPECT_NEAR(shown.red(), blend(fill.red(), behind.red()), 2.5);
        EXPECT_NEAR(shown.green(), blend(fill.green(), behind.green()), 2.5);
        EXPECT_NEAR(shown.blue(), blend(fill.blue(), behind.blue()), 2.5);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_EQ(runs, c.action ? 1 : 0);
        // Must go before the next case: a button left here would lie under the next one, whose
        // translucent fill would then blend with it instead of with the host's background.
        delete button;
    }
}

TEST_F(Buttons, EditButtonRunsOnReleaseOnlyInside)
{
    QWidget *host = window();
    auto *button = new EditIconButton(host);
    button->setGeometry(10, 10, 26, 26);
    button->show();
    int runs = 0;
    button->setOnTap([&runs] { ++runs; });

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_TRUE(button->isPressed());
    EXPECT_EQ(runs, 0) << "not on press";
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(runs, 1);

    // Pressed, dragged away, released outside: cancelled.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(12, 12));
    // The position is in the button's own coordinates, well outside its 26 by 26 area. A move has
    // no button that caused it, hence NoButton, but the left one is given as held, which makes
    // this a drag and not a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 80), button->mapToGlobal(QPointF(80, 80)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &move);
    EXPECT_FALSE(button->isPressed());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(80, 80));
    // Still 1 from the first click: the release outside added nothing.
    EXPECT_EQ(runs, 1);
}

TEST_F(Buttons, ScreenReadersSeeNamedPushButtons)
{
    QWidget *host = window();
    auto *save = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary, host);
    auto *tile =
        new ActionButton(AppIcons::print, u"Print bill"_s, u"Customer copy"_s, Qt::blue, host);
    auto *icon = new FlatIconButton(AppIcons::settings, Qt::black, host);
    // An icon alone has no text to be named by, so the name is given here; the pencil button below
    // gets none and is expected to bring its own.
    icon->setAccessibleName(u"Settings"_s);
    auto *edit = new EditIconButton(host);
    struct Case
    {
        const char *name;
        KitButton *button;
        QString expected;
    };
    const Case cases[] = {
        {"label", save, u"Save"_s},
        {"tile label and caption", tile, u"Print bill, Customer copy"_s},
        {"icon with a given name", icon, u"Settings"_s},
        {"pencil", edit, u"Edit"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.button->show();
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(c.button);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        EXPECT_EQ(iface->text(QAccessible::Name), c.expected);
        // The handler refers to this round's counter, so the button must not be activated once its
        // round is over.
        int runs = 0;
        c.button->setOnTap([&runs] { ++runs; });
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(runs, 1) << "the press action runs the button";
    }
}

TEST_F(Buttons, ThemeSwitchRepaintsInTheOtherPalette)
{
    QWidget *host = window();
    auto *secondary = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, host);
    secondary->setGeometry(10, 10, 120, 34);
    secondary->show();
    EXPECT_EQ(pixel(secondary, QPoint(4, 4)), QColor::fromRgb(0xFF5E7390));
    // A copy, taken before the switch, since the palette holds the dark colour afterwards.
    const QColor lightWindow = host->palette().color(QPalette::Window);

    // Nothing is called on the button or the host after this; the widgets that already exist must
    // pick up the new palette by themselves.
    ThemeController::instance().setThemeMode(AppThemeMode::dark);
    EXPECT_EQ(pixel(secondary, QPoint(4, 4)), QColor::fromRgb(0xFF44586C));
    EXPECT_EQ(host->palette().color(QPalette::Window), QColor::fromRgb(0xFF14171C));
    EXPECT_NE(lightWindow, host->palette().color(QPalette::Window));
}
