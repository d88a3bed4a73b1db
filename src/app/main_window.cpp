#include "app/main_window.h"

#include <QCloseEvent>

MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowFlag(Qt::FramelessWindowHint);
    setMinimumSize(1280, 720);
    resize(1280, 720);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    emit closeRequested();
    if (m_closeGuard && !m_closeGuard()) {
        event->ignore();
        return;
    }
    event->accept();
}
