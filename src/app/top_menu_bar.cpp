/*
 * Builds the bar across the top of the home screen from cells that share one base for focus,
 * underline and fading, and keeps them in step with the settings, the current tab and the printer
 * watch. A settings change goes through rebuild, which stores the staff name, role and allowed
 * tabs, and remakes the tab cells only when their ids differ. The gated navigation coroutines
 * later read those stored values. Coroutines here guard the bar with a QPointer, since it can be
 * destroyed while they wait. An application-wide event filter adds the search shortcut.
 */
#include "app/top_menu_bar.h"

#include "app/bill_search_launcher.h"
#include "app/home_screen.h"
#include "app/new_order_action.h"
#include "app/scaled_switch_cashier_dialog.h"
#include "core/app/screen_sections.h"
#include "core/app/url_opener.h"
#include "core/exceptions/app_exception.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/marks/kavrel_mark.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/delayed_tool_tip.h"
#include "design/widgets/themed_label.h"
#include "features/account/auth_state.h"
#include "features/account/portal_handoff_endpoint.h"
#include "features/printing/default_printer_watch.h"
#include "features/printing/printer_manager.h"
#include "features/settings/settings_service.h"
#include "features/settings/ui/user_settings_screen.h"
#include "features/staff/nav_permission_options.h"
#include "features/staff/staff_dependencies.h"
#include "features/staff/ui/nav_access_gate.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon menuIcon{0xe5d2};
constexpr AppIcon searchIcon{0xe8b6};
constexpr AppIcon storefrontIcon{0xea12};
constexpr AppIcon openInNewIcon{0xe89e};

const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

// The colour is given as a member of the palette, so it names a role rather than one fixed value.
ThemedLabel *glyph(AppIcon icon, double size, QWidget *parent)
{
    auto *label = new ThemedLabel(QString(QChar(icon.codepoint)), &AppSemanticColors::inkMuted,
                                  parent);
    label->setFont(AppIcons::font(icon, size));
    label->setAlignment(Qt::AlignCenter);
    // Without this the label would be the widget under the pointer and would take the clicks meant
    // for its cell.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The "Ctrl K" key chip of the search cell.
class KeyChip final : public QWidget
{
public:
    explicit KeyChip(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // Leaves 6 on each side of the text: a text 30 wide gives a chip 42 wide. It measures with
        // the font that paintEvent draws with, so the two must stay the same.
        return QSize(QFontMetrics(chipFont()).horizontalAdvance(u"Ctrl K"_s) + 12, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, so that the 1-wide outline lies on whole pixels and is not
        // cut at the edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(colors().paperHairline, 1));
        p.setBrush(colors().paperRaised);
        p.drawRoundedRect(box, 4, 4);
        p.setFont(chipFont());
        p.setPen(colors().inkMuted);
        p.drawText(rect(), Qt::AlignCenter, u"Ctrl K"_s);
    }

private:
    static QFont chipFont()
    {
        QFont f;
        f.setPixelSize(10);
        f.setWeight(QFont::DemiBold);
        return f;
    }
};

// The switch has no default, so a compiler can warn when a role is added; the last return serves
// only values outside the four cases.
QColor barDotColor(StaffRole role)
{
    switch (role) {
    case StaffRole::manager:
        return colors().info;
    case StaffRole::cashier:
        return colors().success;
    case StaffRole::waiter:
        return colors().warning;
    case StaffRole::kitchenStaff:
        return colors().error;
    }
    return colors().info;
}

} // namespace

// ---------------------------------------------------------------------------------------------

InstrumentCell::InstrumentCell(QWidget *parent)
    : KitButton(parent), m_row(new QHBoxLayout(this)), m_underline(this, AnimatedReal{0})
{
    m_row->setContentsMargins(16, 0, 16, 0);
    m_row->setSpacing(0);
    // A cell without an action stays out of the Tab order; setAction turns focus on.
    setFocusPolicy(Qt::NoFocus);
    // The width is held to sizeHint, while the height fills the bar.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    DelayedToolTip::install(this);
    updateCursor();
}

// An empty function takes the action away, and with it the cell's place in the focus order. The
// refresh at the end works out cursor and underline again for the new state.
void InstrumentCell::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    setOnTap(m_action);
    setFocusPolicy(m_action ? Qt::StrongFocus : Qt::NoFocus);
    refreshState();
}

