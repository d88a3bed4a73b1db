/*
 * Shows the staff list of this device and lets it be changed. The page keeps copies of the staff
 * settings and is built again from them after a change, so its widgets are short-lived. A click
 * starts a coroutine that asks for a PIN or a switch, may open a dialog, checks the settings once
 * more and then saves, which reloads the page. Each wait can outlast the page, hence the guarded
 * pointers checked after it. The dialogs write no settings: they hand their answer to the shell
 * around them, and the page applies it.
 */
#include "features/staff/ui/staff_section.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/text_style.h"
#include "core/theme/theme_controller.h"
#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/popup_menu.h"
#include "design/widgets/themed_label.h"
#include "features/settings/settings_service.h"
#include "features/staff/nav_permission_options.h"
#include "features/staff/staff_dependencies.h"
#include "features/staff/ui/pin_dialogs.h"
#include "features/staff/ui/staff_switch_service.h"
#include "models/app_settings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Looked up again on each call, so a paint that runs after a theme change gets the new colours.
const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

QFont uiFont(qreal size, int weight = 400)
{
    return designFont(AppThemeContext::theme().fontFamily, size, weight);
}

constexpr AppIcon GroupIcon{0xe7ef};
constexpr AppIcon RosetteIcon{0xea23}; // workspace_premium
constexpr AppIcon PointOfSaleIcon{0xf17e};
constexpr AppIcon MoreIcon{0xe5d4};
constexpr AppIcon DeleteIcon{0xe872};
constexpr AppIcon EditIcon{0xe3c9};
constexpr AppIcon CheckIcon{0xe5ca};
constexpr AppIcon CheckCircleIcon{0xe86c};
constexpr AppIcon CircleIcon{0xe836};

// The order here is also the order of the role dropdown in the ledger and of the chips in the add
// dialog.
const QList<StaffRole> AllRoles = {StaffRole::manager, StaffRole::cashier, StaffRole::waiter,
                                   StaffRole::kitchenStaff};

// Plain functions, because Avatar, StatusChip and LinkButton keep a function pointer for their
// colour and call it at each paint. A stored QColor would keep the tone of the theme it was made
// under.
QColor accentTone() { return colors().accent; }
QColor infoTone() { return colors().info; }

// Draws a glyph into a pixmap sharp on scaled screens: the pixmap has size times dpr real pixels,
// and its ratio is set before painting so that the drawing code still works in logical units. A 16
// px icon at ratio 2 gives a 32 x 32 pixmap painted as 16 x 16. The colour is baked in, so a new
// theme needs a new pixmap.
QPixmap iconPixmap(AppIcon icon, int size, const QColor &color, qreal dpr)
{
    QPixmap pix(QSize(size, size) * dpr);
    pix.setDevicePixelRatio(dpr);
    // A new QPixmap has undefined contents; without this fill, leftovers could show around the
    // glyph.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    AppIcons::paint(p, icon, QRectF(0, 0, size, size), size - 2, color);
    return pix;
}

// A rounded square with the initials (or an icon) in a colour on a tint of it.
class Avatar final : public QWidget
{
public:
    Avatar(QString text, AppIcon icon, QColor (*tone)(), int size, bool solid, QWidget *parent)
        : QWidget(parent), m_text(std::move(text)), m_icon(icon), m_tone(tone), m_solid(solid)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Asked at paint time and not in the constructor, so the avatar follows the theme without
        // being rebuilt.
        const QColor tone = m_tone();
        p.setPen(Qt::NoPen);
        p.setBrush(m_solid ? tone : withOpacity(tone, 0.14));
        p.drawRoundedRect(QRectF(rect()), 7, 7);
        const QColor fg = m_solid ? colors().onAccent : tone;
        // The icon wins over the text: with an icon set, m_text is not drawn. Sizes scale with the
        // widget, so a 44 px avatar gets an icon of 24.2, and a 32 px one gets initials of 11.52.
        if (!m_icon.isNull()) {
            AppIcons::paint(p, m_icon, QRectF(rect()), width() * 0.55, fg);
            return;
        }
        p.setFont(uiFont(width() * 0.36, 700));
        p.setPen(fg);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    AppIcon m_icon;
    QColor (*m_tone)();
    bool m_solid;
};

// A card on the paper colour with a hairline outline.
class Card final : public QWidget
{
public:
    explicit Card(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colors().paperHairline, 1));
        p.setBrush(colors().paperCard);
        // The half-pixel inset centres the 1 px pen on whole pixels; on the bare rect the outline
        // would be blurred and partly cut off at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        // The separators made by rule() have no painting of their own; the card fills their areas
        // here. Only direct children count, because geometry() is relative to the direct parent
        // and would land in the wrong place for a deeper widget.
        for (QWidget *rule : findChildren<QWidget *>(u"rule"_s, Qt::FindDirectChildrenOnly))
            p.fillRect(rule->geometry(), colors().paperHairline);
    }
};

// Makes a 1 px separator that takes its place in a layout but stays invisible by itself. The
// parent must be a Card, which finds the widget by this object name and paints it; under another
// parent there would just be a gap.
QWidget *rule(QWidget *parent, bool vertical)
{
    auto *w = new QWidget(parent);
    w->setObjectName(u"rule"_s);
    if (vertical)
        w->setFixedWidth(1);
    else
        w->setFixedHeight(1);
    return w;
}

// A role-word badge in the role's colour.
class RoleBadge final : public QWidget
{
public:
    RoleBadge(StaffRole role, QWidget *parent) : QWidget(parent), m_role(role)
    {
        const QFontMetrics fm(uiFont(10.5, 700));
        // The width is fixed from the label once, with 8 px on each side (16 in all), measured in
        // the same font that paintEvent uses. Change the font in both places or the word may be
        // cut.
        setFixedSize(fm.horizontalAdvance(staffRoleLabel(role)) + 16, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tone = StaffSection::roleColor(m_role);
        p.setPen(QPen(withOpacity(tone, 0.4), 1));
        p.setBrush(withOpacity(tone, 0.12));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        p.setFont(uiFont(10.5, 700));
        p.setPen(tone);
        p.drawText(rect(), Qt::AlignCenter, staffRoleLabel(m_role));
    }

private:
    StaffRole m_role;
};

// A link in the accent colour (or another), with an optional icon before it.
class LinkButton final : public StaffChipButton
{
public:
    LinkButton(const QString &label, AppIcon icon, QWidget *parent)
        : StaffChipButton(label, parent), m_icon(icon)
    {
        // The added width mirrors paintEvent: without an icon the text starts at 4 and leaves 4
        // after it (8), with one it starts at 26 and leaves 4 (30).
        setFixedHeight(26);
        setFixedWidth(QFontMetrics(uiFont(12.5, 600)).horizontalAdvance(label) +
                      (icon.isNull() ? 8 : 30));
    }
    // Public so that an owner can swap the colour after construction, as the access dialog does
    // for its "Clear" link. It must not be null, since paintEvent calls it unchecked.
    QColor (*tone)() = accentTone;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A disabled link keeps its hue at 40 percent opacity and also loses the hover underline
        // below.
        const QColor c = isEnabled() ? tone() : withOpacity(tone(), 0.4);
        int x = 4;
        if (!m_icon.isNull()) {
            AppIcons::paint(p, m_icon, QRectF(2, 0, 20, height()), 17, c);
            x = 26;
        }
        QFont f = uiFont(12.5, 600);
        f.setUnderline(underMouse() && isEnabled());
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter, text());
        paintFocus(p, 4);
    }

private:
    AppIcon m_icon;
};

// A stat of the summary bar: a large number over a small caption.
QWidget *statTile(const QString &value, const QString &caption, QWidget *parent)
{
    auto *tile = new QWidget(parent);
    // The caption becomes part of the object name, for example "stat_MANAGERS", so changing a
    // caption also changes the name by which the tile can be found.
    tile->setObjectName(u"stat_"_s + caption);
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(1);
    auto *number = new ThemedLabel(value, &AppSemanticColors::ink, tile);
    number->setObjectName(u"statValue"_s);
    number->setTextStyle(21, 800);
    auto *label = new ThemedLabel(caption, &AppSemanticColors::inkMuted, tile);
    label->setTextStyle(10, 700, 0.8);
    column->addWidget(number);
    column->addWidget(label);
    return tile;
}

