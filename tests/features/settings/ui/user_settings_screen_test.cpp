/*
 * Drives the settings screen through the shared fixture and checks which entries it lists, which
 * section it shows and how it lays itself out. Tests alter stored settings with change(), or the
 * clock, the backup time and the printer status directly, then read rows, chips and the section
 * back from the screen. The chosen entry and the shown one are checked apart, since role rules can
 * make them differ.
 */
#include "features/settings/ui/settings_screen_fixture.h"

#include "design/widgets/loading_overlay.h"
#include "features/printing/ui/live_receipt_preview.h"
#include "features/settings/ui/business_details_section.h"
#include "features/settings/ui/profile_section.h"
#include "features/settings/ui/settings_sections.h"
#include "features/settings/ui/tax_settings_section.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

namespace {

class UserSettingsScreenTest : public SettingsScreenFixture
{
protected:
    void TearDown() override
    {
        // The registry is static and outlives the fixture, so a section registered by one test
        // would otherwise still be there in the next.
        SettingsSections::reset();
        SettingsScreenFixture::TearDown();
    }
    // Titles in listed order, read anew on each call, so the result follows the current user and
    // search. It needs an open screen.
    QStringList listedTitles() const
    {
        QStringList titles;
        for (const auto &e : screen->listedEntries())
            titles << e.title;
        return titles;
    }
};

} // namespace

TEST_F(UserSettingsScreenTest, OpensOnBusinessDetailsBesideTheLivePreview)
{
    auto *s = open();
    // settingsKey() gives the living screen, and null once that screen is destroyed, as the end of
    // this test checks.
    EXPECT_EQ(UserSettingsScreen::settingsKey(), s);
    EXPECT_EQ(s->selectedTitle(), u"Business Details"_s);
    EXPECT_EQ(s->findChild<QLabel *>(u"settingsHeading"_s)->text(), u"Business Details"_s);
    EXPECT_NE(qobject_cast<BusinessDetailsSection *>(s->section()), nullptr);
    ASSERT_NE(s->livePreview(), nullptr);
    EXPECT_TRUE(s->livePreview()->isVisible());
    EXPECT_EQ(s->findChild<PrinterTestSection *>(), nullptr); // built only when chosen

    // A saved change reaches the preview.
    change([](AppSettings &a) { a.businessName = u"Chai Point"_s; });
    EXPECT_TRUE(s->livePreview()->receiptText().contains(u"Chai Point"_s));

    screen.reset();
    EXPECT_EQ(UserSettingsScreen::settingsKey(), nullptr);
}

TEST_F(UserSettingsScreenTest, ShowsOnlyAProgressIndicatorWhileLoading)
{
    UserSettingsDependencies deps = dependencies();
    // Long enough for the checks after settle() to run while loading is still on. The delay
    // travels in the dependencies, so this test builds the screen itself.
    deps.loadingDelay = std::chrono::milliseconds(2500);
    screen = std::make_unique<UserSettingsScreen>(nullptr, service.get(), deps);
    screen->resize(1400, 900);
    screen->show();
    settle();
    EXPECT_TRUE(screen->isLoading());
    EXPECT_FALSE(screen->findChild<QWidget *>(u"settingsWide"_s)->isVisible());
    // The wait ends as soon as loading does; 20000 ms is only the ceiling, well above the 2500 ms
    // delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 20000));
    EXPECT_TRUE(screen->findChild<QWidget *>(u"settingsWide"_s)->isVisible());
}

TEST_F(UserSettingsScreenTest, JumpsToThePrinterSection)
{
    auto *s = open();
    s->jumpToSection(u"printer"_s); // titles match exactly
    EXPECT_EQ(s->selectedTitle(), u"Business Details"_s);
    // Without an argument the jump goes to Printer.
    UserSettingsScreen::settingsKey()->jumpToSection();
    EXPECT_EQ(s->selectedTitle(), u"Printer"_s);
    ASSERT_NE(qobject_cast<PrinterTestSection *>(s->section()), nullptr);
    // A preview that is gone and one that is merely hidden both count as not shown.
    EXPECT_TRUE(s->livePreview() == nullptr || !s->livePreview()->isVisible());
    EXPECT_EQ(s->row(u"Printer"_s)->accessibleName(), u"Printer, selected"_s);

    // Back to Business Details with a click: the preview is beside it again.
    QTest::mouseClick(s->row(u"Business Details"_s), Qt::LeftButton);
    EXPECT_EQ(s->selectedTitle(), u"Business Details"_s);
    ASSERT_NE(s->livePreview(), nullptr);
    EXPECT_TRUE(s->livePreview()->isVisible());
}

