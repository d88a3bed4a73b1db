/*
 * Checks the audit log from the map form of one entry up to the stored, time-ordered and synced
 * log. Local records go into the box and on to the sync recorder, while remote entries are only
 * stored. getRecent() relies on a time index kept beside the entries, so some tests write to the
 * box or the index directly to set the two apart. The service tests share a fixture whose clock
 * stands still until a test moves it.
 */
#include "features/staff/audit_log_service.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/sync_guard.h"
#include "core/utils/sync_wait.h"
#include "support/fake_keychain.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Takes raw text so that the cases can hold wrong types and values that toMap() does not write.
AuditLogEntry read(const QByteArray &json)
{
    const JsonDocument doc = JsonDocument::parse(json);
    return AuditLogEntry::fromMap(doc.root());
}

class AuditLogServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // HiveService keeps static state, so whatever an earlier test left is dropped before
        // init(). The folder and keychain are members and therefore already exist here.
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        service = std::make_unique<AuditLogService>(box(), &sync);
        // The lambda reads the member at each call, so assigning to now moves the service's time.
        service->setClock([this] { return now; });
    }
    void TearDown() override
    {
        // The service works on a store that belongs to HiveService, so it has to go first.
        service.reset();
        HiveService::resetForTesting();
    }
    static Store &box() { return HiveService::requireBox(u"auditLogBox"_s); }

    TempDataFolder folder;
    FakeKeychain keychain{false};
    RecordingSync sync;
    // The 250 ms would expose a timestamp cut down to whole seconds.
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(19, 30, 5, 250), Qt::LocalTime);
    std::unique_ptr<AuditLogService> service;
};

} // namespace

TEST(AuditLogEntry, MapFormAndLenientReads)
{
    AuditLogEntry entry;
    entry.id = u"6d1f0c7e-1111-4aaa-8bbb-000000000001"_s;
    entry.timestamp = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 0, 7), Qt::LocalTime);
    entry.actionType = AuditActionType::orderVoided;
    entry.actorName = u"Owner"_s;
    entry.details = u"Wrong table"_s;
    const QJsonObject map = entry.toMap();
    // The time is local, has no offset and pads its milliseconds, so 7 becomes .007. A missing
    // order id is written as null, not left out.
    EXPECT_EQ(map, (QJsonObject{{u"id"_s, entry.id},
                                {u"timestamp"_s, u"2026-12-14T09:05:00.007"_s},
                                {u"actionType"_s, u"orderVoided"_s},
                                {u"actorName"_s, u"Owner"_s},
                                {u"orderId"_s, QJsonValue::Null},
                                {u"details"_s, u"Wrong table"_s}}));
    const AuditLogEntry back = AuditLogEntry::fromMap(JsonDocument::fromObject(map).root());
    EXPECT_EQ(back, entry);
    EXPECT_FALSE(back.orderId);

    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0);
    struct Case
    {
        const char *json;
        AuditActionType type;
        QString actor;
        QDateTime time;
    };
    // Action names match by exact case, so ORDERVOIDED is as unknown as tipAdded, and both become
    // financialEdit. A missing or unreadable time becomes the epoch, a missing actor becomes
    // Unknown, and the number 42 becomes the text "42". A time ending in Z is read as UTC and
    // turned into local time.
    const Case cases[] = {
        {R"({"actionType":"ORDERVOIDED"})", AuditActionType::financialEdit, u"Unknown"_s, epoch},
        {R"({"actionType":"tipAdded","timestamp":"last tuesday"})",
         AuditActionType::financialEdit, u"Unknown"_s, epoch},
        {R"({"actionType":"refund","actorName":"Ravi","timestamp":"2026-12-14T03:30:00.000Z"})",
         AuditActionType::refund, u"Ravi"_s,
         QDateTime(QDate(2026, 12, 14), QTime(3, 30), Qt::UTC).toLocalTime()},
        {R"({"actionType":7,"actorName":42})", AuditActionType::financialEdit, u"42"_s, epoch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const AuditLogEntry e = read(c.json);
        EXPECT_EQ(e.actionType, c.type);
        EXPECT_EQ(e.actorName, c.actor);
        EXPECT_EQ(e.timestamp, c.time);
        EXPECT_EQ(e.id, u""_s);
        EXPECT_EQ(e.details, u""_s);
    }
    EXPECT_EQ(read(R"({"orderId":"ORD-1","id":12})").orderId, u"ORD-1"_s);
    EXPECT_EQ(read(R"({"orderId":"ORD-1","id":12})").id, u"12"_s);
    // A root that is not an object reads like an empty one instead of failing.
    EXPECT_EQ(read(R"("not a map")").actorName, u"Unknown"_s);
}

TEST_F(AuditLogServiceTest, RecordStoresAndSendsUnlessApplyingRemote)
{
    const AuditLogEntry entry =
        service->record(AuditActionType::orderCancelled, u"Asha"_s, u"Guest left"_s, u"ORD-7"_s);
    // The id is a random UUID, version 4.
    EXPECT_EQ(QUuid::fromString(entry.id).version(), QUuid::Random);
    EXPECT_EQ(entry.timestamp, now);
    const QJsonObject stored = box().value(entry.id).toObject();
    EXPECT_EQ(stored, entry.toMap());
    EXPECT_EQ(sync.pushed, QStringList{u"activity_log "_s + entry.id});
    EXPECT_EQ(sync.pushedMaps.first(), stored);

    // Inside runAsRemote() a record is still stored but not sent, so applying data from the cloud
    // does not echo back to it. The push count stays at 1.
    const AuditLogEntry quiet = SyncGuard::runAsRemote([&] {
        return service->record(AuditActionType::staffSwitched, u"Owner"_s, u"To Ravi"_s);
    });
    EXPECT_TRUE(box().containsKey(quiet.id));
    // isNull() is true for a stored null only; an absent key would read as undefined.
    EXPECT_TRUE(box().value(quiet.id).toObject().value(u"orderId"_s).isNull());
    EXPECT_EQ(sync.pushed.size(), 1);
}

