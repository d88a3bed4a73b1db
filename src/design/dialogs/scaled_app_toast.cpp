#include "design/dialogs/scaled_app_toast.h"

#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_role.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr double sideMargin = 13.6;
constexpr double bottomGap = 5.1;
constexpr double padX = 11.9;
constexpr double padY = 8.5;
constexpr double iconSize = 15.3;
constexpr double iconGap = 8.5;
constexpr double radius = 3.4;
constexpr auto stay = 2000ms;
constexpr auto fade = 250ms;

const char *const hostProperty = "kavrelToastHost";

ScaledAppToast::Scheduler &scheduler()
{
    static ScaledAppToast::Scheduler current;
    return current;
}

void schedule(QObject *owner, std::chrono::milliseconds delay, std::function<void()> fn)
{
    if (scheduler()) {
        scheduler()(owner, delay, std::move(fn));
        return;
    }
    QTimer::singleShot(delay, owner, std::move(fn));
}

QWidget *hostFor(QWidget *context)
{
    for (QWidget *w = context; w; w = w->parentWidget()) {
        if (w->property(hostProperty).toBool())
            return w;
        if (w->isWindow())
            return w;
    }
    return nullptr;
}

} // namespace

void ScaledAppToast::markAsHost(QWidget *widget)
{
    widget->setProperty(hostProperty, true);
}

void ScaledAppToast::setScheduler(Scheduler value)
{
    scheduler() = std::move(value);
}

ScaledAppToast *ScaledAppToast::show(QWidget *context, const QString &message, ToastType type)
{
    QWidget *host = hostFor(context);
    if (!host)
        return nullptr;
    auto *toast = new ScaledAppToast(host, message, type);
    // A dialog covers its window, so a toast shown from it sits at the window's bottom; it stays
    // there for its full time when the dialog closes (a "Saved" shown as the dialog finishes).
    if (auto *dialog = qobject_cast<QDialog *>(host); dialog && dialog->parentWidget()) {
        connect(dialog, &QDialog::finished, toast, [toast, dialog] {
            if (QWidget *below = dialog->parentWidget())
                toast->moveTo(below->window());
        });
    }
    QPointer<ScaledAppToast> guard(toast);
    schedule(toast, stay, [guard] {
        if (guard)
            guard->leave();
    });
    return toast;
}

ScaledAppToast::ScaledAppToast(QWidget *host, const QString &message, ToastType type)
    : QWidget(host), m_message(message), m_type(type), m_presence(this, AnimatedReal{0})
{
    setObjectName(u"toast"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibleRole::set(this, QAccessible::AlertMessage); // before anything asks for the interface
    setAccessibleName(message);
    host->installEventFilter(this);
    place();
    QWidget::show();
    raise(); // the newest toast lies on top
    m_presence.retarget(AnimatedReal{1.0}, int(fade.count()), QEasingCurve::OutCubic);
    if (QAccessible::isActive()) { // screen readers announce it
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void ScaledAppToast::moveTo(QWidget *host)
{
    if (host == parentWidget())
        return;
    parentWidget()->removeEventFilter(this);
    setParent(host);
    host->installEventFilter(this);
    place();
    QWidget::show();
    raise();
}

void ScaledAppToast::leave()
{
    if (m_leaving)
        return;
    m_leaving = true;
    m_presence.retarget(AnimatedReal{0.0}, int(fade.count()), QEasingCurve::InCubic);
    QPointer<ScaledAppToast> guard(this);
    schedule(this, fade, [guard] {
        if (guard)
            guard->deleteLater();
    });
}

bool ScaledAppToast::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

QFont ScaledAppToast::messageFont() const
{
    return designFont(AppThemeContext::theme().fontFamily, 11.7, 500, 0.18);
}

int ScaledAppToast::heightFor(int width) const
{
    const int textWidth = std::max(1, int(width - 2 * padX - iconSize - iconGap));
    const QRect text =
        QFontMetrics(messageFont())
            .boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, m_message);
    return qCeil(std::max<double>(text.height(), iconSize) + 2 * padY);
}

QSize ScaledAppToast::sizeHint() const
{
    const int width = parentWidget() ? parentWidget()->width() - qRound(2 * sideMargin) : 360;
    return QSize(width, heightFor(width));
}

void ScaledAppToast::place()
{
    QWidget *host = parentWidget();
    const int width = std::max(0, host->width() - qRound(2 * sideMargin));
    const int height = heightFor(width);
    setGeometry(qRound(sideMargin), host->height() - qRound(bottomGap) - height, width, height);
}

AppIcon ScaledAppToast::icon() const
{
    switch (m_type) {
    case ToastType::success:
        return AppIcons::checkCircle;
    case ToastType::error:
        return AppIcons::error;
    case ToastType::warning:
        return AppIcons::warning;
    case ToastType::info:
        break;
    }
    return AppIcons::infoOutline;
}

QColor ScaledAppToast::backgroundColor() const
{
    return AppThemeContext::isDarkMode() ? QColor(Qt::white) : QColor::fromRgba(0xFF111827);
}

QColor ScaledAppToast::textColor() const
{
    return AppThemeContext::isDarkMode() ? QColor(Qt::black) : QColor(Qt::white);
}

QColor ScaledAppToast::iconColor() const
{
    switch (m_type) {
    case ToastType::success:
        return QColor::fromRgba(0xFF4CAF50);
    case ToastType::error:
        return QColor::fromRgba(0xFFF44336);
    case ToastType::warning:
        return QColor::fromRgba(0xFFFF9800);
    case ToastType::info:
        break;
    }
    return withOpacity(textColor(), 0.8);
}

void ScaledAppToast::paintEvent(QPaintEvent *)
{
    const double presence = m_presence.current().value;
    if (presence <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(presence);
    // Slides up into place from 0.3 of its own height below.
    painter.translate(0, (1.0 - presence) * 0.3 * height());

    const QColor background = backgroundColor();
    const QColor edge = background.lightnessF() > 0.5 ? QColor(0, 0, 0, qRound(0.06 * 255))
                                                      : QColor(255, 255, 255, qRound(0.06 * 255));
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(background);
    painter.setPen(QPen(edge, 1.0));
    painter.drawRoundedRect(box, radius, radius);

    const QRectF iconBox(padX, (height() - iconSize) / 2, iconSize, iconSize);
    AppIcons::paint(painter, icon(), iconBox, iconSize, iconColor());
    const QRectF textBox(padX + iconSize + iconGap, padY, width() - 2 * padX - iconSize - iconGap,
                         height() - 2 * padY);
    painter.setFont(messageFont());
    painter.setPen(textColor());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, m_message);
}
