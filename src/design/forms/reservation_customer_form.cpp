/*
 * Builds the reservation fields, cleans the phone and guest input, and runs the date and time
 * pickers as coroutines. A tap on a row opens a picker, and the choice goes out as a signal
 * without being stored here. The listener hands it back through setPickedDate() or
 * setPickedTime(), which update the rows. That round trip matters: pickTime() refuses to open
 * until setPickedDate() has supplied a day. The two picker functions at the end show a dialog
 * shell and return its value, or none when it closes without one.
 */
#include "design/forms/reservation_customer_form.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/icons/app_icons.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QColor errorRed(0xEF, 0x53, 0x50);
const QColor amber(0xF5, 0xB0, 0x42);

constexpr AppIcon personIcon{0xe7fd};
constexpr AppIcon groupsIcon{0xf233};
constexpr AppIcon noteIcon{0xf1fc};
constexpr AppIcon calendarIcon{0xe935};
constexpr AppIcon clockIcon{0xe8b5};
constexpr AppIcon restaurantIcon{0xe56c};

// Keeps the first max ASCII digits in their order: "+91 98765" with max 3 gives "919". isDigit()
// alone would also accept the decimal digits of other scripts, hence the test against 128.
QString digitsOf(const QString &text, int max)
{
    QString digits;
    for (const QChar ch : text)
        if (ch.isDigit() && ch.unicode() < 128)
            digits.append(ch);
    digits.truncate(max);
    return digits;
}

// A text field of fixed height with a leading icon.
QLineEdit *inputField(const QString &objectName, const QString &hint, AppIcon icon, int maxLength,
                      const CustomerFormColors &c, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(hint);
    edit->setMaxLength(maxLength);
    edit->setFixedHeight(38);
    // Moves the text clear of the icon: with the 10 px padding from the stylesheet it starts at
    // about 36 px, while the icon's label ends at 32.
    edit->setTextMargins(26, 0, 0, 0);
    edit->setStyleSheet(u"QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                        " border-radius: 8px; padding: 0 10px; font-size: 13px; }"
                        " QLineEdit:focus { border-color: %4; }"_s.arg(
                            c.fieldFill.name(), c.text.name(), c.border.name(), c.accent.name()));
    auto *glyph = new QLabel(QString(QChar(icon.codepoint)), edit);
    glyph->setFont(AppIcons::font(icon, 17));
    glyph->setStyleSheet(u"color: %1; background: transparent; border: none;"_s.arg(c.muted.name()));
    glyph->setGeometry(10, 0, 22, 38);
    glyph->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // Lets a click on the icon through to the field, which then takes the focus.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    return edit;
}

// The digits-only filter of a field: whatever else is typed or pasted is dropped.
void digitsOnly(QLineEdit *edit, int max)
{
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    // Listens to textChanged, not textEdited, so text set from code is filtered too. setText()
    // re-enters this handler once; by then the text equals its own digits and the recursion stops.
    // The nested signal with the clean text is delivered before the outer one, with the raw text,
    // has reached its remaining listeners.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, max](const QString &text) {
        const QString digits = digitsOf(text, max);
        if (digits != text)
            edit->setText(digits);
    });
}

QLabel *errorLine(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(u"color: %1; font-size: 11px;"_s.arg(errorRed.name()));
    // Hidden explicitly, so that showing the form does not bring the line up with the other
    // children; while hidden it takes no room in the column.
    label->hide();
    return label;
}

// The date or time row: an icon and the picked value, or the prompt while none is picked.
class PickerRow final : public KitButton
{
public:
    PickerRow(AppIcon icon, const CustomerFormColors &colors, QWidget *parent)
        : KitButton(parent), m_icon(icon), m_colors(colors)
    {
        setFixedHeight(38);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Puts whichever string is on view into the button's text as well, since both paintEvent() and
    // the form's dateText() and timeText() read it from there. An empty value means nothing is
    // picked and selects the muted colour.
    void setValue(const QString &prompt, const QString &value)
    {
        m_prompt = prompt;
        m_value = value;
        setText(value.isEmpty() ? prompt : value);
        update();
    }
    [[nodiscard]] QSize sizeHint() const override { return QSize(300, 38); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(m_colors.fieldFill);
        p.setPen(QPen(hasFocus() || isHovered() ? m_colors.accent : m_colors.border, 1));
        // Inset by half a pixel so that the 1 px outline, centred on its path, fills whole pixels
        // and is not clipped at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        AppIcons::paint(p, m_icon, QRectF(10, 0, 20, height()), 17, m_colors.accent);
        QFont f = font();
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(m_value.isEmpty() ? m_colors.muted : m_colors.text);
        // Starts right of the icon's box, which ends at 30, and stops 6 px before the right edge:
        // 38 + (width - 44) = width - 6.
        p.drawText(QRectF(38, 0, width() - 44, height()), Qt::AlignVCenter, text());
    }
    void refreshState() override
    {
        updateCursor();
        update();
    }

private:
    AppIcon m_icon;
    CustomerFormColors m_colors;
    QString m_prompt;
    QString m_value;
};

} // namespace

