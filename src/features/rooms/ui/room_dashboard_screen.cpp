/*
 * Draws the room dashboard: a header with status counts, a filter bar, a ledger of rooms and a
 * panel of actions for the selected room. The filters and the selection live in plain members; a
 * change to them ends in redraw(), which reads the rooms again and sets chips, ledger and panel
 * from scratch. Changes reported by the services go through scheduleRedraw(), which gathers a
 * burst into one redraw. The actions are coroutines begun from taps and dropped into run().
 * Because a dialog may stay open while records change or the screen is closed, those that wait for
 * one check that the screen still exists, then read the records again before writing.
 */
#include "features/rooms/ui/room_dashboard_screen.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/app_semantic_colors.h"
#include "core/theme/theme_controller.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/loading_overlay.h"
#include "design/widgets/themed_label.h"
#include "features/orders/active_order_service.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_ledger_source.h"
#include "features/rooms/room_service.h"
#include "features/rooms/ui/room_checkout_dialog.h"
#include "features/rooms/ui/room_dashboard_controls.h"
#include "features/rooms/ui/room_history_screen.h"
#include "features/rooms/ui/room_ledger.h"
#include "features/rooms/ui/room_orders_view.h"
#include "features/rooms/ui/room_page_parts.h"
#include "features/rooms/ui/room_search_field.h"
#include "features/staff/ui/pin_dialogs.h"
#include "features/tables/ui/confirm_dialogs.h"

#include <QAction>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon calendarIcon{0xe878};
constexpr AppIcon loginIcon{0xea77};
constexpr AppIcon logoutIcon{0xe9ba};
constexpr AppIcon roomServiceIcon{0xeb49};
constexpr AppIcon receiptIcon{0xe8b0};
constexpr AppIcon closeIcon{0xe5cd};
constexpr AppIcon editIcon{0xe3c9};
constexpr AppIcon cleaningIcon{0xf0ff};
constexpr AppIcon tuneIcon{0xe429};
constexpr AppIcon deleteIcon{0xe872};
constexpr AppIcon refreshIcon{0xe5d5};
constexpr AppIcon historyIcon{0xe889};
constexpr AppIcon addIcon{0xe145};

// The chips stand in this order from left to right. The list's length also sizes the array of
// counts in redraw(), which is indexed by the status's numeric value, so a status added to the
// enum has to be added here as well or its count would land outside the array.
constexpr RoomStatus chipOrder[] = {RoomStatus::vacant, RoomStatus::occupied,
                                    RoomStatus::reserved, RoomStatus::dirty,
                                    RoomStatus::maintenance};

// Returns the strong colour first and the pale tint second; redraw() unpacks them in that order.
// The switch has no default, so a compiler that checks enums can point at a status left out, and
// the neutral pair at the end serves such a value.
QPair<QColor, QColor> statusColors(RoomStatus status)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    switch (status) {
    case RoomStatus::vacant:
        return {c.roomVacant, c.roomVacantTint};
    case RoomStatus::occupied:
        return {c.roomOccupied, c.roomOccupiedTint};
    case RoomStatus::reserved:
        return {c.roomReserved, c.roomReservedTint};
    case RoomStatus::dirty:
        return {c.roomDirty, c.roomDirtyTint};
    case RoomStatus::maintenance:
        return {c.roomMaintenance, c.roomMaintenanceTint};
    }
    return {c.textSecondary, c.surfaceElevated};
}

// Booked and checked-in stays still hold their room; a stay in another status is over as far as
// the actions here are concerned. freshStay() relies on this when it is not asked for booked stays
// only.
bool isActive(const RoomBookingModel &stay)
{
    return stay.status == RoomBookingStatus::booked || stay.status == RoomBookingStatus::checkedIn;
}

// A QDateTime made from a date and a time without a zone is in local time, so days chosen in the
// range dialog begin at the local midnight and not at the UTC one.
QDateTime localMidnight(const QDate &day)
{
    return QDateTime(day, QTime(0, 0));
}

// A horizontally scrolling strip without a frame, as tall as what it holds; its fill is set
// with fillStrip.
QScrollArea *strip(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The scroll area takes ownership of the content here, which is why the callers create it
    // without a parent.
    area->setWidget(content);
    // The height is fixed once, from what the content asks for at this moment. Content that is
    // filled later must therefore reserve its height beforehand with a minimum: the chip strip is
    // still empty here and asks for 34, which gives an area 36 high.
    area->setFixedHeight(std::max(content->sizeHint().height(), content->minimumHeight()) + 2);
    return area;
}

// Both the viewport and the content get the colour, since the content covers the viewport only
// where it reaches. Setting the palette is not enough: without the auto-fill flag a plain widget
// does not paint its background. The area must already hold its content.
void fillStrip(QScrollArea *area, const QColor &color)
{
    for (QWidget *w : {static_cast<QWidget *>(area->viewport()), area->widget()}) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, color);
        palette.setColor(QPalette::Base, color);
        w->setPalette(palette);
        w->setAutoFillBackground(true);
    }
}

// What the check-out flow talks to: the dashboard while it exists. The flow may outlive it (a
// tab closed during the folio read); then it is told the screen is gone and draws nothing.
class CheckoutScreenLink final : public RoomCheckoutScreen
{
public:
    // The link holds the screen through a QPointer, which turns null by itself when the widget is
    // destroyed, so each call below can test it and do nothing once the screen is gone.
    explicit CheckoutScreenLink(RoomDashboardScreen *screen) : m_screen(screen) {}
    [[nodiscard]] bool isShown() const override { return !m_screen.isNull(); }
    void setBusy(bool busy) override
    {
        if (m_screen)
            m_screen->setBusy(busy);
    }
    void showToast(ToastType type, const QString &message) override
    {
        if (m_screen)
            m_screen->showToast(type, message);
    }
    QCoro::Task<std::optional<CheckoutDialogResult>>
    showCheckoutDialog(const RoomBookingModel &booking, const CheckoutFigures &figures) override
    {
        // With no screen left the answer is an empty result. The lambda is called on the spot and
        // captures nothing, which matters for a coroutine: captures would live in the temporary
        // lambda object and be gone if the task outlived this statement.
        if (!m_screen)
            return []() -> QCoro::Task<std::optional<CheckoutDialogResult>> {
                co_return std::nullopt;
            }();
        return m_screen->showCheckoutDialog(booking, figures);
    }
    void redraw() override
    {
        if (m_screen)
            m_screen->redraw();
    }

private:
    QPointer<RoomDashboardScreen> m_screen;
};

} // namespace

