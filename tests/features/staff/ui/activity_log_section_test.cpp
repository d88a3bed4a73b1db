/*
 * Checks the staff activity log screen: what it lists and counts, how ranges, search and type
 * chips narrow the list, and how a refresh pulls the cloud's copy into the local log. The fixture
 * supplies the section's clock and replaces its minimum refresh wait with a Gate, so a test
 * decides when a refresh may end. Entries reach the screen either through store() followed by
 * open(), or through a history whose pages the refresh writes into the audit log. One test swaps
 * the recording history for the real cloud client against a loopback server.
 */
#include "core/exceptions/app_exception.h"
#include "features/staff/activity_log_history.h"
#include "features/staff/ui/activity_log_section.h"
#include "features/cloud/api_client.h"
#include "staff_ui_fixture.h"
#include "support/log_capture.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QJsonArray>
#include <QSet>

#include <QCoro/QCoroSignal>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The cloud's copy of the log: answers pages of the entries it holds in the asked span and
// records each request; `fail` makes every read throw.
class RecordingHistory final : public ActivityLogHistory
{
public:
    QList<QJsonObject> held;
    QStringList requests; // "page <n> size <m> from <iso> to <iso>"
    bool fail = false;
    // Runs after the request is recorded and before the page is returned or the failure thrown, so
    // it sees the state between two pages.
    std::function<void()> onRequest;

    QCoro::Task<QList<QJsonObject>> fetchActivityLogHistory(QDateTime from, QDateTime to,
                                                            int page, int pageSize) override
    {
        requests << u"page %1 size %2 from %3 to %4"_s.arg(page).arg(pageSize).arg(
            from.toString(Qt::ISODate), to.toString(Qt::ISODate));
        if (onRequest)
            onRequest();
        // Thrown inside the coroutine, so the caller meets it when it awaits the task and not at
        // the call itself.
        if (fail)
            throw AppException(u"Failed to load activity log"_s);
        // The page is cut by position and the span is not applied, so hold only entries that
        // should be returned. With 450 held and a page size of 200, pages 0, 1 and 2 give 200, 200
        // and 50 entries; past the end the list is empty.
        co_return held.mid(qsizetype(page) * pageSize, pageSize);
    }
};

