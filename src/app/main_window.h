#pragma once

#include <QWidget>

#include <functional>

// The one application window: frameless (the application draws its title bar). While close is
// prevented, a close request does not close it: it emits closeRequested() and the application
// decides (it asks before exit) and calls closeNow().
class MainWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    void setPreventClose(bool prevent) { m_preventClose = prevent; }
    [[nodiscard]] bool preventsClose() const { return m_preventClose; }
    // Closes the window whatever the close prevention says.
    void closeNow();
    // The content below the title bar; replaces (and deletes) the previous one.
    void setContent(QWidget *content);
    void setTitleBar(QWidget *titleBar);

signals:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_preventClose = false;
    bool m_closing = false;
    QWidget *m_titleBar = nullptr;
    QWidget *m_content = nullptr;
};
