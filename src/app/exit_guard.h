#pragma once

#include <QObject>
#include <QPointer>

class KavrelMessageBox;
class MainWindow;

// Puts the exit question before the window closes: a close request (the title bar's close
// button, Alt+F4, the taskbar) opens "Are you sure you want to exit?" with Cancel and Exit, and
// only Exit closes the window. A second close request while the question is open does nothing.
class ExitGuard final : public QObject
{
    Q_OBJECT
public:
    // Installs the guard as the window's close guard; the guard lives with the window.
    static ExitGuard *install(MainWindow &window);

    // The open question, or nullptr.
    [[nodiscard]] KavrelMessageBox *question() const { return m_question; }

private:
    explicit ExitGuard(MainWindow &window);
    bool allowClose();

    MainWindow &m_window;
    QPointer<KavrelMessageBox> m_question;
    bool m_confirmed = false;
};