// The minimum spin of a refresh, released by the test.
struct Gate
{
    Gate() { timer.setSingleShot(true); }
    // Counts the waits begun and is not lowered by a release, so it also tells how many refreshes
    // were started.
    int waiting = 0;
    QTimer timer;
    void release()
    {
        // A zero timer fires on a following pass of the event loop, and the extra passes let the
        // waiting coroutine resume and go on. A timeout is not remembered for later waits, so
        // release only after the click that starts the refresh.
        timer.start(0);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

class ActivityLogSectionTest : public StaffUiFixture
{
protected:
    void SetUp() override
    {
        StaffUiFixture::SetUp();
        // Reads the member at each call, so a test moves the section's time by assigning clock.
        ActivityLogSection::setClock([this] { return clock; });
        // The section has to ask for 2000 ms, but the wait really lasts until the gate's timer
        // fires, so no test spends the two seconds.
        ActivityLogSection::setRefreshDelay([this](std::chrono::milliseconds ms) -> QCoro::Task<> {
            EXPECT_EQ(ms, std::chrono::milliseconds(2000));
            ++gate.waiting;
            co_await qCoro(&gate.timer, &QTimer::timeout);
        });
    }
    void TearDown() override
    {
        // The section uses the audit log and the host widget, so it goes before the base class
        // takes down what it set up.
        delete section.data();
        ActivityLogSection::setClock({});
        ActivityLogSection::setRefreshDelay({});
        StaffUiFixture::TearDown();
    }
    static AuditLogEntry entry(const QString &id, const QDateTime &at, AuditActionType type,
                               const QString &details = u"Guest left"_s,
                               std::optional<QString> order = std::nullopt)
    {
        AuditLogEntry e;
        e.id = id;
        e.timestamp = at;
        e.actionType = type;
        e.actorName = u"Ravi"_s;
        e.details = details;
        e.orderId = std::move(order);
        return e;
    }
    // Stored in one write, as a log written before this service: the service is made anew.
    void store(const QList<AuditLogEntry> &entries)
    {
        QMap<QString, QByteArray> maps;
        for (const AuditLogEntry &e : entries)
            maps.insert(e.id, Store::toJsonText(e.toMap()));
        HiveService::requireBox(u"auditLogBox"_s).putAll(maps);
        // Unplugged first, so the staff services hold no pointer to the audit service that the
        // next assignment destroys. The new service gets no test clock, which does not matter for
        // stored entries because they carry their own timestamps.
        StaffDependencies::setForTesting(nullptr, nullptr, nullptr);
        audit = std::make_unique<AuditLogService>(HiveService::requireBox(u"auditLogBox"_s),
                                                  &sync);
        StaffDependencies::setForTesting(nullptr, settings.get(), audit.get());
    }
    void open()
    {
        // The section is given a raw pointer to the audit service, and store() replaces that
        // service, so open() has to come after store().
        delete section.data();
        section = new ActivityLogSection(host, audit.get(), &history);
        section->resize(host->size());
        section->show();
        settle();
    }
    // Runs the event loop until the refresh has ended (pages are fetched a loop turn apart).
    void finishRefresh()
    {
        // The limit of 500 turns keeps a refresh that does not end from hanging the test, and the
        // pointer check covers a section deleted while the loop runs.
        for (int i = 0; i < 500 && section && section->isRefreshing(); ++i)
            QCoreApplication::processEvents();
        settle();
    }
    QString stat(const char *name) const
    {
        // Counter labels are found by object name, so Total looks for statTotal; the label must
        // exist.
        return section->findChild<QLabel *>(u"stat"_s + QString::fromLatin1(name))->text();
    }
    template <typename T = QAbstractButton> T *control(const QString &name) const
    {
        return section->findChild<T *>(name);
    }
    QStringList details() const
    {
        // Kept in the order visible() gives, so comparing the whole list checks the sorting and
        // the filter together.
        QStringList out;
        for (const AuditLogEntry &e : section->visible())
            out << e.details;
        return out;
    }

    QDateTime clock = QDateTime(QDate(2026, 12, 14), QTime(15, 0), Qt::LocalTime);
    RecordingHistory history;
    Gate gate;
    // Turns null when the section is destroyed, so a test may delete it early and the later
    // deletes in open() and TearDown then do nothing.
    QPointer<ActivityLogSection> section;
};

} // namespace

TEST(ActivityLogSectionTime, TodayShowsTheTimeOtherDaysAnEnglishDate)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(15, 0), Qt::LocalTime);
    // With Hindi as the default, a month name taken from the default locale would not read Mar, so
    // the check shows that the date is formatted in English regardless. The default holds for the
    // whole process and is therefore put back at the end.
    QLocale::setDefault(QLocale(QLocale::Hindi, QLocale::India));
    EXPECT_EQ(ActivityLogSection::ledgerTime(QDateTime(QDate(2026, 12, 14), QTime(9, 5)), now),
              u"09:05"_s);
    EXPECT_EQ(ActivityLogSection::ledgerTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7)), now),
              u"Mar 5, 14:07"_s);
    QLocale::setDefault(QLocale::c());
}

TEST_F(ActivityLogSectionTest, ShowsAndCountsTheNewest500)
{
    QList<AuditLogEntry> entries;
    // Entry i is 600 - i minutes old, so 599 is the newest, at 14:59, and the newest 500 are
    // entries 100 to 599. The refunds are entries 0 to 99 and all fall outside.
    for (int i = 0; i < 600; ++i)
        entries << entry(u"e%1"_s.arg(i), clock.addSecs(-60 * (600 - i)),
                         i < 100 ? AuditActionType::refund : AuditActionType::orderCancelled,
                         QString::number(i));
    store(entries);
    open();
    EXPECT_FALSE(section->isLoading());
    EXPECT_EQ(section->ledger()->rowCount(), 500);
    EXPECT_EQ(section->ledger()->rowTexts(0),
              (QStringList{u"14:59"_s, u"CANCELLED"_s, u"599"_s, u"Ravi"_s, u"—"_s}));
    EXPECT_EQ(stat("Total"), u"500"_s);
    EXPECT_EQ(stat("Cancelled"), u"500"_s);
    EXPECT_EQ(stat("Refunds"), u"0"_s) << "the 100 refunds are older than the newest 500";
}