// Dependencies left unset are filled first, because the widgets and their tap handlers use them
// later without testing. The header and filter bar must exist before applyColors(), and the
// ledger, the empty line and the panel before the first redraw(), so both calls stand at the end.
RoomDashboardScreen::RoomDashboardScreen(RoomDashboardDependencies deps, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(u"roomDashboardScreen"_s);
    if (!m_deps.ownerPin)
        m_deps.ownerPin = [](QWidget *context, QString reason) {
            return OwnerPinDialog::show(context, std::move(reason));
        };
    if (!m_deps.confirm)
        m_deps.confirm = [](QWidget *context, QString title, QString message, QString confirm) {
            return showConfirmDialog(context, std::move(title), std::move(message),
                                     std::move(confirm));
        };
    // The lambda takes its arguments by value, so the coroutine's frame keeps its own room and
    // stay for as long as the dialog is open, even if the caller's objects change or go.
    if (!m_deps.bookingDialog)
        m_deps.bookingDialog = [](QWidget *context, RoomModel room,
                                  std::optional<RoomBookingModel> stay)
            -> QCoro::Task<std::optional<RoomBookingFormResult>> {
            QCoro::Task<std::optional<RoomBookingFormResult>> asking =
                showRoomBookingDialog(context, room, stay);
            std::optional<RoomBookingFormResult> answer = co_await std::move(asking);
            co_return answer;
        };
    if (!m_deps.roomDialog) {
        // The room service is looked up once and captured as a pointer, not through this screen.
        // The dialog receives a function instead of a list, so it can read the rooms as they are
        // at the time it asks.
        RoomService *service = &rooms();
        m_deps.roomDialog = [service](QWidget *context, std::optional<RoomModel> room) {
            return AddRoomDialog::show(context, room, [service] { return service->getRooms(); });
        };
    }
    if (!m_deps.dateRangeDialog)
        m_deps.dateRangeDialog = [](QWidget *context, QDateTime first,
                                    std::optional<RoomDateRange> range, QDateTime last)
            -> QCoro::Task<std::optional<RoomDateRange>> {
            QCoro::Task<std::optional<RoomDateRange>> asking =
                showRoomDateRangeDialog(context, first, range, last);
            std::optional<RoomDateRange> answer = co_await std::move(asking);
            co_return answer;
        };
    if (!m_deps.checkoutDialog)
        m_deps.checkoutDialog = [](QWidget *context, RoomBookingModel stay, CheckoutFigures figures)
            -> QCoro::Task<std::optional<CheckoutDialogResult>> {
            QCoro::Task<std::optional<CheckoutDialogResult>> asking =
                showRoomCheckoutDialog(context, stay, figures);
            std::optional<CheckoutDialogResult> answer = co_await std::move(asking);
            co_return answer;
        };
    // An own flow is made only when none was handed in. It is shared and not unique because a
    // running check-out takes a second reference and may need it after this screen is destroyed.
    if (!m_deps.checkout) {
        m_ownFlow = std::make_shared<RoomCheckoutFlow>(m_deps.bookings, m_deps.pages.folio,
                                                       nullptr, m_deps.pages.cloud);
        if (m_deps.clock)
            m_ownFlow->setClock(m_deps.clock);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildFilterBar());

    auto *body = new QWidget(this);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *left = new QWidget(body);
    m_body = new QStackedLayout(left);
    auto *ledgerHolder = new QWidget(left);
    auto *ledgerMargins = new QHBoxLayout(ledgerHolder);
    ledgerMargins->setContentsMargins(20, 16, 20, 0);
    m_ledger = new RoomLedger(&source(), ledgerHolder);
    if (m_deps.clock)
        m_ledger->setClock(m_deps.clock);
    ledgerMargins->addWidget(m_ledger);
    m_empty = new QLabel(left);
    m_empty->setObjectName(u"roomsEmptyLine"_s);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    // The order of these two calls fixes the page numbers: the ledger is page 0 and the empty line
    // page 1, and redraw() switches between them by number.
    m_body->addWidget(ledgerHolder);
    m_body->addWidget(m_empty);
    row->addWidget(left, 1);
    m_panel = new RoomActionsPanel(body);
    row->addWidget(m_panel);
    column->addWidget(body, 1);

    // The overlay is created after the header, the filter bar and the body. Later siblings lie on
    // top in Qt, so it covers them when shown.
    m_overlay = new LoadingOverlay(this);
    m_overlay->hide();

    connect(m_ledger, &RoomLedger::emptyAreaClicked, this, &RoomDashboardScreen::clearSelection);
    // Both sources lead to the same queued redraw, so one operation that touches a room and its
    // stay does not draw the screen twice. The tap handlers of the filters call redraw() directly
    // instead, for an immediate answer.
    connect(&rooms(), &RoomService::roomsChanged, this, &RoomDashboardScreen::scheduleRedraw);
    connect(&source(), &RoomLedgerSource::changed, this, &RoomDashboardScreen::scheduleRedraw);
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, [this] {
        // The chips take their colours when made.
        for (const auto &[status, chip] : std::as_const(m_chips))
            delete chip;
        // The list has to be emptied before redraw(), which makes new chips only when it finds
        // none. Without this it would go on to use the chips just deleted.
        m_chips.clear();
        applyColors();
        redraw();
    });
    applyColors();
    redraw();
}

RoomDashboardScreen::~RoomDashboardScreen() = default;

QWidget *RoomDashboardScreen::buildHeader()
{
    auto *header = new QFrame(this);
    header->setObjectName(u"roomDashboardHeader"_s);
    m_header = header;
    auto *bar = new QHBoxLayout(header);
    bar->setContentsMargins(20, 10, 20, 10);
    bar->setSpacing(16);
    auto *title = new ThemedLabel(QString::fromUtf8(Title), &AppSemanticColors::textPrimary, header);
    title->setFont(RoomPageStyle::sans(18, 700));
    bar->addWidget(title);

    // The strip has no parent yet; it gets one when it is put into the scroll area a few lines
    // below.
    m_chipStrip = new QWidget;
    auto *chips = new QHBoxLayout(m_chipStrip);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    // The stretch goes in first and redraw() inserts the chips at positions 0, 1, 2 and so on
    // before it, which keeps them packed to the left with the free space behind them.
    chips->addStretch(1);
    m_chipStrip->setMinimumHeight(34);
    m_chipArea = strip(m_chipStrip, header);
    bar->addWidget(m_chipArea, 1);

    m_refresh = new FlatBarButton(refreshIcon, u"Refresh"_s, false, header);
    m_refresh->setOnTap([this] { redraw(); });
    m_history = new FlatBarButton(historyIcon, u"History"_s, false, header);
    m_history->setOnTap([this] { openHistory(); });
    m_addRoom = new FlatBarButton(addIcon, u"Add Room"_s, true, header);
    m_addRoom->setOnTap([this] { run(showAddRoomDialog()); });
    for (FlatBarButton *button : {m_refresh, m_history, m_addRoom})
        bar->addWidget(button);
    return header;
}

