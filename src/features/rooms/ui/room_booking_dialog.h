#pragma once

#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "models/room_booking_model.h"
#include "models/room_model.h"

#include <QDate>
#include <QDateTime>
#include <QList>

#include <functional>
#include <optional>

class FlatDialogButton;
class QCalendarWidget;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class RoomFormField;

// What the booking dialog answers: the guest, the planned stay (local times), the nightly rate,
// the notes and the companions. Made only by a save that passed every check.
struct RoomBookingFormResult
{
    QString guestName;  // trimmed, never empty
    QString guestPhone; // exactly 10 digits
    QDateTime checkIn;  // local
    QDateTime checkOut; // local, after the check-in
    double ratePerNight = 0.0; // 0 when the field is empty or not a number; never negative
    std::optional<QString> notes;
    QList<RoomGuestModel> additionalGuests;
    friend bool operator==(const RoomBookingFormResult &, const RoomBookingFormResult &) = default;
};
Q_DECLARE_METATYPE(RoomBookingFormResult)

// A date of the form: its label over the day ("dd/MM/yyyy"); a click opens the date picker.
class RoomDateField final : public KitButton
{
    Q_OBJECT
public:
    RoomDateField(const QString &label, QWidget *parent = nullptr);
    void setDate(const QDate &date);
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] QString shownDate() const { return m_shown; }
    [[nodiscard]] QString accessibleLabel() const override { return m_label + QStringLiteral(", ") + m_shown; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    QString m_label;
    QString m_shown;
};

// The date picker of the booking form: a month calendar between the first and the last
// selectable day. OK (or Enter, or a double click on a day) answers the day; Cancel, the close
// button and a click outside answer nothing.
class RoomDatePickerDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    RoomDatePickerDialog(const QDate &current, const QDate &first, const QDate &last,
                         QWidget *parent = nullptr);
    [[nodiscard]] QCalendarWidget *calendar() const { return m_calendar; }
    [[nodiscard]] FlatDialogButton *okButton() const { return m_ok; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    QCalendarWidget *m_calendar;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_ok;
};

// The form with which staff book a room for a guest or change a booked stay. It stores nothing:
// "Book Room" / "Save Changes" checks the input and answers a RoomBookingFormResult; a refused
// input shows one message and keeps the dialog open with everything typed.
class RoomBookingDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>; // now, local

    RoomBookingDialog(const RoomModel &room, const std::optional<RoomBookingModel> &existing,
                      QWidget *parent = nullptr, Clock clock = {});

    // What saving the form answers for a stay when nothing in it was changed, so that a caller
    // can tell the fields the person edited from those shown as they were.
    [[nodiscard]] static RoomBookingFormResult untouchedAnswer(const RoomBookingModel &stay);

    struct GuestRow
    {
        RoomFormField *name;
        RoomFormField *phone;
        KitButton *remove;
    };

    [[nodiscard]] RoomFormField *nameField() const { return m_name; }
    [[nodiscard]] RoomFormField *phoneField() const { return m_phone; }
    [[nodiscard]] RoomFormField *rateField() const { return m_rate; }
    [[nodiscard]] QPlainTextEdit *notesField() const { return m_notes; }
    [[nodiscard]] const QList<GuestRow> &guestRows() const { return m_guests; }
    [[nodiscard]] KitButton *addGuestButton() const { return m_addGuest; }
    [[nodiscard]] RoomDateField *checkInField() const { return m_checkInField; }
    [[nodiscard]] RoomDateField *checkOutField() const { return m_checkOutField; }
    [[nodiscard]] FlatDialogButton *saveButton() const { return m_save; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }
    // The message shown, or none.
    [[nodiscard]] std::optional<QString> errorText() const { return m_errorText; }
    [[nodiscard]] QDateTime checkIn() const { return m_checkIn; }
    [[nodiscard]] QDateTime checkOut() const { return m_checkOut; }
    // Yesterday and a year from now: the days the picker offers.
    [[nodiscard]] QDate firstSelectableDay() const;
    [[nodiscard]] QDate lastSelectableDay() const;

    void addGuestRow();
    void removeGuestRow(int index);
    // A day picked for the check-in (true) or the check-out: local midnight of that day; a
    // check-in that reaches the check-out pushes the check-out to the next midnight.
    void applyPickedDate(bool checkIn, const QDate &day);
    // Opens the picker for the check-in or the check-out and applies the day chosen.
    QCoro::Task<> pickDate(bool checkIn);
    void save();

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;
    void showEvent(QShowEvent *event) override;

private:
    void setErrorText(const std::optional<QString> &message);
    void showDates();

    Clock m_clock;
    bool m_editing;
    RoomFormField *m_name;
    RoomFormField *m_phone;
    QVBoxLayout *m_guestColumn;
    QList<GuestRow> m_guests;
    KitButton *m_addGuest;
    QLabel *m_error;
    RoomDateField *m_checkInField;
    RoomDateField *m_checkOutField;
    RoomFormField *m_rate;
    QPlainTextEdit *m_notes;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_save;
    std::optional<QString> m_errorText;
    QDateTime m_checkIn;
    QDateTime m_checkOut;
    bool m_picking = false;
};

// Opens the booking dialog for the room (a new stay, or the stay given) over the context's
// window; the answer, or nothing when it is cancelled.
QCoro::Task<std::optional<RoomBookingFormResult>>
showRoomBookingDialog(QWidget *context, const RoomModel &room,
                      const std::optional<RoomBookingModel> &existingBooking = std::nullopt);
