#include "core/theme/contrast.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QPointer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A hand-driven clock for the toasts' timers.
class FakeScheduler
{
public:
    FakeScheduler()
    {
        ScaledAppToast::setScheduler(
            [this](QObject *owner, std::chrono::milliseconds delay, std::function<void()> fn) {
                m_entries.push_back({m_now + delay, QPointer<QObject>(owner), std::move(fn)});
            });
    }
    ~FakeScheduler() { ScaledAppToast::setScheduler({}); }

    void advance(std::chrono::milliseconds by)
    {
        const auto until = m_now + by;
        for (;;) {
            auto due = std::min_element(m_entries.begin(), m_entries.end(),
                                        [](const Entry &a, const Entry &b) { return a.at < b.at; });
            if (due == m_entries.end() || due->at > until)
                break;
            Entry entry = std::move(*due);
            m_entries.erase(due);
            m_now = entry.at;
            if (entry.owner)
                entry.fn();
        }
        m_now = until;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    struct Entry
    {
        std::chrono::milliseconds at;
        QPointer<QObject> owner;
        std::function<void()> fn;
    };
    std::chrono::milliseconds m_now{0};
    std::vector<Entry> m_entries;
};

} // namespace

class Toasts : public DesignTest
{
protected:
    FakeScheduler clock;
};

TEST_F(Toasts, EachToastLeavesTwoSecondsAfterItsOwnStart)
{
    QWidget *host = window();
    QPointer<ScaledAppToast> first = ScaledAppToast::show(host, u"Order saved"_s);
    clock.advance(400ms);
    QPointer<ScaledAppToast> second =
        ScaledAppToast::show(host, u"KOT printed"_s, ToastType::success);
    clock.advance(400ms);
    QPointer<ScaledAppToast> third =
        ScaledAppToast::show(host, u"Printer offline"_s, ToastType::error);

    // Stacked at one place, newest on top.
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->geometry(), second->geometry());
    EXPECT_EQ(second->geometry(), third->geometry());
    const QObjectList children = host->children();
    EXPECT_GT(children.indexOf(third), children.indexOf(second));
    EXPECT_GT(children.indexOf(second), children.indexOf(first));

    clock.advance(1200ms); // 2.0 s after the first
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isLeaving());
    EXPECT_FALSE(second->isLeaving());
    clock.advance(250ms); // its fade-out is over
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second && !second->isLeaving());

    clock.advance(400ms);
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(third);
    clock.advance(650ms);
    EXPECT_TRUE(third.isNull());
}

TEST_F(Toasts, AToastTakenAwayEarlyLeavesNothingBehind)
{
    QWidget *host = window();
    QPointer<ScaledAppToast> toast = ScaledAppToast::show(host, u"Saved"_s);
    delete host; // its overlay goes
    EXPECT_TRUE(toast.isNull());
    clock.advance(3000ms); // the timers find it gone
}

TEST_F(Toasts, SitsAtTheBottomOfTheNearestHostAndTakesNoClicks)
{
    QWidget *host = window(QSize(800, 500));
    auto *tab = new QWidget(host);
    tab->setGeometry(100, 50, 600, 300);
    tab->show();
    ScaledAppToast::markAsHost(tab);
    auto *button = new QWidget(tab);

    ScaledAppToast *toast = ScaledAppToast::show(button, u"Menu synced"_s);
    EXPECT_EQ(toast->parentWidget(), tab);
    EXPECT_EQ(toast->x(), 14); // 13.6 from each side
    EXPECT_EQ(toast->width(), 600 - 27);
    EXPECT_EQ(toast->geometry().bottom() + 1, 300 - 5); // 5.1 above the bottom
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(toast);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::AlertMessage);
    EXPECT_EQ(iface->text(QAccessible::Name), u"Menu synced"_s);

    ScaledAppToast *plain = ScaledAppToast::show(host, u"Menu synced"_s);
    EXPECT_EQ(plain->parentWidget(), host);
}