QWidget *RoomDashboardScreen::buildFilterBar()
{
    auto *content = new QWidget;
    auto *filters = new QHBoxLayout(content);
    filters->setContentsMargins(20, 10, 20, 10);
    filters->setSpacing(10);

    m_search = new RoomSearchField(content);
    m_search->setObjectName(u"roomSearch"_s);
    m_search->setMinimumWidth(280);
    // The clear action belongs to the search field; the pointer is kept so that redrawFilterBar()
    // can show it only while there is search text.
    m_clearSearch = m_search->clearAction();
    // The text is trimmed and lowered once here, so roomMatchesFilters() only has to lower the
    // other side, and a search of nothing but spaces counts as no search. While clearFilters()
    // empties the field, the redraw is left to that method.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchText = text.trimmed().toLower();
        if (!m_clearing)
            redraw();
    });
    filters->addWidget(m_search);

    // The button starts without a clear action. redrawFilterBar() gives it one when a range is set
    // and takes it away again when the range goes.
    m_dateButton = new FilterIconButton(u"Date range"_s, false, {}, content);
    m_dateButton->setObjectName(u"dateRangeButton"_s);
    m_dateButton->setOnTap([this] { run(pickDateRange()); });
    filters->addWidget(m_dateButton);
    m_arriving = new ToggleChip(u"Arriving Today"_s, false, content);
    // The tap flips the screen's own flag and not the chip's. The chip is then set from that flag
    // during the redraw, so the two cannot drift apart.
    m_arriving->setOnTap([this] { setArrivingToday(!m_arrivingToday); });
    filters->addWidget(m_arriving);
    m_departing = new ToggleChip(u"Departing Today"_s, false, content);
    m_departing->setOnTap([this] { setDepartingToday(!m_departingToday); });
    filters->addWidget(m_departing);
    m_clear = new ClearFiltersButton(content);
    m_clear->setObjectName(u"clearFiltersButton"_s);
    m_clear->setOnTap([this] { clearFilters(); });
    m_clear->hide();
    filters->addWidget(m_clear);
    filters->addStretch(1);
    m_filterArea = strip(content, this);
    return m_filterArea;
}

void RoomDashboardScreen::applyColors()
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // The selector names this one frame. A bare style without it would also pass the background
    // and the border on to the labels and buttons inside the header.
    m_header->setStyleSheet(
        u"QFrame#roomDashboardHeader { background: %1; border-bottom: 1px solid %2; }"_s.arg(
            c.surface.name(), c.border.name()));
    fillStrip(m_chipArea, c.surface);
    fillStrip(m_filterArea, c.appBackground);
    m_search->refreshColors();
}

void RoomDashboardScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeContext::semanticColors().appBackground);
}

// The clock goes to everything here that reads the time: the screen, its own check-out flow and
// the ledger. A flow handed in through the dependencies is not touched and keeps the clock it has.
// The function is moved only in the last use, after the copies have been made.
void RoomDashboardScreen::setClock(std::function<QDateTime()> clock)
{
    m_deps.clock = clock;
    if (m_ownFlow)
        m_ownFlow->setClock(clock);
    m_ledger->setClock(std::move(clock));
    redraw();
}

QDateTime RoomDashboardScreen::now() const
{
    return m_deps.clock ? m_deps.clock() : QDateTime::currentDateTime();
}

// This and the three accessors below choose the service handed in, or else the shared instance.
// The choice is made on each call and the services are not owned, so one handed in must live at
// least as long as the screen.
RoomService &RoomDashboardScreen::rooms() const
{
    return m_deps.rooms ? *m_deps.rooms : RoomService::instance();
}

RoomBookingService &RoomDashboardScreen::bookings() const
{
    return m_deps.bookings ? *m_deps.bookings : RoomBookingService::instance();
}

RoomLedgerSource &RoomDashboardScreen::source() const
{
    return m_deps.source ? *m_deps.source : RoomLedgerSource::instance();
}

ActiveOrderService &RoomDashboardScreen::activeOrders() const
{
    return m_deps.activeOrders ? *m_deps.activeOrders : ActiveOrderService::instance();
}

std::optional<RoomBookingModel> RoomDashboardScreen::activeStayOf(const QString &roomNumber) const
{
    return source().activeStayFor(roomNumber);
}

// --- state

bool RoomDashboardScreen::hasActiveFilters() const
{
    // The selection is not a filter and is not asked about here. The answer decides whether the
    // clear button shows and whether filteredGrouped() has to test the rooms at all.
    return !m_searchText.isEmpty() || m_statusFilter || m_dateRange || m_arrivingToday ||
           m_departingToday;
}

void RoomDashboardScreen::select(const QString &roomNumber)
{
    m_selected = roomNumber; // choosing the selected row keeps it selected
    redraw();
}

void RoomDashboardScreen::clearSelection()
{
    // Clicks on the ledger's empty area arrive here even when nothing is selected; leaving early
    // spares a full redraw for them.
    if (!m_selected)
        return;
    m_selected.reset();
    redraw();
}

void RoomDashboardScreen::toggleStatusFilter(RoomStatus status)
{
    // One status at most is filtered on. Tapping "occupied" and then "dirty" moves the filter to
    // dirty; tapping dirty again removes it. An empty filter equals no status, so the first tap
    // takes the other branch.
    if (m_statusFilter == status)
        m_statusFilter.reset();
    else
        m_statusFilter = status;
    redraw();
}

void RoomDashboardScreen::setDateRange(std::optional<RoomDateRange> range)
{
    m_dateRange = range;
    redraw();
}

void RoomDashboardScreen::setArrivingToday(bool on)
{
    m_arrivingToday = on;
    redraw();
}

void RoomDashboardScreen::setDepartingToday(bool on)
{
    m_departingToday = on;
    redraw();
}

