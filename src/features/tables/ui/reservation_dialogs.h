#pragma once

#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "models/table_model.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class FlatDialogButton;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class ThemedLabel;
class FlowLayout;

// --- Edit reservation group ----------------------------------------------------------------------

// What the edit dialog answers: the table numbers marked for removal and picked for addition.
struct EditReservationResult
{
    QSet<int> removed;
    QSet<int> added;
};

// One table of the manifest: "TABLE n" and its "REMOVE" / "UNDO" action.
class ManifestRow final : public QWidget
{
    Q_OBJECT
public:
    ManifestRow(int tableNumber, QWidget *parent = nullptr);
    void setRemoved(bool removed);
    [[nodiscard]] bool isRemoved() const { return m_removed; }
    [[nodiscard]] KitButton *action() const { return m_action; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_number;
    bool m_removed = false;
    KitButton *m_action;
};

// A free table to pick: its number in large monospaced digits, tinted with a check while picked.
class AddChip final : public KitButton
{
    Q_OBJECT
public:
    AddChip(int tableNumber, QWidget *parent = nullptr);
    void setPicked(bool picked);
    [[nodiscard]] bool isPicked() const { return m_picked; }
    [[nodiscard]] int tableNumber() const { return m_number; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_number;
    bool m_picked = false;
};

// "EDIT RESERVATION": marks tables of the group for removal and picks free tables to add, with
// the size the group will have. It changes no data.
class EditReservationGroupDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    EditReservationGroupDialog(QList<TableModel> availableTables, QList<TableModel> groupTables,
                               QWidget *parent = nullptr);

    void toggleRemove(int tableNumber);
    void toggleAdd(int tableNumber);
    void setQuery(const QString &query);

    [[nodiscard]] int resultingCount() const;
    [[nodiscard]] QList<TableModel> filteredAvailable() const;
    [[nodiscard]] QString outcomeText() const;
    [[nodiscard]] QString addCaption() const;
    [[nodiscard]] QString emptyText() const; // the add pane's message, empty while chips show
    [[nodiscard]] const QSet<int> &removed() const { return m_removed; }
    [[nodiscard]] const QSet<int> &added() const { return m_added; }
    [[nodiscard]] ManifestRow *manifestRow(int tableNumber) const;
    [[nodiscard]] AddChip *chip(int tableNumber) const;
    [[nodiscard]] QLineEdit *searchField() const { return m_search; }
    [[nodiscard]] FlatDialogButton *saveButton() const { return m_save; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    void rebuild();

    QList<TableModel> m_available;
    QList<TableModel> m_group;
    QSet<int> m_removed;
    QSet<int> m_added;
    QString m_query;
    QList<ManifestRow *> m_rows;
    ThemedLabel *m_addCount;
    QLineEdit *m_search;
    QScrollArea *m_chipScroll;
    QWidget *m_chipHost;
    FlowLayout *m_chips;
    ThemedLabel *m_empty;
    ThemedLabel *m_outcome;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_save;
};

Q_DECLARE_METATYPE(EditReservationResult)

QCoro::Task<std::optional<EditReservationResult>>
showEditReservationGroupDialog(QWidget *context, QList<TableModel> availableTables,
                               QList<TableModel> groupTables);

// --- Cancel reservation --------------------------------------------------------------------------

// "Cancel Reservation": asks for a reason; "Cancel Reservation" is enabled while the trimmed
// reason is not empty.
class CancelReservationDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    CancelReservationDialog(int tableNumber, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *reasonField() const { return m_reason; }
    [[nodiscard]] FlatDialogButton *keepButton() const { return m_keep; }
    [[nodiscard]] FlatDialogButton *confirmButton() const { return m_confirm; }
    [[nodiscard]] QString message() const;

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;
    void showEvent(QShowEvent *event) override;

private:
    ThemedLabel *m_message;
    QLineEdit *m_reason;
    FlatDialogButton *m_keep;
    FlatDialogButton *m_confirm;
};

// The trimmed reason, or nothing when the reservation is kept.
QCoro::Task<std::optional<QString>> showCancelReservationDialog(QWidget *context, int tableNumber);

// --- Customer arrived ----------------------------------------------------------------------------

// "CUSTOMER ARRIVED": the reservation's details and "Start order for <name>?".
class CustomerArrivedDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    CustomerArrivedDialog(const TableModel &table, QWidget *parent = nullptr);

    // The detail rows shown, as "label: value".
    [[nodiscard]] QStringList detailRows() const { return m_rows; }
    [[nodiscard]] QString question() const;
    [[nodiscard]] FlatDialogButton *startButton() const { return m_start; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    QStringList m_rows;
    ThemedLabel *m_question;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_start;
};

QCoro::Task<bool> showCustomerArrivedDialog(QWidget *context, TableModel table);
