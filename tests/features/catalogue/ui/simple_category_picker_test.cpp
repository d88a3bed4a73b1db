/*
 * Drives the category picker and the dialog that names a new category with key events, text
 * changes and clicks, then checks the rows, the highlight and the answers. A test opens the picker
 * through one helper, which shows it modally and keeps the pending answer, and reads the rows back
 * as plain labels. The picker's two callbacks only note the names they are given, so nothing is
 * created or deleted behind the dialog; a test that needs a changed list hands it over itself.
 */
#include "catalogue_ui_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "features/catalogue/ui/add_edit_product/simple_category_picker.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

class CategoryPickerTest : public CatalogueUiFixture
{
protected:
    SimpleCategoryPickerDialog *openPicker(const QStringList &categories, QHash<QString, int> counts = {},
                                           const QString &current = QString())
    {
        // The delete callback comes first and the create callback second. Both take a single name,
        // so swapping them would still compile and only the lists would show it.
        auto *picker = new SimpleCategoryPickerDialog(
            categories, counts, current, [this](const QString &name) { deleted << name; },
            [this](const QString &name) { created << name; }, host);
        // The task is still open when showModal returns, because nothing has been chosen yet. It
        // is kept so that a test can read the answer later.
        answer = picker->showModal(host);
        settle();
        return picker;
    }
    static QStringList labels(SimpleCategoryPickerDialog *picker)
    {
        QStringList out;
        // The create row counts as a row here, so it appears in the labels after the matching
        // categories.
        for (QWidget *row : picker->rows())
            out << SimpleCategoryPickerDialog::rowLabel(row);
        return out;
    }

    QStringList deleted;
    QStringList created;
    // syncWait takes the task by move, so a test can read the answer once.
    QCoro::Task<std::optional<QVariant>> answer;
};

TEST_F(CategoryPickerTest, SearchListsMatchesAndOffersToCreateOnlyANewName)
{
    SimpleCategoryPickerDialog *picker =
        openPicker({u"Beverages"_s, u"Hot Beverages"_s, u"Snacks"_s});
    QTest::keyClicks(picker->searchField(), u"bev"_s);
    settle();
    // The match ignores case and may lie inside a name, which is why "bev" also finds Hot
    // Beverages. No category is named exactly "bev", so the create row follows.
    EXPECT_EQ(labels(picker), (QStringList{u"Beverages"_s, u"Hot Beverages"_s, u"Create \"bev\""_s}));
    // Trimmed and without regard to case, both queries equal an existing name, so no create row is
    // offered. Hot Beverages stays because it still contains the text.
    for (const QString &query : {u"beverages"_s, u"  BEVERAGES "_s}) {
        picker->searchField()->setText(query);
        settle();
        EXPECT_EQ(labels(picker), (QStringList{u"Beverages"_s, u"Hot Beverages"_s}));
    }
    // A search of blanks filters nothing and offers nothing to create: all three categories are
    // back.
    picker->searchField()->setText(u"   "_s);
    settle();
    EXPECT_EQ(labels(picker).size(), 3);
    EXPECT_FALSE(picker->showCreateRow());
}

TEST_F(CategoryPickerTest, EmptyBlockSaysWhyThereIsNoRow)
{
    SimpleCategoryPickerDialog *picker = openPicker({});
    EXPECT_EQ(picker->emptyTitle(), u"NO CATEGORIES YET"_s);
    // The event goes straight to the handler because its return value, whether the key was used,
    // is what is checked.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    EXPECT_FALSE(picker->handleKeyEvent(&down)); // no row: every key is passed on
    picker->searchField()->setText(u"  "_s);
    EXPECT_EQ(picker->emptyTitle(), u"NO MATCHES"_s);
}

TEST_F(CategoryPickerTest, ArrowsWrapTypingStartsOverAndEnterOnCreateRunsTheAction)
{
    SimpleCategoryPickerDialog *picker = openPicker({u"Breads"_s, u"Starters"_s});
    QLineEdit *field = picker->searchField();
    // The highlight starts on row 0 of two, so Up wraps to row 1 and Down wraps back to 0.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(picker->highlightedIndex(), 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(picker->highlightedIndex(), 0);
    QTest::keyClick(field, Qt::Key_Down, Qt::NoModifier);
    // The last argument marks the event as an auto-repeat. The fresh press before it moved to row
    // 1; had the repeat counted too, the highlight would have wrapped to 0.
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(field, &held); // a repeat of a held key does not move again
    EXPECT_EQ(picker->highlightedIndex(), 1);
    // Both Breads and Starters contain an "s", so row 1 still exists after typing. The 0 therefore
    // comes from the highlight starting over, not from a shorter list.
    QTest::keyClicks(field, u"s"_s);
    EXPECT_EQ(picker->highlightedIndex(), 0);

    field->setText(u" Soups "_s);
    QTest::keyClick(field, Qt::Key_Up); // to the create row, the last one
    EXPECT_EQ(picker->highlightedIndex(), 0);
    QTest::keyClick(field, Qt::Key_Return);
    // The callback gets the name without its outer blanks, and has run by the time the key press
    // returns.
    EXPECT_EQ(created, QStringList{u"Soups"_s});
}

