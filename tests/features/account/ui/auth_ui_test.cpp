/*
 * Puts the account screens' building blocks (shell, text field, buttons, toggles, banner) through
 * their behaviour one at a time, with no cloud and no screen behind them. Most tests create
 * widgets, hand them to column(), which lays them out in a shown window, and then send mouse and
 * key events or call setters. The results are read back from the widget's own state, from its
 * accessible interface and, for the primary button, from painted pixels. Pending events are run
 * before many checks, because focus and layout settle through the event loop.
 */
#include "features/account/ui/auth_ui.h"

#include "design/design_fixture.h"
#include "design/theme/app_theme_context.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

class AuthUi : public DesignTest
{
protected:
    // A column holding the widgets, in a shown window.
    QWidget *column(const QList<QWidget *> &widgets, QSize size = QSize(400, 500))
    {
        // addWidget makes the children belong to this window, so a test hands over plain pointers
        // and does not delete them itself.
        QWidget *w = window(size);
        auto *layout = new QVBoxLayout(w);
        for (QWidget *child : widgets)
            layout->addWidget(child);
        // The stretch takes the spare height, so the widgets are packed at the top instead of
        // being spread over the window.
        layout->addStretch(1);
        w->show();
        // Runs the pending show and layout events, so that sizes and visibility hold by the time
        // the caller gets the window.
        QCoreApplication::processEvents();
        return w;
    }
};

TEST_F(AuthUi, ShellShowsTheBrandPanelFrom900Wide)
{
    struct Case
    {
        int width;
        bool twoPane;
        int contentMax;
    };
    // 900 and 899 sit on either side of the switch: at 900 both panes show, and one pixel less
    // hides the brand. 1280 and 600 are ordinary widths well inside each layout. contentMax is an
    // upper bound only, so a narrower content passes too.
    for (const Case c : {Case{1280, true, 357}, Case{900, true, 357}, Case{899, false, 374},
                         Case{600, false, 374}}) {
        SCOPED_TRACE(c.width);
        auto *brand = new AuthBrandPanel(u"Restaurant POS"_s, u"Welcome back to\nyour counter."_s,
                                         u"Sign in."_s, {u"One."_s, u"Two."_s});
        auto *content = new QWidget;
        auto *shell = new AuthShell(brand, content);
        shell->resize(c.width, 700);
        shell->show();
        // Visibility and sizes mean something only once the window is really on screen, hence an
        // ASSERT that gives up the test here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell));
        EXPECT_EQ(shell->isTwoPane(), c.twoPane);
        EXPECT_EQ(brand->isVisible(), c.twoPane);
        EXPECT_TRUE(content->isVisible());
        EXPECT_LE(content->width(), c.contentMax);
        if (c.twoPane) {
            // The brand pane takes 11 parts of the width, the content 9.
            const QWidget *brandPane = shell->findChild<QWidget *>(u"authBrandPane"_s);
            const QWidget *contentPane = shell->findChild<QWidget *>(u"authContentPane"_s);
            // At 900 wide the split is 495 to 405, which is 1.222. The margin of 0.02 leaves room
            // for rounding to whole pixels at other widths.
            EXPECT_NEAR(double(brandPane->width()) / contentPane->width(), 11.0 / 9.0, 0.02);
            EXPECT_LE(brand->width(), 476);
        }
        // The next case opens a window of its own, so this one is removed first.
        delete shell;
    }
}

TEST_F(AuthUi, BrandPanelWritesTheEyebrowInCapitals)
{
    AuthBrandPanel brand(u"Account recovery"_s, u"Let's get you\nback in."_s, u"Verify."_s,
                         {u"A"_s, u"B"_s, u"C"_s});
    // The eyebrow is given in mixed case and capitalised by the panel, while the headline keeps
    // both its case and its line break.
    EXPECT_EQ(brand.findChild<QLabel *>(u"authEyebrow"_s)->text(), u"ACCOUNT RECOVERY"_s);
    EXPECT_EQ(brand.findChild<QLabel *>(u"authHeadline"_s)->text(), u"Let's get you\nback in."_s);
    EXPECT_EQ(brand.findChildren<FeatureRow *>().size(), 3);
}

