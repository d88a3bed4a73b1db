#pragma once

#include <QObject>
#include <QPointer>

class AppRoot;
class AuthState;
class QTimer;
class QWidget;

// The application object: puts the application root into the window's body, runs the signed-in
// start-up steps after every restored or new sign-in, and keeps the keyboard state in step with
// the operating system (at once, every 8 seconds and whenever the application comes back to the
// foreground). The window's title follows the settings through the title bar; the exit question
// is the window's ExitGuard.
class KavrelApp final : public QObject
{
    Q_OBJECT
public:
    static constexpr int KeyboardSyncMs = 8000;

    // `body` is the area below the title bar; the root fills it. Null auth: the process-wide
    // sign-in state.
    explicit KavrelApp(QWidget &body, AuthState *auth = nullptr);

    [[nodiscard]] AppRoot *root() const;

private:
    QPointer<AppRoot> m_root;
    QTimer *m_keyboardTimer;
};
