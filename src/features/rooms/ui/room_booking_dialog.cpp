/*
 * Builds the form for booking a room or editing a booked stay, checks what was typed and hands one
 * result back to the awaiting caller. The constructor fills the fields from the stay or from the
 * room's rate and the clock; the two planned times live in members, and the date fields merely
 * show them. A tap on a date field awaits the picker, whose answer changes those members before
 * the fields are redrawn. Saving runs the checks in order, stops at the first refusal, and
 * otherwise closes the dialog with the result in a QVariant, which the free function at the end
 * unpacks. A change to how fields are filled or read must also be made in untouchedAnswer(), which
 * repeats both steps without a form.
 */
#include "features/rooms/ui/room_booking_dialog.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/text_style.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_parts.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/ui/room_form_fields.h"
#include "features/rooms/ui/room_page_parts.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using RoomPageStyle::colors;

namespace {

// In seconds, for addSecs(). It serves as the default length of a stay and as the step back to the
// first selectable day.
constexpr qint64 day = 86400;
constexpr AppIcon calendarIcon{0xe916};

// Digits only, at most ten.
void phoneInput(RoomFormField *field)
{
    // The pattern accepts zero to ten digits, so a half-typed number still counts as acceptable
    // input. QLineEdit emits returnPressed only for acceptable input, so a stricter pattern of
    // exactly ten digits would keep Enter from reaching save() and its message. The exact length
    // is therefore tested in save().
    field->setMaxLength(10);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,10}"_s), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
}

