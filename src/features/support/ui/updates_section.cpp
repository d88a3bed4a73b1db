#include "features/support/ui/updates_section.h"

#include "core/app/url_opener.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/widgets/themed_label.h"
#include "features/support/update_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon downloadIcon{0xf090};
constexpr AppIcon refreshIcon{0xe5d5};

ThemedLabel *label(const QString &text, ThemedLabel::ColorRole role, double size, int weight,
                   QWidget *parent, const QString &name = {})
{
    auto *l = new ThemedLabel(text, role, parent);
    l->setTextStyle(size, weight);
    l->setWordWrap(true);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

FlatDialogButton *button(const QString &text, int style, AppIcon icon, QWidget *parent,
                         const QString &name)
{
    auto *b = new FlatDialogButton(text, style, parent);
    b->setIcon(icon);
    b->setObjectName(name);
    return b;
}

} // namespace

UpdatesSection::UpdatesSection(QWidget *parent, UpdateService *service)
    : QWidget(parent), m_service(service ? *service : UpdateService::instance())
{
    setObjectName(u"updatesSection"_s);
    m_state.installedVersion = QCoreApplication::applicationVersion();
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->addWidget(label(u"UPDATES"_s, &AppSemanticColors::textPrimary, 12.6, 800, this));
    header->addStretch(1);
    if (!m_state.installedVersion.isEmpty())
        header->addWidget(label(u"v"_s + m_state.installedVersion,
                                &AppSemanticColors::textSecondary, 11.7, 600, this,
                                u"updatesInstalledVersion"_s));
    m_column->addLayout(header);
    m_column->addStretch(1);
    connect(&m_service, &UpdateService::changed, this, &UpdatesSection::rebuild);
    rebuild();
}

QCoro::Task<> UpdatesSection::check()
{
    if (m_state.checking)
        co_return;
    m_state.checking = true;
    rebuild();
    QPointer self(this);
    co_await m_service.checkNow();
    if (!self)
        co_return;
    m_state.checking = false;
    rebuild();
}

QCoro::Task<> UpdatesSection::confirmAndInstall(QWidget *context, UpdateService &service,
                                                QString version)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(17, 14, 17, 14);
    column->setSpacing(12);
    column->addWidget(label(service.installs()
                                ? u"Everything you've entered is saved automatically. Kavrel "
                                  "will briefly close to install this update, then reopen on its "
                                  "own."_s
                                : u"The installer will be downloaded and verified; this build "
                                  "does not install it."_s,
                            &AppSemanticColors::textPrimary, 11.7, 400, content,
                            u"updateConfirmText"_s));
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    auto *notNow = new FlatDialogButton(u"Not now"_s, FlatDialogButton::Secondary, content);
    notNow->setObjectName(u"updateNotNow"_s);
    auto *confirm = button(u"Update & Restart"_s, FlatDialogButton::Primary, downloadIcon, content,
                           u"updateConfirm"_s);
    footer->addWidget(notNow);
    footer->addWidget(confirm);
    column->addLayout(footer);
    QObject::connect(notNow, &QAbstractButton::clicked, content, [content] {
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWith(false);
    });
    QObject::connect(confirm, &QAbstractButton::clicked, content, [content] {
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWith(true);
    });
    const std::optional<bool> answer = co_await KavrelDialogShell::show<bool>(
        context, content, u"Update to version "_s + version + u"?"_s);
    if (!answer || !*answer)
        co_return;
    // Only the version the question named: a check meanwhile may have brought another.
    const auto &result = service.lastResult();
    if (!result || result->version != version)
        co_return;
    co_await service.downloadAndInstall();
}

