/*
 * Draws and sizes a top-bar button, a view tab and a one-line scrolling notice. The button works
 * out a target look from its state and hands it to an easing transition, whose current value
 * painting reads; the tab has no transition and draws straight from its flags. The ticker joins
 * its entries into one string, decides in updateScroll whether that string has to move, and lets
 * an animation write the offset that painting subtracts. Sizes measured in one method are relied
 * on in another, so fonts and gaps have to be changed together.
 */
#include "features/tables/ui/table_dashboard_widgets.h"

#include "core/theme/text_style.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"

#include <QPainter>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

const QString tickerLabel = u"NEEDS ATTENTION"_s;
const QString allClear = u"ALL CLEAR — NOTHING NEEDS ATTENTION RIGHT NOW"_s;
const QString separator = u"   ▸   "_s;
constexpr double labelGap = 16;

// Shared by updateScroll and paintEvent: the loop distance is measured in this font, so drawing in
// another one would make the text jump at the end of each loop.
QFont tickerFont()
{
    return designFont(FontFamilies::outfit, 12, 600, 0.8);
}

} // namespace

// --- TableBarButton -----------------------------------------------------------------------------

TableBarButton::Look TableBarButton::Look::lerp(const Look &other, double t) const
{
    // A t of 0 gives this look and 1 the other; halfway into a press the offset is 0.5, so the
    // button sinks gradually.
    return {colors.lerp(other.colors, t), offset + (other.offset - offset) * t};
}

TableBarButton::TableBarButton(AppIcon icon, const QString &label, bool primary, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_primary(primary), m_look(this, Look{})
{
    setText(label);
    setObjectName(u"barButton_"_s + label);
    // Starts at the real look; with retarget here the button would ease in from the empty default
    // Look.
    m_look.snap(lookNow());
}

QSize TableBarButton::sizeHint() const
{
    const QFontMetrics metrics(designFont(FontFamilies::outfit, 13, 600));
    // The icon and its gap take 24 of the 54, which leaves 15 at each side: a 60-wide label gives
    // 114.
    return QSize(metrics.horizontalAdvance(text()) + 54, 38);
}

TableBarButton::Look TableBarButton::lookNow() const
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const bool dark = AppThemeContext::isDarkMode();
    const bool hover = isHovered() && isInteractive();
    Look look;
    if (m_primary) {
        look.colors.fill = hover ? withOpacity(c.accent, 0.9) : c.accent;
        look.colors.border = look.colors.fill;
        look.colors.text = c.onAccent;
    } else {
        look.colors.fill = dark ? (hover ? QColor(0x26, 0x2B, 0x36) : QColor(0x1A, 0x1E, 0x27))
                                : (hover ? QColor(0xF1, 0xEE, 0xE6) : QColor(0xFB, 0xFA, 0xF6));
        look.colors.border = dark ? QColor(0x33, 0x3A, 0x48) : QColor(0xE0, 0xDA, 0xCC);
        look.colors.text = dark ? (hover ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xE3, 0xE6, 0xEC))
                                : (hover ? QColor(0x10, 0x18, 0x2E) : QColor(0x2A, 0x33, 0x48));
    }
    look.colors.borderWidth = 1;
    if (!isInteractive()) {
        look.colors.fill = withOpacity(look.colors.fill, 0.45);
        look.colors.border = withOpacity(look.colors.border, 0.45);
        look.colors.text = withOpacity(look.colors.text, 0.45);
    }
    look.offset = isPressed() && isInteractive() ? 1 : 0;
    return look;
}

void TableBarButton::refreshState()
{
    KitButton::refreshState();
    m_look.retarget(lookNow(), 130, QEasingCurve::OutCubic);
}

