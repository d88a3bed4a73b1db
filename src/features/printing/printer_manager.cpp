/*
 * Renders receipts into parts and sends them to printers, working through one queue per printer
 * profile. A print call renders first, then joins an identical job in flight or queues a new one;
 * the drain loop takes the jobs in order, and each goes through preflight, connecting, sending and
 * at most one retry. Open connections are pooled by profile id and dropped after failures, on
 * idling or on request. Test prints and availability checks wait in the same queue as the jobs.
 * Answers travel back through a shared PrintCompletion, while status changes are published per
 * profile.
 */
#include "features/printing/printer_manager.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/money.h"
#include "core/utils/signal_await.h"
#include "features/printing/bluetooth_printer_connection.h"
#include "features/printing/epos_service.h"
#include "features/printing/escpos_generator.h"
#include "features/printing/logo_raster_converter.h"
#include "features/printing/mac_cups_discovery.h"
#include "features/printing/mac_cups_printer_connection.h"
#include "features/printing/printing_errors.h"
#include "features/printing/receipt_formatter.h"
#include "features/printing/serial_discovery.h"
#include "features/printing/serial_printer_connection.h"
#include "features/printing/tcp_printer_connection.h"
#include "features/printing/time_budget.h"
#include "features/printing/upi_payment_link.h"
#include "features/printing/windows_printer_discovery.h"
#include "features/printing/windows_spooler_printer_connection.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Coroutines that hold their connection, so a budget that runs out never leaves an operation
// on a connection that the pool has already dropped and deleted.
QCoro::Task<> openHeld(std::shared_ptr<PrinterConnection> connection)
{
    co_await connection->open();
}

// evict starts this without awaiting it, so nobody is left to receive an exception, and a printer
// that is already gone must not disturb the caller that drops it. The parameter keeps the
// connection alive until close has ended, even when the pool has let go of it.
QCoro::Task<> closeHeld(std::shared_ptr<PrinterConnection> connection)
{
    try {
        co_await connection->close();
    } catch (...) {
        // a failing close is ignored
    }
}

QCoro::Task<bool> sendHeld(std::shared_ptr<PrinterConnection> connection, QByteArray bytes)
{
    const bool sent = co_await connection->sendRaw(std::move(bytes));
    co_return sent;
}

// The test comes first because a completion may be settled before anyone waits on it: enqueue can
// finish a job before it returns, and a signal already emitted would never wake this coroutine.
// The result is copied out, so callers that share one job each get their own.
QCoro::Task<PrintResult> awaitCompletion(std::shared_ptr<PrintCompletion> completion)
{
    if (!completion->isCompleted())
        co_await SignalAwait(completion.get(), &PrintCompletion::completed);
    PrintResult result = *completion->result();
    co_return result;
}

QCoro::Task<> pause(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// Text and bytes both count: an ePOS part has empty bytes and differs only in its text, while a
// raster logo is only in the bytes. The marker bytes keep neighbouring fields apart, so text "ab"
// with bytes "c" gives other input than text "a" with bytes "bc". Sixteen hex digits are kept,
// which is 64 bits.
QString contentHash(const QList<PrinterManager::RenderedPart> &parts)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto &part : parts) {
        hash.addData(part.text.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(part.bytes);
        hash.addData(QByteArrayView("\1", 1));
    }
    return QString::fromLatin1(hash.result().toHex().left(16));
}

// An exception_ptr can be looked into only by rethrowing it. It must hold an exception, since
// rethrowing a null one is undefined behaviour. The last branch takes thrown values of any other
// type, so the caller still gets a text.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"Unknown error"_s;
    }
}

// An empty result means the part prints without a logo: for a kot part, a printer without raster
// support, a blank path, or a file that can't be opened or converted. The file is read at each
// render, so a replaced image changes the bytes and with them the job key in printJob.
std::optional<QByteArray> logoRasterBytesFor(ReceiptType part, const ReceiptData &data,
                                             const PrinterCapabilities &capabilities)
{
    if (part == ReceiptType::kot || !capabilities.supportsRasterLogo)
        return std::nullopt;
    const QString path = data.logoPath.value_or(QString()).trimmed();
    if (path.isEmpty())
        return std::nullopt;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto logo = LogoRasterConverter::convert(file.readAll(), capabilities.logoWidthDots());
        if (!logo)
            return std::nullopt;
        return ESCPOSGenerator::rasterImage(logo->bytes, logo->width, logo->height);
    } catch (...) {
        return std::nullopt; // a failing logo never fails the job
    }
}

QString renderText(ReceiptType part, const ReceiptData &data, int charsPerLine,
                   const ReceiptCharset &charset)
{
    switch (part) {
    case ReceiptType::customer:
        return ReceiptFormatter::previewCustomer(data, charsPerLine, charset);
    case ReceiptType::tax:
        return ReceiptFormatter::previewTax(data, charsPerLine, charset);
    case ReceiptType::kot:
        return ReceiptFormatter::previewKot(data, charsPerLine, charset);
    default:
        return {}; // never asked for a composite
    }
}

} // namespace

// Created on the first call and parented to qApp, so the application object must exist by then. It
// deletes the manager when it is destroyed, and instance() must not be used after that, because
// the static pointer keeps its old value.
PrinterManager &PrinterManager::instance()
{
    static PrinterManager *manager = new PrinterManager({}, {}, qApp);
    return *manager;
}

