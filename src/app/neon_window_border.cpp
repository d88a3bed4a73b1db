#include "app/neon_window_border.h"

#include "core/theme/theme_controller.h"
#include "design/theme/app_theme_context.h"

#include <QBoxLayout>
#include <QChildEvent>
#include <QEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// The frame's lines, laid over the whole parent and kept above its other children.
class BorderLines final : public QWidget
{
public:
    explicit BorderLines(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"neonWindowBorderLines"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        parent->installEventFilter(this);
        setGeometry(parent->rect());
        connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
                qOverload<>(&QWidget::update));
        raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize)
                setGeometry(parentWidget()->rect());
            else if (event->type() == QEvent::ChildAdded &&
                     static_cast<QChildEvent *>(event)->child() != this)
                raise();
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        const QColor cyan = QColor::fromRgb(0xFF22D3EE);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // The glow (cyan at 25 %, blur 16) falls outside the window where nothing shows it; a
        // faint halo inside the edge stands in for it.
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
    setObjectName(u"neonWindowBorder"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(child);
    drawOver(this);
}

QWidget *NeonWindowBorder::drawOver(QWidget *widget)
{
    return new BorderLines(widget);
}