void UpdatesSection::rebuild()
{
    if (m_card) {
        m_card->hide();
        m_card->setParent(nullptr);
        m_card->deleteLater();
    }
    m_card = new QWidget(this);
    m_card->setObjectName(u"updatesCard"_s);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    const UpdateInstallStage stage = m_service.stage();
    const auto &result = m_service.lastResult();
    const QString checkLabel = m_state.checking ? u"Checking…"_s : QString();
    auto connectCheck = [this](FlatDialogButton *b) {
        b->setInteractive(!m_state.checking);
        connect(b, &QAbstractButton::clicked, this, [this] {
            if (!m_state.checking)
                check();
        });
    };

    if (stage == UpdateInstallStage::downloading || stage == UpdateInstallStage::verifying ||
        stage == UpdateInstallStage::launching) {
        QString line = stage == UpdateInstallStage::downloading ? u"Downloading update…"_s
                       : stage == UpdateInstallStage::verifying ? u"Verifying installer…"_s
                                                                : u"Starting installer…"_s;
        if (stage == UpdateInstallStage::downloading)
            line += u" "_s + QString::number(m_service.progress() * 100, 'f', 0) + u"%"_s;
        column->addWidget(label(line, &AppSemanticColors::textPrimary, 12.6, 600, m_card,
                                u"updatesProgressText"_s));
        auto *bar = new QProgressBar(m_card);
        bar->setObjectName(u"updatesProgressBar"_s);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        if (stage == UpdateInstallStage::downloading) {
            bar->setRange(0, 1000);
            bar->setValue(int(m_service.progress() * 1000));
        } else {
            bar->setRange(0, 0);
        }
        column->addWidget(bar);
    } else if (stage == UpdateInstallStage::failed) {
        column->addWidget(label(u"UPDATE FAILED"_s, &AppSemanticColors::error, 10.8, 800, m_card,
                                u"updatesChip"_s));
        column->addWidget(label(m_service.error().value_or(u"Something went wrong."_s),
                                &AppSemanticColors::error, 12.6, 400, m_card,
                                u"updatesError"_s));
        auto *retry = button(u"Try Again"_s, FlatDialogButton::Primary, refreshIcon, m_card,
                             u"updatesTryAgain"_s);
        connect(retry, &QAbstractButton::clicked, this, [this] {
            m_service.resetInstallState();
            m_service.downloadAndInstall();
        });
        column->addWidget(retry, 0, Qt::AlignLeft);
    } else if (!result || result->upToDate) {
        column->addWidget(label(u"UP TO DATE"_s, &AppSemanticColors::success, 10.8, 800, m_card,
                                u"updatesChip"_s));
        column->addWidget(label(u"You're running the latest version"_s,
                                &AppSemanticColors::textPrimary, 12.6, 400, m_card));
        auto *checkButton =
            button(m_state.checking ? checkLabel : u"Check for Updates"_s,
                   FlatDialogButton::Primary, refreshIcon, m_card, u"updatesCheck"_s);
        connectCheck(checkButton);
        column->addWidget(checkButton, 0, Qt::AlignLeft);
    } else {
        column->addWidget(label(result->mandatory ? u"UPDATE REQUIRED"_s : u"UPDATE AVAILABLE"_s,
                                result->mandatory ? &AppSemanticColors::error
                                                  : &AppSemanticColors::accent,
                                10.8, 800, m_card, u"updatesChip"_s));
        column->addWidget(label(u"Version "_s + result->version, &AppSemanticColors::textPrimary,
                                13.5, 700, m_card, u"updatesVersion"_s));
        const QString notes = result->releaseNotes.value_or(QString());
        if (!notes.trimmed().isEmpty()) {
            const QStringList lines = notes.split(u'\n');
            QString shown = lines.mid(0, 4).join(u'\n');
            if (lines.size() > 4)
                shown += u"…"_s;
            column->addWidget(label(shown, &AppSemanticColors::textSecondary, 11.7, 400, m_card,
                                    u"updatesNotes"_s));
        }
        auto *row = new QHBoxLayout;
        auto *install = button(u"Update Now"_s, FlatDialogButton::Primary, downloadIcon, m_card,
                               u"updatesUpdateNow"_s);
        connect(install, &QAbstractButton::clicked, this,
                [this, version = result->version] { confirmAndInstall(this, m_service, version); });
        auto *again = button(m_state.checking ? checkLabel : u"Check again"_s,
                             FlatDialogButton::Outlined, refreshIcon, m_card, u"updatesCheck"_s);
        connectCheck(again);
        row->addWidget(install);
        row->addStretch(1);
        row->addWidget(again);
        column->addLayout(row);
    }

    // A build that installs nothing shows where it kept the verified installer.
    if (const auto &kept = m_service.downloadedInstaller();
        kept && stage == UpdateInstallStage::idle) {
        column->addWidget(label(u"Installer downloaded and verified: "_s + *kept,
                                &AppSemanticColors::textPrimary, 11.7, 400, m_card,
                                u"updatesKeptInstaller"_s));
        auto *openFolder = new FlatDialogButton(u"Open folder"_s, FlatDialogButton::Outlined,
                                                m_card);
        openFolder->setObjectName(u"updatesOpenFolder"_s);
        connect(openFolder, &QAbstractButton::clicked, this, [path = *kept] {
            UrlOpener::open(
                QUrl::fromLocalFile(QFileInfo(QDir::fromNativeSeparators(path)).absolutePath()));
        });
        column->addWidget(openFolder, 0, Qt::AlignLeft);
    }
    m_column->insertWidget(1, m_card);
}
