#pragma once

#include "features/printing/printer_profile.h"
#include "features/printing/ui/live_receipt_preview.h"
#include "features/printing/ui/printer_test_section.h"
#include "features/settings/ui/settings_section_context.h"
#include "design/icons/app_icons.h"
#include "models/app_settings.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class AuthState;
class LoadingOverlay;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SettingsEntryRow;
class SettingsService;

// What the settings screen reaches. Unset members mean the process-wide services.
struct UserSettingsDependencies
{
    UserSettingsDependencies() = default;
    UserSettingsDependencies(PrinterTestSectionDependencies printerDependencies)
        : printer(std::move(printerDependencies))
    {
    }

    PrinterTestSectionDependencies printer;
    SettingsSectionContext sections;
    AuthState *auth = nullptr; // sign-out goes through the application's sign-in state
    // Applies a theme mode (unset: the single theme controller).
    std::function<QCoro::Task<>(AppThemeMode)> setThemeMode;
    // When the last backup succeeded (unset: none is known yet).
    std::function<QCoro::Task<std::optional<QDateTime>>()> lastBackupTime;
    std::function<QDateTime()> now; // local time; the clock when unset
    std::chrono::milliseconds loadingDelay{200};
    std::chrono::milliseconds signOutSettle{100};
};

// A short age of a past moment for the status chips: "JUST NOW" under a minute (also for a time
// ahead), then "5M AGO", "3H AGO", "6D AGO", and from 7 days on whole weeks ("2W AGO").
[[nodiscard]] QString settingsRelativeTime(const QDateTime &then, const QDateTime &now);

