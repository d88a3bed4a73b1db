/*
 * Checks the picking of a date range at two levels. The state tests drive RoomDateRangeDialogState
 * with plain calls: one compares the opening range with the bounds, the other follows a run of
 * taps. The dialog tests show the real window over a host widget, press its chips, calendar and
 * buttons, and call settle() so the events run before they look. The answer comes back through a
 * coroutine task that is started first and read only after Apply or Cancel.
 */
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/theme/motion.h"
#include "features/rooms/ui/room_date_range_dialog.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The bounds used throughout; the March 2026 days from march() lie well inside them, so only the
// cases that name other years get clamped.
const QDateTime first(QDate(2025, 1, 1), QTime(0, 0));
const QDateTime last(QDate(2027, 1, 1), QTime(0, 0));

QDate march(int day)
{
    return QDate(2026, 3, day);
}

// With no range both ends open on today, pulled to the nearest bound; with a range each end is
// kept unless it lies outside. A range from 20 December 2024 to 2 March 2026 opens as 1 January
// 2025 to 2 March 2026.
TEST(RoomDateRangeState, OpeningKeepsTheDaysWithinTheBounds)
{
    struct Case
    {
        const char *what;
        std::optional<RoomDateRange> initial;
        // Passed in rather than read from the clock, so the cases give the same result on any day.
        QDate today;
        QDate start;
        QDate end;
    };
    const Case cases[] = {
        {"no range, today inside", std::nullopt, march(8), march(8), march(8)},
        {"no range, today after the last day", std::nullopt, QDate(2028, 5, 1), last.date(),
         last.date()},
        {"no range, today before the first day", std::nullopt, QDate(2024, 5, 1), first.date(),
         first.date()},
        {"range starting before the first day", RoomDateRange{QDate(2024, 12, 20), march(2)},
         march(8), first.date(), march(2)},
        {"range inside", RoomDateRange{march(5), march(7)}, march(8), march(5), march(7)},
    };
    for (const Case &c : cases) {
        const RoomDateRangeDialogState state(first, c.initial, last, c.today);
        EXPECT_EQ(state.start(), c.start) << c.what;
        EXPECT_EQ(state.end(), c.end) << c.what;
        EXPECT_TRUE(state.pickingStart()) << c.what;
    }
}

// The first tap sets the start and hands over to the end; from then on taps stay on the end until
// setPickingStart(true) is called.
TEST(RoomDateRangeState, TapsSetTheStartThenTheEndAndKeepThemInOrder)
{
    RoomDateRangeDialogState state(first, std::nullopt, last, march(1));
    state.onDateChanged(march(10));
    EXPECT_FALSE(state.pickingStart());
    state.onDateChanged(march(15));
    EXPECT_EQ(state.range(), (RoomDateRange{march(10), march(15)}));
    state.onDateChanged(march(5)); // before the start: moves the start, TO stays active
    EXPECT_EQ(state.range(), (RoomDateRange{march(5), march(15)}));
    EXPECT_FALSE(state.pickingStart());
    state.onDateChanged(march(20));
    EXPECT_EQ(state.range(), (RoomDateRange{march(5), march(20)}));

    // FROM, then a day after the end: both ends on that day, TO active.
    state.setPickingStart(true);
    // The range is 5 to 20 March at this point. Moving only the start to the 25th would put it
    // after the end, so the end is pulled along.
    state.onDateChanged(march(25));
    EXPECT_EQ(state.range(), (RoomDateRange{march(25), march(25)}));
    EXPECT_FALSE(state.pickingStart());
}

class RoomDateRangeDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Motion::setAnimationsEnabled(false);
        host.resize(1024, 768);
        host.show();
    }
    // Several rounds, because handling one event can post others that a single round may leave
    // waiting.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Uses the default locale like the chips, so the month name agrees on a machine set to another
    // language.
    static QString shown(const QDate &day) { return QLocale().toString(day, u"dd MMM yyyy"_s); }

    QWidget host;
};

TEST_F(RoomDateRangeDialogTest, ChipsFollowTheTapsAndApplyAnswersTheRange)
{
    auto *dialog = new RoomDateRangeDialog(first, RoomDateRange{march(10), march(12)}, last, &host,
                                           march(8));
    // A QCoro task starts running at once, so the dialog is already being shown while the test
    // goes on; the task is kept to read the answer later.
    QCoro::Task<std::optional<QVariant>> answer = dialog->showModal(&host);
    settle();
    EXPECT_EQ(dialog->titleBar()->title(), u"Filter by Date Range"_s);
    EXPECT_EQ(dialog->fromChip()->value(), shown(march(10)));
    EXPECT_EQ(dialog->toChip()->value(), shown(march(12)));
    EXPECT_TRUE(dialog->fromChip()->isActive());
    EXPECT_EQ(dialog->calendar()->selectedDate(), march(10));
    EXPECT_EQ(dialog->calendar()->minimumDate(), first.date());
    EXPECT_EQ(dialog->calendar()->maximumDate(), last.date());

    // TO shows the end on a fresh calendar; a day before the start moves the start.
    dialog->toChip()->click();
    settle();
    EXPECT_TRUE(dialog->toChip()->isActive());
    EXPECT_FALSE(dialog->fromChip()->isActive());
    // The calendar is asked for again after the chip was pressed, since a pointer taken before
    // could belong to the replaced one.
    EXPECT_EQ(dialog->calendar()->selectedDate(), march(12));
    // The signal is emitted by hand in place of a mouse click on a day cell. With 10 to 12 March
    // picked, the 4th gives 4 to 12 March.
    emit dialog->calendar()->clicked(march(4));
    settle();
    EXPECT_EQ(dialog->fromChip()->value(), shown(march(4)));
    EXPECT_EQ(dialog->toChip()->value(), shown(march(12)));
    EXPECT_TRUE(dialog->toChip()->isActive());

    dialog->applyButton()->click();
    settle();
    // Checked before waitFor, which would otherwise block on a dialog that did not close.
    ASSERT_TRUE(answer.isReady());
    const std::optional<QVariant> value = QCoro::waitFor(answer);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->value<RoomDateRange>(), (RoomDateRange{march(4), march(12)}));
}

TEST_F(RoomDateRangeDialogTest, ApplyBeforeAnyTapAnswersTodayAndCancelAnswersNothing)
{
    auto *today = new RoomDateRangeDialog(first, std::nullopt, last, &host, march(8));
    QCoro::Task<std::optional<QVariant>> answer = today->showModal(&host);
    settle();
    today->applyButton()->click();
    settle();
    const std::optional<QVariant> value = QCoro::waitFor(answer);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->value<RoomDateRange>(), (RoomDateRange{march(8), march(8)}));

    QCoro::Task<std::optional<RoomDateRange>> cancelled =
        showRoomDateRangeDialog(&host, first, RoomDateRange{march(1), march(2)}, last);
    settle();
    RoomDateRangeDialog *dialog = nullptr;
    // showRoomDateRangeDialog makes its own dialog and returns only the task, so the window has to
    // be searched. The dialog from the first half may still be a child of it, hidden, hence the
    // visibility test.
    for (auto *open : host.window()->findChildren<RoomDateRangeDialog *>())
        if (open->isVisible())
            dialog = open;
    ASSERT_TRUE(dialog);
    dialog->cancelButton()->click();
    settle();
    ASSERT_TRUE(cancelled.isReady());
    // Cancel answers an empty optional, not the range of 1 to 2 March the dialog was opened with.
    EXPECT_FALSE(QCoro::waitFor(cancelled));
}

} // namespace
