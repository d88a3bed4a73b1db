#pragma once

#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/theme/motion.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QTimer;

// One tile of the keypad: a digit, the point or the backspace key. The action fires on a release
// inside the tile; a long press on backspace runs its long-press action instead.
class KeypadKey final : public KitButton
{
    Q_OBJECT
public:
    KeypadKey(const QString &label, bool isBackspace, QWidget *parent = nullptr);

    void setOnLongPress(std::function<void()> action) { m_onLongPress = std::move(action); }
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] bool isBackspace() const { return m_backspace; }
    [[nodiscard]] QString accessibleLabel() const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QString m_label;
    bool m_backspace;
    bool m_longPressed = false;
    std::function<void()> m_onLongPress;
    QTimer *m_longPress = nullptr;
    Transition<ButtonLook> m_look;
    Transition<AnimatedReal> m_scale;
};

// The value box: the prefix, then the typed text (or "0" while nothing is typed).
class KeypadInputDisplay final : public QWidget
{
    Q_OBJECT
public:
    explicit KeypadInputDisplay(QWidget *parent = nullptr);
    void setShown(const QString &prefix, const QString &input);
    [[nodiscard]] QString shownText() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// The on-screen keypad: a number typed by mouse, touch or keyboard. Used for a cart line's
// quantity and for the payment dialog's amount tendered.
class ScaledNumericKeypadDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    // Completes with the confirmed number (at least 0, at most maxValue when one is given; an
    // empty entry confirms 0), or nothing when the keypad is left without confirming (Cancel,
    // Esc, the close button, a click beside it).
    static QCoro::Task<std::optional<double>>
    show(QWidget *context, QString title, double value, bool allowDecimal = false,
         std::optional<double> maxValue = std::nullopt,
         std::optional<QString> prefixText = std::nullopt);

    ScaledNumericKeypadDialog(const QString &title, double value, bool allowDecimal,
                              std::optional<double> maxValue, std::optional<QString> prefixText,
                              QWidget *parent = nullptr);

    // "12.50" -> "12.5", 12.0 -> "12", 0.05 -> "0.05".
    [[nodiscard]] static QString trimTrailingZeros(double value);

    [[nodiscard]] QString input() const { return m_input; }
    [[nodiscard]] QString shownText() const;
    // The entry read as a number; empty or unreadable reads 0.
    [[nodiscard]] double value() const;

    void tapDigit(const QString &key);
    void backspace();
    void clear();
    void confirm();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void redraw();

    QString m_input;
    bool m_allowDecimal;
    std::optional<double> m_maxValue;
    QString m_prefix;
    KeypadInputDisplay *m_display;
};