void InstrumentCell::setDivider(bool divider)
{
    m_divider = divider;
    update();
}

void InstrumentCell::setDimmed(bool dimmed)
{
    if (m_dimmed == dimmed)
        return;
    m_dimmed = dimmed;
    refreshState();
}

void InstrumentCell::setCompact(bool compact)
{
    m_compact = compact;
    // With a 17-wide icon as its only content, a compact cell is 43 wide and a normal one 49.
    const int side = compact ? 13 : 16;
    m_row->setContentsMargins(side, 0, side, 0);
    updateGeometry();
}

double InstrumentCell::shownOpacity() const
{
    // Hovering lifts the dimming, so an unselected tab shows at full strength under the pointer.
    return m_dimmed && !isHovered() ? 0.68 : 1.0;
}

QSize InstrumentCell::sizeHint() const
{
    const QSize inner = m_row->sizeHint();
    // The row's hint already contains the side margins. 24 is the least width, and 54 equals the
    // bar's fixed height.
    return QSize(std::max(inner.width(), 24), 54);
}

// Derives cursor, underline and fading from the state as it is now, not from what changed, so it
// can be called repeatedly and after any setter.
void InstrumentCell::refreshState()
{
    updateCursor();
    // Focus lights the underline only when it came from the keyboard; a click that leaves the
    // focus here does not.
    const bool lit = isInteractive() && (isHovered() || (hasFocus() && m_keyboardFocus));
    m_underline.retarget(AnimatedReal{lit ? 1.0 : 0.0}, 130, QEasingCurve::OutCubic);
    const double opacity = shownOpacity();
    if (opacity < 1.0) {
        // The effect is made when the cell is first dimmed and then kept, only switched off and
        // on. A cell that is never dimmed has none.
        if (!m_fade) {
            m_fade = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(m_fade);
        }
        m_fade->setOpacity(opacity);
        m_fade->setEnabled(true);
    } else if (m_fade) {
        m_fade->setEnabled(false);
    }
    update();
}

void InstrumentCell::focusInEvent(QFocusEvent *event)
{
    // Has to be set before refreshState reads it. Focus by Tab, Shift+Tab or a shortcut counts as
    // keyboard focus; with any other reason, such as a click, only hovering lights the underline.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason ||
                      event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    KitButton::focusInEvent(event);
    refreshState();
}

// m_keyboardFocus may keep its old value here: refreshState tests it only together with
// hasFocus(), and the next focusInEvent sets it anew.
void InstrumentCell::focusOutEvent(QFocusEvent *event)
{
    KitButton::focusOutEvent(event);
    refreshState();
}

void InstrumentCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_divider)
        p.fillRect(QRectF(0, 0, 1, height()), colors().paperHairline);
    const double strength = m_underline.current().value;
    if (strength > 0.001) {
        QColor accent = colors().accent;
        // Scales the accent's own alpha by the animated strength, so the line fades in and out
        // instead of switching.
        accent.setAlphaF(accent.alphaF() * strength);
        // The line stands 8.5 in from each side and 6.8 above the bottom: in a cell 54 high it
        // runs from y 45.5 to 47.2.
        const QRectF line(8.5, height() - 6.8 - 1.7, width() - 17.0, 1.7);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRoundedRect(line, 0.85, 0.85);
    }
}

// ---------------------------------------------------------------------------------------------

TopBarTabCell::TopBarTabCell(int tab, const QString &label, AppIcon icon, QWidget *parent)
    : InstrumentCell(parent), m_tab(tab), m_label(label), m_icon(icon),
      m_labelled(tab == NavPermissions::Tables || tab == NavPermissions::ActiveOrders),
      m_selection(this, AnimatedReal{0})
{
    setObjectName(u"tab%1"_s.arg(tab));
    setAccessibleName(label);
    AccessibleChoice::mark(this, AccessibleChoice::oneOf);
    setDivider(true);
    setCompact(!m_labelled);
    // Only the Tables and ActiveOrders tabs spell out their label; the others show just an icon
    // and give the label as a tooltip.
    if (!m_labelled)
        setToolTip(label);
}

