#pragma once

#include "core/enums/enums.h"
#include "features/printing/print_result.h"
#include "models/receipt_data.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class PrintContext;
class PrinterProfileRepository;
class ReceiptPrintQueue;

// The one place screens ask for a receipt to be printed (smartPrint) and where the shareable PDF
// invoice is made (generateInvoicePdf) and written for sharing (savePdf).
class PdfReceiptService final
{
public:
    static constexpr auto RegularFontAsset = "assets/fonts/Roboto-Regular.ttf";
    static constexpr auto BoldFontAsset = "assets/fonts/Roboto-Bold.ttf";
    static constexpr auto FileName = "receipt.pdf";

    // Where shared invoices are written: a folder of the user's own (created private).
    using FolderSource = std::function<QString()>;

    static PdfReceiptService &instance();
    // Null dependencies: the process-wide ones, looked up at each use. An empty folder source
    // means "share" in the data folder.
    explicit PdfReceiptService(PrinterProfileRepository *profiles = nullptr,
                               ReceiptPrintQueue *queue = nullptr, FolderSource folder = {});

    // Prints on the default printer and answers its result. A print that fails says so on the
    // context ("Could not print on <printer>: <reason>", naming a part that may not have
    // printed, with a retry of the parts that did not print and, apart, one of the parts that
    // may have, worded so the cashier checks the printer first) and then, like a print with no
    // printer set up, opens the preview and completes when it has been closed. With no printer set
    // up the preview stands in for it: the answer is a success. Never fails. `onPrinted` hears the
    // answer of every print of the job the moment it is known: the first before any preview opens
    // (a part that printed counts however the preview is left), then each retry the user makes from
    // the failure message. `retryReceipt`, before a retry, gives what to print again (a kitchen
    // part only with the units still unsent), or none when nothing is left to print: the retry then
    // says "No new items to print".
    //
    // While a printer still holds open a part of the bill's job (its answer awaited), a print of
    // that bill asking for the part again leaves it out and says what the till waits for
    // ("Waiting for Receipt Printer to finish the KOT"): what is left of the job prints, and the
    // answer counts the part left out as not printed. A job of nothing else prints nothing.
    // Reprints (headed REPRINT) are not held back.
    using PrintListener = std::function<void(const PrintResult &)>;
    using RetryReceipt =
        std::function<std::optional<ReceiptData>(ReceiptType part, const ReceiptData &last)>;
    QCoro::Task<PrintResult> smartPrint(std::shared_ptr<PrintContext> context, ReceiptData data,
                                        ReceiptType type, PrintListener onPrinted = {},
                                        RetryReceipt retryReceipt = {});

    // The parts of a job of that type for the bill that a printer still holds open, whose
    // answer the till awaits; none when nothing is held.
    [[nodiscard]] QList<ReceiptType> awaitedParts(const QString &orderId, ReceiptType type) const;

    // The bill a receipt is of, as the cashier knows it: "Room 204", "Table 5", "Takeaway #A-7",
    // "Delivery #A-8" (the id without a kitchen number); what a print's failures and notices
    // name.
    [[nodiscard]] static QString billName(const ReceiptData &data);

    // What is left of a job of that type once `printed` reached the printer; none when nothing.
    [[nodiscard]] static std::optional<ReceiptType> remainderOf(ReceiptType type,
                                                                const QList<ReceiptType> &printed);

    // The invoice as PDF bytes: A4, margins 20 points left and right and 28 top and bottom, as
    // many pages as it takes. Throws AppException when a font asset is missing or the document
    // cannot be drawn.
    [[nodiscard]] QByteArray generateInvoicePdf(bool includeServiceCharge,
                                                const ReceiptData &data) const;

    // Writes the document as "receipt.pdf" in the private share folder (made with its parents,
    // readable by the user only), replacing the last one in one step: a reader never sees half
    // a file. Answers the path. Throws AppException when it cannot be written.
    QString savePdf(const QByteArray &document) const;

    // The bytes of an application font asset ("assets/fonts/Roboto-Regular.ttf"). Throws
    // AppException when there is no such asset.
    [[nodiscard]] static QByteArray loadFont(const QString &assetPath);

    // The folder savePdf writes to.
    [[nodiscard]] QString shareFolder() const;

private:
    // Tells the cashier what did not print (with Retry) and what may have (with "Print KOT
    // again", after asking them to check the printer), on the context.
    void offerAgain(std::shared_ptr<PrintContext> context, ReceiptData data, ReceiptType type,
                    const QString &printerName, const QString &reason,
                    const QList<ReceiptType> &unsure, const QList<ReceiptType> &missing,
                    PrintListener onPrinted, RetryReceipt retryReceipt);
    // Waits for the printer's answer on the parts it held open, then counts what printed and
    // offers the rest as offerAgain does. Runs on by itself.
    QCoro::Task<> followHeld(std::shared_ptr<PrintContext> context, ReceiptData data,
                             ReceiptType type, QString printerName, PrintResult result,
                             QList<ReceiptType> held, QList<std::shared_ptr<PendingPrint>> watches,
                             PrintListener onPrinted, RetryReceipt retryReceipt, quint64 awaited);

    // A bill's parts a printer holds open, from the first answer of the print until what came
    // of them has been told.
    struct Awaited
    {
        quint64 id = 0;
        QString orderId;
        QString printerName;
        QList<ReceiptType> parts;
    };
    [[nodiscard]] const Awaited *awaitedFor(const QString &orderId, ReceiptType type) const;
    void forgetAwaited(quint64 id);

    PrinterProfileRepository &profiles() const;
    ReceiptPrintQueue &queue() const;

    PrinterProfileRepository *m_profiles;
    ReceiptPrintQueue *m_queue;
    FolderSource m_folder;
    QList<Awaited> m_awaited;
    quint64 m_lastAwaited = 0;
};