// A toast shown from a dialog just before it closes must not vanish with the dialog.
TEST_F(Toasts, AToastFromADialogStaysItsTimeWhenTheDialogCloses)
{
    QWidget *host = window(QSize(800, 500));
    auto *shell = new KavrelDialogShell(u"Quantity"_s);
    auto *field = new QWidget;
    field->setMinimumSize(200, 60);
    shell->setBodyWidget(field);
    shell->openOver(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell));

    QPointer<ScaledAppToast> toast = ScaledAppToast::show(field, u"Quantity saved"_s);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->parentWidget(), shell) << "over the whole window while the dialog is open";
    const QRect placed = toast->geometry();

    clock.advance(500ms);
    shell->closeWith(2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(toast) << "gone with its dialog";
    EXPECT_EQ(toast->parentWidget(), host);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->geometry(), placed);

    clock.advance(1500ms); // 2 s after it was shown
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isLeaving());
    clock.advance(250ms);
    EXPECT_TRUE(toast.isNull());
}

TEST_F(Toasts, ColoursFollowThemeAndKind)
{
    QWidget *host = window();
    ScaledAppToast *info = ScaledAppToast::show(host, u"Menu synced"_s, ToastType::info);
    EXPECT_EQ(info->backgroundColor(), QColor::fromRgb(0xFF111827));
    EXPECT_EQ(info->textColor(), QColor(Qt::white));
    EXPECT_EQ(info->icon(), AppIcons::infoOutline);
    EXPECT_EQ(info->iconColor(), withOpacity(Qt::white, 0.8));
    EXPECT_EQ(pixel(info, QPoint(info->width() - 6, info->height() / 2)),
              QColor::fromRgb(0xFF111827));

    struct Case
    {
        const char *name;
        ToastType type;
        AppIcon icon;
        QRgb color;
    };
    const Case cases[] = {
        {"success", ToastType::success, AppIcons::checkCircle, 0xFF4CAF50},
        {"error", ToastType::error, AppIcons::error, 0xFFF44336},
        {"warning", ToastType::warning, AppIcons::warning, 0xFFFF9800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaledAppToast *toast = ScaledAppToast::show(host, u"Message"_s, c.type);
        EXPECT_EQ(toast->icon(), c.icon);
        EXPECT_EQ(toast->iconColor(), QColor::fromRgba(c.color));
    }

    // In both themes a dark bar, painted as it says, whose text reads as body text and whose
    // icon reads as an icon; over the dark pages it is no white glare, yet not the page itself.
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        SCOPED_TRACE(mode == AppThemeMode::dark ? "dark theme" : "light theme");
        ThemeController::instance().setThemeMode(mode);
        for (const ToastType type :
             {ToastType::info, ToastType::success, ToastType::error, ToastType::warning}) {
            SCOPED_TRACE(int(type));
            ScaledAppToast *toast = ScaledAppToast::show(host, u"Menu synced"_s, type);
            const QColor background = toast->backgroundColor();
            EXPECT_LT(Contrast::luminance(background), 0.05);
            EXPECT_GE(Contrast::ratio(toast->textColor(), background), Contrast::bodyText);
            EXPECT_GE(Contrast::ratio(toast->iconColor(), background), Contrast::largeText);
            EXPECT_EQ(pixel(toast, QPoint(toast->width() - 6, toast->height() / 2)), background);
        }
    }
    ScaledAppToast *dark = ScaledAppToast::show(host, u"Menu synced"_s);
    const AppSemanticColors &page = AppThemeContext::semanticColors();
    for (const QColor &under : {page.appBackground, page.surface, page.surfaceElevated})
        EXPECT_NE(dark->backgroundColor(), under);
}

