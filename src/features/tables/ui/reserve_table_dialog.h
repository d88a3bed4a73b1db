#pragma once

#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "models/table_model.h"

#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class FlatDialogButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class ThemedLabel;

// Floor name -> the tables to offer on it, in the order to show.
using TablesByFloor = QList<QPair<QString, QList<TableModel>>>;

// One table of the picker's list: "TABLE n" and a round marker, checked while selected.
class ReserveTableRow final : public KitButton
{
    Q_OBJECT
public:
    ReserveTableRow(int tableNumber, QWidget *parent = nullptr);
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] int tableNumber() const { return m_number; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_number;
    bool m_selected = false;
};

// Picks one table out of tables grouped by floor, with a search by table number and a preview of
// the choice. It only chooses: it changes no data.
class ReserveTableDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    ReserveTableDialog(TablesByFloor tables, const QString &title, const QString &confirmLabel,
                       QWidget *parent = nullptr);

    // The floors and tables whose number contains the trimmed query, in the given order.
    [[nodiscard]] static TablesByFloor filtered(const TablesByFloor &tables, const QString &query);

    [[nodiscard]] QLineEdit *searchField() const { return m_search; }
    [[nodiscard]] QList<ReserveTableRow *> rows() const;
    [[nodiscard]] std::optional<int> selectedTable() const { return m_selectedTable; }
    [[nodiscard]] FlatDialogButton *confirmButton() const { return m_confirm; }
    [[nodiscard]] QString previewText() const;

    void select(int tableNumber, const QString &floorName);

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    void rebuildList();
    void rebuildPreview();

    TablesByFloor m_tables;
    QString m_confirmLabel;
    QString m_query;
    std::optional<int> m_selectedTable;
    std::optional<QString> m_selectedFloor;
    QLineEdit *m_search;
    QWidget *m_clear;
    QWidget *m_listHost;
    QVBoxLayout *m_list;
    QWidget *m_preview;
    QVBoxLayout *m_previewColumn;
    FlatDialogButton *m_confirm;
};

// Opens the picker over the context's window; a click beside it closes it. Answers the chosen
// table number, or nothing when it is closed any other way.
QCoro::Task<std::optional<int>> showReserveTableDialog(QWidget *context, TablesByFloor tables,
                                                       QString title = QStringLiteral("Reserve Table"),
                                                       QString confirmLabel = QStringLiteral("Reserve"));