// Selection shows in several ways: the dimming goes, the colour glides over 130 ms, and the label
// turns heavier at the next paint, because labelFont reads m_selected.
void TopBarTabCell::setSelected(bool selected)
{
    m_selected = selected;
    AccessibleChoice::setChosen(this, selected);
    setDimmed(!selected);
    m_selection.retarget(AnimatedReal{selected ? 1.0 : 0.0}, 130);
    update();
}

QFont TopBarTabCell::labelFont() const
{
    QFont f = font();
    f.setPixelSize(14); // 13.5
    f.setWeight(m_selected ? QFont::DemiBold : QFont::Medium);
    return f;
}

QSize TopBarTabCell::sizeHint() const
{
    // These are the margins that setCompact gives the base; the labelled case must also match the
    // 16 used in paintEvent.
    const int side = m_labelled ? 16 : 13;
    if (!m_labelled)
        return QSize(side * 2 + 29, 54);
    QFont bold = labelFont();
    // The label is measured in its heavier weight even while unselected, so selecting a tab does
    // not change its width and push its neighbours. A label 80 wide gives 32 + 15 + 7 + 80 = 134;
    // an icon-only tab is 26 + 29 = 55.
    bold.setWeight(QFont::DemiBold);
    const int text = QFontMetrics(bold).horizontalAdvance(m_label);
    return QSize(side * 2 + 15 + 7 + text, 54);
}

void TopBarTabCell::paintEvent(QPaintEvent *event)
{
    // The base draws divider and underline first. Its painter has ended when the call returns,
    // which is needed because a widget can have only one active painter at a time.
    InstrumentCell::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m_selection.current().value;
    const AppSemanticColors &c = colors();
    if (m_labelled) {
        // t follows the selection animation from 0 to 1, so icon and text pass gradually from the
        // muted ink to the full one.
        const QColor ink = lerpColor(c.inkMuted, c.ink, t);
        const int side = 16;
        const QRectF iconBox(side, 0, 15, height());
        AppIcons::paint(p, m_icon, iconBox, 14.45, ink);
        p.setFont(labelFont());
        p.setPen(ink);
        // 22 is the 15-wide icon plus the gap of 7, so at the hinted width this box is as wide as
        // the label in its heavier weight.
        p.drawText(QRectF(side + 15 + 7, 0, width() - side * 2 - 22, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, m_label);
        return;
    }
    const double d = 28.9;
    // Centred: in a cell of 55 by 54 the circle starts 13.05 from the left and 12.55 from the top.
    const QRectF circle((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    if (t > 0.001) {
        // Fill and outline both scale with t, so the circle fades in with the selection and is
        // skipped once it has faded out.
        p.setBrush(withOpacity(c.accent, 0.14 * t));
        p.setPen(QPen(withOpacity(c.accent, 0.45 * t), 1));
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    AppIcons::paint(p, m_icon, circle, 16.15, lerpColor(c.inkMuted, c.accent, t));
}

// ---------------------------------------------------------------------------------------------

PrinterStatusIcon::PrinterStatusIcon(QWidget *parent)
    : QWidget(parent), m_dot(colors().inkMuted), m_pulseController(new QVariantAnimation(this))
{
    setObjectName(u"printerStatusIcon"_s);
    setFixedSize(17, 17);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 0 -> 1 in 1600 ms and back, over and over.
    m_pulseController->setStartValue(0.0);
    m_pulseController->setKeyValueAt(0.5, 1.0);
    m_pulseController->setEndValue(0.0);
    m_pulseController->setDuration(3200);
    m_pulseController->setLoopCount(-1);
    connect(m_pulseController, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_t = v.toDouble();
        update();
    });
}

// A call that keeps pulse on leaves the running animation alone, so repeated status news does not
// restart the ring. Turning it off also puts m_t back to 0, where the next pulse begins.
void PrinterStatusIcon::setVisuals(QColor dot, double dotOpacity, bool pulse)
{
    m_dot = dot;
    m_dotOpacity = dotOpacity;
    m_pulse = pulse;
    if (pulse && m_pulseController->state() != QAbstractAnimation::Running)
        m_pulseController->start();
    if (!pulse && m_pulseController->state() == QAbstractAnimation::Running) {
        m_pulseController->stop();
        m_t = 0;
    }
    update();
}

void PrinterStatusIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppSemanticColors &c = colors();
    AppIcons::paint(p, AppIcons::print, QRectF(rect()), 16.15, c.inkMuted);
    const double d = 5.95;
    const QPointF centre(width() + 2 - d / 2.0, -2 + d / 2.0);
    if (m_pulse) {
        // The ring grows as it fades: at m_t 0 it is 5.95 wide with alpha 0.55, halfway 8.95 with
        // 0.35, and at 1 it is 11.95 with 0.15.
        const double ring = d + 6 * m_t;
        QColor edge = m_dot;
        edge.setAlphaF(std::max(0.0, 0.55 - 0.4 * m_t));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(edge, 0.935));
        p.drawEllipse(centre, ring / 2.0, ring / 2.0);
    }
    // The outline has the bar's own background colour, which sets the dot off from the printer
    // glyph beneath it.
    p.setPen(QPen(c.paperCard, 1.275));
    p.setBrush(withOpacity(m_dot, m_dotOpacity * m_dot.alphaF()));
    p.drawEllipse(centre, d / 2.0, d / 2.0);
}

// ---------------------------------------------------------------------------------------------

StaffAvatar::StaffAvatar(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"staffAvatar"_s);
    setFixedSize(30, 30);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Empty initials mean that no staff member is selected: rebuild passes them for the owner, and
// paintEvent then draws the storefront glyph. initialsFor gives at least "?", so a selected name
// does not end up with that glyph.
void StaffAvatar::set(const QString &initials, QColor dot)
{
    m_initials = initials;
    m_dot = dot;
    update();
}

void StaffAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppSemanticColors &c = colors();
    const double d = 25.5;
    const QRectF circle(0, (height() - d) / 2.0, d, d);
    QLinearGradient fill(circle.topLeft(), circle.bottomRight());
    fill.setColorAt(0, c.accent);
    fill.setColorAt(1, c.accentDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    if (m_initials.isEmpty()) {
        AppIcons::paint(p, storefrontIcon, circle, 13.6, c.onAccent);
    } else {
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::Black);
        p.setFont(f);
        p.setPen(c.onAccent);
        p.drawText(circle, Qt::AlignCenter, m_initials);
    }
    const double dot = 7.65;
    // The box reaches 2 to the right of the circle and 1 below it. With the circle ending at 25.5
    // and 27.75, the box ends at 27.5 and 28.75, so even with its outline it stays within the 30
    // by 30 widget.
    const QRectF dotBox(circle.right() + 2 - dot, circle.bottom() + 1 - dot, dot, dot);
    p.setPen(QPen(c.paperCard, 1.275));
    p.setBrush(m_dot);
    p.drawEllipse(dotBox);
}