void showInfo(QWidget *context, const QString &text)
{
    ScaledAppToast::show(context, text, ToastType::info);
}

// A dialog shell sized by its content.
QCoro::Task<std::optional<QVariant>> openShell(QWidget *context, QWidget *content,
                                               const QString &title)
{
    auto *shell = new KavrelDialogShell(title, context ? context->window() : nullptr);
    shell->setBodyWidget(content);
    QCoro::Task<std::optional<QVariant>> answer = shell->showModal(context);
    co_return co_await std::move(answer);
}

QLineEdit *nameEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(u"Full name"_s);
    edit->setMinimumHeight(38);
    // The placeholder vanishes once something is typed, so the field gets a name of its own for
    // screen readers.
    edit->setAccessibleName(u"Full name"_s);
    return edit;
}

} // namespace

// --- small controls ----------------------------------------------------------------------------

StaffChipButton::StaffChipButton(const QString &label, QWidget *parent,
                                 AccessibleChoice::Kind choice)
    : QAbstractButton(parent)
{
    // Only chips that stand for a choice get a choice kind: RoleChip is one of several, AreaTile
    // is on or off. The default parameter leaves plain buttons, such as links, without one.
    if (choice != AccessibleChoice::none)
        AccessibleChoice::follow(this, choice);
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab and not by click, so the dotted ring of paintFocus appears for keyboard
    // users and not after each mouse click.
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt repaint the button when the pointer enters or leaves. The subclasses test
    // underMouse() while painting and would otherwise show a stale hover state.
    setAttribute(Qt::WA_Hover);
}

// Subclasses call this last in their paintEvent, so the ring lies over the finished shape, and
// pass a radius that suits their own corners. It changes the painter's pen and brush and does not
// restore them.
void StaffChipButton::paintFocus(QPainter &p, qreal radius)
{
    if (!hasFocus())
        return;
    p.setPen(QPen(colors().accent, 1.2, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
}

// A chip that applies states a fact, and one that doesn't offers a change. The chip only looks the
// part, with its own tooltip and cursor; it is rebuild() that leaves the click of an applying chip
// unconnected.
StatusChip::StatusChip(const QString &label, bool applies, QColor (*tone)(), QWidget *parent)
    : StaffChipButton(label, parent), m_applies(applies), m_tone(tone)
{
    setToolTip(applies ? label + u" — currently set"_s : u"Tap to set as "_s + label);
    setAccessibleDescription(toolTip());
    setCursor(applies ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setFixedHeight(24);
}

QSize StatusChip::sizeHint() const
{
    // 24 px up to where the text starts, after the circle, plus 10 px behind it.
    return {QFontMetrics(uiFont(11, 600)).horizontalAdvance(text()) + 34, 24};
}

void StatusChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tone of the role or state is used only while the chip applies; otherwise it is drawn
    // muted, so the set chip stands out in its column.
    const QColor tone = m_applies ? m_tone() : colors().inkMuted;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_applies ? tone : colors().paperHairline, 1));
    p.setBrush(m_applies ? withOpacity(tone, 0.12)
                         : (underMouse() ? colors().paperRaised : colors().paperCard));
    p.drawRoundedRect(box, 12, 12);
    AppIcons::paint(p, m_applies ? CheckCircleIcon : CircleIcon, QRectF(6, 0, 16, height()), 13,
                    tone);
    p.setFont(uiFont(11, 600));
    p.setPen(m_applies ? tone : colors().inkMuted);
    p.drawText(QRectF(24, 0, width() - 28, height()), Qt::AlignVCenter, text());
    paintFocus(p, 12);
}

AccessSummaryRow::AccessSummaryRow(const QString &summary, QWidget *parent)
    : StaffChipButton(summary, parent)
{
    setToolTip(u"Edit access"_s);
    setFixedHeight(28);
}

QSize AccessSummaryRow::sizeHint() const
{
    return {QFontMetrics(uiFont(11.5, 500)).horizontalAdvance(text()) + 40, 28};
}

void AccessSummaryRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hover = underMouse();
    p.setPen(QPen(hover ? colors().accent : colors().paperHairline, 1));
    p.setBrush(hover ? withOpacity(colors().accent, 0.06) : colors().paperCard);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setFont(uiFont(11.5, 500));
    p.setPen(colors().ink);
    // The text is shortened to end where the pencil begins. At a width of 140 it starts at 10 and
    // may take 104, so it ends at 114, which is the left edge of the icon area (140 - 26).
    p.drawText(QRectF(10, 0, width() - 34, height()), Qt::AlignVCenter,
               QFontMetrics(uiFont(11.5, 500)).elidedText(text(), Qt::ElideRight, width() - 36));
    AppIcons::paint(p, EditIcon, QRectF(width() - 26, 0, 18, height()), 14,
                    hover ? colors().accent : colors().inkMuted);
    paintFocus(p, 6);
}

StaffRow::StaffRow(const QString &name, StaffRole role, QWidget *parent)
    : QWidget(parent), m_name(name), m_role(role)
{
    setObjectName(u"staffRow_"_s + name);
    setAttribute(Qt::WA_Hover);
}

// Paints only the hover tint; without the pointer over it the row stays transparent and the ledger
// card shows through.
void StaffRow::paintEvent(QPaintEvent *)
{
    if (!underMouse())
        return;
    QPainter p(this);
    p.fillRect(rect(), withOpacity(colors().paperRaised, 0.7));
}

// --- StaffSection ------------------------------------------------------------------------------

QString StaffSection::initialsFor(const QString &name)
{
    const QStringList parts = name.trimmed().split(QRegularExpression(u"\\s+"_s),
                                                   Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return u"?"_s;
    if (parts.size() == 1)
        return parts.first().left(1).toUpper();
    return (parts.first().left(1) + parts.last().left(1)).toUpper();
}

QColor StaffSection::roleColor(StaffRole role)
{
    switch (role) {
    case StaffRole::manager: return colors().accent;
    case StaffRole::cashier: return colors().info;
    case StaffRole::waiter: return colors().success;
    case StaffRole::kitchenStaff: return colors().warning;
    }
    // Reached only with a value outside the named roles, which a role cast from a stored integer
    // could be; it then gets the accent colour.
    return colors().accent;
}

StaffSection::StaffSection(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"staffSection"_s);
    // The layout has to exist before loadData() below, because rebuild() adds the page content to
    // it.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // Colours and sizes in the widgets partly freeze at construction, for instance in the pixmaps
    // of iconPixmap, so a theme change builds the page anew from the copies it already holds.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            [this] { rebuild(); });
    loadData();
}

StaffSection::~StaffSection() = default;

// An empty selectedCashier means that the owner is using the device. This asks the settings at the
// moment of the call instead of m_active, which is only as fresh as the last loadData(); the
// permission checks depend on that.
bool StaffSection::staffModeNow() const
{
    return !StaffDependencies::settings().getSettings().selectedCashier.isEmpty();
}

// Takes fresh copies of the settings and rebuilds the page from them. Empty names turn into
// nullopt, so the rest of the page can test for "nobody" without knowing how the settings store
// it. Called after each save and each successful switch.
void StaffSection::loadData()
{
    const AppSettings s = StaffDependencies::settings().getSettings();
    m_names = s.cashiers;
    m_active = s.selectedCashier.isEmpty() ? std::nullopt : std::optional(s.selectedCashier);
    m_cashier = s.assignedCashier.isEmpty() ? std::nullopt : std::optional(s.assignedCashier);
    m_roles = s.cashierRoles;
    m_permissions = s.staffPermissions;
    rebuild();
}

