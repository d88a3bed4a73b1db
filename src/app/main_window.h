#pragma once

#include <QWidget>

// The one application window: frameless (the title bar is drawn by the application), closing
// goes through the application's exit question instead of closing at once.
class MainWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    // Decides whether a close request may close the window; unset means it may.
    void setCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

signals:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<bool()> m_closeGuard;
};
