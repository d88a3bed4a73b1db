#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"
#include "features/catalogue/import/import_preview.h"

#include <memory>
#include <optional>

class FlatDialogButton;
class ImportReviewList;
class QLabel;
class QProgressBar;
class QVBoxLayout;

// The state of the review dialog: reviewing until the user confirms, then importing with the
// products handled so far out of the total (never 0).
struct ImportPreviewDialogState
{
    bool importing = false;
    int done = 0;
    int total = 1;
};

// The review of a menu import: count chips, new categories, the new and updated items, skipped
// rows and notes, with Cancel and "Confirm Import"; after confirming, a progress view whose
// Cancel stops the commit before its next product. Not closed by a click outside it and without
// a close button; it closes with the commit's result, or without one from the footer's Cancel.
class ScaledImportPreviewDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    ScaledImportPreviewDialog(ImportPreview preview, QWidget *parent = nullptr);

    // Opens the dialog over the context's window; the commit's result, or none after Cancel.
    static QCoro::Task<std::optional<ImportResult>> show(QWidget *context, ImportPreview preview);

    [[nodiscard]] const ImportPreviewDialogState &state() const { return m_state; }
    [[nodiscard]] FlatDialogButton *confirmButton() const { return m_confirm; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] QString progressText() const;
    // The texts the review shows, top to bottom (for tests and accessibility).
    [[nodiscard]] QStringList reviewTexts() const;


    QCoro::Task<> confirm();

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;
    void closeButtonClicked() override;

private:
    QWidget *buildReview();
    QWidget *buildProgress();
    QWidget *buildFooter();
    QWidget *statChip(const QString &text, const QColor &colour, QWidget *parent);
    void showProgress(int done, int total);

    ImportPreview m_preview;
    ImportPreviewDialogState m_state;
    std::shared_ptr<std::optional<ImportResult>> m_result;
    QWidget *m_review = nullptr;
    ImportReviewList *m_list = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_footer = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_count = nullptr;
    FlatDialogButton *m_confirm = nullptr;
    FlatDialogButton *m_cancel = nullptr;
};
