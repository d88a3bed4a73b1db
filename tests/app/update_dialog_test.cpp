/*
 * Opens the update dialog on a service whose installer comes from a loopback server, and checks
 * what the user sees at each stage. The fixture builds the service and an exposed parent window.
 * Each test first puts a check result into the service, then opens a dialog and reads its child
 * widgets by object name. Stage changes, whether from a real download or set by hand, must then
 * show up in the dialog's texts and buttons, while the feed's request counter tells how many
 * downloads really began.
 */
#include "app/update_dialog.h"

#include "core/utils/sync_wait.h"
#include "features/support/installer_launcher.h"
#include "features/support/update_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/update_feed.h"
#include "support/queued_calls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Cannot install, so a successful run ends with the verified file kept on disk; the mandatory test
// relies on that for its "kept installer" texts.
class KeepingLauncher final : public InstallerLauncher
{
public:
    [[nodiscard]] bool installs() const override { return false; }
    bool startDetached(const QString &, const QStringList &) override { return false; }
};

class UpdateDialogTest : public ::testing::Test
{
protected:
    UpdateDialogTest()
    {
        feed.announce({u"9.9.9"_s, u"Faster printing"_s, false, {}, 200000});
        UpdateService::Dependencies deps;
        deps.launcher = std::make_shared<KeepingLauncher>();
        deps.downloadHosts = QStringList{u"updates.example.test"_s};
        // The folder is removed together with the fixture, so a kept installer does not outlive
        // its test.
        deps.downloadFolder = downloads.path();
        service = std::make_unique<UpdateService>(deps);
        window.resize(1000, 700);
        window.show();
        // EXPECT and not ASSERT: a fatal assertion contains a return with a value, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Hands the result straight to the service, with no check over the network. The URL and
    // checksum are the feed's own, so a download that follows passes verification; the version
    // must stay the one announced to the feed in the constructor.
    void announce(bool mandatory)
    {
        service->setLastResultForTest(UpdateCheckResult{
            u"9.9.9"_s, feed.installerUrl(u"9.9.9"_s), feed.sha256(), u"Faster printing"_s,
            mandatory, false});
    }

    template <typename T = QWidget> T *find(UpdateDialog *dialog, const QString &name)
    {
        return dialog->findChild<T *>(name);
    }
    // A missing label reads as an empty string, so comparing it with a real text fails the test
    // instead of crashing it.
    QString text(UpdateDialog *dialog, const QString &name)
    {
        auto *l = find<QLabel>(dialog, name);
        return l ? l->text() : QString();
    }
    // Asks whether the widget would be visible if the dialog were, so the dialog's own state on
    // screen does not matter. A widget that does not exist counts as not shown.
    bool shown(UpdateDialog *dialog, const QString &name)
    {
        QWidget *w = find(dialog, name);
        return w && w->isVisibleTo(dialog);
    }

    // The order matters: the feed is built on the server, and destruction runs backwards, so the
    // window goes first while the service, the folder and the server still exist.
    LoopbackCloudServer cloud;
    UpdateFeed feed{cloud};
    QTemporaryDir downloads;
    std::unique_ptr<UpdateService> service;
    QWidget window;
};

} // namespace

TEST_F(UpdateDialogTest, AnOptionalUpdateCanBePutOff)
{
    announce(false);
    UpdateDialog *dialog = UpdateDialog::open(&window, true, service.get());
    EXPECT_EQ(text(dialog, u"updateHeading"_s), u"UPDATE AVAILABLE"_s);
    EXPECT_EQ(text(dialog, u"updateVersion"_s), u"Kavrel 9.9.9"_s);
    EXPECT_EQ(text(dialog, u"updateNotes"_s), u"Faster printing"_s);
    EXPECT_FALSE(shown(dialog, u"updateRequired"_s));
    EXPECT_EQ(find<QAbstractButton>(dialog, u"updateMain"_s)->text(), u"Update Now"_s);
    ASSERT_TRUE(runQueuedCalls()); // a mandatory one would have started by now
    EXPECT_EQ(service->stage(), UpdateInstallStage::idle) << "an optional update waits for the user";
    EXPECT_EQ(feed.installerRequests(), 0);
    ASSERT_TRUE(shown(dialog, u"updateLater"_s));
    // Becomes null once the dialog is deleted, so the wait at the end can watch for the deletion
    // without touching a dead pointer.
    QPointer<UpdateDialog> guard(dialog);
    find<QAbstractButton>(dialog, u"updateLater"_s)->click();
    EXPECT_FALSE(service->shouldPrompt()) << "Later dismisses this version";
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
}

TEST_F(UpdateDialogTest, AMandatoryUpdateStartsOnceAndCannotBePutOff)
{
    announce(true);
    UpdateDialog *first = UpdateDialog::open(&window, false, service.get());
    EXPECT_TRUE(shown(first, u"updateRequired"_s));
    EXPECT_FALSE(shown(first, u"updateLater"_s));
    // Nothing is clicked here: a mandatory update has to leave idle by itself once the event loop
    // runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return service->stage() != UpdateInstallStage::idle; },
                                2000));
    // A second dialog while the installation runs starts no other.
    UpdateDialog *second = UpdateDialog::open(&window, false, service.get());
    EXPECT_FALSE(shown(second, u"updateLater"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return service->downloadedInstaller().has_value(); }, 10000));
    ASSERT_TRUE(runQueuedCalls()); // what the second dialog queued has run
    // Two dialogs were open on the same service, yet the installer was fetched once.
    EXPECT_EQ(feed.installerRequests(), 1);

    // This build keeps the verified installer: the dialog says where, and may now be closed.
    EXPECT_TRUE(shown(second, u"updateKeptInstaller"_s));
    EXPECT_EQ(text(second, u"updateKeptInstaller"_s),
              u"Installer downloaded and verified: "_s + *service->downloadedInstaller());
    EXPECT_EQ(text(second, u"updateSaved"_s),
              u"The installer will be downloaded and verified; this build does not install it."_s);
    EXPECT_TRUE(second->isDismissible());
    first->closeWithoutValue();
    second->closeWithoutValue();
}

