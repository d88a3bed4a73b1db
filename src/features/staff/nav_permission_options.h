#pragma once

#include "core/enums/enums.h"
#include "models/app_settings.h"

#include <QList>
#include <QSet>
#include <QString>

// One home area a staff member may be allowed: the home tab number, its label and its icon (a
// Material icon code point; the screens draw it).
struct NavPermissionOption
{
    int id = 0;
    QString label;
    char16_t icon = 0;
    friend bool operator==(const NavPermissionOption &, const NavPermissionOption &) = default;
};

// The home areas access is decided for (Billing, tab 1, is always open), the default area set of
// each staff role, and the areas a named user may open. Every call reads the settings current at
// that moment.
class NavPermissions final
{
public:
    NavPermissions() = delete;

    static constexpr int Tables = 7;
    static constexpr int ActiveOrders = 2;
    static constexpr int Kitchen = 8;
    static constexpr int Menu = 3;
    static constexpr int History = 4;
    static constexpr int Reports = 5;
    static constexpr int Operations = 9;
    static constexpr int Rooms = 10;
    static constexpr int Settings = 6;

    // Every area, in the order areas are offered.
    [[nodiscard]] static const QList<NavPermissionOption> &allOptions();
    // allOptions, without Rooms unless the hotel module is on.
    [[nodiscard]] static QList<NavPermissionOption> visibleOptions();
    // The role's default areas in their stored order.
    [[nodiscard]] static QList<int> defaultTabsFor(StaffRole role);
    // What the named user may open; the empty name is the owner (every visible area). A member
    // with an explicit list gets that list; else the role's default set.
    [[nodiscard]] static QSet<int> allowedTabsFor(const AppSettings &settings,
                                                  const QString &staffName);
};
