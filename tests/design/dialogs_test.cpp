/*
 * Checks the message box, the general dialog shell, the soft shadow painting and the file dialog
 * helper on real widgets. Most tests open a dialog over a host window, act on it by click, key or
 * close, and read the outcome from the coroutine task or from a signal spy. Closed dialogs are
 * deleted later, not at once, so tests that open several in a row flush the deferred deletions
 * between them; otherwise a search of the host could find the old one. The painting tests compare
 * grabbed pixels with computed colours or with a second way of drawing the same thing.
 */
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_title_bar_close_button.h"
#include "design/dialogs/file_dialog_answer.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/theme/soft_shadow.h"
#include "design_fixture.h"

#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {

// The texts in the order of buttons(), so a comparison checks the order as well as the wording.
QStringList labels(const KavrelMessageBox *box)
{
    QStringList out;
    for (const FlatDialogButton *b : box->buttons())
        out << b->text();
    return out;
}

// The point lies in the window's top left corner, outside the panel, which keeps at least 20
// pixels from the edges.
void clickBarrier(KavrelDialogShell *shell)
{
    QTest::mouseClick(shell, Qt::LeftButton, {}, QPoint(3, 3));
}

// A window's content in one colour.
class Solid final : public QWidget
{
public:
    using QWidget::QWidget;
    QColor fill;

protected:
    // The temporary painter lives until the end of the statement, so painting has ended before the
    // handler returns.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), fill); }
};

// The colour under the barrier: 35 % black over it.
QColor dimmed(const QColor &c)
{
    // The barrier's alpha is 89 of 255, so 166/255 of the colour stays: a channel of 200 becomes
    // 130, and one of 60 becomes 39.
    const auto channel = [](int v) { return qRound(v * (255 - qRound(0.35 * 255)) / 255.0); };
    return QColor(channel(c.red()), channel(c.green()), channel(c.blue()));
}

// Two steps per channel are allowed for rounding. The seen colour is printed because a failure is
// reported in this helper, not at the caller's line.
void expectNear(const QColor &seen, const QColor &expected)
{
    EXPECT_NEAR(seen.red(), expected.red(), 2) << seen.name().toStdString();
    EXPECT_NEAR(seen.green(), expected.green(), 2) << seen.name().toStdString();
    EXPECT_NEAR(seen.blue(), expected.blue(), 2) << seen.name().toStdString();
}

} // namespace

class Dialogs : public DesignTest
{
};

TEST_F(Dialogs, MessageBoxAnswersTheButtonChosen)
{
    QWidget *host = window();
    struct Case
    {
        const char *name;
        MessageBoxButtons buttons;
        QStringList labels;
        QString click;
        MessageBoxResult answer;
    };
    // Pairs each button set with each of its buttons. The labels are in display order with the
    // primary one last, which the loop relies on.
    const Case cases[] = {
        {"ok", MessageBoxButtons::ok, {u"OK"_s}, u"OK"_s, MessageBoxResult::ok},
        {"okCancel ok",
         MessageBoxButtons::okCancel,
         {u"Cancel"_s, u"OK"_s},
         u"OK"_s,
         MessageBoxResult::ok},
        {"okCancel cancel",
         MessageBoxButtons::okCancel,
         {u"Cancel"_s, u"OK"_s},
         u"Cancel"_s,
         MessageBoxResult::cancel},
        {"yesNo yes",
         MessageBoxButtons::yesNo,
         {u"No"_s, u"Yes"_s},
         u"Yes"_s,
         MessageBoxResult::yes},
        {"yesNo no", MessageBoxButtons::yesNo, {u"No"_s, u"Yes"_s}, u"No"_s, MessageBoxResult::no},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A QCoro task runs at once up to its first suspension, so the box can be looked up
        // without turning the event loop.
        QCoro::Task<MessageBoxResult> answer =
            KavrelMessageBox::show(host, u"Void this bill?"_s, u"Void bill"_s, c.buttons);
        auto *box = host->findChild<KavrelMessageBox *>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(labels(box), c.labels);
        EXPECT_TRUE(box->buttons().last()->isPrimary());
        QTest::mouseClick(box->button(c.click), Qt::LeftButton);
        EXPECT_EQ(QCoro::waitFor(answer), c.answer);
        EXPECT_FALSE(box->isVisible());
        // No event loop runs here, so the deferred deletion has to be pushed through by hand.
        // Without it the next round's findChild() could return this closed box.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(host->findChild<KavrelMessageBox *>(), nullptr) << "the box deletes itself";
    }
}

