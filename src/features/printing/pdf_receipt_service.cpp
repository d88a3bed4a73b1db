/*
 * Prints receipts on the default printer, tells the cashier what came of them, and makes the
 * invoice PDF. smartPrint leaves out parts a printer still holds for the same order, awaits the
 * queue, hands failures to offerAgain and unanswered parts to followHeld. These share m_awaited:
 * smartPrint adds an entry and consults the list on the next print of the order, and followHeld
 * removes the entry once the outcome is told. A retry from a toast enters smartPrint again. The
 * PDF side is separate: generateInvoicePdf returns bytes, and savePdf writes bytes into the share
 * folder.
 */
#include "features/printing/pdf_receipt_service.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/platform_paths.h"
#include "core/utils/signal_await.h"
#include "features/printing/print_context.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/receipt_print_queue.h"
#include "features/printing/whatsapp_invoice_components.h"
#include "models/restaurant_order.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

// Registers the two faces once per process and answers the families they came under.
InvoiceFonts invoiceFonts()
{
    // Filled after both faces have loaded, so a call that throws leaves it empty and the next call
    // tries again.
    static std::optional<InvoiceFonts> registered;
    if (registered)
        return *registered;
    auto add = [](const char *asset) {
        const QString path = QString::fromLatin1(asset);
        const int id = QFontDatabase::addApplicationFontFromData(PdfReceiptService::loadFont(path));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // A rejected font has id -1. Throwing here keeps the invoice from being laid out with a
        // face other than the two it is meant for.
        if (id < 0 || families.isEmpty())
            throw AppException(u"Could not load the font "_s + path);
        return families.first();
    };
    InvoiceFonts fonts;
    fonts.regular = add(PdfReceiptService::RegularFontAsset);
    fonts.bold = add(PdfReceiptService::BoldFontAsset);
    registered = fonts;
    return fonts;
}

// The second action of a failure toast: "Print KOT again", "Print bill again".
QString printAgainLabel(ReceiptType part)
{
    // Jobs of several parts have no short name of their own and take the general label.
    switch (part) {
    case ReceiptType::kot:
        return u"Print KOT again"_s;
    case ReceiptType::customer:
        return u"Print bill again"_s;
    case ReceiptType::tax:
        return u"Print invoice again"_s;
    default:
        return u"Print again"_s;
    }
}

// "the KOT", "the KOT and the bill".
QString partNames(const QList<ReceiptType> &parts)
{
    // Three parts are joined with two "and"; an empty list gives an empty string, so callers use
    // the sentence around it only when there are parts to name.
    QStringList names;
    for (const ReceiptType part : parts)
        names << PrintResult::partName(part);
    return names.join(u" and "_s);
}

// The printer as the cashier knows it; "the printer" when it has no name.
QString printerLabel(const QString &name)
{
    return name.trimmed().isEmpty() ? u"the printer"_s : name.trimmed();
}

// What the cashier is asked to check before printing a part that may be on paper.
QString checkFirst(ReceiptType part)
{
    if (part == ReceiptType::kot)
        return u"Check the kitchen printer: the KOT may have printed"_s;
    return u"Check the printer: "_s + PrintResult::partName(part) + u" may have printed"_s;
}

} // namespace

PdfReceiptService &PdfReceiptService::instance()
{
    static PdfReceiptService service;
    return service;
}

PdfReceiptService::PdfReceiptService(PrinterProfileRepository *profiles, ReceiptPrintQueue *queue,
                                     FolderSource folder)
    : m_profiles(profiles), m_queue(queue), m_folder(std::move(folder))
{
}

PrinterProfileRepository &PdfReceiptService::profiles() const
{
    // A null constructor argument stands for the shared instance, which is looked up at the call
    // and not in the constructor.
    return m_profiles ? *m_profiles : PrinterProfileRepository::instance();
}

ReceiptPrintQueue &PdfReceiptService::queue() const
{
    return m_queue ? *m_queue : ReceiptPrintQueue::instance();
}

