#include "app/update_dialog.h"

#include "core/app/url_opener.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/dialog_title_bar_close_button.h"
#include "design/widgets/themed_label.h"
#include "features/support/update_service.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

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

bool busy(UpdateInstallStage stage)
{
    return stage == UpdateInstallStage::downloading || stage == UpdateInstallStage::verifying ||
           stage == UpdateInstallStage::launching;
}

} // namespace

UpdateDialog::UpdateDialog(UpdateService *service, QWidget *parent)
    : KavrelDialogShell(u"Update"_s, parent),
      m_service(service ? *service : UpdateService::instance())
{
    setObjectName(u"updateDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(17, 14, 17, 14);
    column->setSpacing(10);

    m_heading = label(u"UPDATE AVAILABLE"_s, &AppSemanticColors::accent, 9.9, 800, body(),
                      u"updateHeading"_s);
    m_version = label(QString(), &AppSemanticColors::textPrimary, 13.5, 700, body(),
                      u"updateVersion"_s);
    column->addWidget(m_heading);
    column->addWidget(m_version);

    m_required = new QWidget(body());
    {
        auto *row = new QHBoxLayout(m_required);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label(u"This update is required to keep using Kavrel."_s,
                             &AppSemanticColors::warning, 11.7, 600, m_required,
                             u"updateRequired"_s));
    }
    column->addWidget(m_required);

    m_notesBox = new QWidget(body());
    {
        auto *notesColumn = new QVBoxLayout(m_notesBox);
        notesColumn->setContentsMargins(0, 0, 0, 0);
        notesColumn->addWidget(label(u"WHAT'S NEW"_s, &AppSemanticColors::textSecondary, 9.9,
                                     800, m_notesBox, u"updateWhatsNew"_s));
        m_notes = label(QString(), &AppSemanticColors::textPrimary, 11.7, 400, m_notesBox,
                        u"updateNotes"_s);
        auto *scroll = new QScrollArea(m_notesBox);
        scroll->setWidgetResizable(true);
        scroll->setMaximumHeight(102);
        scroll->setWidget(m_notes);
        notesColumn->addWidget(scroll);
    }
    column->addWidget(m_notesBox);

    m_saved = label(QString(), &AppSemanticColors::success, 11.7, 400, body(), u"updateSaved"_s);
    column->addWidget(m_saved);

    m_status = label(QString(), &AppSemanticColors::textPrimary, 11.7, 600, body(),
                     u"updateStatus"_s);
    column->addWidget(m_status);
    m_bar = new QProgressBar(body());
    m_bar->setObjectName(u"updateProgress"_s);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(5);
    column->addWidget(m_bar);

    m_error = label(QString(), &AppSemanticColors::error, 11.7, 600, body(), u"updateError"_s);
    column->addWidget(m_error);

    m_kept = new QWidget(body());
    {
        auto *keptColumn = new QVBoxLayout(m_kept);
        keptColumn->setContentsMargins(0, 0, 0, 0);
        m_keptPath = label(QString(), &AppSemanticColors::textPrimary, 11.7, 400, m_kept,
                           u"updateKeptInstaller"_s);
        m_keptPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
        keptColumn->addWidget(m_keptPath);
        auto *openFolder = new FlatDialogButton(u"Open folder"_s, FlatDialogButton::Outlined,
                                                m_kept);
        openFolder->setObjectName(u"updateOpenFolder"_s);
        connect(openFolder, &QAbstractButton::clicked, this, [this] {
            if (const auto &path = m_service.downloadedInstaller())
                UrlOpener::open(QUrl::fromLocalFile(QFileInfo(QDir::fromNativeSeparators(*path))
                                                        .absolutePath()));
        });
        keptColumn->addWidget(openFolder, 0, Qt::AlignLeft);
    }
    column->addWidget(m_kept);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    m_later = new FlatDialogButton(u"Later"_s, FlatDialogButton::Secondary, body());
    m_later->setObjectName(u"updateLater"_s);
    connect(m_later, &QAbstractButton::clicked, this, &UpdateDialog::later);
    m_main = new FlatDialogButton(u"Update Now"_s, FlatDialogButton::Primary, body());
    m_main->setObjectName(u"updateMain"_s);
    m_main->setIcon(AppIcon{0xf090}); // download
    connect(m_main, &QAbstractButton::clicked, this, &UpdateDialog::mainClicked);
    footer->addWidget(m_later, 1);
    footer->addWidget(m_main, 1);
    column->addLayout(footer);

    connect(&m_service, &UpdateService::changed, this, &UpdateDialog::refresh);
    refresh();
}

