#include "features/printing/ui/receipt_paper_frame.h"

#include "core/theme/app_semantic_colors.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/soft_shadow.h"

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

void ReceiptPaperFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect sheet = sheetRect();
    const QColor shadow = withOpacity(QColor(Qt::black), AppThemeContext::isDarkMode() ? 0.45 : 0.16);
    paintSoftShadow(painter, QRectF(sheet).adjusted(2, 2, -2, -8), shadow, QPointF(0, 4), 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paperColor());
    painter.drawPath(sheetPath());
}
