/*
 * Checks which areas of the app a user gets: the options visible with the hotel module off and on,
 * the default tabs of each role, and the allowed areas for a given name. The first two are
 * compared as lists because their order counts, the last as sets because it does not.
 */
#include "features/staff/nav_permission_options.h"
#include "staff_fixture.h"

using namespace Qt::StringLiterals;

namespace {

class NavPermissionsTest : public StaffFixture
{
};

QList<int> ids(const QList<NavPermissionOption> &options)
{
    QList<int> out;
    for (const NavPermissionOption &o : options)
        out << o.id;
    return out;
}

// Lets the case table write its expected ids in braces; set({}) gives the empty set.
QSet<int> set(std::initializer_list<int> v)
{
    return QSet<int>(v);
}

} // namespace

TEST_F(NavPermissionsTest, VisibleAreasFollowTheHotelModule)
{
    EXPECT_EQ(ids(NavPermissions::visibleOptions()), (QList<int>{7, 2, 8, 3, 4, 5, 9, 6}));
    change([](AppSettings &s) { s.hotelModuleEnabled = true; });
    const QList<NavPermissionOption> all = NavPermissions::visibleOptions();
    EXPECT_EQ(ids(all), (QList<int>{7, 2, 8, 3, 4, 5, 9, 10, 6}));
    QStringList labels;
    for (const NavPermissionOption &o : all)
        labels << o.label;
    EXPECT_EQ(labels, (QStringList{u"Tables"_s, u"Active Orders"_s, u"Kitchen"_s, u"Menu"_s,
                                   u"History"_s, u"Reports"_s, u"Operations"_s, u"Rooms"_s,
                                   u"Settings"_s}));
}

TEST_F(NavPermissionsTest, RoleDefaultsInStoredOrder)
{
    // The defaults depend on the role alone, so 10, Rooms, appears here although the hotel module
    // is off.
    EXPECT_EQ(NavPermissions::defaultTabsFor(StaffRole::manager),
              (QList<int>{2, 7, 10, 3, 4, 5, 6, 8, 9}));
    EXPECT_EQ(NavPermissions::defaultTabsFor(StaffRole::cashier), (QList<int>{2, 7, 10, 3, 4}));
    EXPECT_EQ(NavPermissions::defaultTabsFor(StaffRole::waiter), (QList<int>{2, 7, 10}));
    EXPECT_EQ(NavPermissions::defaultTabsFor(StaffRole::kitchenStaff), (QList<int>{2, 8}));
}

TEST_F(NavPermissionsTest, AllowedAreasPerUser)
{
    AppSettings s = settings->getSettings();
    s.cashiers = {u"Asha"_s, u"Ravi"_s, u"Meena"_s, u"Kiran"_s, u"Dev"_s};
    // Meena is a cashier without a role, and Gone has a role without being in the cashier list.
    s.cashierRoles = {{u"Asha"_s, StaffRole::waiter},
                      {u"Ravi"_s, StaffRole::cashier},
                      {u"Kiran"_s, StaffRole::kitchenStaff},
                      {u"Dev"_s, StaffRole::waiter},
                      {u"Gone"_s, StaffRole::waiter}};
    // Dev's list is present but empty, which differs from Asha, who has no list and gets the
    // waiter default.
    s.staffPermissions = {{u"Dev"_s, {}}, {u"Ravi"_s, {10, 5}}};
    struct Case
    {
        const char *who;
        QString name;
        QSet<int> allowed;
    };
    // An empty name means the owner. Gone gets nothing despite the waiter role, so being in the
    // cashier list counts before the role does.
    const Case cases[] = {
        {"owner: every visible area", u""_s, set({7, 2, 8, 3, 4, 5, 9, 6})},
        {"waiter default", u"Asha"_s, set({2, 7, 10})},
        {"explicit list unchanged, Rooms kept with hotel off", u"Ravi"_s, set({10, 5})},
        {"no role entry: manager default", u"Meena"_s, set({2, 7, 10, 3, 4, 5, 6, 8, 9})},
        {"kitchen default", u"Kiran"_s, set({2, 8})},
        {"explicit empty list: nothing", u"Dev"_s, set({})},
        {"removed on another device: nothing", u"Gone"_s, set({})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NavPermissions::allowedTabsFor(s, c.name), c.allowed) << c.who;
}