// Fills in the functions the caller left empty, so the rest of the class can call serialPorts,
// windowsPrinters, cupsQueues and now without a test. epos and makeConnection may stay empty:
// epos() and buildConnection check them at each use.
PrinterManager::PrinterManager(Dependencies dependencies, Timing timing, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_timing(timing)
{
    if (!m_deps.serialPorts)
        m_deps.serialPorts = [] { return SerialDiscovery::discover(); };
    if (!m_deps.windowsPrinters)
        m_deps.windowsPrinters = [] { return WindowsPrinterDiscovery::discover(); };
    if (!m_deps.cupsQueues)
        m_deps.cupsQueues = [] { return MacCupsDiscovery::discover(); };
    if (!m_deps.now)
        m_deps.now = [] { return QDateTime::currentDateTime(); };
}

PrinterManager::~PrinterManager() = default;

QDateTime PrinterManager::now() const
{
    return m_deps.now();
}

EPOSService &PrinterManager::epos() const
{
    return m_deps.epos ? *m_deps.epos : EPOSService::instance();
}

// Creates the status object on the first request for an id and returns the same one afterwards, so
// a screen that asked before the first job also sees what setStatus publishes later. The manager
// is its parent and owns it.
PrinterStatus *PrinterManager::statusOf(const QString &profileId)
{
    auto it = m_statuses.find(profileId);
    if (it == m_statuses.end()) {
        auto *status = new PrinterStatus(this);
        it = m_statuses.insert(profileId, status);
    }
    return it.value();
}

void PrinterManager::setStatus(const QString &profileId, PrinterConnectionStatus status,
                               std::optional<PrinterException> error)
{
    statusOf(profileId)->publish({status, std::move(error), now()});
}

// --- the shared rules ------------------------------------------------------------------------

QList<ReceiptType> PrinterManager::resolveComposite(ReceiptType type)
{
    // The order in each list is the print order, because render and sendReceipt both walk the
    // parts from the front: kotCustomerAndTax prints the kot first, then customer, then tax.
    switch (type) {
    case ReceiptType::customer:
        return {ReceiptType::customer};
    case ReceiptType::tax:
        return {ReceiptType::tax};
    case ReceiptType::kot:
        return {ReceiptType::kot};
    case ReceiptType::customerAndTax:
        return {ReceiptType::customer, ReceiptType::tax};
    case ReceiptType::kotAndCustomer:
        return {ReceiptType::kot, ReceiptType::customer};
    case ReceiptType::kotCustomerAndTax:
        return {ReceiptType::kot, ReceiptType::customer, ReceiptType::tax};
    }
    return {type};
}

QList<ReceiptType> PrinterManager::printableParts(ReceiptType type, const ReceiptData &data)
{
    QList<ReceiptType> parts = resolveComposite(type);
    // Only a composite loses its kot: kotAndCustomer with an empty item list becomes just
    // customer. A job for the kot alone keeps its part, as it would otherwise have nothing to
    // print. When kotItems is unset the part stays too, since only a list that is present and
    // empty counts.
    if (parts.size() > 1 && data.kotItems && data.kotItems->isEmpty())
        parts.removeAll(ReceiptType::kot);
    return parts;
}

std::optional<QString> PrinterManager::upiQrDataFor(ReceiptType part, const ReceiptData &data,
                                                    const PrinterCapabilities &capabilities)
{
    if (part == ReceiptType::kot || !capabilities.supportsQr)
        return std::nullopt;
    const QString vpa = data.upiVpaId.trimmed();
    if (vpa.isEmpty())
        return std::nullopt;
    // Entries marked due are money still owed, so they don't count as paid. With a total of 500,
    // 200 paid by another method and 300 entered as due, paid is 200 and the code asks for 300.
    double paid = 0;
    for (const PaymentEntry &entry : data.paymentEntries) {
        if (entry.method != PaymentMethod::due)
            paid += entry.amount;
    }
    const double amount = Money::round(data.finalTotal - paid, 2);
    // A bill paid in full or overpaid gets no code. Rounding comes first, so that a tiny
    // floating-point remainder doesn't ask for a payment of nothing. The negated form also turns
    // away NaN, for which every ordering comparison is false.
    if (!(amount > 0))
        return std::nullopt;
    // A name of blanks is no name: the payee would read "+++" in the payment app.
    const QString payee =
        data.restaurantName.trimmed().isEmpty() ? u"Kavrel"_s : data.restaurantName;
    return UpiPaymentLink::build(u"Order "_s + data.orderId, payee, vpa, amount);
}

// Checks the profile alone, without touching a device, so the answer would be the same on a second
// try; executeWithRetry therefore ends the job here without one. An empty result means only that
// connecting may be tried. The IP check covers the two kinds whose value is an address; for the
// others it holds a port, device or queue name.
std::optional<PrinterException> PrinterManager::preflight(const PrinterProfile &profile)
{
    const auto kind = profile.connectionType;
    if (profile.value.trimmed().isEmpty())
        return PrinterException(PrinterErrorType::connectionFailure, u"No printer selected"_s);
    if ((kind == PrinterConnectionType::network || kind == PrinterConnectionType::eposHttp) &&
        !ValidateIp::isValidIp(profile.value))
        return PrinterException(PrinterErrorType::invalidIp, u"Invalid printer IP address"_s);
    if (kind == PrinterConnectionType::serial && SerialDiscovery::isSystemPseudoDevice(profile.value))
        return PrinterException(PrinterErrorType::offline,
                                u"This is a system debug port, not a printer — pick a different "
                                u"serial device"_s);
#ifdef Q_OS_WIN
    if (kind == PrinterConnectionType::macCups)
        return PrinterException(PrinterErrorType::unsupported,
                                u"CUPS queues are only usable on macOS"_s);
#endif
    return std::nullopt;
}

// Sorts an error in two steps. The known printer errors are matched by their own type, and a
// PrinterException passes through unchanged, so a type chosen closer to the fault is kept.
// Anything else leaves the try block and is classed by the kind of connection: an unknown
// exception on a bluetooth profile becomes bluetoothDisconnect with its text. The original error
// travels along as the cause. error must not be null, as it is rethrown.
PrinterException PrinterManager::mapError(const PrinterProfile &profile,
                                          const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PrinterException &e) {
        return e;
    } catch (const PrinterTimeoutError &) {
        return {PrinterErrorType::timeout, u"Printer took too long to respond"_s};
    } catch (const PrinterSocketError &e) {
        return {PrinterErrorType::networkFailure, QString::fromUtf8(e.what()), error};
    } catch (...) {
    }
    const QString text = errorText(error);
    switch (profile.connectionType) {
    case PrinterConnectionType::serial:
        return {PrinterErrorType::usbDisconnect, text, error};
    case PrinterConnectionType::network:
    case PrinterConnectionType::eposHttp:
        return {PrinterErrorType::networkFailure, text, error};
    case PrinterConnectionType::bluetooth:
        return {PrinterErrorType::bluetoothDisconnect, text, error};
    case PrinterConnectionType::windowsSpooler:
    case PrinterConnectionType::macCups:
        return {PrinterErrorType::offline, text, error};
    }
    return {PrinterErrorType::connectionFailure, text, error};
}

