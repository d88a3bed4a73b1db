#pragma once

#include "features/staff/ui/flat_pin_dialog_shell.h"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;

// "Add Port Manually": one field for a serial port that discovery did not find. "Add" and Enter
// answer the name, trimmed; an empty name is refused with "Enter a port name" (the error stays
// until the dialog closes). "Cancel", Esc and the close button answer nothing.
class ManualSerialPortDialog final : public FlatPinDialogShell
{
    Q_OBJECT
public:
    explicit ManualSerialPortDialog(QWidget *parent = nullptr);

    // Opens the dialog over the context's window; completes with the port name or nothing.
    static QCoro::Task<std::optional<QString>> show(QWidget *context);

    // The port name as stored: trimmed, and a Windows port ("com3") in capitals; any other
    // name (a device path such as "/dev/ttyUSB0") keeps its case, since it is case-sensitive.
    [[nodiscard]] static QString normalizePortName(const QString &text);
    // The field's hint: a port name as this system writes them.
    [[nodiscard]] static QString hint();

    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] std::optional<QString> errorText() const { return m_error; }
    void submit();

private:
    void restyle();

    QLineEdit *m_field;
    QLabel *m_errorLabel;
    std::optional<QString> m_error;
};
