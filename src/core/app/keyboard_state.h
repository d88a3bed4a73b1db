#pragma once

#include <QObject>
#include <QSet>

// The set of keys the application believes are held down. A key-release can be lost (focus moves
// to another window mid-press, an error interrupts a handler); resynchronize() then brings the set
// back in line with the operating system, so shortcuts never see a phantom held key.
class KeyboardState final : public QObject
{
    Q_OBJECT
public:
    static KeyboardState &instance(); // watches the application's key events

    explicit KeyboardState(QObject *parent = nullptr);

    [[nodiscard]] const QSet<int> &pressedKeys() const { return m_pressed; }
    // Keeps only the modifier keys the operating system reports as held; other keys cannot be
    // queried and are dropped (a key still held sends its next auto-repeat press).
    void resynchronize();
    // Where the held modifiers are asked; tests put their own in place.
    void setModifierQuery(std::function<Qt::KeyboardModifiers()> query);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QSet<int> m_pressed;
    std::function<Qt::KeyboardModifiers()> m_modifierQuery;
};

// Installs the process-wide error hook: every error or fatal message of the framework first
// resynchronises the keyboard state, then goes to the handler that was installed before (if any).
void installFrameworkErrorHook();
