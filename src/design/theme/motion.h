#pragma once

#include <QEasingCurve>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

// Durations of the kit's transitions. Tests switch animation off, so every transition lands on
// its end state at once and what a widget shows can be read straight after an input.
class Motion final
{
public:
    [[nodiscard]] static bool animationsEnabled();
    static void setAnimationsEnabled(bool enabled);
    // The duration to use: ms, or 0 while animation is off.
    [[nodiscard]] static int duration(int ms);
};

// An animated value of a widget: retarget() starts a transition from what is shown now to the
// new target and repaints the widget on every step. T provides
// `T lerp(const T &other, double t) const`.
template <typename T> class Transition
{
public:
    Transition(QWidget *widget, const T &initial) : m_widget(widget), m_from(initial), m_to(initial)
    {
    }
    ~Transition()
    {
        if (m_animation)
            m_animation->stop();
    }
    Transition(const Transition &) = delete;
    Transition &operator=(const Transition &) = delete;

    void retarget(const T &target, int ms, QEasingCurve::Type easing = QEasingCurve::InOutQuad)
    {
        if (target == m_to)
            return;
        m_from = current();
        m_to = target;
        const int length = Motion::duration(ms);
        if (length <= 0) {
            if (m_animation)
                m_animation->stop();
            m_progress = 1.0;
            m_widget->update();
            return;
        }
        if (!m_animation) {
            m_animation = new QVariantAnimation(m_widget);
            m_animation->setStartValue(0.0);
            m_animation->setEndValue(1.0);
            QObject::connect(m_animation, &QVariantAnimation::valueChanged, m_widget,
                             [this](const QVariant &value) {
                                 m_progress = value.toDouble();
                                 m_widget->update();
                             });
        }
        m_animation->stop();
        m_animation->setDuration(length);
        m_animation->setEasingCurve(easing);
        m_progress = 0.0;
        m_animation->start();
    }

    // Jumps to the value without a transition (first layout, theme switch).
    void snap(const T &value)
    {
        if (m_animation)
            m_animation->stop();
        m_from = m_to = value;
        m_progress = 1.0;
        m_widget->update();
    }

    [[nodiscard]] T current() const
    {
        return m_progress >= 1.0 ? m_to : m_from.lerp(m_to, m_progress);
    }
    [[nodiscard]] const T &target() const { return m_to; }

private:
    QWidget *m_widget;
    QPointer<QVariantAnimation> m_animation;
    T m_from;
    T m_to;
    double m_progress = 1.0;
};

// A plain number that can be animated with Transition.
struct AnimatedReal
{
    double value = 0;
    [[nodiscard]] AnimatedReal lerp(const AnimatedReal &other, double t) const
    {
        return {value + (other.value - value) * t};
    }
    friend bool operator==(const AnimatedReal &, const AnimatedReal &) = default;
};
