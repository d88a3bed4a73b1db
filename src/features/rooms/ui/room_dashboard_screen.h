#pragma once

#include "features/rooms/room_checkout_flow.h"
#include "features/rooms/ui/add_room_dialog.h"
#include "features/rooms/ui/room_actions_panel.h"
#include "features/rooms/ui/room_booking_dialog.h"
#include "features/rooms/ui/room_date_range_dialog.h"
#include "features/rooms/ui/room_screen_services.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ActiveOrderService;
class ClearFiltersButton;
class FilterIconButton;
class FlatBarButton;
class LoadingOverlay;
class QAction;
class QLabel;
class QLineEdit;
class RoomSearchField;
class QScrollArea;
class QStackedLayout;
class RoomBookingService;
class RoomLedger;
class RoomLedgerSource;
class RoomService;
class StatFilterChip;
class ToggleChip;

// What the room dashboard works with. A null service means the process-wide one; an unset
// dialog the real one.
struct RoomDashboardDependencies
{
    RoomService *rooms = nullptr;
    RoomBookingService *bookings = nullptr;
    RoomLedgerSource *source = nullptr; // active stays and dues, following their stores
    ActiveOrderService *activeOrders = nullptr;
    RoomCheckoutFlow *checkout = nullptr;
    RoomScreenServices pages;         // the stay's orders page and the stay history
    std::function<QDateTime()> clock; // now, local; unset: the system clock

    std::function<QCoro::Task<bool>(QWidget *context, QString reason)> ownerPin;
    std::function<QCoro::Task<bool>(QWidget *context, QString title, QString message,
                                    QString confirmText)>
        confirm;
    std::function<QCoro::Task<std::optional<RoomBookingFormResult>>(
        QWidget *context, RoomModel room, std::optional<RoomBookingModel> stay)>
        bookingDialog;
    std::function<QCoro::Task<std::optional<AddRoomResult>>(QWidget *context,
                                                            std::optional<RoomModel> room)>
        roomDialog;
    std::function<QCoro::Task<std::optional<RoomDateRange>>(
        QWidget *context, QDateTime first, std::optional<RoomDateRange> range, QDateTime last)>
        dateRangeDialog;
    std::function<QCoro::Task<std::optional<CheckoutDialogResult>>(
        QWidget *context, RoomBookingModel stay, CheckoutFigures figures)>
        checkoutDialog;
    // Opens the order on the Billing tab; unset: the order is started but nothing opens.
    std::function<QCoro::Task<>(RestaurantOrder order)> openOrder;
};