void RoomDashboardScreen::clearFilters()
{
    // Emptying the field emits textChanged at once, inside the call. The flag keeps that handler
    // from drawing a state in which the search is gone but the other filters are still on; the
    // single redraw at the end shows them all cleared.
    m_clearing = true;
    m_search->clear();
    m_clearing = false;
    m_searchText.clear();
    m_statusFilter.reset();
    m_dateRange.reset();
    m_arrivingToday = false;
    m_departingToday = false;
    redraw();
}

QLineEdit *RoomDashboardScreen::searchField() const
{
    return m_search;
}

bool RoomDashboardScreen::showsSearchClear() const
{
    return m_clearSearch->isVisible();
}

QList<StatFilterChip *> RoomDashboardScreen::statusChips() const
{
    QList<StatFilterChip *> chips;
    // isHidden() speaks of the strip itself and not of the window around it, so the chips are
    // listed even before the screen has been shown. redraw() hides the strip when there are no
    // rooms.
    if (m_chipStrip->isHidden())
        return chips;
    for (const auto &[status, chip] : m_chips)
        chips << chip;
    return chips;
}

// --- what is drawn

bool RoomDashboardScreen::isToday(const QDateTime &time, const QDateTime &now)
{
    // Both times are turned to local time before their dates are compared. At five and a half
    // hours ahead of UTC, 19:00 UTC on the 1st is 00:30 on the 2nd, and so counts as the 2nd.
    return time.toLocalTime().date() == now.toLocalTime().date();
}

// A room must pass each filter that is set; the first one it fails ends the test. A room without
// an active stay can pass only the status filter and a search that hits its number.
bool RoomDashboardScreen::roomMatchesFilters(const RoomModel &room) const
{
    if (m_statusFilter && room.status != *m_statusFilter)
        return false;
    // The status needs only the room itself. When nothing else is set, the lookup of the stay is
    // skipped.
    if (m_searchText.isEmpty() && !m_dateRange && !m_arrivingToday && !m_departingToday)
        return true;
    const std::optional<RoomBookingModel> stay = activeStayOf(room.roomNumber);
    if (!m_searchText.isEmpty()) {
        // The number, the guest's name and the phone are each searched for the text as a part, so
        // "12" finds room 112 as well as a phone that contains 12. A missing phone is read as an
        // empty string, which never contains the text, since that is not empty here.
        const bool found =
            room.roomNumber.toLower().contains(m_searchText) ||
            (stay && (stay->guestName.toLower().contains(m_searchText) ||
                      stay->guestPhone.value_or(QString()).toLower().contains(m_searchText)));
        if (!found)
            return false;
    }
    if (m_dateRange) {
        if (!stay)
            return false;
        // The stay has to overlap the range, with the last day counted in full. For the 10th to
        // the 12th the limits are midnight at the start of the 10th and of the 13th: a stay from
        // the 12th at 14:00 to the 14th passes, one that ended on the 9th does not. A stay without
        // a check-out is treated as the single moment of its check-in.
        const QDateTime before = localMidnight(m_dateRange->end.addDays(1));
        const QDateTime after = localMidnight(m_dateRange->start);
        if (!(stay->checkIn < before && stay->checkOut.value_or(stay->checkIn) > after))
            return false;
    }
    // The clock is read once, so both tests below use the same day even around midnight. With both
    // switches on, a room must have a stay that arrives and leaves today.
    const QDateTime today = now();
    if (m_arrivingToday && !(stay && isToday(stay->checkIn, today)))
        return false;
    if (m_departingToday && !(stay && stay->checkOut && isToday(*stay->checkOut, today)))
        return false;
    return true;
}

// Wings in which no room passes are dropped, so an empty result means that there is nothing to
// list, which is what redraw() tests before it shows the empty line. Without filters the groups
// are returned as the service gives them.
RoomDashboardScreen::Groups RoomDashboardScreen::filteredGrouped() const
{
    Groups groups = rooms().getRoomsByFloorOrWing();
    if (!hasActiveFilters())
        return groups;
    Groups kept;
    for (auto &[wing, list] : groups) {
        QList<RoomModel> passing;
        for (const RoomModel &room : std::as_const(list))
            if (roomMatchesFilters(room))
                passing << room;
        if (!passing.isEmpty())
            kept.append({wing, passing});
    }
    return kept;
}

// Builds the panel's list from top to bottom: the main action for the status, then groups opened
// by a plain string. The handlers hold copies of the room and the stay as they were drawn; these
// may be out of date when tapped, so the actions use them mainly to find the current records.
QList<RoomActionItem> RoomDashboardScreen::roomActionsFor(const RoomModel &room,
                                                          const std::optional<RoomBookingModel> &stay)
{
    QList<RoomActionItem> items;
    const auto action = [](const QString &label, AppIcon icon, std::function<void()> onTap,
                           bool primary = false, bool destructive = false) {
        // The order changes here: the helper takes primary before destructive, while RoomAction is
        // filled with destructive before primary. Both are bool, so a mix-up would still compile.
        return RoomActionItem(RoomAction{label, icon, std::move(onTap), destructive, primary});
    };
    const RoomStatus status = room.status;
    if (status == RoomStatus::vacant)
        items << action(u"Book Room"_s, calendarIcon, [this, room] { run(bookRoom(room)); }, true);
    // Status and stay are separate records and may disagree for a while. A reserved room whose
    // stay is not found gets no check-in, and no group for the stay either, but it can still be
    // edited or deleted.
    if (status == RoomStatus::reserved && stay)
        items << action(u"Check In"_s, loginIcon, [this, s = *stay] { run(checkIn(s)); }, true);
    if (status == RoomStatus::occupied && stay)
        items << action(u"Check Out"_s, logoutIcon,
                        [this, s = *stay, room] { run(checkOut(s, room)); }, true);
    // Ordering for an occupied room needs only its number, so it is offered without a stay too.
    // The list of its orders is opened by the booking's id and so requires one.
    if (status == RoomStatus::occupied) {
        items << u"ROOM SERVICE"_s;
        items << action(u"Order Room Service"_s, roomServiceIcon,
                        [this, room] { run(orderRoomService(room)); });
        if (stay)
            items << action(u"View Room Orders"_s, receiptIcon,
                            [this, room, s = *stay] { viewOrders(room, s); });
    }
    if (stay) {
        items << u"STAY"_s;
        // Cancelling is offered only while the room is reserved. cancelBooking() checks the stored
        // stay again, since the guest may have been checked in after the panel was drawn.
        if (status == RoomStatus::reserved)
            items << action(u"Cancel Booking"_s, closeIcon,
                            [this, s = *stay] { run(cancelBooking(s)); });
        items << action(u"Edit Booking"_s, editIcon,
                        [this, room, s = *stay] { run(editBooking(room, s)); });
    }
    if (status == RoomStatus::dirty || status == RoomStatus::maintenance) {
        items << u"HOUSEKEEPING"_s;
        items << action(u"Mark Ready"_s, cleaningIcon, [this, room] { markAvailable(room); });
    }
    items << u"ROOM"_s;
    items << action(u"Edit Room"_s, tuneIcon, [this, room] { run(editRoomDetails(room)); });
    items << RoomActionLayout::dangerZone;
    items << action(u"Delete Room"_s, deleteIcon, [this, room] { run(deleteRoom(room)); }, false,
                    true);
    return items;
}

