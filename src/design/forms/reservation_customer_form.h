#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class KitButton;

// The colours the customer-details dialog hands its form (fixed light or dark values).
struct CustomerFormColors
{
    QColor accent;
    QColor fieldFill;
    QColor text;
    QColor muted;
    QColor border;

    [[nodiscard]] static CustomerFormColors forDark(bool dark);
};

// The reservation form: an optional "Table <n> selected" banner, "DINE IN", the name (with
// "Name is required" under it while flagged), the phone behind a fixed "+91" prefix (digits only,
// at most 10, "Enter 10-digit number" while 1 to 9 digits are typed), guests, notes, and the
// date and time rows that open the date and time pickers. The form keeps no state of its own:
// the dialog tells it what was picked and listens to its signals.
class ReservationCustomerForm final : public QWidget
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>; // local now

    ReservationCustomerForm(std::optional<QString> tableNo, CustomerFormColors colors,
                            Clock now, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *nameField() const { return m_name; }
    [[nodiscard]] QLineEdit *phoneField() const { return m_phone; }
    [[nodiscard]] QLineEdit *guestsField() const { return m_guests; }
    [[nodiscard]] QLineEdit *notesField() const { return m_notes; }
    [[nodiscard]] KitButton *dateRow() const { return m_dateRow; }
    [[nodiscard]] KitButton *timeRow() const { return m_timeRow; }
    [[nodiscard]] QToolButton *phoneClear() const { return m_phoneClear; }
    [[nodiscard]] QString dateText() const;
    [[nodiscard]] QString timeText() const;
    [[nodiscard]] bool showsNameError() const;
    [[nodiscard]] bool showsPhoneError() const;
    // "Table <n> selected", or "" without a table.
    [[nodiscard]] QString bannerText() const;

    // Empty or exactly 10 digits.
    [[nodiscard]] bool isPhoneValid() const;

    void setPickedDate(std::optional<QDate> date);
    void setPickedTime(std::optional<QDateTime> time);
    void setNameError(bool shown);

    // The date row's picker (first selectable date today, the last 1 January of the year after
    // next) and the time row's (at the current time of day; a time before the moment the picker
    // opened is refused with "Please select future time").
    QCoro::Task<> pickDate();
    QCoro::Task<> pickTime();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void nameChanged(const QString &text);
    void phoneChanged(const QString &text);
    void datePicked(const QDate &date);
    void timePicked(const QDateTime &time);

private:
    void refreshPhone();

    CustomerFormColors m_colors;
    Clock m_now;
    QLabel *m_banner = nullptr;
    QLineEdit *m_name;
    QLabel *m_nameError;
    QLineEdit *m_phone;
    QWidget *m_phoneBox;
    QToolButton *m_phoneClear;
    QLabel *m_phoneError;
    QLineEdit *m_guests;
    QLineEdit *m_notes;
    KitButton *m_dateRow;
    KitButton *m_timeRow;
    std::optional<QDate> m_date;
    std::optional<QDateTime> m_time;
};

// The system pickers the form opens, over the context's window; none when closed without a
// choice. Tests find them by object name ("datePicker", "timePicker").
QCoro::Task<std::optional<QDate>> pickReservationDate(QWidget *context, QDate first, QDate initial,
                                                      QDate last);
QCoro::Task<std::optional<QTime>> pickReservationTime(QWidget *context, QTime initial);