TEST_F(UpdateDialogTest, ProgressAndRetryFollowTheService)
{
    announce(false);
    UpdateDialog *dialog = UpdateDialog::open(&window, true, service.get());
    // Set by hand, so no download is running; the fraction 0.42 has to appear as 42%.
    service->setInstallStateForTest(UpdateInstallStage::downloading, 0.42, std::nullopt);
    EXPECT_EQ(text(dialog, u"updateStatus"_s), u"Downloading update… 42%"_s);
    EXPECT_EQ(find<QAbstractButton>(dialog, u"updateMain"_s)->text(), u"Please wait…"_s);
    EXPECT_FALSE(shown(dialog, u"updateLater"_s));
    // The progress is still 0.42, but this stage shows no percentage.
    service->setInstallStateForTest(UpdateInstallStage::verifying, 0.42, std::nullopt);
    EXPECT_EQ(text(dialog, u"updateStatus"_s), u"Verifying installer…"_s);

    service->setInstallStateForTest(UpdateInstallStage::failed, 0.42, u"Exception: Boom"_s);
    EXPECT_TRUE(shown(dialog, u"updateError"_s));
    EXPECT_EQ(text(dialog, u"updateError"_s), u"Exception: Boom"_s);
    EXPECT_TRUE(shown(dialog, u"updateLater"_s)) << "an optional update can still wait";
    auto *main = find<QAbstractButton>(dialog, u"updateMain"_s);
    EXPECT_EQ(main->text(), u"Retry"_s);
    // The failure was only set by hand, but Retry starts a real download from the feed. The old
    // error has to vanish at the click, before any result is in.
    main->click();
    EXPECT_FALSE(shown(dialog, u"updateError"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return service->downloadedInstaller().has_value(); }, 5000));
    EXPECT_EQ(feed.installerRequests(), 1);
    dialog->closeWithoutValue();
}

TEST_F(UpdateDialogTest, NoWhatsNewWithoutNotes)
{
    struct Case
    {
        const char *name;
        std::optional<QString> notes;
        bool whatsNew;
    };
    // Missing, empty and blank notes must look the same: the third case trims to nothing and hides
    // both heading and text. The last one is shown without its outer spaces.
    const Case cases[] = {
        {"no notes", std::nullopt, false},
        {"empty notes", u""_s, false},
        {"blank notes", u" \n\t "_s, false},
        {"notes", u"  Faster printing  "_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service->setLastResultForTest(UpdateCheckResult{u"9.9.9"_s, feed.installerUrl(u"9.9.9"_s),
                                                        feed.sha256(), c.notes, false, false});
        UpdateDialog *dialog = UpdateDialog::open(&window, true, service.get());
        EXPECT_EQ(shown(dialog, u"updateWhatsNew"_s), c.whatsNew);
        EXPECT_EQ(shown(dialog, u"updateNotes"_s), c.whatsNew);
        if (c.whatsNew) {
            EXPECT_EQ(text(dialog, u"updateNotes"_s), u"Faster printing"_s);
        }
        // The panel keeps its width whether or not there are notes to show.
        EXPECT_EQ(dialog->panel()->width(), UpdateDialog::PanelWidth);
        dialog->closeWithoutValue();
    }
}

// A required update whose installer fails verification keeps "Retry" and offers "Continue for
// now", which closes the dialog until the next check.
TEST_F(UpdateDialogTest, AFailedRequiredDownloadCanBePutOffUntilTheNextCheck)
{
    // The URL is the feed's own but the checksum is not feed.sha256(), so the download itself
    // works and the run ends as failed at verification.
    service->setLastResultForTest(UpdateCheckResult{u"9.9.9"_s, feed.installerUrl(u"9.9.9"_s),
                                                    QString(64, u'0'), {}, true, false});
    QPointer<UpdateDialog> dialog = UpdateDialog::open(&window, false, service.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->stage() == UpdateInstallStage::failed; },
                                5000));
    EXPECT_EQ(find<QAbstractButton>(dialog, u"updateMain"_s)->text(), u"Retry"_s);
    // "Later" stays hidden for a required update even after a failure; the way out is a separate
    // button with its own flag in the service.
    EXPECT_FALSE(shown(dialog, u"updateLater"_s));
    ASSERT_TRUE(shown(dialog, u"updateContinue"_s));
    find<QAbstractButton>(dialog, u"updateContinue"_s)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    EXPECT_TRUE(service->continuedForNow());
    // The next check asks again.
    service->setLastResultForTest(service->lastResult());
    // Setting the very same result again counts as a new check: the flag is cleared although the
    // version has not changed.
    EXPECT_FALSE(service->continuedForNow());
}