void RoomDashboardScreen::scheduleRedraw()
{
    // A sync or a check-out changes several records at once: one redraw for all of them.
    if (m_redrawQueued)
        return;
    m_redrawQueued = true;
    // If something redraws directly before the timer fires, the flag is already down and the timer
    // does nothing. With this as the timer's context, Qt drops the call when the screen is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_redrawQueued)
            redraw();
    });
}

// The one place where the visible state is set. It lowers the flag first, so a change reported
// from here on queues a new redraw and is not lost.
void RoomDashboardScreen::redraw()
{
    m_redrawQueued = false;
    const QList<RoomModel> all = rooms().getRooms();

    // The chips count every room, whatever the filters.
    std::array<int, std::size(chipOrder)> counts{};
    for (const RoomModel &room : all)
        ++counts[static_cast<std::size_t>(room.status)];
    // Chips are made on the first redraw and again after a theme change; otherwise the same
    // widgets are updated, so they are not replaced under the pointer while being tapped.
    if (m_chips.isEmpty()) {
        auto *layout = static_cast<QHBoxLayout *>(m_chipStrip->layout());
        int at = 0;
        for (RoomStatus status : chipOrder) {
            const auto [color, tint] = statusColors(status);
            auto *chip = new StatFilterChip(RoomStatusText::overviewLabel(status), 0, color, tint,
                                            color, false, m_chipStrip);
            chip->setOnTap([this, status] { toggleStatusFilter(status); });
            layout->insertWidget(at++, chip);
            m_chips.append({status, chip});
        }
    }
    // The counts are read by the status's value and not by the chip's position, since the order on
    // screen need not be the order of the enum. With no filter set the comparison is false for
    // each chip and none is shown as selected.
    for (const auto &[status, chip] : std::as_const(m_chips)) {
        chip->setCount(counts[static_cast<std::size_t>(status)]);
        chip->setSelected(m_statusFilter == status);
    }
    m_chipStrip->setVisible(!all.isEmpty());
    redrawFilterBar();

    const Groups groups = filteredGrouped();
    QList<RoomLedgerSliver> slivers;
    const auto onSelect = [this](const RoomModel &room) { select(room.roomNumber); };
    for (const auto &[wing, list] : groups)
        slivers << buildRoomLedgerWingSlivers(onSelect, list, m_selected, wing);
    m_ledger->setSlivers(std::move(slivers));
    m_empty->setText(QString::fromUtf8(all.isEmpty() ? NoRoomsLine : NoMatchLine));
    m_empty->setStyleSheet(u"color: %1; font-size: 15px;"_s.arg(
        AppThemeContext::semanticColors().textSecondary.name(QColor::HexArgb)));
    // Page 1 covers two cases with one label: no rooms at all, or rooms of which none passes the
    // filters. The text was chosen just above by whether the full list is empty.
    m_body->setCurrentIndex(groups.isEmpty() ? 1 : 0);

    // The selection holds a number: the room is read afresh, and a room gone shows nothing.
    std::optional<RoomModel> selected;
    // The search runs over all rooms and not over the filtered groups, so the panel keeps showing
    // the selected room when a filter takes it out of the ledger.
    if (m_selected) {
        for (const RoomModel &room : all)
            if (room.roomNumber == *m_selected)
                selected = room;
    }
    QList<RoomActionItem> items;
    if (selected)
        items = roomActionsFor(*selected, activeStayOf(selected->roomNumber));
    std::function<void()> onClose;
    // The test is on the stored number and not on the room found, so a selection whose room has
    // been removed can still be closed.
    if (m_selected)
        onClose = [this] { clearSelection(); };
    m_panel->setContent(selected, all, items, std::move(onClose));
}

void RoomDashboardScreen::redrawFilterBar()
{
    m_clearSearch->setVisible(!m_searchText.isEmpty());
    if (m_dateRange) {
        // The C locale keeps the month names in English whatever the system's language is: 5 to 9
        // March is shown as "05 Mar – 09 Mar". The year is not part of the label.
        m_dateButton->setLabel(QLocale::c().toString(m_dateRange->start, u"dd MMM"_s) +
                               u" – "_s +
                               QLocale::c().toString(m_dateRange->end, u"dd MMM"_s));
        m_dateButton->setActive(true);
        // The close icon removes only the range. Emptying the action in the other branch also
        // takes the icon away, because the button shows it exactly while it has one.
        m_dateButton->setOnClear([this] { setDateRange(std::nullopt); });
    } else {
        m_dateButton->setLabel(u"Date range"_s);
        m_dateButton->setActive(false);
        m_dateButton->setOnClear({});
    }
    m_arriving->setOn(m_arrivingToday);
    m_departing->setOn(m_departingToday);
    m_clear->setVisible(hasActiveFilters());
}

// --- messages and the check-out's screen

void RoomDashboardScreen::showMessage(const QString &message, ToastType type)
{
    ScaledAppToast::show(this, message, type);
}

void RoomDashboardScreen::showToast(ToastType type, const QString &message)
{
    showMessage(message, type);
}

void RoomDashboardScreen::setBusy(bool busy)
{
    m_busy = busy;
    if (busy)
        m_overlay->showWith(QString::fromUtf8(RoomCheckoutFlow::BusyTitle),
                            QString::fromUtf8(RoomCheckoutFlow::BusyDetail));
    else
        m_overlay->hide();
}

QCoro::Task<std::optional<CheckoutDialogResult>>
RoomDashboardScreen::showCheckoutDialog(const RoomBookingModel &booking,
                                        const CheckoutFigures &figures)
{
    return m_deps.checkoutDialog(this, booking, figures);
}