// The values follow the order of the struct's fields: accent, fill, text, muted, border. All are
// QColor, so a swap would compile unnoticed. The accent is the same in both modes.
CustomerFormColors CustomerFormColors::forDark(bool dark)
{
    if (dark)
        return {amber, QColor(0x26, 0x26, 0x2B), QColor(0xF2, 0xF2, 0xF4), QColor(0x9A, 0x9A, 0xA3),
                QColor(0x3A, 0x3A, 0x42)};
    return {amber, QColor(0xF7, 0xF7, 0xF9), QColor(0x1F, 0x23, 0x28), QColor(0x6B, 0x72, 0x80),
            QColor(0xDD, 0xDF, 0xE4)};
}

// Without a table number no banner is built and m_banner stays null. The children are created
// first and the state is applied at the end, because the setters and refreshPhone() reach into the
// rows, the clear control and the error line.
ReservationCustomerForm::ReservationCustomerForm(std::optional<QString> tableNo,
                                                 CustomerFormColors colors, Clock now,
                                                 QWidget *parent)
    : QWidget(parent), m_colors(colors), m_now(std::move(now))
{
    setObjectName(u"reservationCustomerForm"_s);
    // An empty function would throw when called, so the system clock takes its place; a caller can
    // pass its own clock to fix the time.
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTime(); };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString textCss = u"color: %1; background: transparent;"_s;

    if (tableNo) {
        auto *banner = new QWidget(this);
        banner->setObjectName(u"tableBanner"_s);
        banner->setAttribute(Qt::WA_StyledBackground);
        // The selector by object name keeps the fill and rounded corners on the banner itself; a
        // bare rule would also apply to the labels inside it.
        banner->setStyleSheet(u"QWidget#tableBanner { background: %1; border-radius: 8px; }"_s.arg(
            m_colors.fieldFill.name()));
        auto *bannerRow = new QHBoxLayout(banner);
        bannerRow->setContentsMargins(10, 6, 10, 6);
        auto *tableIcon = new QLabel(QString(QChar(0xeac6)), banner);
        tableIcon->setFont(AppIcons::font(AppIcon{0xeac6}, 16));
        tableIcon->setStyleSheet(textCss.arg(amber.name()));
        m_banner = new QLabel(u"Table "_s + *tableNo + u" selected"_s, banner);
        // Shows the table's name literally, even if it contains something that looks like markup.
        m_banner->setTextFormat(Qt::PlainText);
        m_banner->setStyleSheet(textCss.arg(m_colors.text.name()) +
                                u" font-size: 13px; font-weight: 600;"_s);
        bannerRow->addWidget(tableIcon);
        bannerRow->addWidget(m_banner, 1);
        column->addWidget(banner);
    }
    auto *dineIn = new QLabel(QString(QChar(restaurantIcon.codepoint)), this);
    dineIn->setFont(AppIcons::font(restaurantIcon, 16));
    dineIn->setStyleSheet(textCss.arg(amber.name()));
    auto *dineInText = new QLabel(u"DINE IN"_s, this);
    dineInText->setObjectName(u"dineInLabel"_s);
    dineInText->setStyleSheet(textCss.arg(m_colors.text.name()) +
                              u" font-size: 12px; font-weight: 700; letter-spacing: 0.6px;"_s);
    auto *dineRow = new QHBoxLayout;
    dineRow->setSpacing(6);
    dineRow->addWidget(dineIn);
    dineRow->addWidget(dineInText);
    dineRow->addStretch(1);
    column->addLayout(dineRow);

    m_name = inputField(u"customerName"_s, u"Customer name *"_s, personIcon, 30, m_colors, this);
    connect(m_name, &QLineEdit::textChanged, this, &ReservationCustomerForm::nameChanged);
    column->addWidget(m_name);
    m_nameError = errorLine(u"Name is required"_s, this);
    m_nameError->setObjectName(u"nameError"_s);
    column->addWidget(m_nameError);

    auto *phoneCaption = new QLabel(u"Phone"_s, this);
    phoneCaption->setStyleSheet(textCss.arg(m_colors.muted.name()) + u" font-size: 11px;"_s);
    column->addWidget(phoneCaption);
    m_phoneBox = new QWidget(this);
    m_phoneBox->setObjectName(u"phoneBox"_s);
    auto *phoneRow = new QHBoxLayout(m_phoneBox);
    phoneRow->setContentsMargins(0, 0, 0, 0);
    phoneRow->setSpacing(6);
    auto *prefix = new QLabel(u"🇮🇳 +91"_s, m_phoneBox);
    prefix->setObjectName(u"phonePrefix"_s);
    prefix->setFixedHeight(38);
    prefix->setStyleSheet(u"color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                          " padding: 0 10px; font-size: 13px;"_s.arg(
                              m_colors.text.name(), m_colors.fieldFill.name(),
                              m_colors.border.name()));
    m_phone = new QLineEdit(m_phoneBox);
    m_phone->setObjectName(u"customerPhone"_s);
    m_phone->setPlaceholderText(u"10-digit number"_s);
    m_phone->setFixedHeight(38);
    // The field has no maximum length, because that would cut a paste before the filter sees it:
    // "98765-43210" would shrink to "98765-4321" and lose its last digit. As it is, the whole
    // paste is filtered first and gives "9876543210".
    digitsOnly(m_phone, 10);
    // A child of the field and in no layout, so its geometry is set by hand, in eventFilter() and
    // refreshPhone().
    m_phoneClear = new QToolButton(m_phone);
    m_phoneClear->setObjectName(u"phoneClear"_s);
    m_phoneClear->setText(u"×"_s);
    m_phoneClear->setAccessibleName(u"Clear phone"_s);
    m_phoneClear->setCursor(Qt::PointingHandCursor);
    m_phoneClear->setAutoRaise(true);
    m_phoneClear->setStyleSheet(
        u"color: %1; border: none; background: transparent; font-size: 16px;"_s.arg(
            m_colors.muted.name()));
    m_phoneClear->hide();
    m_phone->installEventFilter(this); // the clear control keeps to the field's right end
    connect(m_phoneClear, &QToolButton::clicked, this, [this] {
        m_phone->clear(); // textChanged reports the empty text
    });
    connect(m_phone, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text != digitsOf(text, 10))
            return; // the filter puts the cleaned text in place and reports that
        // Runs before the signal, so the border, the clear control and the error line already
        // match the text when listeners react. They receive at most 10 ASCII digits.
        refreshPhone();
        emit phoneChanged(text);
    });
    phoneRow->addWidget(prefix);
    phoneRow->addWidget(m_phone, 1);
    column->addWidget(m_phoneBox);
    m_phoneError = errorLine(u"Enter 10-digit number"_s, this);
    m_phoneError->setObjectName(u"phoneError"_s);
    column->addWidget(m_phoneError);

    m_guests = inputField(u"customerGuests"_s, u"No. of Guests"_s, groupsIcon, 3, m_colors, this);
    // Here the length limit of 3 acts before the filter: pasting "1a2345" into the empty field
    // first becomes "1a2", then "12".
    digitsOnly(m_guests, 3);
    column->addWidget(m_guests);
    m_notes = inputField(u"customerNotes"_s, u"Notes"_s, noteIcon, 50, m_colors, this);
    column->addWidget(m_notes);

    auto *dateRow = new PickerRow(calendarIcon, m_colors, this);
    dateRow->setObjectName(u"reservationDate"_s);
    m_dateRow = dateRow;
    // The returned task is dropped. A QCoro task starts at once and runs to its end without anyone
    // holding it.
    m_dateRow->setOnTap([this] { pickDate(); });
    column->addWidget(m_dateRow);
    auto *timeRow = new PickerRow(clockIcon, m_colors, this);
    timeRow->setObjectName(u"reservationTime"_s);
    m_timeRow = timeRow;
    m_timeRow->setOnTap([this] { pickTime(); });
    column->addWidget(m_timeRow);

    // Puts the prompts into both rows. refreshPhone() then gives the phone field its first
    // stylesheet, as none is set where the field is created.
    setPickedDate(std::nullopt);
    setPickedTime(std::nullopt);
    refreshPhone();
}