TEST_F(Toasts, AnActionToastStaysLongerAndItsButtonRunsTheActionOnce)
{
    QWidget *host = window(QSize(800, 500));
    int runs = 0;
    QPointer<ScaledAppToast> toast = ScaledAppToast::show(
        host, u"Could not print on Counter: Printer is offline"_s, ToastType::error, u"Retry"_s,
        [&runs] { ++runs; });
    ASSERT_TRUE(toast);
    QAbstractButton *retry = toast->actionButton();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), u"Retry"_s);
    EXPECT_TRUE(retry->isVisible());
    EXPECT_TRUE(toast->geometry().contains(retry->geometry().translated(toast->pos())));
    EXPECT_FALSE(retry->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));

    clock.advance(3000ms); // a plain toast would be gone by now
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->isLeaving());

    QTest::mouseClick(retry, Qt::LeftButton);
    QTest::mouseClick(retry, Qt::LeftButton); // already leaving: no second run
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isLeaving());
    clock.advance(250ms);
    EXPECT_TRUE(toast.isNull());

    // Left alone, it goes after 8 seconds.
    QPointer<ScaledAppToast> unanswered =
        ScaledAppToast::show(host, u"Print failed"_s, ToastType::error, u"Retry"_s, [] {});
    clock.advance(7900ms);
    ASSERT_TRUE(unanswered);
    EXPECT_FALSE(unanswered->isLeaving());
    clock.advance(350ms);
    EXPECT_TRUE(unanswered.isNull());
    EXPECT_EQ(runs, 1);
}

// A print's failure toast went after about 10 s with its Retry, and the bill had nothing else to
// print it again by. A toast that waits for an answer stays until its action or "Dismiss" is
// tapped.
TEST_F(Toasts, AToastThatWaitsForAnAnswerStaysUntilItGetsOne)
{
    QWidget *host = window(QSize(800, 500));
    int runs = 0;
    for (const bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "Retry" : "Dismiss");
        QPointer<ScaledAppToast> toast = ScaledAppToast::showUntilAnswered(
            host, u"Could not print on Counter: Printer is offline"_s, ToastType::error, u"Retry"_s,
            [&runs] { ++runs; });
        ASSERT_TRUE(toast);
        ASSERT_NE(toast->dismissButton(), nullptr);
        EXPECT_EQ(toast->dismissButton()->text(), u"Dismiss"_s);
        EXPECT_FALSE(
            toast->dismissButton()->geometry().intersects(toast->actionButton()->geometry()));
        clock.advance(std::chrono::minutes(10));
        ASSERT_TRUE(toast);
        EXPECT_FALSE(toast->isLeaving());
        QTest::mouseClick(retry ? toast->actionButton() : toast->dismissButton(), Qt::LeftButton);
        EXPECT_TRUE(toast->isLeaving());
        clock.advance(250ms);
        EXPECT_TRUE(toast.isNull());
    }
    EXPECT_EQ(runs, 1);
}

// Takeaway #7's failure with its Retry lay under Table 5's newer one; once that was answered,
// #7's Retry was out of sight and its dishes never went. Toasts that wait for an answer stack,
// each in full view, and close up as they are answered; a passing toast never covers them.
TEST_F(Toasts, ToastsThatWaitForAnAnswerStackEachInSight)
{
    QWidget *host = window(QSize(800, 500));
    QStringList retried;
    const auto failure = [&](const QString &bill) {
        return QPointer<ScaledAppToast>(ScaledAppToast::showUntilAnswered(
            host, u"Could not print on Kitchen: "_s + bill, ToastType::error, u"Retry"_s,
            [&retried, bill] { retried << bill; }));
    };
    QPointer<ScaledAppToast> takeaway = failure(u"Takeaway #7"_s);
    QPointer<ScaledAppToast> table = failure(u"Table 5"_s);
    QPointer<ScaledAppToast> passing = ScaledAppToast::show(host, u"Order saved"_s);
    ASSERT_TRUE(takeaway && table && passing);

    const QList<QPointer<ScaledAppToast>> shown{takeaway, table, passing};
    for (qsizetype i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(host->rect().contains(shown[i]->geometry())) << i;
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry())) << i << " " << j;
    }
    // The newest failure sits at the bottom; the older ones stay above it.
    EXPECT_EQ(table->geometry().bottom() + 1, 500 - 5);
    EXPECT_LT(takeaway->geometry().bottom(), table->geometry().top());

    // Each Retry takes a click where it is drawn: nothing newer lies over it.
    const QPoint onTakeawayRetry =
        takeaway->actionButton()->mapTo(host, takeaway->actionButton()->rect().center());
    EXPECT_EQ(host->childAt(onTakeawayRetry), takeaway->actionButton());

    QTest::mouseClick(table->dismissButton(), Qt::LeftButton);
    clock.advance(std::chrono::minutes(1)); // Table 5 answered, the passing toast gone
    EXPECT_TRUE(table.isNull());
    EXPECT_TRUE(passing.isNull());
    ASSERT_TRUE(takeaway);
    EXPECT_FALSE(takeaway->isLeaving());
    EXPECT_EQ(takeaway->geometry().bottom() + 1, 500 - 5); // closed up to the bottom
    QTest::mouseClick(takeaway->actionButton(), Qt::LeftButton);
    EXPECT_EQ(retried, QStringList{u"Takeaway #7"_s});
}

