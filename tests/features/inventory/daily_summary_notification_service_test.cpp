/*
 * Checks the daily summary text and when it is sent. Most tests bill some sales, make a count
 * record by hand and read lines of buildMessage; the sales figures come from the stored bills of
 * the record's business day, while the drawer figures come from the record itself. The last test
 * goes through submitCount instead, which sends the text once messaging is set up. Lines are
 * picked by position, so adding or moving a line in the message changes the indexes used here.
 */
#include "cash_fixture.h"

#include "support/log_capture.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

class DailySummaryTest : public CashFixture
{
protected:
    // The base SetUp has to run first, since configure() works on what the fixture prepares.
    void SetUp() override
    {
        CashFixture::SetUp();
        configure({.businessStartHour = 6});
    }
    // The business day of the `day`th of March took `net` (a single bill, half of it in cash).
    void sell(int day, double net)
    {
        bill(u"D%1"_s.arg(day), at(3, day, 12), net,
             {{PaymentMethod::cash, net / 2}, {PaymentMethod::card, net / 2}});
    }
    QString netLine(const QString &dayKey)
    {
        CashReconciliationRecord record =
            count(dayKey, 0, 0, QDateTime::fromString(dayKey, u"yyyy-MM-dd"_s).addSecs(75600));
        return summary->buildMessage(u"Cafe"_s, record).split(u'\n').at(3);
    }
    void messagingSetUp(const QString &phone)
    {
        configure({.phone = phone,
                   .twilioAccountSid = u"AC1"_s,
                   .twilioAuthToken = u"token"_s,
                   .twilioFromNumber = u"+15550001"_s});
    }
};

} // namespace

// Counted at 00:30 with start hour 6: dated with the new calendar day, figures of the business
// day that began at 06:00 the day before, whatever day it is when the text is built.
TEST_F(DailySummaryTest, TheTextCoversTheBusinessDayCounted)
{
    sell(1, 10000);
    bill(u"D2"_s, at(3, 2, 12), 12000, {{PaymentMethod::cash, 7000}, {PaymentMethod::upi, 5000}});
    bill(u"D2-LATE"_s, at(3, 3, 5, 59, 59, 500), 400, cash(400));
    // Paid back at 01:00 on the 3rd, which is still the business day of the 2nd. Net sales are
    // therefore 12000 + 400 - 400 = 12000.
    refund(u"D2"_s, at(3, 3, 1), 400, u"upi"_s); // every method lowers net
    sell(3, 99999);                               // the next business day

    CashReconciliationRecord record = count(u"2026-03-02"_s, 5000, 4750, at(3, 3, 0, 30));
    record.cashOutTotal = 300;
    now = at(3, 20, 9); // built long after the count

    // Under a German default locale, month names and number formats would differ, so the text
    // proves that it does not depend on the locale. The default holds for the whole process and is
    // put back at once.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = summary->buildMessage(u"  Cafe Delight "_s, record);
    QLocale::setDefault(previous);
    // 12000 against 10000 the day before is up 20%. The payment line shows takings before refunds:
    // cash is 7000 + 400 = 7400, and UPI/Card stays at 5000 although 400 of it went back.
    EXPECT_EQ(text, u"CAFE DELIGHT - DAILY SUMMARY\n"
                    "3 Mar 2026\n"
                    "\n"
                    "Net Sales: Rs 12000 (up 20% vs yesterday)\n"
                    "Cash: Rs 7400 | UPI/Card: Rs 5000\n"
                    "\n"
                    "CASH DRAWER: SHORT Rs 250\n"
                    "Expected Rs 5000 | Counted Rs 4750\n"
                    "\n"
                    "Cash Out: Rs 300\n"
                    "\n"
                    "Counted by Owner at 12:30 AM"_s);
}

