/*
 * Turns a drawer count into a text message that sets the day's sales beside those of the business
 * day before, and sends it. Control enters at sendIfConfigured, which reads the settings and hands
 * the count to buildMessage; that finds the two business days, the counted one through dayCounted,
 * and sums each with salesBreakdownFor. The drawer figures come from the record as it was
 * submitted, while the sales figures are read from the order history when the message is built.
 * The object keeps only its three service pointers, so calls share no results.
 */
#include "features/inventory/daily_summary_notification_service.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"
#include "core/utils/money.h"
#include "features/history/order_storage_service.h"
#include "features/settings/settings_service.h"
#include "features/support/text_message_sender.h"

#include <QDebug>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 SecondsPerDay = 86400;
constexpr int WholeRange = 100000;

// The fixed locale governs the month names and the AM/PM mark: 21:05 under "h:mm AP" gives "9:05
// PM" on any machine.
QString english(const QDateTime &time, const QString &pattern)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(time, pattern);
}

} // namespace

DailySummaryNotificationService &DailySummaryNotificationService::instance()
{
    static DailySummaryNotificationService service;
    return service;
}

DailySummaryNotificationService::DailySummaryNotificationService(OrderStorageService *history,
                                                                 SettingsService *settings,
                                                                 TextMessageSender *sender)
    : m_history(history), m_settings(settings), m_sender(sender)
{
}

OrderStorageService &DailySummaryNotificationService::history() const
{
    return m_history ? *m_history : OrderStorageService::instance();
}

SettingsService &DailySummaryNotificationService::settings() const
{
    return m_settings ? *m_settings : SettingsService::instance();
}

TextMessageSender &DailySummaryNotificationService::sender() const
{
    return m_sender ? *m_sender : TextMessageSender::instance();
}

QString DailySummaryNotificationService::money(double amount)
{
    return Money::formatText(amount);
}

BusinessDayRange DailySummaryNotificationService::dayCounted(
    const CashReconciliationRecord &record, int startHour)
{
    // A key that does not match the pattern gives an invalid QDate instead of throwing, which
    // selects the fallback to the count time.
    const QDate date = QDate::fromString(record.businessDayKey, u"yyyy-MM-dd"_s);
    if (!date.isValid())
        return BusinessDayHelper::range(record.countedAt, startHour);
    // A moment at the start hour lies in the day that starts then (the helper clamps the hour).
    return BusinessDayHelper::range(QDateTime(date, QTime(qBound(0, startHour, 23), 0)),
                                    startHour);
}

SalesBreakdown DailySummaryNotificationService::salesBreakdownFor(const QDateTime &start,
                                                                  const QDateTime &end) const
{
    // An end of 03:59:59 becomes 03:59:59.999, so a bill stamped 03:59:59.400 still belongs to the
    // day.
    const QDateTime last = end.addMSecs(999);
    double total = 0.0;
    SalesBreakdown breakdown;
    for (const OrderRecord &order :
         OrderQueryService::getOrders(start, 0, WholeRange, last, history())) {
        total += order.finalTotal;
        // Payments are summed one by one because a bill can be split: 500 paid as 200 cash and 300
        // card adds 500 to the total but only 200 to the cash.
        for (const PaymentEntry &payment : order.paymentEntries)
            if (payment.method == PaymentMethod::cash)
                breakdown.cash += payment.amount;
    }
    double refunds = 0.0;
    for (const RefundEntry &refund : OrderQueryService::fetchRefundsInRange(start, last, history()))
        refunds += refund.amount;
    // Refunds lower only the net. With a total of 1000, cash of 400 and refunds of 100, net is 900
    // and other is 600, so cash and other add up to the total before refunds, not to the net.
    breakdown.net = total - refunds;
    breakdown.other = total - breakdown.cash;
    return breakdown;
}