// --- jobs ------------------------------------------------------------------------------------

QList<PrinterManager::RenderedPart> PrinterManager::render(const ReceiptData &data,
                                                           const PrinterProfile &profile,
                                                           ReceiptType type) const
{
    QList<RenderedPart> parts;
    // Decides which field of a part carries the job: sendReceipt sends text to an ePOS printer and
    // bytes to the others. For ePOS the bytes therefore stay empty, with no raster logo and no UPI
    // code.
    const bool epos = profile.connectionType == PrinterConnectionType::eposHttp;
    // ePOS-Print documents are UTF-8 XML; the code table is the ESC/POS printers' business.
    const ReceiptCharset charset = epos ? ReceiptCharset::utf8()
                                        : ReceiptCharset::forCodePage(profile.capabilities.codepage);
    for (const ReceiptType part : printableParts(type, data)) {
        RenderedPart rendered;
        rendered.type = part;
        rendered.text = renderText(part, data, profile.capabilities.charsPerLine, charset);
        if (!epos) {
            // The logo goes in front of the text, so it prints at the top of the part. The +=
            // below relies on bytes being either empty or holding just the logo.
            if (const auto logo = logoRasterBytesFor(part, data, profile.capabilities))
                rendered.bytes = *logo;
            rendered.bytes += ESCPOSGenerator::fromText(rendered.text, profile.capabilities,
                                                        upiQrDataFor(part, data, profile.capabilities));
        }
        parts.append(rendered);
    }
    return parts;
}

// Rendering comes before queueing, because the job key needs the finished content and because a
// queued job should not change when the data does. A render failure is answered straight away:
// nothing is queued and no status is published. The arguments are taken by value, since the
// coroutine may still run when the caller's objects are gone.
QCoro::Task<PrintResult> PrinterManager::printJob(ReceiptData data, PrinterProfile profile,
                                                  ReceiptType type)
{
    QList<RenderedPart> parts;
    try {
        parts = render(data, profile, type);
    } catch (...) {
        PrintResult failed = PrintResult::failed(mapError(profile, std::current_exception()));
        co_return failed;
    }
    // The printed content is part of the key: a second ticket of the same order with other
    // lines is its own job, never answered with the first one's result.
    const QString key = profile.id + u':' + Enums::name(type) + u':' + data.orderId + u':' +
                        contentHash(parts);
    // A second identical request, such as a double tap on the print button, waits for the job in
    // flight and gets its result, so one copy comes out. Once that job is answered the key is free
    // again, and the same request prints a new copy.
    if (const auto pending = m_inFlight.value(key)) {
        PrintResult shared = co_await awaitCompletion(pending);
        co_return shared;
    }
    const auto completion = enqueue(profile, type, std::move(parts));
    // enqueue may return with the job already answered, for instance when a blank printer value
    // fails preflight before the first wait. Its signal has then been emitted, so an entry made
    // now would never be removed and would answer later prints with the old result.
    if (!completion->isCompleted()) {
        m_inFlight.insert(key, completion);
        connect(completion.get(), &PrintCompletion::completed, this,
                [this, key, weak = std::weak_ptr(completion)] {
                    // The lambda is stored with the completion's own signal connection, so a
                    // strong pointer in it would keep the completion alive for good. The
                    // comparison makes sure that only this job's entry is removed, not one that
                    // another job has under the same key.
                    if (m_inFlight.value(key) == weak.lock())
                        m_inFlight.remove(key);
                });
    }
    PrintResult result = co_await awaitCompletion(completion);
    co_return result;
}

