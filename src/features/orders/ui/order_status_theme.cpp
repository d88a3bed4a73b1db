#include "features/orders/ui/order_status_theme.h"

#include "design/theme/app_theme_context.h"
#include "models/restaurant_order.h"

using namespace Qt::StringLiterals;

bool OrderStatusTheme::isOverdue(const RestaurantOrder &order, const QDateTime &now)
{
    return order.createdAt.msecsTo(now) >= overdueAfterMs;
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
    switch (status) {
    case OrderStatus::open: return QColor(0xFFE3A04F);
    case OrderStatus::billed: return QColor(0xFF009688);
    case OrderStatus::preparing: return QColor(0xFF2196F3);
    case OrderStatus::ready: return QColor(0xFF4CAF50);
    case OrderStatus::served:
    case OrderStatus::completed:
    case OrderStatus::dispatched: return QColor(0xFF9C27B0);
    case OrderStatus::paid: return QColor(0xFF757575);
    case OrderStatus::cancelled: return QColor(0xFFF44336);
    }
    return QColor(0xFF757575);
}

namespace OrderTypeLook {

QColor colorFor(OrderType type, bool forceBright)
{
    switch (type) {
    case OrderType::dineIn: return QColor(0xFF2196F3);
    case OrderType::quickBill:
        return forceBright || AppThemeContext::isDarkMode() ? QColor(0xFFFFC107)
                                                            : QColor(0xFFFF8F00);
    case OrderType::delivery: return QColor(0xFF009688);
    case OrderType::roomService: return QColor(0xFFFF9800);
    }
    return QColor(0xFF2196F3);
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