// Prints what can be sent now and answers for the whole job that was asked for. The listener hears
// the first result here and may be called again from followHeld when a held part prints late.
// Without a context nothing is shown or followed up, and the result is the only report.
QCoro::Task<PrintResult> PdfReceiptService::smartPrint(std::shared_ptr<PrintContext> context,
                                                       ReceiptData data, ReceiptType type,
                                                       PrintListener onPrinted,
                                                       RetryReceipt retryReceipt)
{
    // A part a printer still holds open for this bill is not sent again before its answer: a
    // printer that stalls may yet print it, and the kitchen would cook the dishes twice.
    const ReceiptType asked = type;
    QList<ReceiptType> leftOut;
    // A deliberate reprint skips this check and is sent even while an earlier print of the same
    // order is open.
    if (!data.reprint) {
        if (const Awaited *waiting = awaitedFor(data.orderId, type)) {
            leftOut = awaitedParts(data.orderId, type);
            const QString notice = u"Waiting for "_s + printerLabel(waiting->printerName) +
                                   u" to finish "_s + partNames(leftOut);
            if (context)
                context->showPrintNotice(ToastType::info, notice, billName(data));
            // With the KOT held, a KOT and bill job goes on as the bill alone. When no job is left
            // to send, the call ends here with a time-out failure and the listener is not called.
            const std::optional<ReceiptType> rest = remainderOf(type, leftOut);
            if (!rest)
                co_return PrintResult::failed(PrinterException(PrinterErrorType::timeout, notice));
            type = *rest;
        }
    }
    // With no printer set up, the preview is this till's printer.
    PrintResult result = PrintResult::ok(PrinterManager::resolveComposite(type));
    QString printerName;
    // Tells a success on paper from the success assumed without a printer. The first needs no
    // preview, the second does.
    bool onPrinter = false;
    try {
        const std::optional<PrinterProfile> profile = profiles().getDefaultProfile();
        if (profile) {
            onPrinter = true;
            printerName = profile->name;
            auto job = queue().printJob(data, *profile, type);
            result = co_await std::move(job);
        }
    } catch (const std::exception &e) {
        // An exception becomes a failed result, so the listener, the failure toast and the preview
        // below still get their turn.
        qWarning().noquote() << u"Print failed: "_s + QString::fromUtf8(e.what());
        result = PrintResult::failed(
            PrinterException(PrinterErrorType::connectionFailure, QString::fromUtf8(e.what())));
    } catch (...) {
        qWarning().noquote() << u"Print failed: unknown error"_s;
        result = PrintResult::failed(
            PrinterException(PrinterErrorType::connectionFailure, u"unknown error"_s));
    }
    // The parts left out did not print: whoever asked for the whole job hears so.
    const auto answered = [&leftOut, asked](PrintResult printed) {
        if (leftOut.isEmpty() || !printed.success)
            return printed;
        QList<ReceiptType> out = PrinterManager::resolveComposite(asked);
        for (const ReceiptType part : leftOut)
            out.removeAll(part);
        return PrintResult::failed(PrinterException(PrinterErrorType::timeout,
                                                    u"Still waiting for "_s + partNames(leftOut)),
                                   out);
    };
    // Called before the toasts and the preview, so counting the print does not wait for the
    // cashier to close anything.
    if (onPrinted)
        onPrinted(answered(result));
    if (!context || (result.success && onPrinter))
        co_return answered(result);
    if (!result.success) {
        // Parts the printer still holds open are neither offered again nor called missing until
        // it has answered: a printer that stalls may yet print them.
        QList<ReceiptType> unsure;
        QList<ReceiptType> held;
        QList<std::shared_ptr<PendingPrint>> watches;
        // The two lists belong together by index. value() gives null where the watch list is
        // shorter, and a part without a running watch is one the cashier must check.
        for (qsizetype i = 0; i < result.unsureParts.size(); ++i) {
            const auto watch = result.unsureWatches.value(i);
            if (watch && !watch->isSettled()) {
                held << result.unsureParts.at(i);
                watches << watch;
            } else {
                unsure << result.unsureParts.at(i);
            }
        }
        // Starts from the narrowed type, so parts left out above are not offered again here; their
        // own wait reports on them.
        QList<ReceiptType> missing = PrinterManager::resolveComposite(type);
        for (const ReceiptType part : result.printedParts + result.unsureParts)
            missing.removeAll(part);
        if (!unsure.isEmpty() || !missing.isEmpty()) {
            // The failure message would speak for the whole job, so once some parts are unsure the
            // text names just the missing ones. offerAgain uses this reason only when nothing is
            // unsure, and missing is then not empty.
            const QString reason = result.unsureParts.isEmpty()
                                       ? result.failureMessage(type)
                                       : partNames(missing) + u" did not print"_s;
            offerAgain(context, data, type, printerName, reason, unsure, missing, onPrinted,
                       retryReceipt);
        }
        if (!held.isEmpty()) {
            context->showPrintNotice(ToastType::info,
                                     u"Waiting for "_s + printerLabel(printerName) +
                                         u" to finish "_s + partNames(held),
                                     billName(data));
            // The entry must be in the list before followHeld starts: if the watches have settled
            // by then, followHeld can run to its end at once, and its clean-up has to find the
            // entry. The id tells apart two waits for the same order.
            const quint64 id = ++m_lastAwaited;
            m_awaited.append({id, data.orderId, printerName, held});
            // Not awaited, so the preview opens while the printer is still busy. It gets copies,
            // as data is moved away below.
            followHeld(context, data, type, printerName, result, held, watches, onPrinted,
                       retryReceipt, id);
        }
    }
    try {
        // Reached after a failure and when no printer is set up. An error in the preview is logged
        // and leaves the print result as it was.
        auto preview = context->showReceiptPreview(type, std::move(data));
        co_await std::move(preview);
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Receipt preview failed: "_s + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << u"Receipt preview failed: unknown error"_s;
    }
    co_return answered(result);
}

