// The merge rule of a running order's copies, against a model of every unit: four tills and the
// account hold copies of one bill. Random steps on the tills: add, take off, send to the kitchen,
// settle, cancel, let the empty bill go, back up and restore an older file (once what the till
// held reached the others, or while it still owes units nobody else has heard of), and a stop
// between any two writes followed by a restart. Random delivery: the tills' frames to each other
// lost, duplicated, reordered and delayed; each till's outbox sent to the account when it pleases,
// the account's answer taken as the till takes it; full downloads now and then, the account's news
// of closes read from each till's own cursor. Each till's clock is minutes off the account's until
// an answer tells it, and reads whole seconds, so equal stamps are common.
//
// Two tills may end the bill while they cannot hear of each other. At each quiet point:
// - every replica agrees: on the running bill's units and stamp, or on the closed bill, which
//   is the first close the account stored (a paid copy over a cancel stands);
// - every unit added and not taken off is on the bill, or kept aside by the till that added it
//   for a bill of the sitting, or, forgotten by its own till's restore, on the one bill every
//   till holding it keeps it apart on (or on a close that lost, whose cashier was told); a
//   unit a restore took back before anyone else heard of it is gone, as its owner asked;
// - no unit taken off comes back; a closed bill stays closed everywhere;
// - every settle is the paid bill, or listed at the account as settled twice with its cashier
//   told; every cancel under a paid bill was told so.
//
// `make test` runs a few thousand cases from a fixed seed; RC_PARAMS runs more, from another
// seed: `make fuzz-orders CASES=1000000 SEED=7`.

#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/tables/order_merge.h"
#include "orders_fixture.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

const QString OrderId = u"ORD-1"_s;
const QStringList Dishes = {u"tea"_s, u"dal"_s, u"naan"_s};
constexpr int Tills = 4;
constexpr int Account = Tills;       // the replica index of the account
constexpr qint64 StepMs = 250;       // the world's time a step takes
constexpr qint64 ClockTickMs = 1000; // a till's clock reads whole seconds
constexpr qint64 MaxOffsetS = 120;   // how far a till's clock may be off the account's

using Kind = OrderMerge::Effect::Kind;

// How far each till's clock is off the account's, in ms.
struct Clocks
{
    std::array<qint64, Tills> offsetMs{1, 38, 75, 112};
};

std::ostream &operator<<(std::ostream &out, const Clocks &clocks)
{
    out << "clocks";
    for (const qint64 offset : clocks.offsetMs)
        out << ' ' << offset;
    return out;
}

struct Replica
{
    QString device;
    qint64 generation = 0;
    // What the disk holds.
    std::optional<RestaurantOrder> stored;
    std::optional<QDateTime> deletedAt;
    LineUnits deletedUnits;
    std::optional<OrderStatus> closedHere;
    QMap<QString, QStringList> keptAside;  // by kind, the units it kept aside of the bill
    std::optional<RestaurantOrder> closedFrom; // its running copy when a close without some of
                                               // its units came
    QMap<QString, qint64> restores;            // the devices' restores heard of
    std::optional<RestaurantOrder> outbox; // the copy owed to the account
    std::optional<qint64> newsCursor;
    bool restoredSinceDownload = false;
    std::vector<std::optional<RestaurantOrder>> backups;
    // In memory only: a restart forgets them.
    std::optional<qint64> learnedOffsetMs;
    std::optional<QDateTime> seen;
    // What its cashier was told.
    bool toldPaidAfterCancel = false;
    bool toldSettledTwice = false;
    // The account's own: its record of the closed bill (or of the empty bill let go), the
    // settles it refused as another settle (their billed times), its news so far, and whose
    // close it stored first and holds now.
    std::optional<RestaurantOrder> closedCopy;
    std::optional<RestaurantOrder> beyondClose; // its running copy beyond its close
    std::set<qint64> alsoSettled;
    qint64 news = 0;
    std::optional<int> firstClosedBy;
    std::optional<int> closedBy;
    [[nodiscard]] QString source() const { return LineUnits::sourceOf(device, generation); }
};

// A till's frame to another till: lost, duplicated or late at will.
struct Frame
{
    int from = 0;
    int to = 0;
    RestaurantOrder copy;
};

// The account's answer to a push.
struct Answer
{
    bool applied = false;
    std::optional<RestaurantOrder> current;
};

// How a push ends.
enum class PushEnd
{
    answered,
    // The account took it; the till stopped before the answer's step (its apply and the
    // outbox's dequeue, one step) landed.
    answerLost,
};

// The tenders of a paid copy cover what its lines come to.
bool paidInFull(const RestaurantOrder &paid)
{
    double tendered = 0.0;
    for (const PaymentEntry &entry : paid.paymentEntries)
        tendered += entry.amount;
    return tendered >= OrderSummaryHelper::buildSummary(paid, GstSettings{}).grandTotal - 0.005;
}

bool isClosed(OrderStatus status)
{
    return status == OrderStatus::paid || status == OrderStatus::cancelled;
}

QDateTime base()
{
    return QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
}

qint64 floorTo(qint64 ms, qint64 unit)
{
    return (ms >= 0 ? ms : ms - unit + 1) / unit * unit;
}

qint64 msOf(const std::optional<QDateTime> &at)
{
    return at ? at->toMSecsSinceEpoch() % 1000000 : -1;
}

class World
{
public:
    explicit World(const Clocks &clocks = {}) : clocks(clocks)
    {
        for (int i = 0; i <= Tills; ++i)
            replicas[i].device = i == Account ? u"account"_s : u"till-%1"_s.arg(QChar(u'A' + i));
        // The bill starts on till A and every replica hears of it.
        RestaurantOrder made = RestaurantOrder::create(
            OrderId, OrderContext::dineIn(u"4"_s), QDateTime(QDate(2026, 12, 17), QTime(12, 0)));
        saveLocal(0, made);
        quiet();
    }

    Clocks clocks;
    std::map<int, Replica> replicas;
    std::deque<Frame> pool;
    qint64 now = 0; // the account's time, in ms after base()
    // The model: every unit added, every unit taken off (by identity), the units kept aside,
    // each till's close of the bill.
    std::set<QString> added;
    std::set<QString> takenOff;
    std::set<QString> takenOffLate; // on a till that had not heard the bill was closed
    std::map<QString, int> takenOffBy; // unit -> the till that took it off
    std::map<QString, int> keptBy;  // unit -> the till that kept it aside
    std::set<QString> keptApart;    // units on the bill of units forgotten by a restore
    std::set<QString> apartOff;     // taken back off that bill
    std::set<QString> forgotten;    // taken back by a restore before anyone heard of them
    // The tills' restores the account's copies have carried since each till's first download
    // after it (any of the account's bills that till changed names it): every till hears of
    // them at its next download.
    QMap<QString, qint64> published;
    std::map<int, RestaurantOrder> closes;
    std::array<bool, Tills + 1> everClosed{};
    QStringList journal; // what each replica decided, shown with a failure
    bool closedAnywhere = false;
    bool closedAfterRestore = false;
    int letGoes = 0;
    int kills = 0;
    int ties = 0; // two different copies of one stamp met
    QString failure;

