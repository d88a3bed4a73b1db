/*
 * Paints a small alert card with an icon, two lines of text and one real button, and animates it.
 * Animations only write a number (m_appear, m_rock or m_halo) and ask for a repaint; paintEvent()
 * turns those numbers into opacity, position, scale, angle and halo. Their resting values draw a
 * still, complete banner, so nothing else is needed when motion is off. A click on the button
 * comes out as acknowledged().
 */
#include "features/qr_order/ui/alert_banner.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int BannerWidth = 247; // 246.5
constexpr int BannerPadding = 10;
constexpr int BannerIconBox = 34;
constexpr int BannerTextTop = BannerPadding;
constexpr int BannerTextHeight = 40;

} // namespace

AlertBanner::AlertBanner(AppIcon icon, const QString &buttonText, QPointF slideFrom,
                         QWidget *parent)
    : QWidget(parent), m_icon(icon), m_slideFrom(slideFrom)
{
    // The width is fixed and the height comes from sizeHint(), whose sum must match the margins
    // set below.
    setFixedWidth(BannerWidth);
    setFocusPolicy(Qt::NoFocus);
    m_button = new FlatDialogButton(buttonText, FlatDialogButton::Outlined, this);
    m_button->setObjectName(u"acknowledge"_s);
    m_button->setIcon(AppIcons::checkCircle);
    connect(m_button, &QAbstractButton::clicked, this, &AlertBanner::acknowledged);

    auto *column = new QVBoxLayout(this);
    // The top margin keeps the layout clear of the icon and text, which are painted and unknown to
    // it: 10 + 40 + 6 = 56 pixels.
    column->setContentsMargins(BannerPadding, BannerTextTop + BannerTextHeight + 6, BannerPadding, BannerPadding);
    column->addWidget(m_button);

    const int length = Motion::duration(320);
    if (length > 0) {
        // Set to 0 before the first paint, or the banner would flash in full before sliding in.
        // With a zero length it keeps its resting 1.
        m_appear = 0.0;
        auto *appear = new QVariantAnimation(this);
        appear->setStartValue(0.0);
        appear->setEndValue(1.0);
        appear->setDuration(length);
        appear->setEasingCurve(QEasingCurve::OutBack);
        connect(appear, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_appear = value.toDouble();
            update();
        });
        appear->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void AlertBanner::setTexts(const QString &title, const QString &line)
{
    m_title = title;
    m_line = line;
    setAccessibleName(title + u", "_s + line);
    update();
}

void AlertBanner::setTone(QColor tone)
{
    if (tone == m_tone)
        return;
    m_tone = tone;
    update();
}

// Meant to be called once per banner, because each call starts animations of its own.
void AlertBanner::startCallMotion()
{
    const int rockLength = Motion::duration(500);
    if (rockLength > 0) {
        auto *rock = new QVariantAnimation(this);
        // Easing bends the whole timeline, not each swing: with OutCubic the key at 0.5 is reached
        // after about a fifth of the time, so the icon jerks quickly and then settles.
        rock->setDuration(rockLength);
        rock->setEasingCurve(QEasingCurve::OutCubic);
        rock->setStartValue(0.0);
        rock->setKeyValueAt(0.25, -0.18);
        rock->setKeyValueAt(0.5, 0.18);
        rock->setKeyValueAt(0.75, -0.09);
        rock->setEndValue(0.0);
        connect(rock, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_rock = value.toDouble();
            update();
        });
        rock->start(QAbstractAnimation::DeleteWhenStopped);
    }
    const int haloLength = Motion::duration(1200);
    if (haloLength > 0) {
        auto *halo = new QVariantAnimation(this);
        halo->setDuration(haloLength);
        halo->setStartValue(0.0);
        halo->setKeyValueAt(0.5, 1.0);
        halo->setEndValue(0.0);
        // Loops without end; the animation is a child of the banner and goes with it.
        halo->setLoopCount(-1);
        connect(halo, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_halo = value.toDouble();
            update();
        });
        halo->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

QSize AlertBanner::sizeHint() const
{
    return {BannerWidth, BannerTextTop + BannerTextHeight + 6 + m_button->sizeHint().height() + BannerPadding};
}

void AlertBanner::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m_appear;
    // The entrance curve overshoots 1, so opacity has to be clamped, while position and scale use
    // the overshoot: t = 1.1 gives a scale of 1.01 and a shift a tenth of the way past the resting
    // place.
    p.setOpacity(std::clamp(t, 0.0, 1.0));
    p.translate(m_slideFrom * (1.0 - t));
    const QPointF centre = QRectF(rect()).center();
    const double scale = 0.9 + 0.1 * t;
    // Moving the origin to the centre and back makes the banner grow from its middle instead of
    // its top left corner.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);

    // Half a pixel in on each side, so that the outline is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = colors.surfaceElevated;
    p.setPen(QPen(m_tone, 1.2));
    p.setBrush(fill);
    p.drawRoundedRect(box, 10, 10);
    QColor tint = m_tone;
    // A second pass lays 12% of the tone over the elevated surface, so the card takes the alert's
    // colour and the text stays readable.
    tint.setAlphaF(0.12);
    p.setBrush(tint);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(box, 10, 10);

    const QPointF iconCentre(BannerPadding + BannerIconBox / 2.0, BannerTextTop + BannerTextHeight / 2.0);
    // Below 0 means no halo was started. While it runs, it fades as it widens: at 0.5 it is 33.15
    // across with an alpha of 0.08, and at 1 it is gone.
    if (m_halo >= 0) {
        const double across = 28.9 + (37.4 - 28.9) * m_halo;
        QColor halo = m_tone;
        halo.setAlphaF(0.16 * (1.0 - m_halo));
        p.setBrush(halo);
        p.drawEllipse(iconCentre, across / 2, across / 2);
    }
    QColor circle = m_tone;
    circle.setAlphaF(0.2);
    p.setBrush(circle);
    p.drawEllipse(iconCentre, BannerIconBox / 2.0 - 3, BannerIconBox / 2.0 - 3);
    p.save();
    p.translate(iconCentre);
    // The swing is kept in radians but the painter turns in degrees: 0.18 becomes about 10.3.
    p.rotate(m_rock * 180.0 / M_PI);
    AppIcons::paint(p, m_icon, QRectF(-BannerIconBox / 2.0, -BannerIconBox / 2.0, BannerIconBox, BannerIconBox), 17, m_tone);
    p.restore();

    // The text starts at 52 and gets what is left of the width: 247 - 20 - 34 - 8 = 185. Title and
    // line take one half of the height each, cut with an ellipsis when too long.
    const QRectF text(BannerPadding + BannerIconBox + 8, BannerTextTop, width() - 2 * BannerPadding - BannerIconBox - 8,
                      BannerTextHeight);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSizeF(font().pointSizeF() * 1.05);
    p.setFont(bold);
    p.setPen(colors.textPrimary);
    const QFontMetricsF boldMetrics(bold);
    p.drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
               boldMetrics.elidedText(m_title, Qt::ElideRight, text.width()));
    p.setFont(font());
    p.setPen(colors.textSecondary);
    p.drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font()).elidedText(m_line, Qt::ElideRight, text.width()));
}
