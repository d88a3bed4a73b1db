/*
 * Builds reports from made-up bills and checks the finished PDF from outside, through its
 * extracted text, fonts and page count. Settings and clock are handed to the builder as functions,
 * which lets the tests fix the printed time and also reach into the drawing while it runs. The
 * background tests use that clock to see which thread draws, to hold the drawing until an event
 * has run, and to make it fail.
 */
#include "features/reports/pdf_report_builder.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/json_view.h"
#include "core/utils/sync_wait.h"
#include "pdf_inspect.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// One bill whose figures agree with each other: 400 before discount, GST fixed at 20, total 420 -
// discount + service charge, paid in cash. As the subtotal is 400, discount / 4 is the percentage,
// so 80 off is 20 %. Odd numbers are dine-in, even ones quick bills.
OrderRecord bill(int n, double discount = 0, double serviceCharge = 0, const QString &voidReason = {})
{
    QJsonObject map{
        {u"orderId"_s, u"ORD-250305-K7Q2A1-%1"_s.arg(n, 3, 10, QChar(u'0'))},
        {u"time"_s, u"2025-03-05T%1:%2:00"_s.arg(9 + n % 12, 2, 10, QChar(u'0')).arg(n % 60, 2, 10, QChar(u'0'))},
        {u"context"_s, QJsonObject{{u"type"_s, n % 2 ? u"dineIn"_s : u"quickBill"_s},
                                   {u"attendantName"_s, u"Asha"_s}}},
        {u"items"_s, QJsonArray{QJsonObject{{u"productId"_s, u"p1"_s},
                                            {u"productName"_s, u"Masala Dosa"_s},
                                            {u"quantity"_s, 2},
                                            {u"lineTotal"_s, 400.0}}}},
        {u"financialSummary"_s,
         QJsonObject{{u"originalSubtotal"_s, 400.0},
                     {u"discountAmount"_s, discount},
                     {u"discountPercent"_s, discount / 4},
                     {u"discountedSubtotal"_s, 400.0 - discount},
                     {u"discountedGst"_s, 20.0},
                     {u"serviceChargePercent"_s, serviceCharge > 0 ? 10.0 : 0.0},
                     {u"serviceChargeAmount"_s, serviceCharge},
                     {u"finalTotal"_s, 420.0 - discount + serviceCharge},
                     {u"paymentEntries"_s, QJsonArray{QJsonObject{{u"method"_s, u"cash"_s},
                                                                  {u"amount"_s, 420.0 - discount + serviceCharge}}}}}},
        {u"gstEnabled"_s, true},
        {u"gstPercent"_s, 5.0},
    };
    // Tests for null, not empty: the default argument leaves the bill valid, while an empty but
    // non-null reason would still void it.
    if (!voidReason.isNull()) {
        map.insert(u"voided"_s, true);
        map.insert(u"voidReason"_s, voidReason);
    }
    return OrderRecord::fromMap(JsonDocument::fromObject(map).root());
}

AppSettings settings(const QString &name = u"Hotel Saravana"_s)
{
    AppSettings s;
    s.businessName = name;
    s.address = u"12 MG Road, Chennai"_s;
    s.phone = u"+919876543210"_s;
    s.gstin = u"33ABCDE1234F1Z5"_s;
    return s;
}

// The PDF without what the writer stamps anew on every writing (its dates and document ids).
QByteArray comparable(const QByteArray &pdf)
{
    QString text = QString::fromLatin1(pdf); // one character per byte, so nothing is lost
    static const QRegularExpression stamps(
        u"\\(D:[^)]*\\)|\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[^<\"]*|uuid:[0-9a-fA-F-]+|/ID\\s*\\[[^\\]]*\\]"_s);
    // Each stamp shrinks to one mark whatever its length, so two writings that differ only in
    // stamps compare equal.
    text.replace(stamps, u"#"_s);
    return text.toLatin1();
}

QList<OrderRecord> fixtureBills()
{
    QList<OrderRecord> orders;
    for (int n = 1; n <= 30; ++n)
        orders << bill(n, n <= 3 ? 80 : 0, n == 4 ? 40 : 0);
    return orders;
}

// A fixed time, so that two builds print the same "Generated" line.
QDateTime fixtureNow()
{
    return QDateTime(QDate(2025, 3, 5), QTime(14, 7));
}

