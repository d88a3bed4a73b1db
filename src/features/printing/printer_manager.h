#pragma once

#include "core/enums/enums.h"
#include "features/printing/print_result.h"
#include "features/printing/printer_connection.h"
#include "features/printing/printer_profile.h"
#include "models/receipt_data.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class EPOSService;
class QTimer;

// The live status of one printer; screens listen to `changed`.
class PrinterStatus final : public QObject
{
    Q_OBJECT
public:
    explicit PrinterStatus(QObject *parent = nullptr)
        : QObject(parent), m_value(PrinterStatusInfo::initial())
    {
    }
    [[nodiscard]] const PrinterStatusInfo &value() const { return m_value; }
    void publish(PrinterStatusInfo value)
    {
        m_value = std::move(value);
        emit changed(m_value); // every publication notifies, equal or not
    }

signals:
    void changed(const PrinterStatusInfo &value);

private:
    PrinterStatusInfo m_value;
};

// The one result slot of a queued job, shared by every caller that waits for it.
class PrintCompletion final : public QObject
{
    Q_OBJECT
public:
    [[nodiscard]] bool isCompleted() const { return m_result.has_value(); }
    [[nodiscard]] const std::optional<PrintResult> &result() const { return m_result; }
    // The first completion wins; later ones are dropped.
    void complete(const PrintResult &result)
    {
        if (m_result)
            return;
        m_result = result;
        emit completed();
    }

signals:
    void completed();

private:
    std::optional<PrintResult> m_result;
};

// Time bounds of printing; tests shorten them.
struct PrinterManagerTiming
{
    std::chrono::milliseconds jobBound{8000};       // from queueing to the caller's answer
    std::chrono::milliseconds openBound{2000};
    std::chrono::milliseconds bluetoothOpenBound{7000};
    std::chrono::milliseconds sendBound{2000};      // a whole ESC/POS job, logo included
    std::chrono::milliseconds eposPartBound{6000};  // per part on ePOS-Print printers
    std::chrono::milliseconds retryPause{300};      // times the attempt number
    std::chrono::milliseconds sweepInterval{30000};
    std::chrono::milliseconds idleLimit{60000};
    // How long a network printer holds a stream it stopped reading: a part it holds is not
    // offered again before this has passed.
    std::chrono::milliseconds printerTimeout{90000};
};

// What the printer manager reaches outside itself; every part has the system's default.
struct PrinterManagerDependencies
{
    EPOSService *epos = nullptr; // EPOSService::instance() when none
    // The connection kind of a profile; none when the kind has no connection here.
    std::function<std::shared_ptr<PrinterConnection>(const PrinterProfile &)> makeConnection;
    std::function<QStringList()> serialPorts;                // SerialDiscovery::discover
    std::function<QStringList()> windowsPrinters;            // WindowsPrinterDiscovery
    std::function<QCoro::Task<QStringList>()> cupsQueues;   // MacCupsDiscovery::discover
    std::function<QDateTime()> now;                          // local time
};

// The one object through which the system prints. One first-in-first-out queue per printer,
// one job per content in flight, every job bounded in time and tried twice, one open
// connection per printer kept in a pool that an idle sweep empties, and a live status per
// printer. Nothing here throws to the caller: every answer is a PrintResult (or a status).
class PrinterManager final : public QObject
{
    Q_OBJECT
public:
    using Timing = PrinterManagerTiming;
    using Dependencies = PrinterManagerDependencies;

    static PrinterManager &instance();
    explicit PrinterManager(Dependencies dependencies = {}, Timing timing = {},
                            QObject *parent = nullptr);
    ~PrinterManager() override;

    // The printer's status, made on first request; later calls give the same object.
    [[nodiscard]] PrinterStatus *statusOf(const QString &profileId);

    // Prints the receipt type's parts in order, after the printer's earlier jobs. A job for the
    // same printer, type, order and printed content that is still in flight is not queued again:
    // its callers share the first one's result. Answers within the job bound (8 seconds from the
    // call); a job whose time ran out before it started is taken off the queue and never prints.
    // Never throws.
    QCoro::Task<PrintResult> printJob(ReceiptData data, PrinterProfile profile, ReceiptType type);
    // The test page, through the printer's queue: after the job in progress, so its bytes never
    // interleave with a receipt's and a failed test never drops a job's connection. Never throws.
    QCoro::Task<PrintResult> testConnection(PrinterProfile profile);
    // connected or unavailable, through the printer's queue like the test page. Never throws.
    QCoro::Task<PrinterConnectionStatus> checkAvailability(PrinterProfile profile);
    // Drops the printer's connection; status disconnected.
    void disconnect(const QString &profileId);

