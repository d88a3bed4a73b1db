/*
 * Shows one floor with its tables and starts the rename, add, edit and delete operations it was
 * given. The dialog changes no data itself: each button runs a callback through run(), and
 * redraw() then reads the floor and its tables afresh from the services. Change signals from the
 * services lead to redraw() too, by way of scheduleRedraw(), which merges bursts. Each redraw
 * builds new rows, so row widgets must not be kept across one.
 */
#include "features/tables/ui/edit_floor_dialog.h"

#include "core/theme/text_style.h"
#include "design/buttons/action_icon_button.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_icon_button.h"
#include "design/dialogs/dialog_parts.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/tables/floor_service.h"
#include "features/tables/table_service.h"

#include <QBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon deleteIcon{0xe872};

// One table of the list on a card-coloured ground.
class TableRow final : public QWidget
{
public:
    TableRow(QColor statusColor, QWidget *parent) : QWidget(parent), m_status(statusColor)
    {
        setMinimumHeight(48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(c.border, 1));
        painter.setBrush(c.surfaceElevated);
        // The half-pixel inset puts the 1 pixel outline on whole pixels and keeps it inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_status);
        // The status stripe is centred by height: in a row 48 high it starts at (48 - 22) / 2 =
        // 13.
        painter.drawRoundedRect(QRectF(12, (height() - 22) / 2.0, 4, 22), 2, 2);
    }

private:
    QColor m_status;
};

// Used both to name a row and to find it again in rowTexts(), so the two can't drift apart.
QString rowName(int number)
{
    return u"tableRow_%1"_s.arg(number);
}

} // namespace

