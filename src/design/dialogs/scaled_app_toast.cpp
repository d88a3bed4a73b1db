/*
 * Shows short messages as child widgets along the bottom of a host, which is the nearest marked
 * ancestor of the context or else its window. A toast places itself and fades in as it is
 * constructed; present() then arranges it among its neighbours and starts its timer, and leave()
 * fades it out and deletes it. Toasts with a Dismiss button have no timer and stack up, while the
 * others sit above that stack. laneOf() finds the free part of the bottom, and place() works out
 * position and size from it, so any change of host, stack or kept-clear widget ends in place().
 */
#include "design/dialogs/scaled_app_toast.h"

#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_role.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <algorithm>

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
constexpr auto stayWithAction = 8000ms; // long enough to reach for the button
constexpr double actionGap = 10.2;
constexpr double actionPadX = 10.2;
constexpr int actionHeight = 26;
// Used for fading in, for fading out, and as the wait before a leaving toast is deleted.
constexpr auto fade = 250ms;

// Names of dynamic properties, so a widget of any class can be marked without deriving from
// something special.
const char *const hostProperty = "kavrelToastHost";
const char *const keepClearProperty = "kavrelToastKeepClear";
// Narrower than this, a stretch beside the widgets kept clear does not take the toasts: its
// messages would wrap line by line beside their buttons.
constexpr int narrowestLane = 420;

// One scheduler for the whole program. While it is empty, schedule() uses QTimer.
ScaledAppToast::Scheduler &scheduler()
{
    static ScaledAppToast::Scheduler current;
    return current;
}

// The owner is the timer's context object, so QTimer drops the call if the owner is deleted first.
// A scheduler that was set decides this for itself, which is why the callbacks passed in also hold
// a QPointer.
void schedule(QObject *owner, std::chrono::milliseconds delay, std::function<void()> fn)
{
    if (scheduler()) {
        scheduler()(owner, delay, std::move(fn));
        return;
    }
    QTimer::singleShot(delay, owner, std::move(fn));
}

// Searches from the context outwards and starts with the context itself, so a marked panel wins
// over the window around it. A null context gives null, and the callers then show nothing.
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

// The toast's action: its label in the toast's own text colour, bold, in a thin rounded frame.
class ToastActionButton final : public QAbstractButton
{
public:
    ToastActionButton(const QString &label, ScaledAppToast *toast)
        : QAbstractButton(toast), m_toast(toast)
    {
        setObjectName(u"toastAction"_s);
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus); // the cashier's keyboard stays where it was
    }

    QFont labelFont() const
    {
        return designFont(AppThemeContext::theme().fontFamily, 11.7, 700, 0.6);
    }
    QSize sizeHint() const override
    {
        const int label = QFontMetrics(labelFont()).horizontalAdvance(text());
        // A label 50 wide gives a button of 70 by 26.
        return QSize(label + qRound(2 * actionPadX), actionHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = m_toast->textColor();
        painter.setPen(QPen(withOpacity(ink, underMouse() || isDown() ? 0.9 : 0.5), 1.0));
        painter.setBrush(isDown() ? withOpacity(ink, 0.15) : QColor(Qt::transparent));
        // The half-pixel inset puts the 1.0 pen on whole pixels and keeps it inside the button.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.setFont(labelFont());
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ScaledAppToast *m_toast;
};

// Lays the toasts out again when a widget they keep clear of shows, hides, moves or resizes.
class KeepClearWatch final : public QObject
{
public:
    using QObject::QObject;
    // One filter object serves all the widgets kept clear. The application is its parent and
    // deletes it.
    static KeepClearWatch *instance()
    {
        static auto *watch = new KeepClearWatch(QCoreApplication::instance());
        return watch;
    }
    // Set by the first keepClear(); until then events have no effect here.
    std::function<void(QWidget *)> restack;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            // Hosts can be nested, for example a marked panel in a window, and toasts may lie in
            // either, so the walk goes on past the first host it meets.
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && restack)
                for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
                    if (w->property(hostProperty).toBool() || w->isWindow())
                        restack(w);
            break;
        default:
            break;
        }
        // The watched widget still gets its event.
        return false;
    }
};

} // namespace

