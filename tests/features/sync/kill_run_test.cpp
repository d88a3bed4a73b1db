// Two tills and the cloud of one account, driven at random as a busy evening drives them (tables
// opened, lines added, customers' QR orders, bills settled and cancelled, a price changed) while
// a till or the cloud is killed at random moments and started again. Once the killing stops and
// everything has gone quiet (each till refreshing every 2 s), the three copies, the two tills'
// and the account's, must agree, and every bill a till acknowledged as settled must be paid in
// the account, once.
//
// Besides the kills, a till's link to the cloud is cut for a while (its steps go on offline),
// and on its return the account's download is held back so that live changes arrive first; till
// B's clock runs minutes behind (KAVREL_KILL_RUN_SKEW_S, seconds; 0 for none) when libfaketime
// is installed. Bills are also opened and left empty, let go, and moved to another table. Every
// paid copy the account keeps must carry payments that add up to its bill, and a bill settled on
// both tills while they could not hear of each other must say so in its details on both.
//
// Now and then a till backs up its data and later restores that older file (once what it holds
// has reached the account), then downloads.
//
// A till is also stopped inside an apply: told to die at the k-th durable write of the next copy
// from elsewhere it applies (or, when the apply makes fewer writes, once it has made them and
// before its news goes out), the other till's steps or a download bring it one. And a bill one
// till holds empty is left there (let go) while the other till adds dishes to it: at the same
// moment, or with either till's link cut meanwhile. The dishes the filling till was told it added
// are the ledger's like any: a let-go never ends a bill holding units it never saw.
//
// Quick bills (no table) are opened, added to, settled and cancelled on both tills. A till's
// pushes to the account are held back for a while as the other till takes a download, so the
// other till hears of the changes live before the account holds them; a running bill that the
// other till lets go at that download is a failure, as the download is no news of its end.
//
// The run fails when it did not go quiet, when a till's process ended by itself (a crash, a
// sanitizer's report) and on every line lost or doubled: each line a till acknowledged is
// written in a ledger with its bill, and once quiet it must be on exactly that bill in each of
// the three copies, running or closed (a bill the table check cancelled after moving its lines
// onto the table's other bill passes them on; a cancelled bill keeps its lines; a let-go draft
// has none). Lines the two tills added to one bill while apart are all kept, and a line added on
// one till to a bill the other closed without hearing of it goes on a running bill of its party
// (the till tells which): either lost is a lost line. Only the lines of a bill closed on both
// tills (settled or cancelled on each) while they could not hear of each other are counted
// apart: each till keeps its own close.
//
// KAVREL_KILL_RUN_TILL names the program the tills run (ctest gives the till built with
// AddressSanitizer, tests/sanitize); by default they are this test executable again.
// KAVREL_KILL_RUN_SEEDS (e.g. "7", "1,5,9" or "1-60") and KAVREL_KILL_RUN_ROUNDS run more
// seeds and rounds than the default one seed of a few rounds; KAVREL_KILL_RUN_QUIET_MS bounds
// the wait for quiet. While both tills are online, each table step is given a moment to show on
// the other till before the next; KAVREL_KILL_RUN_PACE=0 runs the steps back to back instead.
#include "till_harness.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ranges>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace tills;

namespace kill_run {

int envNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

QList<quint32> seeds()
{
    const QString text = qEnvironmentVariable("KAVREL_KILL_RUN_SEEDS").trimmed();
    QList<quint32> list;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.trimmed().split(u'-');
        const quint32 first = ends.first().toUInt();
        const quint32 last = ends.size() == 2 ? ends.last().toUInt() : first;
        for (quint32 seed = first; seed <= last && seed >= first; ++seed)
            list << seed;
    }
    if (list.isEmpty())
        list << 20260310;
    return list;
}

// The disagreements found, by kind, with a line for each.
struct Tally
{
    QMap<QString, int> kinds;
    QStringList lines;

    void add(const QString &kind, const QString &line, int count = 1)
    {
        kinds[kind] += count;
        lines << kind + u": "_s + line;
    }
    [[nodiscard]] int total() const
    {
        int sum = 0;
        for (const int count : kinds)
            sum += count;
        return sum;
    }
    [[nodiscard]] QString byKind() const
    {
        QStringList parts;
        for (auto it = kinds.begin(); it != kinds.end(); ++it)
            parts << u"%1=%2"_s.arg(it.key()).arg(it.value());
        return parts.join(u", "_s);
    }
};

struct Named
{
    QString name;
    const Copy *copy;
};

// Whether the other till showed a step a moment later (at most 3 s), as a waiter there would.
enum class Heard
{
    shown,
    notShown, // both online, and it did not show
    couldNot, // either till was offline or down
    unchecked // not waited for (no pacing, or the evening's waiting budget spent)
};

// Every line a till acknowledged, with the bill it went on, and what else may have landed on a
// bill (a step whose answer never came: the till was killed inside it).
class Ledger
{
public:
    struct Line
    {
        QString product;
        QString bill;
        QString party; // "table 3" or "quick bill"
        QString till;
        QString step;
        int at = 0;                    // the step's place in the evening
        Heard seen = Heard::unchecked; // whether the other till showed the bill with it
    };
    // An acknowledged settle or cancel of a bill.
    struct Close
    {
        QString till;
        int at = 0;
        Heard heard = Heard::unchecked; // whether the other till showed it
    };

    void acknowledged(const Line &line) { m_lines << line; }
    // A bill named by the answer of `till`'s step for `party` ("table 3", "quick bill"). Named
    // first by a step that opens one (`opens`), every line on it is known, unless a step of a
    // till for that party that would have opened a bill went unanswered, and the bill may be
    // that one: named by the same till, or made by that till (its id carries the till's device).
    // Named first by a step that adds to it, it came from an unanswered step.
    void named(const QString &bill, const QString &party, bool opens, const QString &till)
    {
        if (m_named.contains(bill))
            return;
        m_named.insert(bill);
        if (!opens)
            return;
        const QString maker = deviceOf(bill);
        const auto mayBe = std::find_if(
            m_unansweredOpens.begin(), m_unansweredOpens.end(), [&](const UnansweredOpen &open) {
                return open.party == party &&
                       (open.till == till || (!maker.isEmpty() && m_devices.value(open.till) == maker));
            });
        if (mayBe != m_unansweredOpens.end())
            m_unansweredOpens.erase(mayBe);
        else
            m_opened.insert(bill);
    }
    // A quick bill is always made by the till that rang it up: its id tells the till's device.
    void madeBy(const QString &bill, const QString &till) { m_devices.insert(till, deviceOf(bill)); }
    // A line step of `till` without an answer, aimed at `bill` (empty: a bill it would have
    // opened).
    void unanswered(const QString &bill, const QString &product, const QString &party,
                    const QString &till)
    {
        ++m_unanswered;
        if (!bill.isEmpty())
            m_maybe[bill][product] += 1;
        else
            m_unansweredOpens.append({till, party});
    }
    void closed(const QString &bill, const Close &close) { m_closes[bill] << close; }
    // A unit of `product` taken off `bill`. One taken off while the other till had not shown
    // it (`apart`) may name the same unit as the other till's, or meet a close that never saw
    // it: the unit may still stand. One whose step went unanswered may not have been taken off.
    void removed(const QString &bill, const QString &product, bool apart, bool answered)
    {
        m_removed[bill][product] += answered ? 1 : 0;
        if (apart && answered)
            m_maybe[bill][product] += 1;
        if (!answered)
            m_mayStand[bill][product] += 1;
    }

