#pragma once

#include "core/enums/enums.h"
#include "core/theme/app_semantic_colors.h"
#include "design/icons/app_icons.h"
#include "features/backup/backup_outcome.h"
#include "features/settings/ui/settings_section_context.h"
#include "models/app_settings.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class BackupManager;
class FlatActionButton;
class GoogleAuthService;
class QLabel;
class QProgressBar;
class QVariantAnimation;
class QVBoxLayout;
namespace BackupUi {
class IconTile;
}

// The section's screen state.
struct BackupSettingsSectionState
{
    bool loading = true;
    bool signedIn = false;
    std::optional<QString> email;
    std::optional<QDateTime> lastBackupTime;
    // Stores of the backup with data set aside since the last good backup: the automatic backup
    // is held, and "Backup" asks before replacing the Drive copy.
    QStringList setAside;
    std::optional<BackupOutcome> lastOutcome; // of the last backup, restore or sign-in started here
    BackupAction action = BackupAction::none;
    double progress = 0;
    QString progressText;
};

// What the section reaches; unset members mean the process-wide services.
struct BackupSectionDependencies
{
    BackupManager *manager = nullptr;
    GoogleAuthService *auth = nullptr;
    SettingsSectionContext context; // the owner PIN prompt and the audit log
    std::function<AppSettings()> settings; // the cashier named in the audit entry
    std::function<QDateTime()> now;        // local time
};

// Settings → Backup & Sync: connects Google Drive, backs up, restores, changes the backup
// password and disconnects Drive. One status card (badge, status word, account, last sync, the
// last failure, the running operation's progress) and one action card; one operation at a time,
// each result in a toast. Results that arrive after the section closed change nothing on screen.
class BackupSettingsSection final : public QWidget
{
    Q_OBJECT
public:
    explicit BackupSettingsSection(QWidget *parent = nullptr, BackupSectionDependencies deps = {});
    ~BackupSettingsSection() override;

    struct StatusVisuals
    {
        QString word; // in capitals
        QColor AppSemanticColors::*color;
    };
    [[nodiscard]] static StatusVisuals statusVisuals(const BackupSettingsSectionState &state,
                                                     const QDateTime &now);
    // "Never", "Just now", "5 min ago", "3h ago", "2d ago", "2w ago".
    [[nodiscard]] static QString relativeTime(const std::optional<QDateTime> &time,
                                              const QDateTime &now);
    // Asks with a confirm button; true only for that button.
    static QCoro::Task<bool> confirm(QWidget *context, QString title, QString message,
                                     QString confirmLabel);

    [[nodiscard]] const BackupSettingsSectionState &state() const { return m_state; }

    QCoro::Task<> refreshData();
    QCoro::Task<> backup();
    QCoro::Task<> restore();
    QCoro::Task<> signIn();
    QCoro::Task<> disconnect();
    // Ends a Drive action with its outcome: a failure shows its message; a success reads the
    // section's state again and says `done`.
    QCoro::Task<> finishAction(BackupOutcome outcome, QString done);
    QCoro::Task<> changeBackupPassword();
    // Asks before a backup replaces the Drive copy after data was set aside.
    QCoro::Task<bool> confirmReplaceDrive(QStringList stores);

private:
    void rebuild();
    void showProgress(double fraction, const QString &text);
    void setPulse(double value);
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] BackupManager &manager() const;
    [[nodiscard]] GoogleAuthService &auth() const;
    [[nodiscard]] QWidget *statusCard(QWidget *parent);
    [[nodiscard]] QWidget *sectionCard(const QString &title, AppIcon icon, QWidget *parent,
                                       QVBoxLayout **body);
    [[nodiscard]] QWidget *backupRestoreContent(QWidget *parent);
    [[nodiscard]] QWidget *connectCard(QWidget *parent);

    BackupSectionDependencies m_deps;
    BackupSettingsSectionState m_state;
    QVariantAnimation *m_pulseController;
    QVBoxLayout *m_column;
    QPointer<QWidget> m_content;
    QPointer<BackupUi::IconTile> m_badge;
    QPointer<QProgressBar> m_progressBar;
    QPointer<QLabel> m_progressText;
};