    // The checks made before any connection; none when the profile may be tried.
    [[nodiscard]] static std::optional<PrinterException> preflight(const PrinterProfile &profile);
    // The error a failure of this profile's printer is reported as.
    [[nodiscard]] static PrinterException mapError(const PrinterProfile &profile,
                                                   const std::exception_ptr &error);
    // Parts of a type in print order: kotCustomerAndTax is kot, customer, tax.
    [[nodiscard]] static QList<ReceiptType> resolveComposite(ReceiptType type);
    // The parts of a type that print for this receipt: those of resolveComposite, less the KOT
    // part of a combined job when the kitchen has nothing new to get (kotItems empty).
    [[nodiscard]] static QList<ReceiptType> printableParts(ReceiptType type,
                                                           const ReceiptData &data);
    // The payment QR text of a part: customer and tax parts of a bill with an amount still owed
    // (the total less what was paid, a "due" entry being unpaid), on a printer set up to print
    // QR codes. A bill paid in full carries none: a scan would pay it again.
    [[nodiscard]] static std::optional<QString>
    upiQrDataFor(ReceiptType part, const ReceiptData &data, const PrinterCapabilities &capabilities);

    static constexpr auto TestPrintText = "TEST PRINT\nESC/POS WORKING\n\n";

    // One printable part: its text (ePOS-Print) or its bytes (every other kind).
    struct RenderedPart
    {
        ReceiptType type = ReceiptType::customer;
        QString text;
        QByteArray bytes;
    };

private:
    // A job carries the profile it was rendered for, so its bytes and its printer always match.
    // A print job, or a check of the printer (`check` set) that runs in the job's place.
    struct QueuedJob
    {
        ReceiptType type;
        PrinterProfile profile;
        QList<RenderedPart> parts;
        std::shared_ptr<PrintCompletion> completion;
        std::function<QCoro::Task<PrintResult>()> check{};
    };

    QList<RenderedPart> render(const ReceiptData &data, const PrinterProfile &profile,
                               ReceiptType type) const;
    std::shared_ptr<PrintCompletion> enqueue(const PrinterProfile &profile, ReceiptType type,
                                             QList<RenderedPart> parts);
    QCoro::Task<> drainQueue(QString profileId);
    // Runs the check in the printer's queue, with no time bound of its own.
    QCoro::Task<PrintResult> runQueued(PrinterProfile profile,
                                       std::function<QCoro::Task<PrintResult>()> check);
    QCoro::Task<PrintResult> testConnectionNow(PrinterProfile profile);
    QCoro::Task<PrintResult> checkAvailabilityNow(PrinterProfile profile);
    QCoro::Task<PrintResult> executeWithRetry(QueuedJob job);
    void dropWaiting(const QString &profileId, const PrintCompletion *completion);
    // Which parts of a job have reached the printer, and which attempt is the current one: a
    // retry sends only the parts not delivered, and an attempt that outlived its budget sends
    // no further part.
    struct JobProgress
    {
        QList<bool> delivered;
        // Written whole but not confirmed: never sent again by itself, only on the user's retry.
        QList<bool> unsure;
        // The watch of an unsure part's stream the printer still holds open.
        QList<std::shared_ptr<PendingPrint>> watches;
        int attempt = 0;
        qsizetype sending = -1; // the part on its way now
        // The current attempt: what its first failed part's connection said, and whether any
        // failed part left a byte (else the printer refused the job outright).
        std::optional<QString> failure;
        bool wroteSome = false;
    };
    QCoro::Task<bool> sendReceipt(PrinterProfile profile, QList<RenderedPart> parts,
                                  std::shared_ptr<JobProgress> progress, int attempt);
    QCoro::Task<std::optional<PrinterException>> ensureConnected(const PrinterProfile &profile);
    QCoro::Task<std::optional<PrinterException>> checkInstalled(const PrinterProfile &profile);
    [[nodiscard]] std::shared_ptr<PrinterConnection> buildConnection(const PrinterProfile &profile) const;
    void evict(const QString &profileId);
    void setStatus(const QString &profileId, PrinterConnectionStatus status,
                   std::optional<PrinterException> error = std::nullopt);
    void sweepIdle();
    void checkForVanishedSerialPorts();
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] EPOSService &epos() const;

    Dependencies m_deps;
    Timing m_timing;
    QHash<QString, std::shared_ptr<PrinterConnection>> m_connections;
    QHash<QString, QDateTime> m_lastUsed;
    QHash<QString, QList<QueuedJob>> m_queues;
    QHash<QString, bool> m_draining;
    QHash<QString, std::shared_ptr<PrintCompletion>> m_inFlight;
    QHash<QString, PrinterStatus *> m_statuses;
    QTimer *m_sweepTimer = nullptr; // made with the first connection, never stopped
};