    [[nodiscard]] bool wasClosed(const QString &bill) const { return m_closes.contains(bill); }
    [[nodiscard]] qsizetype lines() const { return m_lines.size(); }
    [[nodiscard]] int unansweredSteps() const { return m_unanswered; }

    // Each acknowledged line once on its bill in `copy`, its lines passed on where `movedTo`
    // says, and where `leftOverOn` says a closed bill's left-over lines went. Lines of a bill
    // closed on both tills while they could not hear of each other (`closedUnheard`) go to
    // `apart`.
    void check(Tally &tally, QStringList &apart, const QString &name, const Copy &copy,
               const QMap<QString, QString> &movedTo, const QMap<QString, QString> &leftOverOn,
               const QStringList &closedUnheard) const
    {
        const auto final = [&](QString bill) {
            for (int hops = 0; movedTo.contains(bill) && hops < 50; ++hops)
                bill = movedTo.value(bill);
            return bill;
        };
        QHash<QString, QMap<QString, QList<const Line *>>> expected; // bill -> product -> lines
        for (const Line &line : m_lines)
            expected[final(line.bill)][line.product] << &line;
        // Units taken off: as many of the product's lines come off the bill, the latest first.
        for (auto it = m_removed.begin(); it != m_removed.end(); ++it)
            for (auto units = it->begin(); units != it->end(); ++units) {
                QList<const Line *> &lines = expected[final(it.key())][units.key()];
                for (int i = 0; i < units.value() && !lines.isEmpty(); ++i)
                    lines.removeLast();
            }
        QHash<QString, QMap<QString, int>> mayStand;
        for (auto it = m_mayStand.begin(); it != m_mayStand.end(); ++it)
            for (auto units = it->begin(); units != it->end(); ++units)
                mayStand[final(it.key())][units.key()] += units.value();
        QHash<QString, QMap<QString, int>> maybe;
        for (auto it = m_maybe.begin(); it != m_maybe.end(); ++it)
            for (auto units = it->begin(); units != it->end(); ++units)
                maybe[final(it.key())][units.key()] += units.value();

        // The units on each bill of the copy; a bill whose lines moved on holds none.
        QHash<QString, QMap<QString, int>> held;
        const auto hold = [&](const QMap<QString, QString> &bills) {
            for (auto it = bills.begin(); it != bills.end(); ++it)
                if (!movedTo.contains(it.key()) && !held.contains(it.key()))
                    held.insert(it.key(), lineCounts(it.value()));
        };
        hold(copy.orders);
        hold(copy.closedLines);
        // Lines a bill was closed without went on another bill of its party: what that bill
        // holds beyond its own acknowledged lines makes up what the closed bill lacks. Passed on
        // until nothing moves, as left-overs can go on a bill that itself left lines over.
        // Left-overs that went on a bill closed on both tills apart stand on one till's close
        // only: what the bill they came from lacks is counted apart. A bill may have left lines
        // over on more than one bill: its own close met more than once, or a bill whose lines the
        // table check moved onto it left its own over elsewhere.
        QHash<QString, QStringList> onward; // bill -> the bills its left-overs went on
        for (auto it = leftOverOn.begin(); it != leftOverOn.end(); ++it) {
            const QString from = final(it.key());
            const QString to = final(it.value());
            if (from != to && !onward.value(from).contains(to))
                onward[from] << to;
        }
        // The bills down the chains from a bill, nearest first: where its left-overs went, and
        // where theirs went.
        const auto downstream = [&onward](const QString &from) {
            QStringList reached;
            QStringList next = onward.value(from);
            while (!next.isEmpty() && reached.size() < 50) {
                const QString to = next.takeFirst();
                if (to == from || reached.contains(to))
                    continue;
                reached << to;
                next << onward.value(to);
            }
            return reached;
        };
        QStringList apartBills = closedUnheard;
        for (bool passedAny = true; passedAny;) {
            passedAny = false;
            for (auto it = onward.begin(); it != onward.end(); ++it) {
                const QString &from = it.key();
                const QMap<QString, QList<const Line *>> acknowledged = expected.value(from);
                for (auto units = acknowledged.begin(); units != acknowledged.end(); ++units) {
                    const QString &product = units.key();
                    int lacks = int(units->size()) - held.value(from).value(product);
                    // Down the chains: a bill that took left-overs may have left them over again.
                    for (const QString &to : downstream(from)) {
                        if (lacks <= 0)
                            break;
                        if (!held.contains(to))
                            continue;
                        const int spare = held.value(to).value(product) -
                                          int(expected.value(to).value(product).size());
                        const int passed = std::min(lacks, spare);
                        if (passed <= 0)
                            continue;
                        held[from][product] += passed;
                        held[to][product] -= passed;
                        lacks -= passed;
                        passedAny = true;
                    }
                }
            }
        }
        for (auto it = onward.begin(); it != onward.end(); ++it)
            if (std::ranges::any_of(*it,
                                    [&](const QString &to) { return closedUnheard.contains(to); }))
                apartBills << it.key();
        // A line that may have landed (its step unanswered) may have been left over with the
        // rest: it may stand on any bill down the chains.
        for (auto it = onward.begin(); it != onward.end(); ++it) {
            const QMap<QString, int> units = maybe.value(it.key());
            if (units.isEmpty())
                continue;
            for (const QString &to : downstream(it.key()))
                for (auto unit = units.begin(); unit != units.end(); ++unit)
                    maybe[to][unit.key()] += unit.value();
        }

        const auto describeLine = [](const Line &line) {
            const bool alone = line.seen == Heard::couldNot || line.seen == Heard::unchecked;
            return u"%1 of %2 on bill %3 (%4: %5%6)"_s.arg(
                line.product, line.party, line.bill, line.till, line.step,
                alone ? u", added while the other till could not hear"_s : QString());
        };
        QStringList bills(expected.keyBegin(), expected.keyEnd());
        bills.sort();
        for (const QString &bill : std::as_const(bills)) {
            const QMap<QString, QList<const Line *>> &products = expected[bill];
            for (auto it = products.begin(); it != products.end(); ++it) {
                const int has = held.value(bill).value(it.key());
                // A take-off whose answer never came may have landed.
                const int lost = int(it->size()) - has - mayStand.value(bill).value(it.key());
                if (lost <= 0)
                    continue;
                // The lines that met a close of their bill the adding till had not heard of,
                // or that the closing till had not shown yet, first; then the latest lines,
                // as the first ones of a bill are the likelier to have stayed.
                QList<const Line *> unheard;
                QList<const Line *> others;
                for (const Line *line : std::views::reverse(*it))
                    (apartBills.contains(bill) ? unheard : others) << line;
                for (int i = 0; i < lost; ++i) {
                    const QString where = held.contains(bill) ? u", which holds %1"_s.arg(has)
                                                              : u", which is on no bill there"_s;
                    if (i < unheard.size())
                        apart << u"%1: %2%3"_s.arg(name, describeLine(*unheard.at(i)), where);
                    else
                        tally.add(u"lost line"_s,
                                  u"%1: %2%3"_s.arg(
                                      name, describeLine(*others.at(i - unheard.size())), where));
                }
            }
        }
        // More units than acknowledged and possibly landed, on a bill whose every line is known.
        QSet<QString> unknown; // a bill with lines from a bill opened by an unanswered step
        for (auto it = movedTo.begin(); it != movedTo.end(); ++it)
            if (!m_opened.contains(it.key()))
                unknown.insert(final(it.key()));
        QStringList heldBills(held.keyBegin(), held.keyEnd());
        heldBills.sort();
        for (const QString &bill : std::as_const(heldBills)) {
            if (!m_opened.contains(bill) || unknown.contains(bill))
                continue;
            const QMap<QString, int> &units = held[bill];
            for (auto it = units.begin(); it != units.end(); ++it) {
                const int known = int(expected.value(bill).value(it.key()).size());
                const int extra = it.value() - known - maybe.value(bill).value(it.key());
                if (extra > 0)
                    tally.add(u"line twice"_s,
                              u"%1: bill %2 holds %3 %4, acknowledged %5"_s.arg(name, bill)
                                  .arg(it.value())
                                  .arg(it.key())
                                  .arg(known),
                              extra);
            }
        }
    }

private:
    QList<Line> m_lines;
    QSet<QString> m_opened;
    QSet<QString> m_named;         // bills named by an answer
    struct UnansweredOpen
    {
        QString till;
        QString party;
    };
    static QString deviceOf(const QString &bill) { return bill.section(u'-', 2, 2); }
    QList<UnansweredOpen> m_unansweredOpens; // unanswered steps that would open a bill
    QHash<QString, QString> m_devices;        // a till's device part of the ids it makes
    QHash<QString, QMap<QString, int>> m_maybe;
    QHash<QString, QMap<QString, int>> m_removed;  // units taken off, by bill and product
    QHash<QString, QMap<QString, int>> m_mayStand; // take-offs that went unanswered
    QHash<QString, QList<Close>> m_closes;
    int m_unanswered = 0;
};