TEST_F(ActivityLogSectionTest, RangesSearchAndChips)
{
    const QDateTime weekAgo = clock.addDays(-7);
    // The times sit on the edges of the ranges: the refund is exactly seven days old, the first
    // void one second older, and the second void at midnight today. Week keeps the refund and
    // drops the older void, and Today keeps the midnight one, so the lower bounds are inclusive.
    store({entry(u"a"_s, weekAgo, AuditActionType::refund, u"Refund on the boundary"_s),
           entry(u"b"_s, weekAgo.addSecs(-1), AuditActionType::orderVoided, u"Just too old"_s),
           entry(u"c"_s, QDateTime(clock.date(), QTime(0, 0)), AuditActionType::orderVoided,
                 u"Midnight void"_s, u"ORD-261214-ABC-007"_s),
           entry(u"d"_s, clock.addSecs(-60), AuditActionType::discountOverride,
                 u"Discount 30%"_s)});
    open();
    EXPECT_EQ(section->range(), ActivityLogSection::DateRange::all);
    EXPECT_EQ(details().size(), 4);

    // "Week" at 15:00 starts at 15:00 seven days earlier.
    click(control(u"rangeWeek"_s));
    EXPECT_EQ(details(),
              (QStringList{u"Discount 30%"_s, u"Midnight void"_s, u"Refund on the boundary"_s}));
    EXPECT_EQ(control(u"rangeWeek"_s)->accessibleName(), u"Week, selected"_s);
    click(control(u"rangeToday"_s));
    EXPECT_EQ(details(), (QStringList{u"Discount 30%"_s, u"Midnight void"_s}));
    click(control(u"rangeAll"_s));

    // The search meets the stored order id, which has no "#".
    auto *search = control<QLineEdit>(u"activitySearch"_s);
    // Lower-case text from the middle of the id is enough to find ORD-261214-ABC-007.
    QTest::keyClicks(search, u"abc-007"_s);
    EXPECT_EQ(details(), QStringList{u"Midnight void"_s});
    search->clear();
    QTest::keyClicks(search, u"#ORD-261214"_s);
    EXPECT_TRUE(details().isEmpty());
    auto *emptyText = control<QLabel>(u"activityEmptyText"_s);
    EXPECT_TRUE(emptyText->isVisible());
    EXPECT_EQ(emptyText->text(), u"Nothing matches this filter"_s);
    click(control(u"emptyClearFilters"_s));
    EXPECT_EQ(details().size(), 4);
    EXPECT_TRUE(search->text().isEmpty());

    // Chips: either type; the counters follow the range, not the filter.
    click(control(u"chip_refund"_s));
    click(control(u"chip_orderVoided"_s));
    EXPECT_EQ(details(), (QStringList{u"Midnight void"_s, u"Refund on the boundary"_s,
                                      u"Just too old"_s}));
    EXPECT_EQ(control(u"chip_refund"_s)->accessibleName(), u"REFUND, selected"_s);
    // Three entries are listed but the total stays 4, because the discount still lies in the
    // range.
    EXPECT_EQ(stat("Total"), u"4"_s);
    EXPECT_EQ(stat("Voided"), u"2"_s);
    EXPECT_TRUE(control(u"chipsClearFilters"_s)->isVisible());
    click(control(u"chipsClearFilters"_s));
    EXPECT_FALSE(section->hasActiveFilters());

    // A range with nothing in it.
    clock = clock.addYears(1);
    // A year on, the stored entries are all older than a month. No filter is active, so the text
    // speaks of the range and there is nothing to offer for clearing.
    click(control(u"rangeMonth"_s));
    EXPECT_EQ(emptyText->text(), u"No activity recorded in this range"_s);
    EXPECT_FALSE(control(u"emptyClearFilters"_s)->isVisible());
}