// A QCoro task starts as soon as it is called, so by now it has already run to its first wait.
// Letting the handle go does not stop it, but nobody is left to receive a result or an exception,
// so a new action has to catch what its writes may throw.
void RoomDashboardScreen::run(QCoro::Task<> task)
{
    // Runs on by itself; each action handles its own failures.
    Q_UNUSED(task);
}

void RoomDashboardScreen::reportChanged(const QString &roomNumber)
{
    showMessage(u"Room %1 changed — nothing was saved"_s.arg(roomNumber), ToastType::error);
    scheduleRedraw();
}

// Gives the room as stored now, or tells the user and returns nothing, so a caller can simply
// stop. It draws a message on the screen, which is why callers test their QPointer first after a
// wait.
std::optional<RoomModel> RoomDashboardScreen::freshRoom(const QString &roomNumber)
{
    std::optional<RoomModel> room = rooms().getRoom(roomNumber);
    if (!room)
        reportChanged(roomNumber);
    return room;
}

// Looks the stay up again by its id. With bookedOnly a stay that has been checked in is refused as
// well; without it both booked and checked-in stays are accepted. One that is missing or already
// over is reported as changed.
std::optional<RoomBookingModel> RoomDashboardScreen::freshStay(const RoomBookingModel &stay,
                                                               bool bookedOnly)
{
    std::optional<RoomBookingModel> fresh = bookings().getById(stay.bookingId);
    const bool usable = fresh && (bookedOnly ? fresh->status == RoomBookingStatus::booked
                                             : isActive(*fresh));
    if (!usable) {
        reportChanged(stay.roomNumber);
        return std::nullopt;
    }
    return fresh;
}

// --- the actions

QCoro::Task<> RoomDashboardScreen::bookRoom(RoomModel room)
{
    // The dialog below may stay open for long, and the tab can be closed meanwhile. After the
    // wait, this pointer is tested before any member is touched; the number is a local copy held
    // in the coroutine's frame.
    QPointer<RoomDashboardScreen> self(this);
    const QString number = room.roomNumber;
    const QString already = u"Room %1 already has an active booking"_s.arg(number);
    std::optional<RoomModel> fresh = freshRoom(number);
    if (!fresh)
        co_return;
    if (bookings().getActiveForRoom(number)) {
        showMessage(already, ToastType::error);
        co_return;
    }
    QCoro::Task<std::optional<RoomBookingFormResult>> asking =
        m_deps.bookingDialog(this, *fresh, std::nullopt);
    const std::optional<RoomBookingFormResult> result = co_await std::move(asking);
    if (!self || !result)
        co_return;
    // Another device or tab may have booked or removed the room meanwhile.
    fresh = freshRoom(number);
    if (!fresh)
        co_return;
    if (bookings().getActiveForRoom(number)) {
        showMessage(already, ToastType::error);
        co_return;
    }
    RoomBookingModel stay;
    stay.bookingId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    stay.roomNumber = number;
    stay.guestName = result->guestName;
    stay.guestPhone = result->guestPhone;
    stay.checkIn = result->checkIn;
    stay.checkOut = result->checkOut;
    // The rate is stored with the stay, apart from the room's own rate. A later change in
    // editRoomDetails() writes only the room and leaves this booking's rate alone.
    stay.ratePerNightSnapshot = result->ratePerNight;
    stay.notes = result->notes;
    stay.additionalGuests = result->additionalGuests;
    stay.status = RoomBookingStatus::booked;
    try {
        // The stay is written before the room turns reserved. If this first save fails, the room
        // keeps its status and is not shown as reserved for a booking that was never stored.
        bookings().save(stay);
        fresh->status = RoomStatus::reserved;
        rooms().save(*fresh);
    } catch (const std::exception &error) {
        showMessage(AppException::from(error).message(), ToastType::error);
        scheduleRedraw();
        co_return;
    }
    showMessage(u"Room %1 booked for %2"_s.arg(number, result->guestName));
    scheduleRedraw();
}

QCoro::Task<> RoomDashboardScreen::checkIn(RoomBookingModel stay)
{
    // Only a stay still waiting for its guest is let in: one let in elsewhere keeps its time.
    std::optional<RoomBookingModel> fresh = freshStay(stay, true);
    // The room is read only to make sure it still exists. Nothing in this method waits, so the
    // screen cannot go away in between and no QPointer is needed.
    if (!fresh || !freshRoom(stay.roomNumber))
        co_return;
    try {
        bookings().checkIn(*fresh);
    } catch (const std::exception &error) {
        showMessage(AppException::from(error).message(), ToastType::error);
        scheduleRedraw();
        co_return;
    }
    showMessage(u"Checked in — Room %1"_s.arg(fresh->roomNumber));
    scheduleRedraw();
}

QCoro::Task<> RoomDashboardScreen::checkOut(RoomBookingModel stay, RoomModel room)
{
    std::optional<RoomModel> freshR = freshRoom(room.roomNumber);
    if (!freshR)
        co_return;
    std::optional<RoomBookingModel> freshS = freshStay(stay);
    if (!freshS)
        co_return;
    // The flow and what it draws on outlive the screen if the tab goes while it waits.
    const std::shared_ptr<RoomCheckoutFlow> own = m_ownFlow;
    // The local reference keeps an own flow alive in the coroutine's frame. A flow handed in is
    // only a plain pointer, so whoever owns it has to keep it until the check-out has ended.
    RoomCheckoutFlow *flow = own ? own.get() : m_deps.checkout;
    const auto link = std::make_shared<CheckoutScreenLink>(this);
    QCoro::Task<> checkingOut = flow->checkOut(*link, *freshS, *freshR);
    // Nothing may be added after this wait that uses the screen without a check, as the flow can
    // finish after the screen is gone; it reaches the screen through the link only.
    co_await std::move(checkingOut);
}