TEST_F(CategoryPickerTest, BinOnlyOnTheHighlightedRowAndNeverOnUncategorized)
{
    SimpleCategoryPickerDialog *picker =
        openPicker({u"Uncategorized"_s, u"Starters"_s, u"Soups"_s}, {{u"Starters"_s, 3}});
    // Row 0 is highlighted on opening, so it is the name Uncategorized that keeps the bin away.
    // The next row has none merely because it is not highlighted yet.
    EXPECT_FALSE(SimpleCategoryPickerDialog::rowHasBin(picker->rows().at(0)));
    EXPECT_FALSE(SimpleCategoryPickerDialog::rowBin(picker->rows().at(0)));
    EXPECT_FALSE(SimpleCategoryPickerDialog::rowHasBin(picker->rows().at(1)));
    QTest::keyClick(picker->searchField(), Qt::Key_Down);
    EXPECT_TRUE(SimpleCategoryPickerDialog::rowHasBin(picker->rows().at(1)));
    EXPECT_FALSE(SimpleCategoryPickerDialog::rowHasBin(picker->rows().at(2)));

    // Cancel deletes nothing; Delete runs the action and the picker stays open.
    picker->confirmDeleteCategory(u"Starters"_s);
    settle();
    KavrelDialogShell *confirm = openShell(u"deleteCategoryDialog"_s);
    ASSERT_TRUE(confirm);
    confirm->findChild<FlatDialogButton *>(u"cancel"_s)->click();
    settle();
    EXPECT_TRUE(deleted.isEmpty());
    // This time the deletion starts from the row's own bin, which leads to the same confirmation.
    // The bin is there because Starters is still highlighted after the cancel.
    qobject_cast<KitButton *>(SimpleCategoryPickerDialog::rowBin(picker->rows().at(1)))->click();
    settle();
    openShell(u"deleteCategoryDialog"_s)->findChild<FlatDialogButton *>(u"confirm"_s)->click();
    settle();
    EXPECT_EQ(deleted, QStringList{u"Starters"_s});
    EXPECT_TRUE(picker->isVisible());
    // The callback only noted the name, so the test plays the owner and passes the list as it is
    // after the deletion, with the 3 products of Starters now counted under Uncategorized.
    picker->setCategories({u"Uncategorized"_s, u"Soups"_s}, {{u"Uncategorized"_s, 3}});
    EXPECT_EQ(labels(picker), (QStringList{u"Uncategorized"_s, u"Soups"_s}));
}

TEST_F(CategoryPickerTest, EnterAnswersTheHighlightedCategory)
{
    SimpleCategoryPickerDialog *picker = openPicker({u"Breads"_s, u"Starters"_s});
    QTest::keyClick(picker->searchField(), Qt::Key_Down);
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    settle();
    // Checked before waiting, so that a dialog that did not answer fails here instead of leaving
    // syncWait with a task nobody completes.
    ASSERT_TRUE(answer.isReady());
    const std::optional<QVariant> chosen = syncWait(std::move(answer));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->toString(), u"Starters"_s);
}

TEST_F(CategoryPickerTest, NewCategoryNameCountsTrimmedCharactersUpToFifty)
{
    struct Case
    {
        QString text;
        QString counter;
        bool enabled;
    };
    // The counter shows the trimmed length: "  Beverages  " has 13 characters and counts 9. A name
    // of 51 is neither cut nor hidden, it shows as 51 / 50 and turns the button off. Zero after
    // trimming turns it off as well.
    const Case cases[] = {{QString(), u"0 / 50"_s, false},
                          {u"   "_s, u"0 / 50"_s, false},
                          {u"  Beverages  "_s, u"9 / 50"_s, true},
                          {QString(50, u'a'), u"50 / 50"_s, true},
                          {QString(51, u'a'), u"51 / 50"_s, false}};
    auto *dialog = new SimpleNewCategoryDialog(QString(), host);
    QCoro::Task<std::optional<QVariant>> result = dialog->showModal(host);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        dialog->field()->setText(c.text);
        EXPECT_EQ(dialog->counterText(), c.counter);
        EXPECT_EQ(dialog->createButton()->isInteractive(), c.enabled);
    }
    // A click on the button while the name is too long must not answer the dialog, so it is still
    // visible and can take the valid name next.
    dialog->field()->setText(QString(51, u'a'));
    dialog->createButton()->click();
    EXPECT_TRUE(dialog->isVisible());
    dialog->field()->setText(u"  Beverages "_s);
    dialog->createButton()->click();
    settle();
    ASSERT_TRUE(result.isReady());
    EXPECT_EQ(syncWait(std::move(result))->toString(), u"Beverages"_s);
}