TEST_F(UserSettingsScreenTest, StaffHideTheOwnerEntriesAndAChosenOneFallsBack)
{
    auto *s = open();
    // The receipts' name and GSTIN and the payee of the pay QR are the owner's too.
    const QStringList ownerOnly = {u"Business Details"_s, u"Tax & GST"_s,
                                   u"QR Ordering"_s,      u"Hotel Module"_s,
                                   u"Security & Audit"_s, u"Backup & Sync"_s};
    EXPECT_EQ(listedTitles().size(), 13);
    // An owner entry is chosen first so that the switch to staff has something to fall back from.
    s->selectEntry(u"Hotel Module"_s);
    EXPECT_EQ(s->shownTitle(), u"Hotel Module"_s);
    EXPECT_EQ(s->section()->objectName(), u"settingsEmptySection"_s) << "not registered yet";
    EXPECT_TRUE(s->row(u"Backup & Sync"_s)->showsOwnerBadge());

    // Selecting a cashier makes the session a staff one; an empty selectedCashier stands for the
    // owner.
    change([](AppSettings &a) {
        a.cashiers = {u"Ravi"_s};
        a.cashierRoles = {{u"Ravi"_s, StaffRole::cashier}};
        a.selectedCashier = u"Ravi"_s;
    });
    const QStringList listed = listedTitles();
    // The 13 entries the owner sees, less the six in ownerOnly.
    EXPECT_EQ(listed.size(), 7);
    for (const QString &title : ownerOnly) {
        EXPECT_FALSE(listed.contains(title)) << title.toStdString();
        // Hidden rows stay built, so row() can still return them.
        EXPECT_FALSE(s->row(title)->isVisible()) << title.toStdString();
    }
    // Hotel Module remains the chosen entry while another is shown. Business Day follows Business
    // Details and Tax & GST in the list, and both of those are now hidden.
    EXPECT_EQ(s->shownTitle(), u"Business Day"_s);
    EXPECT_EQ(qobject_cast<BusinessDetailsSection *>(s->section()), nullptr);
    // A jump to a hidden entry changes nothing: the section stays, and the earlier choice of Hotel
    // Module is kept for the owner's return.
    s->jumpToSection(u"Security & Audit"_s);
    EXPECT_EQ(s->shownTitle(), u"Business Day"_s);

    // The owner returns: the entry chosen before is shown again.
    change([](AppSettings &a) { a.selectedCashier.clear(); });
    EXPECT_EQ(s->shownTitle(), u"Hotel Module"_s);
}

TEST_F(UserSettingsScreenTest, SearchListsMatchingTitlesUnderTheirGroups)
{
    auto *s = open();
    // The query is trimmed and compared without regard to case, so all three forms find the same
    // single title.
    for (const QString &query : {u"tax"_s, u"  TAX "_s, u"Tax"_s}) {
        s->setSearchQuery(query);
        EXPECT_EQ(listedTitles(), QStringList{u"Tax & GST"_s}) << query.toStdString();
        EXPECT_EQ(s->shownGroupHeaders(), QStringList{u"BUSINESS"_s});
    }
    // Subtitles are not searched.
    s->setSearchQuery(u"receipts"_s);
    EXPECT_TRUE(listedTitles().isEmpty());
    // A group header is shown only while one of its entries matches.
    EXPECT_TRUE(s->shownGroupHeaders().isEmpty());
    EXPECT_EQ(s->shownTitle(), u"Business Details"_s) << "the chosen section stays";
    EXPECT_TRUE(s->section()->isVisible());

    // Typing in the field searches too.
    auto *field = s->findChild<QWidget *>(u"settingsWide"_s)->findChild<QLineEdit *>(u"settingsSearch"_s);
    // Both the field and the query are emptied, so the typed letters make up the whole query.
    field->clear();
    s->setSearchQuery({});
    // Real key events go to the field, so its own change signal has to carry the text to the
    // search.
    QTest::keyClicks(field, u"the"_s);
    EXPECT_EQ(listedTitles(), (QStringList{u"Theme"_s}));
    EXPECT_EQ(s->shownGroupHeaders(), QStringList{u"APPEARANCE"_s});
}