TEST_F(DailySummaryTest, NetSalesAreComparedWithThePreviousBusinessDay)
{
    sell(1, 10000);
    sell(2, 12000);
    sell(3, 9000);
    sell(4, 9000);
    sell(6, 500); // after a day without sales
    EXPECT_EQ(netLine(u"2026-03-02"_s), u"Net Sales: Rs 12000 (up 20% vs yesterday)"_s);
    EXPECT_EQ(netLine(u"2026-03-03"_s), u"Net Sales: Rs 9000 (down 25% vs yesterday)"_s);
    EXPECT_EQ(netLine(u"2026-03-04"_s), u"Net Sales: Rs 9000 (up 0% vs yesterday)"_s);
    // The 5th had no sales, so there is nothing to divide by and the comparison is left out rather
    // than measured against the 4th. The 1st has no earlier day either. Equal days read "up 0%".
    EXPECT_EQ(netLine(u"2026-03-06"_s), u"Net Sales: Rs 500"_s);
    EXPECT_EQ(netLine(u"2026-03-01"_s), u"Net Sales: Rs 10000"_s);
}

TEST_F(DailySummaryTest, LinesForNameDeductionsAndWholeRupees)
{
    CashReconciliationRecord record = count(u"2026-03-05"_s, 1234.4, 1234.6, at(3, 5, 21, 5));
    QStringList lines = summary->buildMessage(u"   "_s, record).split(u'\n');
    EXPECT_EQ(lines.first(), u"YOUR RESTAURANT - DAILY SUMMARY"_s);
    EXPECT_EQ(lines.at(1), u"5 Mar 2026"_s);
    // The kind comes from the exact difference of 0.2, but each amount is rounded on its own. So
    // the drawer is OVER by Rs 0 while the next line shows 1234 against 1235.
    EXPECT_EQ(lines.at(6), u"CASH DRAWER: OVER Rs 0"_s);
    EXPECT_EQ(lines.at(7), u"Expected Rs 1234 | Counted Rs 1235"_s);
    EXPECT_EQ(lines.at(8), QString()); // no deductions: straight to the last line
    EXPECT_EQ(lines.at(9), u"Counted by Owner at 9:05 PM"_s);
    EXPECT_EQ(lines.size(), 10);

    record.cashRefundTotal = 50;
    lines = summary->buildMessage(u"Cafe"_s, record).split(u'\n');
    EXPECT_EQ(lines.mid(8), QStringList({u""_s, u"Refunds: Rs 50"_s, u""_s,
                                         u"Counted by Owner at 9:05 PM"_s}));
    // Halves go up. Rounding to the nearest even number would give 1234.
    EXPECT_EQ(DailySummaryNotificationService::money(1234.5), u"Rs 1235"_s);
}

TEST_F(DailySummaryTest, ACountTextsTheBusinessPhoneOnlyWhenMessagingIsSetUp)
{
    configure({.defaultOpeningFloat = 100.0});
    now = at(3, 5, 21, 5);
    LogCapture log;

    counts->submitCount(u"Owner"_s, {}, 100.0); // messaging not set up
    messagingSetUp(u"  "_s);
    counts->submitCount(u"Owner"_s, {}, 100.0); // no business phone
    EXPECT_TRUE(texts.sent.isEmpty());
    // A text that is not due is skipped without a log line, so missing settings are not reported
    // as a failure.
    EXPECT_TRUE(log.matching(u"Daily summary"_s).isEmpty());

    messagingSetUp(u"+919876543210"_s);
    counts->submitCount(u"Owner"_s, {}, 100.0);
    ASSERT_EQ(texts.sent.size(), 1);
    EXPECT_TRUE(texts.sent.first().startsWith(u"+919876543210|THE KAVREL - DAILY SUMMARY\n"_s));
    // No sales were made, so the expected Rs 100 is the opening float set at the start;
    // messagingSetUp does not pass it again.
    EXPECT_TRUE(texts.sent.first().endsWith(u"CASH DRAWER: MATCHED\nExpected Rs 100 | "
                                            "Counted Rs 100\n\nCounted by Owner at 9:05 PM"_s));

    // The failed send must not reach the caller of submitCount. It is logged, and the record is
    // stored all the same.
    texts.failure = u"Twilio said no"_s;
    const CashReconciliationRecord stored = counts->submitCount(u"Owner"_s, {}, 90.0);
    EXPECT_EQ(log.matching(u"Daily summary send failed: Twilio said no"_s).size(), 1);
    EXPECT_EQ(counts->getRecordFor(u"2026-03-05"_s), stored); // the count stands
}
