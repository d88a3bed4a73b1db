/*
 * Tracks held keys through an event filter on the application and corrects the set when releases
 * may have been missed. Two events trigger the correction: the application losing activation, and
 * a critical or fatal message passing through the hook.
 */
#include "core/app/keyboard_state.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {

QtMessageHandler previousHandler = nullptr;

// The state is corrected before the message is passed on, since the earlier handler may not return
// from a fatal one.
void errorHook(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        KeyboardState::instance().resynchronize();
    if (previousHandler)
        previousHandler(type, context, message);
}

Qt::KeyboardModifiers modifiersOf(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return Qt::AltModifier;
    case Qt::Key_Meta:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

} // namespace

// The filter is installed only on the first call, so the application object must exist by then.
KeyboardState &KeyboardState::instance()
{
    static KeyboardState *state = [] {
        auto *s = new KeyboardState(QCoreApplication::instance());
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installEventFilter(s);
        return s;
    }();
    return *state;
}

KeyboardState::KeyboardState(QObject *parent)
    : QObject(parent), m_modifierQuery([] { return QGuiApplication::queryKeyboardModifiers(); })
{
}

void KeyboardState::setModifierQuery(std::function<Qt::KeyboardModifiers()> query)
{
    m_modifierQuery = std::move(query);
}

// With Shift and A in the set and only Shift reported as held, A is erased and Shift stays.
void KeyboardState::resynchronize()
{
    const Qt::KeyboardModifiers held = m_modifierQuery ? m_modifierQuery() : Qt::NoModifier;
    for (auto it = m_pressed.begin(); it != m_pressed.end();) {
        const Qt::KeyboardModifiers mod = modifiersOf(*it);
        if (mod != Qt::NoModifier && (held & mod))
            ++it;
        else
            it = m_pressed.erase(it);
    }
}

bool KeyboardState::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // Every key event passes the application filter once per receiver; the window-level
        // event is enough.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (watched->isWindowType()) {
            // A repeated press changes nothing in a set. Releases marked as auto-repeat are
            // skipped because the key is still down.
            if (event->type() == QEvent::KeyPress)
                m_pressed.insert(key->key());
            else if (!key->isAutoRepeat())
                m_pressed.remove(key->key());
        }
    } else if (event->type() == QEvent::ApplicationDeactivate) {
        resynchronize();
    }
    // The base filter returns false, so the events go on to their receivers.
    return QObject::eventFilter(watched, event);
}

void installFrameworkErrorHook()
{
    (void)KeyboardState::instance();
    previousHandler = qInstallMessageHandler(&errorHook);
}