std::shared_ptr<PrintCompletion> PrinterManager::enqueue(const PrinterProfile &profile,
                                                         ReceiptType type,
                                                         QList<RenderedPart> parts)
{
    auto completion = std::make_shared<PrintCompletion>();
    // The bound counts from queueing, the wait behind other jobs included. A job whose time
    // runs out before it starts is taken off the queue, so the user's retry is the only copy
    // that prints; a job already being sent goes on and its late result is dropped.
    QTimer::singleShot(m_timing.jobBound, completion.get(),
                       [self = QPointer(this), id = profile.id, c = completion.get()] {
                           // The completion is the timer's context object, so the raw pointer c is
                           // valid here: once the completion is destroyed, the timer no longer
                           // calls this lambda.
                           c->complete(PrintResult::failed(
                               {PrinterErrorType::timeout, u"Print job timed out overall"_s}));
                           // A waiting caller can keep the completion alive longer than the
                           // manager, which is why self is a QPointer and is tested.
                           if (self)
                               self->dropWaiting(id, c);
                       });
    // The job must be in the queue before drainQueue is called. If a loop already runs for this
    // printer, that call returns at once and the running loop finds the job here.
    m_queues[profile.id].append(QueuedJob{type, profile, std::move(parts), completion});
    drainQueue(profile.id); // runs on by itself
    return completion;
}

// Reaches only jobs that haven't started, because drainQueue takes a job off the list before
// running it. The lookup uses find, so an unknown id doesn't leave an empty queue behind.
void PrinterManager::dropWaiting(const QString &profileId, const PrintCompletion *completion)
{
    auto it = m_queues.find(profileId);
    if (it == m_queues.end())
        return;
    it->removeIf([completion](const QueuedJob &job) { return job.completion.get() == completion; });
}

// Runs one printer's jobs strictly one after another; loops of different printers take turns at
// their waits, so a slow printer doesn't hold up the others. The id is taken by value, because the
// loop outlives the call that started it.
QCoro::Task<> PrinterManager::drainQueue(QString profileId)
{
    if (m_draining.value(profileId))
        co_return;
    m_draining.insert(profileId, true);
    for (;;) {
        // Fetched again in each round and not used after a co_await: while a job waits, other
        // callers may add queues to the map, and an old reference could then dangle.
        auto &queue = m_queues[profileId];
        if (queue.isEmpty())
            break;
        QueuedJob job = queue.takeFirst();
        if (job.completion->isCompleted())
            continue; // answered already: never printed
        // Both are copied out now because job is moved into executeWithRetry, while the catch
        // block and the final complete() still need them.
        const auto completion = job.completion;
        const PrinterProfile profile = job.profile;
        PrintResult result;
        try {
            if (job.check)
                result = co_await job.check();
            else
                result = co_await executeWithRetry(std::move(job));
        } catch (...) {
            // No exception may leave the loop. The draining flag would stay true, and every later
            // job of this printer would wait in a queue that nobody empties.
            result = PrintResult::failed(mapError(profile, std::current_exception()));
        }
        completion->complete(result);
    }
    // There is no co_await between finding the queue empty and clearing the flag, so a job can't
    // slip in unseen: it is either found by this loop or starts a new one.
    m_draining.insert(profileId, false);
}