// ---------------------------------------------------------------------------------------------

QString TopMenuBar::initialsFor(const QString &name)
{
    // Splits at runs of whitespace and uses only the first and last word: "front desk two" gives
    // "FT", "till" gives "T", and a blank name gives "?".
    const QStringList parts = name.trimmed().split(QRegularExpression(u"\\s+"_s),
                                                   Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return u"?"_s;
    if (parts.size() == 1)
        return parts.first().left(1).toUpper();
    return (parts.first().left(1) + parts.last().left(1)).toUpper();
}

// The cell comes back without an action and outside the bar's row; the caller supplies both, since
// the place in the row depends on when it is added.
InstrumentCell *TopMenuBar::iconCell(AppIcon icon, const QString &tip, bool divider, bool compact,
                                     const QString &objectName)
{
    auto *cell = new InstrumentCell(this);
    cell->setObjectName(objectName);
    cell->setDivider(divider);
    cell->setCompact(compact);
    cell->setToolTip(tip);
    cell->content()->addWidget(glyph(icon, 18, cell), 0, Qt::AlignVCenter);
    return cell;
}

// Cells join the row from left to right, so the order of these blocks is the order on screen.
// Without a printer service the bar makes a watch of its own and is its parent, so that watch is
// destroyed with the bar.
TopMenuBar::TopMenuBar(HomeScreen &home, QWidget *parent, Services services)
    : QWidget(parent), m_home(home),
      m_printerWatch(services.printer ? services.printer : new DefaultPrinterWatch(this))
{
    setObjectName(u"topMenuBar"_s);
    setFixedHeight(54); // 64 base units
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Left strip: menu, brand, tabs.
    m_menu = iconCell(menuIcon, QString(), false, true, u"menuCell"_s);
    m_menu->setAccessibleName(u"Menu"_s);
    m_menu->setAction([this] { m_home.openDrawer(); });
    row->addWidget(m_menu);

    // Gets no action, so it cannot take the focus.
    auto *brand = new InstrumentCell(this);
    brand->setObjectName(u"brandCell"_s);
    brand->setAccessibleName(u"Kavrel"_s);
    brand->setDivider(true);
    brand->content()->addWidget(new KavrelMark(19.8, brand), 0, Qt::AlignVCenter);
    row->addWidget(brand);

    // The one stretched item of the row: the tabs get the width that the other cells leave, and
    // inside a scroll area they cannot force the bar wider.
    m_tabScroll = new QScrollArea(this);
    m_tabScroll->setObjectName(u"tabStrip"_s);
    m_tabScroll->setFrameShape(QFrame::NoFrame);
    m_tabScroll->setWidgetResizable(true);
    m_tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabScroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget"
                               " { background: transparent; }"_s);
    auto *strip = new QWidget(m_tabScroll);
    m_tabRow = new QHBoxLayout(strip);
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(0);
    // Holds the tabs to the left; rebuild inserts its cells in front of it.
    m_tabRow->addStretch(1);
    m_tabScroll->setWidget(strip);
    row->addWidget(m_tabScroll, 1);

    // New Order.
    m_newOrderAction =
        new NewOrderAction(this, services.orders, services.repository, services.steps);
    m_newOrder = new FlatDialogButton(u"New Order"_s, FlatDialogButton::Primary, this);
    m_newOrder->setObjectName(u"newOrderButton"_s);
    m_newOrder->setFontSize(11.7);
    connect(m_newOrder, &KitButton::tapped, m_newOrderAction,
            [this] { m_newOrderAction->handleNewOrderTap(); });
    // While the action reports that it is running, the button takes no taps, so a second tap
    // cannot start it again.
    connect(m_newOrderAction, &NewOrderAction::runningChanged, m_newOrder,
            [this](bool running) { m_newOrder->setInteractive(!running); });
    row->addSpacing(8);
    row->addWidget(m_newOrder, 0, Qt::AlignVCenter);
    row->addSpacing(3);

    // Right strip.
    m_search = new InstrumentCell(this);
    m_search->setObjectName(u"searchCell"_s);
    m_search->setDivider(true);
    m_search->setCompact(true);
    m_search->setToolTip(u"Search bills"_s);
    m_search->setAccessibleName(u"Search bills"_s);
    m_search->content()->addWidget(glyph(searchIcon, 18, m_search), 0, Qt::AlignVCenter);
    m_search->content()->addSpacing(7);
    m_search->content()->addWidget(new KeyChip(m_search), 0, Qt::AlignVCenter);
    m_search->setAction([this] { openSearch(); });
    row->addWidget(m_search);

    m_printer = new InstrumentCell(this);
    m_printer->setObjectName(u"printerCell"_s);
    m_printer->setDivider(true);
    m_printer->setCompact(true);
    m_printer->setAccessibleName(u"Printer"_s);
    // Has the same size as the icon it stands in for until the printer state is loaded, so the
    // cell keeps its width when showPrinter swaps the two.
    m_printerPlaceholder = new QWidget(m_printer);
    m_printerPlaceholder->setFixedSize(17, 17);
    m_printerIcon = new PrinterStatusIcon(m_printer);
    m_printer->content()->addWidget(m_printerPlaceholder, 0, Qt::AlignVCenter);
    m_printer->content()->addWidget(m_printerIcon, 0, Qt::AlignVCenter);
    m_printer->setAction([this] { navigateToSettings(u"Printer"_s); });
    row->addWidget(m_printer);

    m_staff = new InstrumentCell(this);
    m_staff->setObjectName(u"staffCell"_s);
    m_staff->setDivider(true);
    m_avatar = new StaffAvatar(m_staff);
    m_staffName = new ThemedLabel(QString(), &AppSemanticColors::ink, m_staff);
    m_staffName->setObjectName(u"staffName"_s);
    m_staffName->setTextStyle(12, 700); // 11.7
    m_staffName->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_staff->content()->addWidget(m_avatar, 0, Qt::AlignVCenter);
    m_staff->content()->addSpacing(8);
    m_staff->content()->addWidget(m_staffName, 0, Qt::AlignVCenter);
    m_staff->setAction([this] { openSwitchStaff(); });
    row->addWidget(m_staff);

    m_portal = iconCell(openInNewIcon, u"Open web portal"_s, true, true, u"portalCell"_s);
    m_portal->setAccessibleName(u"Open web portal"_s);
    m_portal->setAction([this] { openWebViewPortal(); });
    row->addWidget(m_portal);

    m_signOut = iconCell(AppIcons::logout, u"Sign out"_s, true, true, u"signOutCell"_s);
    m_signOut->setAccessibleName(u"Sign out"_s);
    m_signOut->setAction([this] { confirmLogout(); });
    row->addWidget(m_signOut);

    SettingsService &settings = StaffDependencies::settings();
    connect(&settings, &SettingsService::settingsChanged, this, &TopMenuBar::rebuild);
    connect(&home, &HomeScreen::currentTabChanged, this, &TopMenuBar::markCurrent);
    connect(m_printerWatch, &DefaultPrinterWatch::changed, this, &TopMenuBar::showPrinter);
    // The signals connected above tell only of later changes, so the first state is read by hand
    // here.
    rebuild(settings.getSettings());
    showPrinter();
    // Set on the application, so the shortcut works whichever widget has the focus. It comes last,
    // when everything the filter uses has been built.
    qApp->installEventFilter(this);
}

