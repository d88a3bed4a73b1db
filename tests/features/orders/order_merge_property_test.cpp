// The merge rule of a running order's copies, against a model of every unit: three tills and the
// account hold copies of one bill; random steps on the tills (add, take off, raise, KOT, settle,
// cancel, let an empty bill go, restore an older backup) and random delivery (lost, duplicated,
// reordered and delayed copies, a full download now and then). At each quiet point every unit
// added and not taken off is on the bill (or, for a bill closed elsewhere without it, kept aside
// by the till that added it), each take-off took exactly one unit, a paid bill's payments cover
// its lines, and all replicas hold the same bill.
//
// `make test` runs a few thousand cases from a fixed seed; RC_PARAMS runs more, from another
// seed: `make fuzz-orders CASES=1000000 SEED=7`.

#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/tables/order_merge.h"
#include "orders_fixture.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <deque>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

const QString OrderId = u"ORD-1"_s;
const QStringList Dishes = {u"tea"_s, u"dal"_s, u"naan"_s};
constexpr int Tills = 3;
constexpr int Account = Tills; // the replica index of the account

struct Replica
{
    QString device;
    qint64 generation = 0;
    std::optional<RestaurantOrder> stored;
    std::optional<QDateTime> deletedAt;
    LineUnits deletedUnits;
    std::optional<OrderStatus> closedHere;
    std::optional<RestaurantOrder> closedCopy; // the account keeps the closed bill
    std::vector<std::optional<RestaurantOrder>> backups;
    bool restoredSinceDownload = false;
    [[nodiscard]] QString source() const { return LineUnits::sourceOf(device, generation); }
};

struct Message
{
    int to = 0;
    OrderMerge::Arrival arrival = OrderMerge::Arrival::copy;
    RestaurantOrder copy;
    bool reliable = false; // a push to the account: the outbox always drains, in order
};

// The tenders of a paid copy cover what its lines come to.
bool paidInFull(const RestaurantOrder &paid)
{
    double tendered = 0.0;
    for (const PaymentEntry &entry : paid.paymentEntries)
        tendered += entry.amount;
    return tendered >= OrderSummaryHelper::buildSummary(paid, GstSettings{}).grandTotal - 0.005;
}

QDateTime base()
{
    return QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
}

class World
{
public:
    World()
    {
        for (int i = 0; i <= Tills; ++i)
            replicas[i].device = i == Account ? u"account"_s : u"till-%1"_s.arg(QChar(u'A' + i));
        // The bill starts on till A and every replica hears of it.
        RestaurantOrder made = RestaurantOrder::create(OrderId, OrderContext::dineIn(u"4"_s),
                                                       QDateTime(QDate(2026, 12, 17), QTime(12, 0)));
        saveLocal(0, made);
        quiet();
    }

    std::map<int, Replica> replicas;
    std::deque<Message> pool;
    qint64 tick = 0;
    // The model: every unit added, every unit taken off (by identity), the units kept aside.
    std::set<QString> added;
    std::set<QString> takenOff;
    std::set<QString> takenOffLate; // on a till that had not heard the bill was closed
    std::map<QString, qint64> keptAside; // kind -> units
    QStringList journal; // what each replica decided, shown with a failure
    bool closedAnywhere = false;
    QString failure;

    QDateTime next() { return base().addMSecs(++tick * 10); }

    static std::set<QString> idsOf(const RestaurantOrder &order)
    {
        std::set<QString> ids;
        for (const QString &kind : order.lineUnits.kinds())
            for (const QString &id : order.lineUnits.unitIds(kind))
                ids.insert(kind + u'/' + id);
        return ids;
    }

    OrderMerge::Held heldOf(const Replica &r) const
    {
        return {r.stored, r.deletedAt, r.deletedUnits, r.closedHere, false, r.device,
                base().addMSecs((tick + 1) * 10)};
    }

    void send(int from, const RestaurantOrder &copy)
    {
        for (int to = 0; to <= Tills; ++to)
            if (to != from)
                pool.push_back({to, OrderMerge::Arrival::copy, copy, to == Account});
    }

