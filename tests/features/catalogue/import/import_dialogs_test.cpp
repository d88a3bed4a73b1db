/*
 * Runs the product import against a real list screen and its dialogs, with file pickers, toast
 * timers and animations replaced so that nothing waits for a person. A typical test starts the
 * import as a coroutine, lets settle() turn the event loop until the review dialog is up, clicks a
 * button and then reads the notice bar, the toasts or the stored products. Commits end on a
 * worker, so those tests wait for the task to be ready instead of counting loop rounds.
 */
#include "import_fixture.h"

#include "core/theme/theme_controller.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/catalogue/import/import_format_exception.h"
#include "features/catalogue/ui/catalogue_ui_dependencies.h"
#include "features/catalogue/ui/import/product_import_flow.h"
#include "features/catalogue/ui/import/scaled_import_preview_dialog.h"
#include "features/catalogue/ui/product_list_screen.h"
#include "features/catalogue/ui/product_list_screen_state.h"

#include <QApplication>
#include <QListView>
#include <QPointer>
#include <QTest>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

class ImportDialogs : public ImportFixture
{
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        ThemeController::instance().setThemeMode(AppThemeMode::light);
        // The callback is dropped, so timed toast steps never run and toasts() can still find the
        // message later.
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        CatalogueUiDependencies::set({products.get(), [] { return false; }});
        // Captures this, so the picker must not outlive the fixture. It records the suggested name
        // and answers with savePath, where an empty value means that the person cancelled.
        ProductImportFlow::setSaveFilePicker([this](QString suggested) -> QCoro::Task<std::optional<QString>> {
            suggestedNames.append(suggested);
            std::optional<QString> answer = savePath;
            co_return answer;
        });
        host = new QWidget;
        host->resize(1280, 800);
        screen = new ProductListScreen(0, host);
        screen->setGeometry(host->rect());
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    }
    void TearDown() override
    {
        delete host.data();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->deleteLater();
        // deleteLater() only queues the deletion. Sending those events here removes the windows
        // now; otherwise a leftover dialog or toast could be found by reviewDialog() or toasts()
        // in the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ProductImportFlow::setSaveFilePicker({});
        ScaledAppToast::setScheduler({});
        CatalogueUiDependencies::set({});
        ImportFixture::TearDown();
    }
    // processEvents() handles what is queued and returns without waiting. Several rounds are
    // needed because handling one event may queue another, as when a coroutine resumes and opens a
    // dialog.
    static void settle(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i)
            QCoreApplication::processEvents();
    }
    // Hidden dialogs are passed over, since a closed one may exist until its deletion is
    // processed. The result is null when no review is open.
    static ScaledImportPreviewDialog *reviewDialog()
    {
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *d = qobject_cast<ScaledImportPreviewDialog *>(w); d && d->isVisible())
                return d;
        }
        return nullptr;
    }
    // Visibility is not checked, so earlier toasts that still exist are listed too. After several
    // toasts a test should look for a text with contains() and not compare the whole list.
    static QStringList toasts()
    {
        QStringList out;
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *toast = qobject_cast<ScaledAppToast *>(w))
                out << toast->message();
        }
        return out;
    }
    static void click(FlatDialogButton *button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Starts an import of this preview on the screen; the review dialog opens.
    QCoro::Task<> startImport(ImportPreview preview)
    {
        // The coroutine reads preview from the lambda's capture, which lives in the lambda object
        // and not in the coroutine frame. That object is moved into runImport() because it has to
        // exist until the coroutine has finished.
        ProductImportFlow::Pick pick = [preview]() -> QCoro::Task<std::optional<ImportPreview>> {
            co_return preview;
        };
        return ProductImportFlow::runImport(*screen, std::move(pick));
    }
    // Rows are compared with the stored products, so a product that should count as an update has
    // to be saved before this call.
    ImportPreview previewOf(const QList<ImportRow> &rows, QList<ImportRowIssue> issues = {})
    {
        return ProductImportService::buildPreviewFromRows(rows, std::move(issues));
    }

    QPointer<QWidget> host;
    ProductListScreen *screen = nullptr;
    std::optional<QString> savePath;
    QStringList suggestedNames;
};

