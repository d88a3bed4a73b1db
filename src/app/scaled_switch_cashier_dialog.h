#pragma once

#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/icons/app_icons.h"

#include <QColor>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FlatDialogButton;
class QVBoxLayout;

// One row of the switch-staff list: an avatar (icon or initials) in the row's accent, the label
// over the subtitle, and "ACTIVE" for the current user or a chevron for the others. Only rows
// that are not current can be pressed.
class CashierRow final : public KitButton
{
    Q_OBJECT
public:
    CashierRow(const QString &label, const QString &subtitle, bool current, QColor accent,
               AppIcon icon, const QString &initials, QWidget *parent = nullptr);

    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] QString subtitle() const { return m_subtitle; }
    [[nodiscard]] bool isCurrent() const { return m_current; }
    [[nodiscard]] QColor accent() const { return m_accent; }
    // "ACTIVE" on the current row, "" on the others.
    [[nodiscard]] QString badge() const;
    [[nodiscard]] bool isInteractive() const override { return !m_current && isEnabled(); }
    [[nodiscard]] QString accessibleLabel() const override { return m_label; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    QString m_label;
    QString m_subtitle;
    bool m_current;
    QColor m_accent;
    AppIcon m_icon;
    QString m_initials;
};

// "Switch Role": the owner and every staff member with their roles, the active one marked; a
// tap on another row switches to it through StaffSwitchService (PIN prompt, audit entry) and,
// when it happened, toasts "Switched to <name>" and closes. "Manage staff" closes the dialog and
// then runs the action it was given.
class ScaledSwitchCashierDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    using ManageStaff = std::function<void()>;

    explicit ScaledSwitchCashierDialog(ManageStaff manageStaff, QWidget *parent = nullptr);

    // Opens the dialog over the context's window; ends when it has closed.
    static QCoro::Task<> show(QWidget *context, ManageStaff manageStaff);

    [[nodiscard]] QList<CashierRow *> rows() const { return m_rows; }
    [[nodiscard]] CashierRow *row(const QString &label) const;
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] KitButton *manageStaffLink() const { return m_manage; }
    [[nodiscard]] FlatDialogButton *closeButton() const { return m_close; }

    // staffName: none for the owner.
    QCoro::Task<> switchTo(std::optional<QString> staffName);

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    void rebuildRows();
    void setBusy(bool busy);

    ManageStaff m_manageStaff;
    QVBoxLayout *m_list;
    QList<CashierRow *> m_rows;
    KitButton *m_manage;
    FlatDialogButton *m_close;
    bool m_busy = false;
};