// Makes up to two attempts and keeps a record per part, so that a retry sends only what surely did
// not print. The result lists the delivered and the unsure parts separately, and the job counts as
// successful only when no part is unsure.
QCoro::Task<PrintResult> PrinterManager::executeWithRetry(QueuedJob job)
{
    const PrinterProfile profile = job.profile;
    if (auto error = preflight(profile)) {
        PrintResult failed = PrintResult::failed(*error);
        co_return failed;
    }
    // Shared rather than local, because a sendReceipt that has outlived its budget may still write
    // to it after this function has moved on. The three lists have one entry per part, at the same
    // index as job.parts: delivered means the send was confirmed, unsure that every byte was
    // written without a confirmation, and watches holds the pending print of an unsure part.
    auto progress = std::make_shared<JobProgress>();
    progress->delivered = QList<bool>(job.parts.size(), false);
    progress->unsure = QList<bool>(job.parts.size(), false);
    progress->watches = QList<std::shared_ptr<PendingPrint>>(job.parts.size());
    // Every part delivered or written whole: nothing may be sent again without the user.
    const auto nothingToResend = [&progress] {
        for (qsizetype i = 0; i < progress->delivered.size(); ++i)
            if (!progress->delivered.at(i) && !progress->unsure.at(i))
                return false;
        return true;
    };
    const auto partsWhere = [&job](const QList<bool> &flags) {
        QList<ReceiptType> parts;
        for (qsizetype i = 0; i < job.parts.size(); ++i) {
            if (flags.at(i))
                parts.append(job.parts.at(i).type);
        }
        return parts;
    };
    std::optional<PrinterException> lastError;
    // The finding that a part may have printed: what the cashier must hear, whatever a later
    // attempt meets (a printer that took the KOT and then dropped off is not "Could not reach").
    std::optional<PrinterException> unsureFinding;
    bool printerAnswered = false; // the last attempt sent every part it could send
    // Say a job has kot, customer and tax. In the first attempt the kot is delivered, customer
    // fails with nothing written and tax is unsure. The second attempt then sends customer alone.
    // If that works, the job still ends as failed, with kot and customer delivered and tax unsure.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // A caller answered with the time-out while the first attempt failed gets no second
        // one: the retry the user makes after that answer must be the only copy that prints.
        if (attempt > 1 && job.completion->isCompleted())
            break;
        progress->attempt = attempt;
        progress->failure.reset();
        progress->wroteSome = false;
        const qsizetype unsureBefore = progress->unsure.count(true);
        const auto pending = static_cast<std::chrono::milliseconds::rep>(
            progress->delivered.count(false));
        // The ePOS budget grows with the work left: with one of three parts delivered, two are
        // pending and the attempt gets twice eposPartBound. Other connections have one sendBound
        // for the whole attempt, however many parts it sends.
        const auto budget = profile.connectionType == PrinterConnectionType::eposHttp
                                ? m_timing.eposPartBound * pending
                                : m_timing.sendBound;
        if (auto error = co_await ensureConnected(profile)) {
            lastError = *error;
            // ensureConnected never pools a connection it failed to open, so this clears out an
            // older, closed one; the next attempt then starts from an empty slot.
            evict(profile.id);
        } else {
            try {
                const bool sent = co_await withTimeBudget(
                    sendReceipt(profile, job.parts, progress, attempt), budget);
                if (sent) {
                    setStatus(profile.id, PrinterConnectionStatus::connected);
                    printerAnswered = true;
                    if (progress->unsure.count(true) == 0)
                        co_return PrintResult::ok(partsWhere(progress->delivered));
                    break; // the rest printed; what may have printed waits for the cashier
                }
                const auto detail = progress->failure;
                // A network printer took the connection: what failed is the job on it (it may
                // have printed part of it), not a connect; unless it hung up before it took a
                // single byte, which is a refusal.
                const bool partOfTheJob = profile.connectionType == PrinterConnectionType::network &&
                                          progress->wroteSome;
                lastError = PrinterException(partOfTheJob ? PrinterErrorType::partialPrint
                                                          : PrinterErrorType::connectionFailure,
                                             detail.value_or(u"Printer rejected the print job"_s));
                evict(profile.id);
            } catch (...) {
                lastError = mapError(profile, std::current_exception());
                // The part on its way when the time ran out may have been written whole.
                const auto pooled = m_connections.value(profile.id);
                // sending is the index of the part being sent and -1 between sends, so the test
                // finds the part that was interrupted. If all its bytes had gone out, it is marked
                // unsure and not sent again, as that could print it twice. This must come before
                // evict, which takes the connection out of the pool.
                if (pooled && progress->sending >= 0 && pooled->lastSendWroteAll()) {
                    progress->unsure[progress->sending] = true;
                    progress->watches[progress->sending] = pooled->lastSendPending();
                    lastError =
                        PrinterException(PrinterErrorType::partialPrint,
                                         u"The printer did not confirm the end of the job"_s);
                }
                evict(profile.id);
            }
        }
        // Only an attempt that added an unsure part sets the finding, and the first finding stays.
        // Comparing with unsureBefore keeps a plain connect failure in the second attempt from
        // being taken for one.
        if (!unsureFinding && progress->unsure.count(true) > unsureBefore)
            unsureFinding = PrinterException(
                PrinterErrorType::partialPrint,
                lastError ? lastError->message()
                          : u"The printer did not confirm the end of the job"_s);
        progress->attempt = 0; // an attempt that outlived its budget sends no further part
        if (nothingToResend())
            break;
        // The overall time bound can run out during this pause. The check at the top of the loop
        // then sees the completed answer and gives up the second attempt.
        co_await pause(m_timing.retryPause * attempt);
    }
    // The order of preference is the unsure finding, then the error of the last attempt, then a
    // general text, so the result always carries an error.
    const PrinterException error = unsureFinding.value_or(
        lastError.value_or(PrinterException(PrinterErrorType::connectionFailure,
                                            u"Unknown printer failure"_s)));
    // A printer that took everything it could still be sent keeps its connected status, even
    // though the job itself is reported as failed because of an unsure part.
    if (!printerAnswered)
        setStatus(profile.id, PrinterConnectionStatus::error, error);
    PrintResult failed =
        PrintResult::failed(error, partsWhere(progress->delivered), partsWhere(progress->unsure));
    // Walked in the same order as partsWhere, so each watch stands at the same position as its
    // part in the list of unsure parts.
    for (qsizetype i = 0; i < job.parts.size(); ++i)
        if (progress->unsure.at(i))
            failed.unsureWatches.append(progress->watches.at(i));
    co_return failed;
}

