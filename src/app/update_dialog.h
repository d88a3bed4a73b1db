#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"

class FlatDialogButton;
class QLabel;
class QProgressBar;
class UpdateService;

// The update dialog: the new version, a required-update notice, the release notes, the
// install's progress or error, "Later" and "Update Now" / "Please wait…" / "Retry". It follows
// the update service and keeps nothing of its own. Opened for a mandatory update it starts the
// installation itself (only when none runs) and cannot be put off.
class UpdateDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    explicit UpdateDialog(UpdateService *service = nullptr, QWidget *parent = nullptr);

    // Opens the dialog over the context's window; the application root passes false for a
    // mandatory update (a click outside does not close it).
    static UpdateDialog *open(QWidget *context, bool barrierDismissible,
                              UpdateService *service = nullptr);

    [[nodiscard]] bool isDismissible() const;

protected:
    void closeButtonClicked() override;

private:
    void refresh();
    void mainClicked();
    void later();

    UpdateService &m_service;
    QLabel *m_heading;
    QLabel *m_version;
    QWidget *m_required;
    QWidget *m_notesBox;
    QLabel *m_notes;
    QLabel *m_saved;
    QLabel *m_status;
    QProgressBar *m_bar;
    QLabel *m_error;
    QWidget *m_kept;
    QLabel *m_keptPath;
    FlatDialogButton *m_later;
    FlatDialogButton *m_main;
};