bool ReservationCustomerForm::eventFilter(QObject *watched, QEvent *event)
{
    // Keeps the control 2 px from the right end: in a field 200 wide it runs from 170 to 198. The
    // event is only observed and still reaches the field.
    if (watched == m_phone && event->type() == QEvent::Resize)
        m_phoneClear->setGeometry(m_phone->width() - 30, 1, 28, m_phone->height() - 2);
    return QWidget::eventFilter(watched, event);
}

// Counts characters only, which is enough because the filter leaves nothing but digits. Empty
// counts as valid, since the phone is optional.
bool ReservationCustomerForm::isPhoneValid() const
{
    const int n = int(m_phone->text().size());
    return n == 0 || n == 10;
}

bool ReservationCustomerForm::showsNameError() const
{
    // isHidden() reads the label's own flag. isVisible() would be false for a flagged error as
    // long as the form itself is not on screen.
    return !m_nameError->isHidden();
}

bool ReservationCustomerForm::showsPhoneError() const
{
    return !m_phoneError->isHidden();
}

// Derives everything about the phone field from its text. With 4 digits the border is red, and the
// error and the clear control show; with 10 only the clear control shows; when empty, neither
// does.
void ReservationCustomerForm::refreshPhone()
{
    const bool empty = m_phone->text().isEmpty();
    const bool invalid = !isPhoneValid() && !empty;
    m_phoneClear->setVisible(!empty);
    m_phoneClear->setGeometry(m_phone->width() - 30, 1, 28, m_phone->height() - 2);
    // Reserves the right end for the clear control, so that the number does not run beneath it.
    m_phone->setTextMargins(0, 0, empty ? 0 : 28, 0);
    m_phone->setStyleSheet(u"QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                           " border-radius: 8px; padding: 0 10px; font-size: 13px; }"_s.arg(
                               m_colors.fieldFill.name(), m_colors.text.name(),
                               invalid ? errorRed.name() : m_colors.border.name()));
    m_phoneError->setVisible(invalid);
}

