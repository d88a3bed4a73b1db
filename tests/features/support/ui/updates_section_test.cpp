/*
 * Tests the updates card against a real update service whose feed, installer launcher and version
 * check are replaced. Most tests put a result or an install stage straight into the service and
 * read the card's labels and buttons, with no check run. The install test goes further and
 * downloads from the loopback feed after the user has agreed in the question dialog. Checks
 * themselves wait at a timer that the test starts, so the state in between can be looked at for as
 * long as needed. Widgets are looked up by name each time, since the card can change with the
 * service's state.
 */
#include "features/support/ui/updates_section.h"

#include "design/widgets/max_lines_label.h"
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
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Neither installs nor starts anything, so an update ends with the downloaded installer kept on
// disk and its path shown on the card.
class KeepingLauncher final : public InstallerLauncher
{
public:
    [[nodiscard]] bool installs() const override { return false; }
    bool startDetached(const QString &, const QStringList &) override { return false; }
};

// Searches each top-level window, because the question opens outside the section. Only a visible
// button counts, so the result is null both before the question opens and after it closes.
QAbstractButton *openButton(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *b = top->findChild<QAbstractButton *>(name); b && b->isVisible())
            return b;
    return nullptr;
}

class UpdatesSectionTest : public ::testing::Test
{
protected:
    UpdatesSectionTest()
    {
        feed.announce({u"9.9.9"_s, {}, false, {}, 100000});
        UpdateService::Dependencies deps;
        deps.launcher = std::make_shared<KeepingLauncher>();
        deps.downloadHosts = QStringList{u"updates.example.test"_s};
        deps.downloadFolder = downloads.path();
        // A check answers once the test opens the gate.
        deps.check = [this](QString) -> QCoro::Task<UpdateCheckResult> {
            // Counted before the wait, so checks tells how many were started and not how many were
            // answered.
            ++checks;
            co_await qCoro(&gate, &QTimer::timeout);
            co_return answer;
        };
        // One start of the timer lets the waiting check through once. Until then the check stays
        // open.
        gate.setSingleShot(true);
        service = std::make_unique<UpdateService>(deps);
        window.resize(1000, 700);
        section = new UpdatesSection(&window, service.get());
        section->resize(600, 400);
        window.show();
        // An ASSERT cannot be used in a constructor, because it returns from the function, so this
        // is an EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Puts the result straight into the service without a check. The address and checksum come
    // from the feed, so an install started from this result can download and verify the file.
    void announce(const QString &version, bool mandatory)
    {
        service->setLastResultForTest(UpdateCheckResult{
            version, feed.installerUrl(version), feed.sha256(), {}, mandatory, false});
    }
    template <typename T = QAbstractButton> T *find(const QString &name) const
    {
        return section->findChild<T *>(name);
    }
    // Returns an empty text when there is no chip, so a missing label fails the comparison and
    // does not crash the test.
    QString chip() const
    {
        auto *l = section->findChild<QLabel *>(u"updatesChip"_s);
        return l ? l->text() : QString();
    }

    LoopbackCloudServer cloud;
    UpdateFeed feed{cloud};
    QTemporaryDir downloads;
    QTimer gate;
    int checks = 0;
    UpdateCheckResult answer{u"9.9.9"_s, {}, u"00"_s, {}, false, true};
    // Declared before the window so that it is destroyed after it: the window owns the section,
    // and the section holds a plain pointer to this service.
    std::unique_ptr<UpdateService> service;
    QWidget window;
    UpdatesSection *section = nullptr;
};

} // namespace

