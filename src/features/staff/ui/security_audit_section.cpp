/*
 * Builds the staff security page, where the owner, manager and employee PINs and the discount
 * approval threshold are set, changed or removed. load() reads the stored state into member
 * fields, and rebuild() draws the whole page from those fields, so a change shows by updating a
 * field and rebuilding. The controls start coroutines through run(), which turns a thrown error
 * into a toast. Each of these asks for the guarding PIN where one is needed, saves, updates the
 * page if it still exists, then writes an audit entry. The owner PIN guards itself and the manager
 * PIN; the manager PIN guards the employee PIN and the threshold. NewPinDialog, at the end,
 * collects a new PIN typed twice.
 */
#include "features/staff/ui/security_audit_section.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/text_style.h"
#include "core/theme/theme_controller.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/accessible_names.h"
#include "design/buttons/action_button.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "design/theme/named_colors.h"
#include "design/widgets/themed_label.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/employee_pin_service.h"
#include "features/staff/manager_pin_service.h"
#include "features/staff/owner_pin_service.h"
#include "features/staff/staff_dependencies.h"
#include "features/staff/ui/pin_dialogs.h"
#include "models/app_settings.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Looked up on each call rather than kept, so a widget that paints with it picks up the current
// theme at its next repaint.
const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

QFont uiFont(qreal size, int weight = 400)
{
    return designFont(AppThemeContext::theme().fontFamily, size, weight);
}

constexpr AppIcon ShieldIcon{0xe9e0};
constexpr AppIcon ShieldCheckIcon{0xe8e8}; // verified_user
constexpr AppIcon KeyIcon{0xe0da};
constexpr AppIcon BadgeIcon{0xea67};
constexpr AppIcon GroupIcon{0xe7ef};
constexpr AppIcon PercentIcon{0xeb58};
constexpr AppIcon LockResetIcon{0xeade};
constexpr AppIcon LockOpenIcon{0xe898};

// Decides only the fallback name in the audit log. Changes to the owner and manager PINs are
// recorded as owner, changes to the employee PIN and the threshold as manager.
enum class Tier
{
    owner,
    manager
};

// The receipt cashier, else the active member, else the tier's word.
QString actorFor(Tier tier)
{
    const AppSettings s = StaffDependencies::settings().getSettings();
    if (!s.assignedCashier.isEmpty())
        return s.assignedCashier;
    if (!s.selectedCashier.isEmpty())
        return s.selectedCashier;
    return tier == Tier::owner ? u"Owner"_s : u"Manager"_s;
}

// The actor is worked out when the entry is written, after the save, so it reflects the cashier
// settings at that moment. All changes made on this page share the one action type and differ only
// in the details text.
void audit(Tier tier, const QString &details)
{
    StaffDependencies::audit().record(AuditActionType::settingsChanged, actorFor(tier), details);
}

// A card: a tinted square with the icon in the accent colour, the bold title, then content.
class Card final : public QWidget
{
public:
    Card(const QString &title, AppIcon icon, QWidget *parent) : QWidget(parent), m_icon(icon)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(18, 16, 18, 18);
        column->setSpacing(12);
        auto *header = new QHBoxLayout;
        header->setSpacing(10);
        // Keeps the title clear of the icon square, which paintEvent draws by hand and the layout
        // knows nothing about. The square covers x 18 to 46; the left margin of 18 plus 34 starts
        // the title no further left than 52. Change these numbers together with the square's.
        header->addSpacing(34);
        auto *label = new ThemedLabel(title, &AppSemanticColors::ink, this);
        label->setTextStyle(15, 700);
        header->addWidget(label, 1);
        column->addLayout(header);
        body = column;
    }
    // Public because rebuild() appends each card's own widgets here, below the header.
    QVBoxLayout *body;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colors().paperHairline, 1));
        p.setBrush(colors().paperCard);
        // The half pixel inset keeps the 1 px outline, which is centred on its path, inside the
        // widget instead of clipped at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const QColor teal = NamedColors::securityAccent();
        const QRectF square(18, 14, 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(teal, 0.14));
        p.drawRoundedRect(square, 7, 7);
        AppIcons::paint(p, m_icon, square, 17, teal);
    }

private:
    AppIcon m_icon;
};

// The status panel: a shield badge and the headline with its line.
class StatusPanel final : public QWidget
{
public:
    StatusPanel(bool active, QWidget *parent) : QWidget(parent), m_active(active) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tone = m_active ? colors().success : colors().info;
        p.setPen(QPen(withOpacity(tone, 0.35), 1));
        p.setBrush(withOpacity(tone, 0.08));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        // Centred vertically: in a panel 68 high the badge starts at y = (68 - 40) / 2 = 14. Its
        // right edge is x = 56, which the panel's text margin in rebuild() has to clear.
        const QRectF badge(16, (height() - 40) / 2.0, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(tone, 0.16));
        p.drawEllipse(badge);
        AppIcons::paint(p, m_active ? ShieldCheckIcon : ShieldIcon, badge, 22, tone);
    }