    void saveLocal(int till, const RestaurantOrder &order)
    {
        Replica &r = replicas[till];
        RestaurantOrder stored = OrderMerge::noted(r.stored, order, r.source());
        stored.updatedAt = next();
        const std::set<QString> before = r.stored ? idsOf(*r.stored) : std::set<QString>{};
        const std::set<QString> after = idsOf(stored);
        for (const QString &id : after)
            if (!before.count(id))
                added.insert(id);
        r.stored = stored;
        r.deletedAt.reset();
        r.deletedUnits = LineUnits{};
        journal << u"%1 saves [%2] @%3"_s.arg(r.device, show(after))
                       .arg(stored.updatedAt->toMSecsSinceEpoch() % 100000);
        send(till, stored);
    }

    bool running(int till) const
    {
        const Replica &r = replicas.at(till);
        return r.stored && !r.closedHere;
    }

    void add(int till, int dish, int units)
    {
        if (!running(till))
            return;
        RestaurantOrder order = *replicas[till].stored;
        order.items.append(dish_(dish, units));
        saveLocal(till, order);
    }

    static CartItem dish_(int dish, int units) { return ::dish(Dishes.at(dish), units); }

    void takeOff(int till, int dish)
    {
        if (!running(till))
            return;
        const Replica &r = replicas[till];
        RestaurantOrder order = *r.stored;
        const QString kind = LineUnits::kindOf(dish_(dish, 1));
        if (LineUnits::unitsByKind(order.items).value(kind) == 0)
            return;
        const std::set<QString> before = idsOf(order);
        order.items = LineUnits::withoutLastUnits(order.items, {{kind, 1}});
        saveLocal(till, order);
        const std::set<QString> after = idsOf(*replicas[till].stored);
        std::vector<QString> gone;
        for (const QString &id : before)
            if (!after.count(id))
                gone.push_back(id);
        if (gone.size() != 1 || after.size() + 1 != before.size())
            fail(u"a take-off on %1 took %2 units"_s.arg(r.device).arg(gone.size()));
        else
            (closedAnywhere ? takenOffLate : takenOff).insert(gone.front());

    }

    void kot(int till)
    {
        if (!running(till))
            return;
        RestaurantOrder order = *replicas[till].stored;
        for (CartItem &line : order.items)
            line.printedQty = line.qty;
        saveLocal(till, order);
    }

    void close(int till, OrderStatus status)
    {
        // One till ends the bill; a bill settled on two tills that could not hear of each
        // other is the cashiers' to sort out, not the merge's.
        if (!running(till) || closedAnywhere)
            return;
        // A cashier settles a bill of dishes; an empty one is let go.
        if (status == OrderStatus::paid && replicas[till].stored->items.isEmpty())
            return;
        Replica &r = replicas[till];
        // A till restored from an older file closes a bill only once it has heard the account:
        // its own units the file predates are on the account's copy, not on its own.
        if (r.restoredSinceDownload)
            return;
        RestaurantOrder closed = r.stored->copyWith({.status = status, .updatedAt = next()});
        if (status == OrderStatus::paid)
            closed.paymentEntries = {PaymentEntry{
                .amount = OrderSummaryHelper::buildSummary(closed, GstSettings{}).grandTotal}};
        if (closed.isDiscardedDraft()) {
            // An empty bill let go: stamped just after the empty copy it closes.
            closed.updatedAt = r.stored->updatedAt->addMSecs(1);
            r.deletedAt = *r.stored->updatedAt;
            r.deletedUnits = r.stored->lineUnits;
        } else {
            closedAnywhere = true;
            r.closedHere = status;
        }
        r.stored.reset();
        journal << u"%1 closes as %2 [%3] @%4"_s.arg(r.device, statusWord(closed.status),
                                                      show(idsOf(closed)))
                       .arg(closed.updatedAt->toMSecsSinceEpoch() % 100000);
        send(till, closed);
    }

    void backup(int till) { replicas[till].backups.push_back(replicas[till].stored); }

    void restore(int till, int which)
    {
        Replica &r = replicas[till];
        if (r.backups.empty())
            return;
        // Restored once what it held has reached the others: a restore takes back what only
        // this till held, as its owner asked.
        quiet();
        const std::optional<RestaurantOrder> &copy = r.backups.at(size_t(which) % r.backups.size());
        // A restore puts back the file's running copy: never one of a bill closed or let go
        // here since (those stay so), and it leaves a bill the file does not hold.
        if (!r.closedHere && !r.deletedAt && copy)
            r.stored = copy;
        ++r.generation;
        journal << u"%1 restores [%2]"_s.arg(r.device,
                                              show(r.stored ? idsOf(*r.stored) : std::set<QString>{}));
        r.restoredSinceDownload = true;
    }

