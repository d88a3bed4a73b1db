#include "features/settings/ui/user_settings_screen.h"

#include "core/storage/hive_service.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/utils/sync_wait.h"
#include "design/theme/theme_applier.h"
#include "features/printing/printer_discovery_service.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/ui/live_receipt_preview.h"
#include "features/settings/settings_service.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class QuietBroadcaster final : public DeviceSyncBroadcaster
{
public:
    void broadcastSettingsUpdate(const QJsonObject &) override {}
};

class UserSettingsScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ThemeApplier::install();
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        service = std::make_unique<SettingsService>(nullptr, &devices, nullptr);
        syncWait(service->loadSettings());
        profiles = std::make_unique<PrinterProfileRepository>(
            &HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName)),
            [] { return std::optional<PrinterConfig>(); });
        PrinterDiscoveryService::Sources sources;
        sources.networkPrinters = [this]() -> QCoro::Task<QStringList> {
            ++scans;
            co_return QStringList{};
        };
        discovery = std::make_unique<PrinterDiscoveryService>(sources);
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        discovery.reset();
        profiles.reset();
        service.reset();
        HiveService::resetForTesting();
    }
    std::unique_ptr<UserSettingsScreen> open()
    {
        auto screen = std::make_unique<UserSettingsScreen>(
            nullptr, service.get(),
            PrinterTestSectionDependencies{profiles.get(), &manager, discovery.get(), {}, 0ms});
        screen->resize(1500, 850);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        return screen;
    }

    TempDataFolder folder;
    FakeKeychain keychain{false};
    QuietBroadcaster devices;
    std::unique_ptr<SettingsService> service;
    std::unique_ptr<PrinterProfileRepository> profiles;
    PrinterManager manager;
    std::unique_ptr<PrinterDiscoveryService> discovery;
    int scans = 0;
};

} // namespace

TEST_F(UserSettingsScreenTest, OpensOnBusinessDetailsBesideTheLivePreview)
{
    auto screen = open();
    EXPECT_EQ(UserSettingsScreen::settingsKey(), screen.get());
    EXPECT_EQ(screen->selectedTitle(), u"Business Details"_s);
    EXPECT_EQ(screen->findChild<QLabel *>(u"settingsHeading"_s)->text(), u"Business Details"_s);
    ASSERT_NE(screen->livePreview(), nullptr);
    EXPECT_TRUE(screen->livePreview()->isVisible());
    EXPECT_EQ(screen->findChild<PrinterTestSection *>(), nullptr); // built only when chosen
    EXPECT_EQ(scans, 0);

    // A saved change reaches the preview.
    service->updateSettings([](AppSettings s) {
        s.businessName = u"Chai Point"_s;
        return s;
    });
    EXPECT_TRUE(screen->livePreview()->receiptText().contains(u"Chai Point"_s));

    screen.reset();
    EXPECT_EQ(UserSettingsScreen::settingsKey(), nullptr);
}

TEST_F(UserSettingsScreenTest, JumpsToThePrinterSection)
{
    auto screen = open();
    screen->jumpToSection(u"printer"_s); // titles match exactly
    EXPECT_EQ(screen->selectedTitle(), u"Business Details"_s);
    UserSettingsScreen::settingsKey()->jumpToSection(u"Printer"_s);
    EXPECT_EQ(screen->selectedTitle(), u"Printer"_s);
    auto *section = qobject_cast<PrinterTestSection *>(screen->section());
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return section->isBootstrapped(); }, 10000));
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(screen->livePreview() == nullptr || !screen->livePreview()->isVisible());
    auto *entry = screen->findChild<QAbstractButton *>(u"settingsEntry_Printer"_s);
    EXPECT_EQ(entry->accessibleName(), u"Printer, selected"_s);

    // Back to Business Details with a tap: the preview is beside it again.
    QTest::mouseClick(screen->findChild<QAbstractButton *>(u"settingsEntry_BusinessDetails"_s),
                      Qt::LeftButton);
    EXPECT_EQ(screen->selectedTitle(), u"Business Details"_s);
    ASSERT_NE(screen->livePreview(), nullptr);
    EXPECT_TRUE(screen->livePreview()->isVisible());
}
