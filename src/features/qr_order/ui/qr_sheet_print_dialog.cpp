#include "features/qr_order/ui/qr_sheet_print_dialog.h"

#include "core/utils/signal_await.h"

#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <memory>

QrSheetPrintDialog QrSheetPrinting::systemPrintDialog()
{
    return [](QWidget *parent, QString title,
              QList<QrTableSheet::Sheet> sheets) -> QCoro::Task<> {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(title);
        // Not deleted on close: that deletion would come before the queued answer and drop it,
        // and the wait would never end.
        QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), parent);
        dialog->setWindowTitle(title);
        dialog->open();
        const std::optional<int> result = co_await SignalAwait(dialog.data(), &QDialog::finished);
        if (dialog)
            dialog->deleteLater();
        if (result != QDialog::Accepted)
            co_return;
        // The same painter as the PDF: a printer set to a PDF file gets the same pages.
        QrTableSheet::paint(*printer, sheets);
    };
}
