/*
 * Drives the QR ordering section of the settings screen with real mouse and key events and checks
 * what the owner sees, what is stored and what runs. The fixture joins a real settings service and
 * order server to a recorded cloud control, a fixed list of network addresses and a print callback
 * that collects sheets. A test stores settings first, then calls open(), acts on the section and
 * reads its labels, state and toasts. The sheets themselves are checked by rendering them to PDF
 * and decoding the QR codes with command line tools.
 */
#include "features/qr_order/qr_order_fixture.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/local_database.h"
#include "design/buttons/action_button.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/qr_order/qr_cloud_ordering_control.h"
#include "features/qr_order/qr_order_server.h"
#include "features/qr_order/ui/qr_order_section.h"
#include "features/settings/settings_service.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using QrOrderLinks::Candidate;

namespace {

// The relay and menu publisher as the section drives them: records each call, fails on request.
class RecordingCloud final : public QrCloudOrderingControl
{
public:
    // The method names in call order. Tests compare the whole list, so an extra or missing call
    // fails them too.
    QStringList calls;
    bool failStart = false;
    QCoro::Task<> start() override
    {
        // Recorded before the throw, so a start that fails still shows up as "start" in the list.
        calls << u"start"_s;
        if (failStart)
            throw AppException(u"Could not reach the server. Check your internet connection and "
                               u"try again."_s);
        co_return;
    }
    QCoro::Task<> stop() override
    {
        calls << u"stop"_s;
        co_return;
    }
};

// A port nothing listens on now.
int freePort()
{
    // Port 0 asks the system to pick a free port. The probe closes when it goes out of scope at
    // return, so the caller can then bind the number itself.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs a tool to its end, for at most 60 seconds, and returns its standard output alone. A tool
// that is not installed gives an empty string, so the checks on the output fail instead of being
// skipped; the PDF tests therefore need pdfinfo, pdftotext, pdftoppm and zbarimg on the PATH.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Holds the section together with the collaborators it gets by pointer. The section must be
// deleted before the server and settings it points to, which is why tests close it through
// closeSection() and TearDown does the same.
class QrOrderSectionTest : public QrOrderFixture
{
protected:
    void SetUp() override
    {
        QrOrderFixture::SetUp();
        ThemeApplier::install();
        Motion::setAnimationsEnabled(false);
        // This scheduler drops the callbacks it is given, so nothing a toast schedules ever runs
        // during a test and toasts() can still read the messages afterwards.
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        settings = std::make_unique<SettingsService>(nullptr, &sync, nullptr);
        // Loading has to be finished before a test changes or reads the settings, so the task is
        // waited for here.
        syncWait(settings->loadSettings());
        server = std::make_unique<QrOrderServer>(*shared, *tables, *repository, &alerts);
        host.resize(1200, 1000);
        // The host has to be visible: isVisible() is false for a child of a hidden window, and
        // shown() relies on it.
        host.show();
    }
    void TearDown() override
    {
        // Dialog shells are windows of their own. One left open by a failed test would otherwise
        // still be there for the next.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KavrelDialogShell *>(w))
                delete w;
        closeSection();
        // Objects released with deleteLater() go now, while the server and the settings still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        server.reset();
        settings.reset();
        // The scheduler is set for the whole class, not for one toast, so the one from SetUp is
        // taken out again.
        ScaledAppToast::setScheduler({});
        QrOrderFixture::TearDown();
    }

    // Builds the section on the host and lets its first asynchronous loads run. `found` is what
    // address detection sees: by default one WiFi address, and an empty list means no network.
    // Settings and vendor id have to be set before the call if the section is to open with them.
    // Close the section before opening another, since only the latest one is kept in `section`.
    QrOrderSection *open(QList<Candidate> found = {{u"192.168.1.20"_s, u"wlan0"_s}})
    {
        QrOrderSection::Dependencies deps;
        deps.settings = settings.get();
        deps.tables = tables.get();
        deps.server = server.get();
        deps.listenAddress = QHostAddress::LocalHost;
        deps.cloud = &cloud;
        // The real choice between addresses is used; just the list it chooses from is fixed.
        deps.detectLocalIp = [found] { return QrOrderLinks::choose(found); };
        deps.vendorId = [this]() -> QCoro::Task<std::optional<QString>> {
            co_return vendorId;
        };
        deps.cloudPageRoot = u"https://order.example"_s;
        // Takes the place of the system print dialog. The sheets are recorded before the wait, so
        // a test can look at them while the job is still open. failPrint is read after the wait,
        // so it can be switched on while the job is held.
        deps.printDialog = [this](QWidget *, QString title,
                                  QList<QrTableSheet::Sheet> sheets) -> QCoro::Task<> {
            printed.append(sheets);
            printTitles << title;
            if (holdPrint)
                co_await qCoro(&gate, &QAction::triggered);
            if (failPrint)
                throw AppException(u"The printer is out of paper"_s);
        };
        section = new QrOrderSection(&host, deps);
        section->resize(1000, 950);
        section->show();
        settle();
        return section;
    }

    // The lambda changes three fields of the settings it is handed and returns the rest as they
    // were. It only stores the flags: a test that needs a running server starts it itself.
    void setSettings(bool serverOn, int port, bool cloudOn)
    {
        settings->updateSettings([=](AppSettings s) {
            s.qrOrderingEnabled = serverOn;
            s.qrOrderingPort = port;
            s.qrOrderingCloudEnabled = cloudOn;
            return s;
        });
    }

    // Every later save of the settings fails in SQLite, as on a full disk.
    void breakSettingsStore(bool broken)
    {
        // A second connection to the same database file puts the triggers in, so the settings
        // service needs no test hook and meets a real SQLite error.
        const QString path =
            QDir(folder.dataFolder()).filePath(QString::fromLatin1(LocalDatabase::FileName));
        sqlite3 *db = nullptr;
        // The assertion leaves this helper but not the test that called it.
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        // Waits up to 5 seconds for a lock held by the service's own connection instead of failing
        // at once.
        sqlite3_busy_timeout(db, 5000);
        // The triggers live in the database file until dropped, and creating them twice or
        // dropping them when absent is an SQL error. Calls with true and false must therefore
        // alternate. Reads are not affected, because the triggers fire on INSERT and UPDATE alone.
        const char *sql =
            broken ? R"(CREATE TRIGGER full_insert BEFORE INSERT ON "store_settingsBox"
                        BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;
                      CREATE TRIGGER full_update BEFORE UPDATE ON "store_settingsBox"
                        BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;)"
                   : "DROP TRIGGER full_insert; DROP TRIGGER full_update;";
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // The settings as stored, read back by a second service.
    AppSettings stored()
    {
        // A fresh service has nothing in memory, so a value that was changed in `settings` but
        // never reached the database cannot pass for a stored one.
        SettingsService reread(nullptr, &sync, nullptr);
        syncWait(reread.loadSettings());
        return reread.getSettings();
    }

    // The messages of the toasts that are children of the host, in child order. They pile up over
    // a test, so lastToast() takes the end of the list as the newest.
    QStringList toasts() const
    {
        QStringList out;
        for (ScaledAppToast *t : host.findChildren<ScaledAppToast *>())
            out << t->message();
        return out;
    }
    void closeSection()
    {
        // Deleting a null pointer does nothing, so TearDown can call this after a test that has
        // closed the section itself. The pointer is cleared for the same reason.
        delete section;
        section = nullptr;
    }
    QString lastToast() const { return toasts().isEmpty() ? QString() : toasts().last(); }

    // Runs pending events in three rounds, because handling one event, such as a coroutine
    // resuming, can queue the next.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            // processEvents() alone does not carry out deleteLater() when no event loop is
            // running, so those events are sent by hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Replaces the field's content through key events, so its validator and change signals act as
    // they do for a person typing.
    void typeInto(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
        // With no keys to type the selected text would stay, so Backspace removes it.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
    }

    // A missing label gives an empty string, which differs from the non-empty texts the tests
    // expect.
    QString text(const char *name) const
    {
        auto *label = section->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }
    bool shown(const char *name) const
    {
        auto *w = section->findChild<QWidget *>(QString::fromLatin1(name));
        return w && w->isVisible();
    }
    // The table must be stored and have a token: neither the lookup nor the token is checked
    // before it is dereferenced.
    QString token(int table) { return *tables->getTable(table)->qrToken; }

    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<QrOrderServer> server;
    RecordingCloud cloud;
    QAction gate; // holds a print job open, as the system dialog does, until triggered
    // Read each time the section asks for it. Empty means the account could not be loaded.
    std::optional<QString> vendorId = u"vendor-42"_s;
    // One entry per print job, each holding the sheets of that job.
    QList<QList<QrTableSheet::Sheet>> printed;
    QStringList printTitles;
    bool holdPrint = false;
    bool failPrint = false;
    QWidget host;
    QrOrderSection *section = nullptr;
};

} // namespace

TEST_F(QrOrderSectionTest, TheWifiAddressIsChosenOverAVpnAndAnotherCanBePicked)
{
    addTable(1);
    setSettings(false, 8420, false);
    // The VPN address comes first in the list, so picking the first one found would fail the next
    // check.
    open({{u"100.64.0.2"_s, u"tailscale0"_s}, {u"192.168.1.20"_s, u"wlan0"_s}});
    EXPECT_EQ(text("qrAddress"), u"192.168.1.20:8420  · wlan0"_s);
    ASSERT_TRUE(shown("qrPickAddress"));
    EXPECT_EQ(section->pickAddressLink()->text(), u"Not the right address? Pick another (2 found)"_s);
    // Nothing has been typed, so the section already previews table 1, the one table stored.
    EXPECT_EQ(section->state().previewUrl,
              u"http://192.168.1.20:8420/order?table=1&t="_s + token(1));

    // The task stays open until an address is picked. It is kept in a variable, not waited for,
    // because waiting here would block before the click below.
    QCoro::Task<> picking = section->showCandidatePicker();
    settle();
    auto *shell = qobject_cast<KavrelDialogShell *>(QApplication::activeModalWidget());
    ASSERT_NE(shell, nullptr);
    auto *vpn = shell->findChild<QAbstractButton *>(u"qrCandidate0"_s);
    ASSERT_NE(vpn, nullptr);
    EXPECT_EQ(vpn->accessibleName(), u"100.64.0.2, tailscale0"_s);
    QTest::mouseClick(vpn, Qt::LeftButton);
    settle();
    EXPECT_TRUE(picking.isReady());
    EXPECT_EQ(text("qrAddress"), u"100.64.0.2:8420  · tailscale0"_s);
    // The picked address must reach the link as well as the label, since the link is what guests
    // scan.
    EXPECT_EQ(section->state().previewUrl, u"http://100.64.0.2:8420/order?table=1&t="_s + token(1));
}

TEST_F(QrOrderSectionTest, WithoutAnAddressTheServerSwitchOnlyTellsWhy)
{
    addTable(1);
    setSettings(false, 8420, false);
    // The empty list replaces the default WiFi address. Without an address there is no link to
    // build, so the print controls give way to a notice.
    open({});
    EXPECT_TRUE(shown("qrNoAddress"));
    EXPECT_FALSE(shown("qrPortField"));
    EXPECT_TRUE(shown("qrPrintUnavailable"));
    EXPECT_FALSE(shown("qrPrintBody"));

    QTest::mouseClick(section->serverSwitch(), Qt::LeftButton);
    // The whole list is compared, so the refusal gives exactly one message.
    EXPECT_EQ(toasts(), QStringList{u"Could not detect this PC's network address. Connect to "
                                    u"WiFi/LAN and try again."_s});
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(stored().qrOrderingEnabled);
}

// "70000" is all digits, so the field takes it; no port outside 1-65535 may reach the server.
TEST_F(QrOrderSectionTest, APortOutOfRangeIsRefusedBySaveAndBySwitch)
{
    setSettings(false, 8420, false);
    open();
    struct Case
    {
        const char *name;
        const char *typed;
        bool bySwitch;
    };
    // Both ways to submit a port are covered, on both sides of the range: 80 and 0 lie below 1024,
    // 70000 lies above 65535. Each case must leave the stored port at 8420.
    const Case cases[] = {
        {"SAVE below 1024", "80", false},
        {"SAVE above 65535", "70000", false},
        {"switch above 65535", "70000", true},
        {"switch on port 0", "0", true},
        {"switch below 1024", "80", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        typeInto(section->portField(), QString::fromLatin1(c.typed));
        // The cast gives both branches of the conditional one common pointer type.
        QTest::mouseClick(c.bySwitch ? static_cast<QWidget *>(section->serverSwitch())
                                     : section->savePortButton(),
                          Qt::LeftButton);
        EXPECT_EQ(lastToast(), u"Enter a port between 1024 and 65535"_s);
        EXPECT_FALSE(server->isRunning());
        EXPECT_FALSE(section->state().serverEnabled);
        EXPECT_EQ(stored().qrOrderingPort, 8420);
        EXPECT_FALSE(stored().qrOrderingEnabled);
    }
}

// Whatever the port field holds, and with or without a network address, the owner can always
// turn the server off; the stored port stays the one it ran on.
TEST_F(QrOrderSectionTest, SwitchingOffAlwaysWorks)
{
    struct Case
    {
        const char *name;
        const char *typed; // nullptr: the field is left as loaded
        bool withAddress;
    };
    const Case cases[] = {
        {"a port above 65535 in the field", "70000", true},
        {"a port below 1024 in the field", "80", true},
        {"no network address", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int port = freePort();
        setSettings(true, port, false);
        // The stored flag does not start anything here, so the server is started by hand to match
        // it before the section opens.
        server->start(port, QHostAddress::LocalHost);
        if (c.withAddress)
            open();
        else
            open({});
        ASSERT_TRUE(section->state().serverEnabled);
        // Typed but not saved: the bad number sits in the field while the switch is used.
        if (c.typed)
            typeInto(section->portField(), QString::fromLatin1(c.typed));
        QTest::mouseClick(section->serverSwitch(), Qt::LeftButton);
        EXPECT_EQ(lastToast(), u"QR ordering turned off"_s);
        EXPECT_FALSE(server->isRunning());
        EXPECT_FALSE(section->state().serverEnabled);
        EXPECT_FALSE(stored().qrOrderingEnabled);
        EXPECT_EQ(stored().qrOrderingPort, port);
        // If a check above failed the server may still be running. Stopping it and closing the
        // section keeps one case from affecting the next.
        server->stop();
        closeSection();
    }
}

// Follows one server through on, port change and off. The checks come straight after each click
// without settle(), so the section has to finish a server toggle or a port save within the click
// itself.
TEST_F(QrOrderSectionTest, TheSwitchServesOnTheTypedPortAndSaveRestartsIt)
{
    setSettings(false, 8420, false);
    open();
    EXPECT_EQ(text("qrHeadline"), u"QR ORDERING OFF"_s);
    EXPECT_EQ(text("qrRunningLabel"), u"Not running"_s);

    const int first = freePort();
    typeInto(section->portField(), QString::number(first));
    // The port is typed but SAVE is not pressed: switching on both uses and stores the number in
    // the field.
    QTest::mouseClick(section->serverSwitch(), Qt::LeftButton);
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(server->port(), first);
    EXPECT_EQ(lastToast(), u"QR ordering is now live on your WiFi"_s);
    EXPECT_EQ(text("qrHeadline"), u"QR ORDERING LIVE"_s);
    EXPECT_EQ(text("qrRunningLabel"), u"Running"_s);
    EXPECT_TRUE(stored().qrOrderingEnabled);
    EXPECT_EQ(stored().qrOrderingPort, first);

    const int second = freePort();
    typeInto(section->portField(), QString::number(second));
    // Saving while the server runs moves it to the new port. Storing the number alone would leave
    // printed links pointing at a port nobody serves.
    QTest::mouseClick(section->savePortButton(), Qt::LeftButton);
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(server->port(), second);
    EXPECT_EQ(lastToast(), u"Port saved"_s);
    EXPECT_EQ(stored().qrOrderingPort, second);

    // From the keyboard: the switch hides behind the spinner while it works, and keeps the keys.
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    section->serverSwitch()->setFocus();
    QTest::keyClick(section->serverSwitch(), Qt::Key_Return);
    // Hiding a focused widget moves the focus elsewhere, so the section has to give it back once
    // the switch returns. Otherwise a second key press would go to another control.
    EXPECT_TRUE(section->serverSwitch()->hasFocus());
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(lastToast(), u"QR ordering turned off"_s);
    EXPECT_FALSE(stored().qrOrderingEnabled);
}

TEST_F(QrOrderSectionTest, APortInUseLeavesTheSwitchOff)
{
    // Keeps its port bound until the test ends, so the server's own attempt to listen there must
    // fail.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    setSettings(false, taken.serverPort(), false);
    open();
    QTest::mouseClick(section->serverSwitch(), Qt::LeftButton);
    // Only the start of the message is fixed; what follows the colon is the reason for the
    // failure, which can differ between systems. The full toast is printed if the check fails.
    EXPECT_TRUE(lastToast().startsWith(
        u"Could not start the QR ordering server on port %1: "_s.arg(taken.serverPort())))
        << lastToast().toStdString();
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(section->state().serverEnabled);
    // The busy flag has to be cleared on the failure path too, or the spinner would stay in place
    // of the switch.
    EXPECT_FALSE(section->state().togglingServer);
    EXPECT_TRUE(section->serverSwitch()->isVisible());
    EXPECT_FALSE(stored().qrOrderingEnabled);
}

// The stored setting decides what runs at the next start: when it cannot be saved the server
// goes back to how it was, so the switch, the setting and the server agree.
TEST_F(QrOrderSectionTest, AFailedSaveUndoesTheServerSwitch)
{
    // Both directions start from a state where setting, server and switch agree, and must end in
    // that same state. Turning on from off must end off, and turning off from on must end on.
    for (const bool turningOn : {true, false}) {
        SCOPED_TRACE(turningOn ? "turning on" : "turning off");
        const int port = freePort();
        setSettings(!turningOn, port, false);
        if (!turningOn)
            server->start(port, QHostAddress::LocalHost);
        open();
        // Broken only after open(), so that the starting settings are stored and the toggle is the
        // save that fails.
        breakSettingsStore(true);
        QTest::mouseClick(section->serverSwitch(), Qt::LeftButton);
        breakSettingsStore(false);
        EXPECT_EQ(server->isRunning(), !turningOn);
        if (!turningOn) {
            // Running again is not enough: it must be on the port it had before, since printed
            // codes carry that port.
            EXPECT_EQ(server->port(), port);
        }
        EXPECT_EQ(section->state().serverEnabled, !turningOn);
        EXPECT_TRUE(lastToast().startsWith(u"Could not start the QR ordering server on port "_s))
            << lastToast().toStdString();
        EXPECT_EQ(stored().qrOrderingEnabled, !turningOn);
        server->stop();
        closeSection();
    }
}

TEST_F(QrOrderSectionTest, TheCloudSwitchDrivesTheRelayAndUndoesWhatFailed)
{
    addTable(3);
    setSettings(false, 8420, false);
    open();
    typeInto(section->tableField(), u"3"_s);
    // The local link names the address, port, table number and token. With the cloud on, the link
    // is built from the page root, the vendor id and the token, without the number.
    EXPECT_EQ(section->state().previewUrl, u"http://192.168.1.20:8420/order?table=3&t="_s + token(3));

    QTest::mouseClick(section->cloudSwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(cloud.calls, QStringList{u"start"_s});
    EXPECT_EQ(lastToast(), u"Cloud ordering is on — customers can order from any network"_s);
    EXPECT_TRUE(stored().qrOrderingCloudEnabled);
    EXPECT_EQ(text("qrCloudLabel"), u"On"_s);
    // The preview follows the switch without the table being typed again.
    EXPECT_EQ(section->state().previewUrl, u"https://order.example/vendor-42/"_s + token(3));

    QTest::mouseClick(section->cloudSwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(lastToast(), u"Cloud ordering turned off"_s);
    EXPECT_FALSE(stored().qrOrderingCloudEnabled);

    struct Case
    {
        const char *name;
        bool failStart;
        bool failSave;
        QStringList calls;
        QString toast;
    };
    // The two steps are starting the relay and then storing the setting. If the start fails there
    // is nothing to undo, so the calls are just "start". If the save fails the relay is already
    // up, so it must be stopped again: "start", "stop".
    const Case cases[] = {
        {"the relay cannot start", true, false, {u"start"_s},
         u"Could not reach the server. Check your internet connection and try again."_s},
        {"the setting cannot be saved", false, true, {u"start"_s, u"stop"_s},
         u"database or disk is full"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The calls of the successful round above, or of the case before, would otherwise count
        // here.
        cloud.calls.clear();
        cloud.failStart = c.failStart;
        if (c.failSave)
            breakSettingsStore(true);
        QTest::mouseClick(section->cloudSwitch(), Qt::LeftButton);
        settle();
        if (c.failSave)
            breakSettingsStore(false);
        EXPECT_EQ(cloud.calls, c.calls);
        // The second case's text is the one raised by the trigger in breakSettingsStore(), so it
        // shows that the database error reaches the owner.
        EXPECT_TRUE(lastToast().contains(c.toast)) << lastToast().toStdString();
        EXPECT_FALSE(section->state().cloudEnabled);
        EXPECT_FALSE(section->state().togglingCloud);
        EXPECT_TRUE(section->cloudSwitch()->isVisible());
        EXPECT_FALSE(stored().qrOrderingCloudEnabled);
    }
}

// A link carries the table's token, so a number without a table has no link in either mode.
TEST_F(QrOrderSectionTest, ANumberWithoutATableHasNoLinkToPreviewOrPrint)
{
    addTable(3);
    // Run for both link forms, because the local one contains the table number and could be built
    // without a token if the table were not looked up.
    for (const bool cloudOn : {false, true}) {
        SCOPED_TRACE(cloudOn ? "cloud" : "LAN");
        setSettings(false, 8420, cloudOn);
        open();
        typeInto(section->tableField(), u"9"_s);
        EXPECT_FALSE(section->state().previewUrl.has_value());
        EXPECT_EQ(section->previewText(), u"Could not generate a QR link for this table"_s);
        EXPECT_EQ(section->printOneButton()->text(), u"Print Table 9"_s);
        // The button stays usable for an unknown number. The click ends in a message and no sheet
        // reaches the printer.
        QTest::mouseClick(section->printOneButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(lastToast(), u"Table 9 not found"_s);
        EXPECT_TRUE(printed.isEmpty());
        EXPECT_FALSE(section->state().printingOne);

        typeInto(section->tableField(), QString());
        EXPECT_EQ(section->previewText(), u"Enter a table number to\ngenerate its QR code"_s);
        EXPECT_EQ(section->printOneButton()->text(), u"Print Table"_s);
        // With an empty field there is no table to name, so the button is disabled instead of
        // answering with a toast.
        EXPECT_FALSE(section->printOneButton()->isInteractive());
        closeSection();
    }
}

TEST_F(QrOrderSectionTest, PrintingShowsItsBusyStateAndEveryFailureEndsInAToast)
{
    addTable(3);
    setSettings(false, 8420, false);
    open();
    typeInto(section->tableField(), u"3"_s);

    holdPrint = true;
    QTest::mouseClick(section->printOneButton(), Qt::LeftButton);
    settle();
    // The job waits at `gate`, which stands for an open dialog, so the busy state can be seen.
    // Both print buttons are blocked meanwhile, and no second job can start from them.
    EXPECT_EQ(section->printOneButton()->text(), u"Printing…"_s);
    EXPECT_FALSE(section->printOneButton()->isInteractive());
    EXPECT_FALSE(section->printAllButton()->isInteractive());
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed[0][0].link, u"http://192.168.1.20:8420/order?table=3&t="_s + token(3));
    failPrint = true;
    // Resumes the held print callback, which now finds failPrint set and throws.
    gate.trigger();
    settle();
    EXPECT_EQ(lastToast(), u"The printer is out of paper"_s);
    EXPECT_EQ(section->printOneButton()->text(), u"Print Table 3"_s);
    EXPECT_TRUE(section->printOneButton()->isInteractive());
    EXPECT_TRUE(section->printAllButton()->isInteractive());

    // Cloud links need the account's vendor id.
    closeSection();
    vendorId.reset();
    setSettings(false, 8420, true);
    printed.clear();
    // holdPrint is cleared as well, or a job that was wrongly started would hang at the gate.
    failPrint = holdPrint = false;
    open();
    EXPECT_EQ(text("qrCloudText"),
              u"Could not load your account — sign in again to enable cloud ordering."_s);
    typeInto(section->tableField(), u"3"_s);
    EXPECT_EQ(section->previewText(), u"Could not generate a QR link for this table"_s);
    QTest::mouseClick(section->printOneButton(), Qt::LeftButton);
    settle();
    // Table 3 exists, so this is not the "not found" message of the test above: the number is
    // known but the link lacks its vendor id.
    EXPECT_EQ(lastToast(), u"Could not generate a QR link for table 3"_s);
    EXPECT_TRUE(printed.isEmpty());
    EXPECT_TRUE(section->printOneButton()->isInteractive());
}

TEST_F(QrOrderSectionTest, PrintAllGivesOneA5PagePerTableInAscendingOrder)
{
    setSettings(false, 8420, false);
    open();
    EXPECT_EQ(section->printAllButton()->caption(), u"No tables yet"_s);
    EXPECT_FALSE(section->printAllButton()->isInteractive());
    // Called directly because the disabled button would not react to a click. The message is
    // checked at once, so it must appear before the task first waits for something.
    QCoro::Task<> none = section->printAllTables();
    EXPECT_EQ(lastToast(), u"No tables found to print"_s);

    // Added after the section was opened and out of order: the caption has to follow the stored
    // tables, and the sheets must come out as 3, 7, 12.
    for (const int number : {12, 3, 7})
        addTable(number);
    EXPECT_EQ(section->printAllButton()->caption(), u"3 sheets total"_s);
    QTest::mouseClick(section->printAllButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(printed.size(), 1);
    const QList<QrTableSheet::Sheet> sheets = printed[0];
    ASSERT_EQ(sheets.size(), 3);

    // What the printer receives: the pages the sheet painter draws for them.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"sheets.pdf"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QrTableSheet::buildPdf(sheets));
    // Closing writes out what is still buffered before the external tools read the file.
    file.close();
    // The word boundary keeps a count such as 30 from matching the expected 3.
    EXPECT_TRUE(run(u"pdfinfo"_s, {path}).contains(QRegularExpression(u"Pages:\\s+3\\b"_s)));
    const int order[] = {3, 7, 12};
    for (int page = 1; page <= 3; ++page) {
        const int table = order[page - 1];
        SCOPED_TRACE(table);
        // The expected link is built here from the stored token, then compared with the sheet and
        // with the code read back from the page image.
        const QString link = u"http://192.168.1.20:8420/order?table=%1&t="_s.arg(table) + token(table);
        EXPECT_EQ(sheets[page - 1].tableNumber, table);
        EXPECT_EQ(sheets[page - 1].link, link);
        // The same number as first and last page limits the tool to one page, so the heading must
        // be on that table's own page. The final "-" sends the text to standard output.
        const QString pageText = run(u"pdftotext"_s, {u"-f"_s, QString::number(page), u"-l"_s,
                                                       QString::number(page), path, u"-"_s});
        EXPECT_TRUE(pageText.contains(u"Table %1"_s.arg(table)));
        const QString image = dir.filePath(u"page%1"_s.arg(page));
        // -singlefile writes exactly `image` plus ".png", without a page number in the name, which
        // is the file the next call reads.
        run(u"pdftoppm"_s, {u"-f"_s, QString::number(page), u"-l"_s, QString::number(page),
                            u"-r"_s, u"150"_s, u"-png"_s, u"-singlefile"_s, path, image});
        EXPECT_EQ(run(u"zbarimg"_s, {u"--quiet"_s, u"--raw"_s, image + u".png"_s}).trimmed(), link);
    }
}

TEST_F(QrOrderSectionTest, ControlsCarryTheNamesPeopleReadOnThem)
{
    addTable(1);
    // The server is never started here: the check mark below follows the stored setting.
    setSettings(true, 8420, false);
    open();
    struct Case
    {
        QWidget *widget;
        QString name;
    };
    // The two print buttons join title and caption in their name, so a screen reader user also
    // hears how many sheets to expect. One stored table gives the singular "1 sheet total".
    const Case cases[] = {
        {section->serverSwitch(), u"Server"_s},
        {section->cloudSwitch(), u"Cloud ordering (any network)"_s},
        {section->portField(), u"Port"_s},
        {section->savePortButton(), u"SAVE"_s},
        {section->tableField(), u"Table #"_s},
        {section->printOneButton(), u"Print Table 1, One QR sheet"_s},
        {section->printAllButton(), u"Print All Tables, 1 sheet total"_s},
    };
    for (const Case &c : cases) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), c.name);
    }
    // This local name hides the fixture's server for the rest of the test.
    QAccessibleInterface *server = QAccessible::queryAccessibleInterface(section->serverSwitch());
    QAccessibleInterface *cloudSwitch = QAccessible::queryAccessibleInterface(section->cloudSwitch());
    EXPECT_EQ(server->role(), QAccessible::CheckBox);
    EXPECT_TRUE(server->state().checked);
    EXPECT_FALSE(cloudSwitch->state().checked);
}

// The real seam: the system dialog over the section, the sheets painted on the printer it
// returns (here a PDF file, as "Print to File" gives).
TEST(QrSheetPrintDialog, TheAcceptedDialogPrintsTheSheets)
{
    QWidget parent;
    parent.show();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"table3.pdf"_s);
    const QString link = u"http://192.168.1.20:8420/order?table=3&t=0b6c4a52"_s;
    // The task stays open as long as the dialog does, so it is kept and driven by hand through the
    // events below.
    QCoro::Task<> printing =
        QrSheetPrinting::systemPrintDialog()(&parent, u"Table 3 QR sheet"_s, {{3, link}});
    QCoreApplication::processEvents();
    // The dialog is found as a child of the section's widget, which also checks that it was given
    // its parent.
    QPrintDialog *dialog = parent.findChild<QPrintDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), u"Table 3 QR sheet"_s);
    // What the owner types into the dialog's output file field.
    auto *file = dialog->findChild<QLineEdit *>(u"filename"_s);
    ASSERT_NE(file, nullptr);
    file->setText(path);
    dialog->accept();
    // Accepting resumes the task through the event loop. The limit of five rounds makes a task
    // that never ends fail the assertion below instead of hanging the test.
    for (int i = 0; i < 5 && !printing.isReady(); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(printing.isReady());
    EXPECT_TRUE(run(u"pdfinfo"_s, {path}).contains(QRegularExpression(u"Pages:\\s+1\\b"_s)));
    run(u"pdftoppm"_s, {u"-r"_s, u"150"_s, u"-png"_s, u"-singlefile"_s, path, dir.filePath(u"p"_s)});
    // Reading the code back from the rendered page shows that the printed size and contrast are
    // good enough to scan, not just that a page came out.
    EXPECT_EQ(run(u"zbarimg"_s, {u"--quiet"_s, u"--raw"_s, dir.filePath(u"p.png"_s)}).trimmed(), link);
}
