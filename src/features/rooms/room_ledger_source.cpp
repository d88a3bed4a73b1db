/*
 * Supplies the room ledger with the stay that holds each room, the unpaid orders per room and the
 * texts of a ledger row. Active stays are kept in an index by room that is built on first use;
 * change signals only note which stays to read again, and the next activeStayFor call applies
 * them. Dues are not cached but summed from the running orders on every call.
 * RoomLedgerEntry::build takes a stay and a due as plain values and does no lookups of its own.
 */
#include "features/rooms/room_ledger_source.h"

#include "features/rooms/room_billing.h"
#include "features/rooms/room_booking_service.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Above this many changed stays a whole new index is cheaper than one read per stay.
constexpr qsizetype reindexLimit = 256;

QString dateOnly(const QDateTime &time)
{
    return QLocale().toString(time.toLocalTime().date(), u"dd/MM/yyyy"_s);
}

QString dateAndTime(const QDateTime &time)
{
    return QLocale().toString(time.toLocalTime(), u"dd/MM/yyyy HH:mm"_s);
}

// The stay getActiveForRoom would answer of two: the newer check-in, on a tie the first key.
bool comesFirst(const RoomBookingModel &a, const RoomBookingModel &b)
{
    const qint64 x = a.checkIn.toMSecsSinceEpoch();
    const qint64 y = b.checkIn.toMSecsSinceEpoch();
    return x != y ? x > y : a.bookingId < b.bookingId;
}

} // namespace

namespace RoomStatusText {

QString ledgerLabel(RoomStatus status)
{
    // There is no default case, so a compiler can warn when a new status has no label here.
    switch (status) {
    case RoomStatus::vacant:
        return u"VACANT"_s;
    case RoomStatus::occupied:
        return u"OCCUPIED"_s;
    case RoomStatus::reserved:
        return u"RESERVED"_s;
    case RoomStatus::dirty:
        return u"NEEDS CLEANING"_s;
    case RoomStatus::maintenance:
        return u"MAINTENANCE"_s;
    }
    return {};
}

QString overviewLabel(RoomStatus status)
{
    return status == RoomStatus::dirty ? u"DIRTY"_s : ledgerLabel(status);
}

} // namespace RoomStatusText

// --- RoomLedgerEntry

QString RoomLedgerEntry::accessibleName() const
{
    QString name = u"Room "_s + roomNumber + u", "_s + statusLabel;
    if (hasGuest)
        name += u", "_s + guestTitle;
    // unpaidText is filled exactly when build found something to show as due, so the dash in
    // dueText is not read out.
    if (!unpaidText.isEmpty())
        name += u", "_s + dueText + u" due"_s;
    return name;
}

double RoomLedgerEntry::progressOf(const RoomModel &room,
                                   const std::optional<RoomBookingModel> &stay,
                                   const QDateTime &now)
{
    if (!stay || !stay->checkOut)
        return 0;
    // Counted in whole minutes from the planned check-in, not the actual one: 720 minutes into a
    // stay of 2880 gives 25. A planned span under one minute returns 0 before the division.
    const qint64 total = stay->checkIn.msecsTo(*stay->checkOut) / 60000;
    if (total <= 0)
        return 0;
    const qint64 elapsed = stay->checkIn.msecsTo(now) / 60000; // truncated, negative before
    double progress = std::clamp(double(elapsed) / double(total) * 100.0, 0.0, 100.0);
    if (room.status == RoomStatus::reserved && progress < 3)
        progress = 3; // a reserved stay always shows a sliver
    return progress;
}

