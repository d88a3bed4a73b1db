#pragma once

#include "core/enums/enums.h"
#include "design/widgets/accessible_choice.h"

#include <QAbstractButton>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AppSettings;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class FlatDialogButton;

// The result of the add-staff dialog: the trimmed, non-empty name and the chosen role.
struct NewStaffResult
{
    QString name;
    StaffRole role = StaffRole::cashier;
};

// The result of the access dialog: the role default, or an explicit list of area ids (which may
// be empty).
struct AccessResult
{
    bool useRoleDefault = false;
    QList<int> areas;
};

enum class StaffAction
{
    rename,
    remove
};

// A small painted button (chips, tiles, links): a button to keyboards and screen readers, with
// its label as accessible name.
class StaffChipButton : public QAbstractButton
{
    Q_OBJECT
public:
    // A choice follows its checked state; marked before the text asks for the interface.
    StaffChipButton(const QString &label, QWidget *parent,
                    AccessibleChoice::Kind choice = AccessibleChoice::none);

protected:
    void paintFocus(class QPainter &p, qreal radius);
};

// "Active" or "Cashier" on a staff row: in colour when it applies to the member (then inert),
// neutral with "Tap to set as ..." otherwise.
class StatusChip final : public StaffChipButton
{
    Q_OBJECT
public:
    StatusChip(const QString &label, bool applies, QColor (*tone)(), QWidget *parent);
    [[nodiscard]] bool applies() const { return m_applies; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_applies;
    QColor (*m_tone)();
};

// "n of N sections" (or "... sections (default)") with an edit icon; tapping edits the access.
class AccessSummaryRow final : public StaffChipButton
{
    Q_OBJECT
public:
    AccessSummaryRow(const QString &summary, QWidget *parent);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One member of the staff ledger.
class StaffRow final : public QWidget
{
    Q_OBJECT
public:
    StaffRow(const QString &name, StaffRole role, QWidget *parent);
    [[nodiscard]] const QString &name() const { return m_name; }
    StatusChip *activeChip = nullptr;
    StatusChip *cashierChip = nullptr;
    AccessSummaryRow *access = nullptr;
    QComboBox *roleDropdown = nullptr;
    QAbstractButton *actions = nullptr; // the StaffActionsMenu button

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    StaffRole m_role;
};

// The Staff section of the Operations screen: the staff list with roles, who is active on this
// device, who is named on receipts and how much of the app each member may open; members are
// added, renamed and removed, and roles, access, the active member and the receipt cashier are
// changed here. Every change passes a PIN prompt (Manager matters need the owner, and are refused
// in staff mode), is applied to the settings record current at that moment, and redraws.
// The section keeps a working copy for display, taken when it opens and after its own changes.
class StaffSection final : public QWidget
{
    Q_OBJECT
public:
    explicit StaffSection(QWidget *parent = nullptr);
    ~StaffSection() override;

    [[nodiscard]] static QString initialsFor(const QString &name);
    [[nodiscard]] static QColor roleColor(StaffRole role);

    void loadData();

    // The working copy.
    [[nodiscard]] const QStringList &names() const { return m_names; }
    [[nodiscard]] const std::optional<QString> &activeName() const { return m_active; }
    [[nodiscard]] const std::optional<QString> &receiptCashier() const { return m_cashier; }
    [[nodiscard]] StaffRole roleOf(const QString &name) const;
    // "n of N sections" or "n of N sections (default)".
    [[nodiscard]] QString accessSummary(const QString &name) const;

    [[nodiscard]] StaffRow *row(const QString &name) const;
    [[nodiscard]] QList<StaffRow *> rows() const { return m_rows; }
    [[nodiscard]] FlatDialogButton *addButton() const { return m_add; }
    [[nodiscard]] QAbstractButton *switchBackToOwner() const { return m_backToOwner; }

