#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"

class FlatDialogButton;
class KitButton;
class QLabel;
class QProgressBar;
class UpdateService;

// The update dialog, a panel of three bands: the header ("UPDATE AVAILABLE", the version and,
// while it may be put off, a close button), the body (a required-update notice, the release
// notes, the install's progress or error) and the footer ("Later" and "Update Now" /
// "Please wait…" / "Retry"). It follows the update service and keeps nothing of its own. Opened
// for a mandatory update it starts the installation itself (only when none runs) and cannot be
// put off; once that download failed it offers "Continue for now" beside "Retry", which closes
// it until the next check, so a blocked download never locks the till.
class UpdateDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    static constexpr int PanelWidth = 357;

    explicit UpdateDialog(UpdateService *service = nullptr, QWidget *parent = nullptr);

    // Opens the dialog over the context's window; the application root passes false for a
    // mandatory update (a click outside does not close it).
    static UpdateDialog *open(QWidget *context, bool barrierDismissible,
                              UpdateService *service = nullptr);

    [[nodiscard]] bool isDismissible() const;

protected:
    void closeButtonClicked() override;
    [[nodiscard]] QSize panelSize(const QSize &room) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void mainClicked();
    void later();
    void continueForNow();

    UpdateService &m_service;
    QLabel *m_heading;
    QLabel *m_version;
    KitButton *m_close;
    QWidget *m_required;
    QWidget *m_notesBox;
    QLabel *m_notes;
    QLabel *m_saved;
    QLabel *m_status;
    QProgressBar *m_bar;
    QWidget *m_errorBox;
    QLabel *m_error;
    QWidget *m_kept;
    QLabel *m_keptPath;
    FlatDialogButton *m_later;
    FlatDialogButton *m_continue;
    FlatDialogButton *m_main;
};