// The short form needs both counts above zero. Updates alone get their own wording, and 0 and 0
// falls through to the imported one.
TEST(ImportSummaryText, Wording)
{
    EXPECT_EQ(ProductImportFlow::importSummaryText(2, 1), u"2 new, 1 updated"_s);
    EXPECT_EQ(ProductImportFlow::importSummaryText(0, 1), u"1 items updated"_s);
    EXPECT_EQ(ProductImportFlow::importSummaryText(12, 0), u"12 items imported successfully"_s);
    EXPECT_EQ(ProductImportFlow::importSummaryText(0, 0), u"0 items imported successfully"_s);
}

TEST_F(ImportDialogs, PickingFailuresShowInTheNoticeBar)
{
    struct Case
    {
        const char *name;
        std::function<void()> fail;
        QString notice;
    };
    // The closed dialog comes first, while the notice bar is still empty. A format exception shows
    // its own message; the text of the other error, "not UTF-8", is replaced by a general notice.
    const Case cases[] = {
        {"closed dialog", [] {}, QString()},
        {"format", [] { throw ImportFormatException(u"This file is empty."_s); }, u"This file is empty."_s},
        {"other", [] { throw std::runtime_error("not UTF-8"); },
         u"Could not read that file — please check it and try again."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // fail() throws inside the coroutine, so the exception is stored in the task and appears
        // where the task is awaited, not where the pick is called.
        ProductImportFlow::Pick pick = [fail = c.fail]() -> QCoro::Task<std::optional<ImportPreview>> {
            fail();
            co_return std::nullopt;
        };
        syncWait(ProductImportFlow::runImport(*screen, std::move(pick)));
        EXPECT_EQ(screen->noticeText(), c.notice);
        EXPECT_EQ(reviewDialog(), nullptr);
    }
}

TEST_F(ImportDialogs, EverySkippedRowDisablesConfirm)
{
    auto running = startImport(previewOf({}, {{2, u"Missing price"_s}, {3, u"Missing price"_s},
                                              {5, u"Missing product name"_s}}));
    settle();
    ScaledImportPreviewDialog *dialog = reviewDialog();
    ASSERT_NE(dialog, nullptr);
    const QStringList texts = dialog->reviewTexts();
    for (const QString &expected : {u"0 new"_s, u"0 updating"_s, u"3 skipped"_s,
                                    u"Nothing could be imported — every row had a problem, listed below."_s,
                                    u"SKIPPED ROWS"_s, u"Row 5: Missing product name"_s})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    EXPECT_FALSE(dialog->confirmButton()->isInteractive());
    click(dialog->cancelButton());
    settle();
    EXPECT_EQ(screen->noticeText(), QString());
    EXPECT_TRUE(products->getAll().isEmpty());

    // No rows and no issues, as from a file with just a header. It gets a different text, and no
    // skipped count is shown.
    auto header = startImport(previewOf({}));
    settle();
    dialog = reviewDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->reviewTexts().contains(u"This file has no items to import."_s));
    EXPECT_FALSE(dialog->reviewTexts().contains(u"0 skipped"_s));
    click(dialog->cancelButton());
    settle();
}

TEST_F(ImportDialogs, ConfirmCommitsWithProgressThenSummarises)
{
    // Stored before the preview is built, so the imported Tea in Drinks is an update from 15 to
    // 18. It also makes Drinks a known category, which leaves Snacks as the one to create.
    products->save(Product(u"Tea"_s, 15, u"Drinks"_s, u"Food"_s, FoodType::veg));
    ImportRow stocked = row(u"Samosa"_s, 20, u"Snacks"_s);
    stocked.stockQuantity = 40;
    auto running = startImport(
        previewOf({stocked, row(u"Lassi"_s, 60, u"Drinks"_s), row(u"Tea"_s, 18, u"Drinks"_s)}));
    settle();
    ScaledImportPreviewDialog *dialog = reviewDialog();
    ASSERT_NE(dialog, nullptr);
    const QStringList texts = dialog->reviewTexts();
    EXPECT_TRUE(texts.contains(u"2 new"_s));
    EXPECT_TRUE(texts.contains(u"1 updating"_s));
    EXPECT_TRUE(texts.contains(u"New categories will be created: Snacks"_s));
    EXPECT_TRUE(texts.contains(u"Samosa · Stock: 40"_s));
    EXPECT_TRUE(texts.contains(u"₹18.00"_s));
    EXPECT_TRUE(dialog->confirmButton()->isInteractive());

    // The commit is saved as one batch: the open list reloads once for it (and once more when
    // the import's summary is shown), not once per product.
    int reloads = 0;
    QObject::connect(screen->state(), &ProductListScreenState::changed, [&] { ++reloads; });
    // The loop is not turned between the click and the next checks, so they see the state that the
    // click itself set.
    click(dialog->confirmButton());
    // Before the first product is saved the view reads 0 of 1.
    EXPECT_TRUE(dialog->state().importing);
    EXPECT_EQ(dialog->progressText(), u"0 of 1"_s);
    // The batch is committed by a worker: the loop turns until it lands.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }, 10000));
    EXPECT_EQ(screen->noticeText(), u"2 new, 1 updated"_s);
    settle();
    EXPECT_LE(reloads, 2);
    EXPECT_EQ(screen->state()->allProducts().size(), 3);
    EXPECT_DOUBLE_EQ(products->findByNameAndCategory(u"Tea"_s, u"Drinks"_s)->price, 18);
}