// Print failures stacked from the bottom of the window lay over the bill's action buttons (KOT &
// Print, Settle): the cashier could not reach them until every failure was answered. The toasts
// keep clear of the widgets marked so, beside them where there is room, else above them, each
// toast still whole and its buttons taking clicks; they follow those widgets when they move.
TEST_F(Toasts, ToastsKeepClearOfTheBillsActions)
{
    const struct
    {
        const char *name;
        QSize window;
        QRect actions; // the bill's action buttons
        bool beside;   // the toasts go beside them, not above
    } cases[] = {
        {"a wide window, the actions at the bottom right", QSize(1400, 800),
         QRect(900, 700, 480, 90), true},
        {"a wide window, the actions at the bottom left", QSize(1400, 800), QRect(20, 700, 480, 90),
         true},
        {"a narrow window", QSize(700, 600), QRect(380, 500, 300, 90), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *host = window(c.window);
        auto *actions = new QWidget(host);
        actions->setGeometry(c.actions);
        actions->show();
        ScaledAppToast::keepClear(actions);
        QList<QPointer<ScaledAppToast>> shown;
        for (const QString &bill : {u"Takeaway #A-7"_s, u"Table 5"_s, u"Table 9"_s})
            shown << ScaledAppToast::showUntilAnswered(
                host, bill + u" · Could not print on Kitchen: Printer is offline"_s,
                ToastType::error, u"Retry"_s, [] {});
        shown << ScaledAppToast::show(host, u"Order saved"_s);
        const auto check = [&](const QRect &kept) {
            int lowest = 0;
            for (qsizetype i = 0; i < shown.size(); ++i) {
                ASSERT_TRUE(shown[i]) << i;
                const QRect toast = shown[i]->geometry();
                lowest = std::max(lowest, toast.bottom());
                EXPECT_TRUE(host->rect().contains(toast)) << i;
                EXPECT_FALSE(toast.intersects(kept)) << i;
                EXPECT_GE(toast.width(), std::min(420, c.window.width() - 28)) << i;
                for (qsizetype j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(toast.intersects(shown[j]->geometry())) << i << " " << j;
            }
            // Beside them, the stack starts at the bottom as without them.
            EXPECT_EQ(lowest > kept.top(), c.beside);
            for (const QPointer<ScaledAppToast> &toast : shown)
                if (QAbstractButton *retry = toast->actionButton()) {
                    const QPoint on = retry->mapTo(host, retry->rect().center());
                    EXPECT_EQ(host->childAt(on), retry);
                }
        };
        check(c.actions);
        // The actions move (the bill's panel was dragged wider): the toasts follow.
        const QRect moved = c.actions.adjusted(-60, 0, 0, 0);
        actions->setGeometry(moved);
        check(moved);
        for (const QPointer<ScaledAppToast> &toast : shown)
            if (toast)
                toast->deleteLater();
        clock.advance(std::chrono::minutes(1));
    }
}
