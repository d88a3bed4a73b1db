#include "features/support/ui/updates_section.h"

#include "features/support/installer_launcher.h"
#include "features/support/update_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/update_feed.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class KeepingLauncher final : public InstallerLauncher
{
public:
    [[nodiscard]] bool installs() const override { return false; }
    bool startDetached(const QString &, const QStringList &) override { return false; }
};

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
        deps.downloadHost = u"updates.example.test"_s;
        deps.downloadFolder = downloads.path();
        service = std::make_unique<UpdateService>(deps);
        window.resize(1000, 700);
        section = new UpdatesSection(&window, service.get());
        section->resize(600, 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void announce(const QString &version, bool mandatory)
    {
        service->setLastResultForTest(UpdateCheckResult{
            version, feed.installerUrl(version), feed.sha256(), {}, mandatory, false});
    }
    QString chip() const
    {
        auto *l = section->findChild<QLabel *>(u"updatesChip"_s);
        return l ? l->text() : QString();
    }

    LoopbackCloudServer cloud;
    UpdateFeed feed{cloud};
    QTemporaryDir downloads;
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
    service->setInstallStateForTest(UpdateInstallStage::downloading, 0.42, std::nullopt);
    auto *progress = section->findChild<QLabel *>(u"updatesProgressText"_s);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->text(), u"Downloading update… 42%"_s);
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return (confirm = openButton(u"updateConfirm"_s)); }, 2000));
    ASSERT_NE(confirm, nullptr);
    announce(u"9.9.10"_s, false);
    confirm->click();
    QTest::qWait(100);
    EXPECT_EQ(service->stage(), UpdateInstallStage::idle);
    EXPECT_EQ(feed.installerRequests(), 0);

    announce(u"9.9.9"_s, false);
    section->findChild<QAbstractButton *>(u"updatesUpdateNow"_s)->click();
    confirm = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (confirm = openButton(u"updateConfirm"_s)); }, 2000));
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return service->downloadedInstaller().has_value(); }, 5000));
    EXPECT_EQ(feed.installerRequests(), 1);
    auto *kept = section->findChild<QLabel *>(u"updatesKeptInstaller"_s);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->text(),
              u"Installer downloaded and verified: "_s + *service->downloadedInstaller());
}
