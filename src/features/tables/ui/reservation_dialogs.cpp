/*
 * Builds three modal dialogs for reserved tables: one changes which tables belong to a group, one
 * asks for a cancellation reason, and one shows the booking and asks whether to start the order.
 * Each show function creates its dialog over the context's window, awaits showModal() and turns
 * the optional QVariant passed to closeWith() into a typed answer. In the group dialog the sets
 * m_removed and m_added are the state: the toggles and the search change it and then call
 * rebuild(), which derives rows, chips and texts from it. No table is changed here; the caller
 * gets only the answer.
 */
#include "features/tables/ui/reservation_dialogs.h"

#include "core/theme/text_style.h"
#include "core/utils/iso_time.h"
#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_parts.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "design/widgets/flow_layout.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon checkIcon{0xe5ca};

// Looked up at each call, so painted parts pick up the current scheme, while style sheet strings
// built in the constructors keep the colour they were given then.
QColor accent()
{
    return AppThemeContext::colorScheme().primary;
}

// A small bold text action ("REMOVE", "UNDO").
class TextAction final : public KitButton
{
public:
    explicit TextAction(QWidget *parent) : KitButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    // The text decides the width, so a switch between "REMOVE" and "UNDO" has to announce a new
    // geometry as well as repaint.
    void setLook(const QString &text, QColor color)
    {
        setText(text);
        m_color = color;
        updateGeometry();
        update();
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // Must be the same font as in paintEvent(), or the measured width no longer fits the drawn
        // text. The extra 16 px gives 8 px on either side.
        const QFontMetrics fm(designFont(FontFamilies::plexSans, 11.5, 800));
        return QSize(fm.horizontalAdvance(text()) + 16, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Keyboard focus gets the same tint as hovering, so the action can be located without a
        // mouse.
        if (isHovered() || hasFocus())
            painter.fillRect(rect(), withOpacity(m_color, 0.10));
        painter.setPen(m_color);
        painter.setFont(designFont(FontFamilies::plexSans, 11.5, 800));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_color;
};

// The warning icon in the error colour.
class WarningMark final : public QWidget
{
public:
    explicit WarningMark(QWidget *parent) : QWidget(parent) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        AppIcons::paint(painter, AppIcons::warning, rect(), 36, AppThemeContext::semanticColors().error);
    }
};

ThemedLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, &AppSemanticColors::textSecondary, parent);
    label->setTextStyle(11, 800, 1.2);
    return label;
}

// Pads with a zero to two places in base 10: 7 becomes "07" and 12 stays "12". A longer number is
// not cut.
QString twoDigits(int n)
{
    return u"%1"_s.arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

// --- ManifestRow ---------------------------------------------------------------------------------

ManifestRow::ManifestRow(int tableNumber, QWidget *parent)
    : QWidget(parent), m_number(tableNumber), m_action(new TextAction(this))
{
    // The object name also stores the number: rebuild() reads back what follows the underscore,
    // and manifestRow() compares the whole name. Change the format in all three places together.
    setObjectName(u"manifestRow_%1"_s.arg(tableNumber));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 4, 6, 4);
    row->addStretch(1);
    row->addWidget(m_action);
    // Gives the action its first text, colour and accessible name, so it must come after m_action
    // exists.
    setRemoved(false);
}

void ManifestRow::setRemoved(bool removed)
{
    m_removed = removed;
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // The cast holds because the constructor always creates m_action as a TextAction; replacing it
    // with another kind of button would break this line.
    static_cast<TextAction *>(m_action)->setLook(removed ? u"UNDO"_s : u"REMOVE"_s,
                                                 removed ? accent() : c.error);
    m_action->setAccessibleName(
        (removed ? u"Undo removal of table %1"_s : u"Remove table %1"_s).arg(m_number));
    update();
}

QSize ManifestRow::sizeHint() const
{
    return QSize(220, 44);
}

