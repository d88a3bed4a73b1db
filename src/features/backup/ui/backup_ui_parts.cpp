/*
 * Paints the small tinted pieces of the backup screens and builds their text labels. A colour is
 * held as a role, a pointer to a member of the semantic colours, and is looked up at each paint,
 * so a repaint after a theme change shows the new colour. The setters store a value and ask for a
 * repaint; the drawing itself happens in the paint events.
 */
#include "features/backup/ui/backup_ui_parts.h"

#include "design/theme/app_theme_context.h"

#include <QPainter>

namespace BackupUi {

IconTile::IconTile(AppIcon icon, ThemedLabel::ColorRole role, int size, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_role(role)
{
    setFixedSize(size, size);
}

void IconTile::setColorRole(ThemedLabel::ColorRole role)
{
    m_role = role;
    update();
}

void IconTile::setPulse(double value)
{
    m_pulse = value;
    update();
}

void IconTile::paintEvent(QPaintEvent *)
{
    const QColor color = AppThemeContext::semanticColors().*m_role;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withOpacity(color, borderOpacity()), 1));
    p.setBrush(withOpacity(color, fillOpacity()));
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole border inside the
    // widget instead of clipping its outer half.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The corner scales with the tile: 40 px wide gives a radius of 10.
    p.drawRoundedRect(box, width() / 4.0, width() / 4.0);
    AppIcons::paint(p, m_icon, box, width() * 0.55, color);
}

TintedBox::TintedBox(ThemedLabel::ColorRole role, QWidget *parent) : QWidget(parent), m_role(role)
{
}

void TintedBox::paintEvent(QPaintEvent *)
{
    const QColor color = AppThemeContext::semanticColors().*m_role;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withOpacity(color, 0.35), 1));
    p.setBrush(withOpacity(color, 0.08));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

ThemedLabel *text(const QString &text, ThemedLabel::ColorRole role, double size, int weight,
                  QWidget *parent, const QString &name)
{
    auto *label = new ThemedLabel(text, role, parent);
    label->setTextStyle(size, weight);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

} // namespace BackupUi
