/*
 * Draws an icon tile, an upper-case title and an optional subtitle as one centred column, inside a
 * card in the full form. metrics() holds the sizes of both forms, and contentHeight adds them to
 * the wrapped text heights for the size hints and the painter alike. paintEvent then walks down
 * the same column with a running y, so a changed gap or a new row must go into both. Colours are
 * read while painting, which is why a theme change needs only a repaint.
 */
#include "design/widgets/scaled_empty_state.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/text_style.h"
#include "core/theme/theme_controller.h"
#include "design/theme/app_fonts.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_role.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace {
// Shared by measuring and drawing, so that the text wraps the same way in both.
constexpr int textFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
}

ScaledEmptyState::ScaledEmptyState(AppIcon icon, const QString &title, const QString &subtitle,
                                   bool compact, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_title(title), m_subtitle(subtitle), m_compact(compact)
{
    AppFonts::ensureLoaded();
    AccessibleRole::set(this, QAccessible::StaticText);
    setObjectName(u"emptyState"_s);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    updateAccessibleName();
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            qOverload<>(&QWidget::update));
}

void ScaledEmptyState::setContent(AppIcon icon, const QString &title, const QString &subtitle)
{
    // Setting the same content again costs no new layout pass or repaint.
    if (icon == m_icon && title == m_title && subtitle == m_subtitle)
        return;
    m_icon = icon;
    m_title = title;
    m_subtitle = subtitle;
    updateAccessibleName();
    updateGeometry();
    update();
}

void ScaledEmptyState::updateAccessibleName()
{
    // Without a subtitle the name is the title alone, with no trailing comma.
    setAccessibleName(m_subtitle.isEmpty() ? m_title : m_title + u", "_s + m_subtitle);
}

QColor ScaledEmptyState::tint()
{
    // Deep orange in the light theme, a paler orange on dark surfaces.
    return AppThemeContext::isDarkMode() ? QColor(0xFF, 0xB7, 0x4D) : QColor(0xE6, 0x5C, 0x00);
}

// The values follow the field order of Metrics, so a new field must be placed alike in both rows.
// The compact bar height of 0 lets the height sums add it without a branch.
ScaledEmptyState::Metrics ScaledEmptyState::metrics() const
{
    if (m_compact)
        return {240, 12, 40, 22, 11.5, 11, 8, 0};
    return {420, 28, 60, 30, 15, 13, 12, 3};
}

QFont ScaledEmptyState::titleFont() const
{
    return designFont(AppThemeContext::theme().fontFamily, metrics().titleSize, 700,
                      m_compact ? 1.2 : 2.0);
}

QFont ScaledEmptyState::subtitleFont() const
{
    return designFont(AppThemeContext::theme().fontFamily, metrics().subtitleSize, 400);
}

// In the full form 3 + 28 + 60 + 12 = 103 px lie above the title. The rule adds 12 + 2, a subtitle
// 7.2 and its own height, and the bottom padding 28. The 1e6 px high boxes leave the wrapped text
// free to grow downwards.
double ScaledEmptyState::contentHeight(double cardWidth) const
{
    const Metrics m = metrics();
    const double textWidth = cardWidth - 2 * m.padding;
    double h = m.barHeight + m.padding + m.iconTile + m.gap;
    const QFontMetricsF tm(titleFont());
    // Measured in capitals, as it is drawn: they are usually wider and may wrap sooner.
    h += tm.boundingRect(QRectF(0, 0, textWidth, 1e6), textFlags, m_title.toUpper()).height();
    if (!m_compact)
        h += m.gap + 2; // the short rule
    if (!m_subtitle.isEmpty()) {
        const QFontMetricsF sm(subtitleFont());
        h += m.gap * 0.6
             + sm.boundingRect(QRectF(0, 0, textWidth, 1e6), textFlags, m_subtitle).height();
    }
    return h + m.padding;
}

QSize ScaledEmptyState::sizeHint() const
{
    const double w = metrics().cardWidth;
    return QSize(qCeil(w), qCeil(contentHeight(w)));
}

QSize ScaledEmptyState::minimumSizeHint() const
{
    // This gives 116 px in the full form and 64 in the compact one, so the height below is worked
    // out at 160 px for both.
    const double w = metrics().iconTile + 2 * metrics().padding;
    return QSize(qCeil(w), qCeil(contentHeight(qMax(w, 160.0))));
}

int ScaledEmptyState::heightForWidth(int width) const
{
    // The card stops widening at cardWidth, so extra width does not change the height.
    return qCeil(contentHeight(qMin<double>(width, metrics().cardWidth)));
}

void ScaledEmptyState::paintEvent(QPaintEvent *)
{
    const Metrics m = metrics();
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    const QColor orange = tint();
    const double cardWidth = qMin<double>(width(), m.cardWidth);
    const double cardHeight = contentHeight(cardWidth);
    // When the widget is shorter than the content, the card stays at the top edge instead of
    // sliding above it, and the icon remains in view.
    const QRectF card((width() - cardWidth) / 2, qMax(0.0, (height() - cardHeight) / 2),
                      cardWidth, cardHeight);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_compact) {
        QPainterPath path;
        path.addRoundedRect(card, 14, 14);
        p.save();
        // The clip cuts the square ends of the top bar to the card's rounded corners. It is lifted
        // before the outline is drawn, as it would cut off the outer half of that line.
        p.setClipPath(path);
        p.fillPath(path, colors.surface);
        p.fillPath(path, withOpacity(orange, AppThemeContext::isDarkMode() ? 0.08 : 0.06));
        p.fillRect(QRectF(card.left(), card.top(), card.width(), m.barHeight), orange);
        p.restore();
        p.setPen(QPen(withOpacity(orange, 0.28), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }

    double y = card.top() + m.barHeight + m.padding;
    const QRectF tile(card.center().x() - m.iconTile / 2, y, m.iconTile, m.iconTile);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(orange, m_compact ? 0.12 : 0.16));
    p.drawRoundedRect(tile, m.iconTile * 0.26, m.iconTile * 0.26);
    AppIcons::paint(p, m_icon, tile, m.iconSize, orange);
    y += m.iconTile + m.gap;

    const double textLeft = card.left() + m.padding;
    const double textWidth = card.width() - 2 * m.padding;
    const QString title = m_title.toUpper();
    p.setFont(titleFont());
    p.setPen(m_compact ? colors.textSecondary : colors.textPrimary);
    QRectF titleBox(textLeft, y, textWidth, 1e6);
    // Only the measured height is used, to size the title's box and move y below it; left edge and
    // width stay those of the column.
    titleBox = p.boundingRect(titleBox, textFlags, title);
    p.drawText(QRectF(textLeft, y, textWidth, titleBox.height()), textFlags, title);
    y += titleBox.height();

    if (!m_compact) {
        y += m.gap;
        p.fillRect(QRectF(card.center().x() - 18, y, 36, 2), withOpacity(orange, 0.7));
        y += 2;
    }
    if (!m_subtitle.isEmpty()) {
        y += m.gap * 0.6;
        p.setFont(subtitleFont());
        p.setPen(colors.textSecondary);
        // The box runs down to the card's edge, so it takes in the bottom padding as well.
        p.drawText(QRectF(textLeft, y, textWidth, card.bottom() - y), textFlags, m_subtitle);
    }
}
