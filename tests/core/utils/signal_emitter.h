/*
 * Lets a test emit a signal on demand through the fire methods and ask whether one() still has a
 * connection.
 */
#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QString>

// Signals of each shape a task may wait for.
class SignalEmitter final : public QObject
{
    Q_OBJECT
public:
    void fireNone() { emit none(); }
    void fireOne(int value) { emit one(value); }
    void fireTwo(int value, const QString &text) { emit two(value, text); }
    [[nodiscard]] bool oneHasListeners() const
    {
        // isSignalConnected() is protected in QObject, so the check has to be made from inside the
        // class.
        return isSignalConnected(QMetaMethod::fromSignal(&SignalEmitter::one));
    }

signals:
    void none();
    void one(int value);
    void two(int value, const QString &text);
};