TEST_F(ActivityLogSectionTest, RefreshPullsEveryPageOnceAndSpinsUntilTheWaitEnds)
{
    open();
    // The ids run from r000 to r449 and each entry is one second older than the one before, so the
    // cloud's list is newest first.
    for (int i = 0; i < 450; ++i)
        history.held << entry(u"r%1"_s.arg(i, 3, 10, QChar(u'0')), clock.addSecs(-i),
                              AuditActionType::kotReprinted, u"cloud %1"_s.arg(i))
                            .toMap();
    click(control(u"activityRefresh"_s));
    click(control(u"activityRefresh"_s)); // a second tap while it spins does nothing
    // Gives the pull enough turns to fetch its pages while the gate stays shut. All requests are
    // then in, yet the refresh must still count as running.
    for (int i = 0; i < 10; ++i)
        settle();
    EXPECT_TRUE(section->isRefreshing());
    EXPECT_EQ(gate.waiting, 1);
    // The span is the 90 days up to the clock. The third page holds only 50 of 200 entries, and a
    // short page ends the paging, so no fourth request follows.
    const QString span = u" size 200 from "_s + clock.addDays(-90).toString(Qt::ISODate) +
                         u" to "_s + clock.toString(Qt::ISODate);
    EXPECT_EQ(history.requests,
              (QStringList{u"page 0"_s + span, u"page 1"_s + span, u"page 2"_s + span}));
    EXPECT_EQ(section->entries().size(), 0) << "reloaded only when the spin ends";
    gate.release();
    settle();
    EXPECT_FALSE(section->isRefreshing());
    EXPECT_EQ(section->entries().size(), 450);
    EXPECT_EQ(stat("Total"), u"450"_s);
}

TEST_F(ActivityLogSectionTest, PullStopsAtTwentyFivePagesAndLogsFailures)
{
    open();
    // Maps without an id are passed over by the store, so only the paging is at work here.
    for (int i = 0; i < 26 * 200; ++i)
        history.held << QJsonObject{{u"details"_s, u"x%1"_s.arg(i)}};
    // This entry sits at position 5200, which is on page 26. The pull ends after page 24, having
    // covered positions 0 to 4999, so a valid entry here must not arrive.
    history.held << entry(u"kept"_s, clock, AuditActionType::refund).toMap();
    click(control(u"activityRefresh"_s));
    gate.release();
    finishRefresh();
    EXPECT_EQ(history.requests.size(), 25);
    EXPECT_TRUE(history.requests.last().startsWith(u"page 24 "_s));
    EXPECT_TRUE(section->entries().isEmpty());
    // The same entry on a first page does arrive, which shows that only the page limit kept it out
    // before.
    history.held = {entry(u"kept"_s, clock, AuditActionType::refund).toMap()};
    click(control(u"activityRefresh"_s));
    gate.release();
    finishRefresh();
    EXPECT_EQ(section->entries().size(), 1);

    // A failed pull is logged and the local entries are shown as before.
    history.fail = true;
    LogCapture log;
    click(control(u"activityRefresh"_s));
    gate.release();
    finishRefresh();
    EXPECT_EQ(log.matching(u"Activity log pull failed: Failed to load activity log"_s).size(), 1);
    EXPECT_FALSE(section->isRefreshing());
    EXPECT_EQ(section->entries().size(), 1);
}

TEST_F(ActivityLogSectionTest, ARefreshOutlivingTheSectionStillPulls)
{
    open();
    history.held << entry(u"late"_s, clock, AuditActionType::refund).toMap();
    click(control(u"activityRefresh"_s));
    // The section goes while its refresh waits at the gate. The pull must finish without it, and
    // the result is read from the audit log because no screen is left to ask.
    delete section.data();
    gate.release();
    settle();
    EXPECT_EQ(audit->getRecent().size(), 1);
}

