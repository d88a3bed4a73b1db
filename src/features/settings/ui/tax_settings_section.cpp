/*
 * Lets the owner set the tax details that bills use: the GSTIN, the GST switch and rate, the
 * service charge and the UPI payment ID. User actions run as coroutines that ask or save through
 * callbacks, pickers and dialogs, then update the members and end in refresh(), which derives the
 * widgets' state from them. m_settings is the stored state as last handed in by setSettings, while
 * m_isApplied, m_isEditing and m_isValid describe the GSTIN field, which may differ from it until
 * Apply. Changes to the GSTIN, the GST switch and the UPI ID are written to the audit log.
 */
#include "features/settings/ui/tax_settings_section.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_loader_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/popup_menu.h"
#include "features/settings/ui/settings_blade_theme.h"
#include "features/settings/ui/settings_card.h"
#include "features/settings/ui/settings_change_text.h"
#include "features/staff/audit_log_service.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon percentIcon{0xeb58};
constexpr AppIcon bellIcon{0xeb49};     // room service
constexpr AppIcon qrIcon{0xef6b};
constexpr AppIcon lockIcon{0xe897};
constexpr AppIcon chevronIcon{0xe5cc};
constexpr AppIcon checkIcon{0xe5ca};
constexpr AppIcon cancelIcon{0xe5c9};
constexpr AppIcon blockIcon{0xe14b};
constexpr AppIcon dropIcon{0xe5c5};
constexpr AppIcon editIcon{0xe3c9};
constexpr AppIcon closeIcon{0xe5cd};
constexpr AppIcon addIcon{0xe145};
constexpr AppIcon saveIcon{0xe161};
constexpr AppIcon checkCircleIcon{0xe86c};

QLabel *iconLabel(AppIcon icon, double size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(AppIcons::font(icon, size));
    // The glyphs used here lie below 0x10000, so one UTF-16 unit holds each of them; a larger code
    // point would be cut by the cast.
    label->setText(QString(QChar(char16_t(icon.codepoint))));
    return label;
}

// A clickable row: icon, label, the value, a chevron.
class ValueRow final : public QAbstractButton
{
public:
    ValueRow(AppIcon icon, const QString &label, QWidget *parent)
        : QAbstractButton(parent), m_icon(icon)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(48);
    }
    void setValue(const QString &value)
    {
        m_value = value;
        // The row is painted by hand, so a screen reader learns the value only from this name, for
        // example "GST Rate, 18.0%".
        setAccessibleName(text() + u", "_s + value);
        update();
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Return and Enter act like a mouse click; other keys go to the base class, which handles
        // Space.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(hasFocus() ? t.accent : t.border, 1));
        painter.setBrush(underMouse() ? t.primaryContainer : t.inputFill);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        AppIcons::paint(painter, m_icon, QRectF(12, 0, 22, height()), 19, t.accent);
        QFont font;
        font.setPixelSize(13.5);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(t.text);
        painter.drawText(QRectF(44, 0, width() - 160, height()), Qt::AlignVCenter, text());
        QFont value;
        value.setPixelSize(14);
        value.setWeight(QFont::Bold);
        painter.setFont(value);
        painter.setPen(t.accent);
        // The value ends 36 px before the right edge (140 - 104), just left of the chevron, which
        // starts 34 px before it.
        painter.drawText(QRectF(width() - 140, 0, 104, height()), Qt::AlignVCenter | Qt::AlignRight,
                         m_value);
        AppIcons::paint(painter, chevronIcon, QRectF(width() - 34, 0, 24, height()), 20, t.muted);
    }

private:
    AppIcon m_icon;
    QString m_value;
};

