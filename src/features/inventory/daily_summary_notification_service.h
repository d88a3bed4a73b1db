#pragma once

#include "core/utils/business_day_helper.h"
#include "features/inventory/cash_reconciliation_record.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

class OrderStorageService;
class SettingsService;
class TextMessageSender;

// The day's takings of a time range, from the order history.
struct SalesBreakdown
{
    double cash = 0.0;  // cash payments of the paid, non-voided bills
    double net = 0.0;   // their final totals less every refund given in the range
    double other = 0.0; // final totals less cash: UPI, card and every other method
};

// The end-of-day text: each submitted drawer count is summed up in a short message to the
// business's own phone (SMS or WhatsApp, as the settings choose), when messaging is set up.
// Nothing waits for it and nothing of it is stored; failures are only logged.
class DailySummaryNotificationService final
{
public:
    static DailySummaryNotificationService &instance();
    // Null services: the process-wide ones, looked up at each use.
    explicit DailySummaryNotificationService(OrderStorageService *history = nullptr,
                                             SettingsService *settings = nullptr,
                                             TextMessageSender *sender = nullptr);

    // Sends the summary of the count when the messaging account is configured and the business
    // phone is set; silent otherwise. Never throws: a refused send logs "Daily summary send
    // failed: <error>", any other failure "Daily summary send error: <error>".
    QCoro::Task<> sendIfConfigured(CashReconciliationRecord record);

    // The text of the count. Its figures cover the business day counted (the record's day key,
    // with the settings' start hour) and the business day before it; dates and times are
    // written in English whatever the locale.
    [[nodiscard]] QString buildMessage(const QString &businessName,
                                       const CashReconciliationRecord &record) const;

    // Bills and refunds whose time lies from start to end, both inclusive (to the end's last
    // millisecond: a business day ends on a whole second).
    [[nodiscard]] SalesBreakdown salesBreakdownFor(const QDateTime &start,
                                                   const QDateTime &end) const;

    // "Rs " and whole rupees, ties away from zero: "Rs 1235" for 1234.5.
    [[nodiscard]] static QString money(double amount);

    // The business day a count covers: the day of its key at the start hour, or, for a key
    // that is not a date, the business day of its count time.
    [[nodiscard]] static BusinessDayRange dayCounted(const CashReconciliationRecord &record,
                                                     int startHour);

private:
    [[nodiscard]] OrderStorageService &history() const;
    [[nodiscard]] SettingsService &settings() const;
    [[nodiscard]] TextMessageSender &sender() const;

    OrderStorageService *m_history;
    SettingsService *m_settings;
    TextMessageSender *m_sender;
};