RoomLedgerEntry RoomLedgerEntry::build(const RoomModel &room,
                                       const std::optional<RoomBookingModel> &stay,
                                       const std::optional<RoomDue> &due, const QDateTime &now)
{
    RoomLedgerEntry e;
    e.roomNumber = room.roomNumber;
    e.status = room.status;
    e.typeText = room.roomType.isEmpty() ? u"—"_s : room.roomType.toUpper();
    e.statusLabel = RoomStatusText::ledgerLabel(room.status);

    e.hasStay = stay.has_value();
    e.hasGuest = stay && !stay->guestName.trimmed().isEmpty();
    if (e.hasGuest) {
        e.guestTitle = stay->guestName;
        const QString phone = stay->guestPhone ? stay->guestPhone->trimmed() : QString();
        // The booking guest is not in additionalGuests, hence the 1: two companions read "3
        // guests".
        const qsizetype heads = 1 + stay->additionalGuests.size();
        e.guestSubtitle = (phone.isEmpty() ? u"—"_s : phone) + u" · "_s + QString::number(heads) +
                          u" guest"_s + (heads >= 2 ? u"s"_s : QString());
    } else {
        e.guestTitle = u"— no guest —"_s;
        if (room.status == RoomStatus::dirty)
            e.guestSubtitle = u"Needs housekeeping"_s;
        else if (room.status == RoomStatus::maintenance)
            e.guestSubtitle = u"Out of service"_s;
    }

    if (!stay) {
        e.checkInText = u"—"_s;
        e.checkOutText = u"—"_s;
    } else {
        // A reserved stay without an actual check-in shows just the planned date; otherwise a time
        // is shown, the actual one where recorded. Check-out below follows the same idea, with a
        // time for an actual departure alone.
        if (!stay->actualCheckIn && room.status == RoomStatus::reserved)
            e.checkInText = dateOnly(stay->checkIn);
        else
            e.checkInText = dateAndTime(stay->actualCheckIn.value_or(stay->checkIn));
        if (stay->actualCheckOut)
            e.checkOutText = dateAndTime(*stay->actualCheckOut);
        else if (stay->checkOut)
            e.checkOutText = dateOnly(*stay->checkOut);
        else
            e.checkOutText = u"—"_s;
    }
    e.progress = progressOf(room, stay, now);

    e.rateText = roomRupees(room.ratePerNight);
    // A guest in the room owes the nights so far besides the unpaid orders.
    const bool staying =
        stay && stay->status == RoomBookingStatus::checkedIn && stay->ratePerNightSnapshot > 0;
    // Nights run from the actual check-in where there is one up to now, and are priced at the rate
    // stored with the stay, while rateText above shows the room's present rate.
    const int nights =
        staying ? nightsBetween(stay->actualCheckIn.value_or(stay->checkIn), now) : 0;
    const double roomCharge = staying ? nights * stay->ratePerNightSnapshot : 0.0;
    const int orders = due ? due->count : 0;
    // Two nights and one unpaid order read "2 nights · 1 unpaid", and the amount joins both. A
    // room with unpaid orders but no guest staying shows the orders alone.
    if (staying || orders > 0) {
        const double amount = collectedRoomCharge(roomCharge) + (due ? due->amount : 0.0);
        e.dueCount = orders;
        e.dueText = wholeRoomRupees(amount);
        e.dueIsError = amount > 0;
        QStringList parts;
        if (staying)
            parts << QString::number(nights) + (nights == 1 ? u" night"_s : u" nights"_s);
        if (orders > 0)
            parts << QString::number(orders) + u" unpaid"_s;
        e.unpaidText = parts.join(u" · "_s);
    } else {
        e.dueText = u"—"_s;
    }
    return e;
}

// --- RoomLedgerSource

RoomLedgerSource &RoomLedgerSource::instance()
{
    // The application object is the parent and destroys the source, so the first call must come
    // after the application has been created.
    static RoomLedgerSource *source = new RoomLedgerSource(
        RoomBookingService::instance(), OrderRepository::instance(), QCoreApplication::instance());
    return *source;
}

