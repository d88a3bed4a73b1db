#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"
#include "models/customer_details_result.h"

#include <QDate>
#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FlatDialogButton;
class QLineEdit;
class ReservationCustomerForm;

// The field's text trimmed, or none when that is empty.
[[nodiscard]] std::optional<QString> valueOrNull(const QLineEdit *field);

// "CUSTOMER DETAILS" for a table reservation: the reservation form and "CONTINUE", which is
// enabled while the phone is empty or 10 digits. CONTINUE asks for a name ("Name is required")
// and a picked date and time ("Please select date & time") before it closes the dialog with the
// record. The close control closes it without one; a click beside it does nothing. Fixed light
// or dark colours, by the brightness of the current theme.
class ScaledCustomerDetailsDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>; // local now

    ScaledCustomerDetailsDialog(const CustomerDetailsResult &initial, Clock now = {},
                                QWidget *parent = nullptr);

    [[nodiscard]] ReservationCustomerForm *form() const { return m_form; }
    [[nodiscard]] FlatDialogButton *continueButton() const { return m_continue; }
    [[nodiscard]] QWidget *closeControl() const { return m_closeControl; }

    // What CONTINUE does; the record when the dialog closes with one.
    void submit();

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    void refresh();

    CustomerDetailsResult m_initial;
    ReservationCustomerForm *m_form;
    FlatDialogButton *m_continue;
    QWidget *m_closeControl;
    std::optional<QDate> m_date;
    std::optional<QDateTime> m_time;
    bool m_nameError = false;
};

// Opens the dialog over the context's window; answers the entered record, or none when it was
// closed with its close control.
QCoro::Task<std::optional<CustomerDetailsResult>>
showScaledCustomerDetailsDialog(QWidget *context, CustomerDetailsResult initial,
                                ScaledCustomerDetailsDialog::Clock now = {});

Q_DECLARE_METATYPE(CustomerDetailsResult)
