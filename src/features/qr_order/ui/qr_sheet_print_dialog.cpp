#include "features/qr_order/ui/qr_sheet_print_dialog.h"

#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <qcoro/qcorosignal.h>

#include <memory>

QrSheetPrintDialog QrSheetPrinting::systemPrintDialog()
{
    return [](QWidget *parent, QString title,
              QList<QrTableSheet::Sheet> sheets) -> QCoro::Task<> {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(title);
        QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(title);
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        if (result != QDialog::Accepted)
            co_return;
        // The same painter as the PDF: a printer set to a PDF file gets the same pages.
        QrTableSheet::paint(*printer, sheets);
    };
}