TEST_F(UpdatesSectionTest, TheCardFollowsTheService)
{
    EXPECT_EQ(chip(), u"UP TO DATE"_s) << "before the first check answers";
    announce(u"9.9.9"_s, true);
    EXPECT_EQ(chip(), u"UPDATE REQUIRED"_s);
    announce(u"9.9.9"_s, false);
    EXPECT_EQ(chip(), u"UPDATE AVAILABLE"_s);
    // The install stage takes over the card from the check's result, and the fraction 0.42 is
    // shown as 42%.
    service->setInstallStateForTest(UpdateInstallStage::downloading, 0.42, std::nullopt);
    auto *progress = section->findChild<QLabel *>(u"updatesProgressText"_s);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->text(), u"Downloading update… 42%"_s);
    // No error text is given with the failure, so the card falls back to the generic sentence.
    service->setInstallStateForTest(UpdateInstallStage::failed, 0.42, std::nullopt);
    EXPECT_EQ(chip(), u"UPDATE FAILED"_s);
    EXPECT_EQ(section->findChild<QLabel *>(u"updatesError"_s)->text(),
              u"Something went wrong."_s);
}

// A check that answers while the question is open must not install a version nobody agreed to.
TEST_F(UpdatesSectionTest, UpdateAndRestartInstallsOnlyTheVersionItNamed)
{
    announce(u"9.9.9"_s, false);
    section->findChild<QAbstractButton *>(u"updatesUpdateNow"_s)->click();
    QAbstractButton *confirm = nullptr;
    // The assignment is meant: the wait ends as soon as a button is found, and the pointer is kept
    // for the click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (confirm = openButton(u"updateConfirm"_s)); }, 2000));
    ASSERT_NE(confirm, nullptr);
    // The question still names 9.9.9 while the service now offers 9.9.10. Confirming must
    // therefore start nothing.
    announce(u"9.9.10"_s, false);
    confirm->click();
    ASSERT_TRUE(runQueuedCalls()); // what the answer queued has run
    EXPECT_EQ(service->stage(), UpdateInstallStage::idle);
    EXPECT_EQ(feed.installerRequests(), 0);

    // Offers 9.9.9 again and asks anew. Now the version agreed to is the version on offer, so the
    // download goes ahead.
    announce(u"9.9.9"_s, false);
    section->findChild<QAbstractButton *>(u"updatesUpdateNow"_s)->click();
    confirm = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (confirm = openButton(u"updateConfirm"_s)); }, 2000));
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return service->downloadedInstaller().has_value(); }, 5000));
    // One request over the whole test, so the first confirmation fetched nothing.
    EXPECT_EQ(feed.installerRequests(), 1);
    auto *kept = section->findChild<QLabel *>(u"updatesKeptInstaller"_s);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->text(),
              u"Installer downloaded and verified: "_s + *service->downloadedInstaller());
}