QCoro::Task<> RoomDashboardScreen::orderRoomService(RoomModel room)
{
    QPointer<RoomDashboardScreen> self(this);
    if (!freshRoom(room.roomNumber))
        co_return;
    // The order is carried out of the try block so that only a failed start is reported as such. A
    // failure while the order is being opened would otherwise show the wrong message.
    std::optional<RestaurantOrder> order;
    try {
        QCoro::Task<RestaurantOrder> starting = activeOrders().startRoomOrder(room.roomNumber);
        RestaurantOrder started = co_await std::move(starting);
        order = std::move(started);
    } catch (const DuplicateRoomOrderCreationException &) {
        co_return; // a start for the room is already under way
    } catch (const std::exception &error) {
        // The log line is written even when the screen has gone; only the message on screen needs
        // it to exist. Both parts of the text are taken from the coroutine's own data.
        qWarning().noquote() << u"Starting a room-service order for room %1 failed: %2"_s.arg(
            room.roomNumber, AppException::from(error).message());
        if (self)
            showMessage(QString::fromUtf8(RoomServiceFailed), ToastType::error);
        co_return;
    }
    // The order has been started by now and is not undone. If the screen is gone or no way to open
    // orders was given, it is just not opened from here.
    if (!self || !m_deps.openOrder)
        co_return;
    QCoro::Task<> opening = m_deps.openOrder(std::move(*order));
    co_await std::move(opening);
}

void RoomDashboardScreen::viewOrders(const RoomModel &room, const RoomBookingModel &stay)
{
    RoomOrdersView::open(this, stay.bookingId, room.roomNumber, false, m_deps.pages);
}

void RoomDashboardScreen::openHistory()
{
    RoomHistoryScreen::open(this, m_deps.pages);
}

QCoro::Task<> RoomDashboardScreen::cancelBooking(RoomBookingModel stay)
{
    QPointer<RoomDashboardScreen> self(this);
    const QString number = stay.roomNumber;
    std::optional<RoomBookingModel> fresh = freshStay(stay, true);
    if (!fresh || !freshRoom(number))
        co_return;
    QCoro::Task<bool> asking =
        m_deps.confirm(this, u"Cancel Booking"_s,
                       u"Cancel the booking for Room %1 (%2)?"_s.arg(number, fresh->guestName),
                       u"Cancel Booking"_s);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    // The stay is read a second time because the question may have been open for a while. If the
    // guest was checked in on another device meanwhile, the booking is no longer merely booked,
    // and it is reported as changed instead of cancelled.
    fresh = freshStay(stay, true);
    if (!fresh || !freshRoom(number))
        co_return;
    try {
        bookings().cancel(*fresh);
    } catch (const std::exception &error) {
        showMessage(AppException::from(error).message(), ToastType::error);
        scheduleRedraw();
        co_return;
    }
    showMessage(u"Booking cancelled — Room %1"_s.arg(number));
    scheduleRedraw();
}

QCoro::Task<> RoomDashboardScreen::editBooking(RoomModel room, RoomBookingModel stay)
{
    QPointer<RoomDashboardScreen> self(this);
    const QString number = room.roomNumber;
    std::optional<RoomModel> freshR = freshRoom(number);
    if (!freshR)
        co_return;
    // This copy stays unchanged as the point of comparison: the form is filled from it, and
    // further down its answer is measured against it and not against the stay as stored by then.
    const std::optional<RoomBookingModel> opened = freshStay(stay);
    if (!opened)
        co_return;
    QCoro::Task<std::optional<RoomBookingFormResult>> asking =
        m_deps.bookingDialog(this, *freshR, opened);
    const std::optional<RoomBookingFormResult> result = co_await std::move(asking);
    if (!self || !result)
        co_return;
    if (!freshRoom(number))
        co_return;
    std::optional<RoomBookingModel> fresh = freshStay(stay);
    if (!fresh)
        co_return;

    // Only what the person changed in the form is written, onto the stay as stored now: a
    // check-in or an edit made elsewhere while the form was open is kept.
    const RoomBookingFormResult was = RoomBookingDialog::untouchedAnswer(*opened);
    if (result->guestName != was.guestName)
        fresh->guestName = result->guestName;
    if (result->guestPhone != was.guestPhone)
        fresh->guestPhone = result->guestPhone;
    if (result->checkIn != was.checkIn)
        fresh->checkIn = result->checkIn;
    if (result->checkOut != was.checkOut)
        fresh->checkOut = result->checkOut;
    // Say the form opened at 1500 and the rate was set to 1800 elsewhere meanwhile. Left alone in
    // the form, it equals the opening value and 1800 stays; changed to 1600 in the form, 1600 is
    // written. The other fields follow the same rule one by one.
    if (result->ratePerNight != was.ratePerNight)
        fresh->ratePerNightSnapshot = result->ratePerNight;
    if (result->notes != was.notes)
        fresh->notes = result->notes; // an emptied notes field removes the notes
    if (result->additionalGuests != was.additionalGuests)
        fresh->additionalGuests = result->additionalGuests;
    try {
        bookings().save(*fresh);
    } catch (const std::exception &error) {
        showMessage(AppException::from(error).message(), ToastType::error);
        scheduleRedraw();
        co_return;
    }
    showMessage(u"Booking updated — Room %1"_s.arg(number));
    scheduleRedraw();
}

// Runs without waiting, so one fresh read at the start is enough. Only dirty and maintenance rooms
// are made vacant, the two statuses for which roomActionsFor() offers this action.
void RoomDashboardScreen::markAvailable(const RoomModel &room)
{
    std::optional<RoomModel> fresh = freshRoom(room.roomNumber);
    if (!fresh)
        return;
    // A room taken into use since the panel was drawn is not made vacant under its guest.
    if (fresh->status != RoomStatus::dirty && fresh->status != RoomStatus::maintenance) {
        reportChanged(room.roomNumber);
        return;
    }
    fresh->markVacant();
    try {
        rooms().save(*fresh);
    } catch (const std::exception &error) {
        showMessage(AppException::from(error).message(), ToastType::error);
    }
    scheduleRedraw();
}

QCoro::Task<> RoomDashboardScreen::showAddRoomDialog()
{
    QPointer<RoomDashboardScreen> self(this);
    // The owner's PIN comes before the form, so nobody fills in a room that they may not add. A
    // refused PIN ends the action without a message from here.
    QCoro::Task<bool> pin = m_deps.ownerPin(this, u"Add Room"_s);
    const bool allowed = co_await std::move(pin);
    if (!self || !allowed)
        co_return;
    QCoro::Task<std::optional<AddRoomResult>> asking = m_deps.roomDialog(this, std::nullopt);
    const std::optional<AddRoomResult> result = co_await std::move(asking);
    if (!self || !result)
        co_return;
    // Tested after the form is closed and just before saving, since another device may have added
    // the number meanwhile. Saving without this test could write over an existing room.
    if (rooms().getRoom(result->roomNumber)) {
        showMessage(u"Room %1 already exists"_s.arg(result->roomNumber), ToastType::error);
        co_return;
    }
    RoomModel added;
    added.roomNumber = result->roomNumber;
    added.roomType = result->roomType;
    added.floorOrWing = result->floorOrWing;
    added.ratePerNight = result->ratePerNight;
    added.status = RoomStatus::vacant;
    try {
        rooms().save(added);
    } catch (const std::exception &error) {
        showMessage(AppException::from(error).message(), ToastType::error);
    }
    scheduleRedraw();
}

