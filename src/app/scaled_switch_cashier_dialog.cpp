/*
 * Draws the staff list of the switch dialog and runs the switch itself. The rows are derived from
 * the stored settings and are thrown away and rebuilt on every settings change, so nothing should
 * hold a row pointer across one. A tap leads to switchTo, which marks the dialog busy, awaits the
 * staff switch service and then either reports a failure, stays open or closes with a toast. The
 * busy flag blocks a second switch while one is waiting and is applied again to rows built in the
 * meantime.
 */
#include "app/scaled_switch_cashier_dialog.h"

#include "app/top_menu_bar.h"
#include "core/exceptions/app_exception.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "features/settings/settings_service.h"
#include "features/staff/staff_dependencies.h"
#include "features/staff/ui/staff_switch_service.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon rosetteIcon{0xe7af};
constexpr AppIcon chevronIcon{0xe5cc};
constexpr AppIcon tuneIcon{0xe429};

// Looked up at each use rather than kept, so a repaint takes the theme of that moment.
const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

QColor rowAccent(StaffRole role)
{
    switch (role) {
    case StaffRole::manager:
        return colors().accent;
    case StaffRole::cashier:
        return colors().info;
    case StaffRole::waiter:
        return colors().success;
    case StaffRole::kitchenStaff:
        return colors().warning;
    }
    // Reached only by a value outside the four roles above; it gets the manager's colour.
    return colors().accent;
}

// A spacing of 0 leaves the base font's own letter spacing as it is.
QFont pixelFont(const QFont &base, int px, QFont::Weight weight, double spacing = 0)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(weight);
    if (spacing > 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// "Manage staff": a small tuning icon and the text in the accent colour.
class ManageStaffLink final : public KitButton
{
public:
    explicit ManageStaffLink(QWidget *parent) : KitButton(parent)
    {
        setObjectName(u"manageStaffLink"_s);
        setText(u"Manage staff"_s);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // The text starts at 18, after the icon, and 4 px stay free behind it: a 70 px text gives
        // a width of 92. paintEvent uses the same 18, so the two must change together.
        return QSize(18 + QFontMetrics(labelFont()).horizontalAdvance(text()) + 4, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = colors().accent;
        AppIcons::paint(p, tuneIcon, QRectF(0, 0, 16, height()), 14, accent);
        p.setFont(labelFont());
        p.setPen(accent);
        p.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignVCenter, text());
        // The underline marks both keyboard focus and hover; it starts where the text starts and
        // ends 2 px before the right edge.
        if (hasFocus() || isHovered())
            p.fillRect(QRectF(18, height() - 5, width() - 20, 1), accent);
    }
    void refreshState() override
    {
        updateCursor();
        update();
    }

private:
    [[nodiscard]] QFont labelFont() const { return pixelFont(font(), 12, QFont::Bold); }
};

} // namespace

