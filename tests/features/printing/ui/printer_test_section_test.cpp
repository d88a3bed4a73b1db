/*
 * Works the printer settings section with mouse and key events and checks what it stores, shows
 * and sends. Edits pass through the section into the profile repository, and test prints go
 * through the manager to a loopback printer or a CUPS test server. Discovery answers from lists in
 * the fixture, which a test fills before the scan that should find them. Time comes from a clock
 * member that a test can move while the section is open. The section holds bare pointers to the
 * services, so it has to be destroyed before them.
 */
#include "features/printing/ui/printer_test_section.h"

#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "design/buttons/action_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/printing/mac_cups_printer_connection.h"
#include "features/printing/printer_discovery_service.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/tcp_printer_connection.h"
#include "design/buttons/flat_dialog_button.h"
#include "features/printing/ui/manual_serial_port_dialog.h"
#include "support/cups_test_server.h"
#include "support/fake_keychain.h"
#include "support/loopback_printer.h"
#include "support/temp_data_folder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs the event loop while it waits and returns as soon as the condition holds. The 20 seconds
// are only the limit before it gives up with false.
bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 20000);
}

class PrinterTestSectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        // The scheduler drops the callback it is given, so no toast is timed out. The print test
        // relies on this when it waits for toasts() to reach two.
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds,
                                        std::function<void()>) {}); // toasts stay
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        profiles = std::make_unique<PrinterProfileRepository>(
            &HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName)),
            [] { return std::optional<PrinterConfig>(); });
        PrinterManager::Dependencies deps;
        deps.makeConnection =
            [port = printer.port()](const PrinterProfile &p) -> std::shared_ptr<PrinterConnection> {
            if (p.connectionType == PrinterConnectionType::network)
                return std::make_shared<TcpPrinterConnection>(p.value, port);
            if (p.connectionType == PrinterConnectionType::macCups)
                return std::make_shared<MacCupsPrinterConnection>(p.value);
            // Other kinds, such as serial, get no connection here, so the serial test covers
            // choosing and storing a port but not printing.
            return nullptr;
        };
        PrinterManager::Timing timing;
        timing.retryPause = 1ms;
        manager = std::make_unique<PrinterManager>(deps, timing);
        PrinterDiscoveryService::Sources sources;
        // The list is read when the scan runs and not when this is set up, so a test can still
        // fill serialFound before it chooses the serial kind.
        sources.serialPorts = [this] {
            ++serialScans;
            return serialFound;
        };
        // The body has no co_await, so a scan gives its answer without waiting for any network.
        sources.networkPrinters = [this]() -> QCoro::Task<QStringList> {
            ++networkScans;
            QStringList found = networkFound;
            co_return found;
        };
        discovery = std::make_unique<PrinterDiscoveryService>(sources);
        host = new QWidget;
        host->resize(1400, 900);
        host->show();
        // Key and focus tests need a window that is really shown. If this fails, the test body is
        // skipped but TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    }
    void TearDown() override
    {
        // The sections are children of the host and hold pointers to the services below, so the
        // host goes first.
        delete host.data();
        // Objects passed to deleteLater would otherwise wait for an event loop. Sending the events
        // here destroys them while the services still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The scheduler is set by a static call and would otherwise carry over into the next test.
        ScaledAppToast::setScheduler({});
        discovery.reset();
        manager.reset();
        profiles.reset();
        HiveService::resetForTesting();
    }

    // A section as the Printer entry shows it, once its first load is done.
    PrinterTestSection *openSection()
    {
        // The clock lambda reads the member on each call, so changing clock later also moves the
        // time for a section that is already open.
        PrinterTestSectionDependencies deps{profiles.get(), manager.get(), discovery.get(),
                                            [this] { return clock; }, 0ms, 5ms};
        auto *section = new PrinterTestSection(host, deps);
        section->setGeometry(0, 0, 1400, 900);
        section->show();
        // This is an EXPECT because the fatal ASSERT form cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(waitFor([&] { return section->isBootstrapped(); }));
        return section;
    }

    // Without a type it looks for a button, which covers the tiles, switches and kinds. A name
    // that is missing, or belongs to a widget of another type, is reported as a failure and gives
    // null.
    template <typename T = QAbstractButton> T *find(PrinterTestSection *s, const QString &name)
    {
        auto *widget = s->findChild<T *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    void press(PrinterTestSection *s, const QString &name)
    {
        QTest::mouseClick(find(s, name), Qt::LeftButton);
    }
    QString label(PrinterTestSection *s, const QString &name)
    {
        return find<QLabel>(s, name)->text();
    }
    // Replaces the text by keystrokes, as a user would, because setText does not emit the signals
    // of a user's edit. An empty text leaves the field cleared, and Return then commits it.
    void commit(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Gives the toasts as "type: message" in the order of the host's children, so the tests take
    // last() for the newest.
    QStringList toasts() const
    {
        QStringList out;
        for (auto *toast : host->findChildren<ScaledAppToast *>())
            out << Enums::name(toast->type()) + u": "_s + toast->message();
        return out;
    }
    // Reads the repository afresh on each call, so a check sees what was saved and not what the
    // section holds in memory.
    std::optional<PrinterProfile> stored() { return profiles->getDefaultProfile(); }

    TempDataFolder folder;
    FakeKeychain keychain{false};
    LoopbackPrinter printer;
    std::unique_ptr<PrinterProfileRepository> profiles;
    std::unique_ptr<PrinterManager> manager;
    std::unique_ptr<PrinterDiscoveryService> discovery;
    // A QPointer does not own the widget; TearDown deletes it.
    QPointer<QWidget> host;
    QDateTime clock = QDateTime(QDate(2026, 12, 14), QTime(20, 0));
    int serialScans = 0;
    int networkScans = 0;
    QStringList serialFound;
    QStringList networkFound;
};

} // namespace

