/*
 * Drives the settings card that shows and changes the hour at which the business day starts, over
 * a real SettingsService whose store is reset around each fixture test. A test puts the card in a
 * shown host window, answers its picker dialog with mouse clicks, and then checks what came of it:
 * the label, the service, the stored record, the published settings, the toasts or the snapshots
 * for other devices. The picker runs while the card waits for it, so its answer has to be queued
 * before the change starts.
 */
#include "features/settings/ui/business_day_section.h"

#include "core/storage/hive_service.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/utils/sync_wait.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_title_bar_close_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/settings/settings_service.h"
#include "support/fake_keychain.h"
#include "support/queued_calls.h"
#include "support/temp_data_folder.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Keeps every snapshot in memory, in order of arrival, so that a test can count what would go to
// other devices.
class RecordingBroadcaster final : public DeviceSyncBroadcaster
{
public:
    QList<QJsonObject> snapshots;
    void broadcastSettingsUpdate(const QJsonObject &data) override { snapshots.append(data); }
};

class BusinessDaySectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The expected texts such as "11:00 AM" depend on the default locale, so it is fixed here
        // and put back in TearDown.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        // Toasts stay until the test ends.
        ScaledAppToast::setScheduler(
            [](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        // The store is emptied before the service loads from it; otherwise an hour saved by an
        // earlier test would be the starting value.
        HiveService::resetForTesting();
        service = std::make_unique<SettingsService>(nullptr, &devices, nullptr);
        syncWait(service->loadSettings());
        // Connected only after loading, so that published holds just the changes made by the test
        // itself.
        QObject::connect(service.get(), &SettingsService::settingsChanged,
                         [this](const AppSettings &s) { published.append(s); });

        host = new QWidget;
        host->resize(1000, 700);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    }
    // The host goes first because the cards are its children and were given a raw pointer to the
    // service. Deferred deletions then run while the service still exists, and the store is reset
    // only once the service is gone.
    void TearDown() override
    {
        delete host.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScaledAppToast::setScheduler({});
        service.reset();
        HiveService::resetForTesting();
        QLocale::setDefault(QLocale::c());
    }

    // The host owns the card, so tests never delete it.
    BusinessDaySection *section()
    {
        auto *s = new BusinessDaySection(service->getSettings(), host, service.get());
        s->setGeometry(20, 20, 900, 120);
        s->show();
        return s;
    }

    static QString shownHour(BusinessDaySection *s)
    {
        return s->findChild<QLabel *>(u"businessDayStartHour"_s)->text();
    }

    // Runs the section's change as the "Change" button does and answers the picker from inside
    // the event loop, as a person would in the running application; returns once the section
    // has handled the answer.
    void changeWith(BusinessDaySection *card,
                    const std::function<void(KavrelDialogShell *)> &answer)
    {
        // The timer fires only once syncWait runs the event loop, by which time the picker is
        // open. Queued after the wait instead, it would come too late, as nothing would answer the
        // picker. Capturing by reference works because this frame lasts until the wait is over.
        QTimer::singleShot(0, host, [&] {
            auto *shell = host->findChild<KavrelDialogShell *>();
            ASSERT_NE(shell, nullptr);
            answer(shell);
        });
        syncWait(card->changeStartHour());
    }

    // Static, so that the answer lambdas can call it without capturing the fixture. A name that
    // isn't found ends only this helper, and the test carries on with a recorded failure.
    static void click(QWidget *parent, const QString &name)
    {
        auto *widget = parent->findChild<QWidget *>(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    // Since toasts are never timed out here, the list covers the whole test so far and not just
    // the latest action.
    QStringList toasts() const
    {
        QStringList messages;
        for (auto *toast : host->findChildren<ScaledAppToast *>())
            messages << toast->message();
        return messages;
    }

    // Members are destroyed in reverse order, so the folder, the keychain and the broadcaster
    // whose address the service holds all outlive the service.
    TempDataFolder folder;
    FakeKeychain keychain{false};
    RecordingBroadcaster devices;
    std::unique_ptr<SettingsService> service;
    QList<AppSettings> published;
    QPointer<QWidget> host;
};

} // namespace

// Hours 0 and 12 are the edges: both read as 12, and only AM or PM tells midnight from noon. This
// test doesn't use the fixture, so it sets and restores the locale itself.
TEST(BusinessDayHourText, TwelveHourClockInEnglish)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::India));
    EXPECT_EQ(businessDayHourText(0), u"12:00 AM"_s);
    EXPECT_EQ(businessDayHourText(6), u"6:00 AM"_s);
    EXPECT_EQ(businessDayHourText(11), u"11:00 AM"_s);
    EXPECT_EQ(businessDayHourText(12), u"12:00 PM"_s);
    EXPECT_EQ(businessDayHourText(23), u"11:00 PM"_s);
    QLocale::setDefault(QLocale::c());
}

