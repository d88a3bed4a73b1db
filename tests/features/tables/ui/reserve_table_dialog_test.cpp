/*
 * Tests a dialog in which a table is picked by number from a list grouped by floor. One test feeds
 * queries straight to the static filter; the other drives the dialog with mouse clicks and typed
 * keys. There, showing the dialog hands back a coroutine task, the dialog is looked up among the
 * children of a shown host window, and the task is read after a closing click. It yields the
 * chosen number, or no value on dismissal.
 */
#include "core/theme/theme_controller.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_title_bar_close_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/tables/ui/reserve_table_dialog.h"
#include "support/temp_data_folder.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QList<TableModel> tablesNumbered(std::initializer_list<int> numbers)
{
    QList<TableModel> out;
    for (const int n : numbers) {
        TableModel t;
        t.tableNumber = n;
        out.append(t);
    }
    return out;
}

// Flattens the floors in their given order, so comparing the result checks the order of the tables
// as well as which ones are left.
QList<int> numbersOf(const TablesByFloor &floors)
{
    QList<int> out;
    for (const auto &floor : floors)
        for (const TableModel &t : floor.second)
            out << t.tableNumber;
    return out;
}

class ReserveTableDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        host = new QWidget;
        host->resize(1000, 700);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    }
    void TearDown() override
    {
        delete host.data();
        // Deletions requested with deleteLater are not carried out by processEvents outside a
        // running event loop, so they are flushed here before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Runs pending events first, then skips hidden dialogs, since one answered earlier may still
    // be a child of the host. Returns null when none is visible, so callers assert on it.
    ReserveTableDialog *open() const
    {
        QCoreApplication::processEvents();
        for (auto *d : host->findChildren<ReserveTableDialog *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    std::optional<int> finish(QCoro::Task<std::optional<int>> &task)
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(task.isReady());
        return QCoro::waitFor(task);
    }
    // A null point stands for the widget's centre. QPoint(0, 0) is null too, so the exact top-left
    // corner cannot be asked for.
    static void click(QWidget *w, QPoint at = {})
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }

    TempDataFolder folder;
    QPointer<QWidget> host;
    const TablesByFloor floors = {{u"Ground"_s, tablesNumbered({1, 2, 10, 11})},
                                  {u"Terrace"_s, tablesNumbered({21, 30})}};
};

} // namespace

TEST_F(ReserveTableDialogTest, SearchKeepsTheNumbersThatContainTheQuery)
{
    struct Case
    {
        const char *name;
        QString query;
        QList<int> numbers;
        int floors;
    };
    // The query is trimmed and matched anywhere in the number's digits: 1 finds 21 as well as 10.
    // With 3 only 30 matches, so Ground drops out and one floor remains.
    const Case cases[] = {
        {"empty: all", u""_s, {1, 2, 10, 11, 21, 30}, 2},
        {"1 keeps 1, 10, 11, 21", u"1"_s, {1, 10, 11, 21}, 2},
        {"blanks around the digit", u" 1 "_s, {1, 10, 11, 21}, 2},
        {"a floor without a match is left out", u"3"_s, {30}, 1},
        {"no match", u"9"_s, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TablesByFloor shown = ReserveTableDialog::filtered(floors, c.query);
        EXPECT_EQ(numbersOf(shown), c.numbers);
        EXPECT_EQ(shown.size(), c.floors);
    }
}

TEST_F(ReserveTableDialogTest, ChoosesATableAndKeepsAHiddenSelection)
{
    // A QCoro task starts running when called, so the dialog can be found before anything awaits
    // the task.
    QCoro::Task<std::optional<int>> task = showReserveTableDialog(host, floors);
    ReserveTableDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleBar()->title(), u"Reserve Table"_s);
    EXPECT_FALSE(dialog->confirmButton()->isInteractive());
    EXPECT_TRUE(dialog->previewText().contains(u"Pick a table from the list to reserve it"_s));
    click(dialog->findChild<ReserveTableRow *>(u"tableRow_21"_s));
    EXPECT_TRUE(dialog->previewText().contains(u"TERRACE"_s));
    EXPECT_TRUE(dialog->previewText().contains(u"Ready to reserve"_s));

    // Searched away, the choice stays and is still what Reserve answers.
    QTest::keyClicks(dialog->searchField(), u" 9 "_s);
    const QLabel *none = dialog->findChild<QLabel *>(u"noResults"_s);
    ASSERT_NE(none, nullptr);
    // The message quotes the query as typed, blanks included, although matching trims it.
    EXPECT_EQ(none->text(), u"No tables match \" 9 \""_s);
    EXPECT_TRUE(dialog->previewText().contains(u"21"_s));
    click(dialog->confirmButton());
    EXPECT_EQ(finish(task), std::optional<int>(21));

    // Cancel, the close button and a click beside it answer nothing, also with a choice.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        QCoro::Task<std::optional<int>> other =
            showReserveTableDialog(host, floors, u"ASSIGN TABLE"_s, u"Assign"_s);
        dialog = open();
        ASSERT_NE(dialog, nullptr);
        click(dialog->findChild<ReserveTableRow *>(u"tableRow_2"_s));
        // The preview's wording follows the confirm label passed in: Assign here, Reserve by
        // default above.
        EXPECT_TRUE(dialog->previewText().contains(u"Ready to assign"_s));
        if (way == 0)
            click(dialog->findChild<FlatDialogButton *>(u"cancel"_s));
        else if (way == 1)
            click(dialog->titleBar()->closeButton());
        else
            click(dialog, QPoint(3, 3));
        EXPECT_EQ(finish(other), std::nullopt);
    }
}