TopMenuBar::~TopMenuBar()
{
    // Done before the members and child widgets are destroyed, so that no event reaches the filter
    // of a half-destroyed bar.
    qApp->removeEventFilter(this);
}

void TopMenuBar::rebuild(const AppSettings &settings)
{
    // The name, role and allowed tabs are stored on every run, even when the strip stays as it is,
    // because the access gate is asked with them later. An empty name means the owner.
    m_staffNameValue = settings.selectedCashier;
    const bool staffActive = !m_staffNameValue.isEmpty();
    m_role = settings.roleFor(m_staffNameValue);
    m_allowed = NavPermissions::allowedTabsFor(settings, m_staffNameValue);

    QList<NavPermissionOption> wanted;
    // Kitchen and Operations get no tab here. Settings gets one even when the staff member lacks
    // the permission, because its tap first asks the access gate.
    for (const NavPermissionOption &o : NavPermissions::visibleOptions()) {
        if (o.id == NavPermissions::Kitchen || o.id == NavPermissions::Operations)
            continue;
        if (m_allowed.contains(o.id) || o.id == NavPermissions::Settings)
            wanted.append(o);
    }
    QList<int> wantedIds;
    for (const NavPermissionOption &o : wanted)
        wantedIds.append(o.id);
    // The ids are compared in order. When they match, the cells stay, and with them their focus
    // and running animations; otherwise all of them are deleted and made anew.
    if (wantedIds != shownTabs()) {
        qDeleteAll(m_tabs);
        m_tabs.clear();
        int at = 0;
        for (const NavPermissionOption &o : wanted) {
            auto *cell = new TopBarTabCell(o.id, o.label, AppIcon{o.icon}, m_tabRow->parentWidget());
            const int tab = o.id;
            // Only Settings can be shown without permission, so only its tap takes the gated way;
            // the other tabs are here because they are allowed and go straight to the home screen.
            if (tab == NavPermissions::Settings)
                cell->setAction([this] { navigateToSettings(); });
            else
                cell->setAction([this, tab] { m_home.handleNavigation(tab); });
            // Counting from 0 keeps the cells in the order of wanted and ahead of the trailing
            // stretch: after three tabs the stretch is at index 3.
            m_tabRow->insertWidget(at++, cell);
            m_tabs.append(cell);
        }
    }
    // New cells start unselected, so the current tab has to be marked again after a remake.
    markCurrent(m_home.currentTab());

    if (staffActive) {
        m_avatar->set(initialsFor(m_staffNameValue), barDotColor(m_role));
        m_staffName->setText(m_staffNameValue);
        m_staff->setToolTip(staffRoleLabel(m_role));
    } else {
        m_avatar->set(QString(), colors().accent);
        m_staffName->setText(u"Owner"_s);
        m_staff->setToolTip(u"Full access"_s);
    }
    m_staff->setAccessibleName(m_staffName->text());
    // The width follows the name, so the layout has to ask for the size again.
    m_staff->updateGeometry();
}

