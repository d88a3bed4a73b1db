#pragma once

#include "core/enums/enums.h"
#include "design/icons/app_icons.h"
#include "design/theme/motion.h"

#include <QWidget>

#include <chrono>
#include <functional>

// A short message near the bottom of the screen area it was called from, for 2 seconds, in one of
// four kinds (info, success, warning, error). Every call shows its own toast: toasts shown close
// together lie over one another at the same place, the newest on top, each leaving on its own
// timer. A toast never takes clicks; what lies under it stays usable. Toasts that wait for an
// answer (a print's Retry) stack up from the bottom instead, the newest lowest, each in full view
// until it is answered; passing toasts show above them.
//
// The area is the nearest ancestor of the context marked as a toast host (a home tab's page
// stack marks itself with markAsHost), else the context's window; for a dialog that is the
// dialog, which covers the whole window; when the dialog closes its toasts move to the window and
// keep their time.
//
// Widgets marked with keepClear (a bill's action buttons) are never covered: the toasts take the
// widest stretch of the host's bottom beside them, or, where no stretch beside them is wide
// enough, sit above them.
//
// A toast may carry one action ("Retry"): it stays 8 seconds, its button takes clicks (the rest
// of it still lets them through to what lies under it), and a tap runs the action once and lets
// the toast go.
class QAbstractButton;

class ScaledAppToast final : public QWidget
{
    Q_OBJECT
public:
    // Runs fn after delay unless owner is gone by then. Replaced in tests.
    using Scheduler = std::function<void(QObject *owner, std::chrono::milliseconds delay,
                                         std::function<void()> fn)>;

    using QWidget::show;

    // Shows a toast; returns at once with the toast (owned by its host, gone after ~2.25 s).
    static ScaledAppToast *show(QWidget *context, const QString &message,
                                ToastType type = ToastType::info);
    static ScaledAppToast *show(QWidget *context, ToastType type, const QString &message)
    {
        return show(context, message, type);
    }
    // A toast with one action button labelled actionLabel.
    static ScaledAppToast *show(QWidget *context, const QString &message, ToastType type,
                                const QString &actionLabel, std::function<void()> action);
    // A toast with its action and a "Dismiss" button that stays until one of them is tapped: for
    // a failure whose action is the only way to do it again (a print's Retry).
    static ScaledAppToast *showUntilAnswered(QWidget *context, const QString &message,
                                             ToastType type, const QString &actionLabel,
                                             std::function<void()> action);
    // The same with a second action before "Dismiss" (a print's "Print KOT again" beside its
    // Retry); a tap on either runs it once and lets the toast go.
    static ScaledAppToast *showUntilAnswered(QWidget *context, const QString &message,
                                             ToastType type, const QString &actionLabel,
                                             std::function<void()> action,
                                             const QString &secondLabel,
                                             std::function<void()> secondAction);

    static void markAsHost(QWidget *widget);
    // Toasts keep clear of the widget while it is shown (see above).
    static void keepClear(QWidget *widget);
    // The timer every toast uses for its 2-second stay and its exit; unset restores QTimer.
    static void setScheduler(Scheduler scheduler);

    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] ToastType type() const { return m_type; }
    [[nodiscard]] AppIcon icon() const;
    [[nodiscard]] QColor iconColor() const;
    [[nodiscard]] QColor backgroundColor() const;
    [[nodiscard]] QColor textColor() const;
    // Leaving: the 2 seconds are over and it fades out.
    [[nodiscard]] bool isLeaving() const { return m_leaving; }
    // The action's button; null on a toast without an action.
    [[nodiscard]] QAbstractButton *actionButton() const { return m_actionButton; }
    // The second action's button; null on a toast without one.
    [[nodiscard]] QAbstractButton *secondActionButton() const { return m_secondButton; }
    // The "Dismiss" button of a toast that waits for an answer; null otherwise.
    [[nodiscard]] QAbstractButton *dismissButton() const { return m_dismissButton; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScaledAppToast(QWidget *host, const QString &message, ToastType type,
                   const QString &actionLabel = {}, std::function<void()> action = {});
    static ScaledAppToast *present(ScaledAppToast *toast);
    void place();
    // Lays out again every toast of the host that is not leaving.
    static void restack(QWidget *host);
    // Where the host's toasts go: from `left`, `width` wide, stacked up from `bottom`.
    struct Lane
    {
        int left = 0;
        int width = 0;
        int bottom = 0;
    };
    [[nodiscard]] static Lane laneOf(const QWidget *host);
    // How far above the host's bottom edge this toast sits: over the toasts waiting for an answer
    // that are newer than it (all of them for a passing toast).
    [[nodiscard]] int stackOffset(int width) const;
    [[nodiscard]] int actionWidth() const;
    // Carries the toast over to another host (the window under a dialog that closed).
    void moveTo(QWidget *host);
    void leave();
    [[nodiscard]] int heightFor(int width) const;
    [[nodiscard]] QFont messageFont() const;

    QString m_message;
    ToastType m_type;
    std::function<void()> m_action;
    QAbstractButton *m_actionButton = nullptr;
    std::function<void()> m_secondAction;
    QAbstractButton *m_secondButton = nullptr;
    QAbstractButton *m_dismissButton = nullptr;
    bool m_leaving = false;
    quint64 m_sequence = 0;              // the order toasts were shown in
    Transition<AnimatedReal> m_presence; // 0 hidden below, 1 fully in place
};
