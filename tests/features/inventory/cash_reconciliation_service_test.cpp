/*
 * Checks how drawer counts are worked out, judged, stored and exchanged between tills. The usual
 * path is to set the clock in `now`, feed bills, refunds and cash-outs through the fixture, then
 * call submitCount, which works out the expected cash, stores the record and pushes it to the
 * recording cloud. Counts also come in around submitCount: written straight into the box, pulled
 * from a loopback server, or handed to applyRemoteRecord. getHistory and getRecordFor then show
 * which counts are listed and which one stands. `now` has to be set before a submit, because it
 * decides both the business day and countedAt.
 */
#include "cash_fixture.h"

#include "core/storage/stored_device_id.h"
#include "core/sync/sync_guard.h"
#include "features/cloud/api_client.h"
#include "features/cloud/vendor_data_repository.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/log_capture.h"

using namespace Qt::StringLiterals;

namespace {

// Adds nothing to CashFixture. The empty subclass only gives these tests a suite name of their
// own.
class CashReconciliationServiceTest : public CashFixture
{
};

} // namespace

// Start hour 6: a count at 02:00 on the 6th belongs to the business day of the 5th, which runs
// from 06:00:00 on the 5th to the last moment of 05:59:59 on the 6th.
TEST_F(CashReconciliationServiceTest, ExpectedCashIsTheFloatPlusCashTakenLessCashOutsAndRefunds)
{
    configure({.businessStartHour = 6, .defaultOpeningFloat = 2000.0});
    bill(u"B-EARLY"_s, at(3, 5, 5, 59, 59), 900, cash(900));      // the 4th's business day
    bill(u"B1"_s, at(3, 5, 6), 3000, cash(3000));
    // The extra half second matters: a day end compared as "up to 05:59:59" would drop this bill,
    // while the rule "before 06:00:00" keeps it.
    bill(u"B2"_s, at(3, 6, 5, 59, 59, 500), 700,                  // split: only the cash part
         {{PaymentMethod::cash, 500}, {PaymentMethod::upi, 200}});
    bill(u"B-LATE"_s, at(3, 6, 6), 400, cash(400));               // the 6th's business day
    // The void takes the 1000 out of the cash collected, but the 150 handed back at 13:00 still
    // counts as a cash refund.
    bill(u"V1"_s, at(3, 5, 12), 1000, cash(1000));
    refund(u"V1"_s, at(3, 5, 13), 150);                           // refunded, then voided
    history->voidOrder(u"V1"_s, u"wrong table"_s, u"Asha"_s);
    bill(u"Y1"_s, at(3, 4, 12), 300, cash(300));
    refund(u"Y1"_s, at(3, 5, 20), 50);                            // yesterday's bill, today's refund
    refund(u"B1"_s, at(3, 5, 21), 80, u"upi"_s);                  // not cash: the drawer keeps it
    takeOut(at(3, 5, 10), 100, u"Milk"_s);
    takeOut(at(3, 6, 1), 200, u"Ice"_s);
    takeOut(at(3, 5, 5), 999, u"Yesterday's spend"_s);            // the 4th's business day

    // It is already the 6th by the calendar, but 02:00 is before the start hour, so both services
    // must still name the 5th. If they disagreed, a cash-out could be filed under a day other than
    // the one whose count it lowers.
    now = at(3, 6, 2);
    EXPECT_EQ(counts->currentBusinessDayKey(), u"2026-03-05"_s);
    EXPECT_EQ(cashOuts->currentBusinessDayKey(), u"2026-03-05"_s);
    // Collected is 3000 (B1) + 500 (cash part of B2) = 3500. Cash out is 100 + 200 = 300. Refunded
    // is 150 (V1) + 50 (Y1) = 200: a refund belongs to the day it is paid out, not to the day of
    // its bill, and the 80 returned by UPI stays out.
    const CashComponents so = counts->cashComponentsSoFar();
    EXPECT_DOUBLE_EQ(so.cashCollected, 3500.0);
    EXPECT_DOUBLE_EQ(so.cashOut, 300.0);
    EXPECT_DOUBLE_EQ(so.cashRefunded, 200.0);

    // Expected cash is 2000 + 3500 - 300 - 200 = 5000, so a count of 5000 matches. The note of two
    // blanks must come back as no note at all, not as an empty or blank one.
    const CashReconciliationRecord record = counts->submitCount(u"Owner"_s, u"  "_s, 5000.0);
    EXPECT_EQ(record.businessDayKey, u"2026-03-05"_s);
    EXPECT_DOUBLE_EQ(record.openingFloat, 2000.0);
    EXPECT_DOUBLE_EQ(record.expectedCash, 5000.0);
    EXPECT_DOUBLE_EQ(record.cashOutTotal, 300.0);
    EXPECT_DOUBLE_EQ(record.cashRefundTotal, 200.0);
    EXPECT_EQ(record.countedAt, at(3, 6, 2));
    EXPECT_FALSE(record.note);
    EXPECT_TRUE(record.isMatch());
    EXPECT_EQ(CashDifference::toastText(record.difference()), u"Drawer matches exactly"_s);

    // Stored under its own key, with the till that counted, and pushed as the same map.
    EXPECT_EQ(record.countedOn, u"Till A"_s);
    // The box key is countId(), not the business day, so several counts of one day can be stored
    // without overwriting each other.
    EXPECT_EQ(box(CashReconciliationService::BoxName).value(record.countId()).toObject(),
              record.toMap());
    ASSERT_EQ(cloud.counts.size(), 1);
    EXPECT_EQ(cloud.counts.first(), record.toMap());
    EXPECT_EQ(counts->getRecordFor(u"2026-03-05"_s), record);
}