// A name without a stored role counts as a manager. That is the strict side for changes: acting on
// such a person goes through the owner's PIN. It reads the page's copy, while stillAllowed() asks
// the settings.
StaffRole StaffSection::roleOf(const QString &name) const
{
    return m_roles.value(name, StaffRole::manager);
}

// Counts the areas the person may open among those on offer. With areas 1, 2 and 9 allowed and 1,
// 2 and 3 visible, the text is "2 of 3 sections", as 9 is not offered. "(default)" is added when
// the person has no list of their own and the areas follow from the role.
QString StaffSection::accessSummary(const QString &name) const
{
    AppSettings s = StaffDependencies::settings().getSettings();
    // The page's own roles and permissions are put over the current settings, so the count fits
    // the role shown in the same row.
    s.cashierRoles = m_roles;
    s.staffPermissions = m_permissions;
    const QSet<int> allowed = NavPermissions::allowedTabsFor(s, name);
    const QList<NavPermissionOption> shown = NavPermissions::visibleOptions();
    int n = 0;
    for (const NavPermissionOption &o : shown)
        n += allowed.contains(o.id) ? 1 : 0;
    return u"%1 of %2 sections"_s.arg(n).arg(shown.size()) +
           (m_permissions.contains(name) ? QString() : u" (default)"_s);
}

// Finds a row by its full name, or gives null. The pointer is good only until the next rebuild(),
// which replaces all rows.
StaffRow *StaffSection::row(const QString &name) const
{
    for (StaffRow *r : m_rows)
        if (r->name() == name)
            return r;
    return nullptr;
}

// Starts a handler without waiting for it. The lambda captures nothing and gets the task and the
// page as parameters, because parameters are moved into the coroutine frame. Captures would live
// in the lambda object, which is gone after this statement while the coroutine may still be
// suspended. The page is held by QPointer, so a failure after it closed shows no toast.
void StaffSection::run(QCoro::Task<> task)
{
    // Started from a click: a failure (a PIN or settings save) becomes an error toast.
    [](QCoro::Task<> t, QPointer<StaffSection> self) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            const QString message = AppException::from(std::current_exception()).message();
            if (self)
                ScaledAppToast::show(self, message, ToastType::error);
        }
    }(std::move(task), QPointer<StaffSection>(this));
}

