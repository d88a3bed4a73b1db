#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class FlatDialogButton;
class QLineEdit;

// The body of the phone prompt: a muted note, the number field and the buttons Cancel and Send.
// Send, or Enter in the field, closes the dialog with the field's text trimmed (empty included);
// the number is not checked here.
class WhatsappPhonePromptContent final : public QWidget
{
    Q_OBJECT
public:
    explicit WhatsappPhonePromptContent(QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] FlatDialogButton *sendButton() const { return m_send; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }
    void send();

private:
    QLineEdit *m_field;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_send;
};

// "Send Bill via WhatsApp": asks for the customer's number when the bill has none.
class ScaledWhatsappPhonePromptDialog final
{
public:
    static constexpr auto Title = "Send Bill via WhatsApp";

    // The entered text, trimmed (possibly empty), or nothing when the dialog was dismissed
    // (Cancel, the close button, a click outside it).
    static QCoro::Task<std::optional<QString>> show(QWidget *context);
};
