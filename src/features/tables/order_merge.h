#pragma once

#include "core/enums/enums.h"
#include "core/sync/remote_copy_rule.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The one rule by which a running order's copies meet. Pure: it reads what this device holds of
// one order and what arrived, and answers one decision; OrderRepository applies it in one step.
// Every path that brings a copy, a close or a delete of an order from elsewhere (another
// device's frames, the account's news and downloads, the account's answer to a refused push,
// the local cloud) goes through it, so a bill ends the same way whichever way the news came.
//
// The lines of two copies join by their units (LineUnits): each unit has an identity, a
// removal names the units it took off, so no unit is lost or counted twice whatever order the
// copies come in. The rest of a running copy is whole: the later stamp stands (RemoteCopyRule).
// A bill that holds lines leaves only by a close that is filed, never by a delete; a paid copy
// closes a bill only when its payments cover what its lines come to; lines this device put on a
// bill that its closing copy never saw are kept aside for the sitting they belong to.
namespace OrderMerge {

// What this device holds of one order.
struct Held
{
    std::optional<RestaurantOrder> stored;    // the running copy
    std::optional<QDateTime> deletedAt;       // the tombstone's time (a closed mark's too)
    LineUnits deletedUnits;                   // what the deleted copy counted: a copy taken
                                              // back keeps its take-offs
    std::optional<OrderStatus> closedHere;    // paid or cancelled here: final
    bool owed = false;                        // a change of it waits to go to the account
    QString device;                           // this device's id (every unit source of it)
    QDateTime accountNow;                     // the account's clock now
};

enum class Arrival
{
    copy,         // a copy from another device, a download or a refused push's answer
    accountClose, // the account lists the order closed (its news of closes)
    remove,       // a delete from elsewhere
};

struct Incoming
{
    Arrival arrival = Arrival::copy;
    RestaurantOrder copy;                // for copy and accountClose; its id for remove
    std::optional<QDateTime> deletedAt;  // a delete's stamp
};

struct Decision
{
    enum class Step
    {
        none,    // nothing changes here
        store,   // store `order` as the running copy
        close,   // the order is closed elsewhere as `closeAs`: mark it, remove the running copy
        discard, // a draft let go elsewhere: tombstone `tombstone`, remove the running copy
        erase,   // deleted elsewhere: tombstone `tombstone`, remove the running copy
        forget,  // nothing was stored: only the tombstone `tombstone` is written
    };
    Step step = Step::none;
    RemoteCopyRule::Verdict verdict = RemoteCopyRule::Verdict::take;
    std::optional<RestaurantOrder> order;    // for store
    bool joined = false;                     // `order` joins both copies' lines: this device
                                             // sends it as its own change once applied
    std::optional<OrderStatus> closeAs;      // for close
    std::optional<QDateTime> tombstone;      // for discard, erase and forget
    LineUnits tombstoneUnits;                // what the removed copy counted, kept with it
    // Lines this device put on the order that the closing copy never saw: the order as it ran
    // here, holding only those. They go on a bill of the same sitting.
    std::optional<RestaurantOrder> leftOver;
    bool paidAfterCancelHere = false;        // a paid copy of a bill this device cancelled
    bool sendAgain = false;                  // a refused delete: this device's copy goes again
    QString warning;                         // a refusal worth a log line

    [[nodiscard]] bool changes() const { return step != Step::none; }
};

[[nodiscard]] Decision receive(const Held &held, const Incoming &incoming);

// The lines of the stored order this device put on it that `closed` never counted, as the
// order holding only those; none when there are none.
[[nodiscard]] std::optional<RestaurantOrder> leftOver(const Held &held,
                                                      const RestaurantOrder &closed);

// A local save: the order as it will be stored, its units noted under `source` (this device's
// id, with its restore generation) against what is stored.
[[nodiscard]] RestaurantOrder noted(const std::optional<RestaurantOrder> &stored,
                                    const RestaurantOrder &order, const QString &source);

// The least a bill of these lines comes to (before GST, its discount and service charge
// applied), whatever figures the copy carries.
[[nodiscard]] double leastOwed(const RestaurantOrder &order);
// The payments of a paid copy cover what its lines come to, and what this device's copy holds
// that the paid copy counted. A missing total is not zero.
[[nodiscard]] bool paymentsCover(const RestaurantOrder &paid,
                                 const std::optional<RestaurantOrder> &here);
// A cancelled copy without lines or payments: what a discard sends.
[[nodiscard]] bool isDiscardedDraft(const RestaurantOrder &order);

} // namespace OrderMerge