// One tile of the rate picker.
class RateTile final : public QAbstractButton
{
public:
    // The selection is fixed for the tile's life: a click closes the picker, and the next picker
    // builds new tiles. A custom tile has one line of text instead of two and is therefore lower.
    RateTile(const RateOption &option, bool selected, bool custom, QWidget *parent)
        : QAbstractButton(parent), m_option(option), m_selected(selected), m_custom(custom)
    {
        AccessibleChoice::mark(this, AccessibleChoice::oneOf);
        setText(option.label);
        setAccessibleName(selected ? option.label + u", selected"_s : option.label);
        AccessibleChoice::setChosen(this, selected);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(custom ? 46 : 56);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
            // The arrow keys move the focus through the tiles as Tab and Shift+Tab do, without
            // choosing one.
            focusNextPrevChild(event->key() == Qt::Key_Down);
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(m_selected || hasFocus() ? t.accent : t.border, m_selected ? 1.5 : 1));
        painter.setBrush(m_selected ? t.primaryContainer : (underMouse() ? t.background : t.surface));
        painter.drawRoundedRect(box, 6, 6);
        // The custom tile shows a plus sign and its label only; the check mark, the description
        // and the badge below belong to tiles with a fixed rate.
        if (m_custom) {
            AppIcons::paint(painter, addIcon, QRectF(12, 0, 22, height()), 18, t.accent);
            QFont font;
            font.setPixelSize(13.5);
            font.setWeight(QFont::DemiBold);
            painter.setFont(font);
            painter.setPen(t.accent);
            painter.drawText(QRectF(44, 0, width() - 50, height()), Qt::AlignVCenter, text());
            return;
        }
        const QRectF mark(12, (height() - 16) / 2.0, 16, 16);
        painter.setPen(QPen(m_selected ? t.accent : t.muted, 1.5));
        painter.setBrush(m_selected ? t.accent : Qt::transparent);
        painter.drawRoundedRect(mark, 3, 3);
        if (m_selected)
            AppIcons::paint(painter, checkIcon, mark, 13, t.onAccent);
        QFont font;
        font.setPixelSize(13.5);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(m_selected ? t.accent : t.text);
        // The text starts at 40 and is width() - 100 wide, which leaves 60 px on the right for the
        // rate badge.
        painter.drawText(QRectF(40, 9, width() - 100, 20), Qt::AlignVCenter, m_option.label);
        QFont sub;
        sub.setPixelSize(11.5);
        painter.setFont(sub);
        painter.setPen(t.muted);
        painter.drawText(QRectF(40, 29, width() - 100, 18), Qt::AlignVCenter,
                         m_option.description);
        // A rate of 0, as in "No service charge", gets no badge. The preset rates are whole
        // numbers, so the cast loses nothing: 18 gives "18%".
        if (m_option.rate > 0) {
            QFont badgeFont;
            badgeFont.setPixelSize(11);
            badgeFont.setWeight(QFont::Bold);
            const QString badge = QString::number(qint64(m_option.rate)) + u"%"_s;
            const qreal w = QFontMetricsF(badgeFont).horizontalAdvance(badge) + 14;
            const QRectF b(width() - w - 12, (height() - 20) / 2.0, w, 20);
            painter.setPen(Qt::NoPen);
            painter.setBrush(t.primaryContainer);
            painter.drawRoundedRect(b, 10, 10);
            painter.setFont(badgeFont);
            painter.setPen(t.accent);
            painter.drawText(b, Qt::AlignCenter, badge);
        }
    }

private:
    RateOption m_option;
    bool m_selected;
    bool m_custom;
};

