#include "app/neon_window_border.h"

#include "core/theme/theme_controller.h"
#include "design/theme/app_theme_context.h"

#include <QBoxLayout>
#include <QChildEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

class BorderLines final : public QWidget
{
public:
    explicit BorderLines(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor cyan = QColor::fromRgb(0xFF22D3EE);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // The glow (cyan at 25 %, blur 16) falls outside the window and is not seen; a faint
        // inner halo stands in for it along the edge.
        painter.setPen(QPen(withOpacity(cyan, 0.10), 2.0));
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
        painter.setPen(QPen(withOpacity(cyan, 0.85), 0.68));
        painter.drawRect(QRectF(rect()).adjusted(0.34, 0.34, -0.34, -0.34));
        const QColor inner = AppThemeContext::isDarkMode()
                                 ? QColor(255, 255, 255, qRound(0.08 * 255))
                                 : QColor(0, 0, 0, qRound(0.12 * 255));
        painter.setPen(QPen(inner, 0.51));
        painter.drawRect(QRectF(rect()).adjusted(0.935, 0.935, -0.935, -0.935));
    }
};

} // namespace

NeonWindowBorder::NeonWindowBorder(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child)
{
    m_lines = new BorderLines(this);
    setObjectName(u"neonWindowBorder"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(child);
    m_lines->raise();
    connect(&ThemeController::instance(), &ThemeController::themeChanged, m_lines,
            qOverload<>(&QWidget::update));
}

void NeonWindowBorder::resizeEvent(QResizeEvent *)
{
    m_lines->setGeometry(rect());
    m_lines->raise();
}

void NeonWindowBorder::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->added() && m_lines && event->child() != m_lines)
        m_lines->raise();
}
