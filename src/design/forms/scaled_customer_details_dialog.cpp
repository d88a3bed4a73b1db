/*
 * Puts the reservation form in a modal shell and turns its input into a CustomerDetailsResult. The
 * name error, the date and the time are held here: the form's signals change them, and refresh()
 * writes them back to the form. CONTINUE runs submit(), which either points out what is lacking or
 * closes with the result. The coroutine at the end shows the dialog and unpacks that result for
 * its caller.
 */
#include "design/forms/scaled_customer_details_dialog.h"

#include "core/utils/indian_phone.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/forms/reservation_customer_form.h"
#include "design/theme/app_theme_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon arrowForwardIcon{0xe5c8};

} // namespace

// A null field and one with nothing but spaces both give no value; other text comes back trimmed.
std::optional<QString> valueOrNull(const QLineEdit *field)
{
    const QString text = field ? field->text().trimmed() : QString();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The table number, name and phone from initial go to the form, while the attendant and isDining
// wait in m_initial for submit(). The fields are filled before the signals are connected, so the
// closing refresh() is what first applies the state.
ScaledCustomerDetailsDialog::ScaledCustomerDetailsDialog(const CustomerDetailsResult &initial,
                                                         Clock now, QWidget *parent)
    : KavrelDialogShell(u"CUSTOMER DETAILS"_s, parent), m_initial(initial)
{
    setObjectName(u"customerDetailsDialog"_s);
    setBarrierDismissible(false);
    titleBar()->hide(); // its own title bar, with the amber accent
    const bool dark = AppThemeContext::isDarkMode();
    const CustomerFormColors colors = CustomerFormColors::forDark(dark);
    const QColor surface = dark ? QColor(0x1C, 0x1C, 0x21) : QColor(Qt::white);

    body()->setAttribute(Qt::WA_StyledBackground);
    body()->setStyleSheet(u"background: %1;"_s.arg(surface.name()));
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(20, 14, 20, 18);
    column->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto *accent = new QWidget(body());
    accent->setFixedSize(4, 18);
    accent->setStyleSheet(u"background: %1; border-radius: 2px;"_s.arg(colors.accent.name()));
    auto *title = new QLabel(u"CUSTOMER DETAILS"_s, body());
    title->setObjectName(u"customerDetailsTitle"_s);
    title->setStyleSheet(u"color: %1; font-size: 15px; font-weight: 700; letter-spacing: 0.6px;"
                         " background: transparent;"_s.arg(colors.text.name()));
    auto *close = new QToolButton(body());
    close->setObjectName(u"customerDetailsClose"_s);
    close->setText(u"×"_s);
    close->setAccessibleName(u"Close"_s);
    close->setCursor(Qt::PointingHandCursor);
    close->setAutoRaise(true);
    close->setStyleSheet(u"QToolButton { color: %1; border: none; font-size: 20px;"
                         " background: transparent; }"_s.arg(colors.muted.name()));
    connect(close, &QToolButton::clicked, this, [this] { closeWithoutValue(); });
    m_closeControl = close;
    titleRow->addWidget(accent, 0, Qt::AlignVCenter);
    titleRow->addWidget(title, 1, Qt::AlignVCenter);
    titleRow->addWidget(close, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);

    m_form = new ReservationCustomerForm(initial.tableNo, colors, std::move(now), body());
    m_form->nameField()->setText(initial.name);
    QString phone = initial.phone.value_or(QString());
    // The form shows the prefix itself and keeps 10 digits. Left in, "+919876543210" would be
    // filtered to "9198765432"; with it removed the field gets "9876543210".
    if (phone.startsWith(u"+91"_s))
        phone = phone.mid(3);
    m_form->phoneField()->setText(phone);
    column->addWidget(m_form);

    m_continue = new FlatDialogButton(u"CONTINUE"_s, FlatDialogButton::Primary, body());
    m_continue->setObjectName(u"continueButton"_s);
    m_continue->setIcon(arrowForwardIcon);
    connect(m_continue, &KitButton::tapped, this, &ScaledCustomerDetailsDialog::submit);
    column->addWidget(m_continue, 0, Qt::AlignRight);

    connect(m_form, &ReservationCustomerForm::nameChanged, this, [this](const QString &text) {
        // Typing can only clear the error; submit() is what raises it. Spaces alone do not count
        // as a name and leave it showing.
        if (m_nameError && !text.trimmed().isEmpty()) {
            m_nameError = false;
            refresh();
        }
    });
    connect(m_form, &ReservationCustomerForm::datePicked, this, [this](const QDate &date) {
        m_date = date;
        // m_time is a full moment with its day, so one kept across a change of date would still
        // name the old day.
        m_time.reset(); // a new date always asks for the time again
        refresh();
    });
    connect(m_form, &ReservationCustomerForm::timePicked, this, [this](const QDateTime &time) {
        m_time = time;
        refresh();
    });
    connect(m_form, &ReservationCustomerForm::phoneChanged, this, [this] { refresh(); });
    refresh();
}

// Follows the content's height but never exceeds the room: content 600 high in a room of 360 by
// 500 gives 360 by 500.
QSize ScaledCustomerDetailsDialog::panelSize(const QSize &room) const
{
    const int h = body()->sizeHint().height() + 2;
    return QSize(std::min(408, room.width()), std::min(h, room.height()));
}

// The setters it calls emit no signals, so it can run from the handlers of the form's signals
// without looping.
void ScaledCustomerDetailsDialog::refresh()
{
    m_form->setNameError(m_nameError);
    m_form->setPickedDate(m_date);
    m_form->setPickedTime(m_time);
    m_continue->setInteractive(m_form->isPhoneValid());
    // The error lines come and go, which changes the body's size hint and with it the height from
    // panelSize().
    layoutPanel();
}

// Checks the phone, then the name, then date and time, and stops at the first that fails, so one
// problem is reported at a time.
void ScaledCustomerDetailsDialog::submit()
{
    if (!m_form->isPhoneValid())
        return;
    const QString name = m_form->nameField()->text().trimmed();
    if (name.isEmpty()) {
        m_nameError = true;
        refresh();
        return;
    }
    if (!m_date || !m_time) {
        ScaledAppToast::show(this, u"Please select date & time"_s, ToastType::warning);
        return;
    }
    CustomerDetailsResult result;
    result.name = name;
    const QString phone = m_form->phoneField()->text();
    // A phone that is present has exactly 10 digits by now; an empty one leaves the result's phone
    // unset.
    if (!phone.isEmpty())
        result.phone = IndianPhone::normalize(phone);
    if (m_initial.attendant && !m_initial.attendant->trimmed().isEmpty())
        result.attendant = m_initial.attendant->trimmed();
    result.isDining = m_initial.isDining;
    if (const std::optional<QString> guests = valueOrNull(m_form->guestsField()))
        result.guests = guests->toInt();
    result.reservationTime = m_time;
    // Midnight at the start of the chosen day, whereas reservationTime carries the day and the
    // time together.
    result.reservationDate = QDateTime(*m_date, QTime(0, 0));
    result.notes = valueOrNull(m_form->notesField());
    closeWith(QVariant::fromValue(result));
}

QCoro::Task<std::optional<CustomerDetailsResult>>
showScaledCustomerDetailsDialog(QWidget *context, CustomerDetailsResult initial,
                                ScaledCustomerDetailsDialog::Clock now)
{
    auto *dialog = new ScaledCustomerDetailsDialog(initial, std::move(now),
                                                   context ? context->window() : nullptr);
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(context);
    const std::optional<QVariant> value = co_await std::move(showing);
    // The close control ends the dialog without a value, so the caller gets none and can tell that
    // from a submitted result.
    if (!value)
        co_return std::nullopt;
    co_return value->value<CustomerDetailsResult>();
}
