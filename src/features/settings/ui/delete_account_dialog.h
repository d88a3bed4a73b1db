#pragma once

#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class FlatDialogButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The confirmation of an account deletion: what will be lost, the word "DELETE" to be typed
// (shown in capitals whatever is typed), the account's password and an optional reason. "Delete
// Account" is enabled only while the field reads exactly "DELETE" and a password is given, and
// closes the dialog with {"confirmationText", "password", "reason" (trimmed)}; any other way of
// closing answers nothing.
class DeleteAccountDialog final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Width = 442;

    explicit DeleteAccountDialog(QWidget *parent = nullptr);

    // Opens the dialog over the context's window; a click beside it closes it without answer.
    static QCoro::Task<std::optional<QVariantMap>> show(QWidget *context);

    [[nodiscard]] bool isConfirmButtonEnabled() const;
    [[nodiscard]] QString confirmationText() const { return m_confirmationText; }
    [[nodiscard]] QLineEdit *confirmField() const { return m_confirm; }
    [[nodiscard]] QLineEdit *passwordField() const { return m_password; }
    [[nodiscard]] QPlainTextEdit *reasonField() const { return m_reason; }
    [[nodiscard]] FlatDialogButton *confirmButton() const { return m_confirmButton; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancelButton; }
    // The error under the confirmation field, empty when none is shown.
    [[nodiscard]] QString shownError() const;

private:
    void onTextChanged();
    void confirm();

    QString m_confirmationText;
    QLineEdit *m_confirm;
    QLineEdit *m_password;
    QPlainTextEdit *m_reason;
    QLabel *m_error;
    FlatDialogButton *m_confirmButton;
    FlatDialogButton *m_cancelButton;
};
