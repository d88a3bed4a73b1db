/*
 * Turns a file dialog's signals into one awaitable answer, with a shared list carrying the paths
 * from the selection handler to the resumed coroutine.
 */
#include "design/dialogs/file_dialog_answer.h"

#include "core/utils/signal_await.h"

#include <QFileDialog>
#include <QPointer>

#include <memory>

QCoro::Task<QStringList> fileDialogAnswer(QFileDialog *dialog)
{
    auto chosen = std::make_shared<QStringList>();
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [chosen](const QStringList &files) { *chosen = files; });
    QPointer<QFileDialog> guard(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const std::optional<int> result = co_await SignalAwait(dialog, &QDialog::finished);
    if (guard)
        guard->deleteLater();
    // An empty result also differs from Accepted, so it gives no paths, just as a cancel does.
    if (result != QDialog::Accepted)
        co_return {};
    co_return *chosen;
}