// Throws the page content away and builds it again from the copied settings. Nothing is updated in
// place, so whatever points into the old content, such as m_rows, must be reset here.
void StaffSection::rebuild()
{
    if (m_content) {
        // Deletion is deferred because this can run inside a signal of one of these very widgets:
        // a refused role change may come straight back from the dropdown's activated signal.
        // Hiding at once keeps the old content from showing next to the new until the event loop
        // deletes it.
        m_content->hide();
        m_content->deleteLater();
    }
    m_rows.clear();
    // Set again only when a staff member is active; in owner mode and with an empty list there is
    // no such link, and the pointer stays null.
    m_backToOwner = nullptr;
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(14);
    m_column->addWidget(m_content);

    // With no staff there is nothing to sum up or list, so the page is just the invitation to add
    // someone. The early return leaves m_rows empty.
    if (m_names.isEmpty()) {
        auto *empty = new Card(m_content);
        empty->setObjectName(u"staffEmptyState"_s);
        auto *ec = new QVBoxLayout(empty);
        ec->setContentsMargins(32, 40, 32, 40);
        ec->setSpacing(10);
        ec->addWidget(new Avatar(QString(), GroupIcon, accentTone, 56, false, empty), 0,
                      Qt::AlignHCenter);
        auto *title = new ThemedLabel(u"No staff added yet"_s, &AppSemanticColors::ink, empty);
        title->setTextStyle(16, 700);
        title->setAlignment(Qt::AlignCenter);
        auto *text = new ThemedLabel(
            u"Add your team to control who can sign in on this device and what they can access."_s,
            &AppSemanticColors::inkMuted, empty);
        text->setTextStyle(12.5, 400);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        ec->addWidget(title);
        ec->addWidget(text);
        m_add = new FlatDialogButton(u"Add Staff"_s, FlatDialogButton::Primary, empty);
        m_add->setIcon(AppIcons::add);
        m_add->setObjectName(u"addStaff"_s);
        connect(m_add, &QAbstractButton::clicked, this, [this] { run(openAddDialog()); });
        ec->addSpacing(6);
        ec->addWidget(m_add, 0, Qt::AlignHCenter);
        column->addWidget(empty);
        column->addStretch(1);
        return;
    }

    // Summary bar.
    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(14);
    auto *summary = new Card(m_content);
    summary->setObjectName(u"staffSummary"_s);
    auto *sr = new QHBoxLayout(summary);
    sr->setContentsMargins(0, 0, 0, 0);
    sr->setSpacing(0);
    int managers = 0;
    int cashiers = 0;
    // Waiters and kitchen staff appear only in the total, so the manager and cashier numbers need
    // not add up to it. People without a stored role are counted as managers by roleOf().
    for (const QString &n : std::as_const(m_names)) {
        managers += roleOf(n) == StaffRole::manager ? 1 : 0;
        cashiers += roleOf(n) == StaffRole::cashier ? 1 : 0;
    }
    // "ACTIVE NOW" is 0 or 1, since the device has at most one active staff member.
    const QList<std::pair<QString, int>> stats = {{u"TOTAL STAFF"_s, int(m_names.size())},
                                                  {u"ACTIVE NOW"_s, m_active ? 1 : 0},
                                                  {u"MANAGERS"_s, managers},
                                                  {u"CASHIERS"_s, cashiers}};
    for (int i = 0; i < stats.size(); ++i) {
        if (i > 0)
            sr->addWidget(rule(summary, true));
        sr->addWidget(statTile(QString::number(stats[i].second), stats[i].first, summary), 1);
    }
    summaryRow->addWidget(summary, 1);
    m_add = new FlatDialogButton(u"Add Staff"_s, FlatDialogButton::Primary, m_content);
    m_add->setIcon(AppIcons::add);
    m_add->setObjectName(u"addStaff"_s);
    connect(m_add, &QAbstractButton::clicked, this, [this] { run(openAddDialog()); });
    summaryRow->addWidget(m_add, 0, Qt::AlignVCenter);
    column->addLayout(summaryRow);

    // The active card.
    auto *card = new Card(m_content);
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 14, 16, 14);
    cardRow->setSpacing(14);
    if (!m_active) {
        card->setObjectName(u"ownerActiveCard"_s);
        cardRow->addWidget(new Avatar(QString(), RosetteIcon, accentTone, 44, true, card), 0,
                           Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *caption = new ThemedLabel(u"OWNER ACTIVE ON THIS DEVICE"_s,
                                        &AppSemanticColors::accent, card);
        caption->setTextStyle(10, 700, 0.8);
        auto *title = new ThemedLabel(u"Full, unrestricted access"_s, &AppSemanticColors::ink,
                                      card);
        title->setTextStyle(15, 700);
        auto *text = new ThemedLabel(
            u"Switch to a staff member below so their name shows on receipts and audit records."_s,
            &AppSemanticColors::inkMuted, card);
        text->setTextStyle(12, 400);
        text->setWordWrap(true);
        texts->addWidget(caption);
        texts->addWidget(title);
        texts->addWidget(text);
        cardRow->addLayout(texts, 1);
    } else {
        card->setObjectName(u"activeStaffCard"_s);
        const QString name = *m_active;
        cardRow->addWidget(new Avatar(initialsFor(name), {}, accentTone, 44, true, card), 0,
                           Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *captionRow = new QHBoxLayout;
        captionRow->setSpacing(6);
        // An 8 px avatar with neither text nor icon serves as the dot. Qt limits the corner radius
        // of 7 to half the side, which is 4, so the square becomes a disc.
        auto *dot = new Avatar(QString(), {}, [] { return colors().success; }, 8, true, card);
        captionRow->addWidget(dot, 0, Qt::AlignVCenter);
        auto *caption =
            new ThemedLabel(u"ACTIVE ON THIS DEVICE"_s, &AppSemanticColors::success, card);
        caption->setTextStyle(10, 700, 0.8);
        captionRow->addWidget(caption);
        captionRow->addStretch(1);
        texts->addLayout(captionRow);
        auto *nameRow = new QHBoxLayout;
        nameRow->setSpacing(10);
        auto *title = new ThemedLabel(name, &AppSemanticColors::ink, card);
        title->setObjectName(u"activeStaffName"_s);
        title->setTextStyle(16, 700);
        nameRow->addWidget(title);
        nameRow->addWidget(new RoleBadge(roleOf(name), card), 0, Qt::AlignVCenter);
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        // Shown only when receipts name someone other than the active person; if they are the
        // same, the name above already says it.
        if (m_cashier && *m_cashier != name) {
            texts->addSpacing(4);
            texts->addWidget(rule(card, false));
            texts->addSpacing(4);
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            auto *icon = new QLabel(card);
            icon->setPixmap(iconPixmap(PointOfSaleIcon, 16, colors().inkMuted, devicePixelRatioF()));
            line->addWidget(icon);
            auto *lead = new ThemedLabel(u"Cashier on receipts: "_s, &AppSemanticColors::inkMuted,
                                         card);
            lead->setTextStyle(12, 400);
            auto *who = new ThemedLabel(*m_cashier, &AppSemanticColors::ink, card);
            who->setObjectName(u"receiptCashierName"_s);
            who->setTextStyle(12, 700);
            line->addWidget(lead);
            line->addWidget(who);
            line->addStretch(1);
            texts->addLayout(line);
        }
        texts->addSpacing(4);
        texts->addWidget(rule(card, false));
        texts->addSpacing(2);
        auto *back = new LinkButton(u"Switch back to Owner"_s, RosetteIcon, card);
        back->setObjectName(u"switchBackToOwner"_s);
        connect(back, &QAbstractButton::clicked, this, [this] { run(handleSetOwner()); });
        m_backToOwner = back;
        texts->addWidget(back);
        cardRow->addLayout(texts, 1);
    }
    column->addWidget(card);

    // Heading and note.
    auto *heading = new ThemedLabel(u"ALL STAFF"_s, &AppSemanticColors::ink, m_content);
    heading->setTextStyle(11.5, 800, 1.0);
    // The three terms explained here are separate settings: the active person, the cashier printed
    // on receipts and the role. A change to one leaves the others as they are.
    auto *note = new ThemedLabel(u"Active signs someone in on this device. Cashier is who receipts "
                                 u"name. Changing a role needs the manager PIN."_s,
                                 &AppSemanticColors::inkMuted, m_content);
    note->setTextStyle(12, 400);
    note->setWordWrap(true);
    auto *headingBlock = new QVBoxLayout;
    headingBlock->setSpacing(3);
    headingBlock->addWidget(heading);
    headingBlock->addWidget(note);
    column->addLayout(headingBlock);

    // The ledger.
    auto *ledger = new Card(m_content);
    ledger->setObjectName(u"staffLedger"_s);
    auto *lc = new QVBoxLayout(ledger);
    // The 1 px margin keeps the hover tint of the rows off the card's outline.
    lc->setContentsMargins(1, 1, 1, 1);
    lc->setSpacing(0);
    // Shared by the header and the rows, which also use the same side margins and spacing, so the
    // captions stand above their columns. Change them in one place only if the other follows.
    constexpr int StaffW = 150, StatusW = 162, RoleW = 124, ActionsW = 44;
    auto *header = new QWidget(ledger);
    header->setObjectName(u"staffLedgerHeader"_s);
    auto *hr = new QHBoxLayout(header);
    hr->setContentsMargins(14, 8, 10, 8);
    hr->setSpacing(10);
    // A width of 0 marks the column that takes the remaining space.
    const QList<std::pair<QString, int>> cols = {
        {u"STAFF"_s, StaffW}, {u"STATUS"_s, StatusW}, {u"ACCESS"_s, 0}, {u"ROLE"_s, RoleW}};
    for (const auto &[caption, w] : cols) {
        auto *l = new ThemedLabel(caption, &AppSemanticColors::inkMuted, header);
        l->setTextStyle(10, 700, 0.8);
        if (w)
            l->setFixedWidth(w);
        hr->addWidget(l, w ? 0 : 1);
    }
    hr->addSpacing(ActionsW);
    lc->addWidget(header);
    lc->addWidget(rule(ledger, false));

    // Read once, so all rows of this build follow the same mode. It only shapes what is offered;
    // the handlers ask again when a change is made.
    const bool staffMode = staffModeNow();
    for (int i = 0; i < m_names.size(); ++i) {
        const QString name = m_names[i];
        const StaffRole role = roleOf(name);
        auto *r = new StaffRow(name, role, ledger);
        auto *rr = new QHBoxLayout(r);
        rr->setContentsMargins(14, 10, 10, 10);
        rr->setSpacing(10);

        auto *who = new QWidget(r);
        who->setFixedWidth(StaffW);
        auto *wr = new QHBoxLayout(who);
        wr->setContentsMargins(0, 0, 0, 0);
        wr->setSpacing(9);
        const QColor tone = roleColor(role);
        // Avatar needs a function pointer, and a lambda that captured the role could not become
        // one, so there is a captureless lambda for each role. The unary plus turns each into a
        // plain pointer, giving the branches of the conditional a common type.
        QColor (*toneFn)() = role == StaffRole::manager  ? +[] { return colors().accent; }
                             : role == StaffRole::cashier ? +[] { return colors().info; }
                             : role == StaffRole::waiter  ? +[] { return colors().success; }
                                                          : +[] { return colors().warning; };
        Q_UNUSED(tone);
        wr->addWidget(new Avatar(initialsFor(name), {}, toneFn, 32, false, who));
        auto *nameCol = new QVBoxLayout;
        nameCol->setSpacing(0);
        auto *nameLabel = new ThemedLabel(QString(), &AppSemanticColors::ink, who);
        nameLabel->setTextStyle(13, 700);
        // The name has 109 px at most: 150 for the column, less 32 for the avatar and 9 for the
        // spacing. It is cut at 106 (150 - 44), and the tooltip keeps the full name. The label's
        // font is measured, so its style must be set first.
        nameLabel->setText(QFontMetrics(nameLabel->font()).elidedText(name, Qt::ElideRight,
                                                                      StaffW - 44));
        nameLabel->setToolTip(name);
        auto *roleLabel =
            new ThemedLabel(staffRoleLabel(role).toUpper(), &AppSemanticColors::inkMuted, who);
        roleLabel->setTextStyle(9.5, 700, 0.6);
        nameCol->addWidget(nameLabel);
        nameCol->addWidget(roleLabel);
        wr->addLayout(nameCol, 1);
        rr->addWidget(who);

        auto *status = new QWidget(r);
        status->setFixedWidth(StatusW);
        auto *sl = new QHBoxLayout(status);
        sl->setContentsMargins(0, 0, 0, 0);
        sl->setSpacing(6);
        // Comparing an optional with a name is false when the optional is empty, so in owner mode
        // no row is marked active.
        r->activeChip = new StatusChip(u"Active"_s, m_active == name, accentTone, status);
        r->activeChip->setObjectName(u"activeChip"_s);
        r->cashierChip = new StatusChip(u"Cashier"_s, m_cashier == name, infoTone, status);
        r->cashierChip->setObjectName(u"cashierChip"_s);
        // A chip that already applies gets no handler, so clicking it does not ask for a PIN just
        // to set what is set.
        if (!r->activeChip->applies())
            connect(r->activeChip, &QAbstractButton::clicked, this,
                    [this, name] { run(handleSetActive(name)); });
        if (!r->cashierChip->applies())
            connect(r->cashierChip, &QAbstractButton::clicked, this,
                    [this, name] { run(handleSetCashier(name)); });
        sl->addWidget(r->activeChip);
        sl->addWidget(r->cashierChip);
        sl->addStretch(1);
        rr->addWidget(status);

        r->access = new AccessSummaryRow(accessSummary(name), r);
        r->access->setObjectName(u"accessSummary"_s);
        // The name is captured by value and passed on by value. The lambda goes away with its
        // button at the next rebuild, while the handler started by it may still be waiting for a
        // dialog.
        connect(r->access, &QAbstractButton::clicked, this,
                [this, name] { run(handleEditAccess(name)); });
        auto *accessBox = new QHBoxLayout;
        accessBox->addWidget(r->access);
        accessBox->addStretch(1);
        rr->addLayout(accessBox, 1);

        r->roleDropdown = new QComboBox(r);
        r->roleDropdown->setObjectName(u"roleDropdown"_s);
        r->roleDropdown->setFixedWidth(RoleW);
        r->roleDropdown->setAccessibleName(u"Role of "_s + name);
        for (StaffRole option : AllRoles) {
            // In staff mode nobody can be made a manager, so the entry is left out. A row that is
            // a manager keeps it: findData() below would otherwise return -1 and the dropdown
            // would show nothing.
            if (staffMode && option == StaffRole::manager && role != StaffRole::manager)
                continue;
            r->roleDropdown->addItem(staffRoleLabel(option), int(option));
        }
        r->roleDropdown->setCurrentIndex(r->roleDropdown->findData(int(role)));
        // A manager's role can't be changed in staff mode, so the dropdown then only displays it.
        r->roleDropdown->setEnabled(!(staffMode && role == StaffRole::manager));
        // activated fires only on a choice by the user, so the setCurrentIndex() above does not
        // start a role change. It also fires when the same entry is picked again, which the
        // comparison with roleOf() filters out. Using r is fine here, as the dropdown that sends
        // the signal is its child.
        connect(r->roleDropdown, &QComboBox::activated, this, [this, name, r](int index) {
            const auto chosenRole = StaffRole(r->roleDropdown->itemData(index).toInt());
            if (chosenRole != roleOf(name))
                run(handleSetRole(name, chosenRole));
        });
        rr->addWidget(r->roleDropdown);

        auto *more = new QToolButton(r);
        more->setObjectName(u"staffActions"_s);
        more->setToolTip(u"Staff actions"_s);
        more->setAccessibleName(u"Staff actions"_s);
        more->setFixedSize(32, 32);
        more->setAutoRaise(true);
        more->setCursor(Qt::PointingHandCursor);
        more->setIcon(QIcon(iconPixmap(MoreIcon, 20, colors().inkMuted, devicePixelRatioF())));
        more->setPopupMode(QToolButton::InstantPopup);
        // Removes the small arrow Qt draws on a tool button with a menu, since the icon already
        // tells.
        more->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0; }"_s);
        auto *menu = new QMenu(more);
        PopupMenus::closeOnChoice(menu);
        QAction *rename = menu->addAction(
            QIcon(iconPixmap(EditIcon, 16, colors().ink, devicePixelRatioF())), u"Rename"_s);
        QAction *remove = menu->addAction(
            QIcon(iconPixmap(DeleteIcon, 16, colors().error, devicePixelRatioF())), u"Remove"_s);
        connect(rename, &QAction::triggered, this, [this, name] { run(handleRename(name)); });
        connect(remove, &QAction::triggered, this, [this, name] { run(handleDelete(name)); });
        more->setMenu(menu);
        r->actions = more;
        rr->addWidget(more);

        lc->addWidget(r);
        // Separators go between rows only: three rows get two, and none follows the last.
        if (i + 1 < m_names.size())
            lc->addWidget(rule(ledger, false));
        m_rows << r;
    }
    column->addWidget(ledger);
    column->addStretch(1);
}