// What the three copies (and the acknowledged bills) say once quiet.
Tally disagreements(const Copy &a, const Copy &b, const Copy &account,
                    const QMap<QString, int> &settled, const QStringList &collectedTwice)
{
    Tally tally;
    const QList<Named> copies{{u"A"_s, &a}, {u"B"_s, &b}, {u"account"_s, &account}};
    for (const Named &named : copies) {
        if (!named.copy->read)
            tally.add(u"unread"_s, named.name + u" did not answer"_s);
    }

    // The same running orders with the same lines, the same tables, the same products.
    const auto compare = [&](const QString &kind, const QSet<QString> &keys,
                             const std::function<QString(const Copy &, const QString &)> &of) {
        QStringList sorted(keys.begin(), keys.end());
        sorted.sort();
        for (const QString &key : sorted) {
            const QString there = of(a, key);
            if (there == of(b, key) && there == of(account, key))
                continue;
            tally.add(kind, u"%1: A [%2] B [%3] account [%4]"_s.arg(key, of(a, key), of(b, key),
                                                                    of(account, key)));
        }
    };
    QSet<QString> orderIds;
    QSet<QString> tableNumbers;
    QSet<QString> productIds;
    for (const Named &named : copies) {
        for (const QString &id : named.copy->orders.keys())
            orderIds.insert(id);
        for (const int number : named.copy->tables.keys())
            tableNumbers.insert(QString::number(number));
        for (const QString &id : named.copy->products.keys())
            productIds.insert(id);
    }
    compare(u"running orders"_s, orderIds, [](const Copy &c, const QString &id) {
        return c.orders.contains(id) ? c.orders.value(id) : u"-"_s;
    });
    compare(u"tables"_s, tableNumbers, [](const Copy &c, const QString &number) {
        return c.tables.value(number.toInt(), u"-"_s);
    });
    compare(u"products"_s, productIds,
            [](const Copy &c, const QString &id) { return c.products.value(id, u"-"_s); });

    // Within each copy: each running order shown on its table, no table with two running
    // orders, no table on an order that is not running, no order both closed and running.
    QSet<QString> paid = account.paid + a.paid + b.paid;
    QSet<QString> cancelled = account.cancelled + a.cancelled + b.cancelled;
    for (const Named &named : copies) {
        const Copy &copy = *named.copy;
        QMap<QString, QStringList> byTable;
        for (auto it = copy.orderTables.begin(); it != copy.orderTables.end(); ++it) {
            if (!it.value().isEmpty())
                byTable[it.value()] << it.key();
        }
        for (auto it = copy.orderTables.begin(); it != copy.orderTables.end(); ++it) {
            if (!it.value().isEmpty() && !copy.tableRuns(it.value().toInt(), it.key()))
                tally.add(u"order its table does not show"_s,
                          u"%1 %2 on table %3 [%4]"_s.arg(named.name, it.key(), it.value(),
                                                          copy.tables.value(it.value().toInt())));
        }
        for (auto it = byTable.begin(); it != byTable.end(); ++it) {
            if (it.value().size() > 1)
                tally.add(u"table with two orders"_s,
                          u"%1 table %2: %3"_s.arg(named.name, it.key(), it.value().join(u' ')));
        }
        QSet<QString> running(copy.orders.keyBegin(), copy.orders.keyEnd());
        for (auto it = copy.tables.begin(); it != copy.tables.end(); ++it) {
            const QString order = it.value().section(u' ', 1);
            if (order.isEmpty())
                continue;
            if (!copy.orders.contains(order))
                tally.add(u"table on an order not running"_s,
                          u"%1 table %2: %3"_s.arg(named.name).arg(it.key()).arg(it.value()));
            running.insert(order);
        }
        for (const QString &id : std::as_const(running)) {
            if (paid.contains(id))
                tally.add(u"paid and running"_s, named.name + u' ' + id);
            else if (cancelled.contains(id))
                tally.add(u"cancelled and running"_s, named.name + u' ' + id);
        }
    }
    for (const QString &id : paid &cancelled)
        tally.add(u"paid and cancelled"_s, id);

    // Every acknowledged bill paid in the account and on both tills' history, and not collected
    // again by a till that had heard of the settle.
    for (auto it = settled.begin(); it != settled.end(); ++it) {
        if (!account.paid.contains(it.key()))
            tally.add(u"settled bill not paid in the account"_s, it.key());
        for (const Named &named : copies.mid(0, 2)) {
            if (!named.copy->paid.contains(it.key()))
                tally.add(u"settled bill not in a till's history"_s, named.name + u' ' + it.key());
        }
    }
    for (const QString &line : collectedTwice)
        tally.add(u"bill collected twice"_s, line);
    for (const QString &line : account.unpaidPaid)
        tally.add(u"paid copy without its payments"_s, line);

    // Nothing still owed.
    for (const Named &named : copies.mid(0, 2)) {
        if (named.copy->pending > 0)
            tally.add(u"still owed"_s, named.name + u": "_s + named.copy->pendingKeys.join(u' '),
                      named.copy->pending);
    }
    return tally;
}

// The random evening.
class Evening
{
public:
    // `pace`: after each table step the other till is given a moment to show it (a waiter at
    // the other till sees it a moment later); without, the steps follow each other at once.
    // The moments of one evening add up to `waitBudgetMs` at most.
    Evening(Shop &shop, quint32 seed, bool pace, int waitBudgetMs)
        : m_shop(shop), m_random(seed), m_pace(pace), m_waitBudgetMs(waitBudgetMs)
    {
    }