// Only the frame, the bar and the "TABLE n" text are painted here; the action is a child widget
// laid out at the right. A removed row stays in the list, struck through and tinted with the error
// colour, so that its removal can be undone. In a row 44 high the bar runs from y = 9 to 35.
void ManifestRow::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_removed ? withOpacity(c.error, 0.5) : c.border, 1));
    painter.setBrush(m_removed ? withOpacity(c.error, 0.06) : c.surfaceElevated);
    painter.drawRoundedRect(box, 6, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_removed ? c.error : accent());
    painter.drawRoundedRect(QRectF(6, 9, 4, height() - 18), 2, 2);
    QFont font = designFont(FontFamilies::robotoMono, 13, 700);
    font.setStrikeOut(m_removed);
    painter.setFont(font);
    painter.setPen(m_removed ? c.textSecondary : c.textPrimary);
    painter.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     u"TABLE %1"_s.arg(m_number));
}

// --- AddChip -------------------------------------------------------------------------------------

AddChip::AddChip(int tableNumber, QWidget *parent) : KitButton(parent), m_number(tableNumber)
{
    setObjectName(u"addChip_%1"_s.arg(tableNumber));
    setText(QString::number(tableNumber));
    setCursor(Qt::PointingHandCursor);
    setPicked(false);
}

// Asks only for a repaint, although sizeHint() depends on m_picked. Whoever changes the state must
// also refresh the layout, as rebuild() does.
void AddChip::setPicked(bool picked)
{
    m_picked = picked;
    setAccessibleName(u"Add table %1%2"_s.arg(m_number).arg(picked ? u", selected"_s : QString()));
    update();
}

QSize AddChip::sizeHint() const
{
    // A picked chip is 20 px wider to make room for the check mark.
    return QSize(m_picked ? 84 : 64, 44);
}

void AddChip::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor a = accent();
    // Picked and focused chips both get the accent outline; the thicker 1.5 px line tells a picked
    // chip from one that merely has focus.
    painter.setPen(QPen(m_picked || hasFocus() ? a : c.border, m_picked ? 1.5 : 1));
    painter.setBrush(m_picked ? withOpacity(a, 0.12) : (isHovered() ? c.surfaceElevated : c.surface));
    painter.drawRoundedRect(box, 6, 6);
    painter.setPen(m_picked ? a : c.textPrimary);
    painter.setFont(designFont(FontFamilies::robotoMono, 17, 700));
    QRectF textBox = QRectF(rect());
    if (m_picked) {
        // Moves the centred number clear of the check mark. At a width of 84 the text is centred
        // between 0 and 58, and the icon's box spans 56 to 78.
        textBox.setRight(width() - 26);
        AppIcons::paint(painter, checkIcon, QRectF(width() - 28, 0, 22, height()).toRect(), 16, a);
    }
    painter.drawText(textBox, Qt::AlignCenter, text());
}

// --- EditReservationGroupDialog ------------------------------------------------------------------

