#include "cash_fixture.h"

#include "support/log_capture.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

class CashOutServiceTest : public CashFixture
{
protected:
    // A prompt that records its reason and answers `answer`, running `meanwhile` first (what
    // happens while the PIN prompt is open).
    CashOutService::ApprovalPrompt prompt(bool answer, std::function<void()> meanwhile = {})
    {
        return [this, answer, meanwhile](QString reason) -> QCoro::Task<bool> {
            asked << reason;
            if (meanwhile)
                meanwhile();
            co_return answer;
        };
    }
    QStringList auditDetails() const
    {
        QStringList details;
        for (const AuditLogEntry &entry : audit->getRecent())
            details << entry.actorName + u": "_s + entry.details;
        return details;
    }

    QStringList asked;
};

} // namespace

TEST_F(CashOutServiceTest, EntriesBelongToTheBusinessDayOfTheirMoment)
{
    struct Case
    {
        int startHour;
        QDateTime takenAt;
        QString dayKey;
    };
    const Case cases[] = {
        {0, at(3, 5, 23, 30), u"2026-03-05"_s},
        {6, at(3, 5, 5), u"2026-03-04"_s},
        {6, at(3, 5, 6), u"2026-03-05"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.takenAt.toString().toStdString() + " from " + std::to_string(c.startHour));
        configure({.businessStartHour = c.startHour});
        const CashOutEntry entry = takeOut(c.takenAt, 120.5, u"Milk"_s);
        EXPECT_EQ(entry.businessDayKey, c.dayKey);
        EXPECT_EQ(QUuid::fromString(entry.id).version(), QUuid::Random);
        const QJsonObject stored = box(CashOutService::BoxName).value(entry.id).toObject();
        EXPECT_EQ(stored, entry.toMap());
        EXPECT_EQ(stored.keys().size(), 7); // with its stamp
        EXPECT_EQ(cashOuts->getById(entry.id), entry);
    }
    EXPECT_TRUE(audit->getRecent().isEmpty()); // the caller audits a new cash-out
}

TEST_F(CashOutServiceTest, ADaysListIsNewestFirstAndSkipsWhatItCannotRead)
{
    configure({.businessStartHour = 6});
    takeOut(at(3, 5, 9), 100, u"Milk"_s);
    takeOut(at(3, 6, 2), 250, u"Ice"_s);
    takeOut(at(3, 6, 7), 999, u"Next day"_s);
    Store &store = box(CashOutService::BoxName);
    // Written before ids were kept in the map: the store key is its id.
    store.put(u"legacy-1"_s,
              R"({"businessDayKey":"2026-03-05","amount":50,"reason":"Tea","takenBy":"Owner",)"
              R"("takenAt":"2026-03-05T12:00:00.000"})");
    store.put(u"bad-1"_s, R"({"businessDayKey":"2026-03-05","amount":70})");
    store.put(u"bad-2"_s, R"({"takenAt":"2026-03-05T12:00:00.000","amount":70})");
    store.put(u"bad-3"_s, "[1,2]");

    LogCapture log;
    const QList<CashOutEntry> day = cashOuts->getForBusinessDay(u"2026-03-05"_s);
    QStringList reasons;
    for (const CashOutEntry &entry : day)
        reasons << entry.reason;
    EXPECT_EQ(reasons, QStringList({u"Ice"_s, u"Tea"_s, u"Milk"_s}));
    EXPECT_EQ(day.at(1).id, u"legacy-1"_s);
    EXPECT_EQ(log.matching(u"Skipped unreadable cash-out"_s).size(), 3);
    EXPECT_DOUBLE_EQ(cashOuts->totalForBusinessDay(u"2026-03-05"_s), 400.0);
    EXPECT_DOUBLE_EQ(cashOuts->totalForBusinessDay(u"2026-03-01"_s), 0.0);

    // The key-less entry can be removed by the id it was listed with.
    cashOuts->deleteEntry(day.at(1).id);
    EXPECT_DOUBLE_EQ(cashOuts->totalForBusinessDay(u"2026-03-05"_s), 350.0);
    cashOuts->deleteEntry(u"never-stored"_s);
    EXPECT_EQ(store.length(), 7); // a removed cash-out stays, marked removed
}

TEST_F(CashOutServiceTest, OnlyAnAmountAboveTheThresholdNeedsTheManagerPin)
{
    EXPECT_FALSE(CashOutService::approvalReason(500.0, 500.0));
    EXPECT_EQ(CashOutService::approvalReason(500.01, 500.0),
              u"Enter the manager PIN to record a cash-out above ₹500"_s);
    EXPECT_FALSE(CashOutService::approvalReason(100000.0, std::nullopt));
    EXPECT_EQ(CashOutService::approvalReason(1.0, 0.5),
              u"Enter the manager PIN to record a cash-out above ₹0.50"_s);
}

