#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"

#include <QString>

#include <functional>
#include <optional>

class FlatDialogButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// A PIN or code entry field: digits only, centred large bold digits, hidden behind "•" unless
// shown in clear, with its error text under it. Styled by flatPinFieldDecoration.
class FlatPinField final : public QWidget
{
    Q_OBJECT
public:
    FlatPinField(const QString &hint, int maxDigits, bool hidden, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *edit() const { return m_edit; }
    [[nodiscard]] QString text() const;
    void clear();
    void setErrorText(const std::optional<QString> &errorText);
    [[nodiscard]] std::optional<QString> errorText() const { return m_error; }
    // The error line as shown (empty when none).
    [[nodiscard]] QLabel *errorLabel() const { return m_errorLabel; }

signals:
    void submitted();

private:
    void restyle();

    QLineEdit *m_edit;
    QLabel *m_errorLabel;
    QString m_hint;
    std::optional<QString> m_error;
};

// The style sheet of every PIN and code field for the applied theme: hint in textSecondary,
// filled with surfaceElevated, square corners, border in `border` (`accent` when focused), in
// `error` when there is an error; digits in textPrimary.
[[nodiscard]] QString flatPinFieldDecoration(bool hasError);

// The frame of the PIN prompts: a dialog shell whose body (340 wide) shows the subtitle, the
// content, and a right-aligned "Cancel" and primary button. The title-bar close, Esc and
// "Cancel" run the cancel operation; a click beside the dialog closes it without an answer.
class FlatPinDialogShell : public KavrelDialogShell
{
    Q_OBJECT
public:
    FlatPinDialogShell(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    void setSubtitle(const QString &subtitle);
    // Replaces the content between the subtitle and the buttons (the shell takes it).
    void setContent(QWidget *content);
    void setCancel(std::function<void()> cancel) { m_cancel = std::move(cancel); }
    // No primary operation: the primary button is disabled.
    void setPrimary(const QString &label, std::function<void()> primary);

    [[nodiscard]] QLabel *subtitleLabel() const { return m_subtitle; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancelButton; }
    [[nodiscard]] FlatDialogButton *primaryButton() const { return m_primaryButton; }

protected:
    void closeButtonClicked() override;

private:
    QLabel *m_subtitle;
    QVBoxLayout *m_contentSlot;
    QWidget *m_content = nullptr;
    FlatDialogButton *m_cancelButton;
    FlatDialogButton *m_primaryButton;
    std::function<void()> m_cancel;
    std::function<void()> m_primary;
};