TEST_F(PrinterTestSectionTest, FirstUseShowsAFreshNetworkPrinterAndStoresNothing)
{
    // Has to be set before the section opens, because the first load already scans for network
    // printers.
    networkFound = {u"192.168.1.50"_s};
    auto *s = openSection();
    EXPECT_EQ(find<QLineEdit>(s, u"printerNameField"_s)->text(), u"Receipt Printer"_s);
    EXPECT_EQ(find(s, u"printerKind_network"_s)->accessibleName(), u"Network (ESC/POS), selected"_s);
    EXPECT_EQ(find(s, u"printerKind_serial"_s)->accessibleName(), u"USB / Serial"_s);
    EXPECT_TRUE(find<QLineEdit>(s, u"printerAddressField"_s)->text().isEmpty());
    EXPECT_EQ(find(s, u"paperTile80"_s)->accessibleName(), u"80mm, selected"_s);
    for (const QString &name : {u"capability_CashDrawer"_s, u"capability_Barcode"_s,
                                u"capability_QRCode"_s, u"capability_Logo"_s})
        EXPECT_FALSE(find(s, name)->isChecked()) << name.toStdString();
    EXPECT_EQ(networkScans, 1);
    EXPECT_EQ(s->networkAddresses(), QStringList{u"192.168.1.50"_s});
    // The fresh profile exists only inside the section, where profile() returns it; nothing is
    // written until the user changes something.
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(label(s, u"printerStatusLabel"_s), u"Not connected"_s);
    // There is no address yet, so there is nowhere to send a test print.
    EXPECT_FALSE(find<ActionButton>(s, u"printerTestPrint"_s)->isEnabled());
    // The kinds of this system, the installed printers marked as recommended.
    EXPECT_EQ(find(s, u"printerKind_macCups"_s)->text(), u"CUPS Printer"_s);
    EXPECT_TRUE(PrinterTestSection::isRecommended(PrinterConnectionType::macCups));
    EXPECT_EQ(s->findChild<QAbstractButton *>(u"printerKind_windowsSpooler"_s), nullptr);

    // Choosing the kind already marked does nothing: no disconnect, no save.
    int published = 0;
    // Connected only after the section has loaded, so that status changes during loading are not
    // counted.
    QObject::connect(manager->statusOf(s->profile()->id), &PrinterStatus::changed,
                     [&] { ++published; });
    press(s, u"printerKind_network"_s);
    // Gives a disconnect or save that was merely queued the chance to run, so that it would show
    // up in the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(published, 0);
    EXPECT_FALSE(stored().has_value());
}