private:
    bool m_active;
};

// The employee PIN switch: shows the enabled flag; operable only while the PIN is set.
class PinSwitch final : public QAbstractButton
{
public:
    // Takes its state once and never flips it itself. A click only asks the section for the
    // opposite state; after a successful save rebuild() makes a new switch, so a refused PIN
    // leaves this one showing the truth.
    PinSwitch(bool on, bool operable, QWidget *parent) : QAbstractButton(parent), m_on(on)
    {
        AccessibleChoice::mark(this, AccessibleChoice::onOff);
        setFixedSize(40, 22);
        setEnabled(operable);
        setCursor(operable ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
        setAccessibleName(u"Employee PIN for cancel"_s);
        setAccessibleDescription(on ? u"On"_s : u"Off"_s);
        AccessibleChoice::setChosen(this, on);
        // Focus comes by Tab and not by mouse click, so the dotted focus ring in paintEvent
        // appears for keyboard users only.
        setFocusPolicy(Qt::TabFocus);
    }
    [[nodiscard]] bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor teal = NamedColors::securityAccent();
        QColor track = m_on ? teal : colors().paperHairline;
        if (!isEnabled())
            track = withOpacity(track, 0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(QRectF(rect()), 11, 11);
        p.setBrush(isEnabled() ? QColor(Qt::white) : colors().paperRaised);
        // The knob is 18 wide with a 2 px gap on either side: off it starts at x = 2, on at 40 -
        // 20 = 20 and so ends at 38.
        p.drawEllipse(QRectF(m_on ? width() - 20 : 2, 2, 18, 18));
        if (hasFocus()) {
            p.setPen(QPen(colors().accent, 1.2, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
        }
    }

private:
    bool m_on;
};

// The threshold icon: a shield in teal when a threshold is saved, else a percent sign, in a
// tinted square whose border breathes with the section's clock.
class ThresholdIcon final : public QWidget
{
public:
    ThresholdIcon(bool saved, QWidget *parent) : QWidget(parent), m_saved(saved)
    {
        setFixedSize(52, 52);
    }
    // Runs from 0 to 1 and back, written by the section's animation, which must call update()
    // afterwards because a plain field triggers no repaint.
    double clock = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tone = m_saved ? NamedColors::securityAccent() : colors().inkMuted;
        // Border opacity moves between 0.4 at clock 0 and 0.7 at clock 1. With animations off the
        // clock stays 0 and the border rests at 0.4.
        p.setPen(QPen(withOpacity(tone, 0.4 + 0.3 * clock), 1.4));
        p.setBrush(withOpacity(tone, 0.1));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        AppIcons::paint(p, m_saved ? ShieldIcon : PercentIcon, QRectF(rect()), 26, tone);
    }

private:
    bool m_saved;
};

// Body text for the cards and panels. Word wrap lets the long sentences follow the card's width
// rather than force it wider.
ThemedLabel *text(const QString &t, QWidget *parent)
{
    auto *l = new ThemedLabel(t, &AppSemanticColors::inkMuted, parent);
    l->setTextStyle(12.5, 400);
    l->setWordWrap(true);
    return l;
}

// The object name is passed in so that the "set" and "change" forms of one action can carry the
// same name, whichever of them is built.
ActionButton *tile(AppIcon icon, const QString &label, const QString &caption, const QColor &color,
                   const QString &name, QWidget *parent)
{
    auto *b = new ActionButton(icon, label, caption, color, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// Rounds to no decimals, so 15.0 gives "15". Used for the field, the prompts, the audit text and
// the toasts; the stored threshold itself is not rounded here.
QString SecurityAuditSection::wholePercent(double percent)
{
    return QString::number(percent, 'f', 0);
}

SecurityAuditSection::SecurityAuditSection(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"securityAuditSection"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_clock = new QVariantAnimation(this);
    m_clock->setStartValue(0.0);
    // Start and end are both 0 with the peak halfway, so the endless loop has no jump where it
    // restarts. At 700 of the 2800 ms the clock is 0.5 and the icon's border opacity 0.55.
    m_clock->setKeyValueAt(0.5, 1.0);
    m_clock->setEndValue(0.0);
    m_clock->setDuration(2800);
    m_clock->setLoopCount(-1);
    connect(m_clock, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // The cast holds because rebuild() stores nothing but a ThresholdIcon or null in this
        // pointer. It is null while the page shows the loading or error state, and the tick then
        // does nothing.
        if (auto *icon = static_cast<ThresholdIcon *>(m_thresholdIcon)) {
            icon->clock = v.toDouble();
            icon->update();
        }
    });
    if (Motion::animationsEnabled())
        m_clock->start();
    // A repaint alone would not do: the tiles were given their colours as values and the "%"
    // suffix is a finished pixmap, so the content is built anew. Text typed but not saved survives
    // in m_fieldText.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            [this] { rebuild(); });
    // Gives the page its first content before load() has answered; load() rebuilds again once the
    // PIN states are known.
    rebuild();
    run(load());
}

SecurityAuditSection::~SecurityAuditSection()
{
    // The clock is a child object and is destroyed only after this destructor body has run.
    // Stopping it first means no further tick reaches the handler while the section is being taken
    // apart.
    m_clock->stop();
}

// Lets a coroutine run on its own, with nobody awaiting the result. The lambda captures nothing on
// purpose: captures would live in the temporary lambda, gone after the first suspension, while
// parameters are kept in the coroutine's frame. QCoro tasks start at once and go on after the
// returned Task is dropped.
void SecurityAuditSection::run(QCoro::Task<> task)
{
    // Started from a control: a failed PIN or settings save shows its error, nothing recorded.
    [](QCoro::Task<> t, QPointer<SecurityAuditSection> self) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            const QString message = AppException::from(std::current_exception()).message();
            // The section may have been closed while the task was waiting; the error then has no
            // page to appear on and is dropped.
            if (self)
                ScaledAppToast::show(self, message, ToastType::error);
        }
    }(std::move(task), QPointer<SecurityAuditSection>(this));
}

// Reads everything into locals first and copies it to the members only after the last wait. A
// failure halfway, say on the owner PIN after the manager PIN was read, therefore leaves no mix of
// new and old flags.
QCoro::Task<> SecurityAuditSection::load()
{
    // Taken before the first co_await, while this is certainly alive. After each wait it tells
    // whether the section still exists, so it must be tested before any member is used.
    QPointer<SecurityAuditSection> self(this);
    bool manager = false;
    bool owner = false;
    bool employee = false;
    std::optional<QString> error;
    try {
        manager = co_await ManagerPinService::isPinSet();
        owner = co_await OwnerPinService::isPinSet();
        employee = co_await EmployeePinService::isPinSet();
    } catch (...) {
        error = AppException::from(std::current_exception()).message();
    }
    const AppSettings s = StaffDependencies::settings().getSettings();
    if (!self)
        co_return;
    if (error) {
        // Not knowing which PINs are set, the page could let a change through without its
        // prompt: it shows why instead, and no control to change anything.
        m_loadError = error;
        // Must be cleared before rebuild(), which checks the loading flag ahead of the error and
        // would draw the loading line again.
        m_loading = false;
        rebuild();
        co_return;
    }
    m_loadError.reset();
    m_managerSet = manager;
    m_ownerSet = owner;
    m_employeeSet = employee;
    m_employeeEnabled = s.employeePinEnabled;
    m_threshold = s.discountPinThresholdPercent;
    // Comes before rebuild(), which fills the new field from m_fieldText.
    fieldFromThreshold();
    m_loading = false;
    rebuild();
}

// Puts the saved threshold back as the field's text, dropping an unsaved entry; no threshold gives
// a blank field. The text is stored even when no field exists, as in the loading state, so the
// next rebuild() shows it.
void SecurityAuditSection::fieldFromThreshold()
{
    m_fieldText = m_threshold ? wholePercent(*m_threshold) : QString();
    if (m_field)
        m_field->setText(m_fieldText);
}

// Replaces the whole content from the member fields, in one of three forms: loading, load error,
// or the full page. It holds no state of its own, so callers must update the fields first. It can
// be called at any time, including from a handler of a widget it is about to replace.
void SecurityAuditSection::rebuild()
{
    if (m_content) {
        m_content->hide();
        // Deleted later, not now, since the call may come from a signal of one of these very
        // widgets. Hiding it first takes it out of the layout at once, so old and new content are
        // not shown together.
        m_content->deleteLater();
    }
    // Cleared before anything is built: the old widgets are on their way out, and the loading and
    // error forms return early without setting these again.
    m_field = nullptr;
    m_save = nullptr;
    m_switch = nullptr;
    m_headline = nullptr;
    m_thresholdIcon = nullptr;
    m_content = new QWidget(this);
    m_column->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(14);
    if (m_loading) {
        auto *spinner = new ThemedLabel(u"Loading…"_s, &AppSemanticColors::inkMuted, m_content);
        spinner->setObjectName(u"securityLoading"_s);
        spinner->setAlignment(Qt::AlignCenter);
        spinner->setMinimumHeight(160);
        column->addWidget(spinner);
        return;
    }
    if (m_loadError) {
        auto *failed = new QWidget(m_content);
        failed->setObjectName(u"securityLoadError"_s);
        auto *fc = new QVBoxLayout(failed);
        fc->setContentsMargins(16, 24, 16, 24);
        fc->setSpacing(6);
        auto *title = new ThemedLabel(u"The PIN settings could not be read"_s,
                                      &AppSemanticColors::error, failed);
        title->setObjectName(u"securityLoadErrorTitle"_s);
        title->setTextStyle(15, 700);
        auto *why = text(*m_loadError, failed);
        why->setObjectName(u"securityLoadErrorText"_s);
        auto *hint = text(u"PINs and the approval threshold cannot be changed until they can be "
                          u"read. Open this page again to retry."_s,
                          failed);
        fc->addWidget(title);
        fc->addWidget(why);
        fc->addWidget(hint);
        column->addWidget(failed);
        column->addStretch(1);
        return;
    }
    const QColor teal = NamedColors::securityAccent();

    // 1. Status panel.
    auto *status = new StatusPanel(m_managerSet, m_content);
    status->setObjectName(u"securityStatus"_s);
    auto *sc = new QVBoxLayout(status);
    // The left margin of 72 is the painted badge's right edge at 56 plus a gap of 16.
    sc->setContentsMargins(72, 14, 16, 14);
    sc->setSpacing(2);
    auto *headline = new ThemedLabel(
        (m_managerSet ? u"Protection Active"_s : u"Protection Off"_s).toUpper(),
        m_managerSet ? &AppSemanticColors::success : &AppSemanticColors::info, status);
    headline->setObjectName(u"securityHeadline"_s);
    headline->setTextStyle(14, 800, 0.8);
    m_headline = headline;
    auto *line = text(m_managerSet ? u"Cancels, voids, and large discounts now require approval"_s
                                   : u"Cancels, voids, and discounts are currently unrestricted"_s,
                      status);
    sc->addWidget(headline);
    sc->addWidget(line);
    column->addWidget(status);

    // 2. Owner and manager cards.
    auto *row1 = new QHBoxLayout;
    row1->setSpacing(14);
    auto *owner = new Card(u"Owner PIN"_s, BadgeIcon, m_content);
    owner->setObjectName(u"ownerPinCard"_s);
    owner->body->addWidget(text(u"Require a separate PIN to switch back to Owner from staff — not "
                                u"the Manager PIN, since every Manager already knows it well."_s,
                                owner));
    auto *ownerTiles = new QHBoxLayout;
    ownerTiles->setSpacing(10);
    // One tile serves both cases with the same object name and handler. The flag here picks only
    // the wording and icon; the handler asks the service again whether a PIN is set.
    ActionButton *ownerAction =
        m_ownerSet ? tile(LockResetIcon, u"Change PIN"_s, u"Update the current PIN"_s, teal,
                          u"ownerPinAction"_s, owner)
                   : tile(KeyIcon, u"Set PIN"_s, u"Turn on the Owner switch gate"_s, teal,
                          u"ownerPinAction"_s, owner);
    ownerAction->setOnTap([this] { run(setOrChangeOwnerPin()); });
    ownerTiles->addWidget(ownerAction);
    // Removal is offered only while a PIN is set; otherwise the set tile stands alone.
    if (m_ownerSet) {
        ActionButton *remove = tile(LockOpenIcon, u"Remove PIN"_s,
                                    u"Turn off the Owner switch gate"_s, colors().error,
                                    u"ownerPinRemove"_s, owner);
        remove->setOnTap([this] { run(removeOwnerPin()); });
        ownerTiles->addWidget(remove);
    }
    ownerTiles->addStretch(1);
    owner->body->addLayout(ownerTiles);
    // The two cards in a row share its height, so the shorter one takes up the slack here and
    // keeps its content at the top.
    owner->body->addStretch(1);
    row1->addWidget(owner, 1);

    auto *manager = new Card(u"Manager PIN"_s, ShieldIcon, m_content);
    manager->setObjectName(u"managerPinCard"_s);
    manager->body->addWidget(text(u"Require a PIN to cancel an order, void a paid order, or approve "
                                  u"a large discount. Off by default until a PIN is set below."_s,
                                  manager));
    auto *managerTiles = new QHBoxLayout;
    managerTiles->setSpacing(10);
    ActionButton *managerAction =
        m_managerSet ? tile(LockResetIcon, u"Change PIN"_s, u"Update the current PIN"_s, teal,
                            u"managerPinAction"_s, manager)
                     : tile(KeyIcon, u"Set PIN"_s, u"Turn on the approval gate"_s, teal,
                            u"managerPinAction"_s, manager);
    managerAction->setOnTap([this] { run(setOrChangePin()); });
    managerTiles->addWidget(managerAction);
    if (m_managerSet) {
        ActionButton *remove = tile(LockOpenIcon, u"Remove PIN"_s, u"Turn off the approval gate"_s,
                                    colors().error, u"managerPinRemove"_s, manager);
        remove->setOnTap([this] { run(removePin()); });
        managerTiles->addWidget(remove);
    }
    managerTiles->addStretch(1);
    manager->body->addLayout(managerTiles);
    manager->body->addStretch(1);
    row1->addWidget(manager, 1);
    column->addLayout(row1);

    // 3. Employee PIN and discount approval.
    auto *row2 = new QHBoxLayout;
    row2->setSpacing(14);
    auto *employee = new Card(u"Employee PIN"_s, GroupIcon, m_content);
    employee->setObjectName(u"employeePinCard"_s);
    employee->body->addWidget(
        text(u"A shared PIN any staff member can use to cancel an active order — lighter than the "
             u"manager PIN, just enough to stop a customer or bystander from doing it. Setting, "
             u"changing, enabling, or disabling this always needs the manager PIN."_s,
             employee));
    auto *statusRow = new QHBoxLayout;
    // Not being set wins over the enabled flag: with no PIN stored the label reads "Not set" even
    // if the flag is on.
    const QString state = !m_employeeSet         ? u"Not set"_s
                          : m_employeeEnabled    ? u"Required for cancel"_s
                                                 : u"Set but disabled"_s;
    auto *stateLabel = new ThemedLabel(state, &AppSemanticColors::ink, employee);
    stateLabel->setObjectName(u"employeePinState"_s);
    stateLabel->setTextStyle(13, 600);
    statusRow->addWidget(stateLabel, 1);
    auto *sw = new PinSwitch(m_employeeEnabled, m_employeeSet, employee);
    sw->setObjectName(u"employeePinSwitch"_s);
    // Asks for the opposite of what the switch shows, so on leads to a request to disable. Nothing
    // changes on screen until the manager PIN is accepted and the save is done.
    connect(sw, &QAbstractButton::clicked, this,
            [this, sw] { run(toggleEmployeePinEnabled(!sw->isOn())); });
    m_switch = sw;
    statusRow->addWidget(sw);
    employee->body->addLayout(statusRow);
    ActionButton *employeeAction =
        tile(KeyIcon, m_employeeSet ? u"Change Employee PIN"_s : u"Set Employee PIN"_s,
             u"Requires the manager PIN"_s, teal, u"employeePinAction"_s, employee);
    employeeAction->setOnTap([this] { run(setOrChangeEmployeePin()); });
    employee->body->addWidget(employeeAction);
    employee->body->addStretch(1);
    row2->addWidget(employee, 1);

    auto *discount = new Card(u"Discount Approval"_s, PercentIcon, m_content);
    discount->setObjectName(u"discountCard"_s);
    auto *discountText = text(m_managerSet ? u"Discounts above this percentage require the manager "
                                             u"PIN. A fixed-amount discount is checked using its "
                                             u"equivalent percent of the bill."_s
                                           : u"Set a Manager PIN above first — this threshold has "
                                             u"no effect until then."_s,
                              discount);
    discountText->setObjectName(u"discountText"_s);
    discount->body->addWidget(discountText);
    // Follows the saved threshold, not the text being typed, so the shield appears only after a
    // save.
    auto *icon = new ThresholdIcon(m_threshold.has_value(), discount);
    icon->setObjectName(u"thresholdIcon"_s);
    m_thresholdIcon = icon;
    discount->body->addWidget(icon, 0, Qt::AlignHCenter);
    auto *caption = new ThemedLabel(u"Approval threshold"_s.toUpper(), &AppSemanticColors::inkMuted,
                                    discount);
    caption->setTextStyle(10.5, 700, 0.8);
    discount->body->addWidget(caption);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(10);
    m_field = new QLineEdit(discount);
    m_field->setObjectName(u"thresholdField"_s);
    m_field->setPlaceholderText(u"e.g., 20 (blank = no threshold)"_s);
    m_field->setAccessibleName(u"Approval threshold"_s);
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_field->setMinimumHeight(40);
    // Paddings that leave room for the whole hint beside the "%" suffix in the card's width.
    m_field->setStyleSheet(
        u"QLineEdit { padding: 6px 8px; } QLineEdit:focus { padding: 5px 7px; }"_s);
    // Filled before textChanged is connected below, so building the field does not count as an
    // edit.
    m_field->setText(m_fieldText);
    // Typing is blocked without a manager PIN, in line with the card's text that the threshold has
    // no effect until one is set. The text can still be set from code, as fieldFromThreshold()
    // does.
    m_field->setReadOnly(!m_managerSet);
    auto *suffix = m_field->addAction(QIcon(), QLineEdit::TrailingPosition);
    {
        // Sized in device pixels to stay sharp: at a ratio of 2 the pixmap is 36 x 36, and with
        // the ratio set on it the drawing below still works in 18 x 18 units.
        QPixmap pix(QSize(18, 18) * devicePixelRatioF());
        pix.setDevicePixelRatio(devicePixelRatioF());
        // A new pixmap starts with undefined content, so it has to be cleared before the sign is
        // drawn.
        pix.fill(Qt::transparent);
        QPainter p(&pix);
        p.setFont(uiFont(13, 600));
        p.setPen(colors().inkMuted);
        p.drawText(QRectF(0, 0, 18, 18), Qt::AlignCenter, u"%"_s);
        // The painter has to finish before the pixmap is handed to the icon.
        p.end();
        suffix->setIcon(QIcon(pix));
        suffix->setToolTip(u"Percent"_s);
        AccessibleNames::nameFieldButtons(m_field);
    }
    // Every edit is copied to the member because the field itself is thrown away by each
    // rebuild(); saveThreshold() reads the member too.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &t) { m_fieldText = t; });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { run(saveThreshold()); });
    fieldRow->addWidget(m_field, 1);
    m_save = new FlatDialogButton(u"SAVE"_s, FlatDialogButton::Primary, discount);
    m_save->setObjectName(u"thresholdSave"_s);
    m_save->setIcon(AppIcons::save);
    m_save->setOnTap([this] { run(saveThreshold()); });
    fieldRow->addWidget(m_save);
    discount->body->addLayout(fieldRow);
    discount->body->addStretch(1);
    row2->addWidget(discount, 1);
    column->addLayout(row2);
    column->addStretch(1);
}

// Checks the entry, asks for the manager PIN if one is set, then saves, updates the page and
// records the change. Blank text means no threshold: percent stays empty all the way through and
// the stored value is cleared. An invalid entry stops with a toast before any PIN is asked.
QCoro::Task<> SecurityAuditSection::saveThreshold()
{
    QPointer<SecurityAuditSection> self(this);
    // Copied before the first wait, so typing during the checks cannot change what gets saved.
    const QString raw = m_fieldText.trimmed();
    std::optional<double> percent;
    if (!raw.isEmpty()) {
        bool ok = false;
        const double value = raw.toDouble(&ok);
        // Accepts above 0 up to and including 100: "0" and "101" are refused, "0.5" and "100"
        // pass. Text that is not a number, such as "abc", leaves ok false.
        if (!ok || !(value > 0 && value <= 100)) { // NaN fails both tests
            ScaledAppToast::show(this, u"Enter a percent between 0 and 100"_s, ToastType::warning);
            co_return;
        }
        percent = value;
    }
    // Asked from the service rather than taken from m_managerSet, which dates from the last load
    // or change on this page.
    const bool managerSet = co_await ManagerPinService::isPinSet();
    if (!self)
        co_return;
    if (managerSet) {
        const QString reason =
            percent ? u"Enter the current PIN to set the discount approval threshold to "_s +
                          wholePercent(*percent) + u"%"_s
                    : u"Enter the current PIN to remove the discount approval threshold"_s;
        QCoro::Task<bool> prompt1 = ManagerPinDialog::show(this, reason);

        const bool yes = co_await std::move(prompt1);
        // Tested on its own before the answer, because the refusal branch below touches the field.
        if (!self)
            co_return;
        if (!yes) {
            // A refused or cancelled prompt puts the field back to the saved threshold, so it does
            // not show a value that was never stored.
            fieldFromThreshold();
            co_return;
        }
    }
    // Starts from the settings handed to the callback and alters one field, so the other settings
    // pass through as they are, not as they were when the prompt opened.
    StaffDependencies::settings().updateSettings([percent](const AppSettings &s) {
        AppSettings copy = s;
        copy.discountPinThresholdPercent = percent;
        return copy;
    });
    if (self) {
        m_threshold = percent;
        rebuild();
    }
    // Outside the check on self: the setting is already saved, so the change is recorded even if
    // the page is gone. The helper is a free function and needs nothing from the section. A
    // threshold of 15 is logged as "Set discount approval threshold to 15%".
    audit(Tier::manager, percent ? u"Set discount approval threshold to "_s +
                                       wholePercent(*percent) + u"%"_s
                                 : u"Cleared discount approval threshold"_s);
    if (self)
        ScaledAppToast::show(this,
                             percent ? u"Discounts above "_s + wholePercent(*percent) +
                                           u"% now need manager approval"_s
                                     : u"Discount approval threshold cleared"_s,
                             ToastType::info);
}

// The title is taken by value so that it lives in the coroutine's frame for as long as the dialog
// is open. An empty result means the dialog closed without a PIN, and callers then stop without
// saving.
QCoro::Task<std::optional<QString>> SecurityAuditSection::promptNewPin(QString title)
{
    QCoro::Task<std::optional<QString>> dialog = NewPinDialog::show(this, title);
    co_return co_await std::move(dialog);
}

QCoro::Task<> SecurityAuditSection::setOrChangeOwnerPin()
{
    QPointer<SecurityAuditSection> self(this);
    // Asked now: a PIN synced in from another device since the page opened is asked for.
    const bool wasSet = co_await OwnerPinService::isPinSet();
    if (!self)
        co_return;
    // The first owner PIN can be chosen without a prompt, as there is no earlier one to ask for.
    // The false argument fits here because the new PIN is asked for right after the prompt.
    if (wasSet) {
        QCoro::Task<bool> prompt2 = OwnerPinDialog::show(this, u"Enter the current Owner PIN to change it"_s, false);

        const bool yes = co_await std::move(prompt2);
        if (!yes || !self)
            co_return;
    }
    QCoro::Task<std::optional<QString>> prompt = promptNewPin(u"Set Owner PIN"_s);
    const std::optional<QString> pin = co_await std::move(prompt);
    // Past this point the section is used only behind a check on self. Once a PIN has been chosen
    // it is saved and recorded even if the page closes meanwhile.
    if (!pin)
        co_return;
    QCoro::Task<> step8 = OwnerPinService::setPin(*pin);

    // The flag, the audit entry and the toast all wait for this. If saving throws, the coroutine
    // ends here, the page keeps its old state and run() shows the error.
    co_await std::move(step8);
    if (self) {
        m_ownerSet = true;
        rebuild();
    }
    audit(Tier::owner, wasSet ? u"Changed Owner PIN"_s : u"Set Owner PIN"_s);
    if (self)
        ScaledAppToast::show(this, u"Owner PIN saved"_s, ToastType::info);
}

// Same order as setting a PIN: prompt, save, flag, audit, toast. If the PIN is no longer in force
// when the tile is tapped, the prompt answers yes at once and the clearing still runs.
QCoro::Task<> SecurityAuditSection::removeOwnerPin()
{
    QPointer<SecurityAuditSection> self(this);
    QCoro::Task<bool> prompt3 = OwnerPinDialog::show(this, u"Enter the current Owner PIN to remove it"_s, false);

    const bool yes = co_await std::move(prompt3);
    if (!yes || !self)
        co_return;
    QCoro::Task<> step9 = OwnerPinService::clearPin();

    co_await std::move(step9);
    if (self) {
        m_ownerSet = false;
        rebuild();
    }
    audit(Tier::owner, u"Removed Owner PIN"_s);
    if (self)
        ScaledAppToast::show(this, u"Owner PIN removed — switching back to Owner needs no PIN now"_s,
                             ToastType::info);
}

// Changing an existing manager PIN takes the owner PIN, not the manager's own. Where no owner PIN
// is in force that prompt answers yes without showing.
QCoro::Task<> SecurityAuditSection::setOrChangePin()
{
    QPointer<SecurityAuditSection> self(this);
    const bool wasSet = co_await ManagerPinService::isPinSet();
    if (!self)
        co_return;
    if (wasSet) { // the first manager PIN needs no prompt
        QCoro::Task<bool> prompt4 = OwnerPinDialog::show(this, u"Enter the Owner PIN to change the Manager PIN"_s);

        const bool yes = co_await std::move(prompt4);
        if (!yes || !self)
            co_return;
    }
    QCoro::Task<std::optional<QString>> prompt = promptNewPin(u"Set Manager PIN"_s);
    const std::optional<QString> pin = co_await std::move(prompt);
    if (!pin)
        co_return;
    QCoro::Task<> step10 = ManagerPinService::setPin(*pin);

    co_await std::move(step10);
    if (self) {
        // Besides the tile, this flag switches the status panel, the discount card's text and
        // whether the threshold field can be edited, so the whole page is rebuilt.
        m_managerSet = true;
        rebuild();
    }
    audit(Tier::owner, wasSet ? u"Changed Manager PIN"_s : u"Set Manager PIN"_s);
    if (self)
        ScaledAppToast::show(this, u"Manager PIN saved"_s, ToastType::info);
}

// Guarded by the owner PIN, like changing it. The stored threshold is left alone: its icon stays a
// shield while the field turns read-only and the text says the threshold has no effect.
QCoro::Task<> SecurityAuditSection::removePin()
{
    QPointer<SecurityAuditSection> self(this);
    QCoro::Task<bool> prompt5 = OwnerPinDialog::show(this, u"Enter the Owner PIN to remove the Manager PIN"_s);

    const bool yes = co_await std::move(prompt5);
    if (!yes || !self)
        co_return;
    QCoro::Task<> step11 = ManagerPinService::clearPin();

    co_await std::move(step11);
    if (self) {
        m_managerSet = false;
        rebuild();
    }
    audit(Tier::owner, u"Removed Manager PIN"_s);
    if (self)
        ScaledAppToast::show(this, u"Manager PIN removed — gated actions need no approval now"_s,
                             ToastType::info);
}

// The manager PIN is asked for whether or not an employee PIN exists already, so here the prompt
// comes before the isPinSet() query.
QCoro::Task<> SecurityAuditSection::setOrChangeEmployeePin()
{
    QPointer<SecurityAuditSection> self(this);
    QCoro::Task<bool> prompt6 = ManagerPinDialog::show(this, u"Enter the manager PIN to set the employee PIN"_s);

    const bool yes = co_await std::move(prompt6);
    if (!yes || !self)
        co_return;
    // Serves only to choose between "Changed" and "Set" in the audit entry. It is read before
    // setPin(), after which the answer would no longer tell the two apart.
    const bool wasSet = co_await EmployeePinService::isPinSet();
    if (!self)
        co_return;
    QCoro::Task<std::optional<QString>> prompt = promptNewPin(u"Set Employee PIN"_s);
    const std::optional<QString> pin = co_await std::move(prompt);
    if (!pin)
        co_return;
    QCoro::Task<> step12 = EmployeePinService::setPin(*pin);

    co_await std::move(step12);
    if (self) {
        m_employeeSet = true;
        rebuild();
    }
    audit(Tier::manager, wasSet ? u"Changed Employee PIN"_s : u"Set Employee PIN"_s);
    if (self)
        ScaledAppToast::show(this, u"Employee PIN saved"_s, ToastType::info);
}

// The value is the wanted state, not the current one. m_employeeEnabled takes it only after the
// service has saved it, so a refusal or an error leaves the switch as it was.
QCoro::Task<> SecurityAuditSection::toggleEmployeePinEnabled(bool value)
{
    QPointer<SecurityAuditSection> self(this);
    const QString reason = value ? u"Enter the manager PIN to enable the employee PIN for cancel"_s
                                 : u"Enter the manager PIN to disable the employee PIN for cancel"_s;
    QCoro::Task<bool> prompt7 = ManagerPinDialog::show(this, reason);

    const bool yes = co_await std::move(prompt7);
    if (!yes || !self)
        co_return;
    QCoro::Task<> step13 = EmployeePinService::setEnabled(value);

    co_await std::move(step13);
    if (self) {
        m_employeeEnabled = value;
        rebuild();
    }
    audit(Tier::manager, value ? u"Enabled employee PIN for cancel"_s
                               : u"Disabled employee PIN for cancel"_s);
    if (self)
        ScaledAppToast::show(this, value ? u"Employee PIN enabled"_s : u"Employee PIN disabled"_s,
                             ToastType::info);
}

// --- NewPinDialog ------------------------------------------------------------------------------

NewPinDialog::NewPinDialog(const QString &title, QWidget *parent)
    : FlatPinDialogShell(title, u"Choose a 4-digit PIN."_s, parent)
{
    setObjectName(u"newPinDialog"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_pin = new FlatPinField(u"New PIN (4 digits)"_s, 4, true, content);
    m_pin->setObjectName(u"newPin"_s);
    m_confirm = new FlatPinField(u"Confirm PIN"_s, 4, true, content);
    m_confirm->setObjectName(u"confirmPin"_s);
    column->addWidget(m_pin);
    column->addWidget(m_confirm);
    setContent(content);
    // Submitting the second field does the same as the Save PIN button, so the PIN can be entered
    // and confirmed from the keyboard.
    connect(m_confirm, &FlatPinField::submitted, this, &NewPinDialog::save);
    // Closing without a value is what show() reports as an empty result, which callers take as
    // "change nothing".
    setCancel([this] { closeWithoutValue(); });
    setPrimary(u"Save PIN"_s, [this] { save(); });
    m_pin->edit()->setFocus();
}

// Closes the dialog with the PIN only when both entries pass; otherwise it stays open with a
// message under the confirm field. Length is checked first, so "123" typed twice is told it must
// be 4 digits, while "1234" and "1243" are told they do not match.
void NewPinDialog::save()
{
    const QString first = m_pin->text().trimmed();
    const QString second = m_confirm->text().trimmed();
    if (first.size() != 4) {
        m_confirm->setErrorText(u"PIN must be 4 digits"_s);
        return;
    }
    if (first != second) {
        m_confirm->setErrorText(u"PINs do not match"_s);
        return;
    }
    // Removes a message left by an earlier failed attempt before the dialog closes.
    m_confirm->setErrorText(std::nullopt);
    closeWith(first);
}

// Opens the dialog over the context's window and waits for it to close. The context may be null;
// the dialog then has no parent.
QCoro::Task<std::optional<QString>> NewPinDialog::show(QWidget *context, QString title)
{
    auto *dialog = new NewPinDialog(title, context ? context->window() : nullptr);
    QCoro::Task<std::optional<QVariant>> answer = dialog->showModal(context);
    const std::optional<QVariant> value = co_await std::move(answer);
    // An empty answer is kept apart from an empty string: it means the dialog closed without a
    // value, whereas a value is the PIN passed to closeWith() by save().
    if (!value)
        co_return std::nullopt;
    co_return value->toString();
}
