/*
 * Gives the room pages their fonts, colours, field style and glyph icons, moves pages on and off a
 * page stack, and paints a few small controls. The style helpers read the current theme when they
 * are called, and the controls read it again in each paintEvent, so a repaint is enough to pick up
 * a new palette. The style sheet string and the icon are snapshots instead: their users have to
 * ask for them again after a theme change. A page handed to RoomPages::push is meant to leave
 * through RoomPages::close, which finds out from the page's parent how it was shown.
 */
#include "features/rooms/ui/room_page_parts.h"

#include "core/theme/text_style.h"
#include "design/theme/app_theme_context.h"

#include <QPainter>
#include <QPixmap>
#include <QStackedWidget>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {
constexpr AppIcon backIcon{0xe5c4};
} // namespace

namespace RoomPageStyle {

QFont sans(double size, int weight, double letterSpacing)
{
    return designFont(AppThemeContext::theme().fontFamily, size, weight, letterSpacing);
}

QFont mono(double size, int weight, double letterSpacing)
{
    QFont font = designFont(FontFamilies::robotoMono, size, weight, letterSpacing);
    // The family list gives Qt fallbacks to try in order, ending in the system's generic
    // monospace, so figures keep their column width when the first face is not installed.
    font.setFamilies({FontFamilies::robotoMono, u"RobotoMono"_s, u"monospace"_s});
    return font;
}

QFont dashboardSans(double size, int weight, double letterSpacing)
{
    // Only the size shrinks, 15 becomes 13.5; weight and letter spacing pass through unscaled.
    return sans(size * 0.9, weight, letterSpacing);
}

QFont dashboardMono(double size, int weight, double letterSpacing)
{
    return mono(size * 0.9, weight, letterSpacing);
}

QColor withAlpha(QColor color, double opacity)
{
    // Scales the alpha the colour already has instead of replacing it: 0.12 on an opaque colour
    // gives 0.12, on a half-transparent one 0.06. Keep the opacity within 0 to 1.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

QColor statusColor(RoomStatus status)
{
    const AppSemanticColors &c = colors();
    // There is no default case, so a compiler can point out a status added to the enum but not
    // here; a value outside the listed ones falls through to the secondary text colour.
    switch (status) {
    case RoomStatus::vacant:
        return c.roomVacant;
    case RoomStatus::occupied:
        return c.roomOccupied;
    case RoomStatus::reserved:
        return c.roomReserved;
    case RoomStatus::dirty:
        return c.roomDirty;
    case RoomStatus::maintenance:
        return c.roomMaintenance;
    }
    return c.textSecondary;
}

QString fieldStyle()
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // The border is 1px in both states, so gaining focus changes its colour without shifting the
    // text. The accent, %4, fills both the selection and the focus border.
    return uR"(QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 0px;
                 padding: 6px 8px; font-size: 14px; selection-background-color: %4; }
              QLineEdit:focus { border: 1px solid %4; })"_s
        .arg(c.surfaceElevated.name(), c.textPrimary.name(), c.border.name(), c.accent.name());
}

QIcon glyphIcon(AppIcon icon, const QColor &color)
{
    // 36 device pixels at a ratio of 2 make an 18 by 18 logical icon, which is why the glyph is
    // painted in logical coordinates below. The fill is needed because a new pixmap starts with
    // undefined contents.
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    AppIcons::paint(painter, icon, QRectF(0, 0, 18, 18), 17, color);
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace RoomPageStyle

namespace RoomPages {

void push(QWidget *from, QWidget *page)
{
    // The search begins with `from` itself, so a stack may be passed directly. A null `from` skips
    // the loop.
    for (QWidget *w = from; w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<QStackedWidget *>(w)) {
            page->setParent(stack);
            stack->addWidget(page);
            stack->setCurrentWidget(page);
            return;
        }
    }
    // Without a stack the page becomes a child covering the window as it is sized now. With a null
    // `from` it has no parent and opens as a window of its own. The show() is needed because
    // setParent hides a widget.
    QWidget *window = from ? from->window() : nullptr;
    page->setParent(window);
    if (window)
        page->setGeometry(window->rect());
    page->raise();
    page->show();
}

void close(QWidget *page)
{
    // removeWidget leaves the page alive and still a child of the stack, so it is deleted
    // separately below. The last page left becomes current, that is the one pushed latest, even if
    // the closed page was not on top.
    if (auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget())) {
        stack->removeWidget(page);
        if (stack->count() > 0)
            stack->setCurrentIndex(stack->count() - 1);
    } else {
        page->hide();
    }
    // Deletion waits for the event loop because the call may come from a handler of the page's own
    // button.
    page->deleteLater();
}

} // namespace RoomPages