TEST_F(BusinessDaySectionTest, ChangeOpensThePickerAtTheCurrentHour)
{
    BusinessDaySection *card = section();
    // A freshly reset store loads with hour 11, the starting value the other tests count on as
    // well.
    EXPECT_EQ(shownHour(card), u"11:00 AM"_s);
    QTest::mouseClick(card->findChild<FlatDialogButton *>(u"changeBusinessDayStart"_s),
                      Qt::LeftButton);
    // A guarded pointer, since the test later detects the closing of the dialog by this turning
    // null.
    QPointer<KavrelDialogShell> shell = host->findChild<KavrelDialogShell *>();
    ASSERT_FALSE(shell.isNull());
    EXPECT_TRUE(shell->isVisible());
    EXPECT_EQ(shell->titleBar()->title(), u"Business Day Start"_s);
    const auto cells = shell->findChildren<BusinessDayHourCell *>();
    ASSERT_EQ(cells.size(), 24);
    // Exactly one of the 24 cells may be selected, the one for hour 11.
    for (auto *cell : cells) {
        EXPECT_EQ(cell->isSelected(), cell->hour() == 11) << cell->hour();
        EXPECT_EQ(cell->text(), businessDayHourText(cell->hour()));
    }
    // Clicking a cell only moves the selection. Nothing is saved until the picker is confirmed,
    // which the cancel below relies on.
    click(shell, u"hourCell6"_s);
    EXPECT_TRUE(shell->findChild<BusinessDayHourCell *>(u"hourCell6"_s)->isSelected());
    EXPECT_FALSE(shell->findChild<BusinessDayHourCell *>(u"hourCell11"_s)->isSelected());
    click(shell, u"cancelBusinessDayStart"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.isNull(); }));
    ASSERT_TRUE(runQueuedCalls()); // the section has heard the answer
    EXPECT_EQ(shownHour(card), u"11:00 AM"_s);
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(BusinessDaySectionTest, ConfirmingANewHourSavesItAndSaysSo)
{
    BusinessDaySection *card = section();
    changeWith(card, [](KavrelDialogShell *shell) {
        click(shell, u"hourCell6"_s);
        click(shell, u"confirmBusinessDayStart"_s);
    });

    EXPECT_EQ(shownHour(card), u"6:00 AM"_s);
    EXPECT_EQ(service->getSettings().businessStartHour, 6);
    // Read straight from the box, to prove that the hour reached the store and not merely the
    // service's memory.
    EXPECT_EQ(HiveService::requireBox(u"settingsBox"_s)
                  .value(u"app_settings"_s)
                  .toObject()
                  .value("businessStartHour"_L1)
                  .toInt(),
              6);
    EXPECT_EQ(toasts(), QStringList{u"Business day start updated to 6:00 AM"_s});
    // A shared field: the other devices hear of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return devices.snapshots.size() == 1; }));
    // The snapshot may arrive after the change has returned, hence the wait for it above.
    EXPECT_EQ(devices.snapshots[0].value("businessStartHour"_L1).toInt(), 6);
}

// Confirming hour 11 again counts as no change, just like leaving the picker. The cases share one
// card and the recorded lists are never cleared, so a stray save or toast in one case would fail
// the later ones too.
TEST_F(BusinessDaySectionTest, NoNewHourChangesNothing)
{
    struct Case
    {
        const char *name;
        QString pick;  // a cell to click first, or empty
        QString close; // how the picker is left
    };
    const Case cases[] = {
        {"confirm the hour already set", {}, u"confirmBusinessDayStart"_s},
        {"confirm after picking it again", u"hourCell11"_s, u"confirmBusinessDayStart"_s},
        {"cancel after picking another", u"hourCell3"_s, u"cancelBusinessDayStart"_s},
        {"close button after picking another", u"hourCell3"_s, u"dialogCloseButton"_s},
    };
    BusinessDaySection *card = section();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        changeWith(card, [&](KavrelDialogShell *shell) {
            if (!c.pick.isEmpty())
                click(shell, c.pick);
            // This value is only a marker: the button is reached through the title bar instead of
            // being looked up by name.
            if (c.close == u"dialogCloseButton"_s)
                QTest::mouseClick(shell->titleBar()->closeButton(), Qt::LeftButton);
            else
                click(shell, c.close);
        });
        EXPECT_EQ(shownHour(card), u"11:00 AM"_s);
        EXPECT_TRUE(published.isEmpty());
        EXPECT_TRUE(toasts().isEmpty());
    }
}

// The card holds the record it was built with; saving a copy of it would undo every change made
// since (here a staff member added on another screen).
TEST_F(BusinessDaySectionTest, SavingKeepsChangesMadeSinceTheCardWasBuilt)
{
    BusinessDaySection *card = section();
    // Must come after the card is built, so that the card's own record lacks Asha. Saving that
    // record with hour 4 would leave the cashiers empty, and the last check would fail.
    service->ensureStaffExists(u"Asha"_s);

    changeWith(card, [](KavrelDialogShell *shell) {
        click(shell, u"hourCell4"_s);
        click(shell, u"confirmBusinessDayStart"_s);
    });

    EXPECT_EQ(shownHour(card), u"4:00 AM"_s);
    EXPECT_EQ(service->getSettings().businessStartHour, 4);
    EXPECT_EQ(service->getSettings().cashiers, QStringList{u"Asha"_s});
}

// The section sits on the settings screen as a card of the theme, not as a bare outline.
TEST_F(BusinessDaySectionTest, ShowsAsACardOfTheTheme)
{
    BusinessDaySection *card = section();
    ASSERT_TRUE(runQueuedCalls()); // laid out and styled
    // The card is 900 wide, so at a pixel ratio of 1 the point tested below is x 450, y 6.
    const QImage shown = card->grab().toImage();
    const QColor cardColour = AppThemeContext::theme().components.card;
    ASSERT_NE(cardColour, host->palette().color(QPalette::Window)); // else the check proves nothing
    // A point of the card's own fill: mid-width, between its top edge and its text.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, 6), cardColour);
}