qsizetype indexOf(const QString &text, const QString &what)
{
    return text.indexOf(what);
}

} // namespace

TEST(PdfReportBuilderTest, SummaryRowsInOrderAndOnePageCountAcrossBothRuns)
{
    QList<OrderRecord> orders;
    for (int n = 1; n <= 30; ++n)
        orders << bill(n, n <= 3 ? 80 : 0, n == 4 ? 40 : 0);
    const Pdf pdf = inspect(PdfReportBuilder::build(orders, u"Today"_s, {}, [] { return settings(); },
                                                    [] { return QDateTime(QDate(2025, 3, 5), QTime(14, 7)); }));
    // The summary rows in their order.
    const QStringList rows{u"Gross Subtotal"_s, u"Discount (2.0%)"_s, u"Service Charge"_s,
                           u"GST (5.0%)"_s,     u"TOTAL COLLECTION"_s, u"Net Revenue (excl. GST)"_s,
                           u"Average Order Value"_s};
    // A missing row is found at -1, which is not greater than this start value, so even the first
    // row fails when it is absent.
    qsizetype last = -1;
    for (const QString &row : rows) {
        const qsizetype at = indexOf(pdf.text, row);
        EXPECT_GT(at, last) << row.toStdString();
        last = at;
    }
    // Three bills at 80 off. Against 30 x 400 = 12000 gross, 240 is the 2.0 % in the discount
    // label above.
    EXPECT_TRUE(pdf.text.contains(u"-₹240.00"_s));
    EXPECT_TRUE(pdf.text.contains(u"Generated 05/03/2025 14:07"_s));
    EXPECT_TRUE(pdf.text.contains(QRegularExpression(u"12 MG Road, Chennai\\s+·\\s+\\+919876543210"_s)));
    EXPECT_TRUE(pdf.text.contains(u"ORDER DETAILS (30)"_s));
    EXPECT_TRUE(pdf.text.contains(u"10.0%"_s)); // the service charge of order 4 in its row
    // Every page carries the one page count of both runs.
    ASSERT_GT(pdf.pages, 2);
    for (int page = 1; page <= pdf.pages; ++page)
        EXPECT_TRUE(pdf.text.contains(u"Page %1 of %2"_s.arg(page).arg(pdf.pages))) << page;
    EXPECT_EQ(pdf.pages, 4);
    // Both faces embedded, and no other font used.
    EXPECT_TRUE(pdf.fonts.contains(QRegularExpression(u"Roboto-Regular .* yes "_s))) << pdf.fonts.toStdString();
    EXPECT_TRUE(pdf.fonts.contains(QRegularExpression(u"Roboto-Bold .* yes "_s))) << pdf.fonts.toStdString();
    // pdffonts prints two heading lines and then one line per font, so four line ends mean exactly
    // two fonts.
    EXPECT_EQ(pdf.fonts.count(u"\n"_s), 4) << pdf.fonts.toStdString();
}

TEST(PdfReportBuilderTest, EmptyPeriodIsOnePageAndVoidedOrdersEndTheSummary)
{
    // A business name of blanks only is expected to print as "Restaurant".
    const Pdf empty = inspect(PdfReportBuilder::build({}, u"Yesterday"_s, {},
                                                      [] { return settings(u"  "_s); }));
    EXPECT_EQ(empty.pages, 1);
    for (const QString &want : {u"Restaurant"_s, u"Period: Yesterday"_s, u"Gross Subtotal"_s,
                                u"No discounts given"_s, u"No service charge applied"_s,
                                u"Page 1 of 1"_s})
        EXPECT_TRUE(empty.text.contains(want)) << want.toStdString();
    // The two trailing spaces match the label only where column padding follows it, as in a
    // summary row with an amount.
    for (const QString &absent : {u"Service Charge  "_s, u"ORDER DETAILS"_s, u"VOIDED ORDERS"_s,
                                  u"PAYMENT METHODS"_s})
        EXPECT_FALSE(empty.text.contains(absent)) << absent.toStdString();

    // The reasons are given with "Wrong item" first, yet "Late" must lead because it occurs twice.
    // The amount is 3 x 420 = 1260.
    const QList<OrderRecord> voided{bill(1, 0, 0, u"Wrong item"_s), bill(2, 0, 0, u"Late"_s),
                                    bill(3, 0, 0, u"Late"_s)};
    const Pdf voids = inspect(PdfReportBuilder::build({}, u"Today"_s, voided, [] { return settings(); }));
    EXPECT_EQ(voids.pages, 1);
    EXPECT_TRUE(voids.text.contains(u"3 orders · ₹1260.00 excluded from totals"_s));
    EXPECT_TRUE(voids.text.contains(QRegularExpression(u"Late \\(2\\)\\s+·\\s+Wrong item \\(1\\)"_s)));
    EXPECT_FALSE(voids.text.contains(u"ORDER DETAILS"_s));
}

