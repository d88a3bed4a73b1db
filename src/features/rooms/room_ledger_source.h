#pragma once

#include "features/bill_arithmetic/order_summary_helper.h"
#include "models/room_booking_model.h"
#include "models/room_model.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class OrderRepository;
class RoomBookingService;

// The fixed words of a room status: the ledger's pill ("NEEDS CLEANING") and the overview's and
// filter chips' word ("DIRTY").
namespace RoomStatusText {
[[nodiscard]] QString ledgerLabel(RoomStatus status);
[[nodiscard]] QString overviewLabel(RoomStatus status);
} // namespace RoomStatusText

// What a room still owes on running orders: their number and the sum of their bills, each
// computed from its lines as billing computes it.
struct RoomDue
{
    int count = 0;
    double amount = 0.0;
    friend bool operator==(const RoomDue &, const RoomDue &) = default;
};

// Everything one ledger row shows, derived from the room, its active stay and its dues.
struct RoomLedgerEntry
{
    QString roomNumber;
    RoomStatus status = RoomStatus::vacant;
    QString typeText;    // upper case, "—" when empty
    QString statusLabel; // "OCCUPIED", "NEEDS CLEANING", ...
    bool hasStay = false;
    bool hasGuest = false;
    QString guestTitle;    // the guest's name, or "— no guest —"
    QString guestSubtitle; // "98450 · 3 guests", "Needs housekeeping", ""
    QString checkInText;
    QString checkOutText;
    double progress = 0; // 0..100 of the planned stay, drawn over the track when there is a stay
    QString rateText;    // "₹1501"
    QString dueText;     // "—", "₹351"
    bool dueIsError = false;
    int dueCount = 0;
    // "2 nights · 1 unpaid": the nights a guest in the room owes so far and the unpaid orders;
    // empty when the room owes nothing
    QString unpaidText;

    // "Room 101, OCCUPIED, Asha, ₹351 due"
    [[nodiscard]] QString accessibleName() const;

    // `now` is local; stay times are shown in local time.
    [[nodiscard]] static RoomLedgerEntry build(const RoomModel &room,
                                               const std::optional<RoomBookingModel> &stay,
                                               const std::optional<RoomDue> &due,
                                               const QDateTime &now);
    // 0..100 of the planned stay elapsed at now; at least 3 for a reserved room with a stay.
    [[nodiscard]] static double progressOf(const RoomModel &room,
                                           const std::optional<RoomBookingModel> &stay,
                                           const QDateTime &now);
};

// What the room ledger reads besides the rooms: each room's active stay, from an index of the
// active stays by room number that follows the changes of the stays store, and the dues of the
// running orders, read once per call. A running order's due is its bill from its lines with the
// current tax settings (its stored total means whatever its last action left there: a KOT's
// printed lines, the board's grand total, or nothing). An index answers as RoomBookingService::getActiveForRoom
// does (the newest check-in, on a tie the first stay in store order).
class RoomLedgerSource final : public QObject
{
    Q_OBJECT
public:
    // Over the process-wide stays and running orders; created on first use.
    static RoomLedgerSource &instance();
    RoomLedgerSource(RoomBookingService &stays, OrderRepository &orders,
                     QObject *parent = nullptr);
    ~RoomLedgerSource() override;

    using GstSource = std::function<GstSettings()>; // the tax settings a bill is computed with
    void setGstSource(GstSource source) { m_gst = std::move(source); }

    [[nodiscard]] std::optional<RoomBookingModel> activeStayFor(const QString &roomNumber) const;
    // Room number -> dues of the running orders on it that are neither paid nor cancelled.
    [[nodiscard]] QHash<QString, RoomDue> duesByRoom() const;

signals:
    // A stay or a running order changed: the ledger is out of date.
    void changed();

private:
    void ensureIndex() const;
    void reindex(const QString &bookingId) const;

    RoomBookingService *m_stays;
    OrderRepository *m_orders;
    GstSource m_gst;
    mutable bool m_built = false;
    mutable QSet<QString> m_pending;                                    // stays changed since
    mutable QHash<QString, QHash<QString, RoomBookingModel>> m_active; // room -> id -> stay
    mutable QHash<QString, QString> m_roomOf;                          // id -> room
};