EditReservationGroupDialog::EditReservationGroupDialog(QList<TableModel> availableTables,
                                                       QList<TableModel> groupTables,
                                                       QWidget *parent)
    : KavrelDialogShell(u"EDIT RESERVATION"_s, parent), m_available(std::move(availableTables)),
      m_group(std::move(groupTables))
{
    setObjectName(u"editReservationGroupDialog"_s);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(14);

    auto *panes = new QHBoxLayout;
    panes->setSpacing(16);

    // The manifest.
    auto *manifest = new QVBoxLayout;
    manifest->setSpacing(8);
    auto *manifestHead = new QHBoxLayout;
    manifestHead->addWidget(caption(u"TABLE MANIFEST"_s, body()));
    manifestHead->addStretch(1);
    // The size of the group as opened. It is set once and does not follow removals; the outcome
    // line reports the resulting number.
    auto *groupCount = caption(QString::number(m_group.size()), body());
    groupCount->setObjectName(u"manifestCount"_s);
    manifestHead->addWidget(groupCount);
    manifest->addLayout(manifestHead);
    auto *rowsScroll = new QScrollArea(body());
    rowsScroll->setWidgetResizable(true);
    rowsScroll->setFrameShape(QFrame::NoFrame);
    rowsScroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    auto *rowsHost = new QWidget(rowsScroll);
    auto *rows = new QVBoxLayout(rowsHost);
    rows->setContentsMargins(0, 0, 4, 0);
    rows->setSpacing(6);
    for (const TableModel &t : std::as_const(m_group)) {
        auto *row = new ManifestRow(t.tableNumber, rowsHost);
        // The tap handler captures a copy of the number, since the loop's reference is gone by the
        // time it runs.
        const int number = t.tableNumber;
        row->action()->setOnTap([this, number] { toggleRemove(number); });
        rows->addWidget(row);
        m_rows << row;
    }
    // Takes up the spare height so that a short list stays at the top instead of spreading out.
    rows->addStretch(1);
    rowsScroll->setWidget(rowsHost);
    manifest->addWidget(rowsScroll, 1);
    panes->addLayout(manifest, 1);

    auto *divider = new QFrame(body());
    divider->setFixedWidth(1);
    divider->setStyleSheet(u"background: %1;"_s.arg(c.border.name()));
    panes->addWidget(divider);

    // The additions.
    auto *adds = new QVBoxLayout;
    adds->setSpacing(8);
    auto *addHead = new QHBoxLayout;
    addHead->addWidget(caption(u"ADD TABLES"_s, body()));
    addHead->addStretch(1);
    m_addCount = new ThemedLabel(QString(), &AppSemanticColors::textPrimary, body());
    m_addCount->setObjectName(u"addCount"_s);
    m_addCount->setTextStyle(12, 800);
    m_addCount->setStyleSheet(u"color: %1;"_s.arg(accent().name()));
    addHead->addWidget(m_addCount);
    adds->addLayout(addHead);
    m_search = new QLineEdit(body());
    m_search->setObjectName(u"searchField"_s);
    m_search->setPlaceholderText(u"Search table number…"_s);
    m_search->setAccessibleName(u"Search table number"_s);
    m_search->setMinimumHeight(36);
    m_search->setStyleSheet(u"QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                            " padding: 0 8px; font-size: 14px; }"
                            " QLineEdit:focus { border: 1px solid %4; }"_s.arg(
                                c.surfaceElevated.name(), c.textPrimary.name(), c.border.name(),
                                accent().name()));
    // Filters on every edit, without waiting for Enter.
    connect(m_search, &QLineEdit::textChanged, this, &EditReservationGroupDialog::setQuery);
    adds->addWidget(m_search);
    auto *chipScroll = m_chipScroll = new QScrollArea(body());
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    // Without sideways scrolling the chips have to wrap within the pane, which is the flow
    // layout's job.
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    m_chipHost = new QWidget(chipScroll);
    m_chips = new FlowLayout(m_chipHost, 8, 8);
    m_chips->setContentsMargins(0, 2, 4, 2);
    // A chip is made once for each available table. Searching only hides or shows chips, so none
    // is created or destroyed later.
    for (const TableModel &t : std::as_const(m_available)) {
        auto *chip = new AddChip(t.tableNumber, m_chipHost);
        const int number = t.tableNumber;
        chip->setOnTap([this, number] { toggleAdd(number); });
        m_chips->addWidget(chip);
    }
    chipScroll->setWidget(m_chipHost);
    adds->addWidget(chipScroll, 1);
    m_empty = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, body());
    m_empty->setObjectName(u"addEmpty"_s);
    // This label quotes what was typed in the search field; plain text keeps typed markup from
    // being rendered.
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setTextStyle(13, 500);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    // Has the same stretch as the chip area. rebuild() shows exactly one of the two, so whichever
    // is visible fills the pane.
    adds->addWidget(m_empty, 1);
    panes->addLayout(adds, 1);
    column->addLayout(panes, 1);

    m_outcome = new ThemedLabel(QString(), &AppSemanticColors::textPrimary, body());
    m_outcome->setObjectName(u"outcome"_s);
    m_outcome->setTextStyle(14, 700);
    column->addWidget(m_outcome);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addStretch(1);
    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setObjectName(u"cancel"_s);
    // Closing without a value drops both sets; the caller then receives nullopt.
    m_cancel->setOnTap([this] { closeWithoutValue(); });
    m_save = new FlatDialogButton(u"Save Changes"_s, FlatDialogButton::Primary, body());
    m_save->setObjectName(u"save"_s);
    m_save->setOnTap([this] {
        // The sets go in by position, removed first and added second. Saving with nothing changed
        // still gives a result, holding two empty sets, which differs from the nullopt of Cancel.
        closeWith(QVariant::fromValue(EditReservationResult{m_removed, m_added}));
    });
    footer->addWidget(m_cancel);
    footer->addWidget(m_save);
    column->addLayout(footer);
    // Has to come last, because rebuild() uses the rows, chips, search message, count and outcome
    // label created above.
    rebuild();
}