TEST(PdfReportBuilderTest, ReportReferenceIsTheLastSixDigits)
{
    EXPECT_EQ(PdfReportBuilder::reportRef(1741163820123), u"RP820123"_s);
}

// Built off the UI thread, the report is the document the UI thread builds, byte for byte but
// the writer's own stamps.
TEST(PdfReportBuilderTest, BuiltInTheBackgroundItIsTheSameDocument)
{
    const QList<OrderRecord> orders = fixtureBills();
    const QList<OrderRecord> voided{bill(90, 0, 0, u"Late"_s), bill(91, 0, 0, u"Wrong item"_s)};
    const QByteArray here = PdfReportBuilder::build(orders, u"Today"_s, voided,
                                                    [] { return settings(); }, fixtureNow);
    const QByteArray background = syncWait(PdfReportBuilder::buildInBackground(
        orders, u"Today"_s, voided, [] { return settings(); }, fixtureNow));
    // Without this check, two empty results would compare equal and pass.
    ASSERT_TRUE(background.startsWith("%PDF-"));
    EXPECT_EQ(comparable(background), comparable(here));
    EXPECT_EQ(inspect(background).text, inspect(here).text);
}

// While the report is drawn, the UI thread goes on with its events: one posted to it runs
// before the report is finished. The drawing waits (at most 10 s) for that event, so the test
// does not depend on how fast either side is.
TEST(PdfReportBuilderTest, BuildingInTheBackgroundLeavesTheUiThreadFree)
{
    // Starts with no permit, so the first clock call waits until the timer's event releases one.
    QSemaphore uiEventRan;
    // Atomic because the drawing thread may write it while the test's thread owns it. A single
    // clock call on the UI thread clears it for good.
    std::atomic<bool> drawnOffTheUiThread = true;
    const auto clock = [&] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            drawnOffTheUiThread = false;
        // The wait is bounded so that a blocked UI thread gives a failed expectation instead of a
        // hang: the drawing goes on after the timeout and the build finishes before the event.
        if (uiEventRan.tryAcquire(1, 10000))
            uiEventRan.release(); // the later pages pass at once
        return fixtureNow();
    };
    bool finished = false;
    // The coroutine reaches its captures through this lambda object, so the lambda is a named
    // local that outlives the wait below.
    const auto build = [&]() -> QCoro::Task<QByteArray> {
        QByteArray bytes = co_await PdfReportBuilder::buildInBackground(
            fixtureBills(), u"Today"_s, {}, [] { return settings(); }, clock);
        finished = true;
        co_return bytes;
    };
    // Starts as true, so the test also fails if the event never runs.
    bool finishedBeforeTheEvent = true;
    // Only queued here; it fires once the event loop turns, which happens while syncWait is
    // waiting for the build.
    QTimer::singleShot(0, [&] {
        finishedBeforeTheEvent = finished;
        uiEventRan.release();
    });
    const QByteArray pdf = syncWait(build());
    EXPECT_FALSE(finishedBeforeTheEvent);
    EXPECT_TRUE(drawnOffTheUiThread);
    EXPECT_EQ(inspect(pdf).pages, 4);
}

// A failure while drawing reaches the caller as it would on the UI thread.
TEST(PdfReportBuilderTest, AFailureInTheBackgroundReachesTheCaller)
{
    // The builder calls the clock while drawing, so throwing from it makes the failure start
    // inside the background work.
    const auto failingClock = []() -> QDateTime { throw AppException(u"The clock stopped"_s); };
    try {
        syncWait(PdfReportBuilder::buildInBackground(fixtureBills(), u"Today"_s, {},
                                                     [] { return settings(); }, failingClock));
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and fails the test as well.
        ADD_FAILURE() << "no failure came back";
    } catch (const AppException &error) {
        EXPECT_EQ(error.message(), u"The clock stopped"_s);
    }
}