// Answers the ids in the order of the strip, which rebuild relies on for its comparison.
QList<int> TopMenuBar::shownTabs() const
{
    QList<int> out;
    for (const TopBarTabCell *cell : m_tabs)
        out.append(cell->tab());
    return out;
}

// Answers null for a tab the strip does not show. The pointer holds only until rebuild next
// remakes the cells, so do not keep it.
TopBarTabCell *TopMenuBar::tabCell(int tab) const
{
    for (TopBarTabCell *cell : m_tabs)
        if (cell->tab() == tab)
            return cell;
    return nullptr;
}

QString TopMenuBar::staffLabel() const
{
    return m_staffName->text();
}

// A current tab without a cell, such as Kitchen, leaves all cells unselected.
void TopMenuBar::markCurrent(int tab)
{
    for (TopBarTabCell *cell : std::as_const(m_tabs))
        cell->setSelected(cell->tab() == tab);
}

void TopMenuBar::showPrinter()
{
    const bool loaded = m_printerWatch->isLoaded();
    m_printerPlaceholder->setVisible(!loaded);
    m_printerIcon->setVisible(loaded);
    if (!loaded) {
        m_printer->setToolTip(QString());
        return;
    }
    const AppSemanticColors &c = colors();
    PrinterStatus *status = m_printerWatch->status();
    // Without a profile or a status object there is nothing to report, so the dot is muted, at
    // 0.45 opacity and still.
    if (!m_printerWatch->profile() || !status) {
        m_printerIcon->setVisuals(c.inkMuted, 0.45, false);
        m_printer->setToolTip(u"No printer set up"_s);
        m_printer->setAccessibleName(u"No printer set up"_s);
        return;
    }
    // These starting values already describe the disconnected state, which is why its case below
    // only breaks.
    QColor dot = c.inkMuted;
    QString label = u"Disconnected"_s;
    bool pulse = false;
    switch (status->value().status) {
    case PrinterConnectionStatus::disconnected:
        break;
    case PrinterConnectionStatus::connecting:
    case PrinterConnectionStatus::reconnecting:
        dot = c.warning;
        label = u"Checking…"_s;
        break;
    case PrinterConnectionStatus::connected:
        dot = c.success;
        label = u"Connected"_s;
        break;
    // These are the only states that make the dot pulse; a printer still being checked shows a
    // still dot in the warning colour.
    case PrinterConnectionStatus::error:
    case PrinterConnectionStatus::unavailable:
        dot = c.error;
        label = u"Offline"_s;
        pulse = true;
        break;
    }
    m_printerIcon->setVisuals(dot, 1.0, pulse);
    m_printer->setToolTip(u"Printer — "_s + label);
    m_printer->setAccessibleName(u"Printer — "_s + label);
}