CashierRow::CashierRow(const QString &label, const QString &subtitle, bool current, QColor accent,
                       AppIcon icon, const QString &initials, QWidget *parent)
    : KitButton(parent), m_label(label), m_subtitle(subtitle), m_current(current),
      m_accent(accent), m_icon(icon), m_initials(initials)
{
    setObjectName(u"cashierRow"_s);
    setAccessibleName(label);
    setAccessibleDescription(subtitle);
    // The current row cannot be pressed, so it is left out of the tab order too.
    setFocusPolicy(current ? Qt::NoFocus : Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateCursor();
}

QString CashierRow::badge() const
{
    return m_current ? u"ACTIVE"_s : QString();
}

QSize CashierRow::sizeHint() const
{
    return QSize(320, 52);
}

void CashierRow::refreshState()
{
    updateCursor();
    update();
}

void CashierRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppSemanticColors &c = colors();
    // A 1 px pen is centred on the path, so the half-pixel inset puts the border on whole pixels
    // and keeps it inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_current) {
        p.setBrush(withOpacity(c.accent, 0.06));
        p.setPen(QPen(withOpacity(c.accent, 0.35), 1));
    } else {
        p.setBrush(isHovered() || hasFocus() ? c.surfaceElevated : c.surface);
        p.setPen(QPen(hasFocus() ? c.accent : c.border, 1));
    }
    p.drawRoundedRect(card, 8, 8);

    const double pad = 10.2;
    const double d = 30.6;
    const QRectF avatar(pad, (height() - d) / 2.0, d, d);
    p.setBrush(withOpacity(m_accent, 0.14));
    p.setPen(QPen(withOpacity(m_accent, 0.40), 1));
    p.drawEllipse(avatar);
    // An icon takes precedence over initials; without either, the avatar shows "?".
    if (!m_icon.isNull()) {
        AppIcons::paint(p, m_icon, avatar, 14.45, m_accent);
    } else {
        p.setFont(pixelFont(font(), 11, QFont::Black));
        p.setPen(m_accent);
        p.drawText(avatar, Qt::AlignCenter, m_initials.isEmpty() ? u"?"_s : m_initials);
    }

    const double textLeft = avatar.right() + 10.2;
    // The right limit for the text, which each branch below moves left past what it draws. In a
    // row 320 wide it starts at 309.8, a chevron brings it to 285.8, and with the text starting at
    // 51 that leaves 234.8 for the label.
    double right = width() - pad;
    if (m_current) {
        const QFont badgeFont = pixelFont(font(), 9, QFont::Black, 0.54);
        const double w = QFontMetricsF(badgeFont).horizontalAdvance(badge()) + 12;
        const QRectF pill(right - w, (height() - 18) / 2.0, w, 18);
        p.setBrush(withOpacity(c.success, 0.12));
        p.setPen(QPen(withOpacity(c.success, 0.35), 1));
        p.drawRoundedRect(pill, 9, 9);
        p.setFont(badgeFont);
        p.setPen(c.success);
        p.drawText(pill, Qt::AlignCenter, badge());
        right = pill.left() - 8;
    } else {
        AppIcons::paint(p, chevronIcon, QRectF(right - 16, 0, 16, height()), 15.3,
                        c.textSecondary);
        right -= 24;
    }
    const QFont labelFont = pixelFont(font(), 13, QFont::Bold);
    const QFont subFont = pixelFont(font(), 10, QFont::Normal);
    // In a very narrow row the badge can reach past the text's start; the clamp keeps the width
    // from going negative.
    const double textWidth = std::max(0.0, right - textLeft);
    p.setFont(labelFont);
    p.setPen(c.textPrimary);
    // Label and subtitle share one 34 px block around the middle: in a 52 px row the label takes 9
    // to 27 and the subtitle 27 to 43.
    p.drawText(QRectF(textLeft, height() / 2.0 - 17, textWidth, 18),
               Qt::AlignLeft | Qt::AlignVCenter, elidedLabel(labelFont, m_label, textWidth));
    p.setFont(subFont);
    p.setPen(c.textSecondary);
    p.drawText(QRectF(textLeft, height() / 2.0 + 1, textWidth, 16),
               Qt::AlignLeft | Qt::AlignVCenter, m_subtitle);
}

// ---------------------------------------------------------------------------------------------

