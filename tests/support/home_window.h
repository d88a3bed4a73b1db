#pragma once

#include "app/home_screen.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSize>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// The signed-in home screen in a window of its own at the counter's size, shown and exposed, as
// the application shows it. The tab screens are registered by the caller first.
inline HomeScreen *showHomeWindow(AuthState &auth, QPointer<QWidget> &window, QSize size)
{
    window = new QWidget;
    window->resize(size);
    auto *home = new HomeScreen(&auth, window);
    home->resize(size);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return home;
}

// Closes the window and lets the screens' deferred deletions run.
inline void closeHomeWindow(QPointer<QWidget> &window)
{
    delete window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