TEST_F(CashOutServiceTest, RemovalReadsTheEntryAgainAfterThePin)
{
    const CashOutEntry milk = takeOut(at(3, 10, 9), 300, u"Milk"_s);
    const CashOutEntry ice = takeOut(at(3, 10, 10), 80, u"Ice"_s);
    const CashOutEntry gas = takeOut(at(3, 10, 11), 500, u"Gas"_s);
    using Outcome = CashOutService::RemoveOutcome;

    // Refused: nothing changes.
    EXPECT_EQ(syncWait(cashOuts->removeWithApproval(milk.id, u"Asha"_s, prompt(false))),
              Outcome::refused);
    EXPECT_TRUE(cashOuts->getById(milk.id));
    EXPECT_EQ(asked, QStringList{u"Enter the manager PIN to remove this cash-out entry"_s});

    // Given: removed and audited.
    EXPECT_EQ(syncWait(cashOuts->removeWithApproval(milk.id, u"Asha"_s, prompt(true))),
              Outcome::removed);
    EXPECT_TRUE(cashOuts->getById(milk.id)->removed);
    EXPECT_EQ(auditDetails(), QStringList{u"Asha: Deleted cash-out entry: ₹300 for Milk"_s});
    EXPECT_EQ(audit->getRecent().first().actionType, AuditActionType::cashAdjustment);

    // Removed elsewhere while the prompt was open: neither deleted again nor audited.
    EXPECT_EQ(syncWait(cashOuts->removeWithApproval(
                  ice.id, u"Manager"_s, prompt(true, [&] { cashOuts->deleteEntry(ice.id); }))),
              Outcome::alreadyGone);
    EXPECT_EQ(auditDetails().size(), 1);

    // Changed while the prompt was open: the audit names the entry as it was removed.
    EXPECT_EQ(syncWait(cashOuts->removeWithApproval(gas.id, u"Manager"_s, prompt(true, [&] {
                  CashOutEntry changed = gas;
                  changed.amount = 450;
                  box(CashOutService::BoxName)
                      .put(gas.id, Store::toJsonText(changed.toMap()));
              }))),
              Outcome::removed);
    const QStringList details = auditDetails();
    EXPECT_EQ(details.size(), 2);
    EXPECT_TRUE(details.contains(u"Manager: Deleted cash-out entry: ₹450 for Gas"_s));
    EXPECT_EQ(cashOuts->totalForBusinessDay(milk.businessDayKey) +
                  cashOuts->totalForBusinessDay(gas.businessDayKey),
              0.0);
}

// A day's list reads that day's entries through the index kept beside the store; entries stored
// while nothing kept the index (an older version) are found once it is built again.
TEST_F(CashOutServiceTest, ADaysEntriesFromBeforeTheIndexAreFound)
{
    configure({.businessStartHour = 6});
    takeOut(at(3, 5, 9), 100, u"Milk"_s);
    box(CashOutService::BoxName).close();
    Store &reopened = HiveService::openReadThroughBox(QString::fromLatin1(CashOutService::BoxName));
    reopened.put(u"old-1"_s,
                 R"({"id":"old-1","businessDayKey":"2026-03-05","amount":50,"reason":"Tea",)"
                 R"("takenBy":"Owner","takenAt":"2026-03-05T12:00:00.000"})");
    reopened.put(u"old-2"_s,
                 R"({"id":"old-2","businessDayKey":"2026-03-06","amount":70,"reason":"Ice",)"
                 R"("takenBy":"Owner","takenAt":"2026-03-06T12:00:00.000"})");

    CashOutService service(reopened, settings.get(), audit.get());
    service.setClock([this] { return now; });
    EXPECT_DOUBLE_EQ(service.totalForBusinessDay(u"2026-03-05"_s), 150.0);
    EXPECT_DOUBLE_EQ(service.totalForBusinessDay(u"2026-03-06"_s), 70.0);
    now = at(3, 6, 13);
    service.record(30, u"Bread"_s, u"Asha"_s);
    EXPECT_DOUBLE_EQ(service.totalForBusinessDay(u"2026-03-06"_s), 100.0);
}

// The drawer is the shop's: a cash-out reaches the account stamped, another till's arrives, and
// a removed one stays removed whatever older copy comes back.
TEST_F(CashOutServiceTest, CashOutsTravelStampedAndARemovedOneStaysRemoved)
{
    const QString day = cashOuts->currentBusinessDayKey();
    const CashOutEntry milk = takeOut(now, 300, u"Milk"_s);
    ASSERT_EQ(cloud.cashOuts.size(), 1);
    const QJsonObject sent = cloud.cashOuts.first();
    EXPECT_EQ(sent.value(u"id"_s).toString(), milk.id);
    EXPECT_FALSE(sent.value(u"updatedAt"_s).toString().isEmpty());

    // Another till's cash-out of the day.
    QJsonObject ice = sent;
    ice.insert(u"id"_s, u"other-till-1"_s);
    ice.insert(u"amount"_s, 120.0);
    ice.insert(u"reason"_s, u"Ice"_s);
    EXPECT_TRUE(cashOuts->applyRemote(ice));
    EXPECT_EQ(cashOuts->totalForBusinessDay(day), 420.0);
    EXPECT_FALSE(cashOuts->applyRemote(ice)); // the same copy again changes nothing

    cashOuts->deleteEntry(milk.id);
    ASSERT_EQ(cloud.cashOuts.size(), 2);
    EXPECT_TRUE(cloud.cashOuts.last().value(u"removed"_s).toBool());
    EXPECT_GT(cloud.cashOuts.last().value(u"updatedAt"_s).toString(),
              sent.value(u"updatedAt"_s).toString());
    EXPECT_EQ(cashOuts->totalForBusinessDay(day), 120.0);

    // The account's older copy, or one without a stamp, never brings it back.
    EXPECT_FALSE(cashOuts->applyRemote(sent));
    QJsonObject unstamped = sent;
    unstamped.remove(u"updatedAt"_s);
    EXPECT_FALSE(cashOuts->applyRemote(unstamped));
    EXPECT_EQ(cashOuts->totalForBusinessDay(day), 120.0);
    EXPECT_EQ(cloud.cashOuts.size(), 2); // nothing applied is sent back
}