// m_gst is a function and not a stored value, so changed tax settings apply at the next
// duesByRoom.
RoomLedgerSource::RoomLedgerSource(RoomBookingService &stays, OrderRepository &orders,
                                   QObject *parent)
    : QObject(parent), m_stays(&stays), m_orders(&orders),
      m_gst([] { return GstSettings::from(SettingsService::instance().getSettings()); })
{
    // An id is noted only once the index exists, because the first build reads all stays anyway.
    // Noting the same id twice costs one read. The note is made before changed() is emitted, so a
    // listener that calls activeStayFor at once already gets the new state.
    connect(m_stays, &RoomBookingService::bookingsChanged, this, [this](const QString &id) {
        if (id.isEmpty()) // the store was cleared
            m_built = false;
        else if (m_built)
            m_pending.insert(id);
        emit changed();
    });
    connect(m_orders, &OrderRepository::ordersChanged, this, &RoomLedgerSource::changed);
}

RoomLedgerSource::~RoomLedgerSource() = default;

void RoomLedgerSource::ensureIndex() const
{
    // Small batches are applied stay by stay. An index not yet built, a cleared store or more than
    // 256 noted stays falls through to the full rebuild, which makes the notes needless.
    if (m_built && m_pending.size() <= reindexLimit) {
        for (const QString &id : std::as_const(m_pending))
            reindex(id);
        m_pending.clear();
        return;
    }
    m_pending.clear();
    m_active.clear();
    m_roomOf.clear();
    for (const RoomBookingModel &stay : m_stays->getAll()) {
        if (!stay.isActive())
            continue;
        m_active[stay.roomNumber].insert(stay.bookingId, stay);
        m_roomOf.insert(stay.bookingId, stay.roomNumber);
    }
    m_built = true;
}

void RoomLedgerSource::reindex(const QString &bookingId) const
{
    // The old entry is removed under the room remembered in m_roomOf, since the stored stay knows
    // just its present room. For a stay moved from 101 to 102, looking under 102 would leave a
    // stale copy in 101. The two maps must change together.
    if (const auto was = m_roomOf.constFind(bookingId); was != m_roomOf.cend()) {
        auto room = m_active.find(*was);
        if (room != m_active.end()) {
            room->remove(bookingId);
            if (room->isEmpty())
                m_active.erase(room);
        }
        m_roomOf.erase(was);
    }
    const std::optional<RoomBookingModel> stay = m_stays->getById(bookingId);
    // A stay that has ended or no longer exists has been taken out above and is not put back.
    if (!stay || !stay->isActive())
        return;
    m_active[stay->roomNumber].insert(bookingId, *stay);
    m_roomOf.insert(bookingId, stay->roomNumber);
}

std::optional<RoomBookingModel> RoomLedgerSource::activeStayFor(const QString &roomNumber) const
{
    ensureIndex();
    const auto room = m_active.constFind(roomNumber);
    if (room == m_active.cend() || room->isEmpty())
        return std::nullopt;
    // The order in which a hash is walked is not fixed, so comesFirst decides between several
    // active stays of one room and gives the same answer each time. best points into the index;
    // the caller receives a copy that later updates do not touch.
    const RoomBookingModel *best = nullptr;
    for (const RoomBookingModel &stay : *room) {
        if (!best || comesFirst(stay, *best))
            best = &stay;
    }
    return *best;
}

QHash<QString, RoomDue> RoomLedgerSource::duesByRoom() const
{
    // A room without unpaid orders has no entry here. The tax settings are read once, so all
    // totals of one call rest on the same values.
    QHash<QString, RoomDue> dues;
    const GstSettings gst = m_gst();
    for (const RestaurantOrder &order : m_orders->getActiveOrders()) {
        // A cancelled order is no longer owed, though it stays among the running orders.
        if (order.status == OrderStatus::cancelled || order.status == OrderStatus::paid)
            continue;
        if (!order.context.roomNo)
            continue;
        RoomDue &due = dues[*order.context.roomNo];
        ++due.count;
        due.amount += OrderSummaryHelper::buildSummary(order, gst).grandTotal;
    }
    return dues;
}