// Names the bill for the toasts by the first thing that fits: the room, the table, then the
// kitchen number or the order id. A table counts for dine-in alone, so a delivery that carries a
// table number is still called a delivery.
QString PdfReceiptService::billName(const ReceiptData &data)
{
    // A missing text and one of blanks are treated alike, as empty.
    const auto given = [](const std::optional<QString> &text) {
        return text && !text->trimmed().isEmpty() ? text->trimmed() : QString();
    };
    if (const QString room = given(data.roomNo); !room.isEmpty())
        return u"Room "_s + room;
    const OrderType type =
        data.orderType.value_or(data.isDining ? OrderType::dineIn : OrderType::quickBill);
    if (const QString table = given(data.tableNo); !table.isEmpty() && type == OrderType::dineIn)
        return u"Table "_s + table;
    // The number gets a "#", the order id that replaces it does not; with neither, the name is
    // empty.
    const std::optional<QString> number =
        RestaurantOrder::kitchenNumberOf(data.dayPrefix, data.dayNumber);
    const QString which = number ? u"#"_s + *number : data.orderId;
    if (which.isEmpty())
        return {};
    switch (type) {
    case OrderType::delivery:
        return u"Delivery "_s + which;
    case OrderType::quickBill:
        return u"Takeaway "_s + which;
    case OrderType::dineIn:
    case OrderType::roomService:
        break;
    }
    return u"Order "_s + which;
}

// The parts of this job that are being waited for, over all waits of the order. The outer loop
// runs over the job's parts, so the answer keeps their order, which remainderOf and the notices
// build on.
QList<ReceiptType> PdfReceiptService::awaitedParts(const QString &orderId, ReceiptType type) const
{
    QList<ReceiptType> parts;
    // Bills without an id would otherwise match each other and hold back prints that have nothing
    // in common.
    if (orderId.isEmpty())
        return parts;
    for (const ReceiptType part : PrinterManager::resolveComposite(type))
        for (const Awaited &waiting : m_awaited)
            if (waiting.orderId == orderId && waiting.parts.contains(part) && !parts.contains(part))
                parts << part;
    return parts;
}

