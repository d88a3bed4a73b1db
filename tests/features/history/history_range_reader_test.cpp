/*
 * Checks that reading a period of bills on a worker thread gives the same orders and voided bills
 * as a direct read, while the calling thread goes on handling events. The tests file the same
 * bills through the fixture's service and wait for readInBackground with syncWait. Of its two
 * callbacks, one hears the progress on the calling thread and the other runs on the worker, where
 * a test can hold it up or make it throw.
 */
#include "history_fixture.h"

#include "core/exceptions/app_exception.h"
#include "features/history/history_range_reader.h"

#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

class HistoryRangeReaderTest : public HistoryFixture
{
protected:
    // 25 bills in each of January, February and March, one of February's voided.
    void fileThreeMonths()
    {
        for (int month = 1; month <= 3; ++month)
            for (int i = 0; i < 25; ++i) {
                // Bill i falls on day 1 + i at 12:i, so the days end at 25, which fits February.
                // M2-03 is thus the bill of 4 February, and voiding it leaves 74 orders.
                const QString id = u"M%1-%2"_s.arg(month).arg(i, 2, 10, QChar(u'0'));
                history->savePaidOrder(id, at(month, 1 + i, 12, i), paidRecord(id));
            }
        history->voidOrder(u"M2-03"_s, u"Wrong table"_s, u"Owner"_s);
    }
    static QStringList idsOf(const QList<OrderRecord> &records)
    {
        QStringList ids;
        for (const OrderRecord &r : records)
            ids << r.id;
        return ids;
    }
};

TEST_F(HistoryRangeReaderTest, ReadOnAThreadOfItsOwnEqualsTheReadOnTheCallingThread)
{
    fileThreeMonths();
    struct Case
    {
        const char *name;
        QDateTime start;
        std::optional<QDateTime> end;
        int pageSize;
        int maxOrders;
        qsizetype orders;
        qsizetype voided;
    };
    // 74 orders make seven pages of 10 and one of 4, or exactly two of 37. The cap of 30 is filled
    // by March's 25 and February's last five; the older voided bill is still expected, so the cap
    // does not cut the voided list.
    const Case cases[] = {
        {"every month, short last page", at(1, 1, 0), std::nullopt, 10, 5000, 74, 1},
        {"pages that end on the last bill", at(1, 1, 0), std::nullopt, 37, 5000, 74, 1},
        {"stops at the cap", at(1, 1, 0), std::nullopt, 10, 30, 30, 1},
        {"February only", at(2, 1, 0), at(2, 28, 23, 59), 10, 5000, 24, 1},
        {"a range before every bill", at(1, 1, 0).addYears(-1), at(12, 31, 0).addYears(-2), 10,
         5000, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PeriodOrders expected =
            HistoryRangeReader::read(*history, c.start, c.end, c.pageSize, c.maxOrders);
        const PeriodOrders read = syncWait(HistoryRangeReader::readInBackground(
            *history, c.start, c.end, c.pageSize, c.maxOrders));
        // Fixed counts for the direct read, since two empty reads would also be equal.
        EXPECT_EQ(expected.orders.size(), c.orders);
        EXPECT_EQ(expected.voided.size(), c.voided);
        EXPECT_EQ(idsOf(read.orders), idsOf(expected.orders));
        EXPECT_TRUE(read.orders == expected.orders);
        EXPECT_TRUE(read.voided == expected.voided);
    }
}

TEST_F(HistoryRangeReaderTest, TheCallingThreadGoesOnAndHearsTheProgress)
{
    fileThreeMonths();
    // The worker waits for an event posted on this thread: were the read on this thread, the
    // event could only run once the read had ended, and the wait would give up.
    QSemaphore handled;
    QTimer::singleShot(0, [&handled] { handled.release(); });
    // Atomic because the worker writes it; the progress variables are plain, as their callback is
    // expected on this thread.
    std::atomic_bool eventRanMeanwhile = false;
    QList<int> progress;
    bool progressOnCaller = true;
    QThread *caller = QThread::currentThread();
    const PeriodOrders read = syncWait(HistoryRangeReader::readInBackground(
        *history, at(1, 1, 0), std::nullopt, 20, 5000,
        [&](int ordersRead) {
            progress << ordersRead;
            progressOnCaller = progressOnCaller && QThread::currentThread() == caller;
        },
        [&] { eventRanMeanwhile = handled.tryAcquire(1, 5000); }));
    EXPECT_TRUE(eventRanMeanwhile);
    EXPECT_EQ(read.orders.size(), 74);
    // Running totals, not page sizes: three pages of 20, then the last 14.
    EXPECT_EQ(progress, (QList<int>{20, 40, 60, 74}));
    EXPECT_TRUE(progressOnCaller);
}

TEST_F(HistoryRangeReaderTest, AFailureOnTheWorkerReachesTheCaller)
{
    fileThreeMonths();
    try {
        (void)syncWait(HistoryRangeReader::readInBackground(
            *history, at(1, 1, 0), std::nullopt, 10, 5000, {},
            [] { throw AppException(u"The disk went away"_s); }));
        ADD_FAILURE() << "the read answered";
    } catch (const AppException &error) {
        // The exception must arrive with its own type and message, not just as some failure.
        EXPECT_EQ(error.message(), u"The disk went away"_s);
    }
}

} // namespace
