/*
 * Asks for a from day and a to day with two chips above one calendar, and answers through a
 * coroutine. RoomDateRangeDialogState holds the two days and which of them the next tap sets, and
 * it knows nothing of widgets. The dialog passes taps to that state, then copies its days back to
 * the chips in refresh(). When the endpoint being set changes, the calendar is also built anew.
 * Apply closes with the range in a QVariant, which showRoomDateRangeDialog unpacks for its caller.
 */
#include "features/rooms/ui/room_date_range_dialog.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/text_style.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_parts.h"
#include "design/theme/app_theme_context.h"

#include <QCalendarWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// --- RoomDateRangeDialogState

QDate RoomDateRangeDialogState::clamp(const QDate &day, const QDate &first, const QDate &last)
{
    if (day < first)
        return first;
    if (day > last)
        return last;
    return day;
}

RoomDateRangeDialogState::RoomDateRangeDialogState(const QDateTime &firstDate,
                                                   std::optional<RoomDateRange> initialRange,
                                                   const QDateTime &lastDate, const QDate &today)
    : m_first(firstDate.date()), m_last(lastDate.date())
{
    // Today may lie outside the allowed days. With 1 to 31 March allowed and today 5 April, a
    // dialog without a range starts with both ends on 31 March.
    const QDate shownToday = clamp(today, m_first, m_last);
    m_start = clamp(initialRange ? initialRange->start : shownToday, m_first, m_last);
    m_end = clamp(initialRange ? initialRange->end : shownToday, m_first, m_last);
    // Runs after both ends are clamped, and the start wins: 10 to 4 May becomes 10 to 10 May, not
    // 4 to 10.
    if (m_end < m_start)
        m_end = m_start; // a range handed in backwards still answers start before end
}

// Keeps start on or before end after every tap. From 5 to 9, a start tap on 12 gives 12 to 12 and
// moves on to the end; a tap on 15 then gives 12 to 15.
void RoomDateRangeDialogState::onDateChanged(const QDate &day)
{
    if (m_pickingStart) {
        m_start = day;
        if (m_end < day)
            m_end = day;
        m_pickingStart = false;
        return;
    }
    // A day before the start can't be an end, so it moves the start and leaves the end alone: 5 to
    // 9 with a tap on 3 becomes 3 to 9.
    if (day < m_start)
        m_start = day; // the next tap still sets the end
    else
        m_end = day;
}

// --- EndpointChip

EndpointChip::EndpointChip(const QString &label, QWidget *parent)
    : KitButton(parent), m_label(label)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void EndpointChip::setValue(const QDate &day)
{
    // Kept as text because both paintEvent and accessibleLabel use it; the month name follows the
    // default locale.
    m_value = QLocale().toString(day, u"dd MMM yyyy"_s);
    update();
}

void EndpointChip::setActive(bool active)
{
    // refresh() sets both chips after every tap, so an unchanged state skips the repaint.
    if (m_active == active)
        return;
    m_active = active;
    update();
}

QString EndpointChip::accessibleLabel() const
{
    // Says in words what the paint shows by colour and border width alone, for example "FROM, 05
    // Mar 2025, selected".
    return m_label + u", "_s + m_value + (m_active ? u", selected"_s : QString());
}

QSize EndpointChip::sizeHint() const
{
    // The vertical policy is Fixed, so this is the real height: the value's line ends at 26 + 24 =
    // 50, which leaves 8 below it to match the 8 above the label.
    return QSize(150, 58);
}

void EndpointChip::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the 1.5 pen, so the thicker active border stays inside the widget
    // instead of being cut at its edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setBrush(m_active ? withOpacity(c.error, 0.10) : QColor(Qt::transparent));
    painter.setPen(QPen(m_active ? c.error : c.border, m_active ? 1.5 : 1));
    painter.drawRoundedRect(box, 6, 6);
    const QString family = AppThemeContext::theme().fontFamily;
    painter.setFont(designFont(family, 10.5, 700, 0.8));
    painter.setPen(m_active ? c.error : c.textSecondary);
    painter.drawText(QRectF(12, 8, width() - 24, 16), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    painter.setFont(designFont(family, 15, 600));
    painter.setPen(c.textPrimary);
    painter.drawText(QRectF(12, 26, width() - 24, 24), Qt::AlignLeft | Qt::AlignVCenter, m_value);
}

// --- RoomDateRangeDialog