TEST_F(ActivityLogSectionTest, PullsTheCloudHistoryInPagesOverTheCloudClient)
{
    LoopbackCloudServer server;
    // The root is set through a static function and would outlast this test, so the last line
    // clears it again.
    ApiClient::setCloudApiRoot(server.apiRoot());
    QJsonArray held;
    for (int i = 0; i < 450; ++i)
        held.append(entry(u"c%1"_s.arg(i, 3, 10, QChar(u'0')), clock.addSecs(-i),
                          AuditActionType::refund, u"cloud %1"_s.arg(i))
                        .toMap());
    server.setHistory(QString::fromLatin1(ActivityLogHistory::Path), u"entries"_s, held);
    section = new ActivityLogSection(host, audit.get(), nullptr); // the shared cloud reader
    section->resize(host->size());
    section->show();
    settle();
    click(control(u"activityRefresh"_s));
    // These pages travel through the network client, so the test waits for the requests themselves
    // and not for a number of loop turns, and opens the gate only once all three are in.
    ASSERT_TRUE(server.waitForRequests(3));
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->isRefreshing(); }, 10000));
    const QList<LoopbackCloudServer::Request> asked =
        server.requestsTo(QString::fromLatin1(ActivityLogHistory::Path));
    ASSERT_EQ(asked.size(), 3);
    QStringList pages;
    for (const auto &r : asked)
        pages << r.query.queryItemValue(u"page"_s) + u"/"_s + r.query.queryItemValue(u"pageSize"_s);
    EXPECT_EQ(pages, (QStringList{u"0/200"_s, u"1/200"_s, u"2/200"_s}));
    EXPECT_EQ(asked.first().query.queryItemValue(u"to"_s),
              clock.toString(Qt::ISODateWithMs));
    EXPECT_EQ(section->entries().size(), 450);
    EXPECT_EQ(stat("Refunds"), u"450"_s);

    // The server refuses: its message is logged, nothing shown.
    server.setMode(LoopbackCloudServer::Mode::serverError);
    LogCapture log;
    click(control(u"activityRefresh"_s));
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->isRefreshing(); }, 10000));
    EXPECT_EQ(log.matching(u"Activity log pull failed: "_s).size(), 1) << log.lines().join(u"\n"_s).toStdString();
    EXPECT_TRUE(toasts().isEmpty());
    ApiClient::setCloudApiRoot({});
}

TEST_F(ActivityLogSectionTest, ARefreshWritesEachPageWholeSkipsWhatIsUnchangedAndYieldsBetween)
{
    for (int i = 0; i < 450; ++i)
        history.held << entry(u"r%1"_s.arg(i, 3, 10, QChar(u'0')), clock.addSecs(-i),
                              AuditActionType::kotReprinted, u"cloud %1"_s.arg(i))
                            .toMap();
    open();
    Store &box = HiveService::requireBox(u"auditLogBox"_s);
    QList<int> heldWhenHeard; // entries stored when each change is heard of
    // Takes the length at the moment of the signal, which shows how much of a page was already
    // stored when a listener was told.
    QObject::connect(&box, &Store::changed, section,
                     [&] { heldWhenHeard.append(box.length()); });
    int turns = 0; // event-loop turns, counted by a zero timer
    // A zero timer fires as the event loop turns, so a higher count at the next request means that
    // the loop ran in between. Equal counts would mean that the pages were pulled without giving
    // the window time to repaint or take input.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    ticker.start(0);
    QList<int> turnsAtRequest;
    history.onRequest = [&] { turnsAtRequest.append(turns); };
    const auto refresh = [this] {
        click(control(u"activityRefresh"_s));
        gate.release();
        finishRefresh();
    };

    refresh();
    ASSERT_EQ(audit->getRecent().size(), 450);
    // Each page lands whole, in one write, before anybody hears of it.
    EXPECT_EQ(QSet<int>(heldWhenHeard.begin(), heldWhenHeard.end()), (QSet<int>{200, 400, 450}));
    ASSERT_EQ(turnsAtRequest.size(), 3);
    EXPECT_LT(turnsAtRequest[0], turnsAtRequest[1]) << "the window got a turn between pages";
    EXPECT_LT(turnsAtRequest[1], turnsAtRequest[2]);

    // Again, with one entry changed in the cloud: only that one is written.
    heldWhenHeard.clear();
    // Position 7 holds r007, seven seconds before the clock. Id and time stay as they were and
    // only the type and details differ, so the stored entry has to be replaced and not doubled.
    history.held[7] = entry(u"r007"_s, clock.addSecs(-7), AuditActionType::refund,
                            u"refund corrected"_s)
                          .toMap();
    refresh();
    EXPECT_EQ(heldWhenHeard.size(), 1);
    // From and to are the same instant and the entry is still found, so both bounds of the span
    // are inclusive.
    EXPECT_EQ(audit->getRecent(clock.addSecs(-7), clock.addSecs(-7)).value(0).details,
              u"refund corrected"_s);
    // Nothing changed: nothing is written.
    heldWhenHeard.clear();
    refresh();
    EXPECT_TRUE(heldWhenHeard.isEmpty());
}
