/*
 * Builds a modal picker with two panes: a searchable list of tables grouped by floor on the left
 * and a preview of the chosen one on the right. Typing in the search field stores the query and
 * rebuilds the list; tapping a row goes through select(), which re-marks the existing rows and
 * rebuilds the preview. The choice is held apart from the rows, so it survives a search that hides
 * its row. Confirm closes the dialog with the table number, and the coroutine at the end turns
 * that answer, or its absence, into an optional number.
 */
#include "features/tables/ui/reserve_table_dialog.h"

#include "core/theme/text_style.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_icon_button.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"

#include <QtMath>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon searchIcon{0xe8b6};
constexpr AppIcon seatIcon{0xe16b}; // event_seat
constexpr AppIcon checkIcon{0xe5ca};

// An icon drawn as a fixed-size label.
class IconLabel final : public QWidget
{
public:
    // The widget is 6 pixels larger than the glyph, rounded up, so the icon has about 3 pixels of
    // air on each side: size 17 gives a 23 pixel square, size 40 gives 46.
    IconLabel(AppIcon icon, double size, QColor AppSemanticColors::*role, QWidget *parent = nullptr)
        : QWidget(parent), m_icon(icon), m_size(size), m_role(role)
    {
        setFixedSize(qCeil(size + 6), qCeil(size + 6));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        AppIcons::paint(painter, m_icon, rect(), m_size, AppThemeContext::semanticColors().*m_role);
    }

private:
    AppIcon m_icon;
    double m_size;
    // Points to a member of the colour set instead of holding a colour, so each paint reads the
    // colour from the theme that is current then.
    QColor AppSemanticColors::*m_role;
};

// Empties a layout for a rebuild. takeAt() hands each item over to the caller, so the item has to
// be deleted here as well as its widget. Widgets are deleted at once, not with deleteLater():
// rows() and previewText() search the child widgets and would otherwise still find the old ones.
// For the same reason it must not run from a tap of a widget inside that layout.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *child = item->layout())
            clearLayout(child);
        // For a nested layout the item is the layout itself, emptied just before; for spacing and
        // stretches this is all there is to free.
        delete item;
    }
}

} // namespace

// --- ReserveTableRow ----------------------------------------------------------------------------

