#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class FlatDialogButton;
class QLineEdit;
class ThemedLabel;

// The shared yes/no question: a warning badge, the message centred under it, "Cancel" and the
// confirm label side by side. Only the confirm button answers yes; the close button, Esc and a
// click beside the dialog answer no.
class ConfirmDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    ConfirmDialog(const QString &title, const QString &message, const QString &confirmText,
                  QWidget *parent = nullptr);

    [[nodiscard]] FlatDialogButton *confirmButton() const { return m_confirm; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] QString message() const;

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    ThemedLabel *m_message;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_confirm;
};

// How the input dialog's field hints the on-screen keyboard; the hint restricts nothing typed.
enum class InputKeyboard
{
    text,
    number
};

// The shared one-line input: one field with the hint and the initial value, "Cancel" and
// "Confirm". "Confirm" closes with the trimmed text and does nothing while it is blank; Enter
// has no action of its own; any other way of closing answers nothing.
class InputDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    InputDialog(const QString &title, const QString &hint, const QString &initialValue,
                InputKeyboard keyboard, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] FlatDialogButton *confirmButton() const { return m_confirm; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_field;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_confirm;
};

// Opens the question over the context's window; answers true only for the confirm button.
QCoro::Task<bool> showConfirmDialog(QWidget *context, QString title, QString message,
                                    QString confirmText = QStringLiteral("Delete"));

// Opens the input over the context's window; answers the trimmed text, or nothing.
QCoro::Task<std::optional<QString>> showInputDialog(QWidget *context, QString title, QString hint,
                                                    QString initialValue = QString(),
                                                    InputKeyboard keyboard = InputKeyboard::text);
