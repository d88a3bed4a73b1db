#pragma once

#include "core/enums/enums.h"
#include "design/icons/app_icons.h"

#include <QColor>
#include <QDateTime>
#include <QString>

struct RestaurantOrder;

// The overdue rule and the label and colour of every order status, shared by the active-orders
// board, its tiles and rows, the details sheet and the kitchen cards.
class OrderStatusTheme final
{
public:
    OrderStatusTheme() = delete;

    static constexpr qint64 overdueAfterMs = 30LL * 60 * 1000;
    // What an order's timer counts from: the moment its first kitchen ticket reached the
    // kitchen, or its creation while it has had none.
    [[nodiscard]] static QDateTime timedFrom(const RestaurantOrder &order);
    // 30 minutes or more since timedFrom.
    [[nodiscard]] static bool isOverdue(const RestaurantOrder &order, const QDateTime &now);
    [[nodiscard]] static QString labelFor(OrderStatus status);
    [[nodiscard]] static QColor colorFor(OrderStatus status);
};

// The order-type colours, badges and icons of the running-order screens.
namespace OrderTypeLook {

// Each is a deeper shade on light surfaces, where every one reads at 4.5:1; `forceBright` (the
// details sheet and the kitchen card) asks for takeaway's bright amber, which only the dark
// theme can carry.
[[nodiscard]] QColor colorFor(OrderType type, bool forceBright = false);
[[nodiscard]] QString badgeLabel(OrderType type); // "DINE-IN", "TAKEAWAY", ...
[[nodiscard]] AppIcon iconFor(OrderType type);

} // namespace OrderTypeLook

// Icons of the board, tiles and sheet (Material Icons code points).
namespace BoardIcons {
inline constexpr AppIcon receipt{0xe8b0};
inline constexpr AppIcon receiptLong{0xef6e};
inline constexpr AppIcon kitchen{0xeb47};
inline constexpr AppIcon bell{0xe7f4};
inline constexpr AppIcon taskDone{0xe2e6};
inline constexpr AppIcon searchOff{0xea76};
inline constexpr AppIcon search{0xe8b6};
inline constexpr AppIcon close{0xe5cd};
inline constexpr AppIcon restaurant{0xe56c};
inline constexpr AppIcon takeout{0xea74};
inline constexpr AppIcon scooter{0xeb28};
inline constexpr AppIcon roomService{0xeb49};
inline constexpr AppIcon print{0xe8ad};
inline constexpr AppIcon checkCircle{0xe86c};
inline constexpr AppIcon payments{0xef63};
inline constexpr AppIcon arrowForward{0xe5c8};
inline constexpr AppIcon truck{0xe558};
inline constexpr AppIcon editNote{0xe745};
inline constexpr AppIcon eye{0xe8f4};
inline constexpr AppIcon moreVert{0xe5d4};
inline constexpr AppIcon twoWheeler{0xe9f9};
inline constexpr AppIcon comment{0xe0ca};
inline constexpr AppIcon warning{0xe002};
inline constexpr AppIcon schedule{0xe8b5};
inline constexpr AppIcon shoppingBag{0xf1cc};
inline constexpr AppIcon location{0xe0c8};
inline constexpr AppIcon hotel{0xe53a};
inline constexpr AppIcon items{0xe896}; // a list
inline constexpr AppIcon board{0xe8f0}; // columns
inline constexpr AppIcon ledger{0xe8ef}; // rows
} // namespace BoardIcons
