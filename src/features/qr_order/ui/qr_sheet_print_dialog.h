#pragma once

#include "features/qr_order/qr_table_sheet.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// Hands table QR sheets to the system print dialog: completes when the dialog closes, after the
// sheets went to the printer (or to the PDF file chosen there) when it was accepted. Throws
// AppException when the pages cannot be painted. The settings section calls it; tests record it.
using QrSheetPrintDialog =
    std::function<QCoro::Task<>(QWidget *parent, QString title, QList<QrTableSheet::Sheet> sheets)>;

namespace QrSheetPrinting {
// The system print dialog over `parent`; the chosen printer is painted by QrTableSheet.
[[nodiscard]] QrSheetPrintDialog systemPrintDialog();
} // namespace QrSheetPrinting
