#include "features/tables/order_merge.h"

#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/bill_arithmetic/paid_copy_cover.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace OrderMerge {

namespace {

using Verdict = RemoteCopyRule::Verdict;
using Kind = Effect::Kind;

bool isClosedStatus(OrderStatus status)
{
    return status == OrderStatus::paid || status == OrderStatus::cancelled;
}

RemoteCopyRule::Copy copyOf(const RestaurantOrder &order)
{
    return {order.updatedAt, [order] { return order.toMap(); }};
}

struct DayNumber
{
    std::optional<int> number;
    std::optional<QString> prefix;
};

DayNumber numberOf(const RestaurantOrder &order)
{
    return {order.dayNumber, order.dayNumber ? order.dayPrefix : std::nullopt};
}

// Which of two numbers a bill goes by, the same whichever copy comes first and on every device:
// the one it has; the same number with its till's prefix (a till of an older version dropped
// it); else, when two tills each gave the bill a number while apart, the lower prefix and then
// the lower number.
DayNumber keptNumber(const DayNumber &a, const DayNumber &b)
{
    if (!a.number || !b.number)
        return a.number ? a : b;
    if (*a.number == *b.number && (!a.prefix || !b.prefix))
        return a.prefix ? a : b;
    const auto key = [](const DayNumber &n) {
        return std::make_pair(n.prefix.value_or(QString()), *n.number);
    };
    return key(b) < key(a) ? b : a;
}

Decision none(Verdict verdict = Verdict::notNewer)
{
    Decision decision;
    decision.verdict = verdict;
    return decision;
}

void add(Decision &decision, Effect effect)
{
    decision.effects.append(std::move(effect));
}

Effect storing(RestaurantOrder order)
{
    return {.kind = Kind::store, .order = std::move(order)};
}

Effect logging(QString text)
{
    return {.kind = Kind::log, .text = std::move(text)};
}

Effect telling(News news)
{
    return {.kind = Kind::tell, .news = news};
}

// The lines of a running copy, fitted to its own counts: a copy whose lines do not show its
// units (a device that sent its lines and counts apart) is read by its counts, the lines they
// cover kept, never taken whole over them.
RestaurantOrder shownByItsUnits(const RestaurantOrder &copy,
                                const std::optional<RestaurantOrder> &stored)
{
    if (copy.lineUnits.isEmpty())
        return copy;
    QMap<QString, qint64> counted;
    for (const QString &kind : copy.lineUnits.kinds())
        if (const qint64 n = copy.lineUnits.units(kind); n > 0)
            counted.insert(kind, n);
    if (LineUnits::unitsByKind(copy.items) == counted)
        return copy;
    return copy.copyWith(
        {.items = copy.lineUnits.fitted(copy.items, stored ? stored->items : QList<CartItem>{})});
}

// The payments of a paid copy cover the least the bill comes to here (PaidCopyCover, the rule
// the history files paid copies by too).
bool paymentsCover(const RestaurantOrder &paid, const std::optional<RestaurantOrder> &here)
{
    return PaidCopyCover::covers(paid, here);
}

// Lines this replica holds on the stored order that `closed` never counted, as the order
// holding only those: what this device put on it (added here while the other till could not
// hear, or moved here onto a bill then closed without them), and those units by identity.
struct Kept
{
    RestaurantOrder order;
    QMap<QString, QStringList> unitIds;
};

// The restores this replica knows of beside what the copies name: its own, and those heard of.
QMap<QString, qint64> ownGeneration(const Held &held)
{
    QMap<QString, qint64> known = held.restores;
    if (const qint64 generation = LineUnits::generationOf(held.source); generation > 0) {
        qint64 &own = known[LineUnits::deviceOf(held.source)];
        own = std::max(own, generation);
    }
    return known;
}

// Units on `running` that a close counting `closedUnits` never saw and that their own device
// forgot in a restore: nobody else keeps them aside, so every device holding them puts them on
// the bill of keptApartId, where they keep their identities and count once.
std::optional<Effect> keptApart(const Held &held, const RestaurantOrder &running,
                                const LineUnits &closedUnits, const QDateTime &closedAt)
{
    // Only tills put lines on bills: the account keeps none apart.
    if (closedUnits.isEmpty() || running.lineUnits.isEmpty() || held.device == u"account"_s)
        return std::nullopt;
    QMap<QString, QStringList> ids =
        running.lineUnits.forgottenIds(closedUnits, ownGeneration(held));
    // Kept here already (a copy made before the close, heard again): the bill holds them.
    for (auto it = held.keptAside.begin(); it != held.keptAside.end(); ++it)
        if (const auto kind = ids.find(it.key()); kind != ids.end()) {
            for (const QString &id : *it)
                kind->removeAll(id);
            if (kind->isEmpty())
                ids.erase(kind);
        }
    if (ids.isEmpty())
        return std::nullopt;
    QMap<QString, qint64> counts;
    for (auto it = ids.begin(); it != ids.end(); ++it)
        counts.insert(it.key(), it->size());
    const QList<CartItem> lines = LineUnits::lastUnits(running.items, counts);
    if (lines.isEmpty())
        return std::nullopt;
    const OrderContext &from = running.context;
    QString where;
    if (from.type == OrderType::dineIn && from.tableNo && !from.tableNo->isEmpty())
        where = u" (table %1)"_s.arg(*from.tableNo);
    else if (from.type == OrderType::roomService && from.roomNo && !from.roomNo->isEmpty())
        where = u" (room %1)"_s.arg(*from.roomNo);
    RestaurantOrder bill =
        RestaurantOrder::create(keptApartId(running.orderId), OrderContext::quickBill(), closedAt);
    bill.items = lines;
    bill.lineUnits = running.lineUnits.only(ids);
    bill.comments =
        u"Lines of order %1%2, closed elsewhere without them"_s.arg(running.orderId, where);
    return Effect{.kind = Kind::keepApart, .order = std::move(bill), .unitIds = std::move(ids)};
}

std::optional<Kept> leftOver(const Held &held, const RestaurantOrder &closed)
{
    if (!held.stored || held.stored->lineUnits.isEmpty())
        return std::nullopt;
    const LineUnits &here = held.stored->lineUnits;
    QMap<QString, qint64> lacking;
    QMap<QString, QStringList> ids;
    if (closed.lineUnits.isEmpty()) {
        // A closing copy that counts no units (it never held a line, or an older build saved
        // it) is taken to have seen all it holds as this device's: only what it surely lacks is
        // kept, never a line it may hold.
        const QMap<QString, qint64> holds = LineUnits::unitsByKind(closed.items);
        const QMap<QString, qint64> mine = here.unitsBy(held.device);
        for (auto it = mine.begin(); it != mine.end(); ++it) {
            const qint64 surely = here.units(it.key()) - holds.value(it.key());
            if (const qint64 units = std::min(it.value(), surely); units > 0) {
                lacking.insert(it.key(), units);
                ids.insert(it.key(), here.newestIdsBy(it.key(), held.device, units));
            }
        }
    } else {
        ids = here.beyondIds(closed.lineUnits, held.device);
        // This device's units it forgot in a restore and heard of again go apart, as every
        // other device holding them puts them.
        const QMap<QString, QStringList> forgotten =
            here.forgottenIds(closed.lineUnits, ownGeneration(held));
        for (auto it = ids.begin(); it != ids.end();) {
            for (const QString &id : forgotten.value(it.key()))
                it->removeAll(id);
            it = it->isEmpty() ? ids.erase(it) : std::next(it);
        }
        for (auto it = ids.begin(); it != ids.end(); ++it)
            lacking.insert(it.key(), it->size());
    }
    const QList<CartItem> lines = LineUnits::lastUnits(held.stored->items, lacking);
    if (lines.isEmpty())
        return std::nullopt;
    // The sitting is the closed bill's (its id): the kept lines go on a bill of that sitting.
    std::optional<QDateTime> closedAt = closed.billedAt;
    if (!closedAt || !closedAt->isValid())
        closedAt = closed.updatedAt ? closed.updatedAt : held.stored->updatedAt;
    return Kept{
        held.stored->copyWith({.items = lines, .updatedAt = closedAt, .lineUnits = LineUnits{}}),
        ids};
}

Effect keeping(Kept kept)
{
    return {.kind = Kind::keepAside,
            .order = std::move(kept.order),
            .unitIds = std::move(kept.unitIds)};
}

// Units kept aside here that the close the account holds saw (a close other than the one they
// were kept from stood after all): billed with it, or taken off before it.
std::optional<Effect> takenBack(const Held &held, const RestaurantOrder &closed)
{
    QMap<QString, QStringList> back;
    QMap<QString, qint64> counts;
    for (auto it = held.keptAside.begin(); it != held.keptAside.end(); ++it) {
        const QStringList billed = closed.lineUnits.knownIds(it.key());
        QStringList ids;
        for (const QString &id : *it)
            if (billed.contains(id))
                ids << id;
        if (!ids.isEmpty()) {
            counts.insert(it.key(), ids.size());
            back.insert(it.key(), ids);
        }
    }
    if (back.isEmpty())
        return std::nullopt;
    return Effect{.kind = Kind::takeBack,
                  .order = closed.copyWith({.items = LineUnits::lastUnits(closed.items, counts),
                                            .lineUnits = LineUnits{}}),
                  .unitIds = back,
                  .units = closed.lineUnits};
}

QDateTime closedAtOf(const RestaurantOrder &closed, const std::optional<QDateTime> &otherwise)
{
    if (closed.billedAt && closed.billedAt->isValid())
        return *closed.billedAt;
    if (closed.updatedAt && closed.updatedAt->isValid())
        return *closed.updatedAt;
    return otherwise.value_or(QDateTime());
}

Decision closeHere(const Held &held, const RestaurantOrder &closed)
{
    Decision decision;
    if (std::optional<Kept> kept = leftOver(held, closed))
        add(decision, keeping(std::move(*kept)));
    if (held.stored)
        if (std::optional<Effect> apart = keptApart(held, *held.stored, closed.lineUnits,
                                                    closedAtOf(closed, held.stored->updatedAt)))
            add(decision, std::move(*apart));
    // What ran here beyond the close is remembered with the mark: a restore of its own device
    // heard of later makes it forgotten (keepApart) then.
    std::optional<RestaurantOrder> beyond;
    if (held.stored && !held.stored->lineUnits.isEmpty() && !closed.lineUnits.isEmpty() &&
        !held.stored->lineUnits.unseen(closed.lineUnits).isEmpty())
        beyond = held.stored;
    add(decision, {.kind = Kind::markClosed,
                   .order = std::move(beyond),
                   .status = closed.status,
                   .units = closed.lineUnits});
    if (held.stored)
        add(decision, {.kind = Kind::remove});
    return decision;
}

Decision refusedPaid(const RestaurantOrder &paid)
{
    Decision decision = none(Verdict::notNewer);
    add(decision, logging(u"Refused order %1 from elsewhere: a paid copy whose payments do not "
                          "add up to its bill"_s.arg(paid.orderId)));
    add(decision, telling(News::shortPayment));
    return decision;
}

Decision discardHere(const Held &held, const RestaurantOrder &draft)
{
    // What this replica still owes the account is sent first; the account's answer decides.
    if (held.owed)
        return none(Verdict::owed);
    if (held.stored) {
        // The discard closed an empty copy, never a dish: units here it never saw keep the
        // order running, and this replica sends its copy again, stamped after the discard, so
        // that the account and the others take the order back.
        const bool unseen = !held.stored->items.isEmpty() && !held.stored->lineUnits.isEmpty() &&
                            !held.stored->lineUnits.unseen(draft.lineUnits).isEmpty();
        if (unseen) {
            // What the draft knows (units taken off before it was let go) is joined in first.
            Decision decision = none();
            const LineUnits joined = LineUnits::joined(held.stored->lineUnits, draft.lineUnits);
            if (joined != held.stored->lineUnits)
                add(decision, storing(held.stored->copyWith(
                                  {.items = joined.fitted(held.stored->items, draft.items),
                                   .lineUnits = joined})));
            add(decision, {.kind = Kind::own});
            return decision;
        }
        const bool linesStand = !held.stored->items.isEmpty() &&
                                (!draft.updatedAt || !held.stored->updatedAt ||
                                 *held.stored->updatedAt >= *draft.updatedAt);
        if (linesStand)
            return none();
        const Verdict verdict = RemoteCopyRule::judge(RemoteCopyRule::Change::upsert,
                                                      copyOf(draft), copyOf(*held.stored),
                                                      false, held.accountNow);
        if (verdict != Verdict::take) {
            // A copy here made after the let-go (elsewhere, without hearing of it) brings the
            // bill back: this replica sends it, in case the till that made it could not.
            Decision decision = none(verdict);
            if (verdict == Verdict::notNewer && held.stored->updatedAt && draft.updatedAt &&
                *held.stored->updatedAt >= *draft.updatedAt && held.device != u"account"_s)
                add(decision, {.kind = Kind::own});
            return decision;
        }
    }
    // The tombstone takes the stamp of the empty copy the discard closed (1 ms before it): that
    // copy stays away, and one with lines stamped at or after the discard is taken back. A
    // later tombstone already here stands.
    QDateTime stamp =
        draft.updatedAt ? draft.updatedAt->toUTC().addMSecs(-1) : held.accountNow.toUTC();
    if (held.deletedAt && *held.deletedAt > stamp)
        stamp = held.deletedAt->toUTC();
    const LineUnits units = LineUnits::joined(
        held.stored ? held.stored->lineUnits : held.deletedUnits, draft.lineUnits);
    Decision decision;
    if (!held.stored) {
        if (held.deletedAt && *held.deletedAt >= stamp && units == held.deletedUnits)
            return none();
        add(decision, {.kind = Kind::tombstone, .at = stamp, .units = units});
        return decision;
    }
    // Lines put here that the empty copy never counted: kept, as for any close without them.
    if (std::optional<Kept> kept = leftOver(held, draft))
        add(decision, keeping(std::move(*kept)));
    add(decision, {.kind = Kind::tombstone, .at = stamp, .units = units});
    add(decision, {.kind = Kind::remove});
    return decision;
}

Decision closedCopy(const Held &held, const RestaurantOrder &closed)
{
    // A closed copy is a copy like any other: it closes a running bill only when it is newer
    // than what is stored here (or than the order's deletion), is not stamped well ahead, and
    // this replica owes the account nothing of the order.
    // A let-go ended an empty copy, never a dish: a close holding units the let-go never saw
    // (settled or cancelled on a till that could not hear of the let-go) stands over it,
    // whatever the two stamps.
    const bool linesOverLetGo = !held.stored && held.deletedAt && !closed.items.isEmpty() &&
                                !closed.lineUnits.isEmpty() &&
                                !held.deletedUnits.covers(closed.lineUnits);
    std::optional<RemoteCopyRule::Copy> standing;
    if (held.stored)
        standing = copyOf(*held.stored);
    else if (held.deletedAt && !linesOverLetGo)
        standing = RemoteCopyRule::Copy{held.deletedAt};
    const Verdict verdict = RemoteCopyRule::judge(RemoteCopyRule::Change::upsert, copyOf(closed),
                                                  standing, held.owed, held.accountNow);
    if (verdict != Verdict::take)
        return none(verdict);
    if (closed.status == OrderStatus::paid && !paymentsCover(closed, held.stored))
        return refusedPaid(closed);
    return closeHere(held, closed);
}

// A running copy with what another copy of it holds (its units joined, its lines fitted).
RestaurantOrder withUnitsOf(const RestaurantOrder &running, const RestaurantOrder &other)
{
    if (running.lineUnits.covers(other.lineUnits))
        return running;
    const LineUnits joined = LineUnits::joined(running.lineUnits, other.lineUnits);
    return running.copyWith(
        {.items = joined.fitted(running.items, other.items), .lineUnits = joined});
}

Decision accountClose(const Held &held, const RestaurantOrder &closed,
                      const std::optional<RestaurantOrder> &beyond)
{
    if (!isClosedStatus(closed.status))
        return none();
    if (closed.isDiscardedDraft())
        return discardHere(held, closed);
    // What this replica owes goes first: the account's answer to it decides.
    if (held.owed)
        return none(Verdict::owed);
    if (closed.status == OrderStatus::paid && !paymentsCover(closed, held.stored))
        return refusedPaid(closed);
    if (!beyond || beyond->lineUnits.isEmpty() || held.device == u"account"_s)
        return closeHere(held, closed);
    // What the account ran beyond its close counts as run here too: units a restore made this
    // till forget are kept (apart) from it.
    if (held.stored) {
        Held joined = held;
        joined.stored = withUnitsOf(*held.stored, *beyond);
        return closeHere(joined, closed);
    }
    // Nothing runs here (let go or deleted here): only units forgotten in a restore are kept,
    // less what this replica knows was taken off.
    RestaurantOrder ran = *beyond;
    if (!held.deletedUnits.isEmpty()) {
        const LineUnits units = LineUnits::joined(beyond->lineUnits, held.deletedUnits);
        ran = beyond->copyWith({.items = units.fitted(beyond->items, {}), .lineUnits = units});
    }
    Decision decision = closeHere(held, closed);
    if (std::optional<Effect> apart =
            keptApart(held, ran, closed.lineUnits, closedAtOf(closed, beyond->updatedAt)))
        add(decision, std::move(*apart));
    return decision;
}

Decision runningCopy(const Held &held, const RestaurantOrder &copy)
{
    const RemoteCopyRule::Copy incoming = copyOf(copy);
    if (held.deletedAt && !held.owed) {
        // Deleted here at that time: only a later copy brings the order back.
        const Verdict verdict = RemoteCopyRule::judge(RemoteCopyRule::Change::upsert, incoming,
                                                      RemoteCopyRule::Copy{held.deletedAt},
                                                      false, held.accountNow);
        if (verdict != Verdict::take)
            return none(verdict);
    }
    const Verdict verdict = RemoteCopyRule::judge(
        RemoteCopyRule::Change::upsert, incoming,
        held.stored ? std::optional(copyOf(*held.stored)) : std::nullopt, held.owed,
        held.accountNow);
    // Two copies that both count their units keep the units of both, whichever stands. A copy
    // that holds no line and counts none never held one (a bill the other till made and saved
    // again without hearing of the lines here): it counts nothing, rather than being taken
    // whole over lines it never saw.
    const bool joinable =
        verdict == Verdict::take || verdict == Verdict::notNewer || verdict == Verdict::owed;
    const bool counts = !copy.lineUnits.isEmpty() || copy.items.isEmpty();
    const bool storedCounts =
        held.stored && (!held.stored->lineUnits.isEmpty() || held.stored->items.isEmpty());
    if (joinable && storedCounts && counts &&
        (!copy.lineUnits.isEmpty() || !held.stored->lineUnits.isEmpty())) {
        const bool taken = verdict == Verdict::take;
        const RestaurantOrder &standing = taken ? copy : *held.stored;
        const RestaurantOrder &other = taken ? *held.stored : copy;
        Decision decision = none(verdict);
        if (standing.lineUnits.covers(other.lineUnits)) {
            if (taken)
                add(decision, storing(copy));
            return decision;
        }
        // Units the standing copy never saw: the copy that stands, with them, under the later
        // stamp of the two, and this replica's own change (owed in the same step).
        const LineUnits joined = LineUnits::joined(standing.lineUnits, other.lineUnits);
        std::optional<QDateTime> later = standing.updatedAt;
        if (other.updatedAt && (!later || *other.updatedAt > *later))
            later = other.updatedAt;
        add(decision,
            storing(standing.copyWith({.items = joined.fitted(standing.items, other.items),
                                       .updatedAt = later,
                                       .lineUnits = joined})));
        add(decision, {.kind = Kind::own});
        add(decision,
            logging(u"Order %1: lines added elsewhere and here joined"_s.arg(copy.orderId)));
        return decision;
    }
    if (verdict != Verdict::take)
        return none(verdict);
    Decision decision = none(verdict);
    // A copy that counts its units, or holds no line (it never counted one: an empty copy made
    // without hearing of the units let go with the bill).
    const bool countsUnits = !copy.lineUnits.isEmpty() || copy.items.isEmpty();
    if (!held.stored && !held.deletedUnits.isEmpty() && countsUnits &&
        !copy.lineUnits.covers(held.deletedUnits)) {
        // Taken back after it was deleted or let go here: what this replica knew of its units
        // then (units taken off) still holds, and it sends the joined copy as its change.
        const LineUnits joined = LineUnits::joined(copy.lineUnits, held.deletedUnits);
        add(decision,
            storing(copy.copyWith({.items = joined.fitted(copy.items, {}), .lineUnits = joined})));
        add(decision, {.kind = Kind::own});
        return decision;
    }
    add(decision, storing(copy));
    return decision;
}

Decision removal(const Held &held, const Incoming &incoming)
{
    if (held.closedHere)
        return none(); // final here: its mark stays as it is
    if (held.stored) {
        const Verdict verdict = RemoteCopyRule::judge(
            RemoteCopyRule::Change::remove, RemoteCopyRule::Copy{incoming.deletedAt},
            copyOf(*held.stored), held.owed, held.accountNow);
        if (verdict != Verdict::take)
            return none(verdict);
        if (!held.stored->items.isEmpty()) {
            // A bill with lines ends by a close or a cancel that is filed, never by a delete:
            // the dishes would go with it, on no bill. This replica's copy goes out again.
            Decision decision = none(Verdict::notNewer);
            add(decision, {.kind = Kind::own});
            add(decision, logging(u"Refused the delete of order %1 from elsewhere: it holds "
                                  "lines"_s.arg(held.stored->orderId)));
            return decision;
        }
    }
    Decision decision;
    const QDateTime at = incoming.deletedAt && incoming.deletedAt->isValid()
                             ? incoming.deletedAt->toUTC()
                             : held.accountNow.toUTC();
    const LineUnits units = held.stored ? held.stored->lineUnits : held.deletedUnits;
    if (!held.stored && held.deletedAt && *held.deletedAt >= at)
        return none();
    add(decision, {.kind = Kind::tombstone, .at = at, .units = units});
    if (held.stored)
        add(decision, {.kind = Kind::remove});
    return decision;
}

} // namespace

