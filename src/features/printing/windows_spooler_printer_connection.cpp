/*
 * Sends raw bytes to an installed printer as one spooler job and reports success or a readable
 * reason. sendRaw starts a worker thread, which makes its own bindings and runs printRaw, while
 * the calling coroutine waits for a queued signal. The two sides share one result object: the
 * worker fills it before signalling, and the coroutine reads it only after the worker has ended.
 * The last error therefore changes on the calling side alone.
 */
#include "features/printing/windows_spooler_printer_connection.h"

#include "core/utils/signal_await.h"
#include "features/printing/time_budget.h"

#include <QMetaObject>
#include <QThread>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Makes an owned copy, so the pointers handed to the spooler stay valid for the whole job.
std::u16string utf16(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

} // namespace

WindowsSpoolerPrinterConnection::WindowsSpoolerPrinterConnection(QString printerName,
                                                                 WinspoolApiFactory api)
    : m_printerName(std::move(printerName)), m_api(std::move(api))
{
}

WindowsSpoolerPrinterConnection::RawJobResult
WindowsSpoolerPrinterConnection::printRaw(WinspoolApi &api, const QString &printerName,
                                          const QByteArray &bytes)
{
    // The strings and buffers are owned here and released on every path, thrown errors included.
    const std::u16string name = utf16(printerName);
    const std::u16string docName = u"Kavrel Receipt";
    const std::u16string dataType = u"RAW";
    WinspoolApi::Handle handle = 0;
    const WinspoolApi::DocInfo1 info{docName.c_str(), nullptr, dataType.c_str()};
    // Allocated before the queue is opened, so a failed allocation leaves no handle to close.
    std::vector<char> buffer(static_cast<std::size_t>(bytes.size()));
    std::uint32_t written = 0;

    if (!api.openPrinter(name.c_str(), &handle))
        return {false, winspoolStepDetail(u"Opening the Windows printer queue"_s,
                                          api.getLastError())};
    if (!api.startDocPrinter(handle, 1, info)) {
        // The code is read before the clean-up calls, because those may replace the thread's last
        // error.
        const auto code = api.getLastError();
        api.closePrinter(handle);
        return {false, winspoolStepDetail(u"Starting the print job"_s, code)};
    }
    if (!api.startPagePrinter(handle)) {
        const auto code = api.getLastError();
        // The document has been started by now, so it is ended before the printer is closed; the
        // clean-up runs in the reverse order of the opening steps.
        api.endDocPrinter(handle);
        api.closePrinter(handle);
        return {false, winspoolStepDetail(u"Starting the page"_s, code)};
    }

    RawJobResult result;
    try {
        std::copy(bytes.cbegin(), bytes.cend(), buffer.begin());
        const auto length = static_cast<std::uint32_t>(buffer.size());
        if (!api.writePrinter(handle, buffer.data(), length, &written)) {
            result = {false, winspoolStepDetail(u"Writing to the printer"_s, api.getLastError())};
        } else if (written != length) {
            result = {false, u"Writing to the printer — only "_s + QString::number(written) +
                                 u" of "_s + QString::number(length) +
                                 u" bytes were accepted"_s};
        } else {
            result = {true, std::nullopt};
        }
    } catch (...) {
        // Building a message can throw as well, so the page, document and handle are released here
        // before the error travels on.
        api.endPagePrinter(handle);
        api.endDocPrinter(handle);
        api.closePrinter(handle);
        throw;
    }
    api.endPagePrinter(handle);
    api.endDocPrinter(handle);
    api.closePrinter(handle);
    return result;
}

QCoro::Task<bool> WindowsSpoolerPrinterConnection::sendRaw(QByteArray bytes)
{
    // The worker gets its own copies and hands back only the flag and the text.
    auto outcome = std::make_shared<RawJobResult>();
    // Lives on this thread: the worker's last act queues its signal here, which can only be
    // delivered once this task waits for it.
    TimeBudgetDetail::Finish done;
    std::unique_ptr<QThread> worker(QThread::create(
        [outcome, api = m_api, name = m_printerName, data = bytes, notify = &done]() {
            // No exception may leave a thread's function, so each one becomes a failed result. The
            // signal below is then queued after success and failure alike; without it the waiting
            // task would never resume.
            try {
                auto bindings = api ? api() : nullptr;
                if (bindings)
                    *outcome = printRaw(*bindings, name, data);
                else
                    *outcome = {false, u"The Windows print spooler is not available"_s};
            } catch (const std::exception &e) {
                *outcome = {false, QString::fromUtf8(e.what())};
            } catch (...) {
                *outcome = {false, u"An unexpected Windows printing error occurred"_s};
            }
            QMetaObject::invokeMethod(notify, &TimeBudgetDetail::Finish::fired,
                                      Qt::QueuedConnection);
        }));
    worker->start();
    co_await SignalAwait(&done, &TimeBudgetDetail::Finish::fired);
    // The signal is queued from inside the worker's function, so the thread may still be finishing
    // when it arrives; the QThread object must not go before the thread has ended.
    worker->wait();
    // A successful job clears the error of an earlier one.
    m_lastError = outcome->success ? std::nullopt : outcome->error;
    co_return outcome->success;
}