// At the 20,000-row cap the review is one list view over the preview: the dialog holds a handful
// of widgets whatever the number of lines, shows the first lines at the top and reaches the last.
TEST_F(ImportDialogs, ReviewAtTheRowCapIsOneListOfLines)
{
    ImportPreview preview;
    for (int i = 0; i < 16000; ++i) {
        Product product(u"Dish %1"_s.arg(i), 100 + i % 50, u"Category %1"_s.arg(i % 30), u"Food"_s,
                        FoodType::veg);
        // Just Dish 0 tracks inventory, although each new product holds 12; its line is expected
        // to show the stock.
        product.trackInventory = i == 0;
        product.stockQuantity = 12;
        preview.newProducts.append(product);
    }
    for (int i = 0; i < 3000; ++i)
        preview.updates.append(
            {Product(u"Stored %1"_s.arg(i), 80, u"Mains"_s, u"Food"_s, FoodType::veg)});
    // Sheet row 1 is the header and the 19000 products take rows 2 to 19001, so the issues run
    // from 19002 to 20001.
    for (int i = 0; i < 1000; ++i)
        preview.issues.append({qsizetype(19002 + i), u"Missing price"_s});
    auto running = startImport(preview);
    settle();
    ScaledImportPreviewDialog *dialog = reviewDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_LT(dialog->findChildren<QWidget *>().size(), 200);
    auto *list = dialog->findChild<QListView *>(u"importReviewList"_s);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 1 + 16000 + 1 + 3000 + 1 + 1000);
    list->viewport()->repaint();
    EXPECT_EQ(list->indexAt(QPoint(4, 4)).data().toString(), u"NEW ITEMS"_s);
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), u"Dish 0 · Stock: 12"_s);
    list->scrollToBottom();
    settle();
    const QModelIndex last = list->indexAt(QPoint(4, list->viewport()->height() - 4));
    EXPECT_EQ(last.row(), list->model()->rowCount() - 1);
    EXPECT_EQ(last.data().toString(), u"Row 20001: Missing price"_s);
    // The list now shows its end, yet the texts must include Stored 2999, a thousand lines further
    // up: reviewTexts() covers lines that are not on screen.
    const QStringList texts = dialog->reviewTexts();
    for (const QString &expected : {u"16000 new"_s, u"3000 updating"_s, u"1000 skipped"_s,
                                    u"UPDATING EXISTING ITEMS"_s, u"Stored 2999"_s, u"₹80.00"_s})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    EXPECT_TRUE(dialog->confirmButton()->isInteractive());
    click(dialog->cancelButton());
    settle();
    EXPECT_TRUE(running.isReady());
}

