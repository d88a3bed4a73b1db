#include "features/tables/order_merge.h"

#include "features/bill_arithmetic/order_summary_helper.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace OrderMerge {

namespace {

using Verdict = RemoteCopyRule::Verdict;
using Step = Decision::Step;

bool isClosedStatus(OrderStatus status)
{
    return status == OrderStatus::paid || status == OrderStatus::cancelled;
}

RemoteCopyRule::Copy copyOf(const RestaurantOrder &order)
{
    return {order.updatedAt, [order] { return order.toMap(); }};
}

Decision none(Verdict verdict = Verdict::notNewer)
{
    Decision decision;
    decision.verdict = verdict;
    return decision;
}

// Lines this device put on the stored order that `closed` never counted (added here while the
// other till could not hear, or moved here onto a bill then closed without them).
} // namespace

std::optional<RestaurantOrder> leftOver(const Held &held, const RestaurantOrder &closed)
{
    if (!held.stored || held.stored->lineUnits.isEmpty())
        return std::nullopt;
    const LineUnits &here = held.stored->lineUnits;
    QMap<QString, qint64> lacking;
    if (closed.lineUnits.isEmpty()) {
        // A closing copy that counts no units (it never held a line, or an older build saved
        // it) is taken to have seen all it holds as this device's: only what it surely lacks is
        // kept, never a line it may hold.
        const QMap<QString, qint64> holds = LineUnits::unitsByKind(closed.items);
        const QMap<QString, qint64> mine = here.unitsBy(held.device);
        for (auto it = mine.begin(); it != mine.end(); ++it) {
            const qint64 surely = here.units(it.key()) - holds.value(it.key());
            if (const qint64 units = std::min(it.value(), surely); units > 0)
                lacking.insert(it.key(), units);
        }
    } else {
        lacking = here.beyond(closed.lineUnits, held.device);
    }
    const QList<CartItem> lines = LineUnits::lastUnits(held.stored->items, lacking);
    if (lines.isEmpty())
        return std::nullopt;
    // Stamped with the close: a bill that ran before it is of the same sitting. A settle's own
    // time is read on the settling till's clock, the clock the next party's bill is most often
    // opened by; else the close's stamp.
    std::optional<QDateTime> closedAt = closed.billedAt;
    if (!closedAt || !closedAt->isValid())
        closedAt = closed.updatedAt ? closed.updatedAt : held.stored->updatedAt;
    return held.stored->copyWith({.items = lines, .updatedAt = closedAt, .lineUnits = LineUnits{}});
}

