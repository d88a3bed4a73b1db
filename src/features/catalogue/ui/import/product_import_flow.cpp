/*
 * Runs the Menu tab's imports as coroutines on the product list screen. install() registers the
 * entry point and the file pickers; the information dialog answers with a word that selects the
 * sheet or the PDF source, and both go through runImport(), which gets a preview, has it reviewed
 * and reports the outcome. The screen can be destroyed while a coroutine waits, so code that needs
 * it after a wait holds a QPointer and checks it first.
 */
#include "features/catalogue/ui/import/product_import_flow.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/file_dialog_answer.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/widgets/themed_label.h"
#include "features/catalogue/import/import_format_exception.h"
#include "features/catalogue/import/product_import_service.h"
#include "features/catalogue/ui/catalogue_look.h"
#include "features/catalogue/ui/import/scaled_import_preview_dialog.h"
#include "features/catalogue/ui/product_list_screen.h"
#include "features/catalogue/ui/product_list_screen_state.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

using namespace Qt::StringLiterals;
using CatalogueLook::pt;
using CatalogueLook::px;

namespace {

constexpr AppIcon downloadIcon{0xe2c4}; // file_download
constexpr AppIcon pdfIcon{0xe415};      // picture_as_pdf

// Holds an empty function until setSaveFilePicker() is called, so a caller has to test it before
// calling it.
ProductImportFlow::SaveFilePicker &savePicker()
{
    static ProductImportFlow::SaveFilePicker picker;
    return picker;
}

// The list is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle while the dialog is open. The extensions "xlsx" and "csv" give the filter
// "Menu files (*.xlsx *.csv)".
QCoro::Task<std::optional<PickedFile>> openWithDialog(QStringList extensions)
{
    QStringList patterns;
    for (const QString &extension : std::as_const(extensions))
        patterns.append(u"*."_s + extension);
    auto *dialog = new QFileDialog(QApplication::activeWindow(), u"Choose a file to import"_s);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(u"Menu files (%1)"_s.arg(patterns.join(u' ')));
    dialog->setWindowModality(Qt::ApplicationModal);
    const QStringList chosen = co_await fileDialogAnswer(dialog);
    // An empty selection means the dialog was dismissed, which is passed on as no file and not as
    // an error.
    if (chosen.isEmpty())
        co_return std::nullopt;
    const QString path = chosen.constFirst();
    co_return PickedFile{path, QFileInfo(path).fileName()};
}

QCoro::Task<std::optional<QString>> saveWithDialog(QString suggested)
{
    auto *dialog = new QFileDialog(QApplication::activeWindow(), u"Save the sample file"_s);
    // Save mode accepts a name that doesn't exist yet, and by default QFileDialog asks before an
    // existing file is replaced.
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(suggested);
    dialog->setWindowModality(Qt::ApplicationModal);
    const QStringList chosen = co_await fileDialogAnswer(dialog);
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.constFirst();
}

// "Import Items": the sample file, a sheet import or a PDF import. Closes with "file" or "pdf".
class ImportInfoDialog final : public KavrelDialogShell
{
public:
    // Import File and Import from PDF close the dialog with a word that showImportInfo() compares,
    // so the spellings must match there. Sample File leaves it open, so an import can follow the
    // download.
    ImportInfoDialog(ProductListScreen &screen, QWidget *parent)
        : KavrelDialogShell(u"Import Items"_s, parent)
    {
        setObjectName(u"importInfoDialog"_s);
        auto *column = new QVBoxLayout(body());
        column->setContentsMargins(qRound(px(24)), qRound(px(20)), qRound(px(24)), qRound(px(20)));
        column->setSpacing(qRound(px(8)));
        auto *lead = new ThemedLabel(u"Import your menu items from an Excel/CSV file, or straight "
                                     "from a PDF menu or price list."_s,
                                     &AppSemanticColors::textPrimary, body());
        lead->setWordWrap(true);
        lead->setTextStyle(pt(15), 500);
        column->addWidget(lead);
        auto *hint = new ThemedLabel(
            u"Download the sample file to follow the correct format before importing."_s,
            &AppSemanticColors::textSecondary, body());
        hint->setWordWrap(true);
        hint->setTextStyle(pt(13), 400);
        column->addWidget(hint);
        column->addSpacing(qRound(px(12)));

        auto *row = new QHBoxLayout;
        row->setSpacing(qRound(px(10)));
        auto *sample = new FlatDialogButton(u"Sample File"_s, FlatDialogButton::Secondary, body());
        sample->setObjectName(u"sampleFile"_s);
        sample->setIcon(downloadIcon);
        QPointer<ProductListScreen> target(&screen);
        // The returned task is dropped: a QCoro task starts at once and runs on without its
        // handle, so the tap returns while the save dialog is still open. That lets the screen go
        // away before a later tap, hence the guarded pointer.
        sample->setOnTap([target] {
            if (target)
                ProductImportFlow::downloadSampleFile(*target);
        });
        auto *file = new FlatDialogButton(u"Import File"_s, FlatDialogButton::Primary, body());
        file->setObjectName(u"importFile"_s);
        file->setIcon(CatalogueIcons::upload);
        file->setOnTap([this] { closeWith(u"file"_s); });
        row->addWidget(sample, 1);
        row->addWidget(file, 1);
        column->addLayout(row);
        auto *pdf = new FlatDialogButton(u"Import from PDF"_s, FlatDialogButton::Secondary, body());
        pdf->setObjectName(u"importPdf"_s);
        pdf->setIcon(pdfIcon);
        pdf->setOnTap([this] { closeWith(u"pdf"_s); });
        column->addWidget(pdf);
    }

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override
    {
        // Only the height comes from the base class. The width is 442 (520 scaled by 0.85), or the
        // room's own width when that is smaller, such as 400.
        const QSize natural = KavrelDialogShell::panelSize(room);
        return QSize(std::min(qRound(px(520)), room.width()), std::min(natural.height(), room.height()));
    }
};

} // namespace

