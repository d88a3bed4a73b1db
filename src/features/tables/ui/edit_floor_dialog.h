#pragma once

#include "core/enums/enums.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "features/tables/floor.h"
#include "models/table_model.h"

#include <QColor>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>

class ActionIconButton;
class FloorService;
class FlatDialogButton;
class FlatIconButton;
class QScrollArea;
class QVBoxLayout;
class TableService;
class ThemedLabel;

// What the "Manage Floor" dialog's controls run. Each gets the floor as the dialog last read it
// (and the row's table); the operation reads its records again before it changes anything.
struct EditFloorActions
{
    std::function<QCoro::Task<>(Floor)> rename;
    std::function<QCoro::Task<>(Floor)> addTable;
    std::function<QCoro::Task<>(TableModel, Floor)> deleteTable;
    std::function<QCoro::Task<>(TableModel, Floor)> editNumber;
};

struct TableStatusWords
{
    std::function<QColor(TableStatus)> color;
    std::function<QString(TableStatus)> label;
};

// "Manage Floor": the floor's name with "Rename", "TABLES (<count>)", a row per table (status bar,
// "T4", status word, edit and delete) or "No tables in this floor", then "Cancel" and "Add Table".
// It follows the floors and tables stores while open: every change redraws it from the stores
// (the floor it was opened with stands in when the floor is gone).
class EditFloorDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    EditFloorDialog(Floor floor, FloorService &floors, TableService &tables, TableStatusWords words,
                    EditFloorActions actions, QWidget *parent = nullptr);

    void redraw();

    [[nodiscard]] const Floor &floor() const { return m_floor; }
    [[nodiscard]] QString floorName() const;
    [[nodiscard]] QString countText() const;
    [[nodiscard]] bool showsEmptyText() const;
    // The table numbers listed, in order.
    [[nodiscard]] QList<int> listedNumbers() const { return m_numbers; }
    // "T4" and the status word of a listed table (empty when not listed).
    [[nodiscard]] QStringList rowTexts(int tableNumber) const;
    [[nodiscard]] QWidget *editButton(int tableNumber) const;
    [[nodiscard]] QWidget *deleteButton(int tableNumber) const;
    [[nodiscard]] ActionIconButton *renameButton() const { return m_rename; }
    [[nodiscard]] FlatDialogButton *addTableButton() const { return m_addTable; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] int redrawCount() const { return m_redraws; }

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    void scheduleRedraw();
    QCoro::Task<> run(std::function<QCoro::Task<>()> operation);

    Floor m_floor;
    FloorService *m_floors;
    TableService *m_tables;
    TableStatusWords m_words;
    EditFloorActions m_actions;
    ThemedLabel *m_name;
    ActionIconButton *m_rename;
    ThemedLabel *m_count;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    ThemedLabel *m_empty;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_addTable;
    QList<int> m_numbers;
    bool m_redrawPending = false;
    int m_redraws = 0;
};

// Opens the dialog over the context's window; completes when it closes.
QCoro::Task<> showEditFloorDialog(QWidget *context, Floor floor, FloorService &floors,
                                  TableService &tables, TableStatusWords words,
                                  EditFloorActions actions);