// Finds the first wait that shares a part with the job. The pointer leads into m_awaited and is
// good until that list changes, so use it before the next co_await.
const PdfReceiptService::Awaited *PdfReceiptService::awaitedFor(const QString &orderId,
                                                                ReceiptType type) const
{
    if (orderId.isEmpty())
        return nullptr;
    const QList<ReceiptType> asked = PrinterManager::resolveComposite(type);
    for (const Awaited &waiting : m_awaited) {
        if (waiting.orderId != orderId)
            continue;
        for (const ReceiptType part : waiting.parts)
            if (asked.contains(part))
                return &waiting;
    }
    return nullptr;
}

void PdfReceiptService::forgetAwaited(quint64 id)
{
    // Removal goes by id and not by order, so another wait for the same order stays.
    m_awaited.removeIf([id](const Awaited &waiting) { return waiting.id == id; });
}

// Shows one failure toast with up to two actions: a retry for the parts that did not print, and a
// separate one for the parts that may be on paper.
void PdfReceiptService::offerAgain(std::shared_ptr<PrintContext> context, ReceiptData data,
                                   ReceiptType type, const QString &printerName,
                                   const QString &reason, const QList<ReceiptType> &unsure,
                                   const QList<ReceiptType> &missing, PrintListener onPrinted,
                                   RetryReceipt retryReceipt)
{
    // remainderOf expects the parts to take out, so the wanted ones are inverted first: for KOT
    // and bill with the KOT wanted, the bill is taken out and the KOT job remains. No wanted parts
    // give no job.
    const auto jobOf = [type](const QList<ReceiptType> &parts) -> std::optional<ReceiptType> {
        QList<ReceiptType> others = PrinterManager::resolveComposite(type);
        for (const ReceiptType part : parts)
            others.removeAll(part);
        return parts.isEmpty() ? std::nullopt : remainderOf(type, others);
    };
    // Everything is captured by value because the button may be pressed long after this call has
    // returned. The service itself is held by plain pointer and must still exist then.
    const auto retryOf = [this, context, data, onPrinted,
                          retryReceipt](ReceiptType part) -> std::function<void()> {
        // The inner coroutine gets its values as parameters, which are copied into its frame.
        // Captures would stay in the closure, which may be destroyed while the coroutine is
        // suspended.
        return [this, context, data, part, onPrinted, retryReceipt] {
            // Runs on by itself: a retry that fails again says so in its turn.
            [](PdfReceiptService *service, std::shared_ptr<PrintContext> on, ReceiptData last,
               ReceiptType what, PrintListener listener, RetryReceipt again) -> QCoro::Task<> {
                // The callback may supply a newer bill; an empty answer means there is nothing
                // left to print and ends the retry. Without a callback the same data is sent
                // again.
                const std::optional<ReceiptData> bill = again ? again(what, last) : last;
                if (!bill) {
                    on->showToast(ToastType::info, u"No new items to print"_s);
                    co_return;
                }
                co_await service->smartPrint(std::move(on), *bill, what, std::move(listener),
                                             std::move(again));
            }(this, context, data, part, onPrinted, retryReceipt);
        };
    };
    // What did not print has a Retry; what may be on paper is printed again only when the
    // cashier, having looked at the printer, asks for it by name.
    const std::optional<ReceiptType> rest = jobOf(missing);
    const std::optional<ReceiptType> maybe = jobOf(unsure);
    std::function<void()> retry = rest ? retryOf(*rest) : std::function<void()>();
    std::function<void()> again = maybe ? retryOf(*maybe) : std::function<void()>();
    const QString where =
        printerName.trimmed().isEmpty() ? QString() : u" on "_s + printerName.trimmed();
    QString message;
    // Without unsure parts the text reads "Could not print on Bar: " and the reason. Otherwise it
    // opens with what to check and then names the missing parts. The printer's name brings its own
    // leading " on ", so leaving it out leaves no double blank.
    if (unsure.isEmpty()) {
        message = u"Could not print"_s + where + u": "_s + reason;
    } else {
        QStringList checks;
        for (const ReceiptType part : unsure)
            checks << checkFirst(part);
        message = checks.join(u"; "_s);
        if (!missing.isEmpty())
            message += u"; "_s + partNames(missing) + u" did not print"_s + where;
    }
    // again is set only when maybe holds a job, so reading the label from it is valid here.
    if (again)
        context->showPrintFailure(message, std::move(retry), printAgainLabel(*maybe),
                                  std::move(again), billName(data));
    else
        context->showPrintFailure(message, std::move(retry), {}, {}, billName(data));
}