// With no sales the expected cash is the float of 1000, so 999.99 is short by 0.01, the smallest
// shortage that is not a match. The recount leaves the first record in place; the history lists
// both, newest first, and getRecordFor answers with the later one.
TEST_F(CashReconciliationServiceTest, ARecountStandsBesideTheFirstAndARemoteCountIsNotPushed)
{
    configure({.businessStartHour = 6, .defaultOpeningFloat = 1000.0});
    now = at(3, 5, 21);
    const CashReconciliationRecord first = counts->submitCount(u"Owner"_s, {}, 1000.0);
    now = at(3, 5, 22);
    const CashReconciliationRecord recount =
        counts->submitCount(u"Asha"_s, u" gave change for a torn note "_s, 999.99);
    EXPECT_EQ(recount.note, u"gave change for a torn note"_s);
    EXPECT_TRUE(recount.isShort());
    EXPECT_EQ(CashDifference::toastText(recount.difference()), u"Recorded — drawer is short"_s);
    EXPECT_EQ(counts->getHistory(), (QList<CashReconciliationRecord>{recount, first}));
    EXPECT_EQ(counts->getRecordFor(u"2026-03-05"_s), recount);
    EXPECT_EQ(cloud.counts.size(), 2);

    // Inside runAsRemote a change is treated as one that came from the account, so it is not
    // pushed. Without this, tills could send each other's counts back and forth.
    SyncGuard::runAsRemote([&] { counts->submitCount(u"Asha"_s, {}, 1000.0); });
    EXPECT_EQ(cloud.counts.size(), 2);
}