ScaledSwitchCashierDialog::ScaledSwitchCashierDialog(ManageStaff manageStaff, QWidget *parent)
    : KavrelDialogShell(u"Switch Role"_s, parent), m_manageStaff(std::move(manageStaff))
{
    setObjectName(u"switchCashierDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *scroll = new QScrollArea(body());
    scroll->setObjectName(u"cashierList"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this the viewport and the list host would paint their own background over the panel.
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget"
                          " { background: transparent; }"_s);
    auto *listHost = new QWidget(scroll);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(12, 12, 12, 12);
    m_list->setSpacing(7);
    scroll->setWidget(listHost);
    column->addWidget(scroll, 1);

    auto *strip = new QFrame(body());
    strip->setObjectName(u"switchCashierStrip"_s);
    const AppSemanticColors &c = colors();
    strip->setStyleSheet(u"QFrame#switchCashierStrip { background: %1; border-top: 1px solid %2; }"_s
                             .arg(c.paperRaised.name(QColor::HexArgb), c.border.name(QColor::HexArgb)));
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(17, 12, 17, 12);
    m_manage = new ManageStaffLink(strip);
    m_manage->setOnTap([this] {
        // Copied before closing, so the call below needs no member of a dialog that may be on its
        // way out.
        const ManageStaff action = m_manageStaff;
        closeWithoutValue();
        if (action)
            action();
    });
    m_close = new FlatDialogButton(u"Close"_s, FlatDialogButton::Secondary, strip);
    m_close->setObjectName(u"closeButton"_s);
    m_close->setFontSize(11.7);
    connect(m_close, &KitButton::tapped, this, [this] { closeWithoutValue(); });
    stripRow->addWidget(m_manage, 0, Qt::AlignVCenter);
    stripRow->addStretch(1);
    stripRow->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addWidget(strip);

    // Covers changes made while the dialog is open, whether names, roles or the selected cashier.
    connect(&StaffDependencies::settings(), &SettingsService::settingsChanged, this,
            [this] { rebuildRows(); });
    rebuildRows();
}

// The height follows the list up to its limit. The owner and three staff need 24 of margins, 4 x
// 52 of rows and 3 x 7 of gaps, 253 in all; with a fifth row it would be 312, so the list is held
// at 306 and scrolls. Both dimensions are finally capped by the room given.
QSize ScaledSwitchCashierDialog::panelSize(const QSize &room) const
{
    // The list scrolls beyond 306; the strip below it stays.
    const int listHeight = std::min(306, m_list->sizeHint().height());
    const int chrome = 2 + titleBar()->height();
    const int strip = 60;
    return QSize(std::min(357, room.width()),
                 std::min(chrome + listHeight + strip, room.height()));
}

// The match is exact and the first one wins, with the owner's row ahead of the staff; null when no
// label is equal.
CashierRow *ScaledSwitchCashierDialog::row(const QString &label) const
{
    for (CashierRow *r : m_rows)
        if (r->label() == label)
            return r;
    return nullptr;
}

void ScaledSwitchCashierDialog::rebuildRows()
{
    // A row may be the one whose tap is running: it goes once that has returned.
    for (CashierRow *r : std::as_const(m_rows)) {
        // Hidden at once because deletion waits for the event loop: a layout skips hidden widgets,
        // so the old rows take no space beside the new ones.
        r->hide();
        r->deleteLater();
    }
    m_rows.clear();
    const AppSettings settings = StaffDependencies::settings().getSettings();
    QWidget *host = m_list->parentWidget();

    // An empty selected cashier means the owner is active, so this row and a staff row with a
    // non-empty name are not marked together.
    auto *owner = new CashierRow(u"Owner"_s, u"Full, unrestricted access"_s,
                                 settings.selectedCashier.isEmpty(), colors().accent, rosetteIcon,
                                 QString(), host);
    owner->setOnTap([this] { switchTo(std::nullopt); });
    m_rows.append(owner);
    for (const QString &name : settings.cashiers) {
        // A name without a stored role is shown with the manager's label and colour.
        const StaffRole role = settings.cashierRoles.value(name, StaffRole::manager);
        auto *staff = new CashierRow(name, staffRoleLabel(role), name == settings.selectedCashier,
                                     rowAccent(role), AppIcon{}, TopMenuBar::initialsFor(name),
                                     host);
        // The name is captured by value, since the loop's reference does not outlive this call
        // while the tap comes later.
        staff->setOnTap([this, name] { switchTo(name); });
        m_rows.append(staff);
    }
    for (CashierRow *r : std::as_const(m_rows)) {
        // New widgets start enabled, so a rebuild during a running switch has to apply the busy
        // state again. The current row stays enabled, which keeps its normal look; isInteractive
        // still refuses presses on it.
        r->setEnabled(!m_busy || r->isCurrent());
        m_list->addWidget(r);
    }
    // The number of rows may have changed, and the panel's height depends on it.
    layoutPanel();
}

void ScaledSwitchCashierDialog::setBusy(bool busy)
{
    m_busy = busy;
    for (CashierRow *r : std::as_const(m_rows))
        r->setEnabled(!busy || r->isCurrent());
}

// Runs one switch at a time: a call made while another is waiting returns without doing anything.
// The dialog closes only after a switch that really happened.
QCoro::Task<> ScaledSwitchCashierDialog::switchTo(std::optional<QString> staffName)
{
    if (m_busy)
        co_return;
    setBusy(true);
    // The dialog can be destroyed while the switch is awaited; after that point members may be
    // touched only once this pointer has been checked.
    QPointer<ScaledSwitchCashierDialog> self(this);
    bool switched = false;
    std::optional<QString> failure;
    try {
        QCoro::Task<bool> switching = StaffSwitchService::switchTo(this, staffName);
        switched = co_await std::move(switching);
    } catch (...) {
        // Only the text is kept here; the toast needs the dialog, so it waits until the check
        // below has passed.
        failure = AppException::from(std::current_exception()).message();
    }
    if (!self)
        co_return;
    setBusy(false);
    if (failure) {
        // A store that failed: say so and leave the list usable for another try.
        ScaledAppToast::show(this, *failure, ToastType::error);
        co_return;
    }
    // No switch and no error: the list stays open without a message, ready for another choice.
    if (!switched)
        co_return;
    ScaledAppToast::show(this, u"Switched to "_s + staffName.value_or(u"Owner"_s),
                         ToastType::info);
    closeWithoutValue();
}

QCoro::Task<> ScaledSwitchCashierDialog::show(QWidget *context, ManageStaff manageStaff)
{
    // The context's window becomes the parent; without a context the dialog is created with none.
    auto *dialog =
        new ScaledSwitchCashierDialog(std::move(manageStaff), context ? context->window() : nullptr);
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(context);
    co_await std::move(showing);
}