TEST_F(Dialogs, ClosingAMessageBoxAnswersCancel)
{
    QWidget *host = window();
    struct Way
    {
        const char *name;
        std::function<void(KavrelMessageBox *)> close;
    };
    // Three ways of closing times three button sets make nine rounds. Even a box that offers only
    // OK must answer cancel when no button was pressed.
    const Way ways[] = {
        {"title bar close button",
         [](KavrelMessageBox *box) {
             QTest::mouseClick(box->titleBar()->closeButton(), Qt::LeftButton);
         }},
        {"Esc", [](KavrelMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"closed from elsewhere", [](KavrelMessageBox *box) { box->close(); }},
    };
    for (const Way &way : ways) {
        for (auto buttons :
             {MessageBoxButtons::ok, MessageBoxButtons::okCancel, MessageBoxButtons::yesNo}) {
            SCOPED_TRACE(std::string(way.name) + " / set " + std::to_string(int(buttons)));
            KavrelMessageBox *box =
                KavrelMessageBox::open(host, u"Printer offline"_s, u"Print"_s, buttons);
            QSignalSpy answered(box, &KavrelMessageBox::answered);
            way.close(box);
            // Exactly one answer is wanted, as a second could come from the close that follows it.
            // The check is fatal because the next line reads the first entry.
            ASSERT_EQ(answered.count(), 1);
            EXPECT_EQ(answered.first().first().value<MessageBoxResult>(), MessageBoxResult::cancel);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST_F(Dialogs, ABoxThatGoesAwayWithItsWindowAnswersCancel)
{
    QWidget *host = window();
    QCoro::Task<MessageBoxResult> answer =
        KavrelMessageBox::show(host, u"Print the bill?"_s, u"Print"_s, MessageBoxButtons::yesNo);
    // Two dialogs wait on the same window at once. Their answers to its loss differ: the message
    // box gives cancel, the plain shell gives no value.
    QCoro::Task<std::optional<QVariant>> value =
        KavrelDialogShell::show(host, new QLineEdit, u"Note"_s);
    delete host; // nothing may wait for ever on a dialog that is gone
    EXPECT_EQ(QCoro::waitFor(answer), MessageBoxResult::cancel);
    EXPECT_EQ(QCoro::waitFor(value), std::nullopt);
}

TEST_F(Dialogs, ClickOutsideAMessageBoxDoesNothing)
{
    QWidget *host = window();
    KavrelMessageBox *box = KavrelMessageBox::open(host, u"Saved"_s, u"Done"_s);
    QSignalSpy answered(box, &KavrelMessageBox::answered);
    clickBarrier(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(answered.count(), 0);
    EXPECT_TRUE(box->panel()->geometry().contains(box->rect().center()));
    // The height is only a lower bound, while the width is exact.
    EXPECT_GE(box->panel()->height(), 153);
    EXPECT_EQ(box->panel()->width(), 391);
}

TEST_F(Dialogs, ExitQuestionWithPrimaryLabel)
{
    QWidget *host = window();
    // The last argument renames the primary button only. The click below on "Exit" still answers
    // ok, so callers need not know the label.
    KavrelMessageBox *box = KavrelMessageBox::open(
        host, u"Are you sure you want to exit?"_s, u"Exit"_s, MessageBoxButtons::okCancel,
        u"Kavrel will close and you can reopen it whenever you need."_s, u"Exit"_s);
    EXPECT_EQ(labels(box), (QStringList{u"Cancel"_s, u"Exit"_s}));
    EXPECT_EQ(box->titleBar()->title(), u"Exit"_s);
    EXPECT_EQ(box->shownDetail(), u"Kavrel will close and you can reopen it whenever you need."_s);
    QSignalSpy answered(box, &KavrelMessageBox::answered);
    QTest::mouseClick(box->button(u"Exit"_s), Qt::LeftButton);
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered.first().first().value<MessageBoxResult>(), MessageBoxResult::ok);
}

TEST_F(Dialogs, EmptyDetailShowsNoDetailLine)
{
    QWidget *host = window();
    KavrelMessageBox *withDetail = KavrelMessageBox::open(
        host, u"Table 4 is busy"_s, u"Tables"_s, MessageBoxButtons::ok, u"Settle it first."_s);
    // Read while the first box is still open, as the measure for the box without a detail.
    const int tall = withDetail->panel()->height();
    withDetail->closeWithoutValue();
    KavrelMessageBox *empty = KavrelMessageBox::open(host, u"Table 4 is busy"_s, u"Tables"_s,
                                                     MessageBoxButtons::ok, QString());
    EXPECT_FALSE(empty->hasDetailLine());
    EXPECT_TRUE(empty->shownDetail().isEmpty());
    // Equal heights pass too; the box without a detail just must not be taller.
    EXPECT_LE(empty->panel()->height(), tall);
}

TEST_F(Dialogs, MessageTextIsPlainText)
{
    QWidget *host = window();
    KavrelMessageBox *box = KavrelMessageBox::open(host, u"<b>Chef's</b> special"_s, u"Menu"_s);
    auto *label = box->findChild<QLabel *>(u"messageText"_s);
    ASSERT_NE(label, nullptr);
    // By default QLabel guesses the format and would take these tags for markup. text() returns
    // the raw string either way, so this check is the one that proves the tags are shown as
    // written.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), u"<b>Chef's</b> special"_s);
}

TEST_F(Dialogs, ShellClosesWithTheContentsValue)
{
    QWidget *host = window();
    auto *content = new QLineEdit(u"3"_s);
    // The template argument fixes the type of the answer: the value given to closeWith() comes
    // back as an optional int, empty if the dialog closes without one.
    QCoro::Task<std::optional<int>> result =
        KavrelDialogShell::show<int>(host, content, u"Quantity"_s);
    KavrelDialogShell *shell = KavrelDialogShell::of(content);
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(shell->isVisible());
    EXPECT_EQ(shell->titleBar()->title(), u"Quantity"_s);
    // The panel keeps 20.4 from every window edge and sits over the whole window.
    EXPECT_EQ(shell->geometry(), host->geometry());
    // Widget positions are whole pixels, so the margin is checked as at least 20.
    EXPECT_GE(shell->panel()->x(), 20);
    shell->closeWith(content->text().toInt());
    EXPECT_EQ(QCoro::waitFor(result), std::optional<int>(3));
}

TEST_F(Dialogs, ShellBarrierClickDependsOnDismissible)
{
    QWidget *host = window();
    for (bool dismissible : {true, false}) {
        SCOPED_TRACE(dismissible ? "dismissible" : "not dismissible");
        QCoro::Task<std::optional<QVariant>> result =
            KavrelDialogShell::show(host, new QLineEdit, u"Note"_s, dismissible);
        auto *shell = host->findChild<KavrelDialogShell *>();
        ASSERT_NE(shell, nullptr);
        // The shell is deleted within this round, so a guarded pointer is needed to see that it
        // went; the plain one would dangle.
        QPointer<KavrelDialogShell> guard(shell);
        clickBarrier(shell);
        EXPECT_EQ(shell->isVisible(), !dismissible);
        // When dismissible the barrier click has already closed the shell. Otherwise it is still
        // open, and a click inside must leave it so before the close button ends it.
        if (!dismissible) {
            QTest::mouseClick(shell->panel(), Qt::LeftButton, {}, QPoint(5, 40)); // inside
            EXPECT_TRUE(shell->isVisible());
            QTest::mouseClick(shell->titleBar()->closeButton(), Qt::LeftButton);
            EXPECT_FALSE(shell->isVisible());
        }
        EXPECT_EQ(QCoro::waitFor(result), std::nullopt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull());
    }
}

// Behind its barrier a dialog shows the window as it stood when the dialog opened, changes of
// that very turn included. The picture is kept from dialog to dialog: the next one shows the
// window as it stands then, and one opened over another leaves the first one's picture as it was.
TEST_F(Dialogs, AShellShowsTheWindowBehindAsItStoodWhenItOpened)
{
    QWidget *host = window();
    auto *content = new Solid(host);
    content->setGeometry(host->rect());
    content->show();
    // Changed in the same turn as the dialog opens: not yet painted on screen.
    const auto paintHost = [&](const QColor &fill) {
        content->fill = fill;
        // update() only asks for a later paint, so the new colour is not on screen when the next
        // dialog opens. A copy of what was last painted would show the old colour.
        content->update();
    };
    const QColor red(200, 60, 40), blue(30, 80, 220), green(40, 180, 90);
    const QPoint corner(3, 3); // far from the panel and its shadow

    paintHost(red);
    KavrelMessageBox *first = KavrelMessageBox::open(host, u"First"_s, u"One"_s);
    // Red (200, 60, 40) is expected as (130, 39, 26) under the barrier.
    expectNear(pixel(first, corner), dimmed(red));

    paintHost(blue);
    KavrelMessageBox *second = KavrelMessageBox::open(host, u"Second"_s, u"Two"_s);
    // Blue (30, 80, 220) is expected as (20, 52, 143), dimmed once and not twice, although the
    // first box's barrier covers the same corner.
    expectNear(pixel(second, corner), dimmed(blue));
    expectNear(pixel(first, corner), dimmed(red));

    second->button(u"OK"_s)->click();
    first->button(u"OK"_s)->click();
    // Both boxes are gone before the third opens, so this checks that a picture kept from them is
    // renewed and not shown again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    paintHost(green);
    KavrelMessageBox *third = KavrelMessageBox::open(host, u"Third"_s, u"Three"_s);
    expectNear(pixel(third, corner), dimmed(green));
}

// A dialog's shadow drawn from its corner and edge picture looks as the layered fills do, at
// either pixel ratio. A coloured shadow's picture rounds its faint colour once more.
TEST_F(Dialogs, ALargeShadowFromItsPictureMatchesTheLayeredOne)
{
    // Leaves 70 to 90 units free on each side, so the shadow outside the panel is part of the
    // comparison.
    const QRect panel(90, 70, 420, 260);
    for (const double ratio : {1.0, 2.0}) {
        // Colour, offset, blur and allowed difference per channel. The black shadows have alphas
        // of 38 and 20 and may differ by 2; the coloured one may differ by 8, and its offset goes
        // right and up, so a mirrored offset would show.
        for (const auto &[color, offset, blur, tolerance] :
             {std::tuple{QColor(0, 0, 0, qRound(0.15 * 255)), QPoint(0, 10), 30.0, 2},
              std::tuple{QColor(0, 0, 0, qRound(0.08 * 255)), QPoint(0, 4), 10.0, 2},
              std::tuple{QColor(20, 90, 200, 120), QPoint(3, -2), 8.0, 8}}) {
            SCOPED_TRACE(ratio);
            SCOPED_TRACE(blur);
            // The size is in device pixels: at ratio 2 the image is 1200 by 840, while the painter
            // still works in 600 by 420 units.
            QImage layered(QSize(600, 420) * ratio, QImage::Format_ARGB32_Premultiplied);
            layered.setDevicePixelRatio(ratio);
            layered.fill(QColor(236, 230, 220));
            // Copied before anything is painted, so both images start from the same background and
            // pixel ratio.
            QImage tiled = layered.copy();
            {
                // The inner block ends the painter before the image is read.
                QPainter painter(&layered);
                paintSoftShadow(painter, panel, color, offset, blur);
            }
            {
                QPainter painter(&tiled);
                paintLargeSoftShadow(painter, panel, color, offset, blur);
            }
            // Keeps the largest channel difference and the first place it occurs, in device
            // pixels, so a case gives one message and not one per pixel.
            int worst = 0;
            QPoint at;
            for (int y = 0; y < layered.height(); ++y)
                for (int x = 0; x < layered.width(); ++x) {
                    const QColor a = layered.pixelColor(x, y), b = tiled.pixelColor(x, y);
                    const int diff =
                        std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
                    if (diff > worst) {
                        worst = diff;
                        at = QPoint(x, y);
                    }
                }
            EXPECT_LE(worst, tolerance) << "at " << at.x() << "," << at.y();
        }
    }
}

TEST_F(Dialogs, CloseButtonTurnsRedUnderThePointer)
{
    QWidget *host = window();
    KavrelMessageBox *box = KavrelMessageBox::open(host, u"Saved"_s, u"Done"_s);
    DialogTitleBarCloseButton *close = box->titleBar()->closeButton();
    EXPECT_EQ(close->fill().alpha(), 0);
    // The event is made by hand, so the test does not depend on where the real pointer is. Its
    // positions are local, in the window and on the screen.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), close->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(close, &enter);
    EXPECT_EQ(close->fill(), AppSemanticColors::light().closeHover);
    // fill() only tells the colour the button means to use; the pixel shows that it was painted.
    EXPECT_EQ(pixel(close, QPoint(2, 2)), AppSemanticColors::light().closeHover);
}

TEST_F(Dialogs, PanelFollowsTheTheme)
{
    QWidget *host = window();
    KavrelMessageBox *box = KavrelMessageBox::open(host, u"Saved"_s, u"Done"_s);
    const QPoint inside = box->panel()->rect().center() + QPoint(0, -40);
    EXPECT_EQ(pixel(box->panel(), QPoint(inside.x(), 40)), AppSemanticColors::light().surface);
    // The box stays open across the change, so its panel has to take up the new colours without
    // being opened again.
    ThemeController::instance().setThemeMode(AppThemeMode::dark);
    EXPECT_EQ(pixel(box->panel(), QPoint(inside.x(), 40)), AppSemanticColors::dark().surface);
}

// The "already running" notice comes before any window exists: the box must be only its panel,
// not a panel inside a dimmed grey frame of barrier.
TEST_F(Dialogs, ABoxWithoutAWindowIsOnlyItsPanel)
{
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        ThemeController::instance().setThemeMode(mode);
        SCOPED_TRACE(mode == AppThemeMode::light ? "light" : "dark");
        KavrelMessageBox *box = KavrelMessageBox::open(
            nullptr, u"Kavrel cannot start"_s, u"Kavrel"_s, MessageBoxButtons::ok,
            u"Kavrel is already running on this computer."_s);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_FALSE(box->coversWindow());
        // The panel fills the box from its origin, so a point means the same place in both
        // pictures compared below.
        EXPECT_EQ(box->panel()->geometry(), box->rect());
        // Each corner of the box shows what the panel draws there, no barrier.
        const QImage shot = box->grab().toImage();
        const QImage panel = box->panel()->grab().toImage();
        ASSERT_EQ(shot.size(), panel.size());
        // Three pixels in from each edge: in a picture 391 wide the right-hand x is 387, with 390
        // the last column.
        for (const QPoint at : {QPoint(3, 3), QPoint(shot.width() - 4, 3),
                                QPoint(3, shot.height() - 4),
                                QPoint(shot.width() - 4, shot.height() - 4)})
            EXPECT_EQ(shot.pixelColor(at), panel.pixelColor(at)) << at.x() << "," << at.y();
        box->button(u"OK"_s)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A file dialog answers with the file chosen in it (the menu import, the logo and the support
// attachments all ask through it), and with nothing when it is cancelled; either way it goes.
TEST_F(Dialogs, AFileDialogAnswersTheFileChosenInIt)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"menu.csv"_s);
    {
        // The block closes the file, so its content is written out before the dialog looks at the
        // folder.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Name,Price\n");
    }
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "chosen" : "cancelled");
        auto *dialog = new QFileDialog(nullptr, u"Choose a file to import"_s, folder.path());
        // A native dialog belongs to the platform and could not be steered by the calls below.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::ExistingFile);
        // With this set, Qt deletes the dialog once it closes, so the chosen files have to be read
        // before that.
        dialog->setAttribute(Qt::WA_DeleteOnClose); // as a caller might have left it
        QPointer<QFileDialog> guard(dialog);
        // Tells "not answered yet" from an empty list, which is the answer to a cancelled dialog.
        std::optional<QStringList> answer;
        // The coroutine uses the capture after it resumes, and captures live in the lambda object,
        // so the lambda is a named local that outlasts the task.
        auto ask = [&answer](QFileDialog *d) -> QCoro::Task<> { answer = co_await fileDialogAnswer(d); };
        QCoro::Task<> asking = ask(dialog);
        ASSERT_TRUE(dialog->isVisible());
        dialog->selectFile(path);
        QDialog *asQDialog = dialog; // its own accept() checks the choice and is not public
        if (accepted)
            asQDialog->accept();
        else
            asQDialog->reject();
        // Waits with a time limit, so an answer that does not come fails the test instead of
        // hanging it.
        ASSERT_TRUE(QTest::qWaitFor([&answer] { return answer.has_value(); }));
        EXPECT_EQ(*answer, accepted ? QStringList{path} : QStringList{});
        EXPECT_TRUE(QTest::qWaitFor([&guard] { return guard.isNull(); }));
    }
}
