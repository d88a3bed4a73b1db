#include "design/icons/app_icons.h"

#include "core/theme/text_style.h"
#include "design/theme/app_fonts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace {

bool isGlyphText(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF; // the fonts' private-use points
    });
}

// An icon drawn as a label's text is a picture to a screen reader, not words: it reads by its
// accessible name when it has one, and as nothing otherwise (its glyph is a private-use
// character that means nothing read aloud).
QAccessibleInterface *glyphLabelInterface(const QString &, QObject *object)
{
    auto *label = qobject_cast<QLabel *>(object);
    if (!label || !isGlyphText(label->text()))
        return nullptr;
    return new QAccessibleWidget(label, QAccessible::Graphic);
}

// From the moment the library is loaded: a label's interface is made (and kept) as soon as
// anything asks for it, which may be while the label is being built.
void installGlyphLabelInterface()
{
    QAccessible::installFactory(glyphLabelInterface);
}
Q_CONSTRUCTOR_FUNCTION(installGlyphLabelInterface)

} // namespace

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
