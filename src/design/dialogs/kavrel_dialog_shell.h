#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <optional>

class KavrelDialogTitleBar;
class QVariantAnimation;

// What a task awaiting a dialog waits on. It lives in the task, not in the dialog, so the task
// still resumes when the dialog is deleted as it closes (or with its window).
class DialogAnswerRelay final : public QObject
{
    Q_OBJECT
signals:
    void answered();
};

// The standard frame around any dialog content: a red stripe, the dialog title bar with its close
// button, then the content, on a panel over a 35 % black barrier that covers the whole window.
//
// How dialogs are opened (one pattern for the whole application): nothing blocks in a nested
// event loop. openOver() shows the dialog modal for the window and returns at once; the dialog
// emits `closed` when it closes and then deletes itself. showModal() and the static show()
// are QCoro tasks that complete when the dialog closes, so a coroutine simply co_awaits the
// answer, and a test starts the task, drives the open dialog (click, type) and reads the
// finished task with QCoro::waitFor.
//
// Content ends the dialog with closeWith(value); the close button, Esc and (when barrier
// dismissal is on) a click on the barrier end it without a value.
//
//     auto *shell = new KavrelDialogShell(u"Quantity"_s, this);
//     ... build shell->body() ...
//     const std::optional<QVariant> qty = co_await shell->showModal(this);
class KavrelDialogShell : public QDialog
{
    Q_OBJECT
public:
    explicit KavrelDialogShell(const QString &title, QWidget *parent = nullptr);
    ~KavrelDialogShell() override;

    using QWidget::show;

    // Opens a shell around child (the shell takes it) over the context's window and completes
    // with the value the content closed it with, converted to T, or nothing.
    template <typename T = QVariant>
    static QCoro::Task<std::optional<T>> show(QWidget *context, QWidget *child,
                                              const QString &title, bool barrierDismissible = true);

    // The shell a content widget sits in, or nullptr.
    [[nodiscard]] static KavrelDialogShell *of(QWidget *widget);

    // The content area; give it a layout, or hand a whole widget to setBodyWidget.
    [[nodiscard]] QWidget *body() const { return m_body; }
    void setBodyWidget(QWidget *child);
    [[nodiscard]] KavrelDialogTitleBar *titleBar() const { return m_titleBar; }
    [[nodiscard]] QWidget *panel() const { return m_panel; }
    // Whether the dialog lies over a window, with its barrier; without one it is only the panel.
    [[nodiscard]] bool coversWindow() const { return !m_host.isNull(); }
    void setTitle(const QString &title);

    // The panel's height stays within this share of the window's height (default: the room
    // the window leaves); content taller than that scrolls inside it.
    void setMaximumHeightShare(double share) { m_heightShare = share; }

    // Whether a click on the barrier closes the dialog without a value (default true).
    void setBarrierDismissible(bool dismissible) { m_barrierDismissible = dismissible; }
    [[nodiscard]] bool isBarrierDismissible() const { return m_barrierDismissible; }

    // Ends the dialog with a value; any other way of closing it leaves no value.
    void closeWith(const QVariant &value);
    void closeWithoutValue();
    [[nodiscard]] const std::optional<QVariant> &value() const { return m_value; }

    // Shows the dialog modal for the context's window (or the active window) without blocking.
    void openOver(QWidget *context);
    // openOver, then completes with the dialog's value when it closes.
    QCoro::Task<std::optional<QVariant>> showModal(QWidget *context);

    void done(int result) override;

signals:
    // Emitted once, when the dialog closes; value() then holds what the content closed it with.
    // The dialog deletes itself afterwards (from the event loop).
    void closed();

protected:
    // The panel's size for the room the window leaves (window size less 40.8 each way).
    [[nodiscard]] virtual QSize panelSize(const QSize &room) const;
    // The title bar's close button was clicked (or Esc pressed).
    virtual void closeButtonClicked();

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    void layoutPanel();

private:
    void coverWindow();
    void takeBackdrop();
    void guardDestructiveActions();
    void startEntrance();

    QWidget *m_panel;
    KavrelDialogTitleBar *m_titleBar;
    QWidget *m_body;
    QPointer<QWidget> m_host;
    QImage m_backdrop; // the window behind, as it stood, already dimmed
    QVariantAnimation *m_entrance = nullptr;
    std::optional<QVariant> m_value;
    bool m_barrierDismissible = true;
    double m_heightShare = 0; // 0: no share of its own
    bool m_translucent = false;
    bool m_closed = false;
};

template <typename T>
QCoro::Task<std::optional<T>> KavrelDialogShell::show(QWidget *context, QWidget *child,
                                                      const QString &title, bool barrierDismissible)
{
    auto *shell = new KavrelDialogShell(title, context ? context->window() : nullptr);
    shell->setBarrierDismissible(barrierDismissible);
    shell->setBodyWidget(child);
    const std::optional<QVariant> value = co_await shell->showModal(context);
    if (!value)
        co_return std::nullopt;
    if constexpr (std::is_same_v<T, QVariant>)
        co_return value;
    else
        co_return value->template value<T>();
}