ReserveTableRow::ReserveTableRow(int tableNumber, QWidget *parent)
    : KitButton(parent), m_number(tableNumber)
{
    setText(u"TABLE %1"_s.arg(tableNumber));
    setObjectName(u"tableRow_%1"_s.arg(tableNumber));
    setAccessibleName(u"Table %1"_s.arg(tableNumber));
    // The width follows the list while the height stays at the size hint's 42 pixels, so spare
    // room goes to the stretch below the rows and not into them.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ReserveTableRow::setSelected(bool selected)
{
    // select() calls this on every row, so the check limits the repaint to the row losing the mark
    // and the row gaining it.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize ReserveTableRow::sizeHint() const
{
    return QSize(200, 42);
}

void ReserveTableRow::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const QColor accent = AppThemeContext::colorScheme().primary;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres a 1 pixel outline on whole pixels and keeps it from being cut
    // off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Selection wins over hover: a selected row keeps its 10 % tint under the pointer, and only an
    // unselected one gets the 5 % hover tint.
    QColor fill = m_selected ? withOpacity(accent, 0.10) : c.surfaceElevated;
    if (!m_selected && isHovered())
        fill = withOpacity(accent, 0.05);
    painter.setPen(QPen(m_selected ? accent : c.border, m_selected ? 1.5 : 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 8, 8);
    painter.setPen(c.textPrimary);
    painter.setFont(designFont(FontFamilies::outfit, 13.5, m_selected ? 700 : 600, 0.6));
    // The right margin of 40 keeps the text clear of the marker. In a 200 pixel wide row the box
    // ends at 199.5, the text at 159.5, and the marker spans 169.5 to 187.5.
    painter.drawText(box.adjusted(14, 0, -40, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    const QRectF marker(box.right() - 30, box.center().y() - 9, 18, 18);
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(marker);
        AppIcons::paint(painter, checkIcon, marker, 13, Qt::white);
    } else {
        painter.setPen(QPen(c.borderStrong, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(marker);
    }
}

// --- ReserveTableDialog -------------------------------------------------------------------------

ReserveTableDialog::ReserveTableDialog(TablesByFloor tables, const QString &title,
                                       const QString &confirmLabel, QWidget *parent)
    : KavrelDialogShell(title, parent), m_tables(std::move(tables)), m_confirmLabel(confirmLabel),
      m_search(new QLineEdit), m_listHost(new QWidget), m_preview(new QWidget)
{
    setObjectName(u"reserveTableDialog"_s);
    // The style sheets in this constructor take their colours once, from the theme at
    // construction; the rows and the icon labels read the theme at every paint.
    const AppSemanticColors &c = AppThemeContext::semanticColors();

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *panes = new QHBoxLayout;
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);

    // List pane: the search bar over the floors and their tables.
    auto *listPane = new QWidget;
    auto *listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(14, 12, 14, 12);
    listColumn->setSpacing(10);
    auto *searchBar = new QFrame;
    // The style sheet's id selector depends on this name. It confines the border and background to
    // the bar, so a frame placed inside would not inherit the box.
    searchBar->setObjectName(u"searchBar"_s);
    searchBar->setStyleSheet(u"QFrame#searchBar { background: %1; border: 1px solid %2;"
                             " border-radius: 8px; }"_s.arg(c.surfaceElevated.name(), c.border.name()));
    auto *searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(8, 2, 4, 2);
    searchRow->setSpacing(6);
    searchRow->addWidget(new IconLabel(searchIcon, 17, &AppSemanticColors::textSecondary));
    m_search->setObjectName(u"tableSearch"_s);
    m_search->setPlaceholderText(u"Type a table number…"_s);
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setFrame(false);
    m_search->setStyleSheet(u"QLineEdit { background: transparent; color: %1; font-size: 14px; }"_s
                                .arg(c.textPrimary.name()));
    searchRow->addWidget(m_search, 1);
    auto *clear = new FlatIconButton(AppIcons::close, c.textSecondary);
    clear->setObjectName(u"clearSearch"_s);
    clear->setAccessibleName(u"Clear search"_s);
    // Clearing the field emits textChanged, and the handler connected below then hides this button
    // and restores the full list; nothing else needs resetting.
    clear->setOnTap([this] { m_search->clear(); });
    m_clear = clear;
    m_clear->setVisible(false);
    searchRow->addWidget(clear);
    listColumn->addWidget(searchBar);

    auto *scroll = new QScrollArea;
    // The host takes the viewport's width, so rows stretch to fit and only vertical scrolling is
    // left.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listHost->setObjectName(u"tableList"_s);
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 4, 0);
    m_list->setSpacing(6);
    scroll->setWidget(m_listHost);
    // Must come after setWidget(), which switches the host's background filling on. With both
    // fills off, the dialog's own surface shows behind the list.
    scroll->viewport()->setAutoFillBackground(false);
    m_listHost->setAutoFillBackground(false);
    listColumn->addWidget(scroll, 1);
    panes->addWidget(listPane, 3);

    auto *divider = new QFrame;
    divider->setFixedWidth(1);
    divider->setStyleSheet(u"background: %1;"_s.arg(c.border.name()));
    panes->addWidget(divider);

    m_preview->setObjectName(u"preview"_s);
    m_previewColumn = new QVBoxLayout(m_preview);
    m_previewColumn->setContentsMargins(18, 18, 18, 18);
    m_previewColumn->setSpacing(6);
    // Stretch 3 for the list against 2 for the preview: the list gets about three fifths of the
    // width beside the 1 pixel divider.
    panes->addWidget(m_preview, 2);
    column->addLayout(panes, 1);

    auto *rule = new QFrame;
    rule->setFixedHeight(1);
    rule->setStyleSheet(u"background: %1;"_s.arg(c.border.name()));
    column->addWidget(rule);
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(14, 10, 14, 12);
    footer->setSpacing(10);
    footer->addStretch(1);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary);
    cancel->setObjectName(u"cancel"_s);
    cancel->setOnTap([this] { closeWithoutValue(); });
    m_confirm = new FlatDialogButton(confirmLabel, FlatDialogButton::Primary);
    m_confirm->setObjectName(u"confirm"_s);
    m_confirm->setOnTap([this] {
        // An empty selection makes the tap do nothing, so the optional is never dereferenced
        // without a value, whatever state the button is in.
        if (m_selectedTable)
            closeWith(*m_selectedTable);
    });
    footer->addWidget(cancel);
    footer->addWidget(m_confirm);
    column->addLayout(footer);
    setBodyWidget(content);

    // Connected once the widgets exist, because the handler uses the clear button and the list
    // layout. The query is kept as typed; filtered() does the trimming.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        m_clear->setVisible(!m_query.isEmpty());
        rebuildList();
    });
    // The first fill. rebuildPreview() also sets the state of Confirm, so both calls have to stay
    // after the footer is built.
    rebuildList();
    rebuildPreview();
}