    // One round: a few steps on the tills, then, most rounds, a kill of a till or of the cloud
    // at a random moment, a few steps while it is down, and its start again; or a till stopped
    // inside an apply; or a till's link cut; or a till's pushes held back while the other till
    // takes a download; or a bill let go on one till while the other fills it.
    void round()
    {
        const int steps = 4 + int(m_random.bounded(6));
        for (int i = 0; i < steps; ++i)
            step(anyTill());
        const int event = int(m_random.bounded(18));
        if (event < 3)
            killTill(m_shop.a, m_shop.b);
        else if (event < 6)
            killTill(m_shop.b, m_shop.a);
        else if (event < 8)
            killCloud();
        else if (event < 10)
            cutLink(m_random.bounded(2) == 0 ? m_shop.a : m_shop.b);
        else if (event < 12)
            holdPushes(m_random.bounded(2) == 0 ? m_shop.a : m_shop.b);
        else if (event < 13)
            backupOrRestore(m_random.bounded(2) == 0 ? m_shop.a : m_shop.b);
        else if (Till &till = anyTill(); event == 14 || event == 15)
            killInApply(till, otherOf(till));
        else if (event >= 16)
            letGoWhileFilled(till, otherOf(till));
        pause(int(m_random.bounded(1000)));
    }

    // A till that ended by itself is started again, so the evening goes on (the end is
    // reported with the run's figures).
    bool revive(Till &till)
    {
        if (till.running() || till.endedByItself().isEmpty())
            return true;
        const bool started = till.restart();
        m_backedUp.remove(till.name());
        m_log << till.name() + (started ? u" had ended by itself: started again"_s
                                        : u" had ended by itself and did not start again"_s);
        return started;
    }

    [[nodiscard]] const Ledger &ledger() const { return m_ledger; }
    [[nodiscard]] const QMap<QString, QString> &movedBeforeRestores() const
    {
        return m_movedBeforeRestores;
    }
    [[nodiscard]] const QMap<QString, QString> &leftOverBeforeRestores() const
    {
        return m_leftOverBeforeRestores;
    }
    // Running bills a till let go at a download while the other till's pushes were held.
    [[nodiscard]] const QStringList &dropped() const { return m_dropped; }

    [[nodiscard]] const QMap<QString, int> &settled() const { return m_settled; }
    // A bill settled again on the till that settled it, or on the other till after that till
    // had shown it gone (it got the bill back).
    [[nodiscard]] const QStringList &collectedTwice() const { return m_collectedTwice; }
    // A bill settled again on the other till before it had shown it gone: one of the two was
    // offline when it was first settled. Nothing can stop that while the tills cannot reach
    // each other; it is counted apart.
    [[nodiscard]] const QStringList &settledUnheard() const { return m_settledUnheard; }
    // The ids of those bills.
    [[nodiscard]] const QStringList &settledUnheardIds() const { return m_settledUnheardIds; }
    // With the bills cancelled on one or both tills that way.
    [[nodiscard]] QStringList closedUnheardIds() const
    {
        return m_settledUnheardIds + m_closedUnheardIds;
    }
    [[nodiscard]] int kills() const { return m_kills; }
    // Bills let go on one till while the other was told it added a dish to them.
    [[nodiscard]] int letGoWhileFilled() const { return m_letGoFilled; }
    [[nodiscard]] const QStringList &log() const { return m_log; }

private:
    Till &anyTill() { return m_random.bounded(2) == 0 ? m_shop.a : m_shop.b; }
    Till &otherOf(const Till &till) { return &till == &m_shop.a ? m_shop.b : m_shop.a; }

    template <typename T> const T &pick(const QList<T> &list)
    {
        return list.at(qsizetype(m_random.bounded(int(list.size()))));
    }

    // A step a waiter or a customer might take, chosen from what the till shows; `fresh`: one
    // that opens a bill or adds a line. The bill a line step aims at is kept in m_aim.
    QByteArray choose(Till &till, bool fresh = false)
    {
        const Copy copy = tillCopy(till.state());
        m_online = copy.online;
        m_aim.clear();
        if (!copy.read)
            return {};
        QList<int> running;
        QList<int> free;
        for (auto it = copy.tables.begin(); it != copy.tables.end(); ++it) {
            if (it.value().startsWith(u"available "_s))
                free << it.key();
            else if (!it.value().section(u' ', 1).isEmpty())
                running << it.key();
        }
        // Quick bills: running orders of no table.
        QList<QString> quick;
        for (auto it = copy.orderTables.begin(); it != copy.orderTables.end(); ++it) {
            if (it.value().isEmpty())
                quick << it.key();
        }
        const auto orderOn = [&copy](int number) {
            return copy.tables.value(number).section(u' ', 1);
        };
        // Tables whose bill has no line yet: what a cashier leaves as an empty bill.
        QList<int> empty;
        for (const int number : std::as_const(running)) {
            const QString id = copy.tables.value(number).section(u' ', 1);
            if (copy.orders.contains(id) && copy.orders.value(id).isEmpty())
                empty << number;
        }
        const QList<QByteArray> products{"p-tea", "p-naan", "p-dal"};
        // Fresh steps: open, add to a table, a QR order, a quick bill, add to a quick bill.
        const int roll = fresh ? QList<int>{0, 24, 36, 48, 53}.at(qsizetype(m_random.bounded(5)))
                               : int(m_random.bounded(100));
        const auto table = [](int number) { return QByteArray::number(number); };
        if (roll < 18 && !free.isEmpty())
            return "open " + table(pick(free)) + ' ' + pick(products);
        if (roll < 22 && !free.isEmpty())
            return "start " + table(pick(free)); // a bill opened and left empty for a while
        if (roll < 36 && !running.isEmpty()) {
            const int number = pick(running);
            m_aim = orderOn(number);
            return "add-to " + table(number) + ' ' + pick(products);
        }
        if (roll < 42) {
            const int number = 1 + int(m_random.bounded(TableCount));
            m_aim = orderOn(number);
            return "qr " + table(number) + ' ' + pick(products);
        }
        if (roll < 48)
            return "quick " + pick(products); // a takeaway bill, no table
        if (roll < 53 && !quick.isEmpty()) {
            m_aim = pick(quick);
            return "add-to " + m_aim.toUtf8() + ' ' + pick(products);
        }
        if (roll < 57 && !quick.isEmpty()) {
            m_aim = pick(quick);
            return (roll < 56 ? "settle " : "cancel ") + m_aim.toUtf8();
        }
        if (roll < 60 && !running.isEmpty() && !free.isEmpty())
            return "move " + table(pick(running)) + ' ' + table(pick(free));
        if (roll < 63 && !empty.isEmpty())
            return "discard " + table(pick(empty));
        if (roll < 69 && !running.isEmpty()) {
            // A unit taken off a table's bill, as a cashier's minus does.
            const int number = pick(running);
            const QStringList lines = copy.orders.value(orderOn(number)).split(u' ', Qt::SkipEmptyParts);
            if (!lines.isEmpty()) {
                m_aim = orderOn(number);
                return "off " + table(number) + ' ' + pick(lines).section(u'*', 0, 0).toUtf8();
            }
        }
        if (roll < 95 && !running.isEmpty()) {
            const int number = pick(running);
            m_aim = orderOn(number);
            return (roll < 86 ? "settle " : "cancel ") + table(number);
        }
        if (roll >= 95)
            return "price " + pick(QList<QByteArray>{"p-tea", "p-naan"}) + ' ' +
                   QByteArray::number(30 + m_random.bounded(30));
        if (!free.isEmpty())
            return "open " + table(pick(free)) + ' ' + pick(products);
        return {};
    }