    void deliver(size_t index, bool keep)
    {
        if (pool.empty())
            return;
        index %= pool.size();
        // Pushes to the account leave in the order they were stored.
        if (pool[index].reliable)
            for (size_t i = 0; i < index; ++i)
                if (pool[i].reliable) {
                    index = i;
                    break;
                }
        const Message message = pool[index];
        if (!keep)
            pool.erase(pool.begin() + qsizetype(index));
        receive(message.to, {message.arrival, message.copy, std::nullopt});
    }

    void drop(size_t index)
    {
        if (pool.empty())
            return;
        index %= pool.size();
        if (!pool[index].reliable) // a device frame may be lost; the outbox is not
            pool.erase(pool.begin() + qsizetype(index));
    }

    // A full download: what the account holds, as its list and its news of closes.
    void download(int till)
    {
        replicas[till].restoredSinceDownload = false;
        const Replica &account = replicas[Account];
        if (account.closedCopy)
            receive(till, {OrderMerge::Arrival::accountClose, *account.closedCopy, std::nullopt});
        else if (account.stored)
            receive(till, {OrderMerge::Arrival::copy, *account.stored, std::nullopt});
    }

    void receive(int to, const OrderMerge::Incoming &incoming)
    {
        using Kind = OrderMerge::Effect::Kind;
        Replica &r = replicas[to];
        const OrderMerge::Decision d = OrderMerge::receive(heldOf(r), incoming);
        const RestaurantOrder &copy = incoming.copy;
        QStringList effects;
        for (const OrderMerge::Effect &effect : d.inOrder())
            effects << QString::number(int(effect.kind));
        journal << u"%1 <- %2 %3 [%4] @%5: %6"_s.arg(r.device)
                       .arg(incoming.arrival == OrderMerge::Arrival::copy ? u"copy"_s : u"news"_s)
                       .arg(statusWord(copy.status))
                       .arg(show(idsOf(copy)))
                       .arg(copy.updatedAt ? copy.updatedAt->toMSecsSinceEpoch() % 100000 : -1)
                       .arg(effects.join(u' '));
        const bool closes = copy.status == OrderStatus::paid ||
                            (copy.status == OrderStatus::cancelled && !copy.isDiscardedDraft());
        if (to == Account && incoming.arrival == OrderMerge::Arrival::copy && closes &&
            !d.changes() && d.verdict == RemoteCopyRule::Verdict::notNewer && !d.has(Kind::log) &&
            r.stored && !r.closedHere) {
            // The account runs a later copy: the closing till sends its close again with a
            // fresh stamp, as its push does when refused.
            RestaurantOrder again = copy;
            again.updatedAt = next();
            pool.push_back({Account, OrderMerge::Arrival::copy, again, true});
            return;
        }
        for (const OrderMerge::Effect &effect : d.inOrder()) {
            switch (effect.kind) {
            case Kind::log:
            case Kind::tell:
                break;
            case Kind::store:
                r.stored = *effect.order;
                r.deletedAt.reset();
                r.deletedUnits = LineUnits{};
                if (to == Account) // a draft let go there runs again with lines
                    r.closedCopy.reset();
                break;
            case Kind::own: // this replica's change now: stamped and sent
                if (r.stored)
                    saveLocal(to, *r.stored);
                break;
            case Kind::markClosed:
                r.closedHere = *effect.status;
                if (to == Account)
                    r.closedCopy = incoming.copy;
                break;
            case Kind::tombstone:
                r.deletedAt = effect.at;
                r.deletedUnits = effect.units;
                if (to == Account && incoming.copy.isDiscardedDraft())
                    r.closedCopy = incoming.copy;
                break;
            case Kind::keepAside:
                for (const CartItem &line : effect.order->items)
                    keptAside[LineUnits::kindOf(line)] += line.qty;
                if (to == Account)
                    fail(u"the account kept lines aside"_s);
                break;
            case Kind::remove:
                r.stored.reset();
                break;
            }
        }
    }

    // Everything in flight arrives, then every till downloads, until nothing changes.
    void quiet()
    {
        for (int round = 0; round < 6; ++round) {
            while (!pool.empty())
                deliver(0, false);
            for (int till = 0; till < Tills; ++till)
                download(till);
            if (pool.empty())
                return;
        }
        fail(u"the replicas never went quiet"_s);
    }