// Replaces the picker for the whole process. install() calls this too, so a substitute has to be
// set after install().
void ProductImportFlow::setSaveFilePicker(SaveFilePicker picker)
{
    savePicker() = std::move(picker);
}

void ProductImportFlow::install()
{
    ProductListScreen::setImportAction([](ProductListScreen &screen) { showImportInfo(screen); });
    ProductImportService::setOpenFilePicker(openWithDialog);
    setSaveFilePicker(saveWithDialog);
}

QCoro::Task<> ProductImportFlow::showImportInfo(ProductListScreen &screen)
{
    QPointer<ProductListScreen> self(&screen);
    auto *dialog = new ImportInfoDialog(screen, screen.window());
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(&screen);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // Ends the flow when the dialog gave no answer or the screen was destroyed while it was open.
    if (!self || !answer)
        co_return;
    if (answer->toString() == u"file"_s) {
        QCoro::Task<> importing = importProducts(*self);
        co_await std::move(importing);
    } else if (answer->toString() == u"pdf"_s) {
        QCoro::Task<> importing = importProductsFromPdf(*self);
        co_await std::move(importing);
    }
}

QCoro::Task<> ProductImportFlow::importProducts(ProductListScreen &screen)
{
    // The source is handed over as a function and not as a running task, so runImport() starts it
    // inside its own try block and can turn its exceptions into a notice.
    Pick pick = [] { return ProductImportService::pickAndBuildPreview(); };
    QCoro::Task<> running = runImport(screen, std::move(pick));
    co_await std::move(running);
}

QCoro::Task<> ProductImportFlow::importProductsFromPdf(ProductListScreen &screen)
{
    Pick pick = [] { return ProductImportService::pickAndBuildPreviewFromPdf(); };
    QCoro::Task<> running = runImport(screen, std::move(pick));
    co_await std::move(running);
}

// Shared by both sources. The pick is taken by value so that the function object, with anything it
// captured, lives as long as the picking it started.
QCoro::Task<> ProductImportFlow::runImport(ProductListScreen &screen, Pick pick)
{
    QPointer<ProductListScreen> self(&screen);
    std::optional<ImportPreview> preview;
    QString failure;
    // The handlers only note the message, since the screen may be gone by now; it is shown after
    // the check below. A format error brings its own text, while any other exception gets the
    // general one.
    try {
        QCoro::Task<std::optional<ImportPreview>> picking = pick();
        preview = co_await std::move(picking);
    } catch (const ImportFormatException &error) {
        failure = error.message();
    } catch (...) {
        failure = QString::fromUtf8(UnreadableMessage);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        self->showNotice(failure);
        co_return;
    }
    // Neither a failure nor a preview: the pick ended without a file to import, so no notice
    // appears.
    if (!preview)
        co_return;
    const ImportPreview shown = *preview;
    QCoro::Task<std::optional<ImportResult>> reviewing =
        ScaledImportPreviewDialog::show(self.data(), shown);
    const std::optional<ImportResult> result = co_await std::move(reviewing);
    // Without a result nothing is reported and the list isn't reloaded.
    if (!self || !result)
        co_return;
    self->showNotice(importSummaryText(result->created, result->updated));
    // Loads the list again so that it reflects the created and updated products.
    self->state()->load();
}

// 3 and 0 give "3 items imported successfully", 0 and 2 give "2 items updated", 3 and 2 give "3
// new, 2 updated". With both at 0 the first test applies: "0 items imported successfully".
QString ProductImportFlow::importSummaryText(int created, int updated)
{
    if (updated == 0)
        return u"%1 items imported successfully"_s.arg(created);
    if (created == 0)
        return u"%1 items updated"_s.arg(updated);
    return u"%1 new, %2 updated"_s.arg(created).arg(updated);
}

QCoro::Task<> ProductImportFlow::downloadSampleFile(ProductListScreen &screen)
{
    QPointer<ProductListScreen> self(&screen);
    // The information dialog stays open: its toasts show over it.
    const auto toast = [&self](const QString &text) {
        // Looked up for every toast, because the dialog may have been closed while the save dialog
        // was open; the screen is then used instead. The calls come before the wait or after the
        // check of self, so the fallback isn't null.
        QWidget *over = QApplication::activeModalWidget();
        ScaledAppToast::show(over ? over : self.data(), text, ToastType::info);
    };
    // The sample is read before a path is asked for, so a resource that can't be opened is
    // reported without making the user choose a place first.
    QFile asset(QString::fromLatin1(SampleSheetResource));
    if (!asset.open(QIODevice::ReadOnly)) {
        toast(u"Download failed"_s);
        co_return;
    }
    const QByteArray bytes = asset.readAll();
    std::optional<QString> path;
    if (savePicker()) {
        QCoro::Task<std::optional<QString>> choosing = savePicker()(QString::fromLatin1(SampleFileName));
        path = co_await std::move(choosing);
    }
    if (!self)
        co_return;
    // Also reached when no picker is set, as the path then stays empty.
    if (!path) {
        toast(u"Download cancelled"_s);
        co_return;
    }
    // QSaveFile writes to a temporary file and puts it in place only on commit(). The chain
    // commits only after the full length was written; a short write leaves an existing file at
    // that path as it was.
    QSaveFile out(*path);
    const bool written = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size()
                         && out.commit();
    toast(written ? u"File saved successfully"_s : u"Download failed"_s);
}