QString DailySummaryNotificationService::buildMessage(const QString &businessName,
                                                      const CashReconciliationRecord &record) const
{
    const QString name =
        businessName.trimmed().isEmpty() ? u"Your restaurant"_s : businessName.trimmed();
    const int startHour = settings().getSettings().businessStartHour;
    const BusinessDayRange today = dayCounted(record, startHour);
    const BusinessDayRange yesterday =
        BusinessDayHelper::range(today.start.addSecs(-SecondsPerDay), startHour);
    const SalesBreakdown sales = salesBreakdownFor(today.start, today.end);
    const SalesBreakdown before = salesBreakdownFor(yesterday.start, yesterday.end);
    // The date line and the "Counted by" line both show this local count time. The sales figures
    // follow the business day, so a count made after midnight can carry a later calendar date than
    // the day it sums up.
    const QDateTime countedAt = IsoTime::toLocal(record.countedAt);

    QStringList lines;
    lines << name.toUpper() + u" - DAILY SUMMARY"_s;
    lines << english(countedAt, u"d MMM yyyy"_s);
    lines << QString();
    QString netLine = u"Net Sales: "_s + money(sales.net);
    // A percentage needs a positive base: zero would divide by zero, and a negative net, possible
    // when refunds exceed sales, would turn the direction round. In both cases the line ends after
    // the amount.
    if (before.net > 0) {
        const double change = (sales.net - before.net) / before.net * 100.0;
        // The word carries the direction, so the number is written without its sign: 900 after
        // 1200 is -25 and reads "(down 25% vs yesterday)". An unchanged day reads "up 0%".
        netLine += u" ("_s + (change >= 0 ? u"up"_s : u"down"_s) + u' ' +
                   QString::number(Money::round(std::fabs(change), 0), 'f', 0) +
                   u"% vs yesterday)"_s;
    }
    lines << netLine;
    lines << u"Cash: "_s + money(sales.cash) + u" | UPI/Card: "_s + money(sales.other);
    lines << QString();
    const double difference = record.difference();
    switch (record.kind()) {
    case DiffKind::matched:
        lines << u"CASH DRAWER: MATCHED"_s;
        break;
    case DiffKind::over:
        lines << u"CASH DRAWER: OVER "_s + money(difference);
        break;
    case DiffKind::short_:
        // The word SHORT already says the cash is missing, so the amount is printed without a
        // minus.
        lines << u"CASH DRAWER: SHORT "_s + money(std::fabs(difference));
        break;
    }
    lines << u"Expected "_s + money(record.expectedCash) + u" | Counted "_s +
                 money(record.actualCash);
    // The blank line belongs to this block, so a day with neither cash-outs nor refunds leaves no
    // gap in the text.
    if (record.cashOutTotal > 0 || record.cashRefundTotal > 0) {
        lines << QString();
        if (record.cashOutTotal > 0)
            lines << u"Cash Out: "_s + money(record.cashOutTotal);
        if (record.cashRefundTotal > 0)
            lines << u"Refunds: "_s + money(record.cashRefundTotal);
    }
    lines << QString();
    lines << u"Counted by "_s + record.countedBy + u" at "_s + english(countedAt, u"h:mm AP"_s);
    return lines.join(u'\n');
}

QCoro::Task<> DailySummaryNotificationService::sendIfConfigured(CashReconciliationRecord record)
{
    try {
        const AppSettings current = settings().getSettings();
        // Both checks come before buildMessage, so an installation without messaging never pays
        // for the history reads.
        if (!current.twilioConfigured())
            co_return;
        const QString phone = current.phone.trimmed();
        if (phone.isEmpty())
            co_return;
        const QString text = buildMessage(current.businessName, record);
        // The text, settings and phone are locals of this coroutine and stay alive until the
        // awaited send has finished.
        QCoro::Task<TextMessageResult> sending = sender().sendMessage(text, current, phone);
        const TextMessageResult result = co_await std::move(sending);
        if (!result.success)
            qDebug().noquote() << u"Daily summary send failed: "_s + result.error;
    } catch (const AppException &error) {
        qWarning().noquote() << u"Daily summary send error: "_s + error.message();
    } catch (const std::exception &error) {
        // Building the message reads the history and may throw too, so the try block covers the
        // whole body and not just the send.
        qWarning().noquote() << u"Daily summary send error: "_s + QString::fromUtf8(error.what());
    } catch (...) {
        qWarning().noquote() << u"Daily summary send error: unknown error"_s;
    }
}
