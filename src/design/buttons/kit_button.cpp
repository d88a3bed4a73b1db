/*
 * Gives the buttons built on it one rule: while isInteractive() is false, a click does nothing,
 * whether by mouse, keyboard or assistive tool. Input handlers stop early when the button is
 * inert; the rest goes to QAbstractButton, whose clicked signal passes one more guard before
 * tapped() and the stored callback run. Changes of hover, press, theme or enabled state call the
 * virtual refreshState(), where subclasses recompute their look. It also provides the accessible
 * interface, the elided label and the spinner that subclasses paint with.
 */
#include "design/buttons/kit_button.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/theme_controller.h"
#include "design/theme/motion.h"
#include "design/widgets/accessible_choice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

// QAccessibleWidget already carries the action interface; the press is guarded here.
class KitButtonAccessible final : public QAccessibleWidget
{
public:
    explicit KitButtonAccessible(KitButton *button) : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    [[nodiscard]] KitButton *button() const { return static_cast<KitButton *>(widget()); }

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // A name set on the widget wins; otherwise the button's own label is read, such as
            // EditIconButton's fixed word.
            const QString name = button()->accessibleName();
            return name.isEmpty() ? button()->accessibleLabel() : name;
        }
        return QAccessibleWidget::text(t);
    }

    [[nodiscard]] QAccessible::Role role() const override
    {
        switch (AccessibleChoice::kindOf(button())) {
        case AccessibleChoice::oneOf:
            return QAccessible::RadioButton;
        case AccessibleChoice::onOff:
            return QAccessible::CheckBox;
        case AccessibleChoice::none:
            break;
        }
        return QAccessible::Button;
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (AccessibleChoice::kindOf(button()) != AccessibleChoice::none) {
            s.checkable = true;
            s.checked = AccessibleChoice::isChosen(button());
        }
        // Follows isInteractive(), not isEnabled(): a FlatButton without an action is enabled as a
        // widget but reported as disabled.
        s.disabled = !button()->isInteractive();
        s.busy = button()->isBusy();
        s.pressed = button()->isDown();
        s.focusable = button()->focusPolicy() != Qt::NoFocus;
        if (button()->isOutOfView())
            s.offscreen = true;
        return s;
    }

    [[nodiscard]] QStringList actionNames() const override
    {
        return button()->isInteractive() ? QStringList{pressAction()} : QStringList{};
    }
    [[nodiscard]] QString localizedActionDescription(const QString &name) const override
    {
        return name == pressAction() ? u"Press"_s : QString();
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        // Asked again, since the button may have turned inert after its action names were read.
        if (name == pressAction() && button()->isInteractive())
            button()->click();
    }
};

QAccessibleInterface *kitButtonFactory(const QString &, QObject *object)
{
    // The cast also matches subclasses, so they need no factory of their own; null leaves other
    // objects to Qt's other factories.
    if (auto *button = qobject_cast<KitButton *>(object))
        return new KitButtonAccessible(button);
    return nullptr;
}

void installAccessibleFactory()
{
    // A static's initialiser runs once, so further buttons do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(kitButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

ButtonLook ButtonLook::lerp(const ButtonLook &other, double t) const
{
    // At t = 0.5 a border width going from 0 to 1.19 is 0.595.
    return {lerpColor(fill, other.fill, t), lerpColor(border, other.border, t),
            lerpColor(text, other.text, t), borderWidth + (other.borderWidth - borderWidth) * t};
}

QString elidedLabel(const QFont &font, const QString &text, double width)
{
    const QFontMetricsF metrics(font);
    // Half a pixel of tolerance: the size hint rounds the same measure up.
    if (metrics.horizontalAdvance(text) <= width + 0.5)
        return text;
    // Callers subtract padding and icon from the width, which can go below zero in a narrow
    // button.
    return metrics.elidedText(text, Qt::ElideRight, std::max(0.0, width));
}

KitButton::KitButton(QWidget *parent) : QAbstractButton(parent)
{
    installAccessibleFactory();
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // click() called from code or by an assistive tool skips the event handlers, so the check
        // is repeated here.
        if (!isInteractive())
            return;
        emit tapped();
        if (m_onTap)
            m_onTap();
    });
    // Looks depend on light or dark: recompute them when the theme switches.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            [this] { refreshState(); });
    updateCursor();
}

void KitButton::setHovered(bool hovered)
{
    // Entering an inert button counts as hover only if the subclass wants it; leaving clears the
    // flag either way.
    if (hovered && !isInteractive() && !hoverWhenInert())
        hovered = false;
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    refreshState();
}

void KitButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void KitButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void KitButton::mousePressEvent(QMouseEvent *event)
{
    if (!isInteractive()) {
        event->accept(); // swallowed: a click on an inert button reaches nothing behind it
        return;
    }
    QAbstractButton::mousePressEvent(event);
    refreshState();
}

void KitButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The button may have turned inert since the press: let it up without a click.
    if (!isInteractive()) {
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
    refreshState();
}

void KitButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!isInteractive()) {
        event->accept();
        return;
    }
    // Qt's default passes a double click on as another press, so two quick clicks run the action
    // twice.
    QAbstractButton::mouseDoubleClickEvent(event);
}

void KitButton::keyPressEvent(QKeyEvent *event)
{
    const bool activation = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                            event->key() == Qt::Key_Enter;
    // Accepted, so that the key does not travel on to the parent, where Enter could press a
    // dialog's default button.
    if (activation && !isInteractive()) {
        event->accept();
        return;
    }
    // Enter clicks at once, and auto-repeat does not click again while it is held; Space goes to
    // the base class, which clicks on release.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void KitButton::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !isInteractive()) {
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void KitButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        refreshState();
}

bool KitButton::hitButton(const QPoint &pos) const
{
    // The base class asks this before a press or release counts, so an inert button has no
    // clickable area.
    return isInteractive() && rect().contains(pos);
}

void KitButton::refreshState()
{
    updateCursor();
    update();
}

void KitButton::updateCursor()
{
    setCursor(isInteractive() ? Qt::PointingHandCursor : inertCursor());
}

void KitButton::notifyAccessibleState()
{
    if (!QAccessible::isActive())
        return;
    // These bits say which states may have changed, not their new values; those are read from
    // state(), so call this after the change.
    QAccessible::State changed;
    changed.disabled = true;
    changed.busy = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void KitButton::setSpinning(bool spinning)
{
    // With animations off none is created, and paintSpinner() draws a still arc.
    if (spinning && Motion::animationsEnabled()) {
        if (!m_spin) {
            m_spin = new QVariantAnimation(this);
            m_spin->setStartValue(0.0);
            m_spin->setEndValue(1.0);
            m_spin->setDuration(1000);
            m_spin->setLoopCount(-1);
            connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
        }
        if (m_spin->state() != QAbstractAnimation::Running)
            m_spin->start();
    } else if (m_spin) {
        m_spin->stop();
    }
}

void KitButton::paintSpinner(QPainter &painter, const QRectF &box, double stroke,
                             const QColor &color)
{
    const double phase = m_spin ? m_spin->currentValue().toDouble() : 0.0;
    const QRectF arc = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt angles are counter-clockwise in 1/16 degree; a 270-degree arc turning clockwise.
    const int start = int(-phase * 360.0 * 16) + 90 * 16;
    // Phase 0 starts at twelve o'clock; 0.25 gives -1440 + 1440 = 0, three o'clock, a quarter turn
    // clockwise.
    painter.drawArc(arc, start, -270 * 16);
    painter.restore();
}
