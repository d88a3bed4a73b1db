/*
 * Carries out the window requests of application startup on the Qt main window: start size and
 * position, frameless flag, close guard, showing, focusing and maximising. The ready callback is
 * posted to the event loop with the window as its context, so it is dropped if the window goes
 * first.
 */
#include "app/qt_window_host.h"

#include "app/main_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

void QtWindowHost::whenReadyToShow(std::function<void()> ready)
{
    m_window.setMinimumSize(1280, 720);
    m_window.resize(1280, 720);
    if (QScreen *screen =
            m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen()) {
        // On an available area of 1920x1040 at the origin, the top left becomes (320, 160).
        QRect frame(QPoint(), QSize(1280, 720));
        frame.moveCenter(screen->availableGeometry().center());
        m_window.move(frame.topLeft());
    }
    // The window is ready once the event loop runs.
    QTimer::singleShot(0, &m_window, std::move(ready));
}

void QtWindowHost::hideTitleBar()
{
    m_window.setWindowFlag(Qt::FramelessWindowHint, true);
}

void QtWindowHost::setPreventClose(bool prevent)
{
    m_window.setPreventClose(prevent);
}

void QtWindowHost::show()
{
    m_window.show();
}

void QtWindowHost::focus()
{
    m_window.raise();
    m_window.activateWindow();
}

void QtWindowHost::maximize()
{
    if (QScreen *screen = m_window.screen())
        m_window.setGeometry(screen->availableGeometry());
    m_window.showMaximized();
}
