// The kitchen display launcher against shell scripts placed where the program is looked for.
#include "features/orders/kitchen_display_launcher.h"

#include "core/utils/sync_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Every test points the launcher at its own temporary folder, so exePath() resolves inside it and
// a script written there by install() is what launch() runs. launchFailure() then turns the
// outcome into one string to compare.
class KitchenDisplayLauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        KitchenDisplayLauncher::setApplicationDirForTesting(dir.path());
    }
    void TearDown() override
    {
        // Both settings are static on the launcher and would otherwise carry over into the next
        // test, so they are reset even after tests that never changed the wait.
        KitchenDisplayLauncher::setApplicationDirForTesting(QString());
        KitchenDisplayLauncher::setStartWaitForTesting(2000ms);
    }
    // The program as a shell script in <dir>/kds.
    void install(const QString &body)
    {
        // A failed assertion in here only leaves install(), not the test that called it.
        ASSERT_TRUE(QDir(dir.path()).mkpath(u"kds"_s));
        QFile script(KitchenDisplayLauncher::exePath());
        // Cases install over the same path one after another; truncating keeps the tail of a
        // longer earlier script out of a shorter one.
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n" + body.toUtf8() + "\n");
        // Closing flushes the buffered script to disk before anything tries to run it.
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    // The launch's failure as the screen shows it; empty after a successful start.
    static QString launchFailure()
    {
        // A state error comes back as its bare text and another AppException with a prefix, so a
        // comparison also checks which kind was thrown.
        try {
            syncWait(KitchenDisplayLauncher::launch());
        } catch (const KitchenDisplayStateError &e) {
            return e.shownText();
        } catch (const AppException &e) {
            return u"other: "_s + e.message();
        }
        return QString();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(KitchenDisplayLauncherTest, AMissingProgramIsNotOfferedAndNotFoundOnLaunch)
{
    const QString path = dir.path() + u"/kds/kavrel_kds"_s;
    EXPECT_EQ(KitchenDisplayLauncher::exePath(), QDir::toNativeSeparators(path));
    EXPECT_FALSE(KitchenDisplayLauncher::isAvailable());
    EXPECT_EQ(launchFailure(), u"Bad state: Kitchen Display exe not found at "_s + path);
    // A folder of that name is no program either.
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"kds/kavrel_kds"_s));
    EXPECT_FALSE(KitchenDisplayLauncher::isAvailable());
}

TEST_F(KitchenDisplayLauncherTest, AProgramThatEndsAtOnceIsReportedWithItsOutput)
{
    struct Case
    {
        const char *name;
        QString script;
        QString expected;
    };
    QStringList hundred;
    QStringList forty;
    for (int i = 1; i <= 100; ++i) {
        hundred << u"echo line %1"_s.arg(i);
        if (i <= 40)
            forty << u"line %1"_s.arg(i);
    }
    // The exit code is always named, and output follows on a new line only if there was some. The
    // UTF-8 case also shows the trailing space and newline being trimmed.
    const Case cases[] = {
        {"three lines, code 1", u"echo one\necho two\necho three\nexit 1"_s,
         u"Bad state: Kitchen Display closed immediately (exit code 1).\none\ntwo\nthree"_s},
        {"silent, code 0", u"exit 0"_s,
         u"Bad state: Kitchen Display closed immediately (exit code 0)."_s},
        {"100 lines keep 40", hundred.join(u'\n') + u"\nexit 3"_s,
         u"Bad state: Kitchen Display closed immediately (exit code 3).\n"_s + forty.join(u'\n')},
        {"both streams, working folder",
         u"echo \"in $(basename \"$PWD\")\"\necho oops >&2\nexit 2"_s,
         u"Bad state: Kitchen Display closed immediately (exit code 2).\nin kds\noops"_s},
        {"UTF-8 output", u"printf 'Rasoi \\342\\202\\271 \\n'\nexit 4"_s,
         u"Bad state: Kitchen Display closed immediately (exit code 4).\nRasoi ₹"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        install(c.script);
        EXPECT_TRUE(KitchenDisplayLauncher::isAvailable());
        EXPECT_EQ(launchFailure(), c.expected);
    }
}

TEST_F(KitchenDisplayLauncherTest, AProgramStillRunningAfterTheWaitIsAStart)
{
    // The script sleeps for 3 s, well past this 300 ms wait, so it is still running when the
    // launcher decides.
    KitchenDisplayLauncher::setStartWaitForTesting(300ms);
    install(u"echo starting\nsleep 3"_s);
    EXPECT_EQ(launchFailure(), QString());
}

TEST_F(KitchenDisplayLauncherTest, AFileThatCannotBeStartedFailsWithTheSystemsText)
{
    // Written by hand because install() would set the execute bit.
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"kds"_s));
    QFile file(KitchenDisplayLauncher::exePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a program");
    file.close(); // not executable
    const QString failure = launchFailure();
    EXPECT_TRUE(failure.startsWith(u"other: "_s)) << failure.toStdString();
    // The prefix alone is 7 characters, so a longer result means the system's text, which varies,
    // is not empty.
    EXPECT_GT(failure.size(), 7);
}