QString ReservationCustomerForm::bannerText() const
{
    return m_banner ? m_banner->text() : QString();
}

// Returns what the row displays, so it is the prompt, not an empty string, while no date is
// picked.
QString ReservationCustomerForm::dateText() const
{
    return m_dateRow->text();
}

QString ReservationCustomerForm::timeText() const
{
    return m_timeRow->text();
}

// Emits nothing, so a datePicked listener can call it without causing a loop. It leaves the time
// alone: a caller that changes the day must also decide what happens to the time.
void ReservationCustomerForm::setPickedDate(std::optional<QDate> date)
{
    m_date = date;
    // The cast holds because the constructor stores nothing but a PickerRow here; the header knows
    // just the base class, as PickerRow is local to this file.
    static_cast<PickerRow *>(m_dateRow)
        ->setValue(u"Select reservation date"_s,
                   date ? date->toString(u"dd/MM/yyyy"_s) : QString());
}

void ReservationCustomerForm::setPickedTime(std::optional<QDateTime> time)
{
    m_time = time;
    static_cast<PickerRow *>(m_timeRow)
        ->setValue(u"Select reservation time"_s, time ? time->time().toString(u"HH:mm"_s) : QString());
}

void ReservationCustomerForm::setNameError(bool shown)
{
    m_nameError->setVisible(shown);
}

QCoro::Task<> ReservationCustomerForm::pickDate()
{
    // The form may be destroyed while the picker is open. After the co_await no member may be
    // touched until this pointer has been checked.
    QPointer<ReservationCustomerForm> self(this);
    const QDate today = m_now().date();
    const QDate last(today.year() + 2, 1, 1);
    QCoro::Task<std::optional<QDate>> picking =
        pickReservationDate(this, today, m_date.value_or(today), last);
    const std::optional<QDate> chosen = co_await std::move(picking);
    if (self && chosen)
        emit datePicked(*chosen);
}