// Toasts shown from inside this widget stay within it instead of going to the window's bottom. The
// widget must not be null.
void ScaledAppToast::markAsHost(QWidget *widget)
{
    widget->setProperty(hostProperty, true);
}

// Null and repeated calls are ignored; the property serves both as that check and as the mark
// laneOf() looks for.
void ScaledAppToast::keepClear(QWidget *widget)
{
    if (!widget || widget->property(keepClearProperty).toBool())
        return;
    widget->setProperty(keepClearProperty, true);
    KeepClearWatch *watch = KeepClearWatch::instance();
    if (!watch->restack)
        watch->restack = [](QWidget *host) { restack(host); };
    widget->installEventFilter(watch);
}

// Works out where toasts may lie, in the host's coordinates. A host of 1000 by 600 with nothing to
// avoid gives left 14, width 973 and bottom 595. With a widget kept clear from x 700 to 899, the
// stretches are 14 to 686 and 914 to 986, and the first, 672 wide, is taken.
ScaledAppToast::Lane ScaledAppToast::laneOf(const QWidget *host)
{
    const int margin = qRound(sideMargin);
    Lane lane{margin, std::max(0, host->width() - qRound(2 * sideMargin)),
              host->height() - qRound(bottomGap)};
    QList<QRect> kept;
    for (const QWidget *widget : host->findChildren<QWidget *>()) {
        // isVisibleTo() asks whether the widget would be seen if the host were, so the result is
        // also right before the host itself is shown.
        if (!widget->property(keepClearProperty).toBool() || !widget->isVisibleTo(host) ||
            widget->width() <= 0 || widget->height() <= 0)
            continue;
        const QRect area(widget->mapTo(host, QPoint(0, 0)), widget->size());
        if (area.intersects(host->rect()))
            kept << area.intersected(host->rect());
    }
    if (kept.isEmpty())
        return lane;
    // The free stretches of the bottom between the widgets kept clear, each widget taken as the
    // column it stands in.
    std::sort(kept.begin(), kept.end(),
              [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
    // from is where the next free stretch can begin. widest starts at -1, so a result with no
    // stretch at all fails the width test below.
    int from = margin;
    Lane widest{0, -1, lane.bottom};
    const auto offer = [&](int left, int right) {
        if (right - left > widest.width)
            widest = {left, right - left, lane.bottom};
    };
    for (const QRect &area : kept) {
        offer(from, area.left() - margin);
        // The columns are sorted by their left edge alone, so an earlier one may reach further
        // right than a later one; the maximum keeps from from moving back. QRect::right() is the
        // last pixel inside, hence the 1.
        from = std::max(from, area.right() + 1 + margin);
    }
    offer(from, host->width() - margin);
    // A widget from x 300 to 699 in a host 1000 wide leaves 272 on either side, less than 420, so
    // the toasts go above it. On a narrow host the limit drops to the host's own lane width.
    if (widest.width >= std::min(narrowestLane, lane.width))
        return widest;
    // Nowhere beside them: above them, the host's width across.
    int top = lane.bottom;
    // The highest of the widgets decides: with its top at 540 the lane ends at 535.
    for (const QRect &area : kept)
        top = std::min(top, area.top() - qRound(bottomGap));
    lane.bottom = std::max(0, top);
    return lane;
}

// An empty function brings QTimer back.
void ScaledAppToast::setScheduler(Scheduler value)
{
    scheduler() = std::move(value);
}

// Returns null when there is no host. Otherwise the host owns the toast, which deletes itself
// after its time, so a caller that keeps the pointer needs a QPointer.
ScaledAppToast *ScaledAppToast::show(QWidget *context, const QString &message, ToastType type)
{
    QWidget *host = hostFor(context);
    if (!host)
        return nullptr;
    return present(new ScaledAppToast(host, message, type));
}

// As above, but with an action the toast stays 8 seconds instead of 2.
ScaledAppToast *ScaledAppToast::show(QWidget *context, const QString &message, ToastType type,
                                     const QString &actionLabel, std::function<void()> action)
{
    QWidget *host = hostFor(context);
    if (!host)
        return nullptr;
    return present(new ScaledAppToast(host, message, type, actionLabel, std::move(action)));
}

ScaledAppToast *ScaledAppToast::showUntilAnswered(QWidget *context, const QString &message,
                                                  ToastType type, const QString &actionLabel,
                                                  std::function<void()> action)
{
    QWidget *host = hostFor(context);
    if (!host)
        return nullptr;
    auto *toast = new ScaledAppToast(host, message, type, actionLabel, std::move(action));
    // The button has to exist before present(), which takes it as the sign to start no timer. It
    // needs its own show() because the toast is already visible, and place() runs again because
    // the text now has less room.
    toast->m_dismissButton = new ToastActionButton(u"Dismiss"_s, toast);
    toast->m_dismissButton->setObjectName(u"toastDismiss"_s);
    connect(toast->m_dismissButton, &QAbstractButton::clicked, toast, [toast] { toast->leave(); });
    toast->m_dismissButton->show();
    toast->place();
    return present(toast);
}

ScaledAppToast *ScaledAppToast::showUntilAnswered(QWidget *context, const QString &message,
                                                  ToastType type, const QString &actionLabel,
                                                  std::function<void()> action,
                                                  const QString &secondLabel,
                                                  std::function<void()> secondAction)
{
    QWidget *host = hostFor(context);
    if (!host)
        return nullptr;
    auto *toast = new ScaledAppToast(host, message, type, actionLabel, std::move(action));
    // With no second action there is no second button, and the toast is the same as from the
    // shorter overload.
    if (secondAction) {
        toast->m_secondAction = std::move(secondAction);
        toast->m_secondButton = new ToastActionButton(secondLabel, toast);
        toast->m_secondButton->setObjectName(u"toastSecondAction"_s);
        connect(toast->m_secondButton, &QAbstractButton::clicked, toast, [toast] {
            if (toast->m_leaving)
                return;
            // A copy, because the action may run long enough for the toast and its members to be
            // deleted. Leaving comes first, so another click meanwhile is stopped by the check
            // above.
            const std::function<void()> run = toast->m_secondAction;
            toast->leave();
            run();
        });
        toast->m_secondButton->show();
    }
    toast->m_dismissButton = new ToastActionButton(u"Dismiss"_s, toast);
    toast->m_dismissButton->setObjectName(u"toastDismiss"_s);
    connect(toast->m_dismissButton, &QAbstractButton::clicked, toast, [toast] { toast->leave(); });
    toast->m_dismissButton->show();
    toast->place();
    return present(toast);
}

ScaledAppToast *ScaledAppToast::present(ScaledAppToast *toast)
{
    // A dialog covers its window, so a toast shown from it sits at the window's bottom; it stays
    // there for its full time when the dialog closes (a "Saved" shown as the dialog finishes).
    if (auto *dialog = qobject_cast<QDialog *>(toast->parentWidget());
        dialog && dialog->parentWidget()) {
        // The toast is the connection's context, so nothing happens if it has gone before the
        // dialog finishes.
        connect(dialog, &QDialog::finished, toast, [toast, dialog] {
            if (QWidget *below = dialog->parentWidget())
                toast->moveTo(below->window());
        });
    }
    // A new toast that waits takes the lowest place, so the ones already there have to move up.
    restack(toast->parentWidget());
    if (toast->m_dismissButton)
        return toast; // waits for its answer
    QPointer<ScaledAppToast> guard(toast);
    schedule(toast, toast->m_actionButton ? stayWithAction : stay, [guard] {
        if (guard)
            guard->leave();
    });
    return toast;
}

ScaledAppToast::ScaledAppToast(QWidget *host, const QString &message, ToastType type,
                               const QString &actionLabel, std::function<void()> action)
    : QWidget(host), m_message(message), m_type(type), m_action(std::move(action)),
      m_presence(this, AnimatedReal{0})
{
    static quint64 shownSoFar = 0;
    // Counts across all hosts, so the order of age still holds after moveTo() brings a toast among
    // others.
    m_sequence = ++shownSoFar;
    setObjectName(u"toast"_s);
    if (m_action) {
        m_actionButton = new ToastActionButton(actionLabel, this);
        connect(m_actionButton, &QAbstractButton::clicked, this, [this] {
            if (m_leaving)
                return;
            const std::function<void()> run = m_action; // the toast may go while it runs
            leave();
            run();
        });
    } else {
        // With no action to click, the mouse reaches the widgets underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    AccessibleRole::set(this, QAccessible::AlertMessage); // before anything asks for the interface
    setAccessibleName(message);
    // The host's resize events come to eventFilter(), which places the toast again.
    host->installEventFilter(this);
    place();
    // Qualified because the static show() functions of this class hide the inherited one.
    QWidget::show();
    raise(); // the newest toast lies on top
    m_presence.retarget(AnimatedReal{1.0}, int(fade.count()), QEasingCurve::OutCubic);
    if (QAccessible::isActive()) { // screen readers announce it
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

// Hands the toast from one host to another. The filter moves with it, and both hosts are laid out
// again: the old one to close the gap, the new one to fit the toast in. setParent() hides a
// widget, hence the show() at the end.
void ScaledAppToast::moveTo(QWidget *host)
{
    if (host == parentWidget())
        return;
    QWidget *from = parentWidget();
    from->removeEventFilter(this);
    setParent(host);
    host->installEventFilter(this);
    restack(from);
    restack(host);
    QWidget::show();
    raise();
}

// Direct children only, so the toasts of a host nested inside this one are left alone.
void ScaledAppToast::restack(QWidget *host)
{
    for (ScaledAppToast *toast : host->findChildren<ScaledAppToast *>(Qt::FindDirectChildrenOnly))
        if (!toast->m_leaving) // a leaving toast fades where it was
            toast->place();
}

// How far above the lane's bottom this toast sits. Waiting toasts count only the newer waiting
// ones, so the newest is lowest; a toast on a timer counts them all. With waiting toasts A and
// then B, each 43 high, B is at 0, A at 43 + 5 = 48 and a timed toast at 96.
int ScaledAppToast::stackOffset(int width) const
{
    const bool waiting = m_dismissButton && !m_leaving;
    int offset = 0;
    for (const ScaledAppToast *other :
         parentWidget()->findChildren<ScaledAppToast *>(Qt::FindDirectChildrenOnly)) {
        if (other == this || !other->m_dismissButton || other->m_leaving)
            continue;
        if (waiting && other->m_sequence < m_sequence)
            continue;
        // Measured for the given width instead of read from the other toast's geometry, so the
        // order in which restack() visits the toasts does not matter.
        offset += other->heightFor(width) + qRound(bottomGap);
    }
    return offset;
}

// Runs once, whether the timer or a button asks for it. The hidden buttons still count in
// actionWidth(), so the message does not wrap anew while it fades.
void ScaledAppToast::leave()
{
    if (m_leaving)
        return;
    m_leaving = true;
    if (m_actionButton)
        m_actionButton->hide();
    if (m_secondButton)
        m_secondButton->hide();
    if (m_dismissButton)
        m_dismissButton->hide();
    // m_leaving is already set, so stackOffset() no longer counts this toast. Toasts without a
    // Dismiss button take no room in the stack, and nothing has to move for them.
    if (m_dismissButton && parentWidget())
        restack(parentWidget()); // the toasts above close up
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

// The width the buttons take from the text, with a gap of 10 for each: buttons of 70 and 60 take
// 150. place() uses the same sizes and gaps.
int ScaledAppToast::actionWidth() const
{
    int width = 0;
    for (const QAbstractButton *button : {m_actionButton, m_secondButton, m_dismissButton})
        if (button)
            width += button->sizeHint().width() + qRound(actionGap);
    return width;
}

int ScaledAppToast::heightFor(int width) const
{
    // At least 1, so that a very narrow host still gives a usable width for wrapping.
    const int textWidth = std::max(1, int(width - 2 * padX - iconSize - iconGap - actionWidth()));
    const QRect text =
        QFontMetrics(messageFont())
            .boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, m_message);
    // One line of text 15 high gives 15.3 + 17 = 32.3, rounded up to 33. With an action button the
    // content is at least 26, which gives 43.
    const double content =
        std::max<double>(text.height(), m_actionButton ? actionHeight : iconSize);
    return qCeil(std::max<double>(content, iconSize) + 2 * padY);
}

QSize ScaledAppToast::sizeHint() const
{
    const int width = parentWidget() ? laneOf(parentWidget()).width : 360;
    return QSize(width, heightFor(width));
}

// Needs a parent. In a host of 1000 by 600 with nothing kept clear, a toast 43 high and alone gets
// y = 595 - 43 = 552.
void ScaledAppToast::place()
{
    QWidget *host = parentWidget();
    const Lane lane = laneOf(host);
    const int width = lane.width;
    const int height = heightFor(width);
    setGeometry(lane.left, lane.bottom - stackOffset(width) - height, width, height);
    int right = width - qRound(padX);
    // Set from the right edge inwards, so they read action, second action, Dismiss. At a width of
    // 973 a first button of 70 runs from 891 to 961, and the next one ends at 881.
    for (QAbstractButton *button : {m_dismissButton, m_secondButton, m_actionButton}) {
        if (!button)
            continue;
        const QSize size = button->sizeHint();
        button->setGeometry(right - size.width(), (height - size.height()) / 2, size.width(),
                            size.height());
        right -= size.width() + qRound(actionGap);
    }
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

// A dark bar in both themes: near black over the light pages, and over the dark pages a raised
// surface a step lighter than the cards, so it stands out without glaring.
QColor ScaledAppToast::backgroundColor() const
{
    return AppThemeContext::isDarkMode() ? QColor::fromRgba(0xFF2B313B)
                                         : QColor::fromRgba(0xFF111827);
}

// Also the ink of the buttons, for their label and frame.
QColor ScaledAppToast::textColor() const
{
    return AppThemeContext::isDarkMode() ? AppThemeContext::semanticColors().textPrimary
                                         : QColor(Qt::white);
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
    // Information has no colour of its own and follows the text, so it changes with the theme; the
    // other three are the same in both.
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

    // The thin edge is chosen by the bar's lightness: a dark bar gets faint white, a light one
    // faint black.
    const QColor background = backgroundColor();
    const QColor edge = background.lightnessF() > 0.5 ? QColor(0, 0, 0, qRound(0.06 * 255))
                                                      : QColor(255, 255, 255, qRound(0.06 * 255));
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(background);
    painter.setPen(QPen(edge, 1.0));
    painter.drawRoundedRect(box, radius, radius);

    const QRectF iconBox(padX, (height() - iconSize) / 2, iconSize, iconSize);
    AppIcons::paint(painter, icon(), iconBox, iconSize, iconColor());
    // The same font and the same deductions as in heightFor(), so the text wraps here as it did
    // when the height was measured. Change both together, or lines may be cut off.
    const QRectF textBox(padX + iconSize + iconGap, padY,
                         width() - 2 * padX - iconSize - iconGap - actionWidth(),
                         height() - 2 * padY);
    painter.setFont(messageFont());
    painter.setPen(textColor());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, m_message);
}
