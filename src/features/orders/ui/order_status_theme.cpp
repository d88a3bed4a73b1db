#include "features/orders/ui/order_status_theme.h"

#include "design/theme/app_theme_context.h"
#include "models/restaurant_order.h"

using namespace Qt::StringLiterals;

QDateTime OrderStatusTheme::timedFrom(const RestaurantOrder &order)
{
    // A bill opened long before its ticket is not late in the kitchen.
    return order.preparingSince && order.preparingSince->isValid() ? *order.preparingSince
                                                                   : order.createdAt;
}

bool OrderStatusTheme::isOverdue(const RestaurantOrder &order, const QDateTime &now)
{
    return timedFrom(order).msecsTo(now) >= overdueAfterMs;
}

QString OrderStatusTheme::labelFor(OrderStatus status)
{
    switch (status) {
    case OrderStatus::open: return u"Order placed"_s;
    case OrderStatus::billed: return u"Awaiting payment"_s;
    case OrderStatus::preparing: return u"Being prepared"_s;
    case OrderStatus::ready: return u"Ready to serve"_s;
    case OrderStatus::served: return u"Served"_s;
    case OrderStatus::completed: return u"Collected"_s;
    case OrderStatus::dispatched: return u"Dispatched"_s;
    case OrderStatus::paid: return u"Paid"_s;
    case OrderStatus::cancelled: return u"Cancelled"_s;
    }
    return {};
}

QColor OrderStatusTheme::colorFor(OrderStatus status)
{
    // Each status keeps its hue; the shade is the one that reads as text at 4.5:1 on the theme's
    // cards and on the status's own pale tag.
    const bool dark = AppThemeContext::isDarkMode();
    const auto shade = [dark](QRgb light, QRgb onDark) {
        return QColor::fromRgb(dark ? onDark : light);
    };
    switch (status) {
    case OrderStatus::open: return AppThemeContext::semanticColors().warning;
    case OrderStatus::billed: return shade(0xFF006C62, 0xFF00B4A3);
    case OrderStatus::preparing: return shade(0xFF0962A9, 0xFF47A8F5);
    case OrderStatus::ready: return shade(0xFF2F6D32, 0xFF53B457);
    case OrderStatus::served:
    case OrderStatus::completed:
    case OrderStatus::dispatched: return shade(0xFF9B27AE, 0xFFD581E3);
    case OrderStatus::paid: return shade(0xFF616161, 0xFFA2A2A2);
    case OrderStatus::cancelled: return shade(0xFFBA160A, 0xFFF7786F);
    }
    return shade(0xFF616161, 0xFFA2A2A2);
}

namespace OrderTypeLook {

QColor colorFor(OrderType type, bool /*forceBright*/)
{
    // On light surfaces each hue takes the shade that reads as text at 4.5:1 on the cards and on
    // its own pale chip, as the status colours do.
    const bool dark = AppThemeContext::isDarkMode();
    const auto shade = [dark](QRgb light, QRgb onDark) {
        return QColor::fromRgb(dark ? onDark : light);
    };
    switch (type) {
    case OrderType::dineIn: return shade(0xFF0962A9, 0xFF47A8F5);
    case OrderType::quickBill:
        // Bright amber reads 1.5:1 on a light card: the bright look is the dark theme's.
        return shade(0xFF8A5100, 0xFFFFC107);
    case OrderType::delivery: return shade(0xFF006C62, 0xFF00B4A3);
    case OrderType::roomService: return shade(0xFF9A4A00, 0xFFFF9800);
    }
    return shade(0xFF0962A9, 0xFF47A8F5);
}

QString badgeLabel(OrderType type)
{
    switch (type) {
    case OrderType::dineIn: return u"DINE-IN"_s;
    case OrderType::quickBill: return u"TAKEAWAY"_s;
    case OrderType::delivery: return u"DELIVERY"_s;
    case OrderType::roomService: return u"ROOM SERVICE"_s;
    }
    return {};
}

AppIcon iconFor(OrderType type)
{
    switch (type) {
    case OrderType::dineIn: return BoardIcons::restaurant;
    case OrderType::quickBill: return BoardIcons::takeout;
    case OrderType::delivery: return BoardIcons::scooter;
    case OrderType::roomService: return BoardIcons::roomService;
    }
    return BoardIcons::restaurant;
}

} // namespace OrderTypeLook
