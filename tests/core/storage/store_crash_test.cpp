#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"

#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

// The child side: writes orders one after another and acknowledges each write once put()
// returned. Disabled: only the test below runs it, in a child process.
TEST(StoreCrash, DISABLED_WriterChild)
{
    FakeKeychain failing(false); // the key goes to the key file, as on this machine
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    Store &orders = HiveService::requireBox(u"activeOrdersBox"_s);
    const QByteArray padding(1500, 'x');
    for (int i = 0;; ++i) {
        orders.put(u"ORD-%1"_s.arg(i, 6, 10, QChar(u'0')),
                   R"({"seq":)" + QByteArray::number(i) + R"(,"pad":")" + padding + "\"}");
        std::printf("ack %d\n", i);
        std::fflush(stdout);
    }
}

TEST(StoreCrash, KilledWriterLosesNoAcknowledgedWrite)
{
    TempDataFolder folder; // the child inherits LOCALAPPDATA and XDG_CONFIG_HOME
    QTemporaryDir childTemp; // whatever the killed child leaves in its temporary folder shows here
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KAVREL_TEST_CHILD"_s, u"1"_s);
    env.insert(u"TMPDIR"_s, childTemp.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_also_run_disabled_tests"_s,
                 u"--gtest_filter=StoreCrash.DISABLED_WriterChild"_s});
    ASSERT_TRUE(child.waitForStarted());

    int lastAck = -1;
    QByteArray pending;
    while (lastAck < 300 && child.waitForReadyRead(20000)) {
        pending += child.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("ack "))
                lastAck = line.mid(4).toInt();
        }
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    ASSERT_GE(lastAck, 300) << child.readAllStandardError().toStdString();
    // A killed child cleans nothing up, so it must have made nothing of its own to clean.
    const QStringList left =
        QDir(childTemp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(u", "_s).toStdString();

    FakeKeychain failing(false);
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    Store &orders = HiveService::requireBox(u"activeOrdersBox"_s);
    for (int i = 0; i <= lastAck; ++i) {
        const auto value = orders.get(u"ORD-%1"_s.arg(i, 6, 10, QChar(u'0')));
        ASSERT_TRUE(value.has_value()) << "acknowledged write " << i << " lost";
        const QByteArray prefix = QByteArray(R"({"seq":)") + QByteArray::number(i) + ',';
        ASSERT_TRUE(value->startsWith(prefix));
    }
    HiveService::resetForTesting();
}
