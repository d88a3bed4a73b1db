#pragma once

#include "models/restaurant_order.h"

#include <QJsonObject>

#include <optional>

// Whether a paid copy of a bill from elsewhere shows the bill paid as this till holds it: its
// payments cover the least the bill comes to here (before GST, its discount and service charge
// applied), that is its own lines and, while the bill still runs here, what the running copy
// holds that the paid copy counted as on the bill. Units the paid copy never saw are no part of
// it (they stay with their sitting); a paid copy that counts no units proves nothing, so the
// whole bill running here is owed.
//
// The one rule for both: a paid copy closes a running bill only when it covers it (OrderMerge),
// and the history files no paid copy as revenue that does not cover the bill running here.
namespace PaidCopyCover {

[[nodiscard]] bool covers(const RestaurantOrder &paid,
                          const std::optional<RestaurantOrder> &runningHere);

// A closed copy as the account lists it, read for covers(): its lines, their units, its tenders,
// discount and service charge. Lines and tenders that cannot be read count as none.
[[nodiscard]] RestaurantOrder read(const QJsonObject &map);

} // namespace PaidCopyCover