TEST_F(UserSettingsScreenTest, NarrowBelow1024WithABackArrow)
{
    // 1023 is the last narrow width; the resize to 1024 at the end reaches the first wide one.
    auto *s = open(1023);
    EXPECT_FALSE(s->isWide());
    auto *narrow = s->findChild<QStackedWidget *>(u"settingsNarrow"_s);
    EXPECT_TRUE(narrow->isVisible());
    // Page 0 of the stack is the list and page 1 the open section.
    EXPECT_EQ(narrow->currentIndex(), 0);
    EXPECT_NE(narrow->findChild<ProfileSection *>(), nullptr);
    EXPECT_FALSE(s->row(u"Business Details"_s)->isSelected()) << "the narrow list marks nothing";

    QTest::mouseClick(s->row(u"Tax & GST"_s), Qt::LeftButton);
    EXPECT_TRUE(s->narrowDetailOpen());
    EXPECT_EQ(narrow->currentIndex(), 1);
    EXPECT_EQ(s->findChild<QLabel *>(u"settingsNarrowTitle"_s)->text(), u"Tax & GST"_s);
    EXPECT_NE(qobject_cast<TaxSettingsSection *>(s->section()), nullptr);
    EXPECT_TRUE(s->section()->isVisible());
    EXPECT_TRUE(s->livePreview() == nullptr || !s->livePreview()->isVisible());
    QTest::mouseClick(s->findChild<QAbstractButton *>(u"settingsBack"_s), Qt::LeftButton);
    EXPECT_FALSE(s->narrowDetailOpen());
    EXPECT_EQ(narrow->currentIndex(), 0);

    // The printer cell's jump opens the Printer section directly.
    s->jumpToSection();
    EXPECT_EQ(narrow->currentIndex(), 1);
    EXPECT_NE(qobject_cast<PrinterTestSection *>(s->section()), nullptr);

    // Widening moves the open section beside the sidebar.
    s->resize(1024, 900);
    settle();
    EXPECT_TRUE(s->isWide());
    EXPECT_TRUE(s->findChild<QWidget *>(u"settingsWide"_s)->isVisible());
    EXPECT_TRUE(s->section()->isVisible());
    // The sidebar marks the open entry again, although the narrow list marked none.
    EXPECT_TRUE(s->row(u"Printer"_s)->isSelected());
}