void TableBarButton::paintEvent(QPaintEvent *)
{
    const Look look = m_look.current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box is two pixels shorter than the widget, which leaves room to sink: at height 38 it
    // spans 0.5 to 36.5, and 1.5 to 37.5 while pressed.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5 + look.offset, -0.5, -1.5 + look.offset);
    painter.setPen(QPen(look.colors.border, look.colors.borderWidth));
    painter.setBrush(look.colors.fill);
    painter.drawRoundedRect(box, 7, 7);
    const QFont font = designFont(FontFamilies::outfit, 13, 600);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const double start = box.center().x() - (textWidth + 24) / 2;
    AppIcons::paint(painter, m_icon, QRectF(start, box.top(), 18, box.height()), 17,
                    look.colors.text);
    painter.setPen(look.colors.text);
    painter.setFont(font);
    painter.drawText(QRectF(start + 24, box.top(), textWidth + 2, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- DashboardViewTab ---------------------------------------------------------------------------

DashboardViewTab::DashboardViewTab(const QString &label, QWidget *parent) : KitButton(parent)
{
    // One view of two: screen readers hear a checkable choice and which one is shown.
    AccessibleChoice::mark(this, AccessibleChoice::oneOf);
    AccessibleChoice::setChosen(this, false);
    setText(label);
    setObjectName(u"viewTab_"_s + label);
}

void DashboardViewTab::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    AccessibleChoice::setChosen(this, selected);
    update();
}

QSize DashboardViewTab::sizeHint() const
{
    // Measured at the selected weight of 800 even while unselected, so the tab keeps its width
    // when the selection moves.
    const QFontMetrics metrics(designFont(FontFamilies::outfit, 12.5, 800, 1.2));
    return QSize(metrics.horizontalAdvance(text()) + 32, 40);
}

void DashboardViewTab::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    QColor color = m_selected ? c.accent : c.inkMuted;
    if (!m_selected && isHovered())
        color = c.ink;
    painter.setPen(color);
    painter.setFont(designFont(FontFamilies::outfit, 12.5, m_selected ? 800 : 600, 1.2));
    painter.drawText(rect().adjusted(0, 0, 0, -3), Qt::AlignCenter, text());
    if (m_selected)
        painter.fillRect(QRect(8, height() - 3, width() - 16, 3), c.accent);
}

// --- AttentionTicker ----------------------------------------------------------------------------

AttentionTicker::AttentionTicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"attentionTicker"_s);
    setFixedHeight(36);
    // Fills in the all-clear text and the accessible name; m_text is still empty here, so the
    // early return in setEntries does not apply.
    setEntries({});
}

QSize AttentionTicker::sizeHint() const
{
    return QSize(600, 36);
}

void AttentionTicker::setEntries(const QStringList &entries)
{
    const bool clear = entries.isEmpty();
    const QString text = clear ? allClear : entries.join(separator);
    // The same entries again leave the animation alone; going on would restart the scroll from the
    // beginning. The flag is compared too, since an entry could read like the all-clear line.
    if (text == m_text && clear == m_allClear)
        return;
    m_text = text;
    m_allClear = clear;
    setAccessibleName(clear ? m_text : tickerLabel + u": "_s + m_text);
    updateScroll();
    update();
}

void AttentionTicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateScroll();
}

// Runs when the text or the width changes, as both decide whether the line fits. The all-clear
// line never scrolls, and with animations off a long line stands still and is cut at the lane's
// edge.
void AttentionTicker::updateScroll()
{
    const QFontMetricsF metrics(tickerFont());
    const double labelWidth = metrics.horizontalAdvance(tickerLabel) + 24 + labelGap;
    const double room = width() - labelWidth - 16;
    const double length = metrics.horizontalAdvance(m_text + separator);
    const bool scrolls = !m_allClear && metrics.horizontalAdvance(m_text) > room &&
                         Motion::animationsEnabled();
    if (!scrolls) {
        if (m_scroll)
            m_scroll->stop();
        // Without this, a short line that follows a long one would be drawn shifted to the left.
        m_offset = 0;
        return;
    }
    if (!m_scroll) {
        m_scroll = new QVariantAnimation(this);
        m_scroll->setLoopCount(-1);
        m_scroll->setStartValue(0.0);
        connect(m_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_offset = v.toDouble();
            update();
        });
    }
    // About 40 pixels a second, one full length per loop, then it starts over seamlessly.
    m_scroll->stop();
    // A length of 800 pixels takes 800 / 40 * 1000 = 20000 ms, so short and long texts move at the
    // same speed.
    m_scroll->setEndValue(length);
    m_scroll->setDuration(static_cast<int>(length / 40.0 * 1000));
    m_scroll->start();
}

void AttentionTicker::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), c.paperRaised);
    painter.fillRect(QRect(0, height() - 1, width(), 1), c.paperHairline);
    const QFont font = tickerFont();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    if (m_allClear) {
        painter.setPen(c.positive);
        painter.drawText(QRectF(rect()).adjusted(20, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         m_text);
        return;
    }
    const double labelWidth = metrics.horizontalAdvance(tickerLabel) + 24;
    const QRectF pill(12, 7, labelWidth, height() - 14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.negative);
    painter.drawRoundedRect(pill, 4, 4);
    painter.setPen(c.onAccent);
    painter.drawText(pill, Qt::AlignCenter, tickerLabel);

    const QRectF lane(pill.right() + labelGap, 0, width() - pill.right() - labelGap - 8, height());
    // Clipping starts only after the pill is drawn, and keeps the text sliding left from running
    // over it.
    painter.setClipRect(lane);
    painter.setPen(c.ink);
    // A second copy follows the first while scrolling: when the offset reaches the full length,
    // that copy stands where the first began, so the jump back to 0 is not seen.
    const QString line = m_scroll && m_scroll->state() == QAbstractAnimation::Running
                             ? m_text + separator + m_text
                             : m_text;
    const double width = metrics.horizontalAdvance(line) + 4;
    painter.drawText(QRectF(lane.left() - m_offset, 0, width, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, line);
}
