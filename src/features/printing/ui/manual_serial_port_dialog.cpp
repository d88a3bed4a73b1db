/*
 * Asks for one serial port name and hands it to a waiting coroutine. show() opens the dialog and
 * awaits its value; the Add button and Enter both go through submit(), which normalizes the text
 * and either closes with the name or shows an error and leaves the dialog open.
 */
#include "features/printing/ui/manual_serial_port_dialog.h"

#include "design/theme/app_theme_context.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ManualSerialPortDialog::ManualSerialPortDialog(QWidget *parent)
    : FlatPinDialogShell(u"Add Port Manually"_s,
                         u"For a USB printer that didn't show up automatically."_s, parent)
{
    setObjectName(u"manualSerialPortDialog"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_field = new QLineEdit(content);
    m_field->setObjectName(u"manualSerialPortField"_s);
    m_field->setPlaceholderText(hint());
    m_field->setAccessibleName(u"Port name"_s);
    m_field->setMinimumHeight(44);
#ifdef Q_OS_WIN
    m_field->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
#else
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
#endif
    m_errorLabel = new QLabel(content);
    m_errorLabel->setObjectName(u"manualSerialPortError"_s);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->hide();
    column->addWidget(m_field);
    column->addWidget(m_errorLabel);
    setContent(content);
    connect(m_field, &QLineEdit::returnPressed, this, &ManualSerialPortDialog::submit);
    setCancel([this] { closeWithoutValue(); });
    setPrimary(u"Add"_s, [this] { submit(); });
    restyle();
    // Focus waits for the next turn of the event loop, when the constructor has returned and the
    // dialog can be on screen; the field as context object drops the call if it is deleted first.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
}

QCoro::Task<std::optional<QString>> ManualSerialPortDialog::show(QWidget *context)
{
    auto *dialog = new ManualSerialPortDialog(context ? context->window() : nullptr);
    // An empty optional means that the dialog closed without a value; it cannot be confused with a
    // name, since submit() never closes with an empty one.
    const std::optional<QVariant> value = co_await dialog->showModal(context);
    if (!value)
        co_return std::nullopt;
    co_return value->toString();
}

// Only "com" followed by digits counts as a Windows port: " com3 " gives "COM3", while
// "/dev/ttyUSB0" and "com" are just trimmed.
QString ManualSerialPortDialog::normalizePortName(const QString &text)
{
    const QString name = text.trimmed();
    static const QRegularExpression windowsPort(u"^com[0-9]+$"_s,
                                                QRegularExpression::CaseInsensitiveOption);
    return windowsPort.match(name).hasMatch() ? name.toUpper() : name;
}

QString ManualSerialPortDialog::hint()
{
#ifdef Q_OS_WIN
    return u"e.g. COM3"_s;
#else
    return u"e.g. /dev/ttyUSB0"_s;
#endif
}

void ManualSerialPortDialog::submit()
{
    const QString name = normalizePortName(m_field->text());
    if (name.isEmpty()) {
        m_error = u"Enter a port name"_s;
        m_errorLabel->setText(*m_error);
        m_errorLabel->show();
        // Restyled after m_error is set, since the field's decoration depends on it.
        restyle();
        return;
    }
    closeWith(name);
}

void ManualSerialPortDialog::restyle()
{
    const auto &c = AppThemeContext::semanticColors();
    m_field->setStyleSheet(flatPinFieldDecoration(m_error.has_value()) +
                           u"QLineEdit { letter-spacing: 0px; font-size: 15px; font-weight: 600;"
                           u" font-family: 'Roboto Mono'; }"_s);
    m_errorLabel->setStyleSheet(u"color: %1; font-size: 12px;"_s.arg(c.error.name()));
}