// Waits for the held parts and then reports them together. The parameters are copies because this
// runs on after smartPrint has returned.
QCoro::Task<> PdfReceiptService::followHeld(std::shared_ptr<PrintContext> context, ReceiptData data,
                                            ReceiptType type, QString printerName,
                                            PrintResult result, QList<ReceiptType> held,
                                            QList<std::shared_ptr<PendingPrint>> watches,
                                            PrintListener onPrinted, RetryReceipt retryReceipt,
                                            quint64 awaited)
{
    // Until what came of the parts has been told (and counted), the bill's next print leaves
    // them out.
    const auto told = qScopeGuard([this, awaited] { forgetAwaited(awaited); });
    // One after another is enough: a watch that settles during an earlier wait is skipped.
    // Awaiting it would mean waiting for a signal that has already gone out.
    for (const auto &watch : watches) {
        if (!watch->isSettled()) // each watch ends by itself, at the latest at the time-out
            co_await SignalAwait(watch.get(), &PendingPrint::settled);
    }
    QList<ReceiptType> printed;
    QList<ReceiptType> failed;
    QList<ReceiptType> unknown;
    QString reason;
    for (qsizetype i = 0; i < held.size(); ++i) {
        // held and watches have the same length and order, as smartPrint fills them in pairs. An
        // outcome that is still open counts as unknown, so the cashier is asked to look and the
        // part is not simply offered as failed.
        switch (watches.at(i)->outcome()) {
        case PendingPrint::Outcome::printed:
            printed << held.at(i);
            break;
        case PendingPrint::Outcome::failed:
            failed << held.at(i);
            // The first reason found stands for all failed parts.
            if (reason.isEmpty())
                reason = watches.at(i)->reason();
            break;
        case PendingPrint::Outcome::watching:
        case PendingPrint::Outcome::unknown:
            unknown << held.at(i);
            break;
        }
    }
    if (!printed.isEmpty()) {
        // What printed late counts as printed the moment it is known, as any other print.
        PrintResult now = result;
        // The watches match unsureParts by index, and removing parts below would shift that, so
        // they are dropped first.
        now.unsureWatches.clear();
        for (const ReceiptType part : printed) {
            now.unsureParts.removeAll(part);
            now.printedParts.append(part);
        }
        if (onPrinted)
            onPrinted(now);
        context->showPrintNotice(ToastType::success,
                                 u"Printed "_s + partNames(printed) + u" on "_s +
                                     printerLabel(printerName),
                                 billName(data));
    }
    // Failed parts go in as missing and get the retry, unknown ones go in as unsure. If nothing
    // failed, the reason starts without a name, but offerAgain does not use it when there are
    // unsure parts.
    if (!failed.isEmpty() || !unknown.isEmpty())
        offerAgain(context, data, type, printerName,
                   partNames(failed) + u" did not print"_s +
                       (reason.isEmpty() ? QString() : u" ("_s + reason + u")"_s),
                   unknown, failed, onPrinted, retryReceipt);
}