void EditReservationGroupDialog::toggleRemove(int tableNumber)
{
    // QSet::remove() reports whether the number was present, so one call both undoes an earlier
    // mark and tells whether a new one is needed. Two taps on the same row restore the first
    // state.
    if (!m_removed.remove(tableNumber))
        m_removed.insert(tableNumber);
    rebuild();
}

void EditReservationGroupDialog::toggleAdd(int tableNumber)
{
    // Toggles in the same way as toggleRemove(). A picked number stays in the set while a search
    // hides its chip, so it still counts and is still saved.
    if (!m_added.remove(tableNumber))
        m_added.insert(tableNumber);
    rebuild();
}

void EditReservationGroupDialog::setQuery(const QString &query)
{
    m_query = query;
    rebuild();
}

int EditReservationGroupDialog::resultingCount() const
{
    // With 4 tables in the group, 1 removed and 2 added this gives 4 - 1 + 2 = 5. The sum is right
    // as long as removed numbers belong to the group and added ones do not. Nothing here sets a
    // minimum, so removing every table gives 0.
    return static_cast<int>(m_group.size() - m_removed.size() + m_added.size());
}

QList<TableModel> EditReservationGroupDialog::filteredAvailable() const
{
    // Blanks around the query are ignored, and a query of blanks alone lists everything.
    const QString q = m_query.trimmed();
    if (q.isEmpty())
        return m_available;
    QList<TableModel> out;
    for (const TableModel &t : m_available)
        if (QString::number(t.tableNumber).contains(q))
            out << t;
    return out;
}

// Compares the new size with the original one, so 4 tables with 1 removed and 2 added read "Group
// will have 5 tables (+1)". A negative change brings its own minus sign, while the plus has to be
// written. An even swap, such as 1 out and 1 in, shows no bracket at all.
QString EditReservationGroupDialog::outcomeText() const
{
    const int count = resultingCount();
    const int change = count - static_cast<int>(m_group.size());
    QString text = u"Group will have %1 table%2"_s.arg(count).arg(count == 1 ? QString() : u"s"_s);
    if (change < 0)
        text += u" (%1)"_s.arg(change);
    else if (change > 0)
        text += u" (+%1)"_s.arg(change);
    return text;
}

QString EditReservationGroupDialog::addCaption() const
{
    return m_added.isEmpty() ? QString() : u"+%1"_s.arg(m_added.size());
}

QString EditReservationGroupDialog::emptyText() const
{
    // isVisibleTo() asks whether the label would show once the dialog does, so the answer is also
    // right before the dialog is on screen. The check is needed because a hidden label keeps its
    // last message.
    return m_empty->isVisibleTo(this) ? m_empty->text() : QString();
}

ManifestRow *EditReservationGroupDialog::manifestRow(int tableNumber) const
{
    // Gives null for a number that is not in the group.
    for (ManifestRow *row : m_rows)
        if (row->objectName() == u"manifestRow_%1"_s.arg(tableNumber))
            return row;
    return nullptr;
}