TEST_F(UpdatesSectionTest, ReleaseNotesShowAtMostFourLinesAndNoBoxWhenEmpty)
{
    // Holds no line break, so its lines come from wrapping alone. Six repeats are enough to go
    // past four lines at this section's width.
    const QString longLine = u"Faster bill printing on every network printer, with the KOT "
                             "going to the right kitchen station "_s.repeated(6);
    struct Case
    {
        const char *name;
        std::optional<QString> notes;
        qsizetype lines; // 0: no notes box
        bool cut;
    };
    // Missing, empty and whitespace-only notes all leave the box out. Three lines fit as they are,
    // and anything beyond four is cut there.
    const Case cases[] = {
        {"no notes", std::nullopt, 0, false},
        {"empty notes", u""_s, 0, false},
        {"blank notes", u"  \n\t \n"_s, 0, false},
        {"three lines", u"Faster printing\nKOT fix\nDark theme"_s, 3, false},
        {"six lines", u"One\nTwo\nThree\nFour.\nFive\nSix"_s, 4, true},
        {"one long paragraph", longLine, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service->setLastResultForTest(UpdateCheckResult{
            u"9.9.9"_s, feed.installerUrl(u"9.9.9"_s), feed.sha256(), c.notes, false, false});
        QApplication::processEvents(); // lays the new card out
        auto *notes = find<MaxLinesLabel>(u"updatesNotes"_s);
        if (c.lines == 0) {
            EXPECT_EQ(notes, nullptr);
            EXPECT_EQ(find<QWidget>(u"updatesNotesBox"_s), nullptr);
            continue;
        }
        ASSERT_NE(notes, nullptr);
        const QStringList shown = notes->shownLines();
        EXPECT_EQ(shown.size(), c.lines) << shown.join(u'|').toStdString();
        // The ellipsis marks a cut and nothing else, so it has to be absent when all the lines
        // fit.
        EXPECT_EQ(!shown.isEmpty() && shown.last().endsWith(u"…"_s), c.cut)
            << shown.join(u'|').toStdString();
        // True only for the six-line case, whose fourth line is "Four.". The full stop gives way
        // to the ellipsis, so the result is "Four…" and not "Four.…".
        if (c.cut && c.notes->contains(u'\n')) {
            EXPECT_EQ(shown.last(), u"Four…"_s);
        }
        // Measures each line in the label's own font. A line wider than the contents would be
        // clipped by the widget even if its text looked right.
        const QFontMetrics metrics(notes->font());
        for (const QString &line : shown)
            EXPECT_LE(metrics.horizontalAdvance(line), notes->contentsRect().width()) << "cut, not clipped";
    }
}

TEST_F(UpdatesSectionTest, NotNowLeavesTheCardAndStartsNothing)
{
    announce(u"9.9.9"_s, false);
    struct Case
    {
        const char *name;
        // Receives the "not now" button as a way to reach the question's window, which the Esc
        // case needs as the target of the key.
        std::function<void(QWidget *dialogContent)> answer;
    };
    const Case cases[] = {
        {"Not now",
         [](QWidget *) { QTest::mouseClick(openButton(u"updateNotNow"_s), Qt::LeftButton); }},
        {"Esc", [](QWidget *content) { QTest::keyClick(content->window(), Qt::Key_Escape); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        find(u"updatesUpdateNow"_s)->click();
        QAbstractButton *notNow = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (notNow = openButton(u"updateNotNow"_s)); }, 2000));
        c.answer(notNow);
        // The question has to be gone before the next round, or openButton() would find this one
        // again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !openButton(u"updateNotNow"_s); }, 2000))
            << "the question closes";
        // An install started through a queued call would show only after the queue has run, so the
        // checks for idle come after this.
        ASSERT_TRUE(runQueuedCalls());
        EXPECT_EQ(service->stage(), UpdateInstallStage::idle);
        EXPECT_EQ(feed.installerRequests(), 0);
        EXPECT_EQ(chip(), u"UPDATE AVAILABLE"_s);
        EXPECT_NE(find(u"updatesUpdateNow"_s), nullptr);
    }
}

// A second click while a check runs starts no second check; both cards' check buttons read
// "Checking…" until the answer.
TEST_F(UpdatesSectionTest, ASecondCheckClickWhileCheckingDoesNothing)
{
    struct Case
    {
        const char *name;
        bool upToDate;
        QString idleLabel;
    };
    const Case cases[] = {
        {"up-to-date row", true, u"Check for Updates"_s},
        {"available card", false, u"Check again"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        checks = 0;
        // No result at all gives the up-to-date row, and an announced version gives the card with
        // the other check button.
        if (c.upToDate)
            service->setLastResultForTest(std::nullopt);
        else
            announce(u"9.9.9"_s, false);
        // The check answers what the card already shows.
        answer = c.upToDate ? UpdateCheckResult{u"1.0.0"_s, {}, u"00"_s, {}, false, true}
                            : *service->lastResult();
        QAbstractButton *check = find(u"updatesCheck"_s);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), c.idleLabel);
        QTest::mouseClick(check, Qt::LeftButton);
        // No waiting in between: the click itself must start the check.
        ASSERT_EQ(checks, 1);
        // Looked up again, because the change to the checking state may have replaced the button.
        check = find(u"updatesCheck"_s);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), u"Checking…"_s);
        // Tries both ways of clicking, a mouse event and a direct click(). The count has to stay
        // at 1 after either.
        QTest::mouseClick(check, Qt::LeftButton);
        check->click();
        EXPECT_EQ(checks, 1) << "a second click while checking";
        // Fires on the next turn of the event loop and lets the waiting check return its answer.
        gate.start(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !section->state().checking; }, 2000));
        EXPECT_EQ(find(u"updatesCheck"_s)->text(), c.idleLabel);
        EXPECT_EQ(checks, 1);
    }
}