    void advance(qint64 ms = StepMs) { now += ms; }

    // The till's clock, in whole seconds; the account's time as the till reckons it.
    QDateTime deviceNow(int till) const
    {
        return base().addMSecs(floorTo(now + clocks.offsetMs[size_t(till)], ClockTickMs));
    }
    QDateTime accountTime(int till) const
    {
        return deviceNow(till).addMSecs(replicas.at(till).learnedOffsetMs.value_or(0));
    }
    QDateTime accountNow() const { return base().addMSecs(now); }

    // An answer of the account tells its time, to the second.
    void observe(int till)
    {
        Replica &r = replicas[till];
        const QDateTime told = base().addMSecs(floorTo(now, 1000));
        qint64 offset = deviceNow(till).msecsTo(told) + 500;
        if (std::llabs(offset) <= 2000)
            offset = 0;
        if (!r.learnedOffsetMs || std::llabs(*r.learnedOffsetMs - offset) > 1500)
            r.learnedOffsetMs = offset;
    }

    // A local save's stamp: later than the till's now, the stored copy and any copy seen.
    QDateTime stampAfter(int till, const std::optional<QDateTime> &stored) const
    {
        QDateTime stamp = accountTime(till);
        const auto after = [&stamp](const std::optional<QDateTime> &earlier) {
            if (earlier && *earlier >= stamp)
                stamp = earlier->addMSecs(1);
        };
        after(stored);
        after(replicas.at(till).seen);
        return stamp;
    }

    void noteSeen(int till, const std::optional<QDateTime> &stamp)
    {
        Replica &r = replicas[till];
        if (!stamp || *stamp <= accountTime(till))
            return;
        if (!r.seen || *r.seen < *stamp)
            r.seen = stamp;
    }

    static std::set<QString> idsOf(const RestaurantOrder &order)
    {
        std::set<QString> ids;
        for (const QString &kind : order.lineUnits.kinds())
            for (const QString &id : order.lineUnits.unitIds(kind))
                ids.insert(kind + u'/' + id);
        return ids;
    }

    OrderMerge::Held heldOf(int index) const
    {
        const Replica &r = replicas.at(index);
        if (index == Account)
            return {r.stored,     r.deletedAt, r.closedHere ? LineUnits{} : r.deletedUnits,
                    r.closedHere, false,       r.device,
                    accountNow()};
        return {r.stored,  r.deletedAt,        r.deletedUnits, r.closedHere, r.outbox.has_value(),
                r.device,  accountTime(index), r.keptAside,    r.source(),   r.closedFrom,
                r.restores};
    }

    void broadcast(int from, const RestaurantOrder &copy)
    {
        for (int to = 0; to < Tills; ++to)
            if (to != from)
                pool.push_back({from, to, copy});
    }

    // The change and the account's send owed for it land in one step; the other tills hear
    // after it.
    void storeLocal(int till, const RestaurantOrder &order)
    {
        Replica &r = replicas[till];
        RestaurantOrder stored = order.copyWith(
            {.updatedAt = stampAfter(till, r.stored ? r.stored->updatedAt : std::nullopt)});
        r.stored = stored;
        r.deletedAt.reset();
        r.deletedUnits = LineUnits{};
        r.outbox = stored;
        journal << u"%1 saves [%2] @%3"_s.arg(r.device, show(idsOf(stored)))
                       .arg(msOf(stored.updatedAt));
        broadcast(till, stored);
    }