AddChip *EditReservationGroupDialog::chip(int tableNumber) const
{
    return m_chipHost->findChild<AddChip *>(u"addChip_%1"_s.arg(tableNumber));
}

// Brings every widget in line with m_removed, m_added and m_query. It reads only that state and
// never changes it, so it can be repeated freely; any new way of changing the state must end by
// calling it.
void EditReservationGroupDialog::rebuild()
{
    for (ManifestRow *row : std::as_const(m_rows)) {
        // Takes the part after the underscore: "manifestRow_12" gives 12.
        const int number = row->objectName().section(u'_', 1).toInt();
        row->setRemoved(m_removed.contains(number));
    }
    // The numbers that pass the search, gathered in a set for a quick lookup per chip.
    QSet<int> shown;
    for (const TableModel &t : filteredAvailable())
        shown.insert(t.tableNumber);
    for (AddChip *chip : m_chipHost->findChildren<AddChip *>()) {
        chip->setPicked(m_added.contains(chip->tableNumber()));
        // Picking and visibility are separate, so a chip that was picked and then filtered out
        // comes back still picked.
        chip->setVisible(shown.contains(chip->tableNumber()));
    }
    // setPicked() may have changed a chip's preferred width between 64 and 84 without telling the
    // layout, so its cached sizes are marked stale here.
    m_chips->invalidate();
    m_chipScroll->setVisible(!shown.isEmpty());
    if (shown.isEmpty()) {
        // With no available tables at all the message says so whatever was typed; only a search
        // that misses quotes the query, with its blanks as entered.
        m_empty->setText(m_available.isEmpty() ? u"No other tables available"_s
                                               : u"No tables match \"%1\""_s.arg(m_query));
    }
    m_empty->setVisible(shown.isEmpty());
    m_addCount->setText(addCaption());
    m_outcome->setText(outcomeText());
}

QSize EditReservationGroupDialog::panelSize(const QSize &room) const
{
    // Takes 70% of the height, but at least 420: a room 800 high gives 560, and one 500 high gives
    // 420 rather than 350. The upper bound is lifted to 420 as well, because std::clamp() is
    // undefined when its lower bound exceeds the upper one.
    return QSize(std::min(720, room.width()), std::clamp(room.height() * 7 / 10, 420, std::max(420, room.height())));
}

QCoro::Task<std::optional<EditReservationResult>>
showEditReservationGroupDialog(QWidget *context, QList<TableModel> availableTables,
                               QList<TableModel> groupTables)
{
    // The context may be null here, in which case the dialog has no parent.
    auto *dialog = new EditReservationGroupDialog(std::move(availableTables), std::move(groupTables),
                                                  context ? context->window() : nullptr);
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(context);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // No answer means the dialog was closed without a value, which is not the same as saving an
    // unchanged group.
    if (!answer)
        co_return std::nullopt;
    co_return answer->value<EditReservationResult>();
}

// --- CancelReservationDialog ---------------------------------------------------------------------

