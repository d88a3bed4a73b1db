#pragma once

#include "core/enums/enums.h"
#include "core/sync/remote_copy_rule.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The one rule by which a running order's copies meet, on every till and at the account. Pure:
// it reads what one replica holds of one order and what arrived, and answers one decision, a
// short list of effects that the replica's owner applies whole, in one step (OrderRepository on
// a till, the account's store in the local cloud). Every path that brings a copy, a close or a
// delete of an order from elsewhere (another device's frames, the account's news and downloads,
// the account's answer to a push, a device's push at the account) goes through it, so a bill
// ends the same way whichever way the news came.
//
// The lines of two copies join by their units (LineUnits): each unit has an identity, a
// removal names the units it took off, so no unit is lost or counted twice whatever order the
// copies come in. The rest of a running copy is whole: the later stamp stands (RemoteCopyRule).
// A bill that holds lines leaves only by a close that is filed, never by a delete; a let-go
// never ends a bill holding a unit it never saw; a paid copy closes a bill only when its
// payments cover the least the bill comes to here; units here that a closing copy never saw are
// kept aside for the sitting of the bill it closed.
namespace OrderMerge {

// What one replica holds of one order.
struct Held
{
    std::optional<RestaurantOrder> stored;    // the running copy
    std::optional<QDateTime> deletedAt;       // the tombstone's time (a closed mark's too)
    LineUnits deletedUnits;                   // what the deleted copy counted: a copy taken
                                              // back keeps its take-offs; for a bill closed
                                              // here, what the close counted
    std::optional<OrderStatus> closedHere;    // paid or cancelled: final
    bool owed = false;                        // a change of it waits to go to the account
    QString device;                           // this replica's device id (every unit source
                                              // of it); "account" at the account
    QDateTime accountNow;                     // the account's clock now
    QMap<QString, QStringList> keptAside;     // by kind, the units this replica kept aside
                                              // of it (by identity) for a close that never
                                              // saw them
    QString source;                           // this replica's unit source now (its device
                                              // with its restore generation)
    std::optional<RestaurantOrder> closedFrom; // for a bill closed here: the running copy as
                                               // it stood when the close came, when it held
                                               // units the close never saw
    QMap<QString, qint64> restores; // by device, the latest restore generation heard of here
                                    // (from any order's copies)
    QMap<QString, QStringList> keptOnASitting; // for the bill of keptApartId(X): the units of X
                                               // this replica kept aside for X's sitting (by
                                               // kind, by identity): not for this bill too
};

// The bill that units forgotten by their own device (LineUnits::forgottenIds) and left out of
// the close of order `orderId` go on: the same on every device, so the devices that keep the
// same units make one bill of them.
[[nodiscard]] QString keptApartId(const QString &orderId);

enum class Arrival
{
    copy,         // a copy from another device, a download, or a device's push at the account
    accountClose, // the account holds the order closed (its news of closes, its answer to a
                  // push): final there, so it is not judged by its stamp
    remove,       // a delete from elsewhere
};

struct Incoming
{
    Arrival arrival = Arrival::copy;
    RestaurantOrder copy;                // for copy and accountClose; its id for remove
    std::optional<QDateTime> deletedAt;  // a delete's stamp
    std::optional<RestaurantOrder> beyond; // accountClose: the account's running copy as it
                                           // stood at the close, when it held units the close
                                           // never saw (its record's "beyondClose")
};

// The key of a closed record's "beyondClose" (Incoming::beyond).
inline constexpr QLatin1StringView BeyondCloseKey{"beyondClose"};

// What the cashier is told of.
enum class News
{
    paidAfterCancel, // a bill cancelled here was settled elsewhere meanwhile
    shortPayment,    // a paid copy whose payments do not cover the bill: the bill runs on
    copyAfterClose,  // a running copy of a bill closed here, made before it heard of the close:
                     // what it did to units moved on from the bill follows them
};

struct Effect
{
    // In the order the owner applies them, whatever order a decision lists them in.
    enum class Kind
    {
        log,        // `text` is worth a log line
        store,      // `order` becomes the running copy, as it is
        own,        // the running copy (as this decision leaves it) is this replica's own change:
                    // stamped later than any copy seen, and owed to the account in the same step
                    // (a restart still sends it); the other devices hear of it after the step
        markClosed, // closed for good as `status`, the close counting `units`; `order`: the
                    // running copy as it stood, when it held units the close never saw
        tombstone,  // deleted: the tombstone at `at`, with the removed copy's `units`
        noteClose,  // the mark of the bill closed here joins `units`: what the close the
                    // account holds counted (a close other than the one heard here first)
        noteBeyond, // the mark of the bill closed here remembers `order` as what ran beyond
                    // the close (a copy made before the close, holding units it never saw)
        keepAside,  // `order`: the order as it ran here holding only the units the close never
                    // saw (`unitIds`), for a bill of the sitting the closed bill (its id)
                    // belonged to
        keepApart,  // `order`: the bill of keptApartId, holding only units the close never saw
                    // that their own device forgot in a restore (`unitIds`, identities kept):
                    // joined into that bill as this replica's own change; each device holding
                    // them does the same, and the bill holds them once
        takeBack,   // `order`: units kept aside of it (`unitIds`) that the close the account
                    // holds saw after all (a paid bill over the cancel they were kept from, or
                    // the other of two settles): billed there or taken off there, they leave
                    // the bill they were kept on; `units`: that close's, joined into the mark
        remove,     // the running copy goes
        tell,       // tell the cashier `news` of the copy that arrived
    };
    Kind kind = Kind::log;
    std::optional<RestaurantOrder> order; // store, markClosed, noteBeyond, keepAside, keepApart,
                                          // takeBack
    QMap<QString, QStringList> unitIds;   // keepAside, keepApart, takeBack: by kind
    std::optional<OrderStatus> status;    // markClosed
    QDateTime at;                         // tombstone
    LineUnits units;                      // tombstone, markClosed (the close's), noteClose,
                                          // takeBack
    News news = News::paidAfterCancel;    // tell
    QString text;                         // log
};

struct Decision
{
    RemoteCopyRule::Verdict verdict = RemoteCopyRule::Verdict::take;
    QList<Effect> effects;