// The amber "OWNER PIN" badge with a lock.
class OwnerPinBadge final : public QWidget
{
public:
    explicit OwnerPinBadge(QWidget *parent) : QWidget(parent) { setFixedSize(96, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = c.warning;
        fill.setAlphaF(0.14);
        painter.setPen(QPen(c.warning, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
        AppIcons::paint(painter, lockIcon, QRectF(8, 0, 14, height()), 12, c.warning);
        QFont font;
        font.setPixelSize(10);
        font.setWeight(QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        painter.setFont(font);
        painter.setPen(c.warning);
        painter.drawText(QRectF(25, 0, width() - 28, height()), Qt::AlignVCenter, u"OWNER PIN"_s);
    }
};

// A plain function because SettingsIcon takes a function pointer, which cannot hold captures. It
// is called at each paint and so returns the colour of the theme applied then.
QColor accentColor()
{
    return SettingsBladeTheme::of().accent;
}
QColor successColor()
{
    return AppThemeContext::semanticColors().success;
}

} // namespace

QString taxPercentText(double value)
{
    // Zero is written without a decimal, everything else with one: 5 gives "5.0%" and 12.34 gives
    // "12.3%". The rounding concerns the shown text only; the rate itself keeps its digits.
    if (value == 0)
        return u"0%"_s;
    return QString::number(value, 'f', 1) + u"%"_s;
}

// --- the GST switch ---------------------------------------------------------------------------

PremiumDropdown::PremiumDropdown(QWidget *parent) : QAbstractButton(parent)
{
    AccessibleChoice::mark(this, AccessibleChoice::onOff); // GST on or off, chosen from a menu
    setObjectName(u"gstSwitch"_s);
    setFocusPolicy(Qt::StrongFocus);
    m_menu = new QMenu(this);
    PopupMenus::closeOnChoice(m_menu);
    // "Enabled" has to stay the first action, because openMenu tells the two apart by their index.
    QAction *on = m_menu->addAction(u"Enabled"_s);
    QAction *off = m_menu->addAction(u"Disabled"_s);
    // A choice is only announced. The shown value changes when the owner of the control calls
    // setValue, so the switch follows the settings and not the click.
    connect(on, &QAction::triggered, this, [this] { emit chosen(true); });
    connect(off, &QAction::triggered, this, [this] { emit chosen(false); });
    connect(this, &QAbstractButton::clicked, this, &PremiumDropdown::openMenu);
    setFixedSize(sizeHint());
    updateAccessibleName();
}

QSize PremiumDropdown::sizeHint() const
{
    return {128, 34};
}

void PremiumDropdown::setValue(bool value)
{
    // Does not emit chosen, so refresh() can set the value without starting another GST change.
    m_value = value;
    AccessibleChoice::setChosen(this, value);
    updateAccessibleName();
    update();
}

void PremiumDropdown::setChoosable(bool enabled)
{
    // Only this flag is changed and not QWidget's enabled state: the control can still take the
    // focus and be read out, but openMenu returns at once.
    m_enabled = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateAccessibleName();
    update();
}

QString PremiumDropdown::shownText() const
{
    // A control that cannot be chosen reads "Disabled" even when the value is true, since GST does
    // not apply without a GSTIN.
    return m_enabled && m_value ? u"Enabled"_s : u"Disabled"_s;
}

void PremiumDropdown::updateAccessibleName()
{
    setAccessibleName(u"GST, "_s + shownText());
}

void PremiumDropdown::openMenu()
{
    if (!m_enabled)
        return;
    const QList<QAction *> actions = m_menu->actions();
    for (int i = 0; i < actions.size(); ++i) {
        QFont font = m_menu->font();
        // The current choice is shown in bold. With m_value false, index 0 gives true == false, so
        // "Enabled" stays normal, and index 1 gives false == false, so "Disabled" is bold.
        const bool current = (i == 0) == m_value;
        font.setBold(current);
        actions[i]->setFont(font);
        actions[i]->setIcon({});
    }
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void PremiumDropdown::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Down opens the menu as in a combo box. Space reaches the base class, whose click signal
    // leads to openMenu as well.
    case Qt::Key_Down:
        openMenu();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void PremiumDropdown::paintEvent(QPaintEvent *)
{
    const SettingsBladeTheme t = SettingsBladeTheme::of();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor tone = t.muted;
    AppIcon icon = blockIcon;
    // Three looks: a block sign in the muted tone when nothing can be chosen, a check in the
    // accent colour for on, a cross in the muted tone for off.
    if (m_enabled) {
        tone = m_value ? t.accent : t.muted;
        icon = m_value ? checkIcon : cancelIcon;
    }
    QColor fill = tone;
    fill.setAlphaF(m_enabled ? 0.12 : 0.08);
    painter.setPen(QPen(hasFocus() ? t.accent : tone, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    AppIcons::paint(painter, icon, QRectF(10, 0, 18, height()), 16, tone);
    QFont font;
    font.setPixelSize(12.5);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(tone);
    painter.drawText(QRectF(32, 0, width() - 56, height()), Qt::AlignVCenter, shownText());
    if (m_enabled)
        AppIcons::paint(painter, dropIcon, QRectF(width() - 26, 0, 20, height()), 20, tone);
}

// --- the section ------------------------------------------------------------------------------

const QRegularExpression &TaxSettingsSection::gstinPattern()
{
    // Checks the form only: two digits, five letters, four digits, a letter, one of 1-9 or A-Z, a
    // Z and a last digit or letter, 15 characters in all. "27ABCDE1234F1Z5" splits into 27, ABCDE,
    // 1234, F, 1, Z and 5. Small letters do not match, so typed text is upper-cased before the
    // test. The expression is built once and shared.
    static const QRegularExpression pattern(
        u"^[0-9]{2}[A-Z]{5}[0-9]{4}[A-Z][1-9A-Z]Z[0-9A-Z]$"_s);
    return pattern;
}

QList<RateOption> TaxSettingsSection::gstRateOptions()
{
    // There is no entry for 0 here, unlike in the service charge list: GST is turned off with its
    // switch, while the service charge has no switch and is turned off by choosing 0.
    return {{5, u"5% GST"_s, u"Standard lower slab"_s},
            {12, u"12% GST"_s, u"Standard mid slab"_s},
            {18, u"18% GST"_s, u"Standard higher slab"_s},
            {28, u"28% GST"_s, u"Luxury / sin goods"_s}};
}

QList<RateOption> TaxSettingsSection::serviceChargeOptions()
{
    return {{0, u"No service charge"_s, u"Nothing added to any bill"_s},
            {5, u"5% Service Charge"_s, u"Common casual-dining rate"_s},
            {10, u"10% Service Charge"_s, u"Common full-service rate"_s}};
}

TaxSettingsSection::TaxSettingsSection(const AppSettings &settings, Callbacks callbacks,
                                       SettingsSectionContext context, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_callbacks(std::move(callbacks)),
      m_context(std::move(context))
{
    setObjectName(u"taxSettingsSection"_s);
    // Set on the section itself, so both line edits created below get the look without being
    // styled one by one.
    SettingsBladeTheme::styleFields(this);
    // From here on 0 stands for "no rate set"; applyGstin and handleGstToggle replace it with 5.
    m_gstRate = settings.gstRate.value_or(0);
    m_serviceChargePercent = settings.serviceChargePercent;
    // A stored GSTIN counts as applied only if it has the right form. One that does not match
    // leaves the field open with Apply shown, as if none had been stored.
    m_isApplied = !settings.gstin.isEmpty() && gstinPattern().match(settings.gstin).hasMatch();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsCard(this);
    outer->addWidget(card);
    auto *body = new QWidget(card);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(8);
    card->column()->addWidget(body);
    using SettingsText::Tone;

    // GSTIN.
    column->addWidget(SettingsText::label(u"GSTIN"_s, Tone::text, 15, 700, body));
    column->addWidget(SettingsText::label(
        u"Enter your 15\u2011character GSTIN to enable tax features"_s, Tone::muted, 12.5, 400,
        body));
    auto *gstinRow = new QHBoxLayout;
    gstinRow->setSpacing(10);
    m_gstinField = new QLineEdit(settings.gstin, body);
    m_gstinField->setObjectName(u"gstinField"_s);
    m_gstinField->setAccessibleName(u"GSTIN"_s);
    m_gstinField->setPlaceholderText(u"e.g. 27ABCDE1234F1Z5"_s);
    m_gstinField->setMaxLength(15);
    m_gstinField->setInputMethodHints(Qt::ImhPreferUppercase);
    m_gstinField->setMinimumHeight(40);
    // textEdited fires for the user's typing but not for setText or clear. With textChanged, each
    // time the code puts the stored GSTIN back, validateGstin would run and mark it as not
    // applied.
    connect(m_gstinField, &QLineEdit::textEdited, this, &TaxSettingsSection::validateGstin);
    m_gstinCheck = iconLabel(checkCircleIcon, 18, body);
    m_gstinCheck->setObjectName(u"gstinAppliedCheck"_s);
    m_gstinCheck->setStyleSheet(u"color: #16A34A;"_s);
    m_apply = new FlatLoaderButton(u"Apply"_s, FlatLoaderButton::Primary, body);
    m_apply->setObjectName(u"gstinApply"_s);
    connect(m_apply, &QAbstractButton::clicked, this, [this] { applyGstin(); });
    m_edit = new QToolButton(body);
    m_edit->setObjectName(u"gstinEdit"_s);
    m_edit->setAutoRaise(true);
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setFixedSize(40, 40);
    connect(m_edit, &QToolButton::clicked, this, &TaxSettingsSection::onEditButton);
    gstinRow->addWidget(m_gstinField, 1);
    gstinRow->addWidget(m_gstinCheck);
    gstinRow->addWidget(m_apply);
    gstinRow->addWidget(m_edit);
    column->addLayout(gstinRow);
    m_formatError = SettingsText::label(u"Invalid GSTIN format"_s, Tone::error, 12, 500, body);
    m_formatError->setObjectName(u"gstinFormatError"_s);
    column->addWidget(m_formatError);

    // GST.
    column->addSpacing(8);
    column->addWidget(SettingsText::divider(body));
    column->addSpacing(8);
    auto *gstRow = new QHBoxLayout;
    auto *gstTexts = new QVBoxLayout;
    gstTexts->setSpacing(2);
    gstTexts->addWidget(SettingsText::label(u"Enable GST"_s, Tone::text, 15, 700, body));
    m_gstSubtitle = SettingsText::label(QString(), Tone::muted, 12.5, 400, body);
    m_gstSubtitle->setObjectName(u"gstSubtitle"_s);
    gstTexts->addWidget(m_gstSubtitle);
    gstRow->addLayout(gstTexts, 1);
    m_switch = new PremiumDropdown(body);
    connect(m_switch, &PremiumDropdown::chosen, this, &TaxSettingsSection::handleGstToggle);
    gstRow->addWidget(m_switch);
    column->addLayout(gstRow);
    auto *rateRow = new ValueRow(percentIcon, u"GST Rate"_s, body);
    // The row stays hidden while gstOn() is false; refresh() decides that.
    rateRow->setObjectName(u"gstRateRow"_s);
    connect(rateRow, &QAbstractButton::clicked, this, [this] { selectGstRate(); });
    m_rateRow = rateRow;
    m_rateValue = new QLabel(rateRow); // carries the shown text for readers
    m_rateValue->hide();
    column->addWidget(rateRow);

    // Service charge.
    column->addSpacing(8);
    column->addWidget(SettingsText::divider(body));
    column->addSpacing(8);
    column->addWidget(SettingsText::label(u"Service Charge"_s, Tone::text, 15, 700, body));
    column->addWidget(SettingsText::label(
        u"Applied automatically to every bill — no longer set per order"_s, Tone::muted, 12.5,
        400, body));
    auto *serviceRow = new ValueRow(bellIcon, u"Service Charge Rate"_s, body);
    serviceRow->setObjectName(u"serviceChargeRow"_s);
    connect(serviceRow, &QAbstractButton::clicked, this, [this] { selectServiceChargePercent(); });
    // refresh() reaches the service charge row through this label's parent and casts it to
    // ValueRow, so the label must stay a direct child of the row.
    m_serviceValue = new QLabel(serviceRow);
    m_serviceValue->hide();
    column->addWidget(serviceRow);

    // UPI.
    column->addSpacing(8);
    column->addWidget(SettingsText::divider(body));
    column->addSpacing(8);
    auto *upiHeader = new QHBoxLayout;
    upiHeader->setSpacing(10);
    upiHeader->addWidget(new SettingsIcon(qrIcon, 22, &accentColor, body), 0, Qt::AlignTop);
    auto *upiTexts = new QVBoxLayout;
    upiTexts->setSpacing(2);
    upiTexts->addWidget(SettingsText::label(u"UPI Payment ID"_s, Tone::text, 15, 700, body));
    auto *upiSub = SettingsText::label(
        u"Shown as a scan-to-pay QR code at checkout when a customer pays by UPI."_s, Tone::muted,
        12.5, 400, body);
    upiSub->setWordWrap(true);
    upiTexts->addWidget(upiSub);
    upiHeader->addLayout(upiTexts, 1);
    upiHeader->addWidget(new OwnerPinBadge(body), 0, Qt::AlignTop);
    column->addLayout(upiHeader);
    auto *vpaRow = new QHBoxLayout;
    vpaRow->setSpacing(10);
    m_vpaField = new QLineEdit(settings.upiVpaId, body);
    m_vpaField->setObjectName(u"upiField"_s);
    m_vpaField->setAccessibleName(u"UPI Payment ID"_s);
    m_vpaField->setPlaceholderText(u"e.g. restaurant@okhdfcbank"_s);
    m_vpaField->setMinimumHeight(40);
    m_saveVpa = new FlatDialogButton(u"Save"_s, FlatDialogButton::Secondary, body);
    m_saveVpa->setObjectName(u"upiSave"_s);
    m_saveVpa->setIcon(saveIcon);
    // The button and the Return key take the same path, so both ask for the owner PIN.
    connect(m_saveVpa, &QAbstractButton::clicked, this, [this] { saveVpa(); });
    connect(m_vpaField, &QLineEdit::returnPressed, this, [this] { saveVpa(); });
    vpaRow->addWidget(m_vpaField, 1);
    vpaRow->addWidget(m_saveVpa);
    column->addLayout(vpaRow);
    m_activeRow = new QWidget(body);
    auto *activeLayout = new QHBoxLayout(m_activeRow);
    activeLayout->setContentsMargins(0, 0, 0, 0);
    activeLayout->setSpacing(6);
    activeLayout->addWidget(new SettingsIcon(checkCircleIcon, 15, &successColor, m_activeRow));
    m_activeLabel = SettingsText::elidedLabel(QString(), Tone::success, 12.5, 600, m_activeRow);
    m_activeLabel->setObjectName(u"upiActive"_s);
    activeLayout->addWidget(m_activeLabel, 1);
    column->addWidget(m_activeRow);
    // Needs all the widgets above, so it stays the last call of the constructor.
    refresh();
}

void TaxSettingsSection::setSettings(const AppSettings &settings)
{
    // What another till or the account changed shows at once, unless the owner is typing a
    // GSTIN here: that stays as typed until Apply or the cross.
    const bool typing =
        m_isEditing || m_isApplying || m_gstinField->text().trimmed().toUpper() != m_settings.gstin;
    // Replaced only after the typing test above, which compares the field with the previous stored
    // GSTIN. Compared with the new one, a change made on another till would look like typing here
    // and would never reach the field.
    m_settings = settings;
    if (!typing) {
        // An equal text is left alone, because setText would move the cursor and drop a selection.
        if (m_gstinField->text().trimmed().toUpper() != settings.gstin)
            m_gstinField->setText(settings.gstin);
        // Taken from the new settings: a GSTIN removed elsewhere reopens the field and brings
        // Apply back, and one added elsewhere locks it.
        m_isApplied = hasStoredGstin();
        m_isValid = true;
    }
    // The rates have no unsaved typing to protect, so they are taken over in any case.
    m_gstRate = settings.gstRate.value_or(0);
    m_serviceChargePercent = settings.serviceChargePercent;
    refresh();
}

// Derives visibility, texts and enabled states from the members and changes none of those members,
// so it can be called after any change and as often as needed. Code that sets a state member has
// to call it afterwards, or the screen keeps the old state.
void TaxSettingsSection::refresh()
{
    // With an applied GSTIN the field is locked, the check and the pencil are visible and Apply is
    // hidden. The pencil unlocks the field through m_isEditing; the first typed character clears
    // m_isApplied, which brings Apply back.
    const bool fieldEnabled = m_isEditing || !m_isApplied;
    m_gstinField->setEnabled(fieldEnabled);
    m_gstinCheck->setVisible(m_isApplied && !m_isEditing);
    m_apply->setVisible(!m_isApplied);
    // An invalid GSTIN is refused at Apply, saying why.
    m_apply->setEnabled(!m_isApplying);
    m_apply->setLoading(m_isApplying);
    m_edit->setVisible(m_isApplied);
    // One button with two roles: a pencil that starts editing and, while editing, a cross that
    // offers to remove the GSTIN. Glyph and accessible name have to change together with the role
    // taken in onEditButton.
    const AppIcon editGlyph = m_isEditing ? closeIcon : editIcon;
    m_edit->setFont(AppIcons::font(editGlyph, 20));
    m_edit->setText(QString(QChar(char16_t(editGlyph.codepoint))));
    m_edit->setAccessibleName(m_isEditing ? u"Remove GSTIN"_s : u"Edit GSTIN"_s);
    m_formatError->setVisible(showsFormatError());
    m_gstSubtitle->setText(gstSubtitle());
    // The stored GSTIN counts as well as the field's, so the switch stays usable while a
    // replacement is being typed.
    m_switch->setChoosable(m_isApplied || hasStoredGstin());
    m_switch->setValue(gstOn());
    m_rateRow->setVisible(gstOn());
    // The cast relies on the constructor having stored a ValueRow in m_rateRow. The hidden label
    // next to it gets the same text.
    static_cast<ValueRow *>(m_rateRow)->setValue(gstRateText());
    m_rateValue->setText(gstRateText());
    static_cast<ValueRow *>(m_serviceValue->parentWidget())->setValue(serviceChargeText());
    m_serviceValue->setText(serviceChargeText());
    m_activeRow->setVisible(!m_settings.upiVpaId.isEmpty());
    m_activeLabel->setText(u"Active: "_s + m_settings.upiVpaId);
}

QString TaxSettingsSection::gstRateText() const
{
    return taxPercentText(m_gstRate);
}

QString TaxSettingsSection::serviceChargeText() const
{
    return taxPercentText(m_serviceChargePercent);
}

QString TaxSettingsSection::gstSubtitle() const
{
    // The same condition as for the switch in refresh(), so the hint to apply a GSTIN shows just
    // when the switch cannot be used.
    return m_isApplied || hasStoredGstin()
               ? u"Apply GST to all bills"_s
               : u"Apply a GSTIN first — no till charges GST without one"_s;
}

QString TaxSettingsSection::activeVpaLine() const
{
    return m_settings.upiVpaId.isEmpty() ? QString() : u"Active: "_s + m_settings.upiVpaId;
}

bool TaxSettingsSection::showsFormatError() const
{
    // While a first GSTIN is typed no error shows, although the half-typed text is invalid; it
    // appears once Apply has refused the text. When an applied GSTIN is edited it shows from the
    // first wrong character. In both cases it goes away as soon as the text matches.
    return (m_isEditing || m_showFormatError) && !m_isValid;
}

bool TaxSettingsSection::hasStoredGstin() const
{
    // Looks at the stored settings and not at the field; m_isApplied is the flag that tells about
    // the field.
    return gstinPattern().match(m_settings.gstin).hasMatch();
}

void TaxSettingsSection::toast(const QString &message)
{
    ScaledAppToast::show(this, message);
}

void TaxSettingsSection::validateGstin(const QString &text)
{
    // Only the field changes: the stored GSTIN and GST, which every till of the account bills
    // with, stay as they are until Apply.
    const QString value = text.trimmed().toUpper();
    m_isValid = gstinPattern().match(value).hasMatch();
    // Any typing counts as not applied, even if it ends at the stored value again, so Apply comes
    // back and the new text has to be confirmed.
    m_isApplied = false;
    refresh();
}

QCoro::Task<> TaxSettingsSection::applyGstin()
{
    // A second click while the first Apply is still waiting does nothing.
    if (m_isApplying)
        co_return;
    const QString value = m_gstinField->text().trimmed().toUpper();
    // A refused text stays in the field. m_showFormatError then keeps the error line in step with
    // further typing until an Apply succeeds or editing starts or ends.
    if (!gstinPattern().match(value).hasMatch()) {
        m_isValid = false;
        m_showFormatError = true;
        refresh();
        toast(u"Invalid GSTIN format"_s);
        co_return;
    }
    // The section can be destroyed while the change is being saved. The pointer is then null, and
    // the updates of the screen below are left out.
    QPointer self(this);
    // Set before the wait, so that refresh() shows the loader, and setSettings leaves the field
    // alone if new settings arrive meanwhile.
    m_isApplying = true;
    refresh();
    bool failed = false;
    // Read before the wait: new settings can arrive during it, and the log entry would then show
    // the new GSTIN on both sides.
    const QString before = m_settings.gstin;
    const QString onRecord = m_settings.cashierOnRecord();
    try {
        QCoro::Task<> applied = m_callbacks.onGstinChanged(value);
        co_await std::move(applied);
        // Applying the stored GSTIN again saves it but leaves no log entry, as nothing changed.
        if (before != value)
            m_context.auditLog().record(AuditActionType::settingsChanged,
                                        onRecord.isEmpty() ? u"Owner"_s : onRecord,
                                        u"Updated GSTIN: "_s + changeText(before, value));
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        // The field keeps what the cashier typed, ready for another Apply; only the stored
        // settings went back.
        m_isApplied = false;
        toast(u"Something went wrong"_s);
    } else {
        m_isApplied = true;
        m_isEditing = false;
        m_showFormatError = false;
        // A first GSTIN without any rate starts at 5 %, which is passed on like a rate picked by
        // hand; a rate that was set before is kept. Applying a GSTIN does not call onGstToggle, so
        // the switch remains the owner's decision.
        if (m_gstRate == 0) {
            m_gstRate = 5;
            if (m_callbacks.onGstRateChanged)
                m_callbacks.onGstRateChanged(5);
        }
        toast(u"GSTIN applied successfully"_s);
    }
    // Cleared on success and on failure alike; otherwise Apply would stay disabled with its loader
    // running.
    m_isApplying = false;
    refresh();
}

void TaxSettingsSection::onEditButton()
{
    // The first press opens the field for editing, the next one, now on the cross, leads to the
    // question about removal.
    if (!m_isEditing) {
        m_isEditing = true;
        m_isValid = true;
        m_showFormatError = false;
        refresh();
        // Has to follow refresh(), which enables the field; a disabled field cannot take the
        // focus.
        m_gstinField->setFocus();
        return;
    }
    // The returned task is not kept: a QCoro task starts at once and runs on by itself when its
    // object is dropped.
    onCloseEdit();
}

QCoro::Task<> TaxSettingsSection::onCloseEdit()
{
    QPointer self(this);
    const MessageBoxResult answer = co_await KavrelMessageBox::show(
        this, u"Remove the GSTIN and stop charging GST on every till?"_s, u"Remove GSTIN"_s,
        MessageBoxButtons::yesNo);
    if (!self)
        co_return;
    // Editing ends whatever the answer is; the answer only decides which GSTIN remains.
    m_isEditing = false;
    m_isValid = true;
    m_showFormatError = false;
    // Anything but a clear yes keeps the GSTIN. The field gets the stored text back, which also
    // discards what was typed since the pencil was pressed.
    if (answer != MessageBoxResult::yes) {
        m_gstinField->setText(m_settings.gstin);
        m_isApplied = hasStoredGstin();
        refresh();
        co_return;
    }
    // Read before the removal, since the settings that come back from it may already have GST off
    // and the switch-off would then not be logged.
    const bool wasCharging = m_settings.gstEnabled;
    // The field is emptied ahead of the save; if the save fails, the catch block below puts the
    // stored GSTIN back.
    m_gstinField->clear();
    m_isApplied = false;
    refresh();
    if (!m_callbacks.onGstinChanged)
        co_return;
    // The account takes the removal first; the GST switch follows the GSTIN on every till from
    // the one stored change, so no till keeps charging under a GSTIN the others dropped.
    try {
        // An empty text is how the callback is told to remove the GSTIN.
        QCoro::Task<> cleared = m_callbacks.onGstinChanged(QString());
        co_await std::move(cleared);
    } catch (...) {
        // The screen has shown why; the GSTIN stays as stored.
        if (self) {
            m_gstinField->setText(m_settings.gstin);
            m_isApplied = hasStoredGstin();
            refresh();
        }
        co_return;
    }
    // Only a removal that really ended GST charging is logged as a switch-off. With GST already
    // off no such entry is written.
    if (self && wasCharging)
        recordGstSwitch(false);
}

// Whether bills carry tax at all: the log says who switched it and which way.
void TaxSettingsSection::recordGstSwitch(bool on)
{
    // An empty name means that no cashier is on record, and the entry then names the owner.
    const QString onRecord = m_settings.cashierOnRecord();
    m_context.auditLog().record(AuditActionType::settingsChanged,
                                onRecord.isEmpty() ? u"Owner"_s : onRecord,
                                on ? u"GST switched on"_s : u"GST switched off"_s);
}

void TaxSettingsSection::handleGstToggle(bool value)
{
    // Compared and logged before the callback runs, because the callback can lead to new settings
    // in which the two values are already equal. Choosing the current value again is not logged.
    if (value != m_settings.gstEnabled)
        recordGstSwitch(value);
    if (m_callbacks.onGstToggle)
        m_callbacks.onGstToggle(value);
    // Off keeps the owner's rate for when GST comes back on; 5 % only where none was ever set,
    // and then the owner is told before any bill is charged at it.
    if (value && m_gstRate == 0) {
        // For example, a first switch-on with no rate set goes to 5, whereas an owner who had 18
        // gets 18 again and sees no message.
        m_gstRate = 5;
        if (m_callbacks.onGstRateChanged)
            m_callbacks.onGstRateChanged(5);
        toast(u"GST on at 5 % — set your rate"_s);
    }
    refresh();
}

QCoro::Task<> TaxSettingsSection::selectGstRate()
{
    QPointer self(this);
    const double current = m_gstRate;
    // m_picker, when set, stands in for the dialog and has to answer in the same way: a rate, or
    // no value when nothing was chosen.
    QCoro::Task<std::optional<double>> picked =
        m_picker ? m_picker(this, u"Select GST Rate"_s, gstRateOptions(), current)
                 : showRatePickerDialog(this, u"Select GST Rate"_s, gstRateOptions(), current);
    const std::optional<double> rate = co_await std::move(picked);
    // No value means that the picker was closed without a choice. The comparison uses m_gstRate as
    // it is now and not the copy in current, since new settings may have arrived while the picker
    // was open.
    if (!self || !rate || *rate == m_gstRate)
        co_return;
    // Stored before the callback is called, so the row shows the new rate at the refresh() below
    // without waiting for new settings.
    m_gstRate = *rate;
    if (m_callbacks.onGstRateChanged)
        m_callbacks.onGstRateChanged(*rate);
    refresh();
}

QCoro::Task<> TaxSettingsSection::selectServiceChargePercent()
{
    QPointer self(this);
    const double current = m_serviceChargePercent;
    QCoro::Task<std::optional<double>> picked =
        m_picker
            ? m_picker(this, u"Select Service Charge"_s, serviceChargeOptions(), current)
            : showRatePickerDialog(this, u"Select Service Charge"_s, serviceChargeOptions(),
                                   current);
    const std::optional<double> rate = co_await std::move(picked);
    // The test asks whether there is a value, not whether it is non-zero: choosing "No service
    // charge" returns 0, passes the test and turns a charge of 10 off.
    if (!self || !rate || *rate == m_serviceChargePercent)
        co_return;
    m_serviceChargePercent = *rate;
    if (m_callbacks.onServiceChargeChanged)
        m_callbacks.onServiceChargeChanged(*rate);
    refresh();
}

QCoro::Task<> TaxSettingsSection::saveVpa()
{
    if (m_isSavingVpa)
        co_return;
    QPointer self(this);
    // The PIN is asked before anything is saved, because this ID decides where customers' UPI
    // payments go.
    QCoro::Task<bool> asked =
        m_context.askOwnerPin(this, u"Enter the owner PIN to update the UPI payment ID"_s);
    const bool allowed = co_await std::move(asked);
    if (!self)
        co_return;
    if (!allowed) {
        // A refused PIN puts the stored ID back, so the field does not show an ID that is not in
        // use.
        m_vpaField->setText(m_settings.upiVpaId);
        co_return;
    }
    m_isSavingVpa = true;
    bool failed = false;
    // Kept for the log entry, because m_settings can be replaced while the save is waiting.
    const QString before = m_settings.upiVpaId;
    // Read after the PIN prompt, without surrounding blanks. An empty text removes the ID, and the
    // log then shows "—" as the new value.
    const QString after = m_vpaField->text().trimmed();
    const QString onRecord = m_settings.cashierOnRecord();
    try {
        QCoro::Task<> saved = m_callbacks.onUpiVpaIdChanged(after);
        co_await std::move(saved);
        // The payee of every printed pay QR: the entry says from what to what.
        m_context.auditLog().record(AuditActionType::settingsChanged,
                                    onRecord.isEmpty() ? u"Owner"_s : onRecord,
                                    u"Updated UPI VPA: "_s + changeText(before, after));
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // The field keeps its text in both cases, so a failed save can be tried again. The "Active"
    // line follows m_settings and changes when setSettings brings the new ID.
    toast(failed ? u"Something went wrong"_s : u"UPI ID saved"_s);
    m_isSavingVpa = false;
}

// --- the pickers ------------------------------------------------------------------------------

QCoro::Task<std::optional<double>> TaxSettingsSection::showRatePickerDialog(
    QWidget *context, QString title, QList<RateOption> options, double current)
{
    auto *content = new QWidget;
    content->setFixedWidth(340);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    // The kind of rate is recognised by the title: "Select GST Rate" contains "GST", "Select
    // Service Charge" does not. A reworded title can therefore change the heading of the custom
    // dialog.
    const bool gst = title.contains(u"GST"_s);
    for (const RateOption &option : options) {
        // Compared exactly, so a custom rate such as 7.5 marks none of the tiles, and neither does
        // a GST rate of 0.
        auto *tile = new RateTile(option, option.rate == current, false, content);
        const double rate = option.rate;
        QObject::connect(tile, &QAbstractButton::clicked, content, [content, rate] {
            // Looked up at the click, because the content is placed in a shell only by show() at
            // the end of this method. closeWith hands the rate to the coroutine waiting there.
            if (KavrelDialogShell *shell = KavrelDialogShell::of(content))
                shell->closeWith(rate);
        });
        column->addWidget(tile);
    }
    // The 0 is only a filler: this tile never closes the picker with its own rate but opens the
    // dialog for a typed one.
    auto *custom = new RateTile({0, u"Custom"_s, QString()}, false, true, content);
    custom->setObjectName(u"rateCustom"_s);
    QObject::connect(custom, &QAbstractButton::clicked, content, [content, gst] {
        QPointer<QWidget> picker(content);
        // The coroutine gets its values as parameters, which are copied into its frame. Captures
        // would live in the lambda object, which is gone once the click handler returns while the
        // dialog is still open.
        auto ask = [](QPointer<QWidget> picker, bool gst) -> QCoro::Task<> {
            QCoro::Task<std::optional<double>> asked = showCustomDialog(
                picker, gst ? u"Custom GST Rate"_s : u"Custom Service Charge"_s);
            const std::optional<double> value = co_await std::move(asked);
            // Cancelling the custom dialog leaves the picker open for another choice. The picker
            // may also have been closed in the meantime, in which case there is nothing to hand
            // the value to.
            if (!value || !picker)
                co_return;
            if (KavrelDialogShell *shell = KavrelDialogShell::of(picker))
                shell->closeWith(*value);
        };
        ask(picker, gst);
    });
    column->addWidget(custom);
    QCoro::Task<std::optional<double>> shown =
        KavrelDialogShell::show<double>(context, content, title, true);
    // Completes when the shell closes, with the rate from a tile or from the custom dialog, or
    // without a value if the picker was dismissed.
    co_return co_await std::move(shown);
}

QCoro::Task<std::optional<double>> TaxSettingsSection::showCustomDialog(QWidget *context,
                                                                        QString title)
{
    auto *content = new QWidget;
    content->setObjectName(u"customRateDialog"_s);
    content->setFixedWidth(320);
    // This content is created without a parent and so does not inherit the style sheet of the
    // section; it needs its own.
    SettingsBladeTheme::styleFields(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *fieldRow = new QHBoxLayout;
    auto *field = new QLineEdit(content);
    field->setObjectName(u"customRateField"_s);
    field->setPlaceholderText(u"Enter percentage"_s);
    field->setAccessibleName(u"Enter percentage"_s);
    fieldRow->addWidget(field, 1);
    fieldRow->addWidget(SettingsText::label(u"%"_s, SettingsText::Tone::muted, 14, 600, content));
    column->addLayout(fieldRow);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, content);
    auto *apply = new FlatDialogButton(u"Apply"_s, FlatDialogButton::Primary, content);
    apply->setObjectName(u"customRateApply"_s);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(apply, 1);
    column->addLayout(buttons);
    QObject::connect(cancel, &QAbstractButton::clicked, content, [content] {
        if (KavrelDialogShell *shell = KavrelDialogShell::of(content))
            shell->closeWithoutValue();
    });
    // One handler for the Apply button and the Return key, so both check the text in the same way.
    auto accept = [content, field] {
        bool ok = false;
        const double value = field->text().trimmed().toDouble(&ok);
        // Not a number or below 0: the dialog stays open, without a message.
        if (!ok || value < 0 || !std::isfinite(value))
            return;
        if (KavrelDialogShell *shell = KavrelDialogShell::of(content))
            shell->closeWith(value);
    };
    QObject::connect(apply, &QAbstractButton::clicked, content, accept);
    QObject::connect(field, &QLineEdit::returnPressed, content, accept);
    // Runs at the next turn of the event loop, after show() below has been started; focus asked
    // for now would come before the field is on screen. With the field as context, the call is
    // dropped if the field is destroyed first.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    QCoro::Task<std::optional<double>> shown =
        KavrelDialogShell::show<double>(context, content, title, true);
    co_return co_await std::move(shown);
}