// The denial is a verb phrase that ends the sentence, for example "rename a Manager" gives "Only
// the account owner can rename a Manager". Callers must word it that way.
void StaffSection::ownerOnlyDenied(const QString &denial)
{
    showInfo(this, u"Only the account owner can "_s + denial);
}

// Decides who has to approve a change. One that concerns a manager is refused outright in staff
// mode and needs the owner PIN in owner mode; any other needs the manager PIN in both modes. A
// true answer also means that the page still exists, but callers check their own pointer again
// after their own wait.
QCoro::Task<bool> StaffSection::authorize(bool concernsManager, QString reason, QString denial)
{
    if (concernsManager && staffModeNow()) {
        ownerOnlyDenied(denial);
        co_return false;
    }
    // Taken before the wait: once the prompt is open the page may be closed, and touching it
    // through this afterwards would be a use of a deleted object.
    QPointer<StaffSection> self(this);
    QCoro::Task<bool> prompt = concernsManager ? OwnerPinDialog::show(this, reason)
                                               : ManagerPinDialog::show(this, reason);
    const bool yes = co_await std::move(prompt);
    co_return yes && self;
}

// Checks again after a dialog, because the settings may have changed while it was open. The person
// must still be listed, and the rule of authorize() must still be met by the present role. newRole
// is given only for a role change, so that promoting someone counts as concerning a manager too;
// left empty it never equals manager.
QCoro::Task<bool> StaffSection::stillAllowed(QString name, bool concernedManager, QString reason,
                                             QString denial, std::optional<StaffRole> newRole)
{
    const AppSettings now = StaffDependencies::settings().getSettings();
    if (!now.cashiers.contains(name)) {
        showInfo(this, name + u" is no longer on the staff list"_s);
        co_return false;
    }
    // Example: Ben was a cashier when the manager PIN was entered and became a manager meanwhile.
    // concernedManager is false but concernsNow is true, so the owner PIN is asked for, or the
    // change refused in staff mode. If he was a manager all along and the owner is still active,
    // no second prompt appears.
    const bool concernsNow =
        now.roleFor(name) == StaffRole::manager || newRole == StaffRole::manager;
    // The role changed meanwhile (or the device left owner mode): the rule is applied again.
    if (concernsNow && (!concernedManager || staffModeNow())) {
        QPointer<StaffSection> self(this);
        QCoro::Task<bool> again = authorize(true, reason, denial);
        const bool yes = co_await std::move(again);
        co_return yes && self;
    }
    co_return true;
}

// The one way this page writes settings itself. The change works on a copy of the settings handed
// in by the service and not on the page's copies, so edits made elsewhere in the meantime are
// kept. If the update throws, the reload is skipped and run() shows the message.
void StaffSection::save(const std::function<void(AppSettings &)> &change)
{
    // The change is captured by reference, so it has to be applied before this call returns.
    StaffDependencies::settings().updateSettings([&change](const AppSettings &s) {
        AppSettings copy = s;
        change(copy);
        return copy;
    });
    loadData();
}

QCoro::Task<> StaffSection::openAddDialog()
{
    QPointer<StaffSection> self(this);
    // In staff mode the dialog gets no manager chip, so the refusal for managers below matters
    // only if the mode changed while it was open.
    QCoro::Task<std::optional<NewStaffResult>> dialog =
        AddStaffDialog::show(this, !staffModeNow());
    const std::optional<NewStaffResult> result = co_await std::move(dialog);
    if (!result || !self)
        co_return;
    // Here the entered details come first and the PIN second, as the role chosen decides which PIN
    // is needed.
    const bool manager = result->role == StaffRole::manager;
    const QString reason =
        manager ? u"Add "_s + result->name + u" as a Manager"_s : u"Add a new staff member"_s;
    QCoro::Task<bool> gate = authorize(manager, reason, u"add a Manager"_s);
    if (!co_await std::move(gate) || !self)
        co_return;
    // Read after both waits, so a person added meanwhile is seen. Names are compared without
    // regard to case: "anna" is refused when "Anna" exists.
    const AppSettings now = StaffDependencies::settings().getSettings();
    for (const QString &existing : now.cashiers) {
        if (existing.compare(result->name, Qt::CaseInsensitive) == 0) {
            showInfo(this, u"A staff member with that name already exists"_s);
            co_return;
        }
    }
    const NewStaffResult added = *result;
    // Tests for the name once more on the very settings being changed, so the check and the append
    // see the same list.
    save([added](AppSettings &s) {
        if (s.cashiers.contains(added.name, Qt::CaseInsensitive))
            return;
        // Whoever is at the counter stays there: switching is its own deliberate step.
        s.cashiers.append(added.name);
        s.cashierRoles.insert(added.name, added.role);
    });
}

