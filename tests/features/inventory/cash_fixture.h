/*
 * Sets up the cash drawer services of a test over real stores, with recorders where data would
 * leave the till. The history fixture supplies the boxes, the history and `now`; the services
 * built here read that same `now` through their clocks, so moving it dates whatever they do next.
 * Helpers write bills, refunds and cash-outs through the real services, and a test then reads
 * either the stores or what the recorders kept.
 */
#pragma once

#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/vendor_data_push.h"
#include "features/history/history_fixture.h"
#include "features/inventory/cash_out_service.h"
#include "features/inventory/cash_reconciliation_service.h"
#include "features/inventory/daily_summary_notification_service.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/support/text_message_sender.h"

#include <QJsonArray>

#include <memory>

// What the drawer services hand to the cloud account: drawer counts and audit entries.
class RecordingCashPush final : public VendorDataPush
{
public:
    // Each list keeps its pushes in call order. Removing a cash-out adds a second object with its
    // removed mark rather than changing the first, so tests compare the first with the last.
    QList<QJsonObject> counts;
    QList<QJsonObject> auditEntries;
    QList<QJsonObject> cashOuts;
    void pushCashReconciliation(const QJsonObject &count) override { counts << count; }
    void pushCashOut(const QJsonObject &cashOut) override { cashOuts << cashOut; }
    void pushActivityLogEntry(const QJsonObject &entry) override { auditEntries << entry; }
};

class SilentDevices final : public DeviceSyncBroadcaster
{
public:
    // Dropping the update lets a test change settings with no other device listening.
    void broadcastSettingsUpdate(const QJsonObject &) override {}
};

// Keeps each text as "<phone>|<body>"; answers with `failure` when it is set.
class RecordingTexts final : public TextMessageSender
{
public:
    QStringList sent;
    QString failure;
    QCoro::Task<TextMessageResult> sendMessage(QString body, AppSettings, QString phone) override
    {
        // Noted before the outcome is chosen, so a text that fails is in `sent` too. Phone 98 with
        // body Hi is kept as 98|Hi.
        sent << phone + QLatin1Char('|') + body;
        co_return failure.isEmpty() ? TextMessageResult{true, {}}
                                    : TextMessageResult{false, failure};
    }
};

// The real history, settings, audit log and drawer stores in a fresh data folder; the drawer
// services over them with one clock (`now`), and recorders for the cloud push and the texts.
class CashFixture : public HistoryFixture
{
protected:
    // The order matters: each service takes plain pointers or references to those built before it,
    // and the count service, which needs the cash-outs, settings and summary, comes last.
    void SetUp() override
    {
        HistoryFixture::SetUp();
        settings = std::make_unique<SettingsService>(nullptr, &devices, nullptr);
        syncWait(settings->loadSettings());
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName), &cloud);
        // The lambda reads `now` at each call, not once here, so a later change of `now` is seen.
        audit->setClock([this] { return now; });
        cashOuts = std::make_unique<CashOutService>(box(CashOutService::BoxName), settings.get(),
                                                    audit.get());
        cashOuts->setClock([this] { return now; });
        cashOuts->setCloud(&cloud);
        summary = std::make_unique<DailySummaryNotificationService>(history.get(), settings.get(),
                                                                    &texts);
        counts = std::make_unique<CashReconciliationService>(
            box(CashReconciliationService::BoxName), *cashOuts, history.get(), settings.get(),
            &cloud, summary.get());
        counts->setClock([this] { return now; });
        counts->setTillName([] { return QStringLiteral("Till A"); });
    }
    void TearDown() override
    {
        // Released in reverse order of building, so no service outlives one it points to; the base
        // fixture goes last because its history and boxes lie under them all.
        counts.reset();
        summary.reset();
        cashOuts.reset();
        audit.reset();
        settings.reset();
        HistoryFixture::TearDown();
    }

    void configure(const AppSettings::Changes &changes)
    {
        // Fields not named in `changes` keep their current value.
        settings->updateSettings([&](const AppSettings &s) { return s.copyWith(changes); });
    }

    // A paid bill of `total`, settled with the payments given ("cash", "upi", ...).
    void bill(const QString &id, const QDateTime &time, double total,
              const QList<PaymentEntry> &payments)
    {
        QJsonObject record = paidRecord(id, total, total);
        QJsonObject figures = record.value(QStringLiteral("financialSummary")).toObject();
        figures[QStringLiteral("paymentEntries")] = PaymentEntry::listToMap(payments);
        // `value()` gave a copy of the nested object, so the edited figures must be put back or
        // the payments would be lost.
        record[QStringLiteral("financialSummary")] = figures;
        history->savePaidOrder(id, time, record);
    }
    static QList<PaymentEntry> cash(double amount) { return {{PaymentMethod::cash, amount}}; }

    // A refund given at `when` (the history's clock).
    void refund(const QString &id, const QDateTime &when, double amount,
                const QString &method = QStringLiteral("cash"))
    {
        // The clock is moved only for this call and then put back, so later steps keep the test's
        // own time.
        const QDateTime saved = now;
        now = when;
        history->refundOrder(id, std::nullopt, method, QStringLiteral("cold"), QStringLiteral("Asha"), amount);
        now = saved;
    }

    CashOutEntry takeOut(const QDateTime &when, double amount, const QString &reason)
    {
        // The entry's business day follows from `when`: with a start hour of 6, 5 March 05:00
        // counts as 2026-03-04.
        const QDateTime saved = now;
        now = when;
        CashOutEntry entry = cashOuts->record(amount, reason, QStringLiteral("Asha"));
        now = saved;
        return entry;
    }

    // A stored count as the history lists it.
    static CashReconciliationRecord count(const QString &dayKey, double expected, double actual,
                                          const QDateTime &countedAt)
    {
        // Built in memory only; nothing is stored or pushed.
        CashReconciliationRecord record;
        record.businessDayKey = dayKey;
        record.expectedCash = expected;
        record.actualCash = actual;
        record.countedBy = QStringLiteral("Owner");
        record.countedAt = countedAt;
        return record;
    }

    // Declared before the services that hold their addresses, so they are destroyed after them.
    SilentDevices devices;
    RecordingCashPush cloud;
    RecordingTexts texts;
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<CashOutService> cashOuts;
    std::unique_ptr<DailySummaryNotificationService> summary;
    std::unique_ptr<CashReconciliationService> counts;
};