QString keptApartId(const QString &orderId)
{
    return orderId + u"-K"_s;
}

bool Decision::changes() const
{
    return std::any_of(effects.begin(), effects.end(), [](const Effect &effect) {
        return effect.kind != Kind::log && effect.kind != Kind::tell;
    });
}

const Effect *Decision::find(Effect::Kind kind) const
{
    for (const Effect &effect : effects)
        if (effect.kind == kind)
            return &effect;
    return nullptr;
}

QList<Effect> Decision::inOrder() const
{
    QList<Effect> ordered = effects;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Effect &a, const Effect &b) { return int(a.kind) < int(b.kind); });
    return ordered;
}

Decision receive(const Held &held, const Incoming &incoming)
{
    if (incoming.arrival == Arrival::remove)
        return removal(held, incoming);
    // A running copy is read by its counts; a closed one by what it billed.
    const RestaurantOrder copy = isClosedStatus(incoming.copy.status)
                                     ? incoming.copy
                                     : shownByItsUnits(incoming.copy, held.stored);
    if (held.closedHere) {
        // Final here: no copy of it is taken again. A paid copy of a bill cancelled here tells
        // that it was settled elsewhere meanwhile.
        Decision decision = none();
        if (incoming.arrival == Arrival::accountClose && isClosedStatus(copy.status)) {
            if (std::optional<Effect> back = takenBack(held, copy))
                add(decision, std::move(*back));
            // What the close that stands counted is seen: never kept apart later.
            if (!copy.lineUnits.isEmpty() && !held.deletedUnits.covers(copy.lineUnits) &&
                held.device != u"account"_s)
                add(decision, {.kind = Kind::noteClose, .units = copy.lineUnits});
        }
        // A copy made before the close, holding units their own device forgot in a restore
        // that the close never saw: kept apart here too.
        std::optional<RestaurantOrder> ran;
        if (!isClosedStatus(copy.status))
            ran = copy;
        else if (incoming.arrival == Arrival::accountClose && incoming.beyond &&
                 !incoming.beyond->lineUnits.isEmpty())
            ran = incoming.beyond; // what the account ran beyond its close
        if (ran) {
            // With what ran here beyond the close: the copy may be the first to name a restore
            // of the device that put those units on.
            RestaurantOrder running = *ran;
            if (held.closedFrom && !ran->lineUnits.isEmpty())
                running = withUnitsOf(*ran, *held.closedFrom);
            // What the close counted, with the close the account holds when that is what came.
            const LineUnits closeUnits =
                incoming.arrival == Arrival::accountClose && isClosedStatus(copy.status)
                    ? LineUnits::joined(held.deletedUnits, copy.lineUnits)
                    : held.deletedUnits;
            if (std::optional<Effect> apart =
                    keptApart(held, running, closeUnits, held.deletedAt.value_or(held.accountNow)))
                add(decision, std::move(*apart));
            // Units the close never saw are remembered: a restore of their device heard of
            // later makes them forgotten (review).
            const bool beyond =
                !closeUnits.isEmpty() && !running.lineUnits.isEmpty() &&
                !running.lineUnits.unseen(closeUnits).isEmpty() &&
                (!held.closedFrom || !held.closedFrom->lineUnits.covers(running.lineUnits));
            if (beyond && held.device != u"account"_s)
                add(decision, {.kind = Kind::noteBeyond, .order = running});
        }
        if (copy.status == OrderStatus::paid && *held.closedHere == OrderStatus::cancelled &&
            paymentsCover(copy, std::nullopt))
            add(decision, telling(News::paidAfterCancel));
        else if (!isClosedStatus(copy.status) && !copy.lineUnits.isEmpty())
            add(decision, telling(News::copyAfterClose));
        return decision;
    }
    if (incoming.arrival == Arrival::accountClose)
        return accountClose(held, copy, incoming.beyond);
    if (copy.isDiscardedDraft())
        return discardHere(held, copy);
    if (isClosedStatus(copy.status))
        return closedCopy(held, copy);
    Decision decision = runningCopy(held, copy);
    // Units kept apart elsewhere that this replica kept aside for their sitting before (their
    // till restored since): they come off this bill, as this replica's change.
    if (!held.keptOnASitting.isEmpty()) {
        const Effect *stored = decision.find(Kind::store);
        const std::optional<RestaurantOrder> running = stored ? stored->order : held.stored;
        if (running) {
            QMap<QString, QStringList> twice;
            for (auto it = held.keptOnASitting.begin(); it != held.keptOnASitting.end(); ++it) {
                const QStringList on = running->lineUnits.unitIds(it.key());
                for (const QString &id : *it)
                    if (on.contains(id))
                        twice[it.key()] << id;
            }
            if (!twice.isEmpty()) {
                const LineUnits units = running->lineUnits.withoutIds(twice);
                decision.effects.removeIf([](const Effect &e) { return e.kind == Kind::store; });
                add(decision, storing(running->copyWith({.items = units.fitted(running->items, {}),
                                                         .lineUnits = units})));
                if (!decision.has(Kind::own))
                    add(decision, {.kind = Kind::own});
                add(decision, logging(u"Order %1: lines kept aside here for their sitting are "
                                      "taken off it"_s.arg(copy.orderId)));
            }
        }
    }
    // A bill keeps the number of the day it took, whichever copy stands.
    for (Effect &effect : decision.effects)
        if (effect.kind == Kind::store) {
            DayNumber kept = keptNumber(numberOf(*effect.order), numberOf(copy));
            if (held.stored)
                kept = keptNumber(kept, numberOf(*held.stored));
            effect.order->dayNumber = kept.number;
            effect.order->dayPrefix = kept.prefix;
        }
    return decision;
}