QCoro::Task<> RoomDashboardScreen::editRoomDetails(RoomModel room)
{
    QPointer<RoomDashboardScreen> self(this);
    const QString number = room.roomNumber;
    // A room that is already gone is reported before the PIN is asked for. It is read again after
    // the PIN, so that the form opens with current values, and once more after the form.
    if (!freshRoom(number))
        co_return;
    QCoro::Task<bool> pin = m_deps.ownerPin(this, u"Edit Room %1"_s.arg(number));
    const bool allowed = co_await std::move(pin);
    if (!self || !allowed)
        co_return;
    std::optional<RoomModel> fresh = freshRoom(number);
    if (!fresh)
        co_return;
    QCoro::Task<std::optional<AddRoomResult>> asking = m_deps.roomDialog(this, fresh);
    const std::optional<AddRoomResult> result = co_await std::move(asking);
    if (!self || !result)
        co_return;
    fresh = freshRoom(number);
    if (!fresh)
        co_return;

    try {
        // With the number unchanged, three fields are set on the freshly read record. Its status
        // and a running order are kept as they are now, not as they were when the form opened.
        if (result->roomNumber == number) {
            fresh->roomType = result->roomType;
            fresh->floorOrWing = result->floorOrWing;
            fresh->ratePerNight = result->ratePerNight;
            rooms().save(*fresh);
        } else {
            const QString renumbered = result->roomNumber;
            if (rooms().getRoom(renumbered)) {
                showMessage(u"Room %1 already exists"_s.arg(renumbered), ToastType::error);
                co_return;
            }
            // Stays and orders refer to a room by its number, so a room in use would be cut off
            // from them by a new one. All three are tested because a vacant status alone does not
            // rule out an order or a booking.
            if (fresh->status != RoomStatus::vacant || fresh->hasActiveOrder() ||
                bookings().getActiveForRoom(number)) {
                showMessage(QString::fromUtf8(RenumberRefusal), ToastType::error);
                co_return;
            }
            // The number identifies the record, so a new number means a new record and the removal
            // of the old one. Only the fields set here carry over; a field added to RoomModel that
            // should survive renumbering has to be copied here too.
            RoomModel moved;
            moved.roomNumber = renumbered;
            moved.roomType = result->roomType;
            moved.floorOrWing = result->floorOrWing;
            moved.ratePerNight = result->ratePerNight;
            moved.status = RoomStatus::vacant;
            // The new room first: a failure in between leaves the room twice, never gone.
            rooms().save(moved);
            rooms().remove(number);
            // The selection follows the room: with 101 selected and renamed to 105, the panel goes
            // on showing 105 instead of a number that no longer exists. A selection moved to
            // another room meanwhile is left alone.
            if (m_selected == number)
                m_selected = renumbered;
        }
    } catch (const std::exception &error) {
        showMessage(AppException::from(error).message(), ToastType::error);
        scheduleRedraw();
        co_return;
    }
    showMessage(u"Room details updated"_s);
    scheduleRedraw();
}

QCoro::Task<> RoomDashboardScreen::deleteRoom(RoomModel room)
{
    QPointer<RoomDashboardScreen> self(this);
    const QString number = room.roomNumber;
    std::optional<RoomModel> fresh = freshRoom(number);
    if (!fresh)
        co_return;
    // A reserved room counts as in use through its active booking, not through its status. A dirty
    // room without an order or a booking counts as free. The lambda uses the screen, so after a
    // wait it may be called only once the QPointer has been tested.
    const auto inUse = [this](const RoomModel &r) {
        return r.status == RoomStatus::occupied || r.hasActiveOrder() ||
               bookings().getActiveForRoom(r.roomNumber).has_value();
    };
    // The answer is kept because it chose the question. After the two waits it tells whether the
    // user agreed to lose a booking or only to delete a free room.
    const bool wasInUse = inUse(*fresh);
    const QString question =
        wasInUse ? u"Room %1 has an active order/booking. Deleting it will cancel that booking — "
                   u"proceed anyway?"_s.arg(number)
                 : u"Delete Room %1? This action cannot be undone."_s.arg(number);
    QCoro::Task<bool> asking = m_deps.confirm(this, u"Delete Room"_s, question, u"Delete"_s);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    QCoro::Task<bool> pin = m_deps.ownerPin(this, u"Delete Room %1"_s.arg(number));
    const bool allowed = co_await std::move(pin);
    if (!self || !allowed)
        co_return;
    fresh = freshRoom(number);
    if (!fresh)
        co_return;
    // The question was asked of a free room: one taken into use since is not deleted.
    if (!wasInUse && inUse(*fresh)) {
        reportChanged(number);
        co_return;
    }
    try {
        // The active stay is looked up at this point, so the one cancelled is whichever holds the
        // room now. It is cancelled before the room is removed: if that fails, the room is still
        // there and the user can try again.
        if (const std::optional<RoomBookingModel> stay = bookings().getActiveForRoom(number))
            bookings().cancel(*stay);
        rooms().remove(number); // a running order of the room stays
    } catch (const std::exception &error) {
        showMessage(AppException::from(error).message(), ToastType::error);
        scheduleRedraw();
        co_return;
    }
    showMessage(u"Room %1 deleted"_s.arg(number));
    scheduleRedraw();
}

QCoro::Task<> RoomDashboardScreen::pickDateRange()
{
    QPointer<RoomDashboardScreen> self(this);
    // The choice runs from the start of last year to the first day of the year after next: in
    // 2030, from 1 January 2029 to 1 January 2032. The year comes from now(), so a clock that was
    // set applies here too.
    const int year = now().date().year();
    const QDateTime first = localMidnight(QDate(year - 1, 1, 1));
    const QDateTime last = localMidnight(QDate(year + 2, 1, 1));
    QCoro::Task<std::optional<RoomDateRange>> asking =
        m_deps.dateRangeDialog(this, first, m_dateRange, last);
    const std::optional<RoomDateRange> range = co_await std::move(asking);
    // Closing the dialog without an answer keeps the range that was set before; removing it is
    // left to the button's close icon and to clearFilters().
    if (!self || !range)
        co_return;
    setDateRange(range);
}
