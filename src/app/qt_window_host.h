#pragma once

#include "core/app/startup.h"

class MainWindow;

// The desktop window manager over the Qt window: frameless (the application draws its own title
// bar), closing routed through the window's close guard, maximised to the screen's available area
// (set explicitly first: under a bare X server there is no window manager to do it).
class QtWindowHost final : public WindowHost
{
public:
    explicit QtWindowHost(MainWindow &window) : m_window(window) {}

    void whenReadyToShow(std::function<void()> ready) override;
    void hideTitleBar() override;
    void setPreventClose(bool prevent) override;
    void show() override;
    void focus() override;
    void maximize() override;

private:
    MainWindow &m_window;
};
