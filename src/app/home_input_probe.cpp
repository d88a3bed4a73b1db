#include "app/home_input_probe.h"

#include "app/app_root.h"
#include "app/home_screen.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

HomeInputProbe::HomeInputProbe(QWidget &home, std::function<void()> answered, QObject *parent)
    : QObject(parent), m_home(&home), m_answered(std::move(answered))
{
    home.installEventFilter(this);
}

void HomeInputProbe::followIfAsked(AppRoot &root)
{
    if (qEnvironmentVariableIsEmpty(EnvironmentName))
        return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&root, &AppRoot::contentChanged, &root, [&root, connection] {
        HomeScreen *home = root.homeScreen();
        if (!home || root.currentContent() != home)
            return;
        QObject::disconnect(*connection); // the first home screen only
        new HomeInputProbe(
            *home,
            [&root] {
                std::fputs("Home screen answered input\n", stderr);
                std::fflush(stderr);
                auto *stalls = new UiStallWatch(&root);
                QObject::connect(qApp, &QCoreApplication::aboutToQuit, stalls, [stalls] {
                    std::fprintf(stderr, "Longest UI stall after the home screen: %.1f ms\n",
                                 stalls->longestMs());
                    std::fflush(stderr);
                });
            },
            &root);
    });
}

bool HomeInputProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (m_done || watched != m_home)
        return false;
    if (m_posted && event == m_posted) {
        m_done = true;
        m_home->removeEventFilter(this);
        m_answered();
        deleteLater();
        return true;
    }
    if (!m_posted && event->type() == QEvent::Paint) {
        auto *press = new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
        m_posted = press;
        QCoreApplication::postEvent(m_home, press);
    }
    return false;
}

UiStallWatch::UiStallWatch(QObject *parent) : QObject(parent)
{
    m_ticker.setTimerType(Qt::PreciseTimer);
    m_ticker.setInterval(1);
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        if (m_sinceTick.isValid())
            m_longestMs = std::max(m_longestMs, double(m_sinceTick.nsecsElapsed()) / 1e6);
        m_sinceTick.restart();
    });
    m_ticker.start();
}