    // A bill as a till shows it: a table's status and order, and the order's lines; a quick
    // bill (named by its id) running with its lines, or gone.
    static QString billView(const Copy &copy, const QString &bill)
    {
        bool isTable = false;
        const int table = bill.toInt(&isTable);
        if (!isTable)
            return copy.orders.contains(bill) ? u"running "_s + copy.orders.value(bill) : u"gone"_s;
        const QString shown = copy.tables.value(table);
        return shown + u" | "_s + copy.orders.value(shown.section(u' ', 1));
    }

    // Whether the other till, both being online, shows the bill as this one does a moment
    // later (at most 3 s), as a waiter at the other till would see it. The moments of one evening
    // add up to the budget at most, so that tills that never agree do not make the run slow.
    Heard otherShowsItToo(Till &till, const QString &bill)
    {
        Till &other = &till == &m_shop.a ? m_shop.b : m_shop.a;
        // A till whose link is cut may still call itself online for a moment.
        if (!m_online || !other.running() || m_linkCut)
            return Heard::couldNot;
        if (m_waitedMs > m_waitBudgetMs)
            return Heard::unchecked;
        QElapsedTimer waiting;
        waiting.start();
        const QString view = billView(tillCopy(till.state()), bill);
        const bool same = other.waitFor(
            [&](const QJsonObject &s) {
                const Copy copy = tillCopy(s);
                return !copy.online || billView(copy, bill) == view;
            },
            3000);
        m_waitedMs += waiting.elapsed();
        if (!other.state().value(u"online"_s).toBool() || !till.state().value(u"online"_s).toBool())
            return Heard::couldNot;
        return same ? Heard::shown : Heard::notShown;
    }

    // `live`: the till is still running, so the other till may be waited for. `aim`: the bill
    // a line step was aimed at when it was chosen.
    void note(Till &till, const QByteArray &command, const QByteArray &answer, bool live,
              const QString &aim)
    {
        m_log << till.name() + u": "_s + QString::fromUtf8(command) + u" -> "_s +
                     QString::fromUtf8(answer.isEmpty() ? QByteArray("(no answer)") : answer);
        const int at = int(m_log.size());
        const QList<QByteArray> words = command.split(' ');
        const QByteArray &verb = words.first();
        const bool tableStep = answer.startsWith("ok") && verb != "price";
        const bool settled = verb == "settle" && answer.startsWith("ok ");
        const QString id = answer.startsWith("ok ") ? QString::fromUtf8(answer.mid(3)) : QString();
        // A quick bill is named by its id; a table step by its table.
        const QString bill = verb == "quick" ? id : QString::fromUtf8(words.value(1));
        const Heard seen = !live || !tableStep    ? Heard::couldNot
                           : !(settled || m_pace) ? Heard::unchecked
                                                  : otherShowsItToo(till, bill);
        if (tableStep && live) {
            const QString other = &till == &m_shop.a ? u"B"_s : u"A"_s;
            static const QMap<Heard, QString> said{{Heard::shown, u"showed it"_s},
                                                   {Heard::notShown, u"did not show it"_s},
                                                   {Heard::couldNot, u"could not hear"_s},
                                                   {Heard::unchecked, u"not waited for"_s}};
            m_log.last() += u" ["_s + other + u' ' + said.value(seen) + u']';
        }

        const bool lineStep = verb == "open" || verb == "qr" || verb == "quick" || verb == "add-to";
        if (lineStep || verb == "start") {
            bool isTable = false;
            words.value(1).toInt(&isTable);
            const QString party = verb == "quick" || !isTable
                                      ? u"quick bill"_s
                                      : u"table "_s + QString::fromUtf8(words.value(1));
            if (!id.isEmpty()) {
                m_ledger.named(id, party, verb != "add-to", till.name());
                if (verb == "quick")
                    m_ledger.madeBy(id, till.name());
                if (lineStep)
                    m_ledger.acknowledged({QString::fromUtf8(words.last()), id, party, till.name(),
                                           QString::fromUtf8(command), at, seen});
            } else if (lineStep && answer.isEmpty())
                m_ledger.unanswered(aim, QString::fromUtf8(words.last()), party, till.name());
        }
        if (verb == "off" && (!id.isEmpty() || answer.isEmpty())) {
            const QString product = QString::fromUtf8(words.value(2));
            if (!id.isEmpty())
                m_ledger.removed(id, product, seen != Heard::shown, true);
            else if (!aim.isEmpty())
                m_ledger.removed(aim, product, true, false);
        }
        if ((verb == "settle" || verb == "cancel") && !id.isEmpty())
            m_ledger.closed(id, {till.name(), at, seen});
        // Closed on both tills, the second before it had shown the first (and not settled on
        // both: those are counted below): each till keeps its own close of the bill, with its
        // own lines on it. A close left without an answer (the till killed in it) may have
        // landed.
        const bool maybeClosed = (verb == "settle" || verb == "cancel") && answer.isEmpty();
        if (const QString closedId = maybeClosed ? aim : id;
            (verb == "settle" || verb == "cancel") && !closedId.isEmpty()) {
            // Heard when the other till no longer runs the bill, not only when its table shows
            // free: a till that owes a change of the bill keeps running it.
            Till &other = &till == &m_shop.a ? m_shop.b : m_shop.a;
            const bool heard = seen == Heard::shown && !maybeClosed &&
                               !tillCopy(other.state()).orders.contains(closedId);
            const FirstClose close{till.name(), heard, verb == "settle", maybeClosed};
            if (const auto first = m_firstClose.constFind(closedId); first == m_firstClose.cend())
                m_firstClose.insert(closedId, close);
            else if (first->till != close.till && !first->heard &&
                     (first->maybe || close.maybe || !(first->settled && close.settled)))
                m_closedUnheardIds << closedId;
        }
        if (!settled)
            return;
        m_settled[id] += 1;
        if (!m_firstSettle.contains(id)) {
            m_firstSettle.insert(id, {till.name(), seen == Heard::shown});
            return;
        }
        const FirstSettle first = m_firstSettle.value(id);
        if (first.till == till.name() || first.heard)
            m_collectedTwice << u"%1 settled on %2, then again on %3"_s.arg(id, first.till,
                                                                            till.name());
        else {
            m_settledUnheardIds << id;
            m_settledUnheard << u"%1 settled on %2, then on %3, which had not heard"_s.arg(
                id, first.till, till.name());
        }
    }

    void step(Till &till, bool fresh = false)
    {
        if (!revive(till) || !till.running())
            return;
        const QByteArray command = choose(till, fresh);
        if (!command.isEmpty())
            note(till, command, till.ask(command), true, m_aim);
    }

    void killTill(Till &till, Till &other)
    {
        ++m_kills;
        const QByteArray command = m_random.bounded(2) == 0 ? choose(till) : QByteArray();
        const QString aim = m_aim;
        if (!command.isEmpty())
            till.send(command); // killed inside the step, or in what follows it
        pause(int(m_random.bounded(command.isEmpty() ? 400 : 60)));
        const QList<QByteArray> answers = till.kill();
        if (!command.isEmpty())
            note(till, command, answers.value(0), false, aim);
        m_log << till.name() + u" killed"_s;
        const int steps = int(m_random.bounded(3));
        for (int i = 0; i < steps; ++i)
            step(other);
        ASSERT_TRUE(till.restart()) << till.report();
        m_log << till.name() + u" started again"_s;
        m_backedUp.remove(till.name()); // the file was the stopped process's
    }