    // Something is written (anything but a log line or a word to the cashier).
    [[nodiscard]] bool changes() const;
    [[nodiscard]] bool has(Effect::Kind kind) const { return find(kind) != nullptr; }
    [[nodiscard]] const Effect *find(Effect::Kind kind) const;
    // The effects in the order they are applied.
    [[nodiscard]] QList<Effect> inOrder() const;
};

[[nodiscard]] Decision receive(const Held &held, const Incoming &incoming);

// A restore of a device heard of since the bill closed here (Held::restores): units of it that
// ran here beyond the close and that the device may have forgotten in it are kept apart now
// (keepApart), as at the close.
[[nodiscard]] Decision review(const Held &held);

// The restore generations a copy names (LineUnits::restoredGenerations): a device that made a
// copy after its restore says so with it.
[[nodiscard]] QMap<QString, qint64> restoresNamed(const RestaurantOrder &copy);

// After a download, once the account's running copy (`listed`) has been received: it lacks
// something this replica holds of the order, units or a later copy (a till's send lost to its
// restore, heard of here from that till), so this replica sends its copy again as its own
// change.
[[nodiscard]] bool owesAccount(const Held &held, const RestaurantOrder &listed);

// A local save: the order as it will be stored, its units noted under `source` (this device's
// id, with its restore generation) against what is stored, joined with what the saved copy
// counts (a move adopting another bill's units, a carry of what was done to them).
[[nodiscard]] RestaurantOrder noted(const std::optional<RestaurantOrder> &stored,
                                    const RestaurantOrder &order, const QString &source);

} // namespace OrderMerge