QCoro::Task<> ReservationCustomerForm::pickTime()
{
    // The picker returns just a time of day, so without a day there is no moment to build or to
    // compare with the present.
    if (!m_date) {
        ScaledAppToast::show(this, u"Please select date first"_s, ToastType::warning);
        co_return;
    }
    QPointer<ReservationCustomerForm> self(this);
    // Copied before the wait, so the result belongs to the day that was set when the picker
    // opened, even if m_date changes meanwhile.
    const QDate day = *m_date;
    // One reading of the clock serves as both the picker's starting time and the limit for the
    // check below.
    const QDateTime opened = m_now();
    QCoro::Task<std::optional<QTime>> picking = pickReservationTime(this, opened.time());
    const std::optional<QTime> chosen = co_await std::move(picking);
    if (!self || !chosen)
        co_return;
    const QDateTime at(day, QTime(chosen->hour(), chosen->minute()));
    // Compares whole moments, and the chosen one has no seconds. Opened today at 14:30:20, a
    // choice of 14:30 becomes 14:30:00 and is refused, while 14:31 passes. On a later day every
    // time passes, even one earlier in the day than now.
    if (at < opened) {
        ScaledAppToast::show(this, u"Please select future time"_s, ToastType::warning);
        co_return;
    }
    emit timePicked(at);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Wraps a picker and an OK button in a body widget, still without a parent, for the caller to give
// to its shell. The button goes back through ok, so each caller can connect it to close with its
// own type of value.
QWidget *pickerBody(QWidget *picker, FlatDialogButton **ok)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(picker);
    *ok = new FlatDialogButton(u"OK"_s, FlatDialogButton::Primary, body);
    (*ok)->setObjectName(u"pickerOk"_s);
    column->addWidget(*ok, 0, Qt::AlignRight);
    return body;
}

} // namespace

QCoro::Task<std::optional<QDate>> pickReservationDate(QWidget *context, QDate first, QDate initial,
                                                      QDate last)
{
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(u"datePickerCalendar"_s);
    // The range limits what can be selected, and initial has to lie within first and last.
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    calendar->setSelectedDate(initial);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    FlatDialogButton *ok = nullptr;
    QWidget *body = pickerBody(calendar, &ok);
    auto *shell = new KavrelDialogShell(u"Select date"_s, context ? context->window() : nullptr);
    shell->setObjectName(u"datePicker"_s);
    shell->setBodyWidget(body);
    // A single click merely moves the selection, which OK then reads. The shell is the
    // connection's context, so the handler goes when the shell does.
    QObject::connect(ok, &KitButton::tapped, shell,
                     [shell, calendar] { shell->closeWith(calendar->selectedDate()); });
    // A double click or Enter on a day emits activated and closes at once, without OK.
    QObject::connect(calendar, &QCalendarWidget::activated, shell,
                     [shell](QDate date) { shell->closeWith(date); });
    QCoro::Task<std::optional<QVariant>> showing = shell->showModal(context);
    const std::optional<QVariant> value = co_await std::move(showing);
    // No value means that the shell closed without a choice, which is distinct from any date.
    if (!value)
        co_return std::nullopt;
    co_return value->toDate();
}

QCoro::Task<std::optional<QTime>> pickReservationTime(QWidget *context, QTime initial)
{
    auto *edit = new QTimeEdit;
    edit->setObjectName(u"timePickerEdit"_s);
    edit->setDisplayFormat(u"HH:mm"_s);
    // Drops the seconds, which the HH:mm display would not show: 14:30:20 becomes 14:30:00.
    edit->setTime(QTime(initial.hour(), initial.minute()));
    edit->setMinimumWidth(200);
    FlatDialogButton *ok = nullptr;
    QWidget *body = pickerBody(edit, &ok);
    auto *shell = new KavrelDialogShell(u"Select time"_s, context ? context->window() : nullptr);
    shell->setObjectName(u"timePicker"_s);
    shell->setBodyWidget(body);
    // Reads the editor when OK is tapped, not when the connection is made, so the latest time is
    // returned.
    QObject::connect(ok, &KitButton::tapped, shell,
                     [shell, edit] { shell->closeWith(edit->time()); });
    QCoro::Task<std::optional<QVariant>> showing = shell->showModal(context);
    const std::optional<QVariant> value = co_await std::move(showing);
    if (!value)
        co_return std::nullopt;
    co_return value->toTime();
}
