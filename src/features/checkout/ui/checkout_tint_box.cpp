/*
 * Paints a rounded panel from stored theme roles, resolving them to colours at each paint, while
 * shownFill() works out the blended colour for code that needs to know what the panel looks like
 * behind its content.
 */
#include "features/checkout/ui/checkout_tint_box.h"

#include "design/theme/app_theme_context.h"

#include <QPainter>

CheckoutTintBox::CheckoutTintBox(ColorRole fill, double fillOpacity, ColorRole border,
                                 double borderOpacity, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_fillOpacity(fillOpacity), m_border(border),
      m_borderOpacity(borderOpacity)
{
}

void CheckoutTintBox::setRoles(ColorRole fill, double fillOpacity, ColorRole border,
                               double borderOpacity)
{
    m_fill = fill;
    m_fillOpacity = fillOpacity;
    m_border = border;
    m_borderOpacity = borderOpacity;
    update();
}

QColor CheckoutTintBox::shownFill() const
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // A null role means no tint, so the plain surface shows through.
    if (!m_fill)
        return c.surface;
    return lerpColor(c.surface, c.*m_fill, m_fillOpacity);
}

void CheckoutTintBox::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_border ? QPen(withOpacity(c.*m_border, m_borderOpacity), 1) : Qt::NoPen);
    painter.setBrush(m_fill ? withOpacity(c.*m_fill, m_fillOpacity) : QColor(Qt::transparent));
    // The half-pixel inset keeps the 1 px border inside the widget: a 100 px wide box is outlined
    // from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}
