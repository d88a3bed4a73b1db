/*
 * Wires the application together in one constructor, then keeps the keyboard state fresh. Start-up
 * steps, tab pages, the login screen, services and overlays are registered before AppRoot is
 * constructed, so they are in place from its first moment. The timer and the connections are bound
 * to this object and end with it.
 */
#include "app/kavrel_app.h"

#include "app/app_initializer.h"
#include "app/app_root.h"
#include "app/home_input_probe.h"
#include "app/home_tabs.h"
#include "core/app/keyboard_state.h"
#include "features/account/auth_state.h"
#include "features/account/ui/login_screen.h"
#include "features/qr_order/ui/scaled_qr_order_alert_overlay.h"
#include "features/qr_order/ui/scaled_waiter_call_overlay.h"

#include <QGuiApplication>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>

KavrelApp::KavrelApp(QWidget &body, AuthState *auth) : QObject(&body)
{
    AuthState::setSignedInStartup(&AppInitializer::run);
    HomeTabs::registerBuiltScreens();
    AppRoot::setLoginScreenFactory([](QWidget *parent) {
        return new LoginScreen({}, nullptr, {}, parent);
    });
    AppInitializer::registerBuiltServices();

    m_keyboardTimer = new QTimer(this);
    m_keyboardTimer->setInterval(KeyboardSyncMs);
    connect(m_keyboardTimer, &QTimer::timeout, this,
            [] { KeyboardState::instance().resynchronize(); });
    m_keyboardTimer->start();
    // The timer's first tick comes a full interval later, so the state at launch is read here.
    KeyboardState::instance().resynchronize();
    // Window focus and resume both make the application active.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    KeyboardState::instance().resynchronize();
            });

    QLayout *column = body.layout();
    // A body that already has a layout keeps it, with its margins; the root is then added after
    // what is there.
    if (!column) {
        column = new QVBoxLayout(&body);
        column->setContentsMargins(0, 0, 0, 0);
    }
    // The waiter calls first, the new orders above them, over every screen.
    AppRoot::setOverlayFactories(
        {[](QWidget *parent) -> QWidget * { return new ScaledWaiterCallOverlay(parent); },
         [](QWidget *parent) -> QWidget * { return new ScaledQrOrderAlertOverlay(parent); }});
    m_root = new AppRoot(auth, {}, &body);
    column->addWidget(m_root);
    HomeInputProbe::followIfAsked(*m_root);
}

AppRoot *KavrelApp::root() const
{
    // Null once the root has been destroyed, for instance together with the body.
    return m_root.data();
}
