#pragma once

#include "design/icons/app_icons.h"

#include <QColor>
#include <QWidget>

class FlatDialogButton;
class QVariantAnimation;

// A banner of the counter's alerts, 246.5 wide: an icon in a circle, a bold title, a line and a
// full-width button. Painted in one colour of the theme (set by the overlay). It comes in with an
// overshoot (fading in, sliding from `slideFrom`, growing from 0.9); a halo and a rock of the icon
// can be added for calls. Named for screen readers as "<title>, <line>".
class AlertBanner final : public QWidget
{
    Q_OBJECT
public:
    AlertBanner(AppIcon icon, const QString &buttonText, QPointF slideFrom, QWidget *parent);

    void setTexts(const QString &title, const QString &line);
    void setTone(QColor tone);
    // The bell's rock once and the halo pulsing behind the icon (waiter calls).
    void startCallMotion();

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString line() const { return m_line; }
    [[nodiscard]] QColor tone() const { return m_tone; }
    [[nodiscard]] FlatDialogButton *button() const { return m_button; }

    [[nodiscard]] QSize sizeHint() const override;

signals:
    void acknowledged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    QString m_title;
    QString m_line;
    QColor m_tone;
    QPointF m_slideFrom;
    FlatDialogButton *m_button;
    double m_appear = 1.0; // 0 .. 1 with overshoot
    double m_rock = 0.0;   // radians
    double m_halo = -1.0;  // 0 .. 1 while pulsing
};
