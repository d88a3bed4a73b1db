#pragma once

#include "core/enums/enums.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class AuthState;
class HomeScreen;
class QStackedWidget;
class QVariantAnimation;
class SplashScreen;
class UpdateService;

// Shown when the restore of the stored sign-in failed: an error icon, "Something went wrong",
// the error's text and "Retry".
class ErrorView final : public QWidget
{
    Q_OBJECT
public:
    ErrorView(const QString &error, std::function<void()> retry, QWidget *parent = nullptr);
    [[nodiscard]] QString errorText() const { return m_error; }

private:
    QString m_error;
};

// A turning arc: the sign-in is being restored.
class BusySpinner final : public QWidget
{
    Q_OBJECT
public:
    explicit BusySpinner(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return QSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_angle = 0;
};

// While the content changes kind, the old content fades out above the new one, which fades in.
class CrossFadeCover final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DurationMs = 400;

    CrossFadeCover(const QPixmap &old, QWidget *parent);
    [[nodiscard]] bool isRunning() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void findMarks();

    QPixmap m_old;
    QVariantAnimation *m_animation;
    double m_t = 0;
    QColor m_backdrop; // the old picture's colour outside m_marks; invalid when it has none
    QRect m_marks;     // what the old picture shows on its backdrop
};

// The application's content below the title bar. Shows the splash while the stored sign-in is
// restored, for at least 480 ms and for as long as the restore takes; then the error view when
// the restore failed ("Retry" brings the splash back and restores again), else a view that
// follows the sign-in status: a spinner while loading, the home screen while signed in, the
// sign-in screen while signed out. The splash, the error view and the sign-in view cross-fade
// over 400 ms; the spinner, home and sign-in screens replace each other directly. Once ready
// and without error, the overlays (waiter calls, then QR order alerts on top) lie above it.
class AppRoot final : public QWidget
{
    Q_OBJECT
public:
    // Waits the given time; tests hand in a clock of their own.
    using Delay = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    using ScreenFactory = std::function<QWidget *(QWidget *parent)>;

    static constexpr std::chrono::milliseconds MinimumSplash{480};

    // Null auth: the process-wide sign-in state. Unset delay: a real timer. Starts the restore.
    explicit AppRoot(AuthState *auth = nullptr, Delay delay = {}, QWidget *parent = nullptr);

    // The sign-in screen, built by the account screens; until then the signed-out page
    // (SignedOutPage).
    static void setLoginScreenFactory(ScreenFactory factory);
    // The views laid over the content, bottom first. Each covers the content area and lets
    // through the clicks it does not use.
    static void setOverlayFactories(QList<ScreenFactory> factories);
    // Opens the update dialog (one that a click outside does not close).
    using DialogOpener = std::function<void(QWidget *parent)>;
    static void setUpdateDialogOpener(DialogOpener opener);

    [[nodiscard]] bool isReady() const { return m_ready; }
    [[nodiscard]] std::optional<QString> errorText() const { return m_error; }
    // What the root shows now: "splash", "error", "loading", "home" or "login".
    [[nodiscard]] QString shownContent() const;
    [[nodiscard]] QWidget *currentContent() const;
    [[nodiscard]] HomeScreen *homeScreen() const;
    [[nodiscard]] QList<QWidget *> overlays() const;
    [[nodiscard]] bool mandatoryUpdateShown() const { return m_mandatoryUpdateShown; }
    [[nodiscard]] CrossFadeCover *crossFade() const { return m_cover; }

    void retry();
    // Opens the update dialog once for the life of the root when the latest check asks for a
    // mandatory update, and only while the root is ready without error.
    void maybeShowMandatoryUpdate();

signals:
    void contentChanged(const QString &content);

private:
    QCoro::Task<> initializeApp();
    void buildContent();
    void showAuthContent();
    void setContent(QWidget *content, const QString &kind);
    void layOverlays();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:

    AuthState &m_auth;
    Delay m_delay;
    QStackedWidget *m_stack;
    QPointer<QWidget> m_content;
    QPointer<HomeScreen> m_home;
    QString m_kind;
    bool m_ready = false;
    bool m_mandatoryUpdateShown = false;
    std::optional<QString> m_error;
    UpdateService &m_updates;
    QPointer<CrossFadeCover> m_cover;
    QList<QPointer<QWidget>> m_overlays;
};