// Every judge of a count shares one rule: matched below 0.01 either way, short at -0.01 or less
// (exactly -0.01 included), over at 0.01 or more.
TEST_F(CashReconciliationServiceTest, OneDifferenceRuleForKindBadgeToastAndText)
{
    // One row holds a pair of amounts and everything derived from it. The badge shows paise, while
    // the drawer line of the message shows whole rupees, so a shortage of 0.01 reads "-₹0.01" in
    // one and "SHORT Rs 0" in the other.
    struct Case
    {
        const char *name;
        double expected, actual;
        DiffKind kind;
        QString badge, toast, drawerLine;
    };
    const QString match = u"Drawer matches exactly"_s;
    const QString extra = u"Recorded — drawer has extra cash"_s;
    const QString shortText = u"Recorded — drawer is short"_s;
    // The row with 0.01 expected and 0 counted gives the double -0.01 itself, with no rounding
    // left over from subtracting near 5000, so it tests the boundary exactly. A difference of 1.50
    // is printed as Rs 2: halves round away from zero.
    const Case cases[] = {
        {"exact", 5000, 5000, DiffKind::matched, u"MATCHED"_s, match, u"CASH DRAWER: MATCHED"_s},
        {"-0.004", 5000, 4999.996, DiffKind::matched, u"MATCHED"_s, match,
         u"CASH DRAWER: MATCHED"_s},
        {"+0.005", 5000, 5000.005, DiffKind::matched, u"MATCHED"_s, match,
         u"CASH DRAWER: MATCHED"_s},
        {"a paisa short", 5000, 4999.99, DiffKind::short_, u"-₹0.01"_s, shortText,
         u"CASH DRAWER: SHORT Rs 0"_s},
        {"exactly -0.01", 0.01, 0, DiffKind::short_, u"-₹0.01"_s, shortText,
         u"CASH DRAWER: SHORT Rs 0"_s},
        {"a paisa over", 5000, 5000.01, DiffKind::over, u"+₹0.01"_s, extra,
         u"CASH DRAWER: OVER Rs 0"_s},
        {"-0.02", 5000, 4999.98, DiffKind::short_, u"-₹0.02"_s, shortText,
         u"CASH DRAWER: SHORT Rs 0"_s},
        {"250 short", 5000, 4750, DiffKind::short_, u"-₹250"_s, shortText,
         u"CASH DRAWER: SHORT Rs 250"_s},
        {"120 over", 5000, 5120, DiffKind::over, u"+₹120"_s, extra, u"CASH DRAWER: OVER Rs 120"_s},
        {"half a rupee short", 5000, 4998.5, DiffKind::short_, u"-₹1.50"_s, shortText,
         u"CASH DRAWER: SHORT Rs 2"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CashReconciliationRecord record =
            count(u"2026-03-05"_s, c.expected, c.actual, at(3, 5, 21, 5));
        EXPECT_EQ(record.kind(), c.kind);
        EXPECT_EQ(record.isMatch(), c.kind == DiffKind::matched);
        EXPECT_EQ(record.isShort(), c.kind == DiffKind::short_);
        EXPECT_EQ(CashDifference::badgeText(record.difference()), c.badge);
        EXPECT_EQ(CashDifference::toastText(record.difference()), c.toast);
        // Splitting first makes contains() compare whole lines. On the unsplit text, "SHORT Rs 2"
        // would also be found inside "SHORT Rs 250".
        EXPECT_TRUE(summary->buildMessage(u"Cafe"_s, record).split(u'\n').contains(c.drawerLine));
    }
    // No difference at all means that nothing has been counted yet, which is not the same as a
    // difference of zero.
    EXPECT_EQ(CashDifference::badgeText(std::nullopt), u"PENDING"_s);
}

// Writes 205 readable days and four unreadable entries straight into the box. The unreadable ones
// have the newest keys, so a reader that applied its cap of 200 before skipping them would list
// only 196.
TEST_F(CashReconciliationServiceTest, HistoryIsNewestDayFirstCappedAndSkipsUnreadableCounts)
{
    Store &store = box(CashReconciliationService::BoxName);
    QDate day(2025, 1, 1);
    // `day` ends one past the last day written, which is why the newest listed count is checked
    // against day.addDays(-1). The cap drops the five oldest days, 1 to 5 January, and leaves
    // 2025-01-06 as the last one listed.
    for (int n = 0; n < 205; ++n, day = day.addDays(1))
        store.put(day.toString(u"yyyy-MM-dd"_s),
                  Store::toJsonText(count(day.toString(u"yyyy-MM-dd"_s), 100, 100,
                                          QDateTime(day, QTime(21, 0)))
                                        .toMap()));
    // The newest keys hold maps no reader accepts.
    store.put(u"2099-01-01"_s, R"({"businessDayKey":"2099-01-01","countedAt":"yesterday"})");
    store.put(u"2099-01-02"_s, R"({"countedAt":"2099-01-02T21:00:00"})");
    store.put(u"2099-01-03"_s, "not json");
    store.put(u"2099-01-04"_s,
              R"({"businessDayKey":"2099-01-04","countedAt":"2099-01-04T21:00:00",)"
              R"("actualCash":"lots"})");

    LogCapture log;
    const QList<CashReconciliationRecord> listed = counts->getHistory();
    ASSERT_EQ(listed.size(), 200);
    EXPECT_EQ(listed.first().businessDayKey, day.addDays(-1).toString(u"yyyy-MM-dd"_s));
    EXPECT_EQ(listed.last().businessDayKey, u"2025-01-06"_s);
    // Checked before the getRecordFor calls, so the four log lines come from the listing alone.
    EXPECT_EQ(log.matching(u"Skipped unreadable drawer count"_s).size(), 4);
    EXPECT_FALSE(counts->getRecordFor(u"2099-01-01"_s));
    // The cap limits the listing only: a day too old to be listed can still be looked up by its
    // key.
    EXPECT_TRUE(counts->getRecordFor(u"2025-01-01"_s));
    EXPECT_EQ(store.length(), 209); // older and unreadable counts stay stored
}

TEST_F(CashReconciliationServiceTest, PulledCountsStandBesideTheirDaysAndMalformedOnesAreRefused)
{
    configure({.businessStartHour = 6});
    now = at(3, 5, 23);
    // Newer than the pulled one of its day: it stays the day's count.
    const CashReconciliationRecord local = counts->submitCount(u"Owner"_s, {}, 700.0);
    // Forgets the push of the local count, so the check for an empty list further down speaks only
    // of the pull.
    cloud.counts.clear();

    LoopbackCloudServer server;
    ApiClient::setCloudApiRoot(server.apiRoot());
    VendorDataRepository repository(ApiClient::client());
    QJsonObject pulled = count(u"2026-03-05"_s, 500, 450, at(3, 5, 20)).toMap();
    pulled[u"extra"_s] = u"kept as received"_s;
    QJsonObject other = count(u"2026-03-04"_s, 100, 100, at(3, 4, 20)).toMap();
    // Starts from a valid count and spoils one field, so a refusal can only be due to that field.
    // An undefined value stands for leaving the key out.
    const auto broken = [&](const QString &key, const QJsonValue &value) {
        QJsonObject map = count(u"2026-03-01"_s, 100, 100, at(3, 1, 20)).toMap();
        if (value.isUndefined())
            map.remove(key);
        else
            map[key] = value;
        return map;
    };
    // The valid maps come first and last, so a refusal in between must not end the pull.
    // "2026-02-30" has the right shape but is no real date, and "500" as text is not turned into a
    // number.
    server.setHistory(u"/vendor-data/cash-reconciliation/history"_s, u"records"_s,
                      QJsonArray{pulled,
                                 broken(u"businessDayKey"_s, u"5 Mar"_s),
                                 broken(u"businessDayKey"_s, u"2026-02-30"_s),
                                 broken(u"businessDayKey"_s, QJsonValue::Undefined),
                                 broken(u"countedAt"_s, u"soon"_s),
                                 broken(u"countedAt"_s, QJsonValue::Undefined),
                                 broken(u"expectedCash"_s, u"500"_s),
                                 other});

    LogCapture log;
    const int stored = syncWait(counts->pullFromCloud(
        [&] { return repository.fetchCashReconciliationHistory(); }));
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(log.matching(u"Pulled drawer count refused"_s).size(), 6);
    const QList<CashReconciliationRecord> listed = counts->getHistory();
    ASSERT_EQ(listed.size(), 3);
    // The local count was made at 23:00 and the pulled one at 20:00. Arriving later does not make
    // a count newer: countedAt decides.
    EXPECT_EQ(listed.at(0), local);
    EXPECT_DOUBLE_EQ(listed.at(1).actualCash, 450.0);
    EXPECT_EQ(listed.at(2).businessDayKey, u"2026-03-04"_s);
    EXPECT_EQ(counts->getRecordFor(u"2026-03-05"_s), local);
    // The pulled map is stored as it came, including the field "extra" that no reader here knows.
    // It sits under the plain day key, beside the local count under its own countId.
    EXPECT_EQ(box(CashReconciliationService::BoxName).value(u"2026-03-05"_s).toObject(), pulled);
    EXPECT_TRUE(cloud.counts.isEmpty()); // nothing goes back

    // A failed read is logged, never thrown, and leaves the counts alone.
    server.setMode(LoopbackCloudServer::Mode::serverError);
    EXPECT_EQ(syncWait(counts->pullFromCloud(
                  [&] { return repository.fetchCashReconciliationHistory(); })),
              0);
    EXPECT_EQ(log.matching(u"Cash reconciliation pull failed: "_s).size(), 1);
    EXPECT_EQ(counts->getHistory().size(), 3);
    // The API root is set on the class, not on one client, so it would outlast this test and point
    // later ones at a server that is gone.
    ApiClient::setCloudApiRoot({});
}

// A counted ₹2,260 and B ₹2,270 five seconds later: A then held only B's, named by no till. Every
// count is kept with its till and time, here and at the account, and the latest stands.
TEST_F(CashReconciliationServiceTest, EachTillsCountIsKeptWithItsTillAndTheLatestStands)
{
    configure({.businessStartHour = 6});
    now = at(3, 5, 14, 40);
    const CashReconciliationRecord mine = counts->submitCount(u"Owner"_s, {}, 2260.0);
    ASSERT_EQ(cloud.counts.size(), 1);
    EXPECT_EQ(cloud.counts.first().value(u"countedOn"_s), u"Till A"_s);
    EXPECT_EQ(cloud.counts.first().value(u"countId"_s), mine.countId());

    CashReconciliationRecord theirs = count(u"2026-03-05"_s, 2260, 2270, now.addSecs(5));
    theirs.countedOn = u"Till B"_s;
    const QJsonObject pulled = theirs.toMap();
    EXPECT_NE(theirs.countId(), mine.countId());

    LoopbackCloudServer server;
    ApiClient::setCloudApiRoot(server.apiRoot());
    VendorDataRepository repository(ApiClient::client());
    // The account's history also holds this till's own count. The pull reports two stored, yet the
    // list keeps two entries rather than three, because the own count comes back under the same
    // countId.
    server.setHistory(u"/vendor-data/cash-reconciliation/history"_s, u"records"_s,
                      QJsonArray{cloud.counts.first(), pulled});
    EXPECT_EQ(syncWait(counts->pullFromCloud(
                  [&] { return repository.fetchCashReconciliationHistory(); })),
              2);
    ApiClient::setCloudApiRoot({});

    const std::optional<CashReconciliationRecord> standing = counts->getRecordFor(u"2026-03-05"_s);
    ASSERT_TRUE(standing.has_value());
    EXPECT_EQ(standing->countedOn, u"Till B"_s);
    EXPECT_DOUBLE_EQ(standing->actualCash, 2270.0);
    const QList<CashReconciliationRecord> listed = counts->getHistory();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed.at(0).countedOn, u"Till B"_s);
    EXPECT_EQ(listed.at(1), mine);
}