QCoro::Task<> StaffSection::handleRename(QString name)
{
    QPointer<StaffSection> self(this);
    // Remembered from before the prompt; stillAllowed() needs to know which rule the person was
    // approved under.
    const bool manager = roleOf(name) == StaffRole::manager;
    const QString reason = u"Rename "_s + name;
    const QString denial = u"rename a Manager"_s;
    QCoro::Task<bool> gate = authorize(manager, reason, denial);
    if (!co_await std::move(gate) || !self)
        co_return;
    QCoro::Task<std::optional<QString>> dialog = showRenameStaffDialog(this, name);
    const std::optional<QString> renamed = co_await std::move(dialog);
    // Cancelled, left empty or left unchanged: in each case there is nothing to save and no
    // message is shown.
    if (!self || !renamed || renamed->isEmpty() || *renamed == name)
        co_return;
    QCoro::Task<bool> check = stillAllowed(name, manager, reason, denial);
    if (!co_await std::move(check) || !self)
        co_return;
    const QString to = *renamed;
    for (const QString &existing : StaffDependencies::settings().getSettings().cashiers) {
        if (existing.compare(to, Qt::CaseInsensitive) == 0) {
            showInfo(this, u"A staff member with that name already exists"_s);
            co_return;
        }
    }
    // The name is the key of a person throughout the settings, so all places that hold it change
    // in one update. Missing one would leave the renamed person without their role or access, or
    // leave the device pointing at a name that is not on the list.
    save([name, to](AppSettings &s) {
        const qsizetype at = s.cashiers.indexOf(name);
        if (at < 0)
            return;
        // Replaced at its index and not removed and appended, so the person keeps their place in
        // the ledger.
        s.cashiers[at] = to;
        if (s.cashierRoles.contains(name))
            s.cashierRoles.insert(to, s.cashierRoles.take(name));
        if (s.staffPermissions.contains(name))
            s.staffPermissions.insert(to, s.staffPermissions.take(name));
        if (s.selectedCashier == name)
            s.selectedCashier = to;
        if (s.assignedCashier == name)
            s.assignedCashier = to;
    });
}

// Approval comes before the confirming question, and the list is checked again after it. A refusal
// or a dismissed dialog ends the handler without a change.
QCoro::Task<> StaffSection::handleDelete(QString name)
{
    QPointer<StaffSection> self(this);
    const bool manager = roleOf(name) == StaffRole::manager;
    const QString reason = u"Remove "_s + name + u" from your staff list"_s;
    const QString denial = u"remove a Manager"_s;
    QCoro::Task<bool> gate = authorize(manager, reason, denial);
    if (!co_await std::move(gate) || !self)
        co_return;
    QCoro::Task<bool> confirm = showRemoveStaffDialog(this, name);
    if (!co_await std::move(confirm) || !self)
        co_return;
    QCoro::Task<bool> check = stillAllowed(name, manager, reason, denial);
    if (!co_await std::move(check) || !self)
        co_return;
    // If the name is already gone, nothing else is touched. Otherwise the role and the access list
    // go with it, so that someone added later under the same name does not inherit them.
    save([name](AppSettings &s) {
        if (!s.cashiers.removeOne(name))
            return;
        s.cashierRoles.remove(name);
        s.staffPermissions.remove(name);
        // The name has already left the list at this point, so first() gives a person who remains.
        // The empty case is handled apart because first() may not be called on an empty list.
        if (s.selectedCashier == name)
            s.selectedCashier = s.cashiers.isEmpty() ? QString() : s.cashiers.first();
        if (s.assignedCashier == name)
            s.assignedCashier.clear();
    });
}

QCoro::Task<> StaffSection::handleSetRole(QString name, StaffRole role)
{
    QPointer<StaffSection> self(this);
    // Both directions count: making someone a manager and taking the role from one. Cashier to
    // waiter needs only the manager PIN, cashier to manager the owner's.
    const bool manager = role == StaffRole::manager || roleOf(name) == StaffRole::manager;
    const QString reason = u"Change "_s + name + u"'s role"_s;
    const QString denial = u"assign or change a Manager's role"_s;
    QCoro::Task<bool> gate = authorize(manager, reason, denial);
    const bool yes = co_await std::move(gate);
    if (self && yes) {
        // The new role is passed along, so a promotion is judged as a manager change even though
        // the stored role is still a lower one.
        QCoro::Task<bool> check = stillAllowed(name, manager, reason, denial, role);
        if (co_await std::move(check) && self) {
            save([name, role](AppSettings &s) {
                if (s.cashiers.contains(name))
                    s.cashierRoles.insert(name, role);
            });
            // Skips the rebuild below, as save() has already reloaded the page.
            co_return;
        }
    }
    // The dropdown switched to the chosen entry before anything was approved, so a refusal has to
    // build the rows again from the stored roles.
    if (self) // the dropdown shows the role that stands
        rebuild();
}

QCoro::Task<> StaffSection::handleEditAccess(QString name)
{
    QPointer<StaffSection> self(this);
    const StaffRole role = roleOf(name);
    const bool manager = role == StaffRole::manager;
    const QString reason = u"Edit "_s + name + u"'s access"_s;
    const QString denial = u"edit a Manager's access"_s;
    QCoro::Task<bool> gate = authorize(manager, reason, denial);
    if (!co_await std::move(gate) || !self)
        co_return;
    // Read after the PIN, so the dialog starts from the access that holds now and not from the
    // page's older copy.
    const AppSettings s = StaffDependencies::settings().getSettings();
    QCoro::Task<std::optional<AccessResult>> dialog =
        StaffAccessDialog::show(this, name, s.roleFor(name),
                                NavPermissions::allowedTabsFor(s, name),
                                s.staffPermissions.contains(name));
    const std::optional<AccessResult> result = co_await std::move(dialog);
    if (!result || !self)
        co_return;
    QCoro::Task<bool> check = stillAllowed(name, manager, reason, denial);
    if (!co_await std::move(check) || !self)
        co_return;
    const AccessResult access = *result;
    save([name, access](AppSettings &st) {
        if (!st.cashiers.contains(name))
            return;
        // The default is stored as the absence of an entry, so the person's areas follow their
        // role again. An empty list is something else: it is an entry of its own that grants no
        // area, and accessSummary() does not mark it as default.
        if (access.useRoleDefault)
            st.staffPermissions.remove(name);
        else
            st.staffPermissions.insert(name, access.areas);
    });
}

// Changes only the name for receipts and leaves the active person alone. The manager PIN is enough
// even for a manager's name, because neither role nor access changes.
QCoro::Task<> StaffSection::handleSetCashier(QString name)
{
    QPointer<StaffSection> self(this);
    QCoro::Task<bool> gate = ManagerPinDialog::show(this, u"Set the cashier for receipts"_s);
    if (!co_await std::move(gate) || !self)
        co_return;
    if (!StaffDependencies::settings().getSettings().cashiers.contains(name)) {
        showInfo(this, name + u" is no longer on the staff list"_s);
        co_return;
    }
    save([name](AppSettings &s) { s.assignedCashier = name; });
}

// The page writes nothing here: the switch service does the whole step, and the page reads the
// settings back when it reports success. On a false answer the page stays as it is, its chips
// still showing the earlier state.
QCoro::Task<> StaffSection::handleSetActive(QString name)
{
    QPointer<StaffSection> self(this);
    QCoro::Task<bool> switching = StaffSwitchService::switchTo(this, name);
    if (!co_await std::move(switching) || !self)
        co_return;
    loadData();
}