EditFloorDialog::EditFloorDialog(Floor floor, FloorService &floors, TableService &tables,
                                 TableStatusWords words, EditFloorActions actions, QWidget *parent)
    : KavrelDialogShell(u"Manage Floor"_s, parent), m_floor(std::move(floor)), m_floors(&floors),
      m_tables(&tables), m_words(std::move(words)), m_actions(std::move(actions))
{
    setObjectName(u"editFloorDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_name = new ThemedLabel(QString(), &AppSemanticColors::textPrimary, body());
    m_name->setObjectName(u"floorName"_s);
    // A label guesses the format by default, and a floor name that looks like markup would be
    // rendered as such.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setTextStyle(18, 800);
    header->addWidget(m_name, 1);
    m_rename = new ActionIconButton(AppIcons::edit, u"Rename"_s, body());
    m_rename->setObjectName(u"renameFloor"_s);
    m_rename->setOnTap([this] {
        // The check comes before run() because calling an empty std::function throws.
        if (m_actions.rename)
            run([this]() { return m_actions.rename(m_floor); });
    });
    header->addWidget(m_rename, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_count = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, body());
    m_count->setObjectName(u"tableCount"_s);
    m_count->setTextStyle(11.5, 700, 1.0);
    column->addWidget(m_count);

    m_scroll = new QScrollArea(body());
    m_scroll->setObjectName(u"tableList"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    m_list = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 4, 0);
    m_rows->setSpacing(8);
    // Keeps the rows together at the top when they don't fill the list; redraw() inserts them
    // ahead of it.
    m_rows->addStretch(1);
    m_scroll->setWidget(m_list);
    m_scroll->setMinimumHeight(120);
    column->addWidget(m_scroll, 1);

    m_empty = new ThemedLabel(u"No tables in this floor"_s, &AppSemanticColors::textSecondary, body());
    m_empty->setObjectName(u"noTables"_s);
    m_empty->setTextStyle(14, 500);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(80);
    column->addWidget(m_empty);

    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setOnTap([this] { closeWithoutValue(); });
    m_addTable = new FlatDialogButton(u"Add Table"_s, FlatDialogButton::Primary, body());
    m_addTable->setObjectName(u"addTable"_s);
    m_addTable->setIcon(AppIcons::add);
    m_addTable->setOnTap([this] {
        if (m_actions.addTable)
            run([this]() { return m_actions.addTable(m_floor); });
    });
    column->addLayout(dialogButtonRow(m_cancel, m_addTable));

    // One operation may set off several signals from both services, so they go through the
    // scheduler and not straight to redraw().
    connect(m_floors, &FloorService::floorsChanged, this, &EditFloorDialog::scheduleRedraw);
    connect(m_tables, &TableService::tablesChanged, this, &EditFloorDialog::scheduleRedraw);
    // Fills the labels and m_numbers before the dialog is opened; panelSize() counts the rows from
    // m_numbers.
    redraw();
}

QString EditFloorDialog::floorName() const
{
    return m_name->text();
}

QString EditFloorDialog::countText() const
{
    return m_count->text();
}

bool EditFloorDialog::showsEmptyText() const
{
    // Asks whether the label would show if the dialog did, so the answer also holds before the
    // dialog is opened.
    return m_empty->isVisibleTo(const_cast<EditFloorDialog *>(this));
}

QStringList EditFloorDialog::rowTexts(int tableNumber) const
{
    QWidget *row = m_list->findChild<QWidget *>(rowName(tableNumber), Qt::FindDirectChildrenOnly);
    if (!row)
        return {};
    QStringList texts;
    for (QLabel *label : row->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

QWidget *EditFloorDialog::editButton(int tableNumber) const
{
    return m_list->findChild<QWidget *>(u"editTable_%1"_s.arg(tableNumber));
}

QWidget *EditFloorDialog::deleteButton(int tableNumber) const
{
    return m_list->findChild<QWidget *>(u"deleteTable_%1"_s.arg(tableNumber));
}

void EditFloorDialog::scheduleRedraw()
{
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    // Waits for the event loop, so several signals in a row cost one redraw. If redraw() has run
    // directly in the meantime, it has cleared the flag and this call does nothing. With the
    // dialog as context, the timer is dropped when the dialog is destroyed.
    QTimer::singleShot(0, this, [this] {
        if (m_redrawPending)
            redraw();
    });
}

void EditFloorDialog::redraw()
{
    m_redrawPending = false;
    ++m_redraws;
    QList<TableModel> tables;
    try {
        // If the floor is no longer stored, the last known copy stays in use for the title and for
        // the callbacks.
        if (const std::optional<Floor> fresh = m_floors->getById(m_floor.id))
            m_floor = *fresh;
        tables = m_tables->getTablesForFloor(m_floor.id);
    } catch (const std::exception &e) {
        // After a failed read the drawing still goes on, with the floor as last known and an empty
        // table list.
        qWarning().noquote() << u"Reading the floor failed: "_s + QString::fromUtf8(e.what());
    }
    m_name->setText(m_floor.name);
    m_count->setText(u"TABLES (%1)"_s.arg(tables.size()));

    // A redraw keeps the keyboard where it was: the same control of the same table.
    QWidget *focused = focusWidget();
    // Noted before the old rows are hidden, because hiding a focused widget moves the focus away.
    // Only controls inside the list count; the other buttons survive a redraw and keep their
    // focus.
    const QString focusName = focused && m_list->isAncestorOf(focused) ? focused->objectName()
                                                                       : QString();
    for (QWidget *row : m_list->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // The redraw may have been started by a button in one of these rows, so they are only
        // hidden now and deleted once control is back in the event loop.
        row->hide();
        row->deleteLater();
    }
    m_numbers.clear();
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // New rows go in from index 0 on, ahead of the stretch and of old rows still waiting to be
    // deleted.
    int index = 0;
    QWidget *previous = m_rename;
    for (const TableModel &table : std::as_const(tables)) {
        const int number = table.tableNumber;
        m_numbers << number;
        // Both the colour and the label callback may be missing; the row then gets the secondary
        // text colour and an empty status.
        const QColor color = m_words.color ? m_words.color(table.status) : c.textSecondary;
        auto *row = new TableRow(color, m_list);
        row->setObjectName(rowName(number));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(26, 6, 8, 6);
        line->setSpacing(12);
        auto *name = new QLabel(u"T%1"_s.arg(number), row);
        name->setObjectName(u"tableName"_s);
        name->setFont(designFont(FontFamilies::robotoMono, 15, 700));
        name->setStyleSheet(u"color: %1;"_s.arg(c.textPrimary.name()));
        line->addWidget(name);
        auto *status = new QLabel(m_words.label ? m_words.label(table.status) : QString(), row);
        status->setObjectName(u"tableStatus"_s);
        status->setFont(designFont(FontFamilies::plexSans, 12.5, 600));
        status->setStyleSheet(u"color: %1;"_s.arg(color.name()));
        line->addWidget(status);
        line->addStretch(1);
        auto *edit = new FlatIconButton(AppIcons::edit, c.textSecondary, row);
        edit->setObjectName(u"editTable_%1"_s.arg(number));
        edit->setAccessibleName(u"Edit table %1"_s.arg(number));
        edit->setToolTip(u"Edit table number"_s);
        // The handler holds its own copy of the table, as the list read above is gone when
        // redraw() returns. The floor is read from m_floor on use and so is the latest one.
        edit->setOnTap([this, table] {
            if (m_actions.editNumber)
                run([this, table]() { return m_actions.editNumber(table, m_floor); });
        });
        line->addWidget(edit);
        auto *remove = new FlatIconButton(deleteIcon, c.error, row);
        remove->setObjectName(u"deleteTable_%1"_s.arg(number));
        remove->setAccessibleName(u"Delete table %1"_s.arg(number));
        remove->setToolTip(u"Delete table"_s);
        remove->setOnTap([this, table] {
            if (m_actions.deleteTable)
                run([this, table]() { return m_actions.deleteTable(table, m_floor); });
        });
        line->addWidget(remove);
        m_rows->insertWidget(index++, row);
        setTabOrder(previous, edit);
        setTabOrder(edit, remove);
        previous = remove;
        // Button names contain the table number, so focus returns to the same button of the same
        // table. If that table is gone, nothing matches and the focus is left alone.
        if (!focusName.isEmpty()) {
            if (edit->objectName() == focusName)
                edit->setFocus();
            else if (remove->objectName() == focusName)
                remove->setFocus();
        }
    }
    // Rows created later would come last in the tab order. The chain is therefore rebuilt each
    // time: Rename, then edit and delete row by row, then Cancel and Add Table. Without tables it
    // goes from Rename straight to Cancel.
    setTabOrder(previous, m_cancel);
    setTabOrder(m_cancel, m_addTable);
    m_scroll->setVisible(!tables.isEmpty());
    m_empty->setVisible(tables.isEmpty());
}

QCoro::Task<> EditFloorDialog::run(std::function<QCoro::Task<>()> operation)
{
    // The dialog may be closed and destroyed while the operation is waiting, so members may be
    // used after the co_await only if this pointer is still set. The redraw doesn't rely on the
    // operation having caused a change signal.
    QPointer<EditFloorDialog> self(this);
    QCoro::Task<> running = operation();
    co_await std::move(running);
    if (self)
        self->redraw();
}

QSize EditFloorDialog::panelSize(const QSize &room) const
{
    // An empty list still gets the room of one row, and more than seven rows scroll. No tables
    // give 220 + 56 = 276, three give 388, and ten give the same 612 as seven.
    const int rows = std::max<qsizetype>(1, m_numbers.size());
    const int wanted = 220 + static_cast<int>(std::min<qsizetype>(rows, 7)) * 56;
    return QSize(std::min(420, room.width()), std::min(wanted, room.height()));
}

QCoro::Task<> showEditFloorDialog(QWidget *context, Floor floor, FloorService &floors,
                                  TableService &tables, TableStatusWords words,
                                  EditFloorActions actions)
{
    // The floor, words and actions move into the dialog, but the services are kept as pointers and
    // must outlive it.
    auto *dialog = new EditFloorDialog(std::move(floor), floors, tables, std::move(words),
                                       std::move(actions), context ? context->window() : nullptr);
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(context);
    // The closing value is dropped: by then the callbacks have done their work, and the caller
    // learns only that the dialog has closed.
    co_await std::move(showing);
}
