/*
 * Paints the start-up splash from a single animated progress value. The animation moves that value
 * from 0 to 1, and the mark, the rule and the caption each derive their own fade from it in
 * paintEvent, so one repaint per tick keeps them in step. The version arrives separately, from a
 * zero timer, and the caption stays out of the picture until then.
 */
#include "app/splash_screen.h"

#include "core/theme/text_style.h"
#include "design/marks/kavrel_mark.h"
#include "design/theme/app_fonts.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int ControllerMs = 480;
constexpr double MarkSize = 50.4;
constexpr double RuleGap = 11.9;
constexpr double RuleWidth = 25.5;
constexpr double RuleHeight = 1.19;
constexpr double CaptionBottom = 34;

// The value of t through [begin, end] with the curve, as an interval of an animation controller.
double interval(double t, double begin, double end, QEasingCurve::Type curve)
{
    // Maps t to its share of the interval and clamps it outside. For 0.4 to 1.0, a t of 0.55 gives
    // 0.25, which the ease-out quad curve turns into 0.4375. The end must be greater than the
    // begin.
    const double local = std::clamp((t - begin) / (end - begin), 0.0, 1.0);
    return QEasingCurve(curve).valueForProgress(local);
}

QFont captionFont()
{
    return designFont(FontFamilies::robotoMono, 10.8, 500, 0.54);
}

} // namespace

SplashScreen::SplashScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"splash"_s);
    AppFonts::ensureLoaded();
    // The mark is painted by the splash itself, faded and scaled; the widget only lends its
    // drawing.
    m_mark = new KavrelMark(MarkSize, this);
    // The hidden mark sits in no layout, so it is sized by hand; paintEvent takes its measurements
    // from this size.
    m_mark->resize(m_mark->sizeHint());
    m_mark->hide();

    // The installed version is read once the splash is on screen.
    QTimer::singleShot(0, this, [this] {
        m_version = QCoreApplication::applicationVersion();
        update();
    });

    m_controller = new QVariantAnimation(this);
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    m_controller->setDuration(ControllerMs);
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        update();
    });
    // With animations off the final state is set directly, so the first paint already shows
    // everything in full.
    if (Motion::animationsEnabled())
        m_controller->start();
    else
        m_progress = 1.0;
}

double SplashScreen::markReveal() const
{
    return interval(m_progress, 0.0, 0.65, QEasingCurve::OutCubic);
}

double SplashScreen::captionFade() const
{
    return interval(m_progress, 0.4, 1.0, QEasingCurve::OutQuad);
}

QString SplashScreen::caption() const
{
    return u"v"_s + m_version + u"  ·  Kavrel"_s;
}

void SplashScreen::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), colors.surface);

    const double reveal = markReveal();
    const QSizeF markSize = m_mark->size();
    // Mark, gap and rule are centred as one column, which puts the mark slightly above the
    // window's middle.
    const double columnHeight = markSize.height() + RuleGap + RuleHeight;
    const double top = (height() - columnHeight) / 2;
    const QPointF markCentre(width() / 2.0, top + markSize.height() / 2);

    {
        // The buffer is allocated in device pixels and tagged with the ratio, so the mark stays
        // sharp on a scaled screen: at a ratio of 2, 50 logical pixels get 100 real ones.
        QPixmap mark(m_mark->size() * devicePixelRatioF());
        mark.setDevicePixelRatio(devicePixelRatioF());
        mark.fill(Qt::transparent);
        // Drawing children only leaves out the widget's window background, which would otherwise
        // fill the transparent buffer.
        m_mark->render(&mark, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.save();
        painter.setOpacity(reveal);
        // The origin moves to the mark's centre first, so the scaling from 0.94 to 1 grows it
        // evenly on all sides.
        painter.translate(markCentre);
        const double scale = 0.94 + 0.06 * reveal;
        painter.scale(scale, scale);
        painter.drawPixmap(QPointF(-markSize.width() / 2, -markSize.height() / 2), mark);
        painter.restore();
    }

    QColor rule = colors.accent;
    // The rule appears together with the mark but ends at 70 % of the accent's own opacity.
    rule.setAlphaF(rule.alphaF() * 0.7 * reveal);
    painter.fillRect(QRectF(width() / 2.0 - RuleWidth / 2, top + markSize.height() + RuleGap,
                            RuleWidth, RuleHeight),
                     rule);

    if (!m_version.isEmpty()) {
        const QFont font = captionFont();
        const QFontMetricsF metrics(font);
        painter.setOpacity(captionFade());
        painter.setFont(font);
        painter.setPen(colors.textSecondary);
        // Measured from the descent, so the lowest parts of the letters end 34 px above the bottom
        // edge.
        const double baseline = height() - CaptionBottom - metrics.descent();
        const double textWidth = metrics.horizontalAdvance(caption());
        painter.drawText(QPointF((width() - textWidth) / 2, baseline), caption());
    }
}
