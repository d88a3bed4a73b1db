/*
 * Times a widget's tool tip with an event filter: entering starts a one-shot timer whose timeout
 * shows the tip, and leaving or pressing a mouse button stops the timer and hides it.
 */
#include "design/widgets/delayed_tool_tip.h"

#include <QEvent>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

namespace {

class ToolTipFilter final : public QObject
{
public:
    ToolTipFilter(QWidget *widget, std::chrono::milliseconds delay)
        : QObject(widget), m_widget(widget), m_timer(new QTimer(this))
    {
        m_timer->setSingleShot(true);
        m_timer->setInterval(delay);
        // Text and pointer are checked when the time is up, since either may have changed during
        // the wait. The position passed is 4 pixels below the widget's bottom edge.
        connect(m_timer, &QTimer::timeout, this, [this] {
            if (!m_widget->toolTip().isEmpty() && m_widget->underMouse())
                QToolTip::showText(m_widget->mapToGlobal(QPoint(0, m_widget->height() + 4)),
                                   m_widget->toolTip(), m_widget);
        });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ToolTip:
            return true; // the timer shows it
        case QEvent::Enter:
            m_timer->start();
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
            m_timer->stop();
            QToolTip::hideText();
            break;
        default:
            break;
        }
        // Everything but the tool tip event goes on to the widget, so a press still reaches it.
        return false;
    }

private:
    // Also the parent, which deletes this filter with itself.
    QWidget *m_widget;
    QTimer *m_timer;
};

} // namespace

void DelayedToolTip::install(QWidget *widget, std::chrono::milliseconds delay)
{
    widget->installEventFilter(new ToolTipFilter(widget, delay));
}