// Sends the parts still open for one attempt and returns true only if none of them failed. The
// parameters are copies and progress is shared, because this coroutine may go on after its time
// budget has run out. It compares progress->attempt with its own number to notice that.
QCoro::Task<bool> PrinterManager::sendReceipt(PrinterProfile profile, QList<RenderedPart> parts,
                                              std::shared_ptr<JobProgress> progress, int attempt)
{
    // Every part goes to the connection the job started on: should the job outlive its budget,
    // its late parts never reach the connection of the retry.
    std::shared_ptr<PrinterConnection> connection;
    const bool epos = profile.connectionType == PrinterConnectionType::eposHttp;
    if (!epos) {
        connection = m_connections.value(profile.id);
        if (!connection)
            co_return false;
    }
    // The local flag epos hides the member function of the same name, hence the this->. Exactly
    // one of service and connection is used: an ePOS job has no connection, which is why the code
    // below tests connection before asking it anything.
    EPOSService *service = epos ? &this->epos() : nullptr;
    bool allSent = true;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (progress->delivered.at(i) || progress->unsure.at(i))
            continue; // printed, or maybe printed, by an earlier attempt: never twice by itself
        if (progress->attempt != attempt)
            co_return false; // this attempt's time ran out; the next one takes over
        progress->sending = i;
        const bool sent = epos ? co_await service->send(profile.value, parts.at(i).text)
                               : co_await sendHeld(connection, parts.at(i).bytes);
        progress->sending = -1;
        if (sent) {
            // Recorded before any look at the attempt number: a send that succeeds after its
            // budget has run out still marks the part, so a retry that has not reached it yet will
            // skip it.
            progress->delivered[i] = true;
            continue;
        }
        allSent = false; // the later parts are still tried
        if (connection && connection->lastSendWroteAll()) {
            progress->unsure[i] = true; // the printer had every byte; only its end is unsure
            progress->watches[i] = connection->lastSendPending();
        }
        if (progress->attempt != attempt)
            continue; // a late send of an attempt that ran out: the next one is being told
        // The first failed part explains the failure; a later part's send would overwrite what
        // its connection says.
        if (connection && !progress->failure)
            progress->failure = connection->lastError();
        // One part that may have put bytes on the wire is enough to set this for the attempt. On a
        // network printer it turns the failure into partialPrint; if nothing at all was written,
        // the failure stays a connectionFailure.
        if (!connection || !connection->lastSendWroteNothing())
            progress->wroteSome = true;
    }
    co_return allSent;
}

// --- connections -----------------------------------------------------------------------------

std::shared_ptr<PrinterConnection> PrinterManager::buildConnection(const PrinterProfile &profile) const
{
    // A supplied makeConnection replaces the whole choice below, for every kind of printer. The
    // result is not yet open; ensureConnected opens it. A null result means that this kind has no
    // connection here, and ensureConnected reports it as unsupported.
    if (m_deps.makeConnection)
        return m_deps.makeConnection(profile);
    switch (profile.connectionType) {
    case PrinterConnectionType::serial:
        return std::make_shared<SerialPrinterConnection>(profile.value);
    case PrinterConnectionType::network:
        return std::make_shared<TcpPrinterConnection>(
            profile.value, TcpPrinterConnection::DefaultPort, m_timing.printerTimeout);
    case PrinterConnectionType::eposHttp:
        return nullptr;
    case PrinterConnectionType::bluetooth:
        return std::make_shared<BluetoothPrinterConnection>(profile.value);
    case PrinterConnectionType::windowsSpooler:
#ifdef Q_OS_WIN
        return std::make_shared<WindowsSpoolerPrinterConnection>(profile.value);
#else
        return nullptr;
#endif
    case PrinterConnectionType::macCups:
#ifdef Q_OS_WIN
        return nullptr;
#else
        return std::make_shared<MacCupsPrinterConnection>(profile.value);
#endif
    }
    return nullptr;
}

// Asks the system's own printer list first, so a removed printer is reported as not found instead
// of through a failing open. Other kinds pass without a check. The reference stays valid during
// the wait because ensureConnected passes its own copy and awaits this task.
QCoro::Task<std::optional<PrinterException>>
PrinterManager::checkInstalled(const PrinterProfile &profile)
{
    std::optional<PrinterException> error;
    if (profile.connectionType == PrinterConnectionType::windowsSpooler) {
        if (!m_deps.windowsPrinters().contains(profile.value))
            error = PrinterException(PrinterErrorType::offline,
                                     u"Windows printer not found — check it is installed"_s);
    } else if (profile.connectionType == PrinterConnectionType::macCups) {
        const QStringList queues = co_await m_deps.cupsQueues();
        if (!queues.contains(profile.value))
            error = PrinterException(PrinterErrorType::offline,
                                     u"CUPS queue not found — check the printer is installed and "
                                     u"on"_s);
    }
    co_return error;
}

