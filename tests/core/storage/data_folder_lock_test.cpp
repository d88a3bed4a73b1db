#include "core/storage/database_open_error.h"
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"

#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

// The child side of the double start: opens the data folder as a start would, says whether it
// runs or was refused, and, when it runs, holds the folder until its standard input closes.
TEST(DataFolderLock, DISABLED_StartChild)
{
    FakeKeychain failing(false); // the key goes to the key file, as on this machine
    HiveService::resetForTesting();
    try {
        syncWait(HiveService::init());
    } catch (const DatabaseOpenError &e) {
        std::printf("%s\n", e.reason() == DatabaseOpenError::Reason::AlreadyRunning
                                ? "refused"
                                : qPrintable(u"failed: "_s + e.message()));
        std::fflush(stdout);
        return;
    }
    HiveService::requireBox(u"activeOrdersBox"_s)
        .put(QString::number(QCoreApplication::applicationPid()), R"({"ran":true})");
    std::printf("ran\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    HiveService::resetForTesting();
}

namespace {

// The child's answer: its first line that says "ran", "refused" or "failed: ...".
QString firstLine(QProcess &child)
{
    for (;;) {
        // Generous: a loaded machine may take long to start a process; nothing here is timed.
        while (!child.canReadLine() && child.state() == QProcess::Running)
            child.waitForReadyRead(30000);
        if (!child.canReadLine())
            return u"ended without an answer"_s;
        const QString line = QString::fromUtf8(child.readLine()).trimmed();
        if (line == u"ran"_s || line == u"refused"_s || line.startsWith(u"failed: "_s))
            return line;
    }
}

} // namespace

// Two copies started at the same moment on an empty data folder used to both make a database key,
// and the key file left behind could belong to the other copy: the folder became unusable.
TEST(DataFolderLock, TwoStartsTogetherOneRunsOneRefusesAndTheFolderOpensAfterwards)
{
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        TempDataFolder folder; // the children inherit LOCALAPPDATA and XDG_CONFIG_HOME
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KAVREL_TEST_CHILD"_s, u"1"_s);
        QProcess first;
        QProcess second;
        for (QProcess *child : {&first, &second}) {
            child->setProcessEnvironment(env);
            child->start(QCoreApplication::applicationFilePath(),
                         {u"--gtest_also_run_disabled_tests"_s,
                          u"--gtest_filter=DataFolderLock.DISABLED_StartChild"_s});
        }
        ASSERT_TRUE(first.waitForStarted());
        ASSERT_TRUE(second.waitForStarted());

        const QStringList answers = {firstLine(first), firstLine(second)};
        for (QProcess *child : {&first, &second}) {
            child->closeWriteChannel();
            child->waitForFinished(60000);
        }
        EXPECT_EQ(answers.count(u"ran"_s), 1) << answers.join(u" | "_s).toStdString();
        EXPECT_EQ(answers.count(u"refused"_s), 1) << answers.join(u" | "_s).toStdString();

        // Whichever ran, its key is the one on disk: the folder opens with all it wrote.
        FakeKeychain failing(false);
        HiveService::resetForTesting();
        ASSERT_NO_THROW(syncWait(HiveService::init()));
        EXPECT_EQ(HiveService::requireBox(u"activeOrdersBox"_s).length(), 1);
        HiveService::resetForTesting();
    }
}

TEST(DataFolderLock, LockOfAKilledCopyIsTakenOver)
{
    TempDataFolder folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KAVREL_TEST_CHILD"_s, u"1"_s);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_also_run_disabled_tests"_s,
                 u"--gtest_filter=DataFolderLock.DISABLED_StartChild"_s});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_EQ(firstLine(child), u"ran"_s);

    // While it runs, this process is refused.
    FakeKeychain failing(false);
    HiveService::resetForTesting();
    try {
        syncWait(HiveService::init());
        ADD_FAILURE() << "a second opener got the data folder";
    } catch (const DatabaseOpenError &e) {
        EXPECT_EQ(e.reason(), DatabaseOpenError::Reason::AlreadyRunning);
        EXPECT_EQ(e.message(), u"Kavrel is already running on this computer."_s);
    }

    // Killed, it leaves its lock file behind; the next start takes it over.
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(60000);
    HiveService::resetForTesting();
    EXPECT_NO_THROW(syncWait(HiveService::init()));
    EXPECT_EQ(HiveService::requireBox(u"activeOrdersBox"_s).length(), 1);
    HiveService::resetForTesting();
}
