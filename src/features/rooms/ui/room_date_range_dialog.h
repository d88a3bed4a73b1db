#pragma once

#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"

#include <QDate>
#include <QDateTime>

#include <optional>
#include <utility>

class FlatDialogButton;
class QCalendarWidget;
class QVBoxLayout;

// A range of whole local days, start not after end.
struct RoomDateRange
{
    QDate start;
    QDate end;
    friend bool operator==(const RoomDateRange &, const RoomDateRange &) = default;
};
Q_DECLARE_METATYPE(RoomDateRange)

// What the date-range dialog keeps while open: the two chosen days and which of them the next tap
// on the calendar sets.
class RoomDateRangeDialogState
{
public:
    // The bounds' dates; the initial range's days (today's without one), kept within the bounds.
    RoomDateRangeDialogState(const QDateTime &firstDate, std::optional<RoomDateRange> initialRange,
                             const QDateTime &lastDate, const QDate &today);

    // The day within the bounds: first when before it, last when after it.
    [[nodiscard]] static QDate clamp(const QDate &day, const QDate &first, const QDate &last);

    [[nodiscard]] QDate start() const { return m_start; }
    [[nodiscard]] QDate end() const { return m_end; }
    [[nodiscard]] bool pickingStart() const { return m_pickingStart; }
    [[nodiscard]] QDate first() const { return m_first; }
    [[nodiscard]] QDate last() const { return m_last; }
    // The endpoint the calendar shows: the start while it is being picked, else the end.
    [[nodiscard]] QDate shownDate() const { return m_pickingStart ? m_start : m_end; }
    [[nodiscard]] RoomDateRange range() const { return {m_start, m_end}; }

    void setPickingStart(bool pickingStart) { m_pickingStart = pickingStart; }
    // A tap on a day of the calendar.
    void onDateChanged(const QDate &day);

private:
    QDate m_first;
    QDate m_last;
    QDate m_start;
    QDate m_end;
    bool m_pickingStart = true;
};

// One endpoint box above the calendar: "FROM" or "TO" over the day; the active one in a red tint.
class EndpointChip final : public KitButton
{
    Q_OBJECT
public:
    EndpointChip(const QString &label, QWidget *parent = nullptr);

    void setValue(const QDate &day);
    void setActive(bool active);
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] QString value() const { return m_value; }
    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] QString accessibleLabel() const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_value;
    bool m_active = false;
};

// "Filter by Date Range": FROM and TO chips over a month calendar; Apply answers the range,
// Cancel, the close button and a tap outside answer nothing.
class RoomDateRangeDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    RoomDateRangeDialog(const QDateTime &firstDate, std::optional<RoomDateRange> initialRange,
                        const QDateTime &lastDate, QWidget *parent = nullptr,
                        const QDate &today = QDate::currentDate());

    [[nodiscard]] const RoomDateRangeDialogState &state() const { return m_state; }
    [[nodiscard]] EndpointChip *fromChip() const { return m_from; }
    [[nodiscard]] EndpointChip *toChip() const { return m_to; }
    [[nodiscard]] QCalendarWidget *calendar() const { return m_calendar; }
    [[nodiscard]] FlatDialogButton *applyButton() const { return m_apply; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }
    // A tap on a day of the calendar, as the calendar reports it.
    void tapDay(const QDate &day);

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    void setPickingStart(bool pickingStart);
    void refresh();
    void buildCalendar();

    RoomDateRangeDialogState m_state;
    EndpointChip *m_from;
    EndpointChip *m_to;
    QVBoxLayout *m_calendarSlot;
    QCalendarWidget *m_calendar = nullptr;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_apply;
};

// Opens the dialog over the context's window; the range chosen, or nothing.
QCoro::Task<std::optional<RoomDateRange>>
showRoomDateRangeDialog(QWidget *context, const QDateTime &firstDate,
                        std::optional<RoomDateRange> initialRange, const QDateTime &lastDate);