TEST_F(AuthUi, LabelFloatsWhileTheFieldHasFocusOrText)
{
    auto *email = new AuthTextField(u"Email address"_s, AuthIcons::email);
    // The second field is there to take the focus away from the first one; without it the
    // unfocused states below could not be reached by a normal focus change.
    auto *other = new AuthTextField(u"Owner name"_s, AuthIcons::person);
    column({email, other});

    EXPECT_FALSE(email->isLabelFloating());
    email->editor()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(email->isLabelFloating()) << "focused and empty";

    other->editor()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(email->isLabelFloating()) << "unfocused and empty";

    // The text is set while the other field has the focus, so the text alone must hold the label
    // up.
    email->setText(u"a@b.co"_s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(email->hasInputFocus());
    EXPECT_TRUE(email->isLabelFloating()) << "text without focus keeps the label at the top";

    email->setText(QString());
    // Read without running events first: the label has to drop within setText itself.
    EXPECT_FALSE(email->isLabelFloating());
}

TEST_F(AuthUi, TheSameErrorDoesNotShakeAgainANewOneDoes)
{
    auto *phone = new AuthTextField(u"Phone number *"_s, AuthIcons::phone);
    column({phone});
    // The animation object shows whether a shake was started, so the test need not watch the field
    // move. Its state is Running from the moment it starts until it ends or is stopped.
    QVariantAnimation *shake = phone->shakeController();
    EXPECT_EQ(shake->duration(), 420);
    EXPECT_NE(shake->state(), QAbstractAnimation::Running);

    phone->setErrorText(u"Must be 10 digits"_s);
    EXPECT_EQ(shake->state(), QAbstractAnimation::Running);
    EXPECT_EQ(phone->errorText(), u"Must be 10 digits"_s);
    // Ends the 420 ms run by hand. Left running, it would make the next check fail even though the
    // repeated error started nothing.
    shake->stop();

    phone->setErrorText(u"Must be 10 digits"_s); // the screen shows its state again
    EXPECT_NE(shake->state(), QAbstractAnimation::Running);

    phone->setErrorText(QString());
    EXPECT_NE(shake->state(), QAbstractAnimation::Running) << "clearing an error does not shake";

    // The text equals the earlier error, but the field was cleared in between, so it is compared
    // with an empty error and counts as a change.
    phone->setErrorText(u"Must be 10 digits"_s);
    EXPECT_EQ(shake->state(), QAbstractAnimation::Running) << "an error that comes back is new";
    shake->stop();
    phone->setErrorText(u"Please enter a valid 10-digit phone number"_s);
    EXPECT_EQ(shake->state(), QAbstractAnimation::Running);
}

TEST_F(AuthUi, ShakeSwingsThreeTimesAndDiesAway)
{
    // t is the progress of the shake from 0 to 1, offset the sideways shift expected there.
    struct Case
    {
        double t;
        double offset;
    };
    // sin(6πt)·(1 − t)·8
    for (const Case c : {Case{0, 0}, Case{1.0 / 12, 8 * 11.0 / 12}, Case{3.0 / 12, -8 * 9.0 / 12},
                         Case{1.0 / 6, 0}, Case{9.0 / 12, 8 * 3.0 / 12}, Case{1, 0}}) {
        // The sine makes three full swings while (1 − t) shrinks them. At t = 1/12 the sine is 1
        // and the shift 8 · 11/12 ≈ 7.33; at 3/12 it is −1, giving −6; at 9/12 it is 1 again but
        // only 2 is left. At 1/6 the sine crosses zero, and at 1 the field is back in place.
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(AuthTextField::shakeOffsetAt(c.t), c.offset, 1e-9);
    }
}

TEST_F(AuthUi, HiddenTextShowsBulletsAndKeepsWhatWasTyped)
{
    auto *password = new AuthTextField(u"Password"_s, AuthIcons::lock);
    password->setHideText(true);
    column({password});
    // The blanks at both ends are part of the password: eight characters and two blanks make the
    // ten bullets expected below, and text() must return them untrimmed.
    QTest::keyClicks(password->editor(), u" Pass@123 "_s);
    EXPECT_EQ(password->text(), u" Pass@123 "_s);
    EXPECT_EQ(password->lineEdit()->displayText(), QString(10, QChar(0x2022)));

    password->setHideText(false);
    EXPECT_EQ(password->lineEdit()->displayText(), u" Pass@123 "_s);
    // The accessible name stays the field's label whether the text is hidden or not.
    EXPECT_EQ(password->editor()->accessibleName(), u"Password"_s);
}

TEST_F(AuthUi, EnterMovesOnOrSubmitsByTheKeyboardAction)
{
    int submits = 0;
    auto *email = new AuthTextField(u"Email address"_s, AuthIcons::email);
    email->setKeyboardAction(AuthTextField::KeyboardAction::next);
    auto *password = new AuthTextField(u"Password"_s, AuthIcons::lock);
    password->setHideText(true);
    // The eye button sits inside the password field, so moving on from the e-mail has to land in
    // the password's editor and not on this button.
    password->setTrailing(new AuthPasswordToggle(true, [] {}));
    password->setKeyboardAction(AuthTextField::KeyboardAction::done);
    password->setOnSubmit([&] { ++submits; });
    // Gives the focus somewhere to go after the password, so that "done stays" is a real finding
    // and not just a lack of further fields.
    auto *after = new AuthTextField(u"After"_s, AuthIcons::person);
    QWidget *w = column({email, password, after});
    // A widget has the input focus only in the active window, which hasInputFocus() below relies
    // on.
    w->activateWindow();

    email->editor()->setFocus();
    QTest::keyClick(email->editor(), Qt::Key_Return);
    EXPECT_TRUE(password->hasInputFocus());
    EXPECT_EQ(submits, 0);

    QTest::keyClick(password->editor(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    EXPECT_TRUE(password->hasInputFocus()) << "done stays";
}

TEST_F(AuthUi, TypingIsNeverFilteredByTheKeyboardType)
{
    auto *code = new AuthTextField(u"OTP code"_s, AuthIcons::pin);
    // The keyboard type does not restrict the text: letters typed into a number field are kept,
    // and refusing them is left to other checks.
    code->setKeyboard(AuthTextField::Keyboard::number);
    column({code});
    QTest::keyClicks(code->editor(), u"abcdef"_s);
    EXPECT_EQ(code->text(), u"abcdef"_s);
}

TEST_F(AuthUi, PrimaryButtonIsActiveOnlyWhenEnabledNotLoadingAndGivenAnAction)
{
    int taps = 0;
    auto *button = new AuthPrimaryButton(u"Sign in"_s);
    button->setAction([&] { ++taps; });
    // Stays active throughout, so its fill can be compared with that of the button under test in
    // the same window.
    auto *reference = new AuthPrimaryButton(u"Sign in"_s);
    reference->setAction([] {});
    column({button, reference});

    // Proves that a click does reach the action; the count staying at 1 in the cases below then
    // means that the button held it back.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    struct Case
    {
        const char *name;
        bool enabled;
        bool loading;
        bool action;
    };
    // Each case breaks one of the three conditions and leaves the other two fulfilled, so no
    // condition can hide behind another.
    for (const Case c : {Case{"not enabled", false, false, true}, Case{"loading", true, true, true},
                         Case{"no action", true, false, false}}) {
        SCOPED_TRACE(c.name);
        button->setEnabled(c.enabled);
        button->setLoading(c.loading);
        // An empty std::function stands for "no action".
        button->setAction(c.action ? std::function<void()>([&] { ++taps; })
                                   : std::function<void()>());
        QCoreApplication::processEvents();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(taps, 1);
        EXPECT_FALSE(button->isInteractive());
        if (!c.loading) {
            // The fill is the accent at 35 % over the window; the active one is the accent.
            const QPoint corner(6, button->height() / 2);
            const QColor active = pixel(reference, corner);
            const QColor faded = pixel(button, corner);
            const QColor back = reference->window()->palette().color(QPalette::Window);
            EXPECT_EQ(active, AppThemeContext::semanticColors().accent);
            // Mixes the window colour with 35 % of the accent: with 100 behind and 200 in the
            // accent, the faded value is 135. The margin of 2 allows for rounding in painting.
            EXPECT_NEAR(faded.red(), back.red() + 0.35 * (active.red() - back.red()), 2);
            EXPECT_NEAR(faded.green(), back.green() + 0.35 * (active.green() - back.green()), 2);
        }
    }
    // Restores all three conditions, and then Return must work like a click, taking the count from
    // 1 to 2.
    button->setEnabled(true);
    button->setLoading(false);
    button->setAction([&] { ++taps; });
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(taps, 2);
}

TEST_F(AuthUi, PaintedPartsCarryAccessibleNames)
{
    auto *dots = new AuthStepDots(2, 4);
    auto *banner = new AuthErrorBanner;
    banner->setMessage(u"Invalid or expired OTP"_s);
    auto *rules = new AuthRequirementBox({u"Minimum 8 characters"_s, u"Passwords match"_s});
    rules->setMet({true, false});
    auto *google = new AuthGoogleButton;
    auto *back = new AuthBackButton;
    auto *toggle = new AuthPasswordToggle(true, [] {});
    column({dots, banner, rules, google, back, toggle});

    // Asks through the accessible interface, as a screen reader would, since these parts paint
    // themselves.
    const auto name = [](QWidget *w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    EXPECT_EQ(name(dots), u"Step 2 of 4"_s);
    // The name must follow the step, not keep the one it was built with.
    dots->setStep(3);
    EXPECT_EQ(name(dots), u"Step 3 of 4"_s);
    EXPECT_EQ(name(banner), u"Invalid or expired OTP"_s);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(banner)->role(), QAccessible::AlertMessage);
    // The flags given to setMet match the rules by position, and the name carries the state that
    // is otherwise only painted.
    EXPECT_EQ(name(rules->rows()[0]), u"Minimum 8 characters, met"_s);
    EXPECT_EQ(name(rules->rows()[1]), u"Passwords match, not met"_s);
    EXPECT_EQ(name(google), u"Continue with Google"_s);
    EXPECT_EQ(name(back), u"Back"_s);
    EXPECT_EQ(name(toggle), u"Show password"_s);
    // The name tells what a press will do, so it says "Hide" once the password is visible.
    toggle->setHidden(false);
    EXPECT_EQ(name(toggle), u"Hide password"_s);
}

TEST_F(AuthUi, ChannelToggleReportsEveryTapAndSaysWhichIsSelected)
{
    QStringList taps;
    auto *toggle = new AuthChannelToggle(u"email"_s);
    toggle->setOnChanged([&](const QString &channel) { taps << channel; });
    column({toggle});
    KitButton *email = toggle->segment(u"email"_s);
    KitButton *whatsapp = toggle->segment(u"whatsapp"_s);

    QTest::mouseClick(email, Qt::LeftButton); // already selected: still reported
    QTest::mouseClick(whatsapp, Qt::LeftButton);
    EXPECT_EQ(taps, (QStringList{u"email"_s, u"whatsapp"_s}));
    EXPECT_EQ(toggle->selected(), u"email"_s) << "the screen decides";

    // A tap only reports the channel; the selection moves when the owner answers with setSelected,
    // as done here.
    toggle->setSelected(u"whatsapp"_s);
    QAccessibleInterface *segment = QAccessible::queryAccessibleInterface(whatsapp);
    EXPECT_EQ(segment->text(QAccessible::Name), u"WhatsApp, selected"_s);
    EXPECT_EQ(segment->role(), QAccessible::RadioButton);
    EXPECT_TRUE(segment->state().checked);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(email)->text(QAccessible::Name), u"Email"_s);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(email)->state().checked);
}

TEST_F(AuthUi, LinksWithoutAnActionAreShownButInert)
{
    int taps = 0;
    auto *footer = new AuthFooterLink(u"New here?"_s, u"Create account"_s);
    column({footer});
    EXPECT_TRUE(footer->link()->isVisible());
    QTest::mouseClick(footer->link(), Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    // The same link comes alive when an action is given later, without being rebuilt.
    footer->setAction([&] { ++taps; });
    QTest::mouseClick(footer->link(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(footer->link())->text(QAccessible::Name),
              u"Create account"_s);
}

} // namespace