TEST_F(UserSettingsScreenTest, RelativeTimesOfTheBackupChip)
{
    const QDateTime now(QDate(2026, 12, 15), QTime(12, 0));
    // Units are whole and rounded down: 61 s gives 1M, 23 h 59 min gives 23H, and 13 days give 1W
    // because the second week is not yet full.
    const struct
    {
        // A negative value lies after now, and -30 still reads JUST NOW.
        qint64 secondsAgo;
        const char16_t *text;
    } cases[] = {
        {-30, u"JUST NOW"},
        {59, u"JUST NOW"},
        {61, u"1M AGO"},
        {5 * 60, u"5M AGO"},
        {23 * 3600 + 59 * 60, u"23H AGO"},
        {6 * 86400 + 23 * 3600, u"6D AGO"},
        {7 * 86400, u"1W AGO"},
        {13 * 86400, u"1W AGO"},
        {14 * 86400, u"2W AGO"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(settingsRelativeTime(now.addSecs(-c.secondsAgo), now),
                  QString::fromUtf16(c.text))
            << c.secondsAgo;

    lastBackup = clock.addDays(-13);
    auto *s = open();
    // The backup time may reach the row only after open() has returned, so the chip is polled for.
    ASSERT_TRUE(waitFor([&] { return s->row(u"Backup & Sync"_s)->chip().has_value(); }));
    EXPECT_EQ(s->row(u"Backup & Sync"_s)->chip()->text, u"1W AGO"_s);
    // The chip takes the place of the owner badge on this row.
    EXPECT_FALSE(s->row(u"Backup & Sync"_s)->showsOwnerBadge());
    EXPECT_EQ(s->row(u"Backup & Sync"_s)->accessibleName(), u"Backup & Sync, 1W AGO"_s);
    // Worked out again on every redraw.
    clock = clock.addDays(1);
    // The phone number has no bearing on the chip; saving it only makes the screen redraw.
    change([](AppSettings &a) { a.phone = u"9876543210"_s; });
    EXPECT_EQ(s->row(u"Backup & Sync"_s)->chip()->text, u"2W AGO"_s);
    EXPECT_FALSE(s->row(u"Printer"_s)->chip().has_value()) << "no default printer";
}

TEST_F(UserSettingsScreenTest, PrinterChipWhileTheDefaultPrinterIsConnected)
{
    PrinterProfile profile = PrinterProfile::create();
    profile.value = u"192.168.1.50:9100"_s;
    profiles->saveProfile(profile);
    // Published before the screen opens, so the chip is expected at once, without waiting.
    manager.statusOf(profile.id)->publish({PrinterConnectionStatus::connected, std::nullopt, {}});
    auto *s = open();
    ASSERT_TRUE(s->row(u"Printer"_s)->chip().has_value());
    EXPECT_EQ(s->row(u"Printer"_s)->chip()->text, u"CONNECTED"_s);
    manager.statusOf(profile.id)->publish({PrinterConnectionStatus::disconnected, std::nullopt, {}});
    // An unrelated edit, made for the redraw in which the new status is read.
    change([](AppSettings &a) { a.phone = u"9876543210"_s; });
    EXPECT_FALSE(s->row(u"Printer"_s)->chip().has_value());
}

TEST_F(UserSettingsScreenTest, RowsTakeTabArrowsAndEnter)
{
    auto *s = open();
    SettingsEntryRow *first = s->row(u"Business Details"_s);
    first->setFocus();
    settle();
    // Each key goes to a row named by the test, so the hasFocus() checks show whether the focus
    // really moved along.
    QTest::keyClick(first, Qt::Key_Down);
    EXPECT_TRUE(s->row(u"Tax & GST"_s)->hasFocus());
    QTest::keyClick(s->row(u"Tax & GST"_s), Qt::Key_Down);
    QTest::keyClick(s->row(u"Business Day"_s), Qt::Key_Return);
    EXPECT_EQ(s->selectedTitle(), u"Business Day"_s);
    EXPECT_EQ(s->row(u"Business Day"_s)->accessibleName(), u"Business Day, selected"_s);
    QTest::keyClick(s->row(u"Business Day"_s), Qt::Key_Up);
    EXPECT_TRUE(s->row(u"Tax & GST"_s)->hasFocus());
    // Focus policies are combined bits, so the Tab bit is masked out; a policy that also takes
    // clicks passes as well.
    EXPECT_EQ(s->row(u"Tax & GST"_s)->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

TEST_F(UserSettingsScreenTest, RegisteredSectionsOpenInTheirEntries)
{
    // The registration fills an existing entry with a section. Its own subtitle, "ignored", is not
    // used: the heading keeps the text the screen has for Backup & Sync.
    SettingsSections::registerSection(
        {u"Data"_s, u"Backup & Sync"_s, u"ignored"_s, AppIcon{0xe864}, true},
        [](QWidget *parent) {
            // The parent passed in owns the label, so nothing here deletes it.
            auto *w = new QLabel(u"backup section"_s, parent);
            w->setObjectName(u"backupStandIn"_s);
            return w;
        });
    auto *s = open();
    s->selectEntry(u"Backup & Sync"_s);
    EXPECT_EQ(s->section()->objectName(), u"backupStandIn"_s);
    EXPECT_EQ(s->findChild<QLabel *>(u"settingsSubtitle"_s)->text(),
              u"Google Drive backup and restore"_s);
    EXPECT_EQ(s->findChild<QLabel *>(u"settingsBreadcrumb"_s)->text(), u"SETTINGS / DATA"_s);
}