RoomDateRangeDialog::RoomDateRangeDialog(const QDateTime &firstDate,
                                         std::optional<RoomDateRange> initialRange,
                                         const QDateTime &lastDate, QWidget *parent,
                                         const QDate &today)
    : KavrelDialogShell(u"Filter by Date Range"_s, parent),
      m_state(firstDate, initialRange, lastDate, today)
{
    setObjectName(u"roomDateRangeDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(12);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(10);
    m_from = new EndpointChip(u"FROM"_s, body());
    m_to = new EndpointChip(u"TO"_s, body());
    m_from->setOnTap([this] { setPickingStart(true); });
    m_to->setOnTap([this] { setPickingStart(false); });
    chips->addWidget(m_from);
    chips->addWidget(m_to);
    column->addLayout(chips);

    // A place of its own between chips and buttons, so that a rebuilt calendar lands where the old
    // one was.
    m_calendarSlot = new QVBoxLayout;
    m_calendarSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_calendarSlot);

    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setOnTap([this] { closeWithoutValue(); });
    m_apply = new FlatDialogButton(u"Apply"_s, FlatDialogButton::Primary, body());
    // The range is read at the tap, not when the button is made, so it holds the latest days.
    m_apply->setOnTap([this] { closeWith(QVariant::fromValue(m_state.range())); });
    column->addLayout(dialogButtonRow(m_cancel, m_apply));

    // Comes last: buildCalendar needs the slot, and refresh needs both chips.
    buildCalendar();
    refresh();
}

void RoomDateRangeDialog::buildCalendar()
{
    // Made afresh for each endpoint, so it opens on the month of the day being set.
    const bool hadFocus = m_calendar && m_calendar->isAncestorOf(QApplication::focusWidget());
    if (m_calendar) {
        // tapDay gets here from the calendar's own signal, so the sender must outlive the call;
        // hiding it at once keeps the two calendars from showing together until it is deleted.
        m_calendar->hide();
        m_calendar->deleteLater();
    }
    m_calendar = new QCalendarWidget(body());
    m_calendar->setObjectName(u"rangeCalendar"_s);
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setDateRange(m_state.first(), m_state.last());
    m_calendar->setSelectedDate(m_state.shownDate());
    m_calendar->setMinimumSize(320, 240);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    m_calendar->setStyleSheet(
        u"QWidget#qt_calendar_navigationbar { background: %1; }"
        " QToolButton { color: %2; background: transparent; font-weight: 600; }"
        " QAbstractItemView { selection-background-color: %3; selection-color: %4; }"_s.arg(
            c.surfaceElevated.name(), c.textPrimary.name(), c.error.name(), c.onError.name()));
    connect(m_calendar, &QCalendarWidget::clicked, this, &RoomDateRangeDialog::tapDay);
    // Enter on a day taps it too; the activation a double click sends is not a second tap.
    connect(m_calendar, &QCalendarWidget::activated, this, [this](const QDate &day) {
        if (QApplication::mouseButtons() == Qt::NoButton)
            tapDay(day);
    });
    m_calendarSlot->addWidget(m_calendar);
    // Hands the keyboard focus on from the old calendar, so the end can be picked by keys straight
    // after the start.
    if (hadFocus)
        m_calendar->setFocus();
}

void RoomDateRangeDialog::tapDay(const QDate &day)
{
    // An invalid day compares below every valid one and would be clamped to the first allowed day.
    if (!day.isValid())
        return;
    // onDateChanged may switch from start to end, which calls for a new calendar; otherwise moving
    // the selection is enough.
    const bool wasPickingStart = m_state.pickingStart();
    m_state.onDateChanged(RoomDateRangeDialogState::clamp(day, m_state.first(), m_state.last()));
    if (m_state.pickingStart() != wasPickingStart)
        buildCalendar();
    else
        m_calendar->setSelectedDate(m_state.shownDate());
    refresh();
}

void RoomDateRangeDialog::setPickingStart(bool pickingStart)
{
    // A tap on the chip already active leaves the calendar on the month being browsed.
    if (m_state.pickingStart() == pickingStart)
        return;
    m_state.setPickingStart(pickingStart);
    buildCalendar();
    refresh();
}

void RoomDateRangeDialog::refresh()
{
    m_from->setValue(m_state.start());
    m_to->setValue(m_state.end());
    m_from->setActive(m_state.pickingStart());
    m_to->setActive(!m_state.pickingStart());
}

QSize RoomDateRangeDialog::panelSize(const QSize &room) const
{
    // The shell settles the height; the width is 400 unless the room is narrower.
    const QSize natural = KavrelDialogShell::panelSize(room);
    return QSize(std::min(400, room.width()), std::min(natural.height(), room.height()));
}

QCoro::Task<std::optional<RoomDateRange>>
showRoomDateRangeDialog(QWidget *context, const QDateTime &firstDate,
                        std::optional<RoomDateRange> initialRange, const QDateTime &lastDate)
{
    auto *dialog = new RoomDateRangeDialog(firstDate, initialRange, lastDate,
                                           context ? context->window() : nullptr);
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(context);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // Closing without a value and an answer of another type both reach the caller as no range.
    if (!answer || !answer->canConvert<RoomDateRange>())
        co_return std::nullopt;
    co_return answer->value<RoomDateRange>();
}