    void saveLocal(int till, const RestaurantOrder &order)
    {
        Replica &r = replicas[till];
        const RestaurantOrder noted = OrderMerge::noted(r.stored, order, r.source());
        const std::set<QString> before = r.stored ? idsOf(*r.stored) : std::set<QString>{};
        for (const QString &id : idsOf(noted))
            if (!before.count(id))
                added.insert(id);
        storeLocal(till, noted);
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
        else {
            (closedAnywhere ? takenOffLate : takenOff).insert(gone.front());
            takenOffBy[gone.front()] = till;
        }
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

    // A settle or a cancel of a bill of dishes (a cancel of an empty bill lets it go).
    void close(int till, OrderStatus status)
    {
        if (!running(till))
            return;
        if (replicas[till].stored->items.isEmpty()) {
            if (status == OrderStatus::cancelled)
                letGo(till);
            return;
        }
        // A till restored from an older file closes a bill only after its first full download
        // since: its own units the file predates are on the account's copy, not on its own.
        if (replicas[till].restoredSinceDownload) {
            closedAfterRestore = true;
            download(till);
            if (!running(till) || replicas[till].stored->items.isEmpty())
                return;
        }
        Replica &r = replicas[till];
        RestaurantOrder closed =
            r.stored->copyWith({.status = status,
                                .updatedAt = stampAfter(till, r.stored->updatedAt),
                                .lineUnits = r.stored->lineUnits.withSource(r.source())});
        if (status == OrderStatus::paid) {
            closed.paymentEntries = {PaymentEntry{
                .amount = OrderSummaryHelper::buildSummary(closed, GstSettings{}).grandTotal}};
            // The till's own time of the settle, to the ms.
            closed.billedAt = base().addMSecs(now + clocks.offsetMs[size_t(till)]);
        }
        closedAnywhere = true;
        r.closedHere = status;
        r.deletedUnits = closed.lineUnits;
        r.stored.reset();
        r.outbox = closed;
        closes[till] = closed;
        journal << u"%1 closes as %2 [%3] @%4"_s
                       .arg(r.device, statusWord(status), show(idsOf(closed)))
                       .arg(msOf(closed.updatedAt));
        broadcast(till, closed);
    }

    // An empty bill let go: stamped just after the empty copy it closes, whose stamp the
    // tombstone keeps.
    void letGo(int till)
    {
        if (!running(till) || !replicas[till].stored->items.isEmpty())
            return;
        Replica &r = replicas[till];
        const RestaurantOrder draft = r.stored->copyWith(
            {.status = OrderStatus::cancelled, .updatedAt = r.stored->updatedAt->addMSecs(1)});
        r.deletedAt = r.stored->updatedAt;
        r.deletedUnits = r.stored->lineUnits;
        r.stored.reset();
        r.outbox = draft;
        ++letGoes;
        journal << u"%1 lets go [%2] @%3"_s.arg(r.device, show(idsOf(draft)))
                       .arg(msOf(draft.updatedAt));
        broadcast(till, draft);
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
        settleTheFile(till);
        journal << u"%1 restores [%2]"_s.arg(
            r.device, show(r.stored ? idsOf(*r.stored) : std::set<QString>{}));
        r.restoredSinceDownload = true;
    }

    // The units a restored file holds are the owner's again, even those an earlier restore took
    // back, and so are the take-offs it holds.
    void ownTheFile(int till)
    {
        const RestaurantOrder &file = *replicas[till].stored;
        const std::set<QString> live = idsOf(file);
        for (const QString &id : live) {
            forgotten.erase(id);
            added.insert(id);
        }
        for (const QString &id : knownOf(file))
            if (!live.count(id) && added.count(id) && !takenOff.count(id) &&
                !takenOffLate.count(id)) {
                takenOff.insert(id);
                takenOffBy[id] = till;
            }
    }

    // After a restore: what only the restored till knew is gone (units nobody else holds, its
    // take-offs nobody else heard of), and what the file holds is the owner's again.
    void settleTheFile(int till)
    {
        Replica &r = replicas[till];
        std::set<QString> live;     // on a copy somewhere
        std::set<QString> running;  // on a copy that can still run a bill
        std::set<QString> known;
        std::set<QString> offKnown; // a take-off some copy holds
        const auto hold = [&](const std::optional<RestaurantOrder> &order, bool canRun = false) {
            if (!order)
                return;
            const std::set<QString> ids = idsOf(*order);
            live.insert(ids.begin(), ids.end());
            if (canRun && !isClosed(order->status))
                running.insert(ids.begin(), ids.end());
            for (const QString &id : knownOf(*order)) {
                known.insert(id);
                if (!ids.count(id))
                    offKnown.insert(id);
            }
        };
        // Take-offs a deletion's tombstone keeps are known there too.
        const auto offIn = [&](const LineUnits &units) {
            for (const QString &kind : units.kinds()) {
                const QStringList live = units.unitIds(kind);
                for (const QString &unit : units.knownIds(kind))
                    if (!live.contains(unit))
                        offKnown.insert(kind + u'/' + unit);
            }
        };
        for (const auto &[index, replica] : replicas) {
            const bool runs = !replica.closedHere;
            hold(replica.outbox, runs); // its own: a close or a let-go still owed stays owed
            offIn(replica.deletedUnits);
            if (index == till) {
                hold(r.stored, runs);
            } else {
                hold(replica.stored, runs);
                hold(replica.closedCopy);
                hold(replica.closedFrom);
                hold(replica.beyondClose);
            }
        }
        for (const Frame &frame : pool)
            hold(frame.copy, !replicas[frame.to].closedHere);
        for (const auto &[closer, close] : closes)
            hold(close);
        for (const QString &id : std::set<QString>(added))
            if (!live.count(id) && !takenOff.count(id) && !takenOffLate.count(id) &&
                !known.count(id)) {
                added.erase(id);
                forgotten.insert(id);
            }
        // A take-off nobody heard of any more is undone where a bill can still run the unit.
        for (const QString &id : std::set<QString>(takenOff))
            if (!offKnown.count(id) && running.count(id))
                takenOff.erase(id);
        if (r.stored)
            ownTheFile(till);
    }

    // A restore while the till still owes units or take-offs: what nobody else has heard of is
    // gone (the owner asked for the older file); what another till heard of stays.
    void restoreApart(int till, int which)
    {
        Replica &r = replicas[till];
        if (r.backups.empty())
            return;
        // The restore restarts the till: what it had not sent yet, and what was on its way to it,
        // is gone.
        std::erase_if(
            pool, [till](const Frame &frame) { return frame.from == till || frame.to == till; });
        r.learnedOffsetMs.reset();
        r.seen.reset();
        const std::optional<RestaurantOrder> copy = r.backups.at(size_t(which) % r.backups.size());
        if (!r.closedHere && !r.deletedAt && copy)
            r.stored = copy;
        // The file's outbox owes no running copy; a close made here since stays owed.
        if (r.outbox && !isClosed(r.outbox->status))
            r.outbox.reset();
        ++r.generation;
        r.restoredSinceDownload = true;
        settleTheFile(till);
        journal << u"%1 restores apart [%2]"_s.arg(
            r.device, show(r.stored ? idsOf(*r.stored) : std::set<QString>{}));
    }

    void deliver(size_t index, bool keep)
    {
        if (pool.empty())
            return;
        index %= pool.size();
        const Frame frame = pool[index];
        if (!keep)
            pool.erase(pool.begin() + qsizetype(index));
        receive(frame.to, OrderMerge::Arrival::copy, frame.copy);
    }

    void drop(size_t index)
    {
        if (!pool.empty())
            pool.erase(pool.begin() + qsizetype(index % pool.size()));
    }

    // What the account holds of the bill: its running copy, else its closed record.
    std::optional<RestaurantOrder> accountRecord() const
    {
        const Replica &a = replicas.at(Account);
        return a.stored ? a.stored : a.closedCopy;
    }

    // A push at the account: its own rule (the account runs `receive`), and what it keeps
    // beside the bill of two closes: a second settle refused is listed on the bill as settled
    // twice; a paid copy over a cancel stands.
    Answer atAccount(int from, const RestaurantOrder &copy)
    {
        Replica &a = replicas[Account];
        if (a.closedHere == OrderStatus::paid && copy.status == OrderStatus::paid) {
            if (copy.billedAt && a.closedCopy->billedAt &&
                *copy.billedAt != *a.closedCopy->billedAt)
                a.alsoSettled.insert(copy.billedAt->toMSecsSinceEpoch());
            journal << u"account <- push %1 paid [%2] @%3: another settle"_s
                           .arg(replicas[from].device, show(idsOf(copy)))
                           .arg(msOf(copy.updatedAt));
            return {false, a.closedCopy};
        }
        const OrderMerge::Decision d =
            OrderMerge::receive(heldOf(Account), {OrderMerge::Arrival::copy, copy, std::nullopt});
        note(Account, u"push from "_s + replicas[from].device, copy, d);
        if (a.closedHere == OrderStatus::cancelled && copy.status == OrderStatus::paid &&
            d.has(Kind::tell)) {
            a.closedHere = OrderStatus::paid;
            a.closedCopy = copy;
            a.closedBy = from;
            ++a.news;
            return {true, std::nullopt};
        }
        bool applied = false;
        bool owned = false;
        for (const OrderMerge::Effect &effect : d.inOrder()) {
            switch (effect.kind) {
            case Kind::log:
            case Kind::tell:
                break;
            case Kind::store:
                if (a.closedHere)
                    fail(u"the account runs its closed bill again"_s);
                a.stored = *effect.order;
                a.deletedAt.reset();
                a.deletedUnits = LineUnits{};
                a.closedCopy.reset(); // a bill let go runs again with lines
                applied = true;
                break;
            case Kind::own: {
                // The account's own change: stamped after every copy it has seen, and its
                // answer carries it.
                QDateTime stamp = accountNow();
                for (const std::optional<QDateTime> &seen : {a.stored->updatedAt, copy.updatedAt})
                    if (seen && *seen >= stamp)
                        stamp = seen->addMSecs(1);
                a.stored->updatedAt = stamp;
                owned = true;
                break;
            }
            case Kind::markClosed:
                a.closedHere = *effect.status;
                a.closedCopy = copy;
                a.beyondClose = effect.order;
                a.closedBy = from;
                if (!a.firstClosedBy)
                    a.firstClosedBy = from;
                ++a.news;
                applied = true;
                break;
            case Kind::tombstone:
                a.deletedAt = effect.at;
                a.deletedUnits = effect.units;
                if (copy.isDiscardedDraft()) {
                    // News even over an earlier let-go: a till may run the bill again since.
                    ++a.news;
                    a.closedCopy = copy;
                }
                applied = true;
                break;
            case Kind::noteClose:
            case Kind::noteBeyond:
            case Kind::keepAside:
            case Kind::keepApart:
            case Kind::takeBack:
                fail(u"the account kept lines aside"_s);
                break;
            case Kind::remove:
                a.stored.reset();
                applied = true;
                break;
            }
        }
        if (owned)
            return {false, a.stored};
        if (applied)
            return {true, std::nullopt};
        return {false, accountRecord()};
    }

    // What the till's outbox owes goes to the account; the answer is taken as the till's
    // sender takes it.
    void push(int till, PushEnd end = PushEnd::answered)
    {
        Replica &r = replicas[till];
        if (!r.outbox)
            return;
        RestaurantOrder own = *r.outbox;
        // A running copy of a bill closed here is never sent.
        if (!isClosed(own.status) && r.closedHere) {
            r.outbox.reset();
            return;
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Answer answer = atAccount(till, own);
            if (end == PushEnd::answerLost)
                return;
            observe(till);
            if (answer.applied) {
                r.outbox.reset();
                return;
            }
            const std::optional<RestaurantOrder> &current = answer.current;
            const std::optional<OrderStatus> currentStatus =
                current ? std::optional(current->status) : std::nullopt;
            if (currentStatus == OrderStatus::paid && own.status == OrderStatus::paid &&
                own.billedAt && current->billedAt && *current->billedAt != *own.billedAt) {
                // Another settle stands: this one was the second. The settle that stands is
                // one more arrival of the account's close.
                r.outbox.reset();
                r.toldSettledTwice = true;
                journal << r.device + u" is told the bill was settled twice"_s;
                receive(till, OrderMerge::Arrival::accountClose, *current,
                        replicas[Account].beyondClose);
                return;
            }
            // A bill let go empty is no close: a close stands over it, and a let-go answered
            // with a close takes the close.
            const bool ownLetGo = own.isDiscardedDraft();
            const bool currentLetGo = current && current->isDiscardedDraft();
            // Either way the account's copy stands, and it is one more arrival of it here.
            const auto takeCurrent = [&] {
                r.outbox.reset();
                if (!current)
                    download(till);
                else
                    receive(till,
                            isClosed(current->status) ? OrderMerge::Arrival::accountClose
                                                      : OrderMerge::Arrival::copy,
                            *current,
                            isClosed(current->status) ? replicas[Account].beyondClose
                                                      : std::nullopt);
            };
            if (currentStatus == own.status && ownLetGo == currentLetGo) {
                takeCurrent();
                return;
            }
            const bool oursWins =
                isClosed(own.status) && !ownLetGo &&
                (!currentStatus || !isClosed(*currentStatus) || currentLetGo ||
                 (own.status == OrderStatus::paid && *currentStatus == OrderStatus::cancelled));
            if (oursWins && attempt == 0) {
                // Sent once more, stamped after the account's copy.
                QDateTime stamp = base().addMSecs(now + clocks.offsetMs[size_t(till)]);
                if (current && current->updatedAt && *current->updatedAt >= stamp)
                    stamp = current->updatedAt->addMSecs(1);
                own.updatedAt = stamp;
                r.outbox = own;
                continue;
            }
            if (oursWins)
                return; // kept for the next send
            takeCurrent();
            return;
        }
    }

    // A full download: the account's running copy, then its news of closes since the till's
    // cursor. Stopped early, the cursor stays where it was.
    void download(int till, bool stoppedEarly = false)
    {
        observe(till);
        const Replica &account = replicas[Account];
        if (const std::optional<RestaurantOrder> running = account.stored) {
            receive(till, OrderMerge::Arrival::copy, *running);
            // The account's copy lacks what this till holds: it sends its own again.
            if (OrderMerge::owesAccount(heldOf(till), *running))
                storeLocal(till, *replicas[till].stored);
        }
        if (stoppedEarly)
            return;
        Replica &r = replicas[till];
        // The first download since a restore reads the latest news afresh: the cursor is the
        // till's own, kept across the restore, and the file may run a bill closed since.
        const qint64 cursor = r.restoredSinceDownload ? 0 : r.newsCursor.value_or(0);
        if (account.news > cursor && !account.stored && account.closedCopy) {
            const RestaurantOrder closed = *account.closedCopy;
            receive(till, OrderMerge::Arrival::accountClose, closed, account.beyondClose);
        }
        r.newsCursor = account.news;
        // A bill kept apart (by another till, after this till's restore) holding units this
        // till kept aside for their sitting before the restore: it takes them off that bill
        // once it hears of it.
        for (const auto &[id, keeper] : keptBy)
            if (keeper == till && keptApart.count(id) && !apartOff.count(id)) {
                apartOff.insert(id);
                journal << u"%1 takes %2 off the bill kept apart"_s.arg(r.device, id);
            }
        // Its first full download since a restore: the running bill names the restore, so every
        // till holding units it forgot learns they are forgotten; so do the account's other
        // bills it changes.
        if (r.restoredSinceDownload && r.generation > 0)
            published[r.device] = std::max(published.value(r.device), r.generation);
        if (hear(till, published))
            review(till);
        if (r.restoredSinceDownload && running(till) &&
            r.stored->lineUnits.withSource(r.source()) != r.stored->lineUnits)
            storeLocal(till, r.stored->copyWith(
                                 {.lineUnits = r.stored->lineUnits.withSource(r.source())}));
        r.restoredSinceDownload = false;
    }

    // A till stops and starts again: it keeps what its disk holds, hears nothing meanwhile,
    // and sends what its outbox owes.
    void restart(int till)
    {
        Replica &r = replicas[till];
        r.learnedOffsetMs.reset();
        r.seen.reset();
        std::erase_if(pool, [till](const Frame &frame) { return frame.to == till; });
        journal << r.device + u" restarts"_s;
        push(till);
    }

    // A stop between two writes: whatever step it cut is dropped whole.
    void kill(int till, int how)
    {
        switch (how % 4) {
        case 0: // while applying a frame
            for (size_t i = 0; i < pool.size(); ++i)
                if (pool[i].to == till) {
                    pool.erase(pool.begin() + qsizetype(i));
                    break;
                }
            break;
        case 1: // the account took a push; its answer never landed
            push(till, PushEnd::answerLost);
            break;
        case 2: // amid a download
            download(till, true);
            break;
        case 3: // after a step, before the other tills heard of it
            std::erase_if(pool, [till](const Frame &frame) { return frame.from == till; });
            break;
        }
        ++kills;
        restart(till);
    }

    void note(int to, const QString &how, const RestaurantOrder &copy,
              const OrderMerge::Decision &d)
    {
        if (const std::optional<RestaurantOrder> &stored = replicas[to].stored;
            stored && stored->updatedAt == copy.updatedAt &&
            (stored->status != copy.status || stored->lineUnits != copy.lineUnits))
            ++ties;
        QStringList effects;
        for (const OrderMerge::Effect &effect : d.inOrder())
            effects << QString::number(int(effect.kind));
        journal << u"%1 <- %2 %3 [%4] @%5: %6"_s
                       .arg(replicas[to].device, how, statusWord(copy.status), show(idsOf(copy)))
                       .arg(msOf(copy.updatedAt))
                       .arg(effects.join(u' '));
    }

    // The till takes an arrival: every effect of the decision in one step.
    void receive(int till, OrderMerge::Arrival arrival, const RestaurantOrder &copy,
                 const std::optional<RestaurantOrder> &beyond = std::nullopt)
    {
        Replica &r = replicas[till];
        const bool closedBefore = r.closedHere.has_value();
        const std::optional<RestaurantOrder> before = r.stored;
        const bool restoreHeard = hear(till, OrderMerge::restoresNamed(copy));
        const OrderMerge::Decision d =
            OrderMerge::receive(heldOf(till), {arrival, copy, std::nullopt, beyond});
        if (d.verdict != RemoteCopyRule::Verdict::future)
            noteSeen(till, copy.updatedAt);
        note(till, arrival == OrderMerge::Arrival::copy ? u"copy"_s : u"news"_s, copy, d);
        for (const OrderMerge::Effect &effect : d.inOrder()) {
            switch (effect.kind) {
            case Kind::log:
                break;
            case Kind::tell:
                if (effect.news == OrderMerge::News::paidAfterCancel)
                    r.toldPaidAfterCancel = true;
                else if (effect.news == OrderMerge::News::shortPayment)
                    fail(r.device + u" refused a paid copy in full as short"_s);
                // A copy made before the close was heard of tells the table check what it did
                // to units moved on from the bill; the model moves none.
                break;
            case Kind::store:
                r.stored = *effect.order;
                break;
            case Kind::own:
                if (r.stored && !closedBefore)
                    storeLocal(till, *r.stored);
                break;
            case Kind::markClosed:
                r.closedHere = *effect.status;
                r.deletedUnits = effect.units;
                r.closedFrom = effect.order;
                break;
            case Kind::tombstone:
                if (!r.closedHere) {
                    r.deletedAt = effect.at;
                    r.deletedUnits = effect.units;
                }
                break;
            case Kind::keepAside:
                keepAside(till, before, copy, effect, beyond);
                break;
            case Kind::noteClose:
                r.deletedUnits = LineUnits::joined(r.deletedUnits, effect.units);
                break;
            case Kind::noteBeyond:
                r.closedFrom = effect.order;
                break;
            case Kind::keepApart:
                keepApartHere(till, before, copy, effect, beyond);
                break;
            case Kind::takeBack:
                takeBack(till, copy, effect);
                break;
            case Kind::remove:
                r.stored.reset();
                break;
            }
        }
        if (restoreHeard)
            review(till);
    }

    // Restores a till hears of; answers whether one was news.
    bool hear(int till, const QMap<QString, qint64> &named)
    {
        Replica &r = replicas[till];
        bool news = false;
        for (auto it = named.begin(); it != named.end(); ++it)
            if (r.restores.value(it.key()) < it.value()) {
                r.restores.insert(it.key(), it.value());
                news = true;
            }
        return news;
    }

    // A restore heard of since the bill closed here: what ran here beyond the close that the
    // restored till forgot is kept apart now.
    void review(int till)
    {
        const OrderMerge::Decision d = OrderMerge::review(heldOf(till));
        for (const OrderMerge::Effect &effect : d.inOrder())
            if (effect.kind == Kind::keepApart)
                keepApartHere(till, std::nullopt, std::nullopt, effect);
            else if (effect.kind != Kind::log)
                fail(u"a review did more than keep units apart"_s);
    }

    // The units a close never saw that this till put on the bill: the lines kept aside must
    // be those, one line's unit for each.
    void keepAside(int till, std::optional<RestaurantOrder> held, const RestaurantOrder &closed,
                   const OrderMerge::Effect &effect,
                   const std::optional<RestaurantOrder> &beyond = std::nullopt)
    {
        const RestaurantOrder &kept = *effect.order;
        Replica &r = replicas[till];
        if (!held) {
            fail(r.device + u" kept lines aside of a bill it did not run"_s);
            return;
        }
        // With what the account ran beyond its close: take-offs made elsewhere count.
        if (beyond)
            held->lineUnits = LineUnits::joined(held->lineUnits, beyond->lineUnits);
        const std::set<QString> known = knownOf(closed);
        QMap<QString, qint64> unseen;
        for (const QString &id : idsOf(*held)) {
            const QString source = id.section(u'/', -1).section(u'#', 0, 0);
            // Its own units of before its restore go apart (keepApart), as on any till.
            if (known.count(id) || LineUnits::deviceOf(source) != r.device ||
                LineUnits::generationOf(source) < r.generation)
                continue;
            ++unseen[id.section(u'/', 0, -2)];
            if (const auto other = keptBy.find(id); other != keptBy.end())
                fail(u"%1 kept %2 aside again"_s.arg(replicas[other->second].device, id));
            keptBy[id] = till;
            if (!effect.unitIds.value(id.section(u'/', 0, -2)).contains(id.section(u'/', -1)))
                fail(u"%1 kept %2 aside and does not name it"_s.arg(r.device, id));
        }
        if (LineUnits::unitsByKind(kept.items) != unseen)
            fail(u"%1 kept [%2] aside, not the units the close never saw"_s.arg(r.device,
                                                                                linesOf(kept)));
        for (auto it = effect.unitIds.begin(); it != effect.unitIds.end(); ++it)
            r.keptAside[it.key()] += *it;
        journal << u"%1 keeps [%2] aside"_s.arg(r.device, linesOf(kept));
    }

    // Units forgotten by their own till's restore, kept apart: each is on the copy that holds
    // it here (the running copy, or a copy made before the close), the close never saw it, and
    // its till has been restored since it added it.
    void keepApartHere(int till, const std::optional<RestaurantOrder> &held,
                       const std::optional<RestaurantOrder> &arrived,
                       const OrderMerge::Effect &effect,
                       const std::optional<RestaurantOrder> &beyond = std::nullopt)
    {
        Replica &r = replicas[till];
        // The units it could hold: its running copy, the copy that arrived, what ran here or at
        // the account beyond the close.
        std::set<QString> on;
        for (const std::optional<RestaurantOrder> &copy : {held, arrived, r.closedFrom, beyond})
            if (copy && !isClosed(copy->status)) {
                const std::set<QString> ids = idsOf(*copy);
                on.insert(ids.begin(), ids.end());
            }
        // What the close counted: the arriving close, else the close held here.
        std::set<QString> seen;
        if (arrived && isClosed(arrived->status))
            seen = knownOf(*arrived);
        else
            for (const QString &kind : r.deletedUnits.kinds())
                for (const QString &unit : r.deletedUnits.knownIds(kind))
                    seen.insert(kind + u'/' + unit);
        if (effect.order->orderId != OrderMerge::keptApartId(OrderId))
            fail(u"%1 kept lines apart on %2"_s.arg(r.device, effect.order->orderId));
        for (auto it = effect.unitIds.begin(); it != effect.unitIds.end(); ++it)
            for (const QString &unit : *it) {
                const QString id = it.key() + u'/' + unit;
                const QString source = unit.section(u'#', 0, 0);
                const QString device = LineUnits::deviceOf(source);
                int owner = -1;
                for (int t = 0; t < Tills; ++t)
                    if (replicas[t].device == device)
                        owner = t;
                if (!on.count(id) || seen.count(id))
                    fail(u"%1 kept %2 apart, a unit the close saw or it does not hold"_s.arg(
                        r.device, id));
                else if (owner < 0 || replicas[owner].generation <= LineUnits::generationOf(source))
                    fail(
                        u"%1 kept %2 apart, yet its till never restored since"_s.arg(r.device, id));
                keptApart.insert(id);
                r.keptAside[it.key()] << unit;
            }
        if (LineUnits::unitsByKind(effect.order->items) !=
            LineUnits::unitsByKind(effect.order->lineUnits.fitted(effect.order->items, {})))
            fail(u"%1 kept [%2] apart, lines that do not show their units"_s.arg(
                r.device, linesOf(*effect.order)));
        journal << u"%1 keeps [%2] apart"_s.arg(r.device, linesOf(*effect.order));
    }

    // Units kept aside that the account's close saw after all (billed or taken off there)
    // leave the bill they were kept on: they must be units this till kept, known to that close.
    void takeBack(int till, const RestaurantOrder &closed, const OrderMerge::Effect &effect)
    {
        Replica &r = replicas[till];
        const std::set<QString> billed = knownOf(closed);
        for (auto it = effect.unitIds.begin(); it != effect.unitIds.end(); ++it)
            for (const QString &unit : *it) {
                const QString id = it.key() + u'/' + unit;
                const auto aside = keptBy.find(id);
                if (keptApart.count(id) && (aside == keptBy.end() || aside->second != till)) {
                    // Off the bill it was kept apart on, by its identity.
                    if (!billed.count(id))
                        fail(u"%1 took back %2, which the close never saw"_s.arg(r.device, id));
                    apartOff.insert(id);
                    r.keptAside[it.key()].removeAll(unit);
                    if (r.keptAside[it.key()].isEmpty())
                        r.keptAside.remove(it.key());
                    continue;
                }
                const auto kept = keptBy.find(id);
                if (kept == keptBy.end() || kept->second != till || !billed.count(id))
                    fail(u"%1 took back %2, not a unit it kept aside that the close saw"_s.arg(
                        r.device, id));
                else
                    keptBy.erase(kept);
                r.keptAside[it.key()].removeAll(unit);
                if (r.keptAside[it.key()].isEmpty())
                    r.keptAside.remove(it.key());
            }
        r.deletedUnits = LineUnits::joined(r.deletedUnits, effect.units);
        journal << u"%1 takes back [%2]"_s.arg(r.device, linesOf(*effect.order));
    }

    static std::set<QString> knownOf(const RestaurantOrder &order)
    {
        std::set<QString> known;
        for (const QString &kind : order.lineUnits.kinds())
            for (const QString &id : order.lineUnits.knownIds(kind))
                known.insert(kind + u'/' + id);
        return known;
    }

    bool outboxesOwe() const
    {
        for (int till = 0; till < Tills; ++till)
            if (replicas.at(till).outbox)
                return true;
        return false;
    }

    bool owes() const
    {
        if (outboxesOwe())
            return true;
        // A restore the account's copies name that a till has yet to hear of at its download.
        for (int till = 0; till < Tills; ++till)
            for (auto it = published.begin(); it != published.end(); ++it)
                if (replicas.at(till).restores.value(it.key()) < it.value())
                    return true;
        // A bill kept apart goes to the account as its till's change: the till that kept one of
        // its units aside for the sitting has yet to hear of it.
        for (const auto &[id, keeper] : keptBy)
            if (keptApart.count(id) && !apartOff.count(id))
                return true;
        return false;
    }

    // Everything in flight arrives, every outbox drains, then every till downloads, until
    // nothing more is owed.
    void quiet()
    {
        for (int round = 0; round < 8; ++round) {
            while (!pool.empty())
                deliver(0, false);
            for (int till = 0; till < Tills; ++till)
                push(till);
            if (!pool.empty() || outboxesOwe())
                continue;
            for (int till = 0; till < Tills; ++till)
                download(till);
            if (pool.empty() && !owes())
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

    static bool showsItsUnits(const RestaurantOrder &order)
    {
        QMap<QString, qint64> counts;
        for (const QString &kind : order.lineUnits.kinds())
            if (const qint64 n = order.lineUnits.units(kind); n > 0)
                counts.insert(kind, n);
        return LineUnits::unitsByKind(order.items) == counts;
    }

    void check()
    {
        for (int i = 0; i <= Tills; ++i) {
            const bool closed = replicas[i].closedHere.has_value();
            if (everClosed[size_t(i)] && !closed)
                fail(u"%1 runs a bill it held closed"_s.arg(replicas[i].device));
            everClosed[size_t(i)] = closed;
        }
        if (replicas[Account].closedHere)
            checkClosed();
        else
            checkRunning();
    }

    void checkClosed()
    {
        const Replica &account = replicas[Account];
        const RestaurantOrder &closed = *account.closedCopy;
        const bool paid = closed.status == OrderStatus::paid;
        // The first close the account stored stands, or a paid copy over it.
        if (account.closedBy != account.firstClosedBy &&
            !(paid && closes.at(*account.firstClosedBy).status == OrderStatus::cancelled))
            fail(u"the account holds a close other than its first"_s);
        if (paid && !paidInFull(closed))
            fail(u"a paid bill whose payments do not cover its lines"_s);
        for (int till = 0; till < Tills; ++till) {
            const Replica &r = replicas[till];
            if (r.stored)
                fail(u"%1 still runs the bill closed at the account"_s.arg(r.device));
            if (!r.closedHere)
                fail(u"%1 does not hold the bill closed"_s.arg(r.device));
            else if (*r.closedHere != closed.status &&
                     !(paid && *r.closedHere == OrderStatus::cancelled && r.toldPaidAfterCancel))
                fail(u"%1 holds the bill %2, the account %3"_s.arg(
                    r.device, statusWord(*r.closedHere), statusWord(closed.status)));
        }
        // Every close is the bill, or lost and its cashier told.
        std::set<QString> onLostClose;
        for (const auto &[till, close] : closes) {
            const Replica &r = replicas[till];
            if (till == account.closedBy) {
                if (close.status != closed.status || close.billedAt != closed.billedAt)
                    fail(u"the account's bill is not %1's close"_s.arg(r.device));
                continue;
            }
            const std::set<QString> ids = idsOf(close);
            onLostClose.insert(ids.begin(), ids.end());
            if (close.status == OrderStatus::paid) {
                if (!paid)
                    fail(u"%1's settle lost to a cancel"_s.arg(r.device));
                else if (!account.alsoSettled.count(close.billedAt->toMSecsSinceEpoch()))
                    fail(u"%1's settle is not listed as settled twice"_s.arg(r.device));
                else if (!r.toldSettledTwice)
                    fail(u"%1's cashier was not told the bill was settled twice"_s.arg(r.device));
            } else if (paid && !r.toldPaidAfterCancel) {
                fail(u"%1's cashier was not told the bill it cancelled was paid"_s.arg(r.device));
            }
        }
        // Its units, and the units kept aside, are every unit added and not taken off. A unit
        // taken off on a till that had not heard of the close stays on the bill it was closed
        // with: the closed bill is final.
        const std::set<QString> onBill = idsOf(closed);
        for (const QString &id : onBill)
            if (!added.count(id))
                fail(u"the closed bill holds %1, never added"_s.arg(id));
        // Any other is kept aside by the till that added it, unless the close saw it taken
        // off. A take-off the close never saw (made on a till that had not heard of the close,
        // or not heard of by the till that keeps the unit) may or may not have been kept: a
        // change the closed bill never saw is not binding. A unit on a close that lost is on
        // that bill (a cancel's, or a second settle's, told), and may be kept aside as well.
        const std::set<QString> known = knownOf(closed);
        for (const QString &id : added) {
            const auto kept = keptBy.find(id);
            QString keeper = kept == keptBy.end() ? QString() : replicas[kept->second].device;
            if (keptApart.count(id) && !apartOff.count(id)) {
                if (!keeper.isEmpty())
                    fail(u"%1 is kept aside by %2 and kept apart too"_s.arg(id, keeper));
                keeper = u"the bill kept apart"_s;
            }
            const bool off = takenOff.count(id) || takenOffLate.count(id);
            if (onBill.count(id)) {
                if (!keeper.isEmpty())
                    fail(u"%1 is on the bill and kept aside by %2"_s.arg(id, keeper));
            } else if (off && known.count(id)) {
                if (!keeper.isEmpty())
                    fail(u"%1 was taken off and the close saw it, yet %2 kept it aside"_s.arg(
                        id, keeper));
            } else if (!off && keeper.isEmpty() && !onLostClose.count(id)) {
                fail(u"%1 is on no bill"_s.arg(id));
            }
        }
    }

    // What the case came to, for the run's tally.
    void classify() const
    {
        const Replica &account = replicas.at(Account);
        RC_CLASSIFY(closes.size() >= 2, "two closes");
        RC_CLASSIFY(!account.alsoSettled.empty(), "settled twice");
        RC_CLASSIFY(account.closedBy != account.firstClosedBy, "paid over a cancel");
        RC_CLASSIFY(!keptBy.empty(), "kept aside");
        RC_CLASSIFY(account.closedCopy && account.closedCopy->isDiscardedDraft(), "let go");
        RC_CLASSIFY(!account.closedHere && !account.closedCopy && letGoes > 0,
                    "let go, filled again");
        RC_CLASSIFY(closedAfterRestore, "closed after a restore");
        RC_CLASSIFY(!keptApart.empty(), "kept apart after a restore");
        RC_CLASSIFY(!forgotten.empty(), "forgotten by a restore");
        RC_CLASSIFY(kills > 0, "stopped");
        RC_CLASSIFY(!takenOffLate.empty(), "taken off after a close");
        RC_CLASSIFY(ties > 0, "equal stamps");
        RC_CLASSIFY(
            account.closedHere &&
                [&] {
                    const std::set<QString> onBill = idsOf(*account.closedCopy);
                    return std::any_of(takenOff.begin(), takenOff.end(),
                                       [&](const QString &id) { return onBill.count(id) > 0; });
                }(),
            "a take-off the close never saw");
    }

    void checkRunning()
    {
        // Running (or let go while empty): every replica holds the same copy, and its units are
        // every unit added and not taken off.
        std::set<QString> expected;
        for (const QString &id : added)
            if (!takenOff.count(id))
                expected.insert(id);
        const Replica &account = replicas[Account];
        for (const auto &[index, replica] : replicas) {
            if (index != Account && replica.closedHere)
                fail(u"%1 closed the bill and the account runs it"_s.arg(replica.device));
            const std::set<QString> held =
                replica.stored ? idsOf(*replica.stored) : std::set<QString>{};
            if (held != expected)
                fail(u"%1 holds [%2], expected [%3]"_s.arg(replica.device, show(held),
                                                           show(expected)));
            if (replica.stored && !showsItsUnits(*replica.stored))
                fail(u"%1's lines do not show its units"_s.arg(replica.device));
            if (replica.stored.has_value() != account.stored.has_value() ||
                (replica.stored && replica.stored->updatedAt != account.stored->updatedAt))
                fail(u"%1 holds the copy of @%2, the account of @%3"_s.arg(replica.device)
                         .arg(msOf(replica.stored ? replica.stored->updatedAt : std::nullopt))
                         .arg(msOf(account.stored ? account.stored->updatedAt : std::nullopt)));
        }
        if (!keptBy.empty() || !keptApart.empty())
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
    LetGo,
    Backup,
    Restore,
    RestoreApart,
    Deliver,
    Duplicate,
    Drop,
    Push,
    Download,
    Kill,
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
    static const char *const names[] = {"add",           "take-off", "kot",       "settle",
                                        "cancel",        "let-go",   "backup",    "restore",
                                        "restore apart", "deliver",  "duplicate", "drop",
                                        "push",          "download", "kill",      "quiet"};
    return out << names[step.op % OpCount] << ' ' << char('A' + step.till % Tills) << ' '
               << step.arg;
}

void runCase(const std::vector<Step> &steps, const Clocks &clocks)
{
    World world(clocks);
    for (const Step &s : steps) {
        world.advance();
        const int till = s.till % Tills;
        switch (s.op % OpCount) {
        case Add:
            world.add(till, s.arg % 3, 1 + s.arg % 2);
            break;
        case TakeOff:
            world.takeOff(till, s.arg % 3);
            break;
        case Kot:
            world.kot(till);
            break;
        case Settle:
            world.close(till, OrderStatus::paid);
            break;
        case Cancel:
            world.close(till, OrderStatus::cancelled);
            break;
        case LetGo:
            world.letGo(till);
            break;
        case Backup:
            world.backup(till);
            break;
        case Restore:
            world.restore(till, s.arg);
            break;
        case RestoreApart:
            world.restoreApart(till, s.arg);
            break;
        case Deliver:
            world.deliver(size_t(s.arg), false);
            break;
        case Duplicate:
            world.deliver(size_t(s.arg), true);
            break;
        case Drop:
            world.drop(size_t(s.arg));
            break;
        case Push:
            world.push(till);
            break;
        case Download:
            world.download(till);
            break;
        case Kill:
            world.kill(till, s.arg);
            break;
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
    world.classify();
}

} // namespace

namespace rc {
template <> struct Arbitrary<Step>
{
    static Gen<Step> arbitrary()
    {
        // Adds, take-offs and deliveries are the everyday steps; a close, a restore or a stop
        // is rare.
        return gen::build<Step>(
            gen::set(&Step::op, gen::weightedOneOf<int>({{6, gen::just(int(Add))},
                                                         {4, gen::just(int(TakeOff))},
                                                         {2, gen::just(int(Kot))},
                                                         {2, gen::just(int(Settle))},
                                                         {2, gen::just(int(Cancel))},
                                                         {1, gen::just(int(LetGo))},
                                                         {2, gen::just(int(Backup))},
                                                         {1, gen::just(int(Restore))},
                                                         {1, gen::just(int(RestoreApart))},
                                                         {8, gen::just(int(Deliver))},
                                                         {2, gen::just(int(Duplicate))},
                                                         {2, gen::just(int(Drop))},
                                                         {3, gen::just(int(Push))},
                                                         {2, gen::just(int(Download))},
                                                         {1, gen::just(int(Kill))},
                                                         {1, gen::just(int(Quiet))}})),
            gen::set(&Step::till, gen::inRange(0, Tills)),
            gen::set(&Step::arg, gen::inRange(0, 64)));
    }
};

template <> struct Arbitrary<Clocks>
{
    static Gen<Clocks> arbitrary()
    {
        // Whole seconds apart, and a few ms more for each till, so no two tills' clocks read
        // one settle's time alike.
        return gen::map(
            gen::container<std::vector<int>>(
                size_t(Tills), gen::inRange<int>(-int(MaxOffsetS), int(MaxOffsetS) + 1)),
            [](const std::vector<int> &seconds) {
                Clocks clocks;
                for (size_t i = 0; i < size_t(Tills); ++i)
                    clocks.offsetMs[i] = seconds[i] * 1000LL + qint64(37 * i + 1);
                return clocks;
            });
    }
};
} // namespace rc

TEST(OrderMergeProperty, EveryUnitEndsOnItsBillWhateverOrderTheCopiesComeIn)
{
    // A fixed seed in the suite, so a run is repeatable; RC_PARAMS sets another.
    if (qEnvironmentVariableIsEmpty("RC_PARAMS"))
        qputenv("RC_PARAMS", "seed=20261217 max_success=3000 max_size=80 verbose_progress=0");
    rc::detail::checkGTest(
        [](const std::vector<Step> &steps, const Clocks &clocks) { runCase(steps, clocks); });
}

// Cases the property found, and how two closes of one bill end, kept as plain cases.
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
    EXPECT_EQ(LineUnits::unitsByKind(world.replicas[Account].stored->items)
                  .value(LineUnits::kindOf(dish(u"tea"_s))),
              5);
}

TEST(OrderMergeProperty,
     OfTwoSettlesApartTheFirstTheAccountStoredStandsAndTheOtherIsToldSettledTwice)
{
    World world;
    world.add(0, 0, 1);
    world.quiet();
    // Apart: B puts a dal on; A settles the tea, B the tea and the dal; A's settle reaches the
    // account first.
    world.add(1, 1, 1);
    world.close(0, OrderStatus::paid);
    world.advance();
    world.close(1, OrderStatus::paid);
    world.push(0);
    world.quiet();
    world.check();
    EXPECT_EQ(world.failure, QString());
    const Replica &account = world.replicas[Account];
    EXPECT_EQ(account.closedCopy->billedAt, world.closes.at(0).billedAt);
    EXPECT_EQ(account.alsoSettled,
              std::set<qint64>{world.closes.at(1).billedAt->toMSecsSinceEpoch()});
    EXPECT_TRUE(world.replicas[1].toldSettledTwice);
    EXPECT_FALSE(world.replicas[0].toldSettledTwice);
}

// A tea put on the bill on A after B cancelled it, and settled on C with it: A keeps the tea
// aside against the cancel it hears first; once the account holds C's settle over the cancel,
// the tea is on the paid bill, so A takes it back from where it was kept. Whichever close the
// account holds, the tea is on one bill.
TEST(OrderMergeProperty, UnitsKeptAsideForACloseThatLostAreTakenBackOnceTheOtherStands)
{
    struct Case
    {
        const char *name;
        bool settleHoldsTea; // C had heard of A's tea when it settled
    };
    const Case cases[] = {{"the settle holds the tea", true},
                          {"the settle never saw the tea", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.add(1, 0, 1); // B's tea, heard everywhere
        world.quiet();
        world.add(0, 0, 1); // A's tea: its frames wait for B, C and D, its push for the account
        if (c.settleHoldsTea)
            world.deliver(1, false); // C hears of it
        world.close(1, OrderStatus::cancelled);
        world.push(1); // the account holds B's cancel
        world.close(2, OrderStatus::paid);
        world.push(0); // answered with the cancel: A keeps its tea aside
        EXPECT_EQ(world.keptBy.size(), 1u);
        world.quiet();
        world.check();
        EXPECT_EQ(world.failure, QString());
        EXPECT_EQ(world.replicas[Account].closedHere, OrderStatus::paid);
        EXPECT_EQ(world.keptBy.empty(), c.settleHoldsTea);
        EXPECT_TRUE(world.replicas[0].toldPaidAfterCancel);
    }
}

TEST(OrderMergeProperty, APaidCopyOverACancelStandsAndTheTillThatCancelledIsTold)
{
    World world;
    world.add(0, 0, 1);
    world.quiet();
    // A cancels and the account holds the bill cancelled; B, not having heard, settles it.
    world.close(0, OrderStatus::cancelled);
    world.push(0);
    world.close(1, OrderStatus::paid);
    world.quiet();
    world.check();
    EXPECT_EQ(world.failure, QString());
    EXPECT_EQ(world.replicas[Account].closedHere, OrderStatus::paid);
    EXPECT_EQ(world.replicas[0].closedHere, OrderStatus::cancelled);
    EXPECT_TRUE(world.replicas[0].toldPaidAfterCancel);
    EXPECT_EQ(world.replicas[1].closedHere, OrderStatus::paid);
}

TEST(OrderMergeProperty, ASettleSentAgainAfterAStopIsTheSameSettle)
{
    World world;
    world.add(0, 0, 1);
    world.quiet();
    world.close(0, OrderStatus::paid);
    world.kill(0, 1); // the account took the settle; the till stopped before its answer
    world.quiet();
    world.check();
    EXPECT_EQ(world.failure, QString());
    EXPECT_TRUE(world.replicas[Account].alsoSettled.empty());
    EXPECT_FALSE(world.replicas[0].toldSettledTwice);
    EXPECT_FALSE(world.replicas[0].outbox);
}
