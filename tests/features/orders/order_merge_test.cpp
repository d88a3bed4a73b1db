// The merge rule's decisions on their own: whatever a replica holds and whatever arrives, the
// decision is one its owner can apply as it stands.
#include "features/tables/order_merge.h"
#include "orders_fixture.h"

#include "features/bill_arithmetic/order_summary_helper.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Kind = OrderMerge::Effect::Kind;

const QString Here = u"till-A"_s;
const QString There = u"till-B"_s;

QDateTime at(int seconds, int ms = 0)
{
    return QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC).addSecs(seconds).addMSecs(ms);
}

// A copy of ORD-1 stamped `stamp` holding `lines`, their units counted under `source`.
RestaurantOrder copyOf(const QDateTime &stamp, const QList<CartItem> &lines = {},
                       const QString &source = There, OrderStatus status = OrderStatus::open)
{
    RestaurantOrder order =
        RestaurantOrder::create(u"ORD-1"_s, OrderContext::dineIn(u"4"_s), stamp.toLocalTime());
    order.items = lines;
    order.lineUnits = LineUnits{}.noted(lines, source);
    order.status = status;
    order.updatedAt = stamp;
    if (status == OrderStatus::paid)
        order.paymentEntries = {
            PaymentEntry{PaymentMethod::cash,
                         OrderSummaryHelper::buildSummary(order, GstSettings{}).grandTotal}};
    return order;
}

// What of a decision its owner could not apply: an effect without what it writes.
QStringList unapplicable(const OrderMerge::Decision &decision)
{
    QStringList faults;
    for (const OrderMerge::Effect &effect : decision.effects) {
        switch (effect.kind) {
        case Kind::store:
        case Kind::keepAside:
        case Kind::keepApart:
            if (!effect.order)
                faults << u"a store or keep-aside without an order"_s;
            break;
        case Kind::markClosed:
            if (!effect.status ||
                (*effect.status != OrderStatus::paid && *effect.status != OrderStatus::cancelled))
                faults << u"a closed mark without a closed status"_s;
            break;
        case Kind::tombstone:
            if (!effect.at.isValid())
                faults << u"a tombstone without a time"_s;
            break;
        default:
            break;
        }
    }
    return faults;
}

} // namespace