namespace {

Decision closeHere(const Held &held, const RestaurantOrder &closed)
{
    Decision decision;
    decision.step = Step::close;
    decision.closeAs = closed.status;
    decision.leftOver = leftOver(held, closed);
    return decision;
}

Decision refusedPaid(const RestaurantOrder &paid)
{
    Decision decision = none(Verdict::notNewer);
    decision.warning = u"Refused order %1 from elsewhere: a paid copy whose payments do not "
                       "add up to its bill"_s.arg(paid.orderId);
    return decision;
}

Decision discardHere(const Held &held, const RestaurantOrder &draft)
{
    // What this device still owes the account is sent first; the account's answer decides.
    if (held.owed)
        return none(Verdict::owed);
    if (held.stored) {
        // The discard closed an empty copy, never a dish: units here it never saw keep the
        // order running, and this device sends its copy again, stamped after the discard, so
        // that the account and the others take the order back. Lines saved at or after the
        // moment the draft was let go keep it running too.
        const bool unseen = !held.stored->items.isEmpty() && !held.stored->lineUnits.isEmpty() &&
                            !held.stored->lineUnits.unseen(draft.lineUnits).isEmpty();
        if (unseen) {
            // What the draft knows (units taken off before it was let go) is joined in first.
            Decision decision = none();
            const LineUnits joined = LineUnits::joined(held.stored->lineUnits, draft.lineUnits);
            if (joined == held.stored->lineUnits) {
                decision.sendAgain = true;
                return decision;
            }
            decision.step = Step::store;
            decision.joined = true;
            decision.order = held.stored->copyWith(
                {.items = joined.fitted(held.stored->items, draft.items), .lineUnits = joined});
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
        if (verdict != Verdict::take)
            return none(verdict);
    }
    Decision decision;
    // The tombstone takes the stamp of the empty copy the discard closed (1 ms before it): that
    // copy stays away, and one with lines stamped at or after the discard is taken back.
    const QDateTime stamp =
        draft.updatedAt ? draft.updatedAt->toUTC().addMSecs(-1) : held.accountNow.toUTC();
    if (!held.deletedAt || *held.deletedAt < stamp)
        decision.tombstone = stamp;
    if (!held.stored) {
        decision.step = decision.tombstone ? Step::forget : Step::none;
        decision.tombstoneUnits = LineUnits::joined(held.deletedUnits, draft.lineUnits);
        return decision;
    }
    decision.step = Step::discard;
    decision.tombstoneUnits = LineUnits::joined(held.stored->lineUnits, draft.lineUnits);
    // Lines put here that the empty copy never counted: kept, as for any close without them.
    decision.leftOver = leftOver(held, draft);
    return decision;
}

Decision closedCopy(const Held &held, const RestaurantOrder &closed)
{
    // A closed copy is a copy like any other: it closes a running bill only when it is newer
    // than what is stored here (or than the order's deletion), is not stamped well ahead, and
    // this device owes the account nothing of the order.
    std::optional<RemoteCopyRule::Copy> standing;
    if (held.stored)
        standing = copyOf(*held.stored);
    else if (held.deletedAt)
        standing = RemoteCopyRule::Copy{held.deletedAt};
    const Verdict verdict = RemoteCopyRule::judge(RemoteCopyRule::Change::upsert, copyOf(closed),
                                                  standing, held.owed, held.accountNow);
    if (verdict != Verdict::take)
        return none(verdict);
    if (closed.status == OrderStatus::paid && !paymentsCover(closed, held.stored))
        return refusedPaid(closed);
    return closeHere(held, closed);
}

Decision accountClose(const Held &held, const RestaurantOrder &closed)
{
    if (!isClosedStatus(closed.status))
        return none();
    if (isDiscardedDraft(closed))
        return discardHere(held, closed);
    // What this device owes goes first: the account's answer to it decides.
    if (held.owed)
        return none(Verdict::owed);
    if (closed.status == OrderStatus::paid && !paymentsCover(closed, held.stored))
        return refusedPaid(closed);
    return closeHere(held, closed);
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
            if (taken) {
                decision.step = Step::store;
                decision.order = copy;
            }
            return decision;
        }
        // Units the standing copy never saw: the copy that stands, with them, held under the
        // later stamp of the two until this device sends it as its own change.
        const LineUnits joined = LineUnits::joined(standing.lineUnits, other.lineUnits);
        std::optional<QDateTime> later = standing.updatedAt;
        if (other.updatedAt && (!later || *other.updatedAt > *later))
            later = other.updatedAt;
        decision.step = Step::store;
        decision.joined = true;
        decision.order = standing.copyWith({.items = joined.fitted(standing.items, other.items),
                                            .updatedAt = later,
                                            .lineUnits = joined});
        return decision;
    }
    if (verdict != Verdict::take)
        return none(verdict);
    Decision decision = none(verdict);
    decision.step = Step::store;
    decision.order = copy;
    if (!held.stored && !held.deletedUnits.isEmpty() && !copy.lineUnits.isEmpty() &&
        !copy.lineUnits.covers(held.deletedUnits)) {
        // Taken back after it was deleted or let go here: what this device knew of its units
        // then (units taken off) still holds, and it sends the joined copy as its change.
        const LineUnits joined = LineUnits::joined(copy.lineUnits, held.deletedUnits);
        decision.order = copy.copyWith({.items = joined.fitted(copy.items, {}),
                                        .lineUnits = joined});
        decision.joined = true;
    }
    return decision;
}