    void fail(const QString &why)
    {
        if (failure.isEmpty())
            failure = why + u"\n"_s + journal.join(u'\n');
    }

    static QString show(const std::set<QString> &ids)
    {
        return QStringList(ids.begin(), ids.end()).join(u", "_s);
    }

    void check()
    {
        std::set<QString> expected;
        for (const QString &id : added)
            if (!takenOff.count(id))
                expected.insert(id);
        const Replica &account = replicas[Account];
        if (account.closedCopy && !account.closedCopy->isDiscardedDraft()) {
            const RestaurantOrder &closed = *account.closedCopy;
            for (int till = 0; till < Tills; ++till)
                if (replicas[till].stored)
                    fail(u"%1 still runs the bill closed at the account"_s.arg(
                        replicas[till].device));
            if (closed.status == OrderStatus::paid && !paidInFull(closed))
                fail(u"a paid bill whose payments do not cover its lines"_s);
            // Its units, and the units kept aside, are every unit added and not taken off.
            // A unit taken off on a till that had not heard of the close stays on the bill it was
            // closed with: the closed bill is final.
            const std::set<QString> onBill = idsOf(closed);
            for (const QString &id : onBill)
                if (!added.count(id))
                    fail(u"the closed bill holds %1, never added"_s.arg(id));
            // Each kept aside by the till that added it, unless the close saw it taken off. A
            // take-off the close never saw (made on a till that had not heard of the close, or
            // not heard of by the till that keeps the unit) may or may not have been kept:
            // a change the closed bill never saw is not binding.
            std::set<QString> known;
            for (const QString &kind : closed.lineUnits.kinds())
                for (const QString &id : closed.lineUnits.knownIds(kind))
                    known.insert(kind + u'/' + id);
            std::map<QString, qint64> missing;
            std::map<QString, qint64> missingAtMost;
            for (const QString &id : added) {
                if (onBill.count(id))
                    continue;
                const bool off = takenOff.count(id) || takenOffLate.count(id);
                if (off && known.count(id)) // the close saw it taken off
                    continue;
                ++missingAtMost[id.section(u'/', 0, 0)];
                if (!off)
                    ++missing[id.section(u'/', 0, 0)];
            }
            for (const auto &[kind, units] : keptAside)
                if (units < missing[kind] || units > missingAtMost[kind])
                    fail(u"units the closed bill never saw: %1 kept aside of %2 to %3 missing"_s
                             .arg(units)
                             .arg(missing[kind])
                             .arg(missingAtMost[kind]));
            for (const auto &[kind, units] : missing)
                if (units > 0 && keptAside[kind] < units)
                    fail(u"units the closed bill never saw: %1 missing, %2 kept aside"_s.arg(units)
                             .arg(keptAside[kind]));
            return;
        }
        // Running (or let go while empty): every replica holds the same units, and they are
        // every unit added and not taken off.
        for (const auto &[index, replica] : replicas) {
            const std::set<QString> held =
                replica.stored ? idsOf(*replica.stored) : std::set<QString>{};
            if (held != expected)
                fail(u"%1 holds [%2], expected [%3]"_s.arg(replica.device, show(held),
                                                          show(expected)));
            if (replica.stored &&
                LineUnits::unitsByKind(replica.stored->items).values() !=
                    [&] {
                        QMap<QString, qint64> counts;
                        for (const QString &kind : replica.stored->lineUnits.kinds())
                            if (const qint64 n = replica.stored->lineUnits.units(kind); n > 0)
                                counts.insert(kind, n);
                        return counts.values();
                    }())
                fail(u"%1's lines do not show its units"_s.arg(replica.device));
        }
        if (!keptAside.empty())
            fail(u"units kept aside of a bill that still runs"_s);
    }
};

enum Op
{
    Add,
    TakeOff,
    Kot,
    Settle,
    Cancel,
    Backup,
    Restore,
    Deliver,
    Duplicate,
    Drop,
    Download,
    Quiet,
    OpCount
};

struct Step
{
    int op = 0;
    int till = 0;
    int arg = 0;
};

std::ostream &operator<<(std::ostream &out, const Step &step)
{
    static const char *const names[] = {"add",     "take-off", "kot",      "settle",
                                        "cancel",  "backup",   "restore",  "deliver",
                                        "duplicate", "drop",   "download", "quiet"};
    return out << names[step.op % OpCount] << ' ' << char('A' + step.till % Tills) << ' '
               << step.arg;
}

