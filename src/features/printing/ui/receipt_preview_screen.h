#pragma once

#include "core/enums/enums.h"
#include "features/printing/printer_profile.h"
#include "features/printing/ui/receipt_pdf_document.h"
#include "models/receipt_data.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class FlatIconButton;
class PrinterProfileRepository;
class QLabel;
class QScrollArea;
class ReceiptPaperFrame;
class ReceiptPrintQueue;

// The system print dialog shown over `parent`: when the user confirms, the document goes to the
// chosen printer (or PDF file). Completes when the dialog has closed; throws AppException when
// the document could not be printed.
using ReceiptPrintDialog =
    std::function<QCoro::Task<>(QWidget *parent, ReceiptPdfDocument document)>;

// What the preview reaches outside itself; unset parts are the process-wide ones.
struct ReceiptPreviewDependencies
{
    PrinterProfileRepository *profiles = nullptr;
    ReceiptPrintQueue *queue = nullptr;
    ReceiptPrintDialog printDialog; // Qt's QPrintDialog when empty
};

// The on-screen picture of one print job: the text the receipt printer would get, on a paper
// sheet with a torn edge, with "Direct Print" (the default printer again) and "Print" (the
// system print dialog). It is the fallback of every print; the caller pushes it as a page of
// the current tab's stack and nothing is returned. The layout starts at the default 80 mm and
// follows the default printer's capabilities once they have been looked up.
class ReceiptPreviewScreen final : public QWidget
{
    Q_OBJECT
public:
    // Sheet widths in logical pixels: above 58 mm paper, and 58 mm or less.
    static constexpr int WideSheet = 420;
    static constexpr int NarrowSheet = 320;

    ReceiptPreviewScreen(ReceiptType type, ReceiptData data,
                         ReceiptPreviewDependencies dependencies = {}, QWidget *parent = nullptr);

    // Pushes a preview onto the navigator (a page stack), or lays it over the whole anchor when
    // it is no stack; completes when the preview has been closed.
    static QCoro::Task<> open(QWidget *navigator, ReceiptType type, ReceiptData data,
                              ReceiptPreviewDependencies dependencies = {});

    [[nodiscard]] ReceiptType receiptType() const { return m_type; }
    [[nodiscard]] const ReceiptData &data() const { return m_data; }
    [[nodiscard]] const PrinterCapabilities &capabilities() const { return m_capabilities; }
    [[nodiscard]] bool isLoaded() const { return m_loaded; }
    [[nodiscard]] QString title() const;

    // The receipt text of the screen's type at the current characters per line.
    [[nodiscard]] QString buildReceipt() const;
    // Whether the logo is drawn above the text: not for a bare KOT, only with raster-logo
    // support and a logo path.
    [[nodiscard]] bool showsLogo() const;
    [[nodiscard]] ReceiptPaperFrame *paperFrame() const { return m_frame; }

    // Looks up the default printer's capabilities and lays the receipt out again; a failed
    // look-up keeps the default 80 mm layout.
    void loadDefaultProfileCapabilities();
    // Sends the job to the default printer again and tells the outcome in a toast.
    QCoro::Task<> directPrint();
    // Prints the text through the system print dialog.
    QCoro::Task<> printWithDialog();
    // Closes the page (the back button); nothing is stored and no print is cancelled.
    void closePage();

    // Qt's print dialog.
    [[nodiscard]] static ReceiptPrintDialog systemPrintDialog();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    [[nodiscard]] bool navigatorShown() const;
    [[nodiscard]] QWidget *toastContext() const;
    PrinterProfileRepository &profiles() const;
    ReceiptPrintQueue &queue() const;

    ReceiptType m_type;
    ReceiptData m_data;
    ReceiptPreviewDependencies m_deps;
    PrinterCapabilities m_capabilities;
    bool m_loaded = false;
    QPointer<QWidget> m_navigator;
    QLabel *m_title;
    FlatIconButton *m_direct;
    FlatIconButton *m_print;
    QScrollArea *m_scroll;
    ReceiptPaperFrame *m_frame = nullptr;
};
