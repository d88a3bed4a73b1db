/*
 * Stands between a close request and the closing of the window. Prevention is on from the start, a
 * request opens the question, and the ok answer lifts prevention and closes.
 */
#include "app/exit_guard.h"

#include "app/main_window.h"
#include "design/dialogs/kavrel_message_box.h"

using namespace Qt::StringLiterals;

ExitGuard *ExitGuard::install(MainWindow &window)
{
    return new ExitGuard(window);
}

ExitGuard::ExitGuard(MainWindow &window) : QObject(&window), m_window(window)
{
    window.setPreventClose(true);
    connect(&window, &MainWindow::closeRequested, this, &ExitGuard::ask);
}

void ExitGuard::ask()
{
    // The pointer is a QPointer and becomes null once the dialog is destroyed, so a later request
    // can ask again.
    if (m_question)
        return;
    m_question = KavrelMessageBox::open(
        &m_window, u"Are you sure you want to exit?"_s, u"Exit"_s, MessageBoxButtons::okCancel,
        u"Kavrel will close and you can reopen it whenever you need."_s, u"Exit"_s);
    connect(m_question, &KavrelMessageBox::answered, this, [this](MessageBoxResult result) {
        if (result != MessageBoxResult::ok)
            return;
        m_window.setPreventClose(false);
        m_window.closeNow();
    });
}