CancelReservationDialog::CancelReservationDialog(int tableNumber, QWidget *parent)
    : KavrelDialogShell(u"Cancel Reservation"_s, parent)
{
    setObjectName(u"cancelReservationDialog"_s);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    column->addWidget(new WarningMark(body()), 0, Qt::AlignHCenter);
    m_message = new ThemedLabel(
        u"Table %1 will be freed and this reservation kept in history for audit."_s.arg(tableNumber),
        &AppSemanticColors::textPrimary, body());
    m_message->setTextStyle(14, 500);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    m_reason = new QLineEdit(body());
    m_reason->setObjectName(u"reasonField"_s);
    m_reason->setPlaceholderText(u"Reason (required)"_s);
    m_reason->setAccessibleName(u"Reason (required)"_s);
    m_reason->setMinimumHeight(40);
    m_reason->setStyleSheet(u"QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                            " padding: 0 10px; font-size: 14px; }"
                            " QLineEdit:focus { border: 1px solid %4; }"_s.arg(
                                c.surfaceElevated.name(), c.textPrimary.name(), c.border.name(),
                                accent().name()));
    column->addWidget(m_reason);
    m_keep = new FlatDialogButton(u"Keep"_s, FlatDialogButton::Secondary, body());
    m_keep->setObjectName(u"keep"_s);
    m_keep->setOnTap([this] { closeWithoutValue(); });
    m_confirm = new FlatDialogButton(u"Cancel Reservation"_s, FlatDialogButton::Primary, body());
    m_confirm->setObjectName(u"confirm"_s);
    DestructiveAction::mark(m_confirm);
    // The reason starts out empty, and textChanged fires only on an edit, so the first state has
    // to be set by hand.
    m_confirm->setEnabled(false);
    m_confirm->setOnTap([this] {
        // Reads the field again on the tap and sends the trimmed text. With the check below, an
        // answer is never blank, whatever state the button is in.
        const QString reason = m_reason->text().trimmed();
        if (!reason.isEmpty())
            closeWith(reason);
    });
    // Tests the trimmed text, so typing spaces alone leaves the button disabled.
    connect(m_reason, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_confirm->setEnabled(!text.trimmed().isEmpty()); });
    column->addLayout(dialogButtonRow(m_keep, m_confirm));
}

QString CancelReservationDialog::message() const
{
    return m_message->text();
}

QSize CancelReservationDialog::panelSize(const QSize &room) const
{
    const QSize natural = KavrelDialogShell::panelSize(room);
    // Keeps the shell's natural height but limits the width to 420, and neither side goes beyond
    // the room.
    return QSize(std::min(420, room.width()), std::min(natural.height(), room.height()));
}

void CancelReservationDialog::showEvent(QShowEvent *event)
{
    KavrelDialogShell::showEvent(event);
    // Done on showing, after the base class has handled the event, so that typing goes straight
    // into the required field.
    m_reason->setFocus();
}

QCoro::Task<std::optional<QString>> showCancelReservationDialog(QWidget *context, int tableNumber)
{
    auto *dialog = new CancelReservationDialog(tableNumber, context ? context->window() : nullptr);
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(context);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // Nullopt means the reservation is kept; otherwise the caller gets the trimmed reason, which
    // is not empty.
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}

// --- CustomerArrivedDialog -----------------------------------------------------------------------

