#include "app/home_input_probe.h"

#include "app/app_root.h"
#include "app/home_screen.h"

#include <QCoreApplication>
#include <QKeyEvent>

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
            [] {
                std::fputs("Home screen answered input\n", stderr);
                std::fflush(stderr);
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