TEST_F(PrinterTestSectionTest, PaperWidthKeepsTheSwitchesAndTheNameFallsBack)
{
    auto *s = openSection();
    // The first flip of a switch is what stores the fresh profile.
    press(s, u"capability_CashDrawer"_s);
    // Keyboard: Tab reaches a switch and Space flips it.
    auto *logo = find(s, u"capability_Logo"_s);
    logo->setFocus(Qt::TabFocusReason);
    QTest::keyClick(logo, Qt::Key_Space);
    // Fatal, because the lines below read the optional directly.
    ASSERT_TRUE(stored().has_value());
    EXPECT_TRUE(stored()->capabilities.supportsCashDrawer);
    EXPECT_TRUE(stored()->capabilities.supportsRasterLogo);
    EXPECT_TRUE(logo->isChecked());

    // A new width changes the characters per line with it, 58mm giving 32 and 80mm giving 48. The
    // switches set above must survive, and the two left alone must stay off.
    press(s, u"paperTile58"_s);
    PrinterCapabilities caps = stored()->capabilities;
    EXPECT_EQ(caps.paperWidthMm, 58);
    EXPECT_EQ(caps.charsPerLine, 32);
    EXPECT_TRUE(caps.supportsCashDrawer && caps.supportsRasterLogo);
    EXPECT_FALSE(caps.supportsBarcode || caps.supportsQr);
    EXPECT_EQ(find(s, u"paperTile58"_s)->accessibleName(), u"58mm, selected"_s);
    press(s, u"paperTile80"_s);
    EXPECT_EQ(stored()->capabilities.charsPerLine, 48);
    EXPECT_TRUE(stored()->capabilities.supportsCashDrawer);

    // A cleared name stores the default one; the profile keeps its id throughout.
    const QString id = stored()->id;
    // The status panel takes its name from the same profile, so both the stored name and the label
    // are checked after each commit.
    auto *name = find<QLineEdit>(s, u"printerNameField"_s);
    commit(name, u"Counter"_s);
    EXPECT_EQ(stored()->name, u"Counter"_s);
    EXPECT_EQ(label(s, u"printerStatusName"_s), u"Counter"_s);
    commit(name, QString());
    EXPECT_EQ(stored()->name, u"Receipt Printer"_s);
    EXPECT_EQ(label(s, u"printerStatusName"_s), u"Receipt Printer"_s);
    EXPECT_EQ(stored()->id, id);
}

TEST_F(PrinterTestSectionTest, ManualPortsKeepTheirCaseExceptWindowsNames)
{
    serialFound = {u"/dev/ttyS0"_s};
    auto *s = openSection();
    // Change of kind: disconnects, empties the address, stores the kind, discovers; the paper
    // and the switches stay.
    press(s, u"capability_QRCode"_s);
    press(s, u"paperTile58"_s);
    // Gives the profile an address, so that the check for an empty value after the change of kind
    // proves something.
    commit(find<QLineEdit>(s, u"printerAddressField"_s), u"10.0.0.9"_s);
    int disconnected = 0;
    QObject::connect(manager->statusOf(s->profile()->id), &PrinterStatus::changed,
                     [&](const PrinterStatusInfo &info) {
                         // The comparison adds 1 or 0, so only changes to disconnected are counted
                         // and other status changes are ignored.
                         disconnected += info.status == PrinterConnectionStatus::disconnected;
                     });
    press(s, u"printerKind_serial"_s);
    // Discovery runs asynchronously. The count of 1 also shows that opening the section on the
    // network kind had not scanned the serial ports.
    ASSERT_TRUE(waitFor([&] { return serialScans == 1 && !s->isDiscoveryRunning(); }));
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(stored()->connectionType, PrinterConnectionType::serial);
    EXPECT_TRUE(stored()->value.isEmpty());
    EXPECT_EQ(stored()->capabilities.paperWidthMm, 58);
    EXPECT_TRUE(stored()->capabilities.supportsQr);
    EXPECT_EQ(find(s, u"serialPortPicker"_s)->accessibleDescription(), u"Select a port"_s);

    struct Case
    {
        const char *name;
        QString typed;
        QString stored;
    };
    // " com3 " is trimmed and put in capitals as COM3, while a device path keeps its case, which
    // matters on systems that use such paths. The last case enters a port already on the list: it
    // becomes the chosen one but is not added again.
    const Case cases[] = {
        {"a Windows port in capitals", u" com3 "_s, u"COM3"_s},
        {"a device path as typed", u"/dev/ttyUSB0"_s, u"/dev/ttyUSB0"_s},
        {"the same port again is listed once", u"COM3"_s, u"COM3"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The task is kept and not awaited yet. It ends only when the dialog is answered, so
        // waiting here would block before the test could type.
        auto adding = s->manualAddSerialPort();
        QCoreApplication::processEvents();
        auto *dialog = host->findChild<ManualSerialPortDialog *>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->field()->placeholderText(), u"e.g. /dev/ttyUSB0"_s);
        // An empty name is refused and the error stays.
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        EXPECT_EQ(dialog->errorText(), u"Enter a port name"_s);
        EXPECT_TRUE(dialog->isVisible());
        QTest::keyClicks(dialog->field(), c.typed);
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        // The profile is checked only after the task has finished. A QCoro task can only be moved,
        // hence std::move.
        syncWait(std::move(adding));
        EXPECT_EQ(stored()->value, c.stored);
        EXPECT_EQ(s->serialPorts().count(c.stored), 1);
    }
    // The discovered port comes first and the typed ones follow in the order they were added;
    // entering COM3 again did not move it.
    EXPECT_EQ(s->serialPorts(), (QStringList{u"/dev/ttyS0"_s, u"COM3"_s, u"/dev/ttyUSB0"_s}));

    // The menu lists every port and marks the chosen one; a tap chooses and closes it.
    press(s, u"serialPortPicker"_s);
    ASSERT_TRUE(s->isSerialMenuOpen());
    QStringList rows;
    QAbstractButton *ttyS0 = nullptr;
    for (auto *row : host->findChildren<QAbstractButton *>(u"serialPortMenuRow"_s)) {
        rows << row->accessibleName();
        // Matched by text, because the accessible name of the chosen row carries ", selected" as
        // well.
        if (row->text() == u"/dev/ttyS0"_s)
            ttyS0 = row;
    }
    // COM3 is marked because the last case of the loop chose it again.
    EXPECT_EQ(rows, (QStringList{u"/dev/ttyS0"_s, u"COM3, selected"_s, u"/dev/ttyUSB0"_s}));
    ASSERT_NE(ttyS0, nullptr);
    QTest::mouseClick(ttyS0, Qt::LeftButton);
    EXPECT_FALSE(s->isSerialMenuOpen());
    EXPECT_EQ(stored()->value, u"/dev/ttyS0"_s);

    // Cancel answers nothing.
    auto cancelled = s->manualAddSerialPort();
    QCoreApplication::processEvents();
    auto *dialog = host->findChild<ManualSerialPortDialog *>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // The task must also finish when the dialog is cancelled, and the port chosen from the menu
    // stays stored.
    syncWait(std::move(cancelled));
    EXPECT_EQ(stored()->value, u"/dev/ttyS0"_s);
}

