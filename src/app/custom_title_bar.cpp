/*
 * Draws and runs a window's title bar in place of the native one. Settings changes become the
 * bar's text and the window title, and one layout routine places the buttons and label again after
 * a resize, a theme change or new text. The maximised flag is never set by the toggle itself: an
 * event filter on the top-level window reports the real state, and the icon follows it. Mouse
 * handlers share the press and drag fields, which tell a click, a drag and a double click apart.
 */
#include "app/custom_title_bar.h"

#include "core/theme/theme_controller.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_role.h"
#include "features/settings/settings_service.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

constexpr double barHeight = 25.5;
constexpr double insetLeft = 12;
constexpr double iconSize = 17;
constexpr double iconGap = 6.8;
constexpr double buttonWidth = 34;
constexpr double lastButtonWidth = 42.5;

} // namespace

HoverButton::HoverButton(AppIcon icon, const QString &name, bool closeButton, bool last,
                         QWidget *parent)
    : KitButton(parent), m_icon(icon), m_name(name), m_close(closeButton), m_last(last),
      m_look(this, ButtonLook{})
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The look starts out as an empty ButtonLook; this call gives it the colours of the button's
    // first state.
    refreshState();
}

void HoverButton::setIcon(AppIcon icon)
{
    m_icon = icon;
    update();
}

QSize HoverButton::sizeHint() const
{
    // The widths round to 34 and, for the last button, 43. The bar uses only the width from here
    // and stretches each button to its own height.
    return QSize(qRound(m_last ? lastButtonWidth : buttonWidth), qRound(37.4));
}

// Works out the target look from the hover state and lets the transition lead there. Without the
// pointer the fill stays that of a default ButtonLook.
void HoverButton::refreshState()
{
    KitButton::refreshState();
    const bool hovered = isHovered();
    ButtonLook look;
    if (hovered)
        look.fill = m_close ? QColor::fromRgba(0xFFF44336)
                            : withOpacity(QColor::fromRgba(0xFF9E9E9E), 0.15);
    look.text = hovered && m_close ? QColor(Qt::white) : AppThemeContext::colorScheme().onSurface;
    m_look.retarget(look, 120);
}

void HoverButton::paintEvent(QPaintEvent *)
{
    const ButtonLook look = m_look.current();
    QPainter painter(this);
    painter.fillRect(rect(), look.fill);
    AppIcons::paint(painter, m_icon, rect(), 15.3, look.text);
}

CustomTitleBar::CustomTitleBar(QWidget *parent)
    : QWidget(parent), m_title(titleFor(QString(), QString())), m_label(new QLabel(this)),
      m_minimize(new HoverButton(AppIcons::remove, u"Minimise"_s, false, false, this)),
      m_maximize(new HoverButton(AppIcons::cropSquare, u"Maximise"_s, false, false, this)),
      m_close(new HoverButton(AppIcons::close, u"Close"_s, true, true, this))
{
    setObjectName(u"customTitleBar"_s);
    setFixedHeight(qRound(barHeight));
    // Qt no longer clears the background before painting, so paintEvent() has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    AccessibleRole::set(this, QAccessible::TitleBar);
    m_label->setObjectName(u"titleBarTitle"_s);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(designFont(AppThemeContext::theme().fontFamily, 11.7, 500, 0.18));
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents); // drags and double clicks pass
    m_minimize->setObjectName(u"titleBarMinimize"_s);
    m_maximize->setObjectName(u"titleBarMaximize"_s);
    m_close->setObjectName(u"titleBarClose"_s);
    connect(m_minimize, &KitButton::tapped, this, [this] { window()->showMinimized(); });
    connect(m_maximize, &KitButton::tapped, this, &CustomTitleBar::toggleMaximize);
    connect(m_close, &KitButton::tapped, this, [this] { window()->close(); });
    // The layout routine also reads the text colour again and repaints the bar, which is all a
    // theme change needs here.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &CustomTitleBar::layoutTitle);
    layoutTitle();
}

// Both values are trimmed first, so a name of spaces counts as none and the id is then ignored. "
// Cafe " with id "12" begins "Cafe (12) - ".
QString CustomTitleBar::titleFor(const QString &businessName, const QString &restaurantId)
{
    const QString name = businessName.trimmed();
    if (name.isEmpty())
        return u"Kavrel"_s;
    QString title = name;
    const QString id = restaurantId.trimmed();
    if (!id.isEmpty())
        title += u" ("_s + id + u')';
    return title + u" - Every Order Counted. Every Rupee Accounted"_s;
}

QString CustomTitleBar::windowTitleFor(const QString &businessName)
{
    const QString name = businessName.trimmed();
    return name.isEmpty() ? u"Kavrel"_s : name + u" | Kavrel"_s;
}

// The same lambda serves the record of this moment and later signals. The bar is the connection's
// context, so following ends when the bar is destroyed.
void CustomTitleBar::followSettings(SettingsService &settings)
{
    const auto show = [this](const AppSettings &record) {
        setBusinessDetails(record.businessName, record.restaurantId);
    };
    show(settings.getSettings());
    connect(&settings, &SettingsService::settingsChanged, this, show);
}

void CustomTitleBar::setBusinessDetails(const QString &businessName, const QString &restaurantId)
{
    m_title = titleFor(businessName, restaurantId);
    // window() is the topmost ancestor at this moment, so the bar must already sit in its window
    // for the title to reach it.
    window()->setWindowTitle(windowTitleFor(businessName));
    layoutTitle();
}

