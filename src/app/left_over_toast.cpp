/*
 * Turns the keptApart signal of LeftOverLines into a warning toast. follow() makes the connection,
 * and text() words each message from the closed bill and the bill that now holds the dishes.
 */
#include "app/left_over_toast.h"

#include "design/dialogs/scaled_app_toast.h"
#include "features/orders/left_over_lines.h"
#include "features/tables/order_merge.h"
#include "models/restaurant_order.h"

#include <QWidget>

using namespace Qt::StringLiterals;

namespace LeftOverToast {

QString text(const RestaurantOrder &from, const RestaurantOrder &on)
{
    const OrderContext &at = from.context;
    QString place = u"The"_s;
    // A room service order without a room number falls through to the table number, and with
    // neither the sentence starts "The bill".
    if (at.type == OrderType::roomService && at.roomNo && !at.roomNo->isEmpty())
        place = u"Room %1's"_s.arg(*at.roomNo);
    else if (at.tableNo && !at.tableNo->isEmpty())
        place = u"Table %1's"_s.arg(*at.tableNo);
    int dishes = 0;
    // Quantities count, not lines: lines of 2 and 1 make "3 dishes".
    for (const CartItem &line : on.items)
        dishes += line.qty;
    if (on.orderId == OrderMerge::keptApartId(from.orderId))
        return u"%1 bill %2 was closed on another device without %3 that a till restored from "
               "an older backup had forgotten: %4 on bill %5 of %6own — collect or cancel it"_s.arg(
                   place, from.orderId, dishes == 1 ? u"1 dish"_s : u"%1 dishes"_s.arg(dishes),
                   dishes == 1 ? u"it is"_s : u"they are"_s, on.orderId,
                   dishes == 1 ? u"its "_s : u"their "_s);
    // The %6 value ends in its own space, so "%6own" reads "its own" or "their own".
    return u"%1 bill %2 was closed on another device without %3 added here: %4 on bill %5 of "
           "%6own — collect or cancel it"_s.arg(
               place, from.orderId,
               dishes == 1 ? u"1 dish"_s : u"%1 dishes"_s.arg(dishes),
               dishes == 1 ? u"it is"_s : u"they are"_s, on.orderId,
               dishes == 1 ? u"its "_s : u"their "_s);
}

void follow(QWidget *window, LeftOverLines *lines)
{
    LeftOverLines &service = lines ? *lines : LeftOverLines::instance();
    // The window is the connection's context, so the captured pointer is not used after the window
    // is gone.
    QObject::connect(&service, &LeftOverLines::keptApart, window,
                     [window](const RestaurantOrder &from, const RestaurantOrder &on) {
                         ScaledAppToast::show(window, text(from, on), ToastType::warning);
                     });
}

} // namespace LeftOverToast