// Takes 70 % of the room's height, held between 360 and 560: a room 1000 high gives 560, 600 gives
// 420 and 400 gives 360. Both bounds are capped by the room, so a room 300 high gives 300, and the
// lower bound can't exceed the upper one, which std::clamp requires.
QSize ReserveTableDialog::panelSize(const QSize &room) const
{
    // The height follows the screen within fixed bounds.
    const int height = std::clamp(room.height() * 7 / 10, std::min(360, room.height()),
                                  std::min(560, room.height()));
    return QSize(std::min(580, room.width()), height);
}

// Matches digits anywhere in the number: "1" keeps 1, 10 and 21, while "05" keeps 105 but not 5. A
// blank query returns the input unchanged; otherwise a floor with no match is dropped, so no
// caption stands over an empty group.
TablesByFloor ReserveTableDialog::filtered(const TablesByFloor &tables, const QString &query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return tables;
    TablesByFloor out;
    for (const auto &[floor, list] : tables) {
        QList<TableModel> kept;
        for (const TableModel &table : list)
            if (QString::number(table.tableNumber).contains(trimmed))
                kept.append(table);
        if (!kept.isEmpty())
            out.append({floor, kept});
    }
    return out;
}

QList<ReserveTableRow *> ReserveTableDialog::rows() const
{
    return m_listHost->findChildren<ReserveTableRow *>();
}

// Updates the rows in place instead of rebuilding the list, because it runs from a row's own tap
// and a rebuild would delete that row in the middle of its handler. Rows are matched by number;
// the floor name is used only by the preview.
void ReserveTableDialog::select(int tableNumber, const QString &floorName)
{
    m_selectedTable = tableNumber;
    m_selectedFloor = floorName;
    for (ReserveTableRow *row : rows())
        row->setSelected(row->tableNumber() == tableNumber);
    rebuildPreview();
}

void ReserveTableDialog::rebuildList()
{
    clearLayout(m_list);
    const TablesByFloor shown = filtered(m_tables, m_query);
    if (shown.isEmpty()) {
        auto *none = new ThemedLabel(u"No tables match \"%1\""_s.arg(m_query),
                                     &AppSemanticColors::textSecondary);
        none->setObjectName(u"noResults"_s);
        none->setTextStyle(13, 500);
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        m_list->addSpacing(30);
        m_list->addWidget(none);
        m_list->addStretch(1);
        return;
    }
    for (const auto &[floor, list] : shown) {
        auto *caption = new ThemedLabel(floor.toUpper(), &AppSemanticColors::textSecondary);
        caption->setTextStyle(11, 700, 0.8);
        m_list->addSpacing(4);
        m_list->addWidget(caption);
        for (const TableModel &table : list) {
            auto *row = new ReserveTableRow(table.tableNumber);
            // Restores the mark after a search has replaced the rows. An empty optional equals no
            // number, so nothing is marked before the first choice.
            row->setSelected(m_selectedTable == table.tableNumber);
            // The tap runs long after the filtered list, a local of this method, is gone, so the
            // handler captures its own copies of number and floor name.
            const int number = table.tableNumber;
            const QString floorName = floor;
            row->setOnTap([this, number, floorName] { select(number, floorName); });
            m_list->addWidget(row);
        }
    }
    // Takes up the spare height, so a short list stays at the top.
    m_list->addStretch(1);
}