    // The till is stopped inside the next copy from elsewhere it applies, before the k-th
    // durable write of it (or after its last, before its news goes out): the other till's steps
    // bring copies, else a download does. A till that met no apply with a write is killed as
    // any. A few steps of the other till while it is down, then its start again.
    void killInApply(Till &till, Till &other)
    {
        if (!revive(till) || !till.running())
            return;
        ++m_kills;
        const int k = 1 + int(m_random.bounded(3));
        const QByteArray armed = till.ask("die-in-apply " + QByteArray::number(k));
        m_log << till.name() + u": die-in-apply %1 -> "_s.arg(k) +
                     QString::fromUtf8(armed.isEmpty() ? QByteArray("(no answer)") : armed);
        if (armed == "ok")
            till.toldToDie();
        const int steps = 1 + int(m_random.bounded(3));
        for (int i = 0; i < steps && till.running(); ++i)
            step(other);
        if (till.running()) {
            const QByteArray said = till.ask("refresh");
            m_log << till.name() + u": refresh -> "_s +
                         QString::fromUtf8(said.isEmpty() ? QByteArray("(no answer)") : said);
            // An apply with fewer writes than k ends the till once the event loop comes back.
            pollUntil([&] { return !till.running(); }, 2000);
        }
        const bool stopped = !till.running();
        till.kill();
        m_log << till.name() + (stopped ? u" stopped inside an apply"_s
                                        : u" met no apply with a write: killed"_s);
        const int after = int(m_random.bounded(3));
        for (int i = 0; i < after; ++i)
            step(other);
        ASSERT_TRUE(till.restart()) << till.report();
        m_log << till.name() + u" started again"_s;
        m_backedUp.remove(till.name()); // the file was the stopped process's
    }

    // A bill `leaver` holds empty is left there, as its screen lets an empty bill go, while
    // `filler` adds dishes to it: at the same moment, or with the leaver's link cut (it lets go
    // before it can hear of the dishes), or with the filler's (the dishes reach the account after
    // the let-go). The bill is one both show that the leaver holds empty, or one made now: a table
    // started, or a quick bill whose one line is taken off again (a quick bill that never held a
    // line stays on its till).
    void letGoWhileFilled(Till &leaver, Till &filler)
    {
        if (!revive(leaver) || !leaver.running() || !revive(filler) || !filler.running())
            return;
        const Copy held = tillCopy(leaver.state());
        const Copy shown = tillCopy(filler.state());
        if (!held.read || !shown.read)
            return;
        QList<QString> empty;
        for (auto it = held.orders.begin(); it != held.orders.end(); ++it)
            if (it.value().isEmpty() && shown.orders.contains(it.key()))
                empty << it.key();
        QList<int> free;
        for (auto it = held.tables.begin(); it != held.tables.end(); ++it)
            if (it.value().startsWith(u"available "_s))
                free << it.key();
        const QList<QByteArray> products{"p-tea", "p-naan", "p-dal"};
        // A step of the leaver's that names the bill in its answer.
        const auto made = [&](const QByteArray &command, const QString &aim) {
            m_online = tillCopy(leaver.state()).online;
            const QByteArray answer = leaver.ask(command);
            note(leaver, command, answer, true, aim);
            return answer.startsWith("ok ") ? QString::fromUtf8(answer.mid(3)) : QString();
        };
        QString id;
        if (!empty.isEmpty() && m_random.bounded(2) == 0) {
            id = pick(empty);
        } else if (!free.isEmpty() && m_random.bounded(3) != 0) {
            id = made("start " + QByteArray::number(pick(free)), {});
        } else {
            const QByteArray product = pick(products);
            id = made("quick " + product, {});
            if (!id.isEmpty() && made("off " + id.toUtf8() + ' ' + product, id).isEmpty())
                return;
        }
        if (id.isEmpty())
            return;
        // The filler shows it before anyone there can fill it.
        if (!filler.waitFor([&](const QJsonObject &s) { return tillCopy(s).orders.contains(id); },
                            5000)) {
            m_log << filler.name() + u" does not show "_s + id + u": nothing to fill"_s;
            return;
        }
        // The filler names it as a waiter there would: by its table, or a quick bill by its id.
        const QString table = tillCopy(filler.state()).orderTables.value(id);
        const QByteArray fillAt = (table.isEmpty() ? id : table).toUtf8();
        const auto fill = [&] {
            const QByteArray command = "add-to " + fillAt + ' ' + pick(products);
            m_online = tillCopy(filler.state()).online;
            const QByteArray answer = filler.ask(command);
            note(filler, command, answer, true, id);
            return answer == "ok " + id.toUtf8();
        };
        const auto noteLetGo = [&](bool filled, const QByteArray &left) {
            if (filled && left.startsWith("ok "))
                ++m_letGoFilled;
        };
        const QByteArray leave = "leave " + id.toUtf8();
        const int way = int(m_random.bounded(3));
        if (way == 0) {
            m_log << u"%1 fills %2 as %3 leaves it"_s.arg(filler.name(), id, leaver.name());
            const QByteArray command = "add-to " + fillAt + ' ' + pick(products);
            const bool fillerOnline = tillCopy(filler.state()).online;
            const bool leaverOnline = tillCopy(leaver.state()).online;
            const bool fillFirst = m_random.bounded(2) == 0;
            (fillFirst ? filler : leaver).send(fillFirst ? command : leave);
            pause(int(m_random.bounded(150)));
            (fillFirst ? leaver : filler).send(fillFirst ? leave : command);
            const QByteArray added = filler.answer();
            const QByteArray left = leaver.answer();
            m_online = fillerOnline;
            note(filler, command, added, true, id);
            m_online = leaverOnline;
            note(leaver, leave, left, true, id);
            noteLetGo(added == "ok " + id.toUtf8(), left);
            return;
        }
        Till &apart = way == 1 ? leaver : filler;
        LinkProxy &link = m_shop.linkOf(apart);
        link.cut();
        m_linkCut = true;
        m_log << apart.name() + u"'s link cut"_s;
        bool filled = false;
        if (way == 2)
            for (int i = 0, fills = 1 + int(m_random.bounded(3)); i < fills; ++i)
                filled = fill() || filled;
        m_online = tillCopy(leaver.state()).online;
        const QByteArray left = leaver.ask(leave);
        note(leaver, leave, left, true, id);
        if (way == 1)
            for (int i = 0, fills = 1 + int(m_random.bounded(3)); i < fills; ++i)
                filled = fill() || filled;
        noteLetGo(filled, left);
        pause(int(m_random.bounded(800)));
        link.restore();
        m_linkCut = false;
        m_log << apart.name() + u"'s link back"_s;
    }

    // The till backs up its data, or, when it has a backup, restores it: the file is older than
    // the bills it runs now. Restored once what it holds has reached the account (a restore
    // takes back what only this till held, as its owner asks), then it downloads at once.
    void backupOrRestore(Till &till)
    {
        if (!revive(till) || !till.running())
            return;
        if (!m_backedUp.contains(till.name())) {
            const QByteArray said = till.ask("backup");
            m_log << till.name() + u": backup -> "_s + QString::fromUtf8(said);
            if (said == "ok")
                m_backedUp.insert(till.name());
            return;
        }
        if (!Shop::online(till, 10000) || !Shop::drained(till, 30000))
            return;
        // The restore takes the till's history back to the file: where it moved lines and put
        // left-overs since is kept from before it.
        const Copy told =
            tillCopy({}, QJsonDocument::fromJson(till.ask("history")).object());
        m_movedBeforeRestores.insert(told.movedTo);
        m_leftOverBeforeRestores.insert(told.leftOverOn);
        const QByteArray said = till.ask("restore");
        m_log << till.name() + u": restore -> "_s +
                     QString::fromUtf8(said.isEmpty() ? QByteArray("(no answer)") : said);
        m_backedUp.remove(till.name());
        const QByteArray refreshed = till.ask("refresh");
        m_log << till.name() + u": refresh -> "_s +
                     QString::fromUtf8(refreshed.isEmpty() ? QByteArray("(no answer)") : refreshed);
    }