// Leaves an open connection in the pool and returns nothing, or returns the error it has also
// published as status. Callers then take the connection from m_connections by profile id. A
// missing printer is published as unavailable, the other failures as error.
QCoro::Task<std::optional<PrinterException>>
PrinterManager::ensureConnected(const PrinterProfile &profile)
{
    const PrinterProfile p = profile; // the caller's copy may not outlive a wait
    std::optional<PrinterException> none;
    // The sweep starts with the first connection request, so a manager that has never been asked
    // to connect runs no timer.
    if (!m_sweepTimer) {
        m_sweepTimer = new QTimer(this);
        m_sweepTimer->setInterval(m_timing.sweepInterval);
        connect(m_sweepTimer, &QTimer::timeout, this, &PrinterManager::sweepIdle);
        m_sweepTimer->start();
    }
    // An ePOS printer is addressed anew for each send and has nothing to keep open. The connected
    // status set here says nothing about reachability yet; the send that follows finds that out.
    if (p.connectionType == PrinterConnectionType::eposHttp) {
        setStatus(p.id, PrinterConnectionStatus::connected);
        co_return none;
    }
    const auto pooled = m_connections.value(p.id);
    if (pooled && pooled->isOpen()) {
        // Reuse restarts the idle time. sweepIdle goes by this entry alone, so idleness counts
        // from the last request for a connection, not from the end of the last send.
        m_lastUsed.insert(p.id, now());
        setStatus(p.id, PrinterConnectionStatus::connected);
        co_return none;
    }
    // A connection that is pooled but no longer open means the printer was connected before, so
    // the screen shows reconnecting; an empty slot shows connecting.
    setStatus(p.id, pooled ? PrinterConnectionStatus::reconnecting
                           : PrinterConnectionStatus::connecting);

    if (auto error = co_await checkInstalled(p)) {
        setStatus(p.id, PrinterConnectionStatus::unavailable, *error);
        co_return error;
    }
    const auto connection = buildConnection(p);
    if (!connection) {
        const PrinterException error(PrinterErrorType::unsupported,
                                     Enums::name(p.connectionType) +
                                         u" is not supported on this platform"_s);
        setStatus(p.id, PrinterConnectionStatus::error, error);
        co_return error;
    }
    const auto bound = p.connectionType == PrinterConnectionType::bluetooth
                           ? m_timing.bluetoothOpenBound
                           : m_timing.openBound;
    std::optional<PrinterException> failure;
    try {
        co_await withTimeBudget(openHeld(connection), bound);
    } catch (...) {
        failure = mapError(p, std::current_exception());
    }
    // The failed connection was never put in the pool. It goes away with its last holder, which
    // may be an openHeld that is still running after its time ran out.
    if (failure) {
        setStatus(p.id, PrinterConnectionStatus::error, *failure);
        co_return failure;
    }
    // Another caller may have opened one meanwhile (a job and a check of the same printer):
    // an open pooled connection is never replaced, since a job may be sending on it.
    if (const auto pooledNow = m_connections.value(p.id); pooledNow && pooledNow != connection) {
        if (pooledNow->isOpen()) {
            closeHeld(connection);
            m_lastUsed.insert(p.id, now());
            setStatus(p.id, PrinterConnectionStatus::connected);
            co_return none;
        }
        // The pooled connection is no longer open. It is closed here because the insert below
        // would only drop the pool's reference to it.
        closeHeld(pooledNow);
    }
    m_connections.insert(p.id, connection);
    m_lastUsed.insert(p.id, now());
    setStatus(p.id, PrinterConnectionStatus::connected);
    co_return none;
}

// Takes the connection out of the pool before closing it, so the next ensureConnected can't pick
// up one that is going down. A send in progress still holds its own pointer, so the object stays
// alive. The status is left to the caller, and an id without a connection is fine.
void PrinterManager::evict(const QString &profileId)
{
    const auto connection = m_connections.take(profileId);
    m_lastUsed.remove(profileId);
    if (connection)
        closeHeld(connection); // runs on by itself; errors ignored
}

// Acts at once instead of going through the queue, so it does not wait for a job that is sending.
// Inside this class the name hides QObject::disconnect.
void PrinterManager::disconnect(const QString &profileId)
{
    evict(profileId);
    setStatus(profileId, PrinterConnectionStatus::disconnected);
}

void PrinterManager::sweepIdle()
{
    // Anything last used before this moment is dropped. With an idleLimit of five minutes, a sweep
    // at 12:00 evicts what was last used before 11:55 and keeps what was used at 11:55 exactly.
    const QDateTime limit = now().addMSecs(-m_timing.idleLimit.count());
    // A copy, because evict removes entries from m_lastUsed and would invalidate the iterator of a
    // loop over the map itself.
    const auto lastUsed = m_lastUsed;
    for (auto it = lastUsed.cbegin(); it != lastUsed.cend(); ++it) {
        if (it.value() < limit)
            evict(it.key()); // status unchanged
    }
    checkForVanishedSerialPorts();
}

void PrinterManager::checkForVanishedSerialPorts()
{
    const QStringList ports = m_deps.serialPorts(); // listed once per sweep
    QStringList vanished;
    // The ids are collected first and evicted afterwards, since evict changes m_connections and
    // must not run during this loop. The cast picks out serial connections; the others have no
    // port that could vanish from the list.
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        const auto *serial = dynamic_cast<const SerialPrinterConnection *>(it.value().get());
        if (serial && !ports.contains(serial->portName()))
            vanished.append(it.key());
    }
    for (const QString &profileId : vanished) {
        evict(profileId);
        // Published without any print being tried, so an unplugged printer shows up on screen at
        // the next sweep and not only when a receipt fails.
        setStatus(profileId, PrinterConnectionStatus::unavailable,
                  PrinterException(PrinterErrorType::usbDisconnect, u"USB printer disconnected"_s));
    }
}

// --- test print and availability -------------------------------------------------------------

