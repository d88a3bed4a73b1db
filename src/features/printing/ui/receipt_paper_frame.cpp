#include "features/printing/ui/receipt_paper_frame.h"

#include "core/theme/app_semantic_colors.h"
#include "design/theme/app_theme_context.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int sideMargin = 16;
constexpr int topMargin = 18;
constexpr int bottomMargin = 30; // keeps the last line clear of the teeth
} // namespace

ReceiptPaperFrame::ReceiptPaperFrame(QWidget *child, std::optional<int> width, QWidget *parent)
    : QWidget(parent), m_child(child), m_width(width)
{
    setObjectName(QStringLiteral("receiptPaperFrame"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ShadowMargin + sideMargin, ShadowMargin + topMargin,
                               ShadowMargin + sideMargin, ShadowMargin + bottomMargin);
    column->setSpacing(0);
    column->addWidget(child);
    if (width)
        setFixedWidth(*width + 2 * ShadowMargin);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QRect ReceiptPaperFrame::sheetRect() const
{
    return rect().adjusted(ShadowMargin, ShadowMargin, -ShadowMargin, -ShadowMargin);
}

QPainterPath ReceiptPaperFrame::sheetPath() const
{
    const QRect sheet = sheetRect();
    return m_clipper.getClip(QSizeF(sheet.size())).translated(sheet.topLeft());
}

QColor ReceiptPaperFrame::paperColor()
{
    return AppSemanticColors::light().paperRaised;
}

QColor ReceiptPaperFrame::inkColor()
{
    return AppSemanticColors::light().ink;
}

void ReceiptPaperFrame::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setClipRect(event->rect());
    const QRect sheet = sheetRect();
    const qreal tooth = m_clipper.toothSize();
    // A soft shadow drawn as fading outlines: its cost follows the sheet's edge, not its area,
    // so a long receipt paints as fast as a short one.
    const double strength = AppThemeContext::isDarkMode() ? 0.30 : 0.10;
    const QRect shadowed = sheet.adjusted(0, 4, 0, 4 - qRound(tooth));
    for (int i = 1; i < ShadowMargin - 2; ++i) {
        const double fade = 1.0 - double(i) / (ShadowMargin - 2);
        painter.setPen(withOpacity(QColor(Qt::black), strength * fade * fade));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(shadowed.adjusted(-i, -i, i - 1, i - 1));
    }
    // The paper: a plain rectangle down to the teeth, then the torn strip with smooth edges.
    painter.fillRect(QRect(sheet.left(), sheet.top(), sheet.width(),
                           sheet.height() - qRound(tooth)),
                     paperColor());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paperColor());
    const QRectF strip(sheet.left(), sheet.bottom() + 1 - 2 * tooth, sheet.width(), 2 * tooth);
    painter.setClipRect(strip.toAlignedRect().intersected(event->rect()));
    painter.drawPath(sheetPath());
}
