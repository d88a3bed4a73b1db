/*
 * Stacks a title bar over the content in one column and holds back a close while prevention is on.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Kavrel"));
    setWindowFlag(Qt::FramelessWindowHint);
    setMinimumSize(1280, 720);
    resize(1280, 720);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

void MainWindow::closeNow()
{
    // Must be set before close(), because closeEvent() reads it to let this close through.
    m_closing = true;
    close();
}

void MainWindow::setTitleBar(QWidget *titleBar)
{
    delete m_titleBar;
    m_titleBar = titleBar;
    if (titleBar)
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, titleBar);
}

void MainWindow::setContent(QWidget *content)
{
    delete m_content;
    m_content = content;
    if (content)
        static_cast<QVBoxLayout *>(layout())->addWidget(content, 1);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_preventClose && !m_closing) {
        event->ignore();
        emit closeRequested();
        return;
    }
    event->accept();
}