// An empty bill let go elsewhere, arriving where the bill's empty copy runs under a tombstone
// already at or after the let-go's own: the copy goes, and the tombstone that stands is the
// later of the two.
TEST(OrderMerge, ALetGoOverAnEarlierTombstoneLeavesTheLaterOne)
{
    const RestaurantOrder draft = copyOf(at(0), {}, There, OrderStatus::cancelled);
    struct Case
    {
        const char *name;
        QDateTime tombstone;
        QDateTime stands;
    };
    const Case cases[] = {
        {"a tombstone before the empty copy the let-go closed", at(-5), at(0, -1)},
        {"a tombstone at the empty copy the let-go closed", at(0, -1), at(0, -1)},
        {"a tombstone at the let-go's own stamp", at(0), at(0)},
        {"a tombstone after it", at(3), at(3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrderMerge::Held held;
        held.stored = copyOf(at(-1)); // empty, older than the let-go
        held.deletedAt = c.tombstone;
        held.device = Here;
        held.accountNow = at(10);

        const OrderMerge::Decision decision =
            OrderMerge::receive(held, {OrderMerge::Arrival::copy, draft, std::nullopt});

        const OrderMerge::Effect *tombstone = decision.find(Kind::tombstone);
        ASSERT_NE(tombstone, nullptr);
        EXPECT_EQ(tombstone->at, c.stands);
        EXPECT_TRUE(decision.has(Kind::remove));
    }
}

// Every held state (nothing, an empty copy or one with a line of this till, stamped before, at or
// after the arrival; a tombstone before, at or after it; closed or not; owed or not) against every
// arrival (a running copy, a let-go as a copy and as the account's news, a paid and a cancelled
// bill, a paid close the account holds, a delete): each store and keep-aside carries an order,
// each closed mark a closed status, each tombstone a time.
// A till settled a bill of dal while it could not hear that another till let the bill go empty
// a minute later: the let-go ended an empty copy, not the dal, so the paid bill stands there and
// at the account; a close whose units the let-go had seen stays refused as older.
TEST(OrderMerge, APaidCopyHoldingUnitsALetGoNeverSawStandsOverIt)
{
    const RestaurantOrder paid = copyOf(at(60), {dish(u"Dal"_s)}, There, OrderStatus::paid);
    struct Case
    {
        const char *name;
        LineUnits letGoSaw;
        bool closes;
    };
    const Case cases[] = {
        {"the let-go never saw the dal", LineUnits{}, true},
        {"the let-go saw the dal", paid.lineUnits, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrderMerge::Held held;
        held.deletedAt = at(120);
        held.deletedUnits = c.letGoSaw;
        held.device = u"account"_s;
        held.accountNow = at(180);
        const OrderMerge::Decision decision =
            OrderMerge::receive(held, {OrderMerge::Arrival::copy, paid, std::nullopt});
        const OrderMerge::Effect *closed = decision.find(Kind::markClosed);
        EXPECT_EQ(closed != nullptr, c.closes);
        if (closed)
            EXPECT_EQ(closed->status, OrderStatus::paid);
    }
}

TEST(OrderMerge, EveryDecisionCanBeApplied)
{
    const QList<CartItem> tea{dish(u"Tea"_s)};
    const QList<CartItem> dal{dish(u"Dal"_s)};
    const QDateTime arrives = at(0);

    QList<std::pair<QString, std::optional<RestaurantOrder>>> stored{{u"nothing stored"_s, {}}};
    for (const int offsetMs : {-1000, 0, 1000}) {
        stored.append({u"an empty copy at %1 ms"_s.arg(offsetMs),
                       copyOf(arrives.addMSecs(offsetMs), {}, Here)});
        stored.append({u"a copy with a line here at %1 ms"_s.arg(offsetMs),
                       copyOf(arrives.addMSecs(offsetMs), dal, Here)});
    }
    QList<std::pair<QString, std::optional<QDateTime>>> tombstones{{u"no tombstone"_s, {}}};
    for (const int offsetMs : {-1000, -1, 0, 1000})
        tombstones.append({u"a tombstone at %1 ms"_s.arg(offsetMs), arrives.addMSecs(offsetMs)});
    const QList<std::pair<QString, std::optional<OrderStatus>>> closed{
        {u"running"_s, {}},
        {u"paid here"_s, OrderStatus::paid},
        {u"cancelled here"_s, OrderStatus::cancelled}};

    const RestaurantOrder letGo = copyOf(arrives, {}, There, OrderStatus::cancelled);
    const QList<std::pair<QString, OrderMerge::Incoming>> arrivals{
        {u"a running copy"_s, {OrderMerge::Arrival::copy, copyOf(arrives, tea), std::nullopt}},
        {u"a let-go copy"_s, {OrderMerge::Arrival::copy, letGo, std::nullopt}},
        {u"the account's let-go"_s, {OrderMerge::Arrival::accountClose, letGo, std::nullopt}},
        {u"a paid copy"_s,
         {OrderMerge::Arrival::copy, copyOf(arrives, tea, There, OrderStatus::paid), std::nullopt}},
        {u"a cancelled bill"_s,
         {OrderMerge::Arrival::copy, copyOf(arrives, tea, There, OrderStatus::cancelled),
          std::nullopt}},
        {u"the account's paid close"_s,
         {OrderMerge::Arrival::accountClose, copyOf(arrives, tea, There, OrderStatus::paid),
          std::nullopt}},
        {u"a delete"_s, {OrderMerge::Arrival::remove, copyOf(arrives), arrives}},
    };

    int decided = 0;
    for (const auto &[storedName, storedCopy] : stored) {
        for (const auto &[tombstoneName, tombstone] : tombstones) {
            for (const auto &[closedName, closedHere] : closed) {
                for (const bool owed : {false, true}) {
                    OrderMerge::Held held;
                    held.stored = storedCopy;
                    held.deletedAt = tombstone;
                    held.closedHere = closedHere;
                    held.owed = owed;
                    held.device = Here;
                    held.accountNow = at(10);
                    for (const auto &[arrivalName, incoming] : arrivals) {
                        const QStringList faults =
                            unapplicable(OrderMerge::receive(held, incoming));
                        EXPECT_TRUE(faults.isEmpty())
                            << u"%1, %2, %3%4; %5: %6"_s
                                   .arg(storedName, tombstoneName, closedName,
                                        owed ? u", owed"_s : QString(), arrivalName,
                                        faults.join(u"; "_s))
                                   .toStdString();
                        ++decided;
                    }
                }
            }
        }
    }
    EXPECT_EQ(decided, 7 * 5 * 3 * 2 * 7);
}

// Two tills apart each gave one bill its first line, so the bill took "A-3" on one and "B-1" on
// the other; a till of an older version passes the number on without its prefix. Whichever copy
// comes first, every till ends with the same number, and the prefix is never lost.
TEST(OrderMerge, EveryTillKeepsTheSameNumberOfTheDayForABill)
{
    const auto numbered = [](const QDateTime &stamp, const QString &source,
                             std::optional<int> number, std::optional<QString> prefix) {
        RestaurantOrder copy = copyOf(stamp, {dish(source)}, source);
        copy.dayNumber = number;
        copy.dayPrefix = prefix;
        return copy;
    };
    struct Case
    {
        const char *name;
        RestaurantOrder stored;
        RestaurantOrder arriving;
        QString kept;
    };
    const Case cases[] = {
        {"two tills numbered it apart", numbered(at(0), Here, 3, u"A"_s),
         numbered(at(5), There, 1, u"B"_s), u"A-3"_s},
        {"the same, the other way round", numbered(at(0), There, 1, u"B"_s),
         numbered(at(5), Here, 3, u"A"_s), u"A-3"_s},
        {"an older till dropped the prefix", numbered(at(0), Here, 4, u"B"_s),
         numbered(at(5), There, 4, std::nullopt), u"B-4"_s},
        {"the prefix arrives on a copy", numbered(at(0), Here, 4, std::nullopt),
         numbered(at(5), There, 4, u"B"_s), u"B-4"_s},
        {"only the stored copy has one", numbered(at(0), Here, 2, u"C"_s),
         numbered(at(5), There, std::nullopt, std::nullopt), u"C-2"_s},
        {"a bill numbered before prefixes", numbered(at(0), Here, 7, std::nullopt),
         numbered(at(5), There, std::nullopt, std::nullopt), u"7"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrderMerge::Held held;
        held.stored = c.stored;
        held.device = Here;
        held.accountNow = at(10);
        const OrderMerge::Decision decision =
            OrderMerge::receive(held, {OrderMerge::Arrival::copy, c.arriving, std::nullopt});
        const OrderMerge::Effect *stored = decision.find(Kind::store);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->order->kitchenNumber(), c.kept);
    }
}

// Till B put three teas on the bill; till A heard of all three, the account of two. B then
// restored a backup from when it had two and settled for two. The third tea is on no bill unless
// someone keeps it: B forgot it, so A (and B itself, hearing of it again from a copy made before
// its close) keeps it apart, on the one bill of keptApartId, with its identity, where two devices
// keeping it make one tea. Without a restore, B keeps its own units and A keeps none of them.
TEST(OrderMerge, AUnitItsOwnTillForgotInARestoreIsKeptApartOnOneBill)
{
    const QString restoredB = LineUnits::sourceOf(There, 1);
    const QList<CartItem> threeTeas = {dish(u"Tea"_s, 3)};
    const RestaurantOrder running = copyOf(at(0), threeTeas, There); // B#1..B#3
    // B's settle after the restore: two teas, its restore generation named.
    RestaurantOrder paidByRestoredB = copyOf(at(0), {dish(u"Tea"_s, 2)}, There, OrderStatus::paid);
    paidByRestoredB.updatedAt = at(60);
    paidByRestoredB.lineUnits = paidByRestoredB.lineUnits.withSource(restoredB);
    RestaurantOrder paidByB = paidByRestoredB;
    paidByB.lineUnits = copyOf(at(0), {dish(u"Tea"_s, 2)}, There).lineUnits;
    const QString tea = LineUnits::kindOf(dish(u"Tea"_s));

    const auto heldBy = [&](const QString &source) {
        OrderMerge::Held held;
        held.stored = running;
        held.device = LineUnits::deviceOf(source);
        held.source = source;
        held.accountNow = at(120);
        return held;
    };
    const auto apartOf = [&](const OrderMerge::Decision &decision) {
        const OrderMerge::Effect *apart = decision.find(Kind::keepApart);
        return apart ? apart->unitIds : QMap<QString, QStringList>{};
    };
    const QMap<QString, QStringList> thirdTea = {{tea, {There + u"#3"_s}}};

    // A hears of B's settle.
    const OrderMerge::Decision onA =
        OrderMerge::receive(heldBy(Here), {OrderMerge::Arrival::copy, paidByRestoredB, {}});
    EXPECT_EQ(apartOf(onA), thirdTea);
    EXPECT_FALSE(onA.has(Kind::keepAside));
    ASSERT_TRUE(onA.has(Kind::markClosed));
    EXPECT_TRUE(onA.has(Kind::remove));
    const RestaurantOrder billOnA = *onA.find(Kind::keepApart)->order;
    EXPECT_EQ(billOnA.orderId, OrderMerge::keptApartId(u"ORD-1"_s));
    EXPECT_EQ(linesOf(billOnA), u"Tea 1"_s);
    EXPECT_EQ(billOnA.lineUnits.unitIds(tea), QStringList{There + u"#3"_s});

    // B, closed, hears A's copy from before its close: it keeps the same tea apart too.
    OrderMerge::Held closedOnB;
    closedOnB.closedHere = OrderStatus::paid;
    closedOnB.deletedAt = at(60);
    closedOnB.deletedUnits = paidByRestoredB.lineUnits;
    closedOnB.device = There;
    closedOnB.source = restoredB;
    closedOnB.accountNow = at(120);
    const OrderMerge::Decision onB =
        OrderMerge::receive(closedOnB, {OrderMerge::Arrival::copy, running, {}});
    EXPECT_EQ(apartOf(onB), thirdTea);
    const RestaurantOrder billOnB = *onB.find(Kind::keepApart)->order;
    // The two bills are one bill of one tea wherever they meet.
    EXPECT_EQ(LineUnits::joined(billOnA.lineUnits, billOnB.lineUnits).unitIds(tea),
              QStringList{There + u"#3"_s});
    // Kept here once: the same copy heard again keeps nothing more.
    closedOnB.keptAside = thirdTea;
    EXPECT_FALSE(OrderMerge::receive(closedOnB, {OrderMerge::Arrival::copy, running, {}})
                     .has(Kind::keepApart));

    // No restore: B's units are B's to keep.
    const OrderMerge::Decision unrestored =
        OrderMerge::receive(heldBy(Here), {OrderMerge::Arrival::copy, paidByB, {}});
    EXPECT_FALSE(unrestored.has(Kind::keepApart));
    EXPECT_FALSE(unrestored.has(Kind::keepAside));
    const OrderMerge::Decision onUnrestoredB =
        OrderMerge::receive(heldBy(There), {OrderMerge::Arrival::copy, paidByB, {}});
    EXPECT_FALSE(onUnrestoredB.has(Kind::keepApart));
    ASSERT_TRUE(onUnrestoredB.has(Kind::keepAside));
    EXPECT_EQ(onUnrestoredB.find(Kind::keepAside)->unitIds, thirdTea);
}

// Till C's tea reached the account; C then restored a backup from before it, and till A
// cancelled the bill before C downloaded again. The account's record of the cancel carries what
// it ran beyond it: C, hearing of the cancel, keeps its forgotten tea apart from that.
TEST(OrderMerge, ATillKeepsApartWhatItForgotFromWhatTheAccountRanBeyondItsClose)
{
    const QString tea = LineUnits::kindOf(dish(u"Tea"_s));
    const RestaurantOrder cancelled =
        copyOf(at(20), {dish(u"Dal"_s)}, There, OrderStatus::cancelled);   // A's dal, no tea
    RestaurantOrder atTheAccount = copyOf(at(10), {dish(u"Tea"_s)}, Here); // C's tea, A's dal
    atTheAccount.items << dish(u"Dal"_s);
    atTheAccount.lineUnits = LineUnits::joined(atTheAccount.lineUnits, cancelled.lineUnits);

    OrderMerge::Held restored;
    restored.stored = copyOf(at(0)); // the backup's empty bill
    restored.device = Here;
    restored.source = LineUnits::sourceOf(Here, 1);
    restored.accountNow = at(30);

    const OrderMerge::Decision withoutBeyond =
        OrderMerge::receive(restored, {OrderMerge::Arrival::accountClose, cancelled, {}});
    EXPECT_FALSE(withoutBeyond.has(Kind::keepApart)) << "nothing here tells of the tea";

    const OrderMerge::Decision decision = OrderMerge::receive(
        restored, {OrderMerge::Arrival::accountClose, cancelled, {}, atTheAccount});
    ASSERT_TRUE(decision.has(Kind::keepApart));
    EXPECT_EQ(decision.find(Kind::keepApart)->unitIds,
              (QMap<QString, QStringList>{{tea, {Here + u"#1"_s}}}));
    EXPECT_EQ(linesOf(*decision.find(Kind::keepApart)->order), u"Tea 1"_s);
    EXPECT_TRUE(decision.has(Kind::markClosed));
    EXPECT_TRUE(decision.has(Kind::remove));

    // Closed here already (the other till's frame came first): the account's news keeps it.
    OrderMerge::Held closed = restored;
    closed.stored.reset();
    closed.closedHere = OrderStatus::cancelled;
    closed.deletedAt = at(20);
    closed.deletedUnits = cancelled.lineUnits;
    const OrderMerge::Decision later = OrderMerge::receive(
        closed, {OrderMerge::Arrival::accountClose, cancelled, {}, atTheAccount});
    ASSERT_TRUE(later.has(Kind::keepApart));
    EXPECT_EQ(later.find(Kind::keepApart)->unitIds,
              (QMap<QString, QStringList>{{tea, {Here + u"#1"_s}}}));
}