RoomBackButton::RoomBackButton(QWidget *parent) : KitButton(parent)
{
    setText(u"BACK"_s);
    setObjectName(u"backButton"_s);
    setAccessibleName(u"Back"_s);
}

QSize RoomBackButton::sizeHint() const
{
    return {84, 34};
}

void RoomBackButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the centre of the 1px pen on pixel centres; on whole coordinates
    // antialiasing would smear the outline over two pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(hasFocus() || isHovered() ? c.accent : c.border, 1));
    p.setBrush(isHovered() ? c.surfaceElevated : c.surface);
    p.drawRoundedRect(box, 4, 4);
    AppIcons::paint(p, backIcon, QRectF(10, 0, 18, height()), 16, c.textPrimary);
    p.setPen(c.textPrimary);
    p.setFont(RoomPageStyle::mono(12, 700, 1.2));
    p.drawText(QRectF(32, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

RoomIconButton::RoomIconButton(AppIcon icon, const QString &accessibleName, QWidget *parent)
    : KitButton(parent), m_icon(icon)
{
    setAccessibleName(accessibleName);
}

QSize RoomIconButton::sizeHint() const
{
    return {34, 34};
}

void RoomIconButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isInteractive() && (isHovered() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(RoomPageStyle::withAlpha(c.accent, 0.12));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // A disabled button gets neither the hover plate nor the full tone.
    const QColor tone = isInteractive() ? c.textSecondary : RoomPageStyle::withAlpha(c.textSecondary, 0.35);
    AppIcons::paint(p, m_icon, QRectF(rect()), 20, tone);
}

RoomSpinner::RoomSpinner(int size, QWidget *parent)
    : QWidget(parent), m_turn(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    setAccessibleName(u"Loading"_s);
    // 0 and 360 degrees look the same, so the endless loop (-1) runs on without a visible jump,
    // one turn in 900 ms.
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_turn->start();
}

void RoomSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A tenth of the width, but at least 2: a spinner of 16 gets 2, one of 40 gets 4. Insetting
    // the box by the whole stroke keeps the round caps inside the widget.
    const double stroke = std::max(2.0, width() / 10.0);
    p.setPen(QPen(AppThemeContext::semanticColors().accent, stroke, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // drawArc counts in sixteenths of a degree, anticlockwise when positive, so the minus sign
    // makes the arc turn clockwise: 90 degrees gives -1440. The span of 270 degrees leaves a
    // quarter open.
    const int start = static_cast<int>(-m_turn->currentValue().toDouble() * 16);
    p.drawArc(box, start, 270 * 16);
}

RoomGlyph::RoomGlyph(AppIcon icon, double size, ColorRole role, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_role(role)
{
    // Leaves about 2 pixels around the glyph on each side; a fractional size is cut down, 17.5
    // gives 21.
    const int side = static_cast<int>(size + 4);
    setFixedSize(side, side);
}

void RoomGlyph::setRole(ColorRole role)
{
    m_role = role;
    update();
}

void RoomGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The role is a pointer to a member of the palette, resolved at each paint, so the glyph
    // stores no colour that could go stale.
    AppIcons::paint(p, m_icon, QRectF(rect()), m_size, AppThemeContext::semanticColors().*m_role);
}