TEST_F(PrinterTestSectionTest, TestPrintReachesTheNetworkPrinterOrSaysWhyNot)
{
    auto *s = openSection();
    auto *test = find<ActionButton>(s, u"printerTestPrint"_s);
    EXPECT_FALSE(test->isEnabled());
    // The blanks around the address are trimmed before it is stored, and committing it is what
    // enables the test button.
    commit(find<QLineEdit>(s, u"printerAddressField"_s), u" 127.0.0.1 "_s);
    EXPECT_EQ(stored()->value, u"127.0.0.1"_s);
    EXPECT_TRUE(test->isEnabled());

    QTest::mouseClick(test, Qt::LeftButton);
    // Printing is asynchronous, and the toast is the sign that the attempt has ended, whether well
    // or badly.
    ASSERT_TRUE(waitFor([&] { return !toasts().isEmpty(); }));
    EXPECT_EQ(toasts().last().toStdString(), "success: Test print sent — check your printer");
    // The toast speaks for the sending side only, so the arrival of the bytes at the printer is
    // awaited separately.
    EXPECT_TRUE(printer.waitForBytes(10));
    EXPECT_TRUE(printer.received().contains("TEST PRINT\nESC/POS WORKING\n"));
    EXPECT_EQ(label(s, u"printerStatusLabel"_s), u"Connected"_s);
    EXPECT_FALSE(find<QLabel>(s, u"printerStatusError"_s)->isVisible());

    printer.refuse();
    // Drops the connection left from the first print, so that the next one has to connect again
    // and meets the refusal. Called on the manager directly, it adds no toast: the count goes from
    // one to two through the error alone.
    manager->disconnect(s->profile()->id);
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return toasts().size() == 2; }));
    EXPECT_EQ(toasts().last().toStdString(), "error: Could not reach the network printer");
    EXPECT_EQ(label(s, u"printerStatusLabel"_s), u"Connection error"_s);
    EXPECT_TRUE(find<QLabel>(s, u"printerStatusError"_s)->isVisible());
    EXPECT_EQ(label(s, u"printerStatusError"_s), u"Could not reach the network printer"_s);

    // Pressing the button, unlike the direct call above, does show a toast, and it replaces the
    // error state with "Not connected".
    press(s, u"printerDisconnect"_s);
    EXPECT_EQ(toasts().last().toStdString(), "info: Printer disconnected");
    EXPECT_EQ(label(s, u"printerStatusLabel"_s), u"Not connected"_s);
}

