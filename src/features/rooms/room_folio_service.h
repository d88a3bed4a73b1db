#pragma once

#include "core/enums/enums.h"
#include "core/theme/app_semantic_colors.h"
#include "models/app_settings.h"
#include "models/order_summary.h"
#include "models/restaurant_order.h"
#include "models/room_booking_model.h"

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class OrderRepository;
class OrderStorageService;
class ProductService;
class RoomService;
class TableService;
class VendorDataPush;

// The label and colour a room order's status is shown with.
struct RoomOrderStatusInfo
{
    QString label;
    QColor color;
};

// The operations on one entry of a stay's folio: an order map in the running-order form as the
// cloud account lists it (or a running order's own map), possibly with "voided" set.
//
// markFolioOrderPaid is the second writer of the paid-order history record (the first is
// checkout): it pushes the order to the cloud as paid, files the paid record, takes its lines out
// of tracked stock the first time the order is filed as paid, settles the running order and
// releases its rooms. Local store work only: the steps are plain calls, each failure propagates
// and leaves the earlier steps done.
class RoomFolioService final
{
public:
    using Clock = std::function<QDateTime()>;          // now (local)
    using SettingsSource = std::function<AppSettings()>; // the current settings

    static RoomFolioService &instance();
    // Null products and push: the process-wide ones.
    RoomFolioService(OrderRepository &orders, OrderStorageService &history, TableService &tables,
                     RoomService &rooms, ProductService *products = nullptr,
                     VendorDataPush *cloud = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setSettingsSource(SettingsSource source) { m_settings = std::move(source); }

    // Throws AppException, before anything changes, for an entry without a text "orderId", and
    // on a till restored and not downloaded since (RestoreGate).
    void markFolioOrderPaid(const QJsonObject &folioOrder, PaymentMethod method);
    // The order's attendant becomes this name: saved when the order is held here, else pushed.
    void setRoomOrderAttendant(const QJsonObject &folioOrder, const QString &attendant);

    // Whether the history already holds the order, in any month (settled, voided or cancelled
    // since the folio was read): paying it again would file and push it twice and replace the
    // stored record. False without a text "orderId".
    [[nodiscard]] bool isHeldInHistory(const QJsonObject &folioOrder) const;

    // How the history holds an order; none when no month holds a record under the id. A record
    // that cannot be read counts as settled: it is never replaced either.
    enum class FiledState { settled, voided, cancelled };
    [[nodiscard]] std::optional<FiledState> filedState(const QString &orderId) const;

    // The order an entry stands for: the running order held here under its id, else the entry
    // itself read as a running order. Throws AppException without a text "orderId".
    [[nodiscard]] RestaurantOrder resolveOrder(const QJsonObject &folioOrder) const;

    // What an entry stands for in the stay's bill: an open order, what Mark Paid would collect
    // for it now (a running order's copy at the account carries no final total yet); a closed
    // one, what it was billed.
    [[nodiscard]] double amountOf(const QJsonObject &folioOrder) const;

    // Files what a check-out collects for the room itself as a paid record of the history, under
    // roomChargeId(booking), so that the day's takings, the payment totals and the drawer count
    // hold it beside the stay's orders: one line (the nights at the stay's rate) and one payment
    // by the method of the whole rupees collected, the paise left in the round-off as on a bill.
    // Nothing for a charge of 0. Joins the caller's open step.
    void fileRoomCharge(const RoomBookingModel &booking, double charge, int nights,
                        PaymentMethod method, const QDateTime &now);
    // The history id of a stay's room charge.
    [[nodiscard]] static QString roomChargeId(const QString &bookingId);
    [[nodiscard]] static bool isRoomChargeId(const QString &orderId);

    // The paid-order record filed for the order (keys as the history reads them).
    [[nodiscard]] static QJsonObject buildPaidRecord(const RestaurantOrder &order,
                                                     const OrderSummary &summary,
                                                     const AppSettings &settings,
                                                     PaymentMethod method, const QDateTime &now);

private:
    [[nodiscard]] static QString orderIdOf(const QJsonObject &folioOrder);
    ProductService &products() const;
    VendorDataPush &cloud() const;

    OrderRepository *m_orders;
    OrderStorageService *m_history;
    TableService *m_tables;
    RoomService *m_rooms;
    ProductService *m_products;
    VendorDataPush *m_cloud;
    Clock m_clock;
    SettingsSource m_settings;
};

// False for a voided entry and for the statuses paid and cancelled (any letter case); true for
// anything else, a missing status included.
[[nodiscard]] bool isRoomOrderOpen(const QJsonObject &order);
// VOIDED, PAID, CANCELLED, the status upper-cased, or PENDING; in the error, success or warning
// colour.
[[nodiscard]] RoomOrderStatusInfo resolveRoomOrderStatus(const QJsonObject &order,
                                                         const AppSemanticColors &colors);
// "05/03/2025 14:07" in local time; "—" for no text; text that is not a time comes back as it is.
[[nodiscard]] QString formatRoomOrderTimestamp(const std::optional<QString> &text);
// "room_service" -> "Room Service"; no or blank text gives the fallback.
[[nodiscard]] QString humanizeRoomOrderField(const std::optional<QString> &text,
                                             const QString &fallback = QStringLiteral("Room Service"));
