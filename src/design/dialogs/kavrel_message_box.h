#pragma once

#include "core/enums/enums.h"
#include "design/dialogs/kavrel_dialog_shell.h"

#include <QCoro/QCoroTask>

class FlatDialogButton;
class ThemedLabel;

// The modal question or notice with a fixed button set: ok ("OK"), okCancel ("Cancel", "OK") or
// yesNo ("No", "Yes"), the primary button last. A click outside does nothing; the title bar's
// close button, Esc, or any other way of closing it without a button answers cancel.
// Opened the way every dialog is (see KavrelDialogShell): show() is a task completing with the
// answer, open() returns the box at once and the box emits `answered`.
class KavrelMessageBox final : public KavrelDialogShell
{
    Q_OBJECT
public:
    KavrelMessageBox(const QString &message, const QString &title,
                     MessageBoxButtons buttons = MessageBoxButtons::ok,
                     const QString &detail = QString(), const QString &primaryLabel = QString(),
                     QWidget *parent = nullptr);
    ~KavrelMessageBox() override;

    using QWidget::show;

    // Opens the box over the context's window and completes with the answer.
    static QCoro::Task<MessageBoxResult> show(QWidget *context, const QString &message,
                                              const QString &title,
                                              MessageBoxButtons buttons = MessageBoxButtons::ok,
                                              const QString &detail = QString(),
                                              const QString &primaryLabel = QString());
    // Opens the box without waiting; listen to `answered`.
    static KavrelMessageBox *open(QWidget *context, const QString &message, const QString &title,
                                  MessageBoxButtons buttons = MessageBoxButtons::ok,
                                  const QString &detail = QString(),
                                  const QString &primaryLabel = QString());

    // The buttons, left to right.
    [[nodiscard]] QList<FlatDialogButton *> buttons() const { return m_buttons; }
    [[nodiscard]] FlatDialogButton *button(const QString &label) const;
    [[nodiscard]] QString message() const;
    // The detail line shown, or empty when there is none.
    [[nodiscard]] QString shownDetail() const;
    [[nodiscard]] bool hasDetailLine() const { return m_detail != nullptr; }

    void done(int result) override;

signals:
    void answered(MessageBoxResult result);

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    void answer(MessageBoxResult result);

    ThemedLabel *m_message = nullptr;
    ThemedLabel *m_detail = nullptr;
    QList<FlatDialogButton *> m_buttons;
    std::optional<MessageBoxResult> m_answer;
    bool m_answered = false;
};