// The Settings tab (home tab 6): thirteen entries in five groups, each opening its section.
// From 1024 wide the list is a sidebar (profile header, search, groups, footer) beside the
// chosen section, with the live receipt preview beside Business Details and Tax & GST; below
// that the list fills the screen (profile card on top) and a chosen section opens full width
// with a back arrow. Owner-only entries are hidden while a staff member is active. The screen
// keeps its copy of the current settings and the handlers through which the business and tax
// sections change them, each saving its one field on the stored record.
//
// Sections of other subsystems come from SettingsSections by title; an entry whose section is
// not registered shows its heading over an empty panel.
class UserSettingsScreen final : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto BusinessDetails = "Business Details";
    static constexpr auto Printer = "Printer";
    static constexpr int WideFrom = 1024;

    struct NavEntry
    {
        QString group;
        AppIcon icon;
        QString title;
        QString subtitle;
        bool ownerOnly = false;
    };
    struct Chip
    {
        QString text;
        QColor color;
    };

    // `service` null: the process-wide settings service.
    explicit UserSettingsScreen(QWidget *parent = nullptr, SettingsService *service = nullptr,
                                UserSettingsDependencies dependencies = {});
    ~UserSettingsScreen() override;

    // The settings screen while the Settings tab has been built, else null.
    [[nodiscard]] static UserSettingsScreen *settingsKey();
    // The entries in list order: the thirteen of the screen, with other registered sections
    // after the last entry of their group.
    [[nodiscard]] static QList<NavEntry> navEntries();

    // Chooses the entry with this title (when listed) and opens its section, also in the
    // narrow layout.
    void jumpToSection(const QString &label = QString::fromLatin1(Printer));
    void selectEntry(const QString &title);
    void setSearchQuery(const QString &query);
    void closeNarrowDetail();

    [[nodiscard]] const QString &selectedTitle() const { return m_selected; }
    [[nodiscard]] QString shownTitle() const { return m_sectionTitle; }
    [[nodiscard]] QWidget *section() const { return m_section; }
    [[nodiscard]] LiveReceiptPreview *livePreview() const { return m_preview; }
    [[nodiscard]] const AppSettings &settings() const { return m_settings; }
    [[nodiscard]] const std::optional<AppSettings> &previewSettings() const
    {
        return m_previewSettings;
    }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool isWide() const { return m_wide; }
    [[nodiscard]] bool narrowDetailOpen() const { return m_narrowDetailOpen; }
    [[nodiscard]] bool isSigningOut() const { return m_isSigningOut; }
    [[nodiscard]] bool isDeletingAccount() const { return m_isDeletingAccount; }
    [[nodiscard]] LoadingOverlay *overlay() const { return m_overlay; }
    // The visible entries after the search, in list order, each with its group.
    [[nodiscard]] QList<NavEntry> listedEntries() const;
    // The group headers shown in the current layout's list, top to bottom.
    [[nodiscard]] QStringList shownGroupHeaders() const;
    [[nodiscard]] std::optional<Chip> signalFor(const QString &title) const;
    // The row of an entry in the current layout's list.
    [[nodiscard]] SettingsEntryRow *row(const QString &title) const;

    // The handlers given to the sections.
    void updateGstSettings(bool enabled);
    void updateGstRate(double rate);
    void updateServiceChargePercent(double percent);
    QCoro::Task<> updateUpiVpaId(QString id);
    void updateLogoPath(QString path);
    QCoro::Task<> updateGstin(QString text);
    QCoro::Task<> confirmLogout();
    QCoro::Task<> confirmDeleteAccount();
    void showSnackbar(const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onSettingsChanged(const AppSettings &settings);
    QCoro::Task<> loadPrinterProfile();
    QCoro::Task<> loadLastBackup();
    [[nodiscard]] bool staffActive() const { return !m_settings.selectedCashier.isEmpty(); }
    [[nodiscard]] QList<NavEntry> visibleEntries() const;
    [[nodiscard]] NavEntry chosenEntry() const;
    void refresh();
    void refreshList();
    void refreshSection();
    void placeSection();
    void buildSection(const NavEntry &entry);
    void setPreviewSettings(std::optional<AppSettings> draft);
    void showOverlay();
    [[nodiscard]] SettingsService &service() const;
    [[nodiscard]] QDateTime now() const;

    SettingsService *m_service;
    UserSettingsDependencies m_deps;
    AppSettings m_settings;
    bool m_isLoading = true;
    bool m_sectionStale = false; // the section waits for the screen to be shown
    bool m_isSigningOut = false;
    bool m_isDeletingAccount = false;
    bool m_isUpdatingGstin = false;
    QString m_selected;
    QString m_query;
    bool m_narrowDetailOpen = false;
    std::optional<AppSettings> m_previewSettings;
    std::optional<PrinterProfile> m_defaultPrinterProfile;
    std::optional<QDateTime> m_lastBackupTime;
    bool m_lastBackupLoaded = false;
    bool m_wide = false;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_wideShell = nullptr;
    QStackedWidget *m_narrowShell = nullptr;
    QList<SettingsEntryRow *> m_wideRows;
    QList<SettingsEntryRow *> m_narrowRows;
    QList<QWidget *> m_wideHeaders;
    QList<QWidget *> m_narrowHeaders;
    QLineEdit *m_wideSearch = nullptr;
    QLineEdit *m_narrowSearch = nullptr;
    QWidget *m_profileHeader = nullptr;
    QWidget *m_profileCard = nullptr;
    QLabel *m_breadcrumb = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_narrowTitle = nullptr;
    QScrollArea *m_wideContent = nullptr;
    QScrollArea *m_narrowContent = nullptr;
    QWidget *m_previewSlot = nullptr;
    QPointer<QWidget> m_sectionHost;
    QPointer<QWidget> m_section;
    QString m_sectionTitle;
    std::function<void(const AppSettings &)> m_sectionUpdate;
    QPointer<LiveReceiptPreview> m_preview;
    LoadingOverlay *m_overlay = nullptr;
};

// One entry of the settings list: icon, title with its status chip or "OWNER" badge, and the
// subtitle. Tab reaches it, the arrows move between rows, Enter and Space choose it.
class SettingsEntryRow final : public QAbstractButton
{
    Q_OBJECT
public:
    SettingsEntryRow(UserSettingsScreen::NavEntry entry, QWidget *parent);

    [[nodiscard]] const UserSettingsScreen::NavEntry &entry() const { return m_entry; }
    [[nodiscard]] QString title() const { return m_entry.title; }
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setChip(std::optional<UserSettingsScreen::Chip> chip);
    [[nodiscard]] const std::optional<UserSettingsScreen::Chip> &chip() const { return m_chip; }
    [[nodiscard]] bool showsOwnerBadge() const { return !m_chip && m_entry.ownerOnly; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void updateAccessibleName();

    UserSettingsScreen::NavEntry m_entry;
    bool m_selected = false;
    std::optional<UserSettingsScreen::Chip> m_chip;
};