QCoro::Task<PrintResult> PrinterManager::runQueued(PrinterProfile profile,
                                                   std::function<QCoro::Task<PrintResult>()> check)
{
    auto completion = std::make_shared<PrintCompletion>();
    // The receipt type and the empty part list are only fillers: when check is set, drainQueue
    // calls it and looks at neither. Unlike enqueue, this sets no jobBound timer, so the caller
    // waits for the jobs ahead and for the check itself.
    QueuedJob job{ReceiptType::customer, profile, {}, completion, std::move(check)};
    m_queues[profile.id].append(std::move(job));
    drainQueue(profile.id); // runs on by itself
    PrintResult result = co_await awaitCompletion(completion);
    co_return result;
}

QCoro::Task<PrintResult> PrinterManager::testConnection(PrinterProfile profile)
{
    if (auto error = preflight(profile)) {
        PrintResult failed = PrintResult::failed(*error);
        co_return failed;
    }
    // Named, not a temporary of the co_await expression: GCC 12 destroys such a temporary twice.
    std::function<QCoro::Task<PrintResult>()> check = [this, profile] {
        // The lambda is no coroutine itself; it only starts one. testConnectionNow takes the
        // profile by value, so the running task doesn't depend on the captured copy staying alive.
        return testConnectionNow(profile);
    };
    PrintResult result = co_await runQueued(profile, std::move(check));
    co_return result;
}

// Sends the test text once, without the retry of a real job. It must run from the queue, through
// testConnection, because it uses the pooled connection and drops it on failure.
QCoro::Task<PrintResult> PrinterManager::testConnectionNow(PrinterProfile profile)
{
    const QString testText = QString::fromLatin1(TestPrintText);
    if (profile.connectionType == PrinterConnectionType::eposHttp) {
        std::optional<PrinterException> error;
        try {
            const bool sent = co_await withTimeBudget(epos().send(profile.value, testText),
                                                      m_timing.eposPartBound);
            if (!sent)
                error = PrinterException(PrinterErrorType::connectionFailure,
                                         u"Printer did not accept the test print"_s);
        } catch (...) {
            error = mapError(profile, std::current_exception());
        }
        // Both ways to fail, a refusal and an exception, meet here, so the status is published and
        // the result built in one place.
        if (error) {
            setStatus(profile.id, PrinterConnectionStatus::error, *error);
            PrintResult failed = PrintResult::failed(*error);
            co_return failed;
        }
        setStatus(profile.id, PrinterConnectionStatus::connected);
        co_return PrintResult::ok();
    }
    if (auto error = co_await ensureConnected(profile)) {
        PrintResult failed = PrintResult::failed(*error);
        co_return failed;
    }
    const auto connection = m_connections.value(profile.id);
    const QByteArray bytes = ESCPOSGenerator::fromText(testText, profile.capabilities);
    bool sent = false;
    if (connection)
        sent = co_await sendHeld(connection, bytes);
    // No status is set on success, as ensureConnected has already published connected.
    if (sent)
        co_return PrintResult::ok();
    // Read before evict starts closing the connection. The local pointer keeps it alive even after
    // it has left the pool.
    const auto detail = connection ? connection->lastError() : std::nullopt;
    const PrinterException error(PrinterErrorType::connectionFailure,
                                 detail.value_or(u"Test print failed"_s));
    evict(profile.id);
    setStatus(profile.id, PrinterConnectionStatus::error, error);
    PrintResult failed = PrintResult::failed(error);
    co_return failed;
}

QCoro::Task<PrinterConnectionStatus> PrinterManager::checkAvailability(PrinterProfile profile)
{
    // Unlike testConnection, this also publishes the finding, because the status is the very thing
    // being asked for. Nothing is queued in that case.
    if (auto error = preflight(profile)) {
        setStatus(profile.id, PrinterConnectionStatus::unavailable, *error);
        co_return PrinterConnectionStatus::unavailable;
    }
    std::function<QCoro::Task<PrintResult>()> check = [this, profile] {
        return checkAvailabilityNow(profile);
    };
    const PrintResult result = co_await runQueued(profile, std::move(check));
    co_return result.success ? PrinterConnectionStatus::connected
                             : PrinterConnectionStatus::unavailable;
}

// Runs in the printer's queue, so no job of this printer is using the connection it drops.
QCoro::Task<PrintResult> PrinterManager::checkAvailabilityNow(PrinterProfile profile)
{
    if (profile.connectionType == PrinterConnectionType::eposHttp) {
        // Only asks whether the printer answers; unlike the test print, this puts nothing on
        // paper.
        if (co_await epos().isReachable(profile.value)) {
            setStatus(profile.id, PrinterConnectionStatus::connected);
            co_return PrintResult::ok();
        }
        const PrinterException error(PrinterErrorType::offline,
                                     u"No printer responding at this address"_s);
        setStatus(profile.id, PrinterConnectionStatus::unavailable, error);
        PrintResult failed = PrintResult::failed(error);
        co_return failed;
    }
    // An open pooled connection would make ensureConnected report success without contacting the
    // printer. Dropping it forces a real open, and the new connection stays in the pool for the
    // next job.
    evict(profile.id);
    if (auto error = co_await ensureConnected(profile)) {
        // Replaces the status that ensureConnected has just published, which may be error: for an
        // availability check, every failure to connect counts as unavailable.
        setStatus(profile.id, PrinterConnectionStatus::unavailable, *error);
        PrintResult failed = PrintResult::failed(*error);
        co_return failed;
    }
    co_return PrintResult::ok();
}