Decision removal(const Held &held, const Incoming &incoming)
{
    if (held.stored && !held.closedHere) {
        const Verdict verdict = RemoteCopyRule::judge(
            RemoteCopyRule::Change::remove, RemoteCopyRule::Copy{incoming.deletedAt},
            copyOf(*held.stored), held.owed, held.accountNow);
        if (verdict != Verdict::take)
            return none(verdict);
        if (!held.stored->items.isEmpty()) {
            // A bill with lines ends by a close or a cancel that is filed, never by a delete:
            // the dishes would go with it, on no bill. This device's copy goes out again.
            Decision decision = none(Verdict::notNewer);
            decision.sendAgain = true;
            decision.warning = u"Refused the delete of order %1 from elsewhere: it holds "
                               "lines"_s.arg(held.stored->orderId);
            return decision;
        }
    }
    Decision decision;
    decision.step = held.stored ? Step::erase : Step::forget;
    decision.tombstoneUnits = held.stored ? held.stored->lineUnits : held.deletedUnits;
    decision.tombstone = incoming.deletedAt && incoming.deletedAt->isValid()
                             ? *incoming.deletedAt
                             : held.accountNow;
    return decision;
}

} // namespace

Decision receive(const Held &held, const Incoming &incoming)
{
    if (incoming.arrival == Arrival::remove)
        return removal(held, incoming);
    const RestaurantOrder &copy = incoming.copy;
    if (held.closedHere) {
        // Final here: no copy of it is taken again. A paid copy of a bill cancelled here tells
        // that it was settled elsewhere meanwhile.
        Decision decision = none();
        decision.paidAfterCancelHere = copy.status == OrderStatus::paid &&
                                       *held.closedHere == OrderStatus::cancelled &&
                                       paymentsCover(copy, std::nullopt);
        return decision;
    }
    if (incoming.arrival == Arrival::accountClose)
        return accountClose(held, copy);
    if (isDiscardedDraft(copy))
        return discardHere(held, copy);
    if (isClosedStatus(copy.status))
        return closedCopy(held, copy);
    Decision decision = runningCopy(held, copy);
    // A bill keeps the number of the day it took, whichever copy stands.
    if (decision.order && !decision.order->dayNumber)
        decision.order->dayNumber = copy.dayNumber ? copy.dayNumber
                                    : held.stored  ? held.stored->dayNumber
                                                   : std::nullopt;
    return decision;
}

RestaurantOrder noted(const std::optional<RestaurantOrder> &stored, const RestaurantOrder &order,
                      const QString &source)
{
    // The stored counts (the order's own for one not stored yet); an order stored before the
    // counts were kept has its units so far, by nobody in particular.
    LineUnits before = stored ? stored->lineUnits : order.lineUnits;
    if (stored && before.isEmpty())
        before = LineUnits{}.noted(stored->items, QString());
    // A screen's older copy of the bill keeps the number of the day the bill took meanwhile.
    return order.copyWith({.lineUnits = before.noted(order.items, source),
                           .dayNumber = order.dayNumber ? order.dayNumber
                                        : stored        ? stored->dayNumber
                                                        : std::nullopt});
}

double leastOwed(const RestaurantOrder &order)
{
    return OrderSummaryHelper::buildSummary(order, GstSettings{}).grandTotal;
}

bool paymentsCover(const RestaurantOrder &paid, const std::optional<RestaurantOrder> &here)
{
    double owed = leastOwed(paid);
    if (here && !here->lineUnits.isEmpty() && !paid.lineUnits.isEmpty()) {
        // What this device's copy holds that the paid copy counts as on the bill is on that
        // bill, even when its own lines leave it out.
        const QList<CartItem> counted =
            LineUnits::withoutLastUnits(here->items, here->lineUnits.notOn(paid.lineUnits));
        owed = std::max(owed, leastOwed(paid.copyWith({.items = counted})));
    }
    double tendered = 0.0;
    for (const PaymentEntry &entry : paid.paymentEntries)
        tendered += entry.amount;
    return tendered >= owed - 0.005;
}

bool isDiscardedDraft(const RestaurantOrder &order)
{
    return order.status == OrderStatus::cancelled && order.items.isEmpty() &&
           order.paymentEntries.isEmpty();
}

} // namespace OrderMerge