Decision review(const Held &held)
{
    Decision decision = none();
    if (held.closedHere && held.closedFrom)
        if (std::optional<Effect> apart = keptApart(held, *held.closedFrom, held.deletedUnits,
                                                    held.deletedAt.value_or(held.accountNow)))
            add(decision, std::move(*apart));
    return decision;
}

QMap<QString, qint64> restoresNamed(const RestaurantOrder &copy)
{
    return copy.lineUnits.restoredGenerations();
}

bool owesAccount(const Held &held, const RestaurantOrder &listed)
{
    if (!held.stored || held.closedHere || held.owed || isClosedStatus(listed.status))
        return false;
    // Units it lacks, or a later copy than its own (a till's change heard of here whose send
    // that till lost).
    const bool lacksUnits =
        !held.stored->lineUnits.isEmpty() && !listed.lineUnits.covers(held.stored->lineUnits);
    const bool older =
        held.stored->updatedAt && listed.updatedAt && *listed.updatedAt < *held.stored->updatedAt;
    return lacksUnits || older;
}

RestaurantOrder noted(const std::optional<RestaurantOrder> &stored, const RestaurantOrder &order,
                      const QString &source)
{
    // The stored counts (the order's own for one not stored yet); an order stored before the
    // counts were kept has its units so far, by nobody in particular.
    LineUnits before = stored ? stored->lineUnits : order.lineUnits;
    if (stored && before.isEmpty())
        before = LineUnits{}.noted(stored->items, QString());
    if (stored)
        before = LineUnits::joined(before, order.lineUnits);
    // A screen's copy of the bill keeps the number of the day the bill took meanwhile, and
    // never gives it another.
    RestaurantOrder next = order.copyWith({.lineUnits = before.noted(order.items, source)});
    if (stored && stored->dayNumber) {
        next.dayNumber = stored->dayNumber;
        next.dayPrefix = stored->dayPrefix;
    }
    return next;
}

} // namespace OrderMerge