TEST_F(AuditLogServiceTest, RecentIsNewestFirstWithinInclusiveBoundsAndCapped)
{
    const QDateTime start(QDate(2026, 12, 1), QTime(10, 0), Qt::LocalTime);
    QMap<QString, QByteArray> entries; // one write for all: 600 durable commits take seconds
    for (int i = 0; i < 600; ++i) {
        AuditLogEntry e;
        // Entry 0 gets e-599 and entry 599 gets e-0, so reading in key order would give the wrong
        // sequence.
        e.id = u"e-%1"_s.arg(599 - i); // key order unrelated to time order
        e.timestamp = start.addSecs(60 * i);
        e.actionType = AuditActionType::kotReprinted;
        e.actorName = u"Owner"_s;
        e.details = QString::number(i);
        entries.insert(e.id, Store::toJsonText(e.toMap()));
    }
    // "soon" is no time, so this entry reads as the epoch and is older than all the others.
    entries.insert(u"broken"_s, R"({"id":"broken","timestamp":"soon"})");
    // Written behind the service's back, as a log kept before the time index existed: the next
    // service indexes them when it is made.
    box().putAll(entries);
    service = std::make_unique<AuditLogService>(box(), &sync);

    const QList<AuditLogEntry> all = service->getRecent();
    // 601 entries are stored and the newest 500 returned, which leaves details 599 down to 100.
    ASSERT_EQ(all.size(), 500);
    EXPECT_EQ(all.first().details, u"599"_s);
    EXPECT_EQ(all.last().details, u"100"_s);

    // The bounds are 10:10 and 10:11, exactly the times of entries 10 and 11, and both are
    // included.
    const QList<AuditLogEntry> two =
        service->getRecent(start.addSecs(60 * 10), start.addSecs(60 * 11));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(0).details, u"11"_s);
    EXPECT_EQ(two.at(1).details, u"10"_s);

    // Without a lower bound the range reaches back to the epoch. The upper bound equals the time
    // of entry 0, which is still included.
    const QList<AuditLogEntry> oldest = service->getRecent(std::nullopt, start);
    ASSERT_EQ(oldest.size(), 2); // the epoch entry sorts last
    EXPECT_EQ(oldest.at(0).details, u"0"_s);
    EXPECT_EQ(oldest.at(1).id, u"broken"_s);
}

TEST_F(AuditLogServiceTest, RemoteEntriesReplaceByIdAndGoNowhere)
{
    const AuditLogEntry mine = service->record(AuditActionType::refund, u"Owner"_s, u"Rs 50"_s);
    sync.clear();

    QJsonObject back = mine.toMap();
    back.insert(u"details"_s, u"Rs 50 (cloud)"_s);
    back.insert(u"extra"_s, true);
    service->applyRemoteEntry(back);
    EXPECT_EQ(box().value(mine.id).toObject(), back); // as received, extra key included
    EXPECT_EQ(box().length(), 1);

    // Entries without an id, or with an empty one, are dropped, as there is no key to store them
    // under.
    service->applyRemoteEntry({{u"details"_s, u"no id"_s}});
    service->applyRemoteEntry({{u"id"_s, u""_s}, {u"details"_s, u"empty id"_s}});
    EXPECT_EQ(box().length(), 1);
    EXPECT_TRUE(sync.pushed.isEmpty());
}

TEST_F(AuditLogServiceTest, TimeIndexFollowsReplacedEntriesAndSkipsLostWrites)
{
    const AuditLogEntry first = service->record(AuditActionType::refund, u"Owner"_s, u"a"_s);
    now = now.addSecs(60);
    const AuditLogEntry second = service->record(AuditActionType::refund, u"Owner"_s, u"b"_s);

    // The cloud copy of the first entry carries a later time: it moves, and is listed once.
    QJsonObject moved = first.toMap();
    // The first entry was made at 19:30:05 and the second at 19:31:05. The copy says 19:32:05, so
    // the order of the two turns round.
    moved.insert(u"timestamp"_s, now.addSecs(60).toString(Qt::ISODateWithMs));
    service->applyRemoteEntry(moved);
    QList<AuditLogEntry> recent = service->getRecent();
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent.at(0).id, first.id);
    EXPECT_EQ(recent.at(1).id, second.id);

    // An index key whose entry never landed (a crash between the two writes) is passed over.
    Store &index = HiveService::openReadThroughBox(QString::fromLatin1(AuditLogService::TimeIndexName));
    AuditLogEntry lost = second;
    lost.id = u"lost"_s;
    // The index holds the entry's id as JSON text under a key made from the entry. No entry "lost"
    // is in the box, so this key leads nowhere.
    index.put(AuditLogService::indexKey(lost), Store::toJsonText(u"lost"_s));
    recent = service->getRecent();
    EXPECT_EQ(recent.size(), 2);

    // A second service over the same folder reads the same log.
    AuditLogService reopened(box(), &sync);
    EXPECT_EQ(reopened.getRecent(), recent);
}