void runCase(const std::vector<Step> &steps)
{
    World world;
    for (const Step &s : steps) {
        const int till = s.till % Tills;
        switch (s.op % OpCount) {
        case Add: world.add(till, s.arg % 3, 1 + s.arg % 2); break;
        case TakeOff: world.takeOff(till, s.arg % 3); break;
        case Kot: world.kot(till); break;
        case Settle: world.close(till, OrderStatus::paid); break;
        case Cancel: world.close(till, OrderStatus::cancelled); break;
        case Backup: world.backup(till); break;
        case Restore: world.restore(till, s.arg); break;
        case Deliver: world.deliver(size_t(s.arg), false); break;
        case Duplicate: world.deliver(size_t(s.arg), true); break;
        case Drop: world.drop(size_t(s.arg)); break;
        case Download: world.download(till); break;
        case Quiet:
            world.quiet();
            world.check();
            break;
        }
        if (!world.failure.isEmpty())
            RC_FAIL(world.failure.toStdString());
    }
    world.quiet();
    world.check();
    if (!world.failure.isEmpty())
        RC_FAIL(world.failure.toStdString());
}

} // namespace

namespace rc {
template <> struct Arbitrary<Step>
{
    static Gen<Step> arbitrary()
    {
        // Adds, take-offs and deliveries are the everyday steps; a settle or a restore is rare.
        return gen::build<Step>(
            gen::set(&Step::op, gen::weightedOneOf<int>({{6, gen::just(int(Add))},
                                                         {4, gen::just(int(TakeOff))},
                                                         {2, gen::just(int(Kot))},
                                                         {1, gen::just(int(Settle))},
                                                         {1, gen::just(int(Cancel))},
                                                         {2, gen::just(int(Backup))},
                                                         {1, gen::just(int(Restore))},
                                                         {8, gen::just(int(Deliver))},
                                                         {2, gen::just(int(Duplicate))},
                                                         {2, gen::just(int(Drop))},
                                                         {2, gen::just(int(Download))},
                                                         {1, gen::just(int(Quiet))}})),
            gen::set(&Step::till, gen::inRange(0, Tills)),
            gen::set(&Step::arg, gen::inRange(0, 64)));
    }
};
} // namespace rc

TEST(OrderMergeProperty, EveryUnitEndsOnItsBillWhateverOrderTheCopiesComeIn)
{
    // A fixed seed in the suite, so a run is repeatable; RC_PARAMS sets another.
    if (qEnvironmentVariableIsEmpty("RC_PARAMS"))
        qputenv("RC_PARAMS", "seed=20261217 max_success=3000 max_size=80 verbose_progress=0");
    rc::detail::checkGTest([](const std::vector<Step> &steps) { runCase(steps); });
}

// The cases the property found and the faults it stands for, kept as plain cases.
TEST(OrderMergeProperty, TwoTakeOffsOfOneUnitCountOnceAndAUnitAddedMeanwhileStays)
{
    World world;
    world.add(0, 0, 1);
    world.kot(0);
    world.quiet();
    // Apart: A takes the tea off and adds one again (sent); B takes the first tea off too.
    world.takeOff(0, 0);
    world.add(0, 0, 1);
    world.kot(0);
    world.takeOff(1, 0);
    world.quiet();
    world.check();
    EXPECT_EQ(world.failure, QString());
    const RestaurantOrder &a = *world.replicas[0].stored;
    const RestaurantOrder &b = *world.replicas[1].stored;
    EXPECT_EQ(linesOf(a), u"tea 1 (1 sent)"_s);
    EXPECT_EQ(linesOf(b), u"tea 1 (1 sent)"_s);
}

TEST(OrderMergeProperty, UnitsAddedAfterARestoreOfAnOlderBackupAreNewUnits)
{
    World world;
    world.add(0, 0, 1);
    world.quiet();
    world.backup(0); // 1 tea
    world.add(0, 0, 2);
    world.quiet(); // the account holds 3 teas
    world.restore(0, 0);
    world.add(0, 0, 2); // before its next download
    world.quiet();
    world.check();
    EXPECT_EQ(world.failure, QString());
    EXPECT_EQ(LineUnits::unitsByKind(world.replicas[Account].stored->items).value(
                  LineUnits::kindOf(dish(u"tea"_s))),
              5);
}
