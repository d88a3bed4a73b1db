#pragma once

#include "features/printing/bluetooth_channel.h"
#include "features/printing/print_result.h"
#include "features/printing/printer_profile.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class ActionButton;
class PrinterDiscoveryService;
class PrinterManager;
class PrinterProfileRepository;
class PrinterStatus;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;

// What the printer section reaches outside itself; unset parts are the process-wide ones.
struct PrinterTestSectionDependencies
{
    PrinterProfileRepository *profiles = nullptr;
    PrinterManager *manager = nullptr;
    PrinterDiscoveryService *discovery = nullptr;
    std::function<QDateTime()> now;               // local time; the clock when unset
    std::chrono::milliseconds minimumSpin{450};   // the refresh icon always turns this long
    std::chrono::milliseconds ageRefresh{1000};   // how often "checked … ago" is worked out again
};

// The Settings "Printer" entry: the one receipt printer of the installation. Its name, kind of
// connection, device or address, paper width and capabilities, with its live status, a test
// print and a way to drop the connection. It edits the default printer profile: every change
// is stored at once and the stored profile becomes the default; there is no save button.
//
// Left: the status panel (drawn printer, name, status and its age, error box, paper width
// tiles, "Test Print" and "Disconnect"). Right: the "Connection", "Device" and "Capabilities"
// cards. Pills, tiles and switches take the focus with Tab and act on Space.
class PrinterTestSection final : public QWidget
{
    Q_OBJECT
public:
    explicit PrinterTestSection(QWidget *parent = nullptr,
                                PrinterTestSectionDependencies dependencies = {});
    ~PrinterTestSection() override;

    // Read while the section is loaded; none before.
    [[nodiscard]] const std::optional<PrinterProfile> &profile() const { return m_profile; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isTestPrintRunning() const { return m_testRunning; }
    [[nodiscard]] bool isDiscoveryRunning() const { return m_discovering; }
    [[nodiscard]] const QStringList &serialPorts() const { return m_serialPorts; }
    [[nodiscard]] const QStringList &networkAddresses() const { return m_networkAddresses; }
    [[nodiscard]] const QStringList &windowsPrinters() const { return m_windowsPrinters; }
    [[nodiscard]] const QStringList &cupsQueues() const { return m_cupsQueues; }
    [[nodiscard]] const QList<BluetoothPrinterInfo> &bluetoothDevices() const
    {
        return m_bluetoothDevices;
    }
    [[nodiscard]] bool isSerialMenuOpen() const { return m_menuOpen; }
    // Completes when the first load (profile, discovery, availability check) is done.
    [[nodiscard]] bool isBootstrapped() const { return m_bootstrapped; }

    // The first load: the default profile (a fresh, unstored one when there is none), the
    // discovery of its kind and, for a stored profile with an address, an availability check.
    QCoro::Task<> bootstrap();
    // Stores the profile (the current one when none is given) under the name typed so far,
    // "Receipt Printer" when the field is blank.
    void save(std::optional<PrinterProfile> next = std::nullopt);
    void updateCapabilities(const PrinterCapabilities &capabilities);
    // Drops the old connection, empties the address, stores the new kind and discovers.
    QCoro::Task<> changeType(PrinterConnectionType kind);
    void selectValue(const QString &value);
    QCoro::Task<> refreshDiscoveryForCurrentType();
    QCoro::Task<> testPrint();
    QCoro::Task<> disconnect();
    QCoro::Task<> manualAddSerialPort();
    void toggleSerialDropdown();
    void openSerialDropdown();
    void closeSerialDropdown();

    // "checked just now", "checked 59s ago", "checked 1m ago", "checked 1h ago".
    [[nodiscard]] static QString relativeTime(const QDateTime &changedAt, const QDateTime &now);
    // The words of a kind's pill ("Network (ESC/POS)", "CUPS Printer", ...).
    [[nodiscard]] static QString kindLabel(PrinterConnectionType kind);
    // Whether the kind's pill carries the "RECOMMENDED" badge.
    [[nodiscard]] static bool isRecommended(PrinterConnectionType kind);

signals:
    // Emitted whenever the section has redrawn its state.
    void redrawn();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    void redraw();
    void redrawStatus();
    void redrawDevice();
    void watchStatus();
    [[nodiscard]] QDateTime now() const;
    PrinterProfileRepository &profiles() const;
    PrinterManager &manager() const;
    PrinterDiscoveryService &discovery() const;

    PrinterTestSectionDependencies m_deps;
    std::optional<PrinterProfile> m_profile;
    bool m_loading = true;
    bool m_testRunning = false;
    bool m_discovering = false;
    bool m_bootstrapped = false;
    bool m_menuOpen = false;
    QStringList m_serialPorts;
    QStringList m_networkAddresses;
    QStringList m_windowsPrinters;
    QStringList m_cupsQueues;
    QList<BluetoothPrinterInfo> m_bluetoothDevices;

    QVariantAnimation *m_pulseController = nullptr;
    QVariantAnimation *m_refreshSpinController = nullptr;
    QTimer *m_ageTimer = nullptr;
    QPointer<PrinterStatus> m_status;
    QMetaObject::Connection m_statusConnection;

    QStackedWidget *m_pages = nullptr; // the spinner while loading, then the section
    QWidget *m_picture = nullptr;
    QLabel *m_nameShown = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_ageLabel = nullptr;
    QLabel *m_errorBox = nullptr;
    QList<QAbstractButton *> m_paperTiles;
    ActionButton *m_testButton = nullptr;
    ActionButton *m_disconnectButton = nullptr;
    QLineEdit *m_nameField = nullptr;
    QList<QAbstractButton *> m_kindPills;
    QLabel *m_deviceTitle = nullptr;
    QAbstractButton *m_refresh = nullptr;
    QStackedWidget *m_devicePages = nullptr;
    QLineEdit *m_addressField = nullptr;
    QAbstractButton *m_serialField = nullptr;
    QPointer<QWidget> m_serialMenu; // the open menu's layer over the window
    QWidget *m_networkList = nullptr;
    QWidget *m_bluetoothList = nullptr;
    QWidget *m_windowsList = nullptr;
    QWidget *m_cupsList = nullptr;
    QList<QAbstractButton *> m_capabilityToggles;
};