// A small button of an icon and an optional text, in one colour role, without a frame.
class PlainIconButton final : public KitButton
{
public:
    // The role is a pointer to a member of AppSemanticColors, not a colour, so each paint looks it
    // up in the current colours and a changed theme shows at the next repaint.
    PlainIconButton(AppIcon icon, const QString &text, QColor AppSemanticColors::*role,
                    QWidget *parent)
        : KitButton(parent), m_icon(icon), m_role(role)
    {
        setText(text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // Without text the button is a fixed 34 by 40 block. With text, the width is 36 for the
        // icon side, the text, and 12 at the end: a text 60 wide gives 108.
        if (text().isEmpty())
            return QSize(34, 40);
        return QSize(36 + QFontMetrics(font()).horizontalAdvance(text()) + 12, 32);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = colors().*m_role;
        // The wash goes down first so that the icon and text stay on top of it. Keyboard focus
        // gets the same wash as hovering, as there is no frame to show it.
        if (isHovered() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(ink, 0.10));
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        if (text().isEmpty()) {
            AppIcons::paint(painter, m_icon, QRectF(rect()), 18, ink);
            return;
        }
        AppIcons::paint(painter, m_icon, QRectF(6, 0, 20, height()), 18, ink);
        painter.setFont(designFont(AppThemeContext::theme().fontFamily, 13.5, 600));
        painter.setPen(ink);
        painter.drawText(QRectF(30, 0, width() - 30, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }
    void refreshState() override
    {
        // Hover and focus are painted by hand here, so a change of state needs an explicit
        // repaint.
        KitButton::refreshState();
        update();
    }

private:
    AppIcon m_icon;
    QColor AppSemanticColors::*m_role;
};

} // namespace

// --- RoomDateField

RoomDateField::RoomDateField(const QString &label, QWidget *parent)
    : KitButton(parent), m_label(label)
{
    setObjectName(u"roomDateField"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Only the formatted text is kept; the date itself stays with the dialog. The accessible label
// reads the same text, so it follows each call. An invalid date gives an empty text.
void RoomDateField::setDate(const QDate &date)
{
    m_shown = date.toString(u"dd/MM/yyyy"_s);
    update();
}

QSize RoomDateField::sizeHint() const
{
    return QSize(160, 54);
}

void RoomDateField::refreshState()
{
    KitButton::refreshState();
    update();
}

void RoomDateField::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Focus takes the accent colour and a border of 2 instead of 1, while hovering changes only
    // the fill, so both can show together.
    painter.setBrush(isHovered() ? withOpacity(c.accent, 0.06) : c.surfaceElevated);
    painter.setPen(QPen(hasFocus() ? c.accent : c.border, hasFocus() ? 2 : 1));
    // The half-pixel inset puts the centre of a 1 pixel line on pixel centres, which keeps it
    // sharp under antialiasing and inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const QString family = AppThemeContext::theme().fontFamily;
    painter.setFont(designFont(family, 11.5, 500));
    painter.setPen(c.textSecondary);
    // The label fills heights 6 to 24 and the day 24 to 48 of the 54 in sizeHint(). The 44 taken
    // off the width keeps the text out of the icon's side, so these numbers must change together.
    painter.drawText(QRectF(12, 6, width() - 44, 18), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    painter.setFont(designFont(family, 15, 600));
    painter.setPen(c.textPrimary);
    painter.drawText(QRectF(12, 24, width() - 44, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     m_shown);
    AppIcons::paint(painter, calendarIcon, QRectF(width() - 36, 0, 24, height()), 19, c.accent);
}

// --- RoomDatePickerDialog

RoomDatePickerDialog::RoomDatePickerDialog(const QDate &current, const QDate &first,
                                           const QDate &last, QWidget *parent)
    : KavrelDialogShell(u"Select date"_s, parent)
{
    setObjectName(u"roomDatePicker"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(18, 14, 18, 16);
    column->setSpacing(12);
    m_calendar = new QCalendarWidget(body());
    m_calendar->setObjectName(u"bookingCalendar"_s);
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The range is set before the selection, and std::clamp below requires that first is not after
    // last.
    m_calendar->setDateRange(first, last);
    // A stay's day outside the offered days opens the calendar on the nearest offered day.
    m_calendar->setSelectedDate(std::clamp(current, first, last));
    m_calendar->setMinimumSize(320, 240);
    const AppSemanticColors &c = colors();
    // The navigation bar is addressed by the object name Qt gives it inside QCalendarWidget.
    m_calendar->setStyleSheet(
        u"QWidget#qt_calendar_navigationbar { background: %1; }"
        " QToolButton { color: %2; background: transparent; font-weight: 600; }"
        " QAbstractItemView { selection-background-color: %3; selection-color: %4; }"_s.arg(
            c.surfaceElevated.name(), c.textPrimary.name(), c.accent.name(), c.onAccent.name()));
    // A single click only moves the selection, which the OK button reads later; activation answers
    // at once with the activated day.
    connect(m_calendar, &QCalendarWidget::activated, this,
            [this](const QDate &picked) { closeWith(picked); });
    column->addWidget(m_calendar);

    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setOnTap([this] { closeWithoutValue(); });
    m_ok = new FlatDialogButton(u"OK"_s, FlatDialogButton::Primary, body());
    m_ok->setOnTap([this] { closeWith(m_calendar->selectedDate()); });
    column->addLayout(dialogButtonRow(m_cancel, m_ok));
}

QSize RoomDatePickerDialog::panelSize(const QSize &room) const
{
    // Only the height of the shell's natural size is used. The width is 380, or the room's width
    // when that is smaller, and the height is likewise capped at the room's.
    const QSize natural = KavrelDialogShell::panelSize(room);
    return QSize(std::min(380, room.width()), std::min(natural.height(), room.height()));
}

// --- RoomBookingDialog

RoomBookingDialog::RoomBookingDialog(const RoomModel &room,
                                     const std::optional<RoomBookingModel> &existing,
                                     QWidget *parent, Clock clock)
    : KavrelDialogShell(existing ? u"Edit Booking — Room "_s + room.roomNumber
                                 : u"Book Room "_s + room.roomNumber,
                        parent),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); }),
      m_editing(existing.has_value())
{
    setObjectName(u"roomBookingDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(10);

    m_name = new RoomFormField(u"Guest name"_s, body());
    m_name->setObjectName(u"guestName"_s);
    m_phone = new RoomFormField(u"Guest phone (10 digits)"_s, body());
    m_phone->setObjectName(u"guestPhone"_s);
    phoneInput(m_phone);
    column->addWidget(m_name);
    column->addWidget(m_phone);

    auto *heading = new ThemedLabel(u"ADDITIONAL GUESTS"_s, &AppSemanticColors::textSecondary,
                                    body());
    heading->setTextStyle(11, 700, 1.2);
    column->addSpacing(4);
    column->addWidget(heading);
    // The rows get a layout of their own so that later ones land between the heading and the add
    // button, whatever else the form holds.
    m_guestColumn = new QVBoxLayout;
    m_guestColumn->setSpacing(8);
    column->addLayout(m_guestColumn);
    m_addGuest = new PlainIconButton(AppIcons::add, u"Add guest"_s, &AppSemanticColors::accent,
                                     body());
    m_addGuest->setObjectName(u"addGuest"_s);
    m_addGuest->setOnTap([this] { addGuestRow(); });
    column->addWidget(m_addGuest, 0, Qt::AlignLeft);

    m_error = new QLabel(body());
    m_error->setObjectName(u"bookingError"_s);
    // The message can contain a companion's typed name. Plain text keeps QLabel from reading
    // markup in that name as formatting.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(u"color: %1; font-size: 13px;"_s.arg(colors().error.name()));
    m_error->hide();
    column->addWidget(m_error);

    auto *dates = new QHBoxLayout;
    dates->setSpacing(10);
    m_checkInField = new RoomDateField(u"Check-in"_s, body());
    m_checkOutField = new RoomDateField(u"Check-out"_s, body());
    m_checkInField->setOnTap([this] { pickDate(true); });
    m_checkOutField->setOnTap([this] { pickDate(false); });
    dates->addWidget(m_checkInField);
    dates->addWidget(m_checkOutField);
    column->addLayout(dates);

    m_rate = new RoomFormField(u"Rate per night (₹)"_s, body());
    m_rate->setObjectName(u"bookingRate"_s);
    m_rate->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(m_rate);
    m_notes = new QPlainTextEdit(body());
    m_notes->setObjectName(u"bookingNotes"_s);
    styleRoomFormField(m_notes, u"Notes (optional)"_s);
    // Without this, Tab would insert a tab character and keyboard users could not move on to the
    // buttons.
    m_notes->setTabChangesFocus(true);
    m_notes->setFixedHeight(64); // two lines
    column->addWidget(m_notes);

    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setOnTap([this] { closeWithoutValue(); });
    m_save = new FlatDialogButton(existing ? u"Save Changes"_s : u"Book Room"_s,
                                  FlatDialogButton::Primary, body());
    m_save->setObjectName(u"save"_s);
    m_save->setOnTap([this] { save(); });
    column->addSpacing(4);
    column->addLayout(dialogButtonRow(m_cancel, m_save));

    // The clock is read once, so a new stay's check-in and check-out are exactly one day length
    // apart.
    const QDateTime now = m_clock();
    if (existing) {
        m_name->setText(existing->guestName);
        m_phone->setText(existing->guestPhone.value_or(QString()));
        // The rate comes from the stay's own snapshot, not from the room's present rate, so
        // opening an old stay does not reprice it.
        m_rate->setText(RoomRateText::editable(existing->ratePerNightSnapshot));
        m_notes->setPlainText(existing->notes.value_or(QString()));
        // Stored times are turned to local time because the picker, the clock and the result all
        // work in local time. A stay without a check-out is shown with one planned a day length
        // after the check-in.
        m_checkIn = existing->checkIn.toLocalTime();
        m_checkOut = existing->checkOut ? existing->checkOut->toLocalTime()
                                        : m_checkIn.addSecs(day);
        for (const RoomGuestModel &guest : existing->additionalGuests) {
            // addGuestRow() appends to m_guests, so last() is the row just made.
            addGuestRow();
            m_guests.last().name->setText(guest.name);
            m_guests.last().phone->setText(guest.phone.value_or(QString()));
        }
    } else {
        // A room with no positive rate leaves the field empty instead of showing a zero.
        if (room.ratePerNight > 0)
            m_rate->setText(RoomRateText::editable(room.ratePerNight));
        m_checkIn = now;
        m_checkOut = now.addSecs(day);
    }
    // Needs both times set, so it follows the two branches.
    showDates();
    // Enter in these three fields saves. The notes are left out because Enter starts a new line
    // there. The casts give the list one element type.
    for (QLineEdit *field : {static_cast<QLineEdit *>(m_name), static_cast<QLineEdit *>(m_phone),
                             static_cast<QLineEdit *>(m_rate)})
        connect(field, &QLineEdit::returnPressed, this, &RoomBookingDialog::save);
}

QSize RoomBookingDialog::panelSize(const QSize &room) const
{
    const QSize natural = KavrelDialogShell::panelSize(room);
    return QSize(std::min(480, room.width()), std::min(natural.height(), room.height()));
}

void RoomBookingDialog::showEvent(QShowEvent *event)
{
    KavrelDialogShell::showEvent(event);
    // Focus is set once the dialog is being shown, so typing starts at the guest's name.
    m_name->setFocus();
}

QDate RoomBookingDialog::firstSelectableDay() const
{
    // The clock is asked at each call, so the range follows the time at which a picker opens, not
    // the time the form was built. At 09:00 on 10 March this gives 9 March, which lets staff enter
    // a stay that began the day before.
    return m_clock().addSecs(-day).date();
}

QDate RoomBookingDialog::lastSelectableDay() const
{
    return m_clock().addDays(365).date();
}

void RoomBookingDialog::showDates()
{
    m_checkInField->setDate(m_checkIn.date());
    m_checkOutField->setDate(m_checkOut.date());
}

// Clears the error marks of both the phone and the rate, so a mark from an earlier refusal does
// not linger. A caller that marks a field must therefore do so after this call, as save() does. No
// message empties and hides the label.
void RoomBookingDialog::setErrorText(const std::optional<QString> &message)
{
    m_errorText = message;
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
    m_phone->setError(false);
    m_rate->setError(false);
}

void RoomBookingDialog::addGuestRow()
{
    // The row's widget owns the two fields and the button, so deleting it removes all three;
    // m_guests holds plain pointers to them.
    auto *line = new QWidget(body());
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *name = new RoomFormField(u"Guest name"_s, line);
    name->setObjectName(u"companionName"_s);
    auto *phone = new RoomFormField(u"Phone (optional)"_s, line);
    phone->setObjectName(u"companionPhone"_s);
    phoneInput(phone);
    phone->setFixedWidth(170);
    auto *remove = new PlainIconButton(AppIcons::close, QString(), &AppSemanticColors::textSecondary,
                                       line);
    remove->setObjectName(u"removeGuest"_s);
    remove->setAccessibleName(u"Remove guest"_s);
    row->addWidget(name, 1);
    row->addWidget(phone);
    row->addWidget(remove);
    m_guestColumn->addWidget(line);
    m_guests.append({name, phone, remove});
    // The row is looked up by its button when tapped, because an index stored now would go stale:
    // after row 0 is removed, the former row 1 is row 0.
    remove->setOnTap([this, remove] {
        for (int i = 0; i < m_guests.size(); ++i) {
            if (m_guests[i].remove == remove) {
                removeGuestRow(i);
                return;
            }
        }
    });
}

void RoomBookingDialog::removeGuestRow(int index)
{
    // An index outside the list is ignored.
    if (index < 0 || index >= m_guests.size())
        return;
    // The row's widget is fetched before the entry is removed, since the entry is the way to it.
    // Once the entry is gone, save() no longer reads the fields that await deletion. Hiding lets
    // the layout close the gap at once.
    QWidget *line = m_guests[index].name->parentWidget();
    m_guests.removeAt(index);
    line->hide();
    line->deleteLater(); // its remove button may be the one being clicked
}

void RoomBookingDialog::applyPickedDate(bool checkIn, const QDate &picked)
{
    const QDateTime midnight(picked, QTime(0, 0));
    if (checkIn) {
        m_checkIn = midnight;
        // The check-out moves only when it is no longer later. With a check-out on 11 March at
        // 14:00, picking 11 March as check-in gives 00:00 that day and leaves the check-out alone;
        // picking 12 March moves it to a day length after the new check-in.
        if (!(m_checkOut > m_checkIn))
            m_checkOut = m_checkIn.addSecs(day);
    } else {
        // A check-out picked on or before the check-in is kept and shown as it is; save() refuses
        // it later.
        m_checkOut = midnight;
    }
    showDates();
}

QCoro::Task<> RoomBookingDialog::pickDate(bool checkIn)
{
    // The flag stays set while a picker is open, so a second tap on either date field returns
    // without opening another.
    if (m_picking)
        co_return;
    m_picking = true;
    // The dialog may be destroyed while the coroutine is suspended. The guard is tested after the
    // await, before any member is touched, including the flag.
    QPointer self(this);
    auto *picker = new RoomDatePickerDialog(checkIn ? m_checkIn.date() : m_checkOut.date(),
                                            firstSelectableDay(), lastSelectableDay(), this);
    QCoro::Task<std::optional<QVariant>> showing = picker->showModal(this);
    const std::optional<QVariant> answer = co_await std::move(showing);
    if (!self)
        co_return;
    m_picking = false;
    // A cancelled picker gives no value, and the date stays as it was.
    if (answer && answer->canConvert<QDate>() && answer->toDate().isValid())
        applyPickedDate(checkIn, answer->toDate());
}

void RoomBookingDialog::save()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return; // nothing at all, not even a message
    const QString phone = m_phone->text().trimmed();
    if (phone.isEmpty()) {
        // The message comes first and the mark second, since setErrorText() clears the marks.
        setErrorText(u"Guest phone number is required"_s);
        m_phone->setError(true);
        return;
    }
    if (phone.size() != 10) {
        setErrorText(u"Guest phone number must be exactly 10 digits"_s);
        m_phone->setError(true);
        return;
    }
    QList<RoomGuestModel> companions;
    for (const GuestRow &row : std::as_const(m_guests)) {
        const QString guestName = row.name->text().trimmed();
        if (guestName.isEmpty())
            continue; // a row without a name is dropped, whatever its phone holds
        const QString guestPhone = row.phone->text().trimmed();
        if (!guestPhone.isEmpty() && guestPhone.size() != 10) {
            // The message names the companion because no field is marked for this refusal.
            setErrorText(guestName + u"'s phone number must be exactly 10 digits"_s);
            return;
        }
        companions.append({guestName, guestPhone.isEmpty() ? std::nullopt
                                                           : std::optional<QString>(guestPhone)});
    }
    // Equal times are refused too: a stay from midnight to the same midnight has no length.
    if (!(m_checkOut > m_checkIn)) {
        setErrorText(QString::fromLatin1(RoomBookingService::CheckoutBeforeCheckinMessage));
        return;
    }
    const double rate = RoomRateText::parse(m_rate->text());
    // Only a negative rate is refused; an empty or unreadable one arrives as 0 and passes.
    if (rate < 0) {
        setErrorText(RoomRateText::negativeMessage);
        m_rate->setError(true);
        return;
    }
    RoomBookingFormResult result;
    result.guestName = name;
    result.guestPhone = phone;
    result.checkIn = m_checkIn;
    result.checkOut = m_checkOut;
    result.ratePerNight = rate;
    const QString notes = m_notes->toPlainText().trimmed();
    // Notes of nothing but white space are answered as no notes, not as an empty text.
    if (!notes.isEmpty())
        result.notes = notes;
    result.additionalGuests = companions;
    // The metatype declared in the header lets the result travel in the QVariant that the shell
    // answers with.
    closeWith(QVariant::fromValue(result));
}

RoomBookingFormResult RoomBookingDialog::untouchedAnswer(const RoomBookingModel &stay)
{
    // The form as the constructor fills it, read back as save() reads it.
    RoomBookingFormResult answer;
    answer.guestName = stay.guestName.trimmed();
    answer.guestPhone = stay.guestPhone.value_or(QString()).trimmed();
    answer.checkIn = stay.checkIn.toLocalTime();
    answer.checkOut = stay.checkOut ? stay.checkOut->toLocalTime() : answer.checkIn.addSecs(day);
    // The rate takes the same trip through text as in the form. If the text form shortens a
    // number, both answers shorten it alike, and an unedited rate compares equal.
    answer.ratePerNight = RoomRateText::parse(RoomRateText::editable(stay.ratePerNightSnapshot));
    const QString notes = stay.notes.value_or(QString()).trimmed();
    if (!notes.isEmpty())
        answer.notes = notes;
    for (const RoomGuestModel &guest : stay.additionalGuests) {
        // Companions without a name are dropped here as in save(). None of save()'s checks run,
        // though, so this answer can hold a phone or dates that save() would refuse.
        const QString name = guest.name.trimmed();
        if (name.isEmpty())
            continue;
        const QString phone = guest.phone.value_or(QString()).trimmed();
        answer.additionalGuests.append(
            {name, phone.isEmpty() ? std::nullopt : std::optional<QString>(phone)});
    }
    return answer;
}

QCoro::Task<std::optional<RoomBookingFormResult>>
showRoomBookingDialog(QWidget *context, const RoomModel &room,
                      const std::optional<RoomBookingModel> &existingBooking)
{
    // The dialog is parented to the context's top-level window, or to nothing when there is no
    // context.
    auto *dialog =
        new RoomBookingDialog(room, existingBooking, context ? context->window() : nullptr);
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(context);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // A cancelled dialog has no value, and a value of another type is treated the same way, so the
    // caller sees either a full result or nothing.
    if (!answer || !answer->canConvert<RoomBookingFormResult>())
        co_return std::nullopt;
    co_return answer->value<RoomBookingFormResult>();
}