// Places the buttons from the right edge inwards and gives the label what is left. In a bar 800
// wide, close starts at 757, maximise at 723 and minimise at 689; the label starts at 36 and is
// 689 - 36 - 8 = 645 wide.
void CustomTitleBar::layoutTitle()
{
    int right = width();
    for (HoverButton *button : {m_close, m_maximize, m_minimize}) {
        const int w = button->sizeHint().width();
        right -= w;
        button->setGeometry(right, 0, w, height());
    }
    const int x = qRound(insetLeft + iconSize + iconGap);
    // In a very narrow bar the remainder goes below zero, so it is held at 0.
    m_label->setGeometry(x, 0, std::max(0, right - x - 8), height());
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, AppThemeContext::colorScheme().onSurface);
    m_label->setPalette(p);
    // Shortened from the full title each time, not from the label's text, so a wider bar shows the
    // cut words again. Screen readers get the full title below.
    m_label->setText(
        QFontMetrics(m_label->font()).elidedText(m_title, Qt::ElideRight, m_label->width()));
    m_label->setAccessibleName(m_title);
    setAccessibleName(m_title);
    update();
}

void CustomTitleBar::resizeEvent(QResizeEvent *)
{
    layoutTitle();
}

// By now the bar normally sits in its final window, which the constructor could not know.
void CustomTitleBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watchWindow();
}

// Keeps the event filter on the current top-level window. Calling it again for the same window
// does nothing; after the bar has moved to another window, the filter moves along.
void CustomTitleBar::watchWindow()
{
    QWidget *w = window();
    if (w == m_watched)
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = w;
    m_watched->installEventFilter(this);
    // The window may have been maximised before the filter was there to see it, so the flag is
    // read once here.
    setMaximizedFlag(w->isMaximized());
}

bool CustomTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched && event->type() == QEvent::WindowStateChange)
        setMaximizedFlag(m_watched->isMaximized());
    // The state change is only observed; the window still receives it.
    return QWidget::eventFilter(watched, event);
}

void CustomTitleBar::setMaximizedFlag(bool maximized)
{
    m_maximized = maximized;
    m_maximize->setIcon(maximized ? AppIcons::filterNone : AppIcons::cropSquare);
    m_maximize->setAccessibleName(maximized ? u"Restore"_s : u"Maximise"_s);
}

void CustomTitleBar::toggleMaximize()
{
    // The flag read below must belong to the window the bar is in now.
    watchWindow();
    QWidget *w = window();
    // The flag changes only when the window reports its new state.
    if (m_maximized) {
        w->showNormal();
        // Still invalid when the window was maximised without this method ever having stored a
        // size; showNormal() alone then decides the geometry.
        if (m_normalGeometry.isValid())
            w->setGeometry(m_normalGeometry);
        return;
    }
    // Stored before the resize below, which would otherwise make the full screen area the size to
    // restore.
    m_normalGeometry = w->geometry();
    // Without a window manager (Xvfb) nothing resizes a maximised window: do it here.
    if (QScreen *screen = w->screen())
        w->setGeometry(screen->availableGeometry());
    w->showMaximized();
}

void CustomTitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Nothing moves yet: handing the press to the window manager at once would swallow the
    // release, and with it the double click that maximises.
    m_pressed = true;
    m_dragging = false;
    m_pressPos = event->globalPosition().toPoint();
    // Measured from the frame's corner because move() places the frame. A press at (500, 210) on a
    // window at (400, 200) gives (100, 10); with the pointer at (530, 250) the window goes to
    // (430, 240).
    m_dragOffset = m_pressPos - window()->frameGeometry().topLeft();
    event->accept();
}

void CustomTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->globalPosition().toPoint();
    QWidget *w = window();
    if (!m_dragging) {
        // Small jitters during a click stay below Qt's drag distance and don't move the window.
        if ((at - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared before the window manager takes over, since the release may then never arrive
        // here. It is set again below only if the bar moves the window itself.
        m_pressed = false;
        // The window manager moves the window as with a native title bar; without one, follow
        // the pointer here.
        if (w->windowHandle() && w->windowHandle()->startSystemMove())
            return;
        // A maximised window stays where it is, and with the press cleared the rest of this drag
        // is ignored.
        if (w->isMaximized())
            return;
        m_pressed = true;
        m_dragging = true;
    }
    w->move(at - m_dragOffset);
}

void CustomTitleBar::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = false;
    m_dragging = false;
}

void CustomTitleBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt sends this event in place of the second press, so the movement that follows can't start a
    // drag.
    m_pressed = false;
    m_dragging = false;
    toggleMaximize();
}

void CustomTitleBar::paintEvent(QPaintEvent *)
{
    const bool dark = AppThemeContext::isDarkMode();
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeContext::colorScheme().surface);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF iconBox(insetLeft, (height() - iconSize) / 2, iconSize, iconSize);
    QPainterPath circle;
    circle.addEllipse(iconBox);
    painter.save();
    // The clip cuts the icon to a circle. It must be undone by restore(), or the line at the
    // bottom would be clipped away too.
    painter.setClipPath(circle);
    const QPixmap &icon = appIconPixmap(iconSize, devicePixelRatio());
    painter.drawPixmap(iconBox, icon, icon.rect());
    painter.restore();

    // The opacities become alpha 20 on dark (0.08 * 255 = 20.4) and 31 on light (30.6).
    const QColor rule =
        dark ? QColor(255, 255, 255, qRound(0.08 * 255)) : QColor(0, 0, 0, qRound(0.12 * 255));
    painter.fillRect(QRectF(0, height() - 1, width(), 1), rule);
}
