/*
 * Draws the strip along the top of a dialog and keeps its title cut to the room there is. The
 * whole title stays in m_title while the label holds a copy cut to fit, so a new title or a new
 * width runs layoutTitle() again from the whole text. The bar paints the icon and its bottom
 * border itself; the label and the close button are child widgets. A tap on the close button goes
 * out as closeRequested(), and the closing is left to whoever listens.
 */
#include "design/dialogs/kavrel_dialog_title_bar.h"

#include "design/dialogs/dialog_title_bar_close_button.h"
#include "design/theme/app_fonts.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"

#include <QPainter>
#include <QtMath>

#include <map>

using namespace Qt::StringLiterals;

namespace {
constexpr double barHeight = 30.6;
constexpr double insetLeft = 15.3;
constexpr double iconSize = 15.3;
constexpr double iconGap = 8.5;
constexpr double titleStopsBeforeRight = 47.6;
} // namespace

const QPixmap &appIconPixmap(double size, double devicePixelRatio)
{
    // Scaled once per size from the smallest picture that is large enough: decoding and
    // scaling the whole 512-pixel icon costs more than any paint it appears in. Used from the
    // UI thread only.
    static std::map<int, QPixmap> scaled;
    // The key is the size in device pixels, rounded up: 15.3 at a ratio of 1.25 gives 19.125, so
    // 20. A std::map leaves its entries in place as it grows, so a reference handed out earlier
    // stays valid.
    const int pixels = std::max(1, qCeil(size * devicePixelRatio));
    auto it = scaled.find(pixels);
    if (it == scaled.end()) {
        AppFonts::ensureLoaded(); // registers the resources, the icons among them
        const QImage source(pixels <= 64 ? u":/kavrel/icon/app_icon_64.png"_s
                                         : u":/kavrel/icon/app_icon.png"_s);
        it = scaled
                 .emplace(pixels, QPixmap::fromImage(source.scaled(
                                      pixels, pixels, Qt::KeepAspectRatio,
                                      Qt::SmoothTransformation)))
                 .first;
    }
    return it->second;
}

KavrelDialogTitleBar::KavrelDialogTitleBar(const QString &title, QWidget *parent)
    : QWidget(parent), m_title(title),
      m_label(new ThemedLabel(QString(), &AppSemanticColors::textPrimary, this)),
      m_close(new DialogTitleBarCloseButton(this))
{
    setObjectName(u"dialogTitleBar"_s);
    setFixedHeight(qRound(barHeight));
    m_label->setObjectName(u"dialogTitle"_s);
    m_label->setTextStyle(11.7, 600, 0.135);
    // Screen readers get the whole title even when the shown one is cut.
    m_label->setAccessibleName(title);
    connect(m_close, &KitButton::tapped, this, &KavrelDialogTitleBar::closeRequested);
    layoutTitle();
}

void KavrelDialogTitleBar::setTitle(const QString &title)
{
    m_title = title;
    m_label->setAccessibleName(title);
    layoutTitle();
}

QString KavrelDialogTitleBar::shownTitle() const
{
    return m_label->text();
}

void KavrelDialogTitleBar::resizeEvent(QResizeEvent *)
{
    layoutTitle();
}

void KavrelDialogTitleBar::layoutTitle()
{
    // The label is sized before its text is set, because the text is cut to the label's width. At
    // a width of 391, x is 39 and right is 391 - 48 = 343, which leaves 304 for the title.
    const int x = qRound(insetLeft + iconSize + iconGap);
    const int right = width() - qRound(titleStopsBeforeRight);
    m_label->setGeometry(x, 0, std::max(0, right - x), height());
    m_label->setText(elidedText(m_title, m_label->font(), m_label->width()));
    m_close->move(width() - m_close->width(), 0);
    m_close->raise();
}

QString KavrelDialogTitleBar::elidedText(const QString &text, const QFont &font, int width)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, width));
}

void KavrelDialogTitleBar::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF iconBox(insetLeft, (height() - iconSize) / 2, iconSize, iconSize);
    const QPixmap &icon = appIconPixmap(iconSize, devicePixelRatio());
    painter.drawPixmap(iconBox, icon, icon.rect());
    painter.setPen(QPen(c.border, 0.85));
    // Half the pen's width above the bottom edge, so the whole stroke stays inside the widget: at
    // height 31 it covers 30.15 to 31.
    const double y = height() - 0.425;
    painter.drawLine(QPointF(0, y), QPointF(width(), y));
}