    // The till's link is cut for a few steps on both tills; when it comes back, the account's
    // download is held back (most times) while live changes reach it at once.
    void cutLink(Till &till)
    {
        Till &other = &till == &m_shop.a ? m_shop.b : m_shop.a;
        LinkProxy &link = m_shop.linkOf(till);
        link.cut();
        m_linkCut = true;
        m_log << till.name() + u"'s link cut"_s;
        const int steps = 1 + int(m_random.bounded(4));
        for (int i = 0; i < steps; ++i)
            step(m_random.bounded(2) == 0 ? till : other);
        const bool slow = m_random.bounded(3) != 0;
        if (slow)
            link.delayDownloads(1000 + int(m_random.bounded(3000)));
        link.restore();
        m_linkCut = false;
        m_log << till.name() + u"'s link back"_s + (slow ? u", its download slow"_s : u""_s);
        for (int i = 0; i < 2; ++i)
            step(m_random.bounded(2) == 0 ? till : other);
        pause(int(m_random.bounded(1500)));
        link.delayDownloads(0);
    }

    // The till's pushes to the account are held back while it takes a step or more that
    // opens a bill or adds a line, and the other till, which hears of them live, takes a
    // download of the account meanwhile; then the pushes go on.
    void holdPushes(Till &till)
    {
        Till &other = &till == &m_shop.a ? m_shop.b : m_shop.a;
        LinkProxy &link = m_shop.linkOf(till);
        link.holdPushes();
        m_log << till.name() + u"'s pushes held"_s;
        const int steps = 1 + int(m_random.bounded(3));
        for (int i = 0; i < steps; ++i)
            step(till, true);
        pause(200 + int(m_random.bounded(800))); // the live changes reach the other till
        if (revive(other)) {
            const Copy before = tillCopy(other.state());
            const QByteArray said = other.ask("refresh");
            m_log << other.name() + u": refresh -> "_s +
                         QString::fromUtf8(said.isEmpty() ? QByteArray("(no answer)") : said);
            // A bill the other till ran, that this till still runs and no step closed, has not
            // ended: a download that does not list it yet is no news of its end.
            const Copy after = tillCopy(other.state());
            const Copy holder = tillCopy(till.state());
            for (auto it = before.orders.begin(); it != before.orders.end(); ++it) {
                if (after.read && !after.orders.contains(it.key()) &&
                    holder.orders.contains(it.key()) && !m_ledger.wasClosed(it.key()))
                    m_dropped << u"%1 dropped %2 (%3) at its download while %4 runs it; step %5"_s
                                     .arg(other.name(), it.key(), it.value(), till.name())
                                     .arg(m_log.size());
            }
        }
        pause(int(m_random.bounded(1000)));
        link.releasePushes();
        m_log << till.name() + u"'s pushes go on"_s;
    }

    void killCloud()
    {
        ++m_kills;
        Till &till = anyTill();
        const QByteArray command = m_random.bounded(2) == 0 ? choose(till) : QByteArray();
        const QString aim = m_aim;
        if (!command.isEmpty())
            till.send(command);
        pause(int(m_random.bounded(command.isEmpty() ? 400 : 60)));
        m_shop.cloud.kill();
        if (!command.isEmpty())
            note(till, command, till.answer(), false, aim);
        m_log << u"cloud killed"_s;
        const int steps = int(m_random.bounded(3));
        for (int i = 0; i < steps; ++i)
            step(anyTill());
        ASSERT_TRUE(m_shop.cloud.restart()) << m_shop.cloud.log().toStdString();
        m_log << u"cloud started again"_s;
    }

    Shop &m_shop;
    QRandomGenerator m_random;
    struct FirstSettle
    {
        QString till;
        bool heard = false;
    };
    QMap<QString, int> m_settled;
    QHash<QString, FirstSettle> m_firstSettle;
    struct FirstClose
    {
        QString till;
        bool heard = false;
        bool settled = false;
        bool maybe = false; // not answered
    };
    QHash<QString, FirstClose> m_firstClose;
    QStringList m_closedUnheardIds;
    QStringList m_collectedTwice;
    QStringList m_settledUnheard;
    QStringList m_settledUnheardIds;
    bool m_pace;
    qint64 m_waitBudgetMs;
    qint64 m_waitedMs = 0;
    bool m_online = false; // the till of the step chosen last
    bool m_linkCut = false;
    QSet<QString> m_backedUp; // tills with a backup not restored yet
    QMap<QString, QString> m_movedBeforeRestores;
    QMap<QString, QString> m_leftOverBeforeRestores;
    QString m_aim; // the bill the step chosen last aims at (empty: a new one)
    Ledger m_ledger;
    QStringList m_dropped;
    int m_kills = 0;
    int m_letGoFilled = 0;
    QStringList m_log;
};

// The three copies, read until nothing changes any more (three readings alike, 2 s apart, both
// tills online) or the deadline passes.
struct Quiet
{
    Copy a;
    Copy b;
    Copy account;
    bool reached = false;
    QString stillChanging; // when not reached: what changed between the last two readings
};

Quiet waitForQuiet(Shop &shop, int deadlineMs)
{
    Quiet last;
    int alike = 0;
    QDeadlineTimer deadline(deadlineMs);
    while (!deadline.hasExpired()) {
        Quiet now;
        now.a = tillCopy(shop.a.state());
        now.b = tillCopy(shop.b.state());
        now.account = accountCopy(*shop.account);
        QStringList changing;
        for (const auto &[name, was, is] :
             {std::tuple{u"A"_s, &last.a, &now.a}, std::tuple{u"B"_s, &last.b, &now.b},
              std::tuple{u"account"_s, &last.account, &now.account}}) {
            if (!(*was == *is))
                changing << name;
            else if (!is->online)
                changing << name + u" offline"_s;
        }
        const bool same = now.a == last.a && now.b == last.b && now.account == last.account;
        alike = same ? alike + 1 : 0;
        now.stillChanging = changing.join(u", "_s);
        last = now;
        if (alike >= 2 && now.a.online && now.b.online) {
            last.reached = true;
            break;
        }
        pause(2000);
    }
    // The closed orders as each till's history has them after a pull from the account.
    for (auto [till, copy] : {std::pair{&shop.a, &last.a}, std::pair{&shop.b, &last.b}}) {
        const QJsonObject history = QJsonDocument::fromJson(till->ask("history")).object();
        const Copy closed = tillCopy({}, history);
        copy->paid = closed.paid;
        copy->cancelled = closed.cancelled;
        copy->closedLines = closed.closedLines;
        copy->movedTo = closed.movedTo;
        copy->leftOverOn = closed.leftOverOn;
    }
    return last;
}

} // namespace kill_run

using namespace kill_run;