TEST_F(PrinterTestSectionTest, ListsAndPrintsOnTheQueuesOfTheCupsScheduler)
{
    CupsTestServer cups({u"Kavrel_Test"_s, u"Bar_58"_s});
    // Whether a scheduler can run depends on the machine, so the test is skipped there and not
    // failed.
    if (!cups.isRunning())
        GTEST_SKIP() << "CUPS could not start here: " << cups.problem().toStdString();
    auto *s = openSection();
    press(s, u"printerKind_macCups"_s);
    // Waits for the end of discovery as well as for both queues, so that the list is no longer
    // changing when a row is clicked.
    ASSERT_TRUE(waitFor([&] { return s->cupsQueues().size() == 2 && !s->isDiscoveryRunning(); }));
    QAbstractButton *queue = nullptr;
    // Searches only inside the queue list, so a button elsewhere with the same text cannot be
    // picked.
    for (auto *row : s->findChild<QWidget *>(u"cupsQueueList"_s)->findChildren<QAbstractButton *>())
        if (row->text() == u"Kavrel_Test"_s)
            queue = row;
    ASSERT_NE(queue, nullptr);
    QTest::mouseClick(queue, Qt::LeftButton);
    EXPECT_EQ(stored()->connectionType, PrinterConnectionType::macCups);
    EXPECT_EQ(stored()->value, u"Kavrel_Test"_s);

    QTest::mouseClick(find<ActionButton>(s, u"printerTestPrint"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !toasts().isEmpty(); }));
    EXPECT_EQ(toasts().last().toStdString(), "success: Test print sent — check your printer");
    // The job passes through the queue after it has been handed over, so the output is awaited
    // even though the toast has already appeared.
    ASSERT_TRUE(cups.waitForPrinted(u"Kavrel_Test"_s, 10));
    EXPECT_TRUE(cups.printed(u"Kavrel_Test"_s).contains("TEST PRINT"));
}

TEST(PrinterStatusAge, CountsSecondsMinutesAndHours)
{
    const QDateTime changed(QDate(2026, 12, 14), QTime(20, 0));
    // Under 5 seconds reads as just now, and so does a negative age, where the change lies after
    // the current time. Larger ages are rounded down: 3599 seconds are 59 full minutes, and 7300
    // seconds are 2 hours with 100 seconds dropped.
    const std::pair<int, const char *> cases[] = {
        {-3, "checked just now"}, {4, "checked just now"},  {5, "checked 5s ago"},
        {59, "checked 59s ago"},  {60, "checked 1m ago"},   {3599, "checked 59m ago"},
        {3600, "checked 1h ago"}, {7300, "checked 2h ago"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(PrinterTestSection::relativeTime(changed, changed.addSecs(seconds)).toStdString(),
                  text)
            << seconds;
}

// The age used to be worked out only when the panel was drawn for another reason: an hour
// later it still read "checked just now".
TEST_F(PrinterTestSectionTest, TheAgeOfTheStatusMovesOnWhileShown)
{
    auto *s = openSection();
    const QDateTime base = clock;
    // Publishes a status by hand, dated at the current clock, so the age starts at zero and no
    // real connection is needed.
    manager->statusOf(s->profile()->id)
        ->publish({PrinterConnectionStatus::connected, std::nullopt, base});
    EXPECT_EQ(label(s, u"printerStatusAge"_s), u"checked just now"_s);
    // The steps sit on the changes of unit: 59 is the last age in seconds, 60 the first in minutes
    // and 3600 the first in hours.
    for (const auto &[seconds, text] : {std::pair{59, u"checked 59s ago"_s},
                                        std::pair{60, u"checked 1m ago"_s},
                                        std::pair{3600, u"checked 1h ago"_s}}) {
        // Only the clock moves and no new status is published, so the label can change only if the
        // section refreshes it by itself. The wait leaves time for that.
        clock = base.addSecs(seconds);
        EXPECT_TRUE(waitFor([&] { return label(s, u"printerStatusAge"_s) == text; }))
            << text.toStdString() << " shown: " << label(s, u"printerStatusAge"_s).toStdString();
    }
}