// The Rooms tab: the status chips and buttons, the filter bar, the ledger of every room by wing
// and, beside it, the actions panel of the selected room. Every change of a room, a stay or a
// running order redraws it once per turn of the event loop.
//
// Each action reads its room and stay when it runs and again after every dialog and PIN, and
// works on those fresh records; when the room has gone or its stay has ended meanwhile it stops
// with "Room <n> changed — nothing was saved".
class RoomDashboardScreen final : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto Title = "Room Manager";
    static constexpr auto NoRoomsLine = "No rooms yet — tap Add Room to create one.";
    static constexpr auto NoMatchLine = "No rooms match your filters.";
    static constexpr auto RenumberRefusal =
        "Can't renumber a room with an active booking or order — check out first";
    static constexpr auto RoomServiceFailed =
        "Could not start a room-service order. Please try again.";

    using Groups = QList<QPair<QString, QList<RoomModel>>>;

    explicit RoomDashboardScreen(RoomDashboardDependencies deps = {}, QWidget *parent = nullptr);
    ~RoomDashboardScreen() override;

    void setClock(std::function<QDateTime()> clock);

    // --- state
    [[nodiscard]] std::optional<QString> selectedRoomNumber() const { return m_selected; }
    [[nodiscard]] QString searchText() const { return m_searchText; }
    [[nodiscard]] std::optional<RoomStatus> statusFilter() const { return m_statusFilter; }
    [[nodiscard]] std::optional<RoomDateRange> dateRange() const { return m_dateRange; }
    [[nodiscard]] bool arrivingToday() const { return m_arrivingToday; }
    [[nodiscard]] bool departingToday() const { return m_departingToday; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] bool hasActiveFilters() const;

    void select(const QString &roomNumber);
    void clearSelection();
    // A status chip's tap: that status becomes the filter, or the filter goes when it was it.
    void toggleStatusFilter(RoomStatus status);
    void setDateRange(std::optional<RoomDateRange> range);
    void setArrivingToday(bool on);
    void setDepartingToday(bool on);
    void clearFilters();

    // --- what is drawn
    [[nodiscard]] Groups filteredGrouped() const;
    [[nodiscard]] bool roomMatchesFilters(const RoomModel &room) const;
    [[nodiscard]] QList<RoomActionItem>
    roomActionsFor(const RoomModel &room, const std::optional<RoomBookingModel> &stay);
    // Whether the time falls on today's local date.
    [[nodiscard]] static bool isToday(const QDateTime &time, const QDateTime &now);

    [[nodiscard]] RoomLedger *ledger() const { return m_ledger; }
    [[nodiscard]] RoomActionsPanel *panel() const { return m_panel; }
    [[nodiscard]] QLabel *emptyLine() const { return m_empty; }
    [[nodiscard]] QLineEdit *searchField() const;
    [[nodiscard]] bool showsSearchClear() const;
    [[nodiscard]] QList<StatFilterChip *> statusChips() const;
    [[nodiscard]] FilterIconButton *dateButton() const { return m_dateButton; }
    [[nodiscard]] ToggleChip *arrivingToggle() const { return m_arriving; }
    [[nodiscard]] ToggleChip *departingToggle() const { return m_departing; }
    [[nodiscard]] ClearFiltersButton *clearFiltersButton() const { return m_clear; }
    [[nodiscard]] FlatBarButton *addRoomButton() const { return m_addRoom; }
    [[nodiscard]] FlatBarButton *historyButton() const { return m_history; }
    [[nodiscard]] FlatBarButton *refreshButton() const { return m_refresh; }
    [[nodiscard]] LoadingOverlay *busyOverlay() const { return m_overlay; }

    // Draws the chips, the ledger and the panel from the stores now.
    void redraw();

    // --- the actions; each completes when it has ended, whatever the outcome
    QCoro::Task<> bookRoom(RoomModel room);
    QCoro::Task<> checkIn(RoomBookingModel stay);
    QCoro::Task<> checkOut(RoomBookingModel stay, RoomModel room);
    QCoro::Task<> orderRoomService(RoomModel room);
    void viewOrders(const RoomModel &room, const RoomBookingModel &stay);
    QCoro::Task<> cancelBooking(RoomBookingModel stay);
    QCoro::Task<> editBooking(RoomModel room, RoomBookingModel stay);
    void markAvailable(const RoomModel &room);
    QCoro::Task<> editRoomDetails(RoomModel room);
    QCoro::Task<> deleteRoom(RoomModel room);
    QCoro::Task<> showAddRoomDialog();
    void openHistory();
    QCoro::Task<> pickDateRange();

    void showMessage(const QString &message, ToastType type = ToastType::info);

    // --- what the check-out flow draws on (through a link that knows when the screen is gone)
    void setBusy(bool busy);
    void showToast(ToastType type, const QString &message);
    QCoro::Task<std::optional<CheckoutDialogResult>>
    showCheckoutDialog(const RoomBookingModel &booking, const CheckoutFigures &figures);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader();
    void applyColors();
    QWidget *buildFilterBar();
    void scheduleRedraw();
    void redrawFilterBar();
    void run(QCoro::Task<> task);
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] std::optional<RoomBookingModel> activeStayOf(const QString &roomNumber) const;
    // The room as stored now; none, after the message, when it has gone.
    [[nodiscard]] std::optional<RoomModel> freshRoom(const QString &roomNumber);
    // The stay as stored now; none, after the message, when it has gone or ended (for
    // bookedOnly, when it is no longer booked).
    [[nodiscard]] std::optional<RoomBookingModel> freshStay(const RoomBookingModel &stay,
                                                            bool bookedOnly = false);
    void reportChanged(const QString &roomNumber);

    RoomService &rooms() const;
    RoomBookingService &bookings() const;
    RoomLedgerSource &source() const;
    ActiveOrderService &activeOrders() const;
    RoomCheckoutFlow &checkoutFlow();

    RoomDashboardDependencies m_deps;
    std::shared_ptr<RoomCheckoutFlow> m_ownFlow;

    bool m_busy = false;
    std::optional<QString> m_selected;
    QString m_searchText;
    std::optional<RoomStatus> m_statusFilter;
    std::optional<RoomDateRange> m_dateRange;
    bool m_arrivingToday = false;
    bool m_departingToday = false;
    bool m_redrawQueued = false;
    bool m_clearing = false;

    QWidget *m_header = nullptr;
    QScrollArea *m_chipArea = nullptr;
    QScrollArea *m_filterArea = nullptr;
    QWidget *m_chipStrip = nullptr;
    QList<QPair<RoomStatus, StatFilterChip *>> m_chips;
    FlatBarButton *m_refresh = nullptr;
    FlatBarButton *m_history = nullptr;
    FlatBarButton *m_addRoom = nullptr;
    RoomSearchField *m_search = nullptr;
    QAction *m_clearSearch = nullptr;
    FilterIconButton *m_dateButton = nullptr;
    ToggleChip *m_arriving = nullptr;
    ToggleChip *m_departing = nullptr;
    ClearFiltersButton *m_clear = nullptr;
    RoomLedger *m_ledger = nullptr;
    RoomActionsPanel *m_panel = nullptr;
    QLabel *m_empty = nullptr;
    QStackedLayout *m_body = nullptr;
    LoadingOverlay *m_overlay = nullptr;
};