TEST_F(ImportDialogs, CancelDuringProgressKeepsWhatWasSaved)
{
    QList<ImportRow> rows;
    for (int i = 0; i < 10; ++i)
        rows.append(row(u"Dish %1"_s.arg(i), 100, u"Mains"_s));
    auto running = startImport(previewOf(rows));
    settle();
    ScaledImportPreviewDialog *dialog = reviewDialog();
    ASSERT_NE(dialog, nullptr);
    click(dialog->confirmButton());
    // One round at a time, so the loop stops soon after the third product and leaves some of the
    // ten unsaved for the cancel to prevent. The limit of 50 rounds keeps a stalled import from
    // hanging the test.
    for (int i = 0; i < 50 && dialog->state().done < 3; ++i)
        settle(1);
    EXPECT_EQ(dialog->progressText(), u"%1 of 10"_s.arg(dialog->state().done));
    auto *cancel = dialog->findChild<FlatDialogButton *>(u"cancelImport"_s);
    click(cancel);
    // The batch is committed by a worker: the loop turns until it lands.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }, 10000));
    const qsizetype saved = products->getAll().size();
    // At least the three already counted as done are kept, and fewer than ten shows that the
    // cancel took effect. The notice then has to report the number really stored.
    EXPECT_GE(saved, 3);
    EXPECT_LT(saved, 10);
    EXPECT_EQ(screen->noticeText(), u"%1 items imported successfully"_s.arg(saved));
}

TEST_F(ImportDialogs, SampleFileDownload)
{
    savePath.reset();
    syncWait(ProductImportFlow::downloadSampleFile(*screen));
    EXPECT_EQ(suggestedNames, QStringList{u"Kavrel_Sample.xlsx"_s});
    EXPECT_EQ(toasts(), QStringList{u"Download cancelled"_s});

    savePath = folder.root() + u"/Kavrel_Sample.xlsx"_s;
    QFile old(*savePath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file that is replaced");
    old.close();
    syncWait(ProductImportFlow::downloadSampleFile(*screen));
    EXPECT_TRUE(toasts().contains(u"File saved successfully"_s)) << toasts().join(u'|').toStdString();
    QFile saved(*savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QFile asset(QString::fromLatin1(ProductImportFlow::SampleSheetResource));
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), asset.readAll());

    // The parent folder does not exist, so the file cannot be opened for writing.
    savePath = folder.root() + u"/missing-folder/x.xlsx"_s;
    syncWait(ProductImportFlow::downloadSampleFile(*screen));
    EXPECT_TRUE(toasts().contains(u"Download failed"_s));
}

TEST_F(ImportDialogs, InformationDialogStartsASheetImport)
{
    pick(u"menu.csv"_s, "Name,Price\nTea,10\n");
    ProductImportFlow::install();
    ProductImportService::setOpenFilePicker([this](QStringList) -> QCoro::Task<std::optional<PickedFile>> {
        std::optional<PickedFile> answer = picked;
        co_return answer;
    });
    auto running = ProductImportFlow::showImportInfo(*screen);
    settle();
    KavrelDialogShell *info = nullptr;
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->objectName() == u"importInfoDialog"_s && w->isVisible())
            info = qobject_cast<KavrelDialogShell *>(w);
    }
    ASSERT_NE(info, nullptr);
    click(info->findChild<FlatDialogButton *>(u"importFile"_s));
    // More rounds than usual: the information dialog is answered, the file is picked and parsed,
    // and the review opens, all one after another.
    settle(10);
    ScaledImportPreviewDialog *dialog = reviewDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->reviewTexts().contains(u"1 new"_s));
    click(dialog->cancelButton());
    settle();
    // The action is held statically and would otherwise stay in force for later tests.
    ProductListScreen::setImportAction({});
}

// A commit that cannot store a single product reaches the person: the dialog closes, the list
// shows the store's error in a toast, and no summary claims items were imported.
TEST_F(ImportDialogs, ACommitThatStoresNothingShowsWhy)
{
    auto running = startImport(previewOf({row(u"Soup"_s, 80, u"Soups"_s)}));
    settle();
    ScaledImportPreviewDialog *dialog = reviewDialog();
    ASSERT_NE(dialog, nullptr);
    const QString noticeBefore = screen->noticeText();
    // Closed after the preview is built and before the click, so the review opens normally and the
    // failure comes from the commit.
    box(ProductService::CategoriesBoxName).close(); // the new category cannot be written
    click(dialog->confirmButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }, 10000));
    settle();
    EXPECT_EQ(reviewDialog(), nullptr);
    ASSERT_EQ(toasts().size(), 1);
    EXPECT_TRUE(toasts().first().contains(u"customCategoriesBox"_s)) << toasts().first().toStdString();
    EXPECT_EQ(screen->noticeText(), noticeBefore);
    // The product itself must be absent too: it is not stored without its category.
    EXPECT_FALSE(products->findByNameAndCategory(u"Soup"_s, u"Soups"_s));
}
