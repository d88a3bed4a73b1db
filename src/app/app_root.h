#pragma once

#include "core/enums/enums.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class AuthState;
class HomeScreen;
class QStackedWidget;
class SplashScreen;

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

// The application's content below the title bar. Shows the splash while the stored sign-in is
// restored, for at least 480 ms and for as long as the restore takes; then the error view when
// the restore failed ("Retry" brings the splash back and restores again), else a view that
// follows the sign-in status: a spinner while loading, the home screen while signed in, the
// sign-in screen while signed out.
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

    // The sign-in screen, built by the cloud account; until then a page naming it.
    static void setLoginScreenFactory(ScreenFactory factory);

    [[nodiscard]] bool isReady() const { return m_ready; }
    [[nodiscard]] std::optional<QString> errorText() const { return m_error; }
    // What the root shows now: "splash", "error", "loading", "home" or "login".
    [[nodiscard]] QString shownContent() const;
    [[nodiscard]] QWidget *currentContent() const;
    [[nodiscard]] HomeScreen *homeScreen() const;

    void retry();

signals:
    void contentChanged(const QString &content);

private:
    QCoro::Task<> initializeApp();
    void buildContent();
    void showAuthContent();
    void setContent(QWidget *content, const QString &kind);

    AuthState &m_auth;
    Delay m_delay;
    QStackedWidget *m_stack;
    QPointer<QWidget> m_content;
    QPointer<HomeScreen> m_home;
    QString m_kind;
    bool m_ready = false;
    std::optional<QString> m_error;
};