TEST(TwoDevices, KilledTillsAndCloudAgreeOnceQuiet)
{
    const int rounds = envNumber("KAVREL_KILL_RUN_ROUNDS", 10);
    const int quietMs = envNumber("KAVREL_KILL_RUN_QUIET_MS", 120000);
    int all = 0;
    int allLost = 0;
    for (const quint32 seed : seeds()) {
        SCOPED_TRACE(seed);
        Shop shop;
        if (const QString till = qEnvironmentVariable("KAVREL_KILL_RUN_TILL"); !till.isEmpty()) {
            ASSERT_TRUE(QFileInfo(till).isExecutable()) << "no till program " << till.toStdString();
            shop.a.setProgram(till);
            shop.b.setProgram(till);
        }
        const int skew = qEnvironmentVariableIsSet("KAVREL_KILL_RUN_SKEW_S")
                             ? qEnvironmentVariableIntValue("KAVREL_KILL_RUN_SKEW_S")
                             : -150;
        if (skew != 0 && Till::canShiftClock())
            shop.b.setClockOffset(skew);
        ASSERT_NO_FATAL_FAILURE(shop.open());
        // Six seconds of waiting for the other till per round at most.
        Evening evening(shop, seed, qEnvironmentVariable("KAVREL_KILL_RUN_PACE") != u"0"_s,
                        6000 * rounds);
        for (int round = 0; round < rounds; ++round)
            ASSERT_NO_FATAL_FAILURE(evening.round()) << evening.log().join(u'\n').toStdString();

        ASSERT_TRUE(evening.revive(shop.a)) << shop.a.report();
        ASSERT_TRUE(evening.revive(shop.b)) << shop.b.report();
        ASSERT_EQ(shop.a.ask("refresh-every 2000").toStdString(), "ok") << shop.a.report();
        ASSERT_EQ(shop.b.ask("refresh-every 2000").toStdString(), "ok") << shop.b.report();
        const Quiet quiet = waitForQuiet(shop, quietMs);
        Tally tally = disagreements(quiet.a, quiet.b, quiet.account, evening.settled(),
                                    evening.collectedTwice());
        // A bill settled on both tills while they could not hear of each other cannot be
        // prevented, but each till's bill details say so.
        for (const QString &id : evening.settledUnheardIds()) {
            for (Till *till : {&shop.a, &shop.b}) {
                const QByteArray said = till->ask("details " + id.toUtf8());
                if (said.isEmpty() || said == "none" || said.startsWith("error"))
                    tally.add(u"bill settled twice, not told"_s,
                              till->name() + u' ' + id + u": "_s + QString::fromUtf8(said));
            }
        }
        for (const QString &line : evening.dropped())
            tally.add(u"running bill dropped by a download"_s, line);
        if (!quiet.reached)
            tally.add(
                u"not quiet"_s,
                u"after %1 s still changing: %2"_s.arg(quietMs / 1000).arg(quiet.stillChanging));
        // Each acknowledged line once on its bill, in each copy.
        // What a till said before a restore took its history back to an older file counts too.
        QMap<QString, QString> movedTo = evening.movedBeforeRestores();
        movedTo.insert(quiet.a.movedTo);
        movedTo.insert(quiet.b.movedTo);
        QMap<QString, QString> leftOverOn = evening.leftOverBeforeRestores();
        leftOverOn.insert(quiet.a.leftOverOn);
        leftOverOn.insert(quiet.b.leftOverOn);
        QStringList linesUnheard;
        // A bill the table check cancelled after moving its lines, that the other till settled
        // without hearing of it, is closed on both tills too: the move's till keeps its cancel
        // (and takes the paid units off the bill they went on).
        QStringList closedUnheard = evening.closedUnheardIds();
        for (auto it = movedTo.begin(); it != movedTo.end(); ++it) {
            if (!quiet.account.paid.contains(it.key()))
                continue;
            // Its lines are counted where the move's chain ends.
            QString bill = it.key();
            for (int hops = 0; movedTo.contains(bill) && hops < 50; ++hops)
                bill = movedTo.value(bill);
            closedUnheard << it.key() << bill;
        }
        for (const Named &named : {Named{u"A"_s, &quiet.a}, Named{u"B"_s, &quiet.b},
                                   Named{u"account"_s, &quiet.account}})
            evening.ledger().check(tally, linesUnheard, named.name, *named.copy, movedTo,
                                   leftOverOn, closedUnheard);
        const int lost = tally.kinds.value(u"lost line"_s) + tally.kinds.value(u"line twice"_s);
        allLost += lost;
        // Both tills end as the application is closed; any end of their own is a failure.
        shop.a.quit();
        shop.b.quit();
        for (const Till *till : {&shop.a, &shop.b})
            for (const QString &end : till->endedByItself())
                tally.add(u"till ended by itself"_s, end);
        all += tally.total();
        QString figure =
            u"kill run seed=%1 rounds=%2 kills=%3 settles=%4 quiet=%5 "
            "disagreements=%6 (%7); settled again by a till that had not "
            "heard=%8, not counted; B's clock %9 s off; lines=%10 "
            "unanswered=%11 lost or twice=%12; lines of bills closed on both "
            "tills apart=%13, not counted"_s.arg(seed)
                .arg(rounds)
                .arg(evening.kills())
                .arg(evening.settled().size())
                .arg(quiet.reached ? u"yes"_s : u"no"_s)
                .arg(tally.total())
                .arg(tally.byKind())
                .arg(evening.settledUnheard().size())
                .arg(Till::canShiftClock() ? skew : 0)
                .arg(evening.ledger().lines())
                .arg(evening.ledger().unansweredSteps())
                .arg(lost)
                .arg(linesUnheard.size());
        // How often the evening took units off (and of those, while the tills were apart) and
        // restored an older file.
        const auto counted = [&](const QString &said) {
            return std::count_if(evening.log().begin(), evening.log().end(),
                                 [&](const QString &line) {
                                     return line.contains(said) && line.contains(u"-> ok"_s);
                                 });
        };
        const qsizetype offApart = std::count_if(
            evening.log().begin(), evening.log().end(), [](const QString &line) {
                return line.contains(u": off "_s) && line.contains(u"-> ok"_s) &&
                       line.contains(u"could not hear"_s);
            });
        // And how often a till was stopped inside an apply, and let a bill go as it was filled.
        const qsizetype stoppedInApply =
            std::count_if(evening.log().begin(), evening.log().end(), [](const QString &line) {
                return line.endsWith(u" stopped inside an apply"_s);
            });
        figure += u"; take-offs=%1 (apart %2) restores=%3 stopped in an apply=%4 "
                  "bills let go=%5 (as the other till filled them %6)"_s.arg(counted(u": off "_s))
                      .arg(offApart)
                      .arg(counted(u": restore "_s))
                      .arg(stoppedInApply)
                      .arg(counted(u": leave "_s))
                      .arg(evening.letGoWhileFilled());
        std::printf("%s\n", qPrintable(figure));
        std::fflush(stdout);
        EXPECT_EQ(tally.total(), 0)
            << figure.toStdString() << "\n"
            << tally.lines.mid(0, 60).join(u'\n').toStdString() << "\n"
            << evening.settledUnheard().join(u'\n').toStdString() << "\n"
            << linesUnheard.join(u'\n').toStdString() << "\n--- the evening ---\n"
            << evening.log().join(u'\n').toStdString() << "\n--- A ---\n  " << describe(quiet.a)
            << "\n--- B ---\n  " << describe(quiet.b) << "\n--- the account ---\n  "
            << describe(quiet.account);
    }
    if (seeds().size() > 1)
        std::printf("kill run seeds=%lld disagreements=%d lost or twice=%d\n",
                    qint64(seeds().size()), all, allLost);
}
