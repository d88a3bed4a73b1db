#pragma once

#include <QObject>
#include <QPointer>

class KavrelMessageBox;
class MainWindow;

// Puts the exit question before the window closes: with close prevented, a close request (the
// title bar's close button, Alt+F4, the taskbar) opens "Are you sure you want to exit?" with
// Cancel and Exit, and only Exit closes the window. A second close request while the question is
// open does nothing.
class ExitGuard final : public QObject
{
    Q_OBJECT
public:
    // Turns close prevention on and answers the window's close requests; lives with the window.
    static ExitGuard *install(MainWindow &window);

    // The open question, or nullptr.
    [[nodiscard]] KavrelMessageBox *question() const { return m_question; }

private:
    explicit ExitGuard(MainWindow &window);
    void ask();

    MainWindow &m_window;
    QPointer<KavrelMessageBox> m_question;
};