QString ReserveTableDialog::previewText() const
{
    // Reads the labels present at the moment of the call; the seat icon is a plain widget and adds
    // no line.
    QStringList texts;
    for (const QLabel *label : m_preview->findChildren<QLabel *>())
        texts.append(label->text());
    return texts.join(u'\n');
}

void ReserveTableDialog::rebuildPreview()
{
    clearLayout(m_previewColumn);
    // Runs at construction and after each select(), so Confirm is inactive at first and becomes
    // active with the first choice.
    m_confirm->setInteractive(m_selectedTable.has_value());
    // This stretch and its twin at the end centre the content vertically.
    m_previewColumn->addStretch(1);
    if (!m_selectedTable) {
        auto *icon = new IconLabel(seatIcon, 40, &AppSemanticColors::textSecondary);
        m_previewColumn->addWidget(icon, 0, Qt::AlignHCenter);
        auto *title = new ThemedLabel(u"Select a table"_s, &AppSemanticColors::textPrimary);
        title->setTextStyle(15, 700);
        title->setAlignment(Qt::AlignCenter);
        m_previewColumn->addWidget(title);
        auto *hint = new ThemedLabel(u"Pick a table from the list to reserve it"_s,
                                     &AppSemanticColors::textSecondary);
        hint->setTextStyle(12.5, 400);
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        m_previewColumn->addWidget(hint);
    } else {
        auto *caption = new ThemedLabel(u"SELECTED"_s, &AppSemanticColors::textSecondary);
        caption->setTextStyle(11, 700, 1.2);
        caption->setAlignment(Qt::AlignCenter);
        m_previewColumn->addWidget(caption);
        auto *number = new QLabel(QString::number(*m_selectedTable));
        number->setObjectName(u"selectedNumber"_s);
        number->setTextFormat(Qt::PlainText);
        number->setAlignment(Qt::AlignCenter);
        number->setFont(designFont(FontFamilies::outfit, 48, 800));
        number->setStyleSheet(
            u"color: %1;"_s.arg(AppThemeContext::colorScheme().primary.name()));
        m_previewColumn->addWidget(number);
        auto *floor = new ThemedLabel(m_selectedFloor.value_or(QString()).toUpper(),
                                      &AppSemanticColors::textSecondary);
        floor->setTextStyle(12, 700, 0.8);
        floor->setAlignment(Qt::AlignCenter);
        m_previewColumn->addWidget(floor);
        auto *rule = new QFrame;
        rule->setFixedSize(36, 3);
        rule->setStyleSheet(
            u"background: %1; border-radius: 1px;"_s.arg(AppThemeContext::colorScheme().primary.name()));
        m_previewColumn->addSpacing(4);
        m_previewColumn->addWidget(rule, 0, Qt::AlignHCenter);
        m_previewColumn->addSpacing(4);
        // The confirm label doubles as the verb: "Reserve" reads "Ready to reserve".
        auto *ready = new ThemedLabel(u"Ready to "_s + m_confirmLabel.toLower(),
                                      &AppSemanticColors::textSecondary);
        ready->setTextStyle(12.5, 500);
        ready->setAlignment(Qt::AlignCenter);
        m_previewColumn->addWidget(ready);
    }
    m_previewColumn->addStretch(1);
}

// The tables and texts are taken by value because a coroutine's reference parameters could dangle
// once it suspends. Without a context the dialog gets no parent window. After the wait only the
// answer is read, not the dialog.
QCoro::Task<std::optional<int>> showReserveTableDialog(QWidget *context, TablesByFloor tables,
                                                       QString title, QString confirmLabel)
{
    auto *dialog = new ReserveTableDialog(std::move(tables), title, confirmLabel,
                                          context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toInt();
}