// Nullopt stands for the owner, as opposed to a staff name in handleSetActive().
QCoro::Task<> StaffSection::handleSetOwner()
{
    QPointer<StaffSection> self(this);
    QCoro::Task<bool> switching = StaffSwitchService::switchTo(this, std::nullopt);
    if (!co_await std::move(switching) || !self)
        co_return;
    loadData();
}

// --- dialogs -----------------------------------------------------------------------------------

namespace {

// A role chip of the add dialog: tinted in the role's colour while chosen.
class RoleChip final : public StaffChipButton
{
public:
    RoleChip(StaffRole role, QWidget *parent)
        : StaffChipButton(staffRoleLabel(role), parent, AccessibleChoice::oneOf), role(role)
    {
        setCheckable(true);
        setFixedHeight(32);
        setFixedWidth(QFontMetrics(uiFont(12, 600)).horizontalAdvance(text()) + 30);
    }
    // Read by AddStaffDialog::choose(), which casts its chips back to this class to compare their
    // roles.
    StaffRole role;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tone = StaffSection::roleColor(role);
        p.setPen(QPen(isChecked() ? tone : colors().paperHairline, isChecked() ? 1.4 : 1));
        p.setBrush(isChecked() ? withOpacity(tone, 0.14)
                               : (underMouse() ? colors().paperRaised : colors().paperCard));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7), 8, 8);
        p.setFont(uiFont(12, 600));
        p.setPen(isChecked() ? tone : colors().ink);
        p.drawText(rect(), Qt::AlignCenter, text());
        paintFocus(p, 8);
    }
};

// An area tile of the access dialog.
class AreaTile final : public StaffChipButton
{
public:
    AreaTile(const NavPermissionOption &option, QWidget *parent)
        : StaffChipButton(option.label, parent, AccessibleChoice::onOff), icon{option.icon}
    {
        setCheckable(true);
        setFixedSize(176, 44);
    }
    AppIcon icon;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = colors().accent;
        p.setPen(QPen(isChecked() ? accent : colors().paperHairline, 1));
        p.setBrush(isChecked() ? withOpacity(accent, 0.08)
                               : (underMouse() ? colors().paperRaised : colors().paperCard));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        AppIcons::paint(p, icon, QRectF(8, 0, 24, height()), 18,
                        isChecked() ? accent : colors().inkMuted);
        p.setFont(uiFont(12.5, 600));
        p.setPen(colors().ink);
        // The label may take 106 of the 176 px: it starts at 38 and ends at 144, just before the
        // check circle at 146. A longer one is shortened.
        p.drawText(QRectF(38, 0, width() - 70, height()), Qt::AlignVCenter,
                   QFontMetrics(uiFont(12.5, 600)).elidedText(text(), Qt::ElideRight,
                                                              width() - 70));
        AppIcons::paint(p, isChecked() ? CheckCircleIcon : CircleIcon,
                        QRectF(width() - 30, 0, 22, height()), 18,
                        isChecked() ? accent : colors().inkMuted);
        paintFocus(p, 8);
    }
};

} // namespace

AddStaffDialog::AddStaffDialog(bool ownerMode, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"addStaffDialog"_s);
    setFixedWidth(440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(12);
    auto *note = new ThemedLabel(u"They can be selected as the active staff member on this device"_s,
                                 &AppSemanticColors::inkMuted, this);
    note->setTextStyle(12.5, 400);
    note->setWordWrap(true);
    column->addWidget(note);
    m_name = nameEdit(this);
    m_name->setObjectName(u"staffName"_s);
    connect(m_name, &QLineEdit::returnPressed, this, &AddStaffDialog::submit);
    column->addWidget(m_name);
    auto *caption = new ThemedLabel(u"ROLE"_s, &AppSemanticColors::inkMuted, this);
    caption->setTextStyle(10.5, 700, 0.8);
    column->addWidget(caption);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (StaffRole role : AllRoles) {
        // Managers can be added only in owner mode, so the chip is left out otherwise.
        if (role == StaffRole::manager && !ownerMode)
            continue;
        auto *chip = new RoleChip(role, this);
        chip->setObjectName(u"roleChip_"_s + staffRoleLabel(role));
        connect(chip, &QAbstractButton::clicked, this, [this, role] { choose(role); });
        chips->addWidget(chip);
        m_chips << chip;
    }
    chips->addStretch(1);
    column->addLayout(chips);
    column->addSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, this);
    cancel->setObjectName(u"addStaffCancel"_s);
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        // The shell is looked up at the click and not here, because the content is built first and
        // placed into a shell afterwards. Without a shell the button does nothing.
        if (auto *shell = KavrelDialogShell::of(this))
            shell->closeWithoutValue();
    });
    m_submit = new FlatDialogButton(u"Add Staff"_s, FlatDialogButton::Primary, this);
    m_submit->setObjectName(u"addStaffSubmit"_s);
    connect(m_submit, &QAbstractButton::clicked, this, &AddStaffDialog::submit);
    buttons->addWidget(cancel);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
    // Needs the finished chips, since it marks the chosen one. Cashier is offered in both modes,
    // so the preselected role always has a chip.
    choose(StaffRole::cashier);
    m_name->setFocus();
}

// Keeps exactly one chip checked. A click on the checked chip has already unchecked it by itself
// when this runs, and the loop sets it again. setChecked() does not emit clicked, so this does not
// call itself.
void AddStaffDialog::choose(StaffRole role)
{
    m_role = role;
    for (QAbstractButton *chip : std::as_const(m_chips)) {
        const bool on = static_cast<RoleChip *>(chip)->role == role;
        chip->setChecked(on);
        chip->setAccessibleName(on ? chip->text() + u", selected"_s : chip->text());
    }
}

// Runs on the button and on Return. A name of only spaces leaves the dialog open without a
// message; otherwise the trimmed name and the role go to the shell as a list of two.
void AddStaffDialog::submit()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return;
    if (auto *shell = KavrelDialogShell::of(this))
        shell->closeWith(QVariantList{name, int(m_role)});
}

QCoro::Task<std::optional<NewStaffResult>> AddStaffDialog::show(QWidget *context, bool ownerMode)
{
    auto *content = new AddStaffDialog(ownerMode);
    QCoro::Task<std::optional<QVariant>> shell =
        openShell(context, content, u"Add Staff Member"_s);
    const std::optional<QVariant> value = co_await std::move(shell);
    if (!value)
        co_return std::nullopt;
    // Unpacks in the order submit() packed: name first, role as an integer second. value() gives
    // an invalid QVariant for a missing entry instead of reading past the end.
    const QVariantList parts = value->toList();
    co_return NewStaffResult{parts.value(0).toString(), StaffRole(parts.value(1).toInt())};
}

// Answers the trimmed text, or nothing when cancelled. The text may be empty or the same as
// before; handleRename() sorts those out.
QCoro::Task<std::optional<QString>> showRenameStaffDialog(QWidget *context, QString name)
{
    auto *content = new QWidget;
    content->setObjectName(u"renameStaffDialog"_s);
    content->setFixedWidth(420);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(14);
    QLineEdit *edit = nameEdit(content);
    edit->setObjectName(u"staffName"_s);
    edit->setText(name);
    column->addWidget(edit);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, content);
    cancel->setObjectName(u"renameCancel"_s);
    auto *save = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary, content);
    save->setObjectName(u"renameSave"_s);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    // Shared by the Save button and the Return key. Captures by value, as the lambda is copied
    // into both connections and outlives this block.
    auto finish = [content, edit] {
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWith(edit->text().trimmed());
    };
    QObject::connect(save, &QAbstractButton::clicked, content, finish);
    QObject::connect(edit, &QLineEdit::returnPressed, content, finish);
    QObject::connect(cancel, &QAbstractButton::clicked, content, [content] {
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWithoutValue();
    });
    edit->setFocus();
    QCoro::Task<std::optional<QVariant>> shell =
        openShell(context, content, u"Rename Staff Member"_s);
    const std::optional<QVariant> value = co_await std::move(shell);
    if (!value)
        co_return std::nullopt;
    co_return value->toString();
}