// Finds the job that covers exactly what is left: all three parts without the KOT leave bill and
// invoice, which is customerAndTax. The lists are compared in order, so the parts must stay in the
// order resolveComposite gives. Nothing is answered when no part is left or no job matches.
std::optional<ReceiptType> PdfReceiptService::remainderOf(ReceiptType type,
                                                          const QList<ReceiptType> &printed)
{
    QList<ReceiptType> left = PrinterManager::resolveComposite(type);
    for (const ReceiptType part : printed)
        left.removeAll(part);
    const ReceiptType jobs[] = {ReceiptType::kot,           ReceiptType::customer,
                                ReceiptType::tax,           ReceiptType::customerAndTax,
                                ReceiptType::kotAndCustomer, ReceiptType::kotCustomerAndTax};
    for (const ReceiptType job : jobs)
        if (!left.isEmpty() && PrinterManager::resolveComposite(job) == left)
            return job;
    return std::nullopt;
}

QByteArray PdfReceiptService::loadFont(const QString &assetPath)
{
    // The ":/" prefix makes this a Qt resource path, so the font comes out of the program's
    // resources and needs no installed file.
    QFile file(u":/"_s + assetPath);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(u"Could not load the font "_s + assetPath);
    return file.readAll();
}

// Has the elements measured for the page width first and then stacks them downwards, starting a
// new page when one does not fit.
QByteArray PdfReceiptService::generateInvoicePdf(bool includeServiceCharge,
                                                 const ReceiptData &data) const
{
    const InvoiceFonts fonts = invoiceFonts();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The block below ends the painter and the writer before the bytes are returned, so the
    // document is complete by then.
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // one device unit is one point
        writer.setCreator(u"Kavrel"_s);
        writer.setTitle(u"Invoice "_s + data.orderId);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 28, 20, 28), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer))
            throw AppException(u"Could not create the invoice"_s);
        painter.setRenderHint(QPainter::Antialiasing);
        // In points, A4 is 595 x 842; the margins of 20 and 28 on both sides leave 555 x 786 to
        // paint on.
        const QRectF area = writer.pageLayout().paintRect(QPageLayout::Point);
        const double width = area.width();
        const double height = area.height();
        const double inset = WhatsappInvoiceComponents::SectionInset;
        const QList<InvoiceElement> elements =
            WhatsappInvoiceComponents::buildInvoice(data, includeServiceCharge, fonts, &writer,
                                                    width);
        double y = 0;
        for (const InvoiceElement &element : elements) {
            // At y 700 an element of 100 would end at 800, past 786, and moves to a new page. The
            // test for y > 0 lets an element taller than a page start at the top without leaving
            // an empty page before it.
            if (y > 0 && y + element.height > height) {
                writer.newPage();
                y = 0;
                if (!element.paint)
                    continue; // no gap at the top of a page
            }
            if (element.paint) {
                // y counts from the top of the printable area. Elements that are not full width
                // lose the inset on both sides.
                const QRectF rect = element.fullWidth
                                        ? QRectF(0, y, width, element.height)
                                        : QRectF(inset, y, width - 2 * inset, element.height);
                // Keeps the pen, font and clipping set by one element from reaching the next.
                painter.save();
                element.paint(painter, rect);
                painter.restore();
            }
            // An element without a paint function is a gap: it moves the position and draws
            // nothing.
            y += element.height;
        }
        painter.end();
    }
    return bytes;
}

QString PdfReceiptService::shareFolder() const
{
    // A folder source given to the constructor wins over the data folder. An empty answer means
    // there is no place to write, which savePdf turns into an exception.
    if (m_folder)
        return m_folder();
    const QString data = PlatformPaths::dataFolder();
    return data.isEmpty() ? QString() : data + u"/share"_s;
}

QString PdfReceiptService::savePdf(const QByteArray &document) const
{
    const QString folder = shareFolder();
    if (folder.isEmpty() || !PlatformPaths::ensurePrivateFolder(folder))
        throw AppException(u"Could not save the invoice: no folder to write it to"_s);
    const QString path = QDir(folder).filePath(QString::fromLatin1(FileName));
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves the earlier invoice as it was. The file name is fixed, so a new save replaces the
    // last one.
    QSaveFile file(path);
    // Comparing the count also catches a short write; in that case commit is not reached.
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() ||
        !file.commit())
        throw AppException(u"Could not save the invoice: "_s + file.errorString());
    // Done after commit, when the path leads to the new file.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}