CustomerArrivedDialog::CustomerArrivedDialog(const TableModel &table, QWidget *parent)
    : KavrelDialogShell(u"CUSTOMER ARRIVED"_s, parent)
{
    setObjectName(u"customerArrivedDialog"_s);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // Treats blank text like a missing value, so a name of only spaces neither gets a row nor ends
    // up in the question.
    const auto trimmed = [](const std::optional<QString> &text) -> std::optional<QString> {
        if (!text || text->trimmed().isEmpty())
            return std::nullopt;
        return text->trimmed();
    };
    const std::optional<QString> customer = trimmed(table.reservedName);
    // The order here is the order on screen. Time and Date start empty and are filled below
    // through indexes 3 and 4, so adding or moving an entry means adjusting those indexes.
    QList<QPair<QString, std::optional<QString>>> values = {
        {u"Customer"_s, customer},
        {u"Phone"_s, trimmed(table.reservedPhone)},
        {u"Guests"_s, table.reservedGuests ? std::optional<QString>(QString::number(*table.reservedGuests))
                                           : std::nullopt},
        {u"Time"_s, std::nullopt},
        {u"Date"_s, std::nullopt},
        {u"Notes"_s, trimmed(table.reservedNotes)},
    };
    if (table.reservedAt) {
        // Converted to local time before the hour is taken, and shown on a 24-hour clock: five
        // past seven in the evening reads "19:05".
        const QTime t = IsoTime::toLocal(*table.reservedAt).time();
        values[3].second = twoDigits(t.hour()) + u':' + twoDigits(t.minute());
    }
    if (table.reservationDate) {
        // Time and date come from separate fields, so either can appear without the other. The day
        // goes first: day 5 of month 3 starts with "05/03/", followed by the full year.
        const QDate d = IsoTime::toLocal(*table.reservationDate).date();
        values[4].second = twoDigits(d.day()) + u'/' + twoDigits(d.month()) + u'/' + QString::number(d.year());
    }

    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(24, 18, 24, 18);
    column->setSpacing(12);
    column->addWidget(caption(u"RESERVATION DETAILS"_s, body()));
    auto *panel = new QFrame(body());
    panel->setObjectName(u"detailsPanel"_s);
    panel->setStyleSheet(u"#detailsPanel { background: %1; border: 1px solid %2; border-radius: 8px; }"_s
                             .arg(c.surfaceElevated.name(), c.border.name()));
    auto *rows = new QVBoxLayout(panel);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setSpacing(6);
    for (const auto &[label, value] : values) {
        // A detail without a value gets no line, instead of a label with nothing beside it.
        if (!value)
            continue;
        // Records the same label and value as text, for example "Guests: 4", in step with the
        // lines shown.
        m_rows << label + u": "_s + *value;
        auto *line = new QHBoxLayout;
        auto *l = new ThemedLabel(label, &AppSemanticColors::textSecondary, panel);
        l->setTextStyle(13, 600);
        l->setFixedWidth(90);
        auto *v = new ThemedLabel(*value, &AppSemanticColors::textPrimary, panel);
        // Names, phone numbers and notes are free text, so they are shown literally and never
        // interpreted as rich text.
        v->setTextFormat(Qt::PlainText);
        v->setTextStyle(13.5, 700);
        v->setWordWrap(true);
        line->addWidget(l);
        line->addWidget(v, 1);
        rows->addLayout(line);
    }
    column->addWidget(panel);
    auto *rule = new QFrame(body());
    rule->setFixedHeight(1);
    rule->setStyleSheet(u"background: %1;"_s.arg(c.border.name()));
    column->addWidget(rule);
    // Without a usable name this reads "Start order for this reservation?".
    m_question = new ThemedLabel(
        u"Start order for %1?"_s.arg(customer ? *customer : u"this reservation"_s),
        &AppSemanticColors::textPrimary, body());
    m_question->setTextFormat(Qt::PlainText);
    m_question->setTextStyle(15, 700);
    m_question->setAlignment(Qt::AlignCenter);
    m_question->setWordWrap(true);
    column->addWidget(m_question);
    m_cancel = new FlatDialogButton(u"CANCEL"_s, FlatDialogButton::Secondary, body());
    m_cancel->setObjectName(u"cancel"_s);
    // Answers false explicitly, whereas the other dialogs close without a value;
    // showCustomerArrivedDialog() gives its caller the same result either way.
    m_cancel->setOnTap([this] { closeWith(false); });
    m_start = new FlatDialogButton(u"START ORDER"_s, FlatDialogButton::Primary, body());
    m_start->setObjectName(u"start"_s);
    m_start->setOnTap([this] { closeWith(true); });
    column->addLayout(dialogButtonRow(m_cancel, m_start));
    // The guest is standing at the desk: Enter seats them.
    m_start->setFocus();
}

QString CustomerArrivedDialog::question() const
{
    return m_question->text();
}

QSize CustomerArrivedDialog::panelSize(const QSize &room) const
{
    // The height depends on how many details there are, so the shell's natural size is used,
    // capped at 420 wide and at the room.
    const QSize natural = KavrelDialogShell::panelSize(room);
    return QSize(std::min(420, room.width()), std::min(natural.height(), room.height()));
}

QCoro::Task<bool> showCustomerArrivedDialog(QWidget *context, TableModel table)
{
    auto *dialog = new CustomerArrivedDialog(table, context ? context->window() : nullptr);
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(context);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // Both tests matter: a missing answer and an answer holding false each give false, so only
    // "START ORDER" yields true.
    co_return answer && answer->toBool();
}