QCoro::Task<bool> showRemoveStaffDialog(QWidget *context, QString name)
{
    auto *content = new QWidget;
    content->setObjectName(u"removeStaffDialog"_s);
    content->setFixedWidth(420);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(16);
    auto *question = new ThemedLabel(u"Remove \""_s + name + u"\" from your staff list?"_s,
                                     &AppSemanticColors::ink, content);
    question->setObjectName(u"removeQuestion"_s);
    question->setTextStyle(13.5, 500);
    question->setWordWrap(true);
    column->addWidget(question);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, content);
    cancel->setObjectName(u"removeCancel"_s);
    auto *remove = new FlatDialogButton(u"Remove"_s, FlatDialogButton::Primary, content);
    remove->setObjectName(u"removeConfirm"_s);
    DestructiveAction::mark(remove);
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    column->addLayout(buttons);
    QObject::connect(remove, &QAbstractButton::clicked, content, [content] {
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWith(true);
    });
    QObject::connect(cancel, &QAbstractButton::clicked, content, [content] {
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWith(false);
    });
    QCoro::Task<std::optional<QVariant>> shell =
        openShell(context, content, u"Remove Staff Member"_s);
    const std::optional<QVariant> value = co_await std::move(shell);
    // Dismissing the shell and pressing Cancel both count as no: the first gives no value, the
    // second false.
    co_return value && value->toBool();
}

// Edits a set of area ids, m_selected, which starts as the access handed in. That set is the truth
// and the tiles only mirror it through refresh(). It can hold ids that have no tile, because only
// the visible options get one.
StaffAccessDialog::StaffAccessDialog(const QString &name, StaffRole role, QSet<int> allowed,
                                     bool hasExplicit, QWidget *parent)
    : QWidget(parent), m_selected(std::move(allowed))
{
    setObjectName(u"staffAccessDialog"_s);
    setFixedWidth(560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(12);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(new RoleBadge(role, this), 0, Qt::AlignTop);
    auto *note = new ThemedLabel(u"Choose exactly which areas of the app they can open. Unchecked "
                                 u"areas stay hidden from their menu."_s,
                                 &AppSemanticColors::inkMuted, this);
    note->setTextStyle(12.5, 400);
    note->setWordWrap(true);
    top->addWidget(note, 1);
    column->addLayout(top);
    Q_UNUSED(name);

    auto *countRow = new QHBoxLayout;
    m_count = new ThemedLabel(QString(), &AppSemanticColors::ink, this);
    m_count->setObjectName(u"accessCount"_s);
    static_cast<ThemedLabel *>(m_count)->setTextStyle(12.5, 700);
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    auto *all = new LinkButton(u"Select all"_s, {}, this);
    all->setObjectName(u"accessSelectAll"_s);
    auto *clear = new LinkButton(u"Clear"_s, {}, this);
    clear->setObjectName(u"accessClear"_s);
    // This link takes the error colour, so that it stands apart from "Select all" next to it.
    clear->tone = [] { return colors().error; };
    m_selectAll = all;
    m_clear = clear;
    countRow->addWidget(all);
    countRow->addWidget(clear);
    column->addLayout(countRow);

    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    int i = 0;
    for (const NavPermissionOption &o : NavPermissions::visibleOptions()) {
        auto *tile = new AreaTile(o, this);
        tile->setObjectName(u"area_%1"_s.arg(o.id));
        connect(tile, &QAbstractButton::clicked, this, [this, id = o.id] { toggle(id); });
        // Fills three columns row by row: the fifth tile, with i = 4, goes to row 1, column 1.
        grid->addWidget(tile, i / 3, i % 3);
        m_tiles.insert(o.id, tile);
        m_shown << o.id;
        ++i;
    }
    column->addLayout(grid);
    connect(all, &QAbstractButton::clicked, this, [this] {
        m_selected = QSet<int>(m_shown.cbegin(), m_shown.cend());
        refresh();
    });
    connect(clear, &QAbstractButton::clicked, this, [this] {
        m_selected.clear();
        refresh();
    });

    column->addSpacing(6);
    auto *buttons = new QHBoxLayout;
    // Going back to the role default is offered only to someone with a list of their own; without
    // one the default already applies.
    if (hasExplicit) {
        auto *def = new LinkButton(u"Use role default"_s, {}, this);
        def->setObjectName(u"accessRoleDefault"_s);
        connect(def, &QAbstractButton::clicked, this, [this] {
            if (auto *shell = KavrelDialogShell::of(this))
                shell->closeWith(QVariantList{true, QVariantList{}});
        });
        m_roleDefault = def;
        buttons->addWidget(def);
    }
    buttons->addStretch(1);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, this);
    cancel->setObjectName(u"accessCancel"_s);
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (auto *shell = KavrelDialogShell::of(this))
            shell->closeWithoutValue();
    });
    m_save = new FlatDialogButton(u"Save Access"_s, FlatDialogButton::Primary, this);
    m_save->setObjectName(u"accessSave"_s);
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        // Always an explicit list, hidden areas included, in the order areas are offered.
        QVariantList areas;
        // A QSet has no fixed order, so the ids are sorted by number: a selection of 7, 2 and 4 is
        // sent as 2, 4, 7, and equal selections give equal lists.
        QList<int> ids(m_selected.cbegin(), m_selected.cend());
        std::sort(ids.begin(), ids.end());
        for (int id : ids)
            areas << id;
        if (auto *shell = KavrelDialogShell::of(this))
            shell->closeWith(QVariantList{false, areas});
    });
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    refresh();
}

// Counts only the areas that have a tile, so the text matches the ticks on screen even when
// m_selected holds more ids.
QString StaffAccessDialog::countText() const
{
    int k = 0;
    for (int id : m_shown)
        k += m_selected.contains(id) ? 1 : 0;
    return u"%1 of %2 selected"_s.arg(k).arg(m_shown.size());
}

// Null for an id that has no tile.
QAbstractButton *StaffAccessDialog::tile(int areaId) const
{
    return m_tiles.value(areaId);
}

void StaffAccessDialog::toggle(int areaId)
{
    // remove() reports whether the id was in the set. If it was, it is now off; if not, it is
    // added, so one call flips the area either way.
    if (!m_selected.remove(areaId))
        m_selected.insert(areaId);
    refresh();
}

// Has to follow each change of m_selected, as it brings the count, both links and all tiles in
// line with it. A click has already flipped the tile's own checked state, and the value from the
// set is written over that.
void StaffAccessDialog::refresh()
{
    m_count->setText(countText());
    int k = 0;
    for (int id : std::as_const(m_shown))
        k += m_selected.contains(id) ? 1 : 0;
    // "Select all" stays available while a visible area is still unticked. "Clear" looks at the
    // whole set, so it is also available when only ids without a tile are left in it.
    m_selectAll->setEnabled(k < m_shown.size());
    m_clear->setEnabled(!m_selected.isEmpty());
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
        const bool on = m_selected.contains(it.key());
        it.value()->setChecked(on);
        it.value()->setAccessibleName(on ? it.value()->text() + u", selected"_s
                                         : it.value()->text());
    }
}

QCoro::Task<std::optional<AccessResult>> StaffAccessDialog::show(QWidget *context, QString name,
                                                                 StaffRole role, QSet<int> allowed,
                                                                 bool hasExplicit)
{
    auto *content = new StaffAccessDialog(name, role, std::move(allowed), hasExplicit);
    QCoro::Task<std::optional<QVariant>> shell =
        openShell(context, content, name + u"'s Access"_s);
    const std::optional<QVariant> value = co_await std::move(shell);
    if (!value)
        co_return std::nullopt;
    // Reads what the dialog's buttons sent: first the flag for the role default, then the area
    // ids. Cancel sends nothing and has already returned above.
    const QVariantList parts = value->toList();
    AccessResult result;
    result.useRoleDefault = parts.value(0).toBool();
    for (const QVariant &v : parts.value(1).toList())
        result.areas << v.toInt();
    co_return result;
}
