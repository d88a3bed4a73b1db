/*
 * Decides which home areas a staff member may open. The option table feeds visibleOptions(), which
 * hides the rooms area while the hotel module is off. allowedTabsFor() tries the owner, then staff
 * membership, then an explicit list, and last the role's defaults.
 */
#include "features/staff/nav_permission_options.h"

#include "features/settings/settings_service.h"
#include "features/staff/staff_dependencies.h"

using namespace Qt::StringLiterals;

const QList<NavPermissionOption> &NavPermissions::allOptions()
{
    static const QList<NavPermissionOption> options{
        {Tables, u"Tables"_s, 0xeac6},        // table_restaurant
        {ActiveOrders, u"Active Orders"_s, 0xef6e}, // receipt_long
        {Kitchen, u"Kitchen"_s, 0xeb47},      // kitchen
        {Menu, u"Menu"_s, 0xe561},            // restaurant_menu
        {History, u"History"_s, 0xe889},      // history
        {Reports, u"Reports"_s, 0xe26b},      // bar_chart
        {Operations, u"Operations"_s, 0xe85d}, // assignment
        {Rooms, u"Rooms"_s, 0xe53a},          // hotel
        {Settings, u"Settings"_s, 0xe8b8},    // settings
    };
    return options;
}

QList<NavPermissionOption> NavPermissions::visibleOptions()
{
    const bool hotel = StaffDependencies::settings().getSettings().hotelModuleEnabled;
    QList<NavPermissionOption> out;
    for (const NavPermissionOption &o : allOptions()) {
        // The rooms area alone depends on the module; the others pass whatever its state.
        if (o.id != Rooms || hotel)
            out.append(o);
    }
    return out;
}

QList<int> NavPermissions::defaultTabsFor(StaffRole role)
{
    switch (role) {
    case StaffRole::manager:
        return {ActiveOrders, Tables, Rooms, Menu, History, Reports, Settings, Kitchen,
                Operations};
    case StaffRole::cashier:
        return {ActiveOrders, Tables, Rooms, Menu, History};
    case StaffRole::waiter:
        return {ActiveOrders, Tables, Rooms};
    case StaffRole::kitchenStaff:
        return {ActiveOrders, Kitchen};
    }
    // Reached for a role value that no case names: such a role gets no areas.
    return {};
}

QSet<int> NavPermissions::allowedTabsFor(const AppSettings &settings, const QString &staffName)
{
    // The owner's set follows the hotel module as saved in the current settings, not as given in
    // the `settings` argument: nine areas with it on, eight without.
    if (staffName.isEmpty()) {
        QSet<int> all;
        for (const NavPermissionOption &o : visibleOptions())
            all.insert(o.id);
        return all;
    }
    // Someone still active here after being taken off the staff list on another device has no
    // role any more: they get nothing, so every area asks for a PIN.
    if (!settings.cashiers.contains(staffName))
        return {};
    // Tests whether a list exists, not whether it has entries: an explicit empty list yields no
    // areas instead of falling back to the role's defaults.
    if (const std::optional<QList<int>> explicitList = settings.permissionsFor(staffName))
        return QSet<int>(explicitList->begin(), explicitList->end());
    // Taken as they stand, without the hotel module filter: a waiter gets 2, 7 and 10 whether the
    // module is on or off.
    const QList<int> defaults = defaultTabsFor(settings.roleFor(staffName));
    return QSet<int>(defaults.begin(), defaults.end());
}