UpdateDialog *UpdateDialog::open(QWidget *context, bool barrierDismissible, UpdateService *service)
{
    auto *dialog = new UpdateDialog(service);
    dialog->setBarrierDismissible(barrierDismissible);
    dialog->openOver(context);
    UpdateService &updates = dialog->m_service;
    const auto &result = updates.lastResult();
    if (result && result->mandatory && updates.stage() == UpdateInstallStage::idle) {
        // Right after the first frame, if the dialog is still open then.
        QPointer<UpdateDialog> guard(dialog);
        QTimer::singleShot(0, dialog, [guard] {
            if (guard && guard->isVisible() &&
                guard->m_service.stage() == UpdateInstallStage::idle)
                guard->m_service.downloadAndInstall();
        });
    }
    return dialog;
}

bool UpdateDialog::isDismissible() const
{
    const auto &result = m_service.lastResult();
    if (busy(m_service.stage()))
        return false;
    // A build that installs nothing cannot hold the user at a required update it keeps.
    return !result || !result->mandatory || m_service.downloadedInstaller().has_value();
}

void UpdateDialog::closeButtonClicked()
{
    if (!isDismissible())
        return;
    later();
}

void UpdateDialog::later()
{
    m_service.dismiss();
    closeWithoutValue();
}

void UpdateDialog::mainClicked()
{
    const UpdateInstallStage stage = m_service.stage();
    if (busy(stage))
        return;
    if (stage == UpdateInstallStage::failed)
        m_service.resetInstallState();
    m_service.downloadAndInstall();
}

void UpdateDialog::refresh()
{
    const auto &result = m_service.lastResult();
    body()->setVisible(result.has_value());
    if (!result)
        return;
    const UpdateInstallStage stage = m_service.stage();
    const bool isBusy = busy(stage);
    const bool dismissible = isDismissible();

    m_version->setText(u"Kavrel "_s + result->version);
    m_required->setVisible(result->mandatory);
    const QString notes = result->releaseNotes.value_or(QString()).trimmed();
    m_notesBox->setVisible(!notes.isEmpty());
    m_notes->setText(notes);
    m_saved->setText(m_service.installs()
                         ? u"Everything you've entered is saved automatically. Kavrel will briefly "
                           "close to install this update, then reopen on its own."_s
                         : u"The installer will be downloaded and verified; this build does not "
                           "install it."_s);

    m_status->setVisible(isBusy);
    m_bar->setVisible(isBusy);
    if (stage == UpdateInstallStage::downloading) {
        m_status->setText(u"Downloading update… "_s +
                          QString::number(m_service.progress() * 100, 'f', 0) + u"%"_s);
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(m_service.progress() * 1000));
    } else if (isBusy) {
        m_status->setText(stage == UpdateInstallStage::verifying ? u"Verifying installer…"_s
                                                                 : u"Launching installer…"_s);
        m_bar->setRange(0, 0); // runs without a fill value
    }
    m_error->setVisible(stage == UpdateInstallStage::failed);
    m_error->setText(m_service.error().value_or(u"Something went wrong."_s));

    const auto &kept = m_service.downloadedInstaller();
    m_kept->setVisible(kept.has_value() && stage == UpdateInstallStage::idle);
    if (kept)
        m_keptPath->setText(u"Installer downloaded and verified: "_s + *kept);

    titleBar()->closeButton()->setVisible(dismissible);
    m_later->setVisible(dismissible);
    if (isBusy)
        m_main->setText(u"Please wait…"_s);
    else if (stage == UpdateInstallStage::failed)
        m_main->setText(u"Retry"_s);
    else
        m_main->setText(u"Update Now"_s);
    m_main->setEnabled(!isBusy);
}