    // The actions, each started from its control.
    QCoro::Task<> openAddDialog();
    QCoro::Task<> handleRename(QString name);
    QCoro::Task<> handleDelete(QString name);
    QCoro::Task<> handleSetRole(QString name, StaffRole role);
    QCoro::Task<> handleEditAccess(QString name);
    QCoro::Task<> handleSetCashier(QString name);
    QCoro::Task<> handleSetActive(QString name);
    QCoro::Task<> handleSetOwner();

    // The owner-only rule, then the prompt: true when the action may go on.
    QCoro::Task<bool> authorize(bool concernsManager, QString reason, QString denial);

private:
    // After a prompt and a dialog: the member is still on the list, and the owner-only rule
    // still passes for its role at this moment.
    QCoro::Task<bool> stillAllowed(QString name, bool concernedManager, QString reason,
                                   QString denial, std::optional<StaffRole> newRole = {});
    void ownerOnlyDenied(const QString &denial);
    void save(const std::function<void(AppSettings &)> &change);
    void rebuild();
    void run(QCoro::Task<> task);
    [[nodiscard]] bool staffModeNow() const;

    QStringList m_names;
    std::optional<QString> m_active;
    std::optional<QString> m_cashier;
    QMap<QString, StaffRole> m_roles;
    QMap<QString, QList<int>> m_permissions;

    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
    QList<StaffRow *> m_rows;
    FlatDialogButton *m_add = nullptr;
    QAbstractButton *m_backToOwner = nullptr;
};

// The add-staff dialog's content: a name, a role chip (Manager only in owner mode), "Add Staff".
class AddStaffDialog final : public QWidget
{
    Q_OBJECT
public:
    AddStaffDialog(bool ownerMode, QWidget *parent = nullptr);
    static QCoro::Task<std::optional<NewStaffResult>> show(QWidget *context, bool ownerMode);

    [[nodiscard]] QLineEdit *nameField() const { return m_name; }
    [[nodiscard]] StaffRole chosen() const { return m_role; }
    [[nodiscard]] QList<QAbstractButton *> roleChips() const { return m_chips; }
    [[nodiscard]] FlatDialogButton *submitButton() const { return m_submit; }
    void submit();

private:
    void choose(StaffRole role);

    QLineEdit *m_name;
    StaffRole m_role = StaffRole::cashier;
    QList<QAbstractButton *> m_chips;
    FlatDialogButton *m_submit;
};

// The access dialog's content: a tile per shown area, "Select all", "Clear", and "Use role
// default" / "Cancel" / "Save Access".
class StaffAccessDialog final : public QWidget
{
    Q_OBJECT
public:
    StaffAccessDialog(const QString &name, StaffRole role, QSet<int> allowed, bool hasExplicit,
                      QWidget *parent = nullptr);
    static QCoro::Task<std::optional<AccessResult>> show(QWidget *context, QString name,
                                                         StaffRole role, QSet<int> allowed,
                                                         bool hasExplicit);

    [[nodiscard]] const QSet<int> &selected() const { return m_selected; }
    [[nodiscard]] QString countText() const;
    [[nodiscard]] QAbstractButton *tile(int areaId) const;
    [[nodiscard]] QAbstractButton *selectAll() const { return m_selectAll; }
    [[nodiscard]] QAbstractButton *clear() const { return m_clear; }
    [[nodiscard]] QAbstractButton *useRoleDefault() const { return m_roleDefault; }
    [[nodiscard]] FlatDialogButton *saveButton() const { return m_save; }

private:
    void toggle(int areaId);
    void refresh();

    QSet<int> m_selected;
    QList<int> m_shown;
    QMap<int, QAbstractButton *> m_tiles;
    QLabel *m_count;
    QAbstractButton *m_selectAll;
    QAbstractButton *m_clear;
    QAbstractButton *m_roleDefault = nullptr;
    FlatDialogButton *m_save;
};

// The rename dialog ("Rename Staff Member"): the trimmed text, or nothing when closed.
QCoro::Task<std::optional<QString>> showRenameStaffDialog(QWidget *context, QString name);
// The removal dialog ("Remove Staff Member"): yes only from "Remove".
QCoro::Task<bool> showRemoveStaffDialog(QWidget *context, QString name);
