/*
 * Takes one settings screen per theme through its wide, search, narrow and delete-dialog states
 * and saves a picture after each. The settings are filled once before the loop because both passes
 * share them, while the screen is opened and destroyed within each pass. The steps build on each
 * other: the narrow shots need the search cleared again, and the dialog shot needs the wide size
 * back.
 */
#include "features/settings/ui/settings_screen_fixture.h"

#include "core/theme/theme_controller.h"
#include "features/settings/ui/business_details_section.h"
#include "features/settings/ui/delete_account_dialog.h"

#include <QDir>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

class SettingsShots : public SettingsScreenFixture
{
};

} // namespace

// Not a test: renders the settings screen in the light and the dark theme as PNG files in
// KAVREL_SHOT_DIR. Run it on purpose with --gtest_also_run_disabled_tests
// --gtest_filter='*SettingsShots*'.
TEST_F(SettingsShots, DISABLED_LightAndDark)
{
    const QString dir = qEnvironmentVariable("KAVREL_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set KAVREL_SHOT_DIR";
    // Saving a pixmap does not create folders, so the target has to exist before the first shot.
    QDir().mkpath(dir);
    change([](AppSettings &a) {
        a.email = u"ravi@spicehub.in"_s;
        a.ownerName = u"Ravi Kumar"_s;
        a.businessName = u"Spice Hub"_s;
        a.restaurantTagline = u"Pure veg since 1998"_s;
        a.address = u"12 MG Road, Camp, Pune 411001"_s;
        a.phone = u"9876543210"_s;
        a.helplineNumber = u"9123456780"_s;
        a.fssaiNumber = u"11223344556677"_s;
        a.gstin = u"27ABCDE1234F1Z5"_s;
        a.gstEnabled = true;
        a.gstRate = 5.0;
        a.serviceChargePercent = 10;
        a.upiVpaId = u"spicehub@okhdfcbank"_s;
        a.restaurantId = u"RST-20931"_s;
    });
    // Three hours before the fixture's clock, which the backup chip words as 3H AGO.
    lastBackup = clock.addSecs(-3 * 3600);
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        open(1440, 900);
        settle(20);
        screen->grab().save(dir + u"/settings_business_"_s + theme + u".png"_s);
        auto *business = qobject_cast<BusinessDetailsSection *>(screen->section());
        syncWait(business->handleEditButtonTap());
        settle(20);
        screen->grab().save(dir + u"/settings_business_form_"_s + theme + u".png"_s);
        for (const QString &entry : {u"Tax & GST"_s, u"Theme"_s, u"Account"_s, u"About"_s,
                                     u"Business Day"_s, u"Backup & Sync"_s}) {
            screen->selectEntry(entry);
            settle(20);
            // The copy is needed because remove() edits in place and entry is const. "Tax & GST"
            // in the dark theme becomes settings_TaxGST_dark.png.
            screen->grab().save(dir + u"/settings_"_s + QString(entry).remove(u' ').remove(u'&') +
                                u"_"_s + theme + u".png"_s);
        }
        screen->setSearchQuery(u"tax"_s);
        settle(5);
        screen->grab().save(dir + u"/settings_search_"_s + theme + u".png"_s);
        screen->setSearchQuery({});
        // 1000 lies below the 1024 at which the wide layout starts.
        screen->resize(1000, 820);
        screen->closeNarrowDetail();
        settle(20);
        screen->grab().save(dir + u"/settings_narrow_list_"_s + theme + u".png"_s);
        screen->selectEntry(u"Tax & GST"_s);
        settle(20);
        screen->grab().save(dir + u"/settings_narrow_tax_"_s + theme + u".png"_s);
        screen->resize(1440, 900);
        // Held, not waited for: the dialog has to stay open while its picture is taken.
        auto deleting = screen->confirmDeleteAccount();
        settle(20);
        if (auto *shell = openDialog<KavrelDialogShell>()) {
            shell->findChild<DeleteAccountDialog *>()->confirmField()->setText(u"DELE"_s);
            settle(10);
            shell->grab().save(dir + u"/settings_delete_dialog_"_s + theme + u".png"_s);
            shell->closeWithoutValue();
        }
        settle(10);
        screen.reset();
        settle(5);
    }
    // The controller is a singleton that outlives this test, so the dark theme of the last pass
    // would carry over.
    ThemeController::instance().setThemeMode(AppThemeMode::light);
}
