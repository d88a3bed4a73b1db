#include "design/icons/app_icons.h"

#include "core/theme/text_style.h"
#include "design/theme/app_fonts.h"

#include <QPainter>

QFont AppIcons::font(AppIcon icon, qreal sizePx)
{
    AppFonts::ensureLoaded();
    QFont font = designFont(
        icon.outlined ? FontFamilies::materialIconsOutlined : FontFamilies::materialIcons, sizePx);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoFontMerging); // a missing glyph stays empty, never a box
    return font;
}

void AppIcons::paint(QPainter &painter, AppIcon icon, const QRectF &box, qreal size,
                     const QColor &color)
{
    if (icon.isNull())
        return;
    painter.save();
    painter.setFont(font(icon, size));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, QString(QChar(icon.codepoint)));
    painter.restore();
}