// Two tills, each with a drawer of its own and the same ₹1000 float: reception-pc (this one)
// took ₹500 and ₹250 in cash, gave back ₹30 and took ₹20 out; counter-pc's ₹720 bill, refund of
// ₹10 and cash-out of ₹50 reached this till too, but were never in this drawer. Both tills used
// to expect the restaurant's cash (1000 + 1470 - 40 - 70 = 2360) from one drawer.
TEST_F(CashReconciliationServiceTest, EachTillExpectsItsOwnDrawer)
{
    configure({.defaultOpeningFloat = 1000.0});
    // Rewrites the stored device id, so that what is recorded next belongs to the named till. Each
    // switch to the counter must be undone before this till acts again.
    const auto beOn = [](const QString &device) {
        box(OrderStorageService::MetadataBoxName)
            .putValue(QString::fromLatin1(StoredDeviceId::Key), device);
    };
    beOn(u"device-reception"_s);
    bill(u"A1"_s, at(3, 10, 12), 500, cash(500));
    bill(u"A2"_s, at(3, 10, 13), 250, cash(250));
    refund(u"A1"_s, at(3, 10, 14), 30);
    takeOut(at(3, 10, 15), 20, u"Milk"_s);

    // What the other till did, as it arrives here.
    QJsonObject theirs = paidRecord(u"B1"_s, 720, 720);
    // value() returns a copy of the nested object, so the changed figures have to be put back into
    // the record.
    QJsonObject figures = theirs.value(u"financialSummary"_s).toObject();
    figures[u"paymentEntries"_s] = PaymentEntry::listToMap(cash(720));
    theirs[u"financialSummary"_s] = figures;
    theirs[u"fromAccount"_s] = true;
    // The device id is still the reception's during this save. The map carries fromAccount, and
    // the 720 must stay out of this drawer's cash collected.
    history->savePaidOrder(u"B1"_s, at(3, 10, 12, 30), theirs);
    beOn(u"device-counter"_s);
    refund(u"B1"_s, at(3, 10, 16), 10);
    beOn(u"device-reception"_s);
    CashOutEntry theirCashOut;
    theirCashOut.id = u"co-counter"_s;
    theirCashOut.businessDayKey = u"2026-03-10"_s;
    theirCashOut.amount = 50;
    theirCashOut.reason = u"Ice"_s;
    theirCashOut.takenBy = u"Ravi"_s;
    theirCashOut.takenAt = at(3, 10, 16, 30);
    theirCashOut.updatedAt = at(3, 10, 16, 30).toUTC();
    QJsonObject cashOutMap = theirCashOut.toMap();
    // The till is added to the map, not to the entry, so applyRemote receives the 50 as taken from
    // the counter's drawer.
    cashOutMap.insert(u"tillId"_s, u"device-counter"_s);
    ASSERT_TRUE(SyncGuard::runAsRemote([&] { return cashOuts->applyRemote(cashOutMap); }));

    now = at(3, 10, 22);
    const CashComponents mine = counts->cashComponentsSoFar();
    EXPECT_DOUBLE_EQ(mine.cashCollected, 750.0);
    EXPECT_DOUBLE_EQ(mine.cashRefunded, 30.0);
    EXPECT_DOUBLE_EQ(mine.cashOut, 20.0);
    // Counted half a rupee over: the difference keeps its paise.
    const CashReconciliationRecord record = counts->submitCount(u"Owner"_s, {}, 1700.50);
    EXPECT_DOUBLE_EQ(record.expectedCash, 1700.0); // 1000 + 750 - 30 - 20
    EXPECT_EQ(CashDifference::badgeText(record.difference()), u"+₹0.50"_s);
    EXPECT_EQ(CashDifference::badgeText(-0.01), u"-₹0.01"_s);
    EXPECT_EQ(CashDifference::money(1720), u"₹1720"_s);

    // The other till bears the same computer name: its count is still its own drawer's.
    CashReconciliationRecord theirCount = record;
    theirCount.countedAt = at(3, 10, 22, 30);
    theirCount.expectedCash = 1720;
    theirCount.actualCash = 1720;
    theirCount.tillId = u"device-counter"_s;
    ASSERT_TRUE(counts->applyRemoteRecord(theirCount.toMap()));
    EXPECT_EQ(counts->getRecordForThisTill(u"2026-03-10"_s), record);
    // Adds up the count of each till: 1700 + 1720 = 3420 expected and 1700.50 + 1720 = 3420.50
    // counted.
    const RestaurantCash restaurant = counts->restaurantCash(u"2026-03-10"_s);
    EXPECT_EQ(restaurant.tills.size(), 2);
    EXPECT_DOUBLE_EQ(restaurant.expectedCash, 3420.0);
    EXPECT_DOUBLE_EQ(restaurant.actualCash, 3420.50);
}