bool TopMenuBar::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+K / Meta+K anywhere: a fresh key-down only (a held key's repeats and the release do
    // nothing), and not while this bar's search is open.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers();
        if (key->key() == Qt::Key_K && !key->isAutoRepeat() &&
            (mods & (Qt::ControlModifier | Qt::MetaModifier)) && !m_searchOpen) {
            openSearch();
            // Swallows the key, so the focused widget does not act on it as well. While the search
            // is open the test above fails and the key goes on as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The callers do not await the task. A QCoro task runs at once up to its first suspension, so
// m_searchOpen is set before the caller goes on, and a second call returns straight away.
QCoro::Task<> TopMenuBar::openSearch()
{
    if (m_searchOpen)
        co_return;
    m_searchOpen = true;
    QPointer<TopMenuBar> self(this);
    try {
        QCoro::Task<> showing = BillSearchLauncher::show(this);
        co_await std::move(showing);
    } catch (...) {
        // No caller would receive the exception, so it is logged here. Catching it also lets the
        // code below clear m_searchOpen; left set, it would block every later search.
        qWarning().noquote() << u"Bill search failed: "_s +
                                    AppException::from(std::current_exception()).message();
    }
    if (self)
        m_searchOpen = false;
}

// Passes the gate the stored role, the permission and whether a staff member is selected, and
// switches tabs only after a yes. The Settings tab calls it without a section, the printer cell
// with "Printer".
QCoro::Task<> TopMenuBar::navigateToSettings(std::optional<QString> section)
{
    QPointer<TopMenuBar> self(this);
    const bool allowed = m_allowed.contains(NavPermissions::Settings);
    QCoro::Task<bool> gate =
        NavAccessGate::authorize(this, m_role, allowed, !m_staffNameValue.isEmpty(),
                                 u"Open Settings"_s, NavPermissions::Settings);
    const bool yes = co_await std::move(gate);
    // The bar can be destroyed while the gate waits for its answer, so self is checked before any
    // member is used again.
    if (!yes || !self)
        co_return;
    // The section is chosen before the tab is switched. If no settings screen is there, the jump
    // is skipped and the tab still opens.
    if (section) {
        if (UserSettingsScreen *screen = UserSettingsScreen::settingsKey())
            screen->jumpToSection(*section);
    }
    m_home.handleNavigation(NavPermissions::Settings);
}

// Called from the staff dialog's manage callback, as the strip has no Operations tab. It passes
// the same gate as Settings, with the Operations permission.
QCoro::Task<> TopMenuBar::navigateToOperations()
{
    QPointer<TopMenuBar> self(this);
    const bool allowed = m_allowed.contains(NavPermissions::Operations);
    QCoro::Task<bool> gate =
        NavAccessGate::authorize(this, m_role, allowed, !m_staffNameValue.isEmpty(),
                                 u"Open Operations"_s, NavPermissions::Operations);
    const bool yes = co_await std::move(gate);
    if (!yes || !self)
        co_return;
    // The section is looked up by name; the handle or its jump function may be missing, and then
    // the tab opens without a jump.
    if (const auto handle = ScreenSections::find(QString::fromLatin1(ScreenSections::Operations));
        handle && handle->jumpToSection)
        handle->jumpToSection(u"Staff"_s);
    m_home.handleNavigation(NavPermissions::Operations);
}

QCoro::Task<> TopMenuBar::openSwitchStaff()
{
    QPointer<TopMenuBar> self(this);
    // Holds the guarded pointer instead of this, so a call that comes after the bar is gone does
    // nothing.
    const ScaledSwitchCashierDialog::ManageStaff manage = [self] {
        if (self)
            self->navigateToOperations();
    };
    QCoro::Task<> showing = ScaledSwitchCashierDialog::show(this, manage);
    co_await std::move(showing);
}

QCoro::Task<> TopMenuBar::openWebViewPortal()
{
    QPointer<TopMenuBar> self(this);
    try {
        QCoro::Task<QString> asking = PortalHandoffEndpoint::instance().createPortalHandoffCode();
        const QString code = co_await std::move(asking);
        // If the bar went away during the request, the code is dropped and nothing is opened.
        if (!self)
            co_return;
        const QUrl url =
            PortalHandoffEndpoint::handoffUrl(PortalHandoffEndpoint::portalAddress(), code);
        // An invalid address or a failed opening is thrown, so that it ends in the same toast as a
        // failed request for the code.
        if (!url.isValid() || !UrlOpener::open(url))
            throw AppException(QString::fromLatin1(PortalHandoffEndpoint::FallbackMessage));
    } catch (...) {
        if (self)
            ScaledAppToast::show(self, AppException::from(std::current_exception()).message(),
                                 ToastType::error);
    }
}

QCoro::Task<> TopMenuBar::confirmLogout()
{
    QPointer<TopMenuBar> self(this);
    QCoro::Task<MessageBoxResult> asking = KavrelMessageBox::show(
        this, u"Sign out?"_s, u"Sign Out"_s, MessageBoxButtons::yesNo,
        u"You will need to sign in again to use this device. Your staff and settings will stay "
        "saved."_s);
    const MessageBoxResult answer = co_await std::move(asking);
    // Any answer but yes leaves the user signed in. The check of self also covers m_home, which is
    // reached through the bar.
    if (answer != MessageBoxResult::yes || !self)
        co_return;
    try {
        QCoro::Task<> leaving = m_home.auth().logout();
        co_await std::move(leaving);
    } catch (...) {
        // The toast needs the bar as its context, and the bar may be gone by the time the logout
        // fails; the error is then dropped.
        if (self)
            ScaledAppToast::show(self, AppException::from(std::current_exception()).message(),
                                 ToastType::error);
    }
}

void TopMenuBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), colors().paperCard);
}
