/*
 * Draws the flat buttons, chips and option cards of the room screens on top of KitButton. Each
 * widget measures itself in sizeHint, derives a ButtonLook from its state and paints that look,
 * mostly through the shared helpers below. Three of them hold the look in m_look, which is snapped
 * in the constructor and retargeted in refreshState; the others work it out at each paint and need
 * only update(). On and selected states change only through the setters, so the owner has to call
 * them after a tap. Paddings and fonts appear in both sizeHint and paintEvent and have to be
 * changed together.
 */
#include "features/rooms/ui/room_dashboard_controls.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/text_style.h"
#include "core/utils/money.h"
#include "design/theme/app_theme_context.h"
#include "features/rooms/ui/room_page_parts.h"

#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;
using RoomPageStyle::colors;
using RoomPageStyle::mono;
using RoomPageStyle::sans;

namespace {

constexpr double radius = 6.0;
constexpr double filterHeight = 46.0;
constexpr double barHeight = 36.0;
constexpr AppIcon dateRangeIcon{0xe916};
constexpr AppIcon filterOffIcon{0xeb32};
constexpr AppIcon closeIcon{0xe5cd};

// Fill and frame of a look in a rounded box inset by half the frame.
void paintBox(QPainter &painter, const QRectF &area, const ButtonLook &look)
{
    // A pen is centred on its path, so half of it falls outside. Moving the box in by half the
    // width, 0.7 for a 1.4 frame, keeps the whole frame inside area.
    const double inset = look.borderWidth / 2;
    painter.setBrush(look.fill);
    // A zero-width QPen still draws a one-pixel line in Qt, so a look without a frame needs NoPen.
    if (look.borderWidth > 0 && look.border.alpha() > 0)
        painter.setPen(QPen(look.border, look.borderWidth));
    else
        painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), radius, radius);
}

// An optional icon and a label centred in area.
void paintIconAndLabel(QPainter &painter, const QRectF &area, AppIcon icon, double iconSize,
                       const QString &label, const QFont &font, const QColor &color)
{
    const QFontMetricsF metrics(font);
    // Without an icon the gap goes too, so the label is centred by itself.
    const double gap = icon.isNull() ? 0 : 6;
    const double iconWidth = icon.isNull() ? 0 : iconSize;
    // The label gets what the icon leaves: in an area 100 wide with a 16 icon, 78. Its width is
    // measured after shortening, so a cut label is centred as it is shown.
    const QString shown = elidedLabel(font, label, area.width() - iconWidth - gap);
    const double width = iconWidth + gap + metrics.horizontalAdvance(shown);
    // With a 16 icon, the gap of 6 and a label of 50, the group is 72 wide and starts 14 into an
    // area of 100.
    double x = area.left() + (area.width() - width) / 2;
    if (!icon.isNull()) {
        AppIcons::paint(painter, icon, QRectF(x, area.top(), iconSize, area.height()), iconSize,
                        color);
        x += iconSize + gap;
    }
    painter.setFont(font);
    painter.setPen(color);
    // The text box runs to the edge of area rather than ending at the measured width, so a
    // rounding difference does not clip the last letter.
    painter.drawText(QRectF(x, area.top(), area.right() - x, area.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, shown);
}

// The outlined look of the filter row's chips and buttons: the accent when on, else a frame in
// the border colour with a raised fill under the pointer.
ButtonLook filterLook(bool on, bool hovered, const QColor &onFill, const QColor &onText)
{
    const AppSemanticColors &c = colors();
    ButtonLook look;
    look.borderWidth = 1;
    // The on state is tested first, so a chip that is on looks the same with or without the
    // pointer over it.
    if (on) {
        look.fill = onFill;
        look.border = c.accent;
        look.text = onText;
    } else {
        look.fill = hovered ? c.surfaceElevated : QColor(Qt::transparent);
        look.border = c.border;
        look.text = c.textSecondary;
    }
    return look;
}

int textWidth(const QFont &font, const QString &text)
{
    // Rounded up, 41.2 to 42, so a widget at its hinted size is not a fraction too narrow for its
    // label.
    return qCeil(QFontMetricsF(font).horizontalAdvance(text));
}

} // namespace

namespace RoomFormat {

QString wholeRupees(double amount)
{
    // Rounding is left to Money::round, so the formatting has no fraction to round by its own
    // rule. 1249.6 becomes "₹1250", without digit grouping.
    return u"₹"_s + QString::number(Money::round(amount, 0), 'f', 0);
}

} // namespace RoomFormat

// --- FlatBarButton

FlatBarButton::FlatBarButton(AppIcon icon, const QString &label, bool primary, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_primary(primary), m_look(this, ButtonLook{})
{
    setText(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // m_look starts from an empty ButtonLook; snapping gives the first paint the resting colours
    // with no transition.
    m_look.snap(lookFor(false));
}

// The hover state is a parameter so that the constructor can ask for the resting look while
// refreshState passes the real one.
ButtonLook FlatBarButton::lookFor(bool hovered) const
{
    ButtonLook look;
    look.borderWidth = 1;
    if (m_primary) {
        const AppSemanticColors &c = colors();
        look.fill = hovered ? withOpacity(c.accent, 0.9) : c.accent;
        look.border = c.accent;
        look.text = c.onAccent;
        return look;
    }
    // Warm greys of their own, a shade deeper under the pointer.
    if (AppThemeContext::isDarkMode()) {
        look.fill = hovered ? QColor(0x3A, 0x36, 0x32) : QColor(0x2E, 0x2B, 0x28);
        look.border = QColor(0x47, 0x42, 0x3D);
        look.text = QColor(0xEC, 0xE6, 0xDF);
    } else {
        look.fill = hovered ? QColor(0xE9, 0xE4, 0xDD) : QColor(0xF3, 0xF0, 0xEB);
        look.border = QColor(0xDD, 0xD6, 0xCC);
        look.text = QColor(0x3B, 0x35, 0x2F);
    }
    return look;
}

void FlatBarButton::leaveEvent(QEvent *event)
{
    setDown(false); // leaving drops the pressed look, released or not
    KitButton::leaveEvent(event);
}

void FlatBarButton::refreshState()
{
    KitButton::refreshState();
    // paintEvent draws m_look.current(), not lookFor(), so a change of state has to be handed over
    // here to become visible.
    m_look.retarget(lookFor(isHovered()), 130, QEasingCurve::OutCubic);
}

QSize FlatBarButton::sizeHint() const
{
    // Padding on both sides, a 16 icon, a gap of 6 and the label: a label of 60 on a button that
    // is not primary gives 26 + 16 + 6 + 60 = 108. paintEvent uses the same paddings.
    const double pad = m_primary ? 14 : 13;
    return QSize(qCeil(2 * pad + 16 + 6 + textWidth(sans(13, 600), text())),
                 static_cast<int>(barHeight));
}

void FlatBarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ButtonLook look = m_look.current();
    // The row taken off the bottom gives the box space to shift by the press offset. Icon and
    // label are placed in the same area, so they move with it.
    const QRectF area = QRectF(rect()).translated(0, pressOffset()).adjusted(0, 0, 0, -1);
    paintBox(painter, area, look);
    const double pad = m_primary ? 14 : 13;
    paintIconAndLabel(painter, area.adjusted(pad, 0, -pad, 0), m_icon, 16, text(), sans(13, 600),
                      look.text);
}

// --- StatFilterChip

StatFilterChip::StatFilterChip(const QString &label, int count, QColor statusColor,
                               QColor statusTint, QColor idleText, bool selected, QWidget *parent)
    : KitButton(parent), m_label(label), m_count(count), m_statusColor(statusColor),
      m_statusTint(statusTint), m_idleText(idleText), m_selected(selected)
{
    setText(shownText());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatFilterChip::setCount(int count)
{
    if (m_count == count)
        return;
    m_count = count;
    // The button text repeats what is painted and must follow the count. The width can change as
    // well, from 9 to 10 for example, so the layout is asked to measure again.
    setText(shownText());
    updateGeometry();
    update();
}

void StatFilterChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // A repaint is enough: sizeHint does not depend on the selection.
    update();
}

QString StatFilterChip::shownText() const
{
    return QString::number(m_count) + u' ' + m_label;
}

ButtonLook StatFilterChip::look() const
{
    ButtonLook look;
    // A selected chip ignores the pointer; an idle one previews its status with a fainter tint.
    if (m_selected) {
        look.fill = m_statusTint;
        look.text = m_statusColor;
    } else {
        look.fill = isHovered() ? withOpacity(m_statusTint, 0.35) : QColor(Qt::transparent);
        look.text = m_idleText;
    }
    return look;
}

QSize StatFilterChip::sizeHint() const
{
    // Measured at weight 800 even though an idle chip is painted at 600, so selecting it does not
    // change its width or push its neighbours. The 28 is spare width around the centred text.
    return QSize(textWidth(mono(12.5, 800), shownText()) + 28, 34);
}

void StatFilterChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ButtonLook chip = look();
    painter.setPen(Qt::NoPen);
    painter.setBrush(chip.fill);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    // The bar lies along the bottom edge over the tint, from y 32 to 34 at the hinted height.
    if (m_selected) {
        painter.setBrush(m_statusColor);
        painter.drawRect(QRectF(0, height() - 2, width(), 2));
    }
    painter.setFont(mono(12.5, m_selected ? 800 : 600));
    painter.setPen(chip.text);
    painter.drawText(QRectF(rect()), Qt::AlignCenter, shownText());
}

// --- ToggleChip

ToggleChip::ToggleChip(const QString &label, bool on, QWidget *parent)
    : KitButton(parent), m_on(on)
{
    setText(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleChip::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
}

ButtonLook ToggleChip::look() const
{
    // Filled with the solid accent when on, unlike FilterIconButton, which uses a light tint of
    // it.
    return filterLook(m_on, isHovered(), colors().accent, colors().onAccent);
}

QSize ToggleChip::sizeHint() const
{
    // The 32 is the 16 that paintEvent takes off on either side.
    return QSize(textWidth(sans(13, 600), text()) + 32, static_cast<int>(filterHeight));
}

void ToggleChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ButtonLook chip = look();
    paintBox(painter, QRectF(rect()), chip);
    paintIconAndLabel(painter, QRectF(rect()).adjusted(16, 0, -16, 0), {}, 0, text(),
                      sans(13, 600), chip.text);
}

// --- FilterIconButton

FilterIconButton::FilterIconButton(const QString &label, bool active,
                                   std::function<void()> onClear, QWidget *parent)
    : KitButton(parent), m_active(active), m_onClear(std::move(onClear))
{
    setText(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FilterIconButton::setLabel(const QString &label)
{
    // There is no check for an unchanged label; each call measures and repaints.
    setText(label);
    updateGeometry();
    update();
}

void FilterIconButton::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    update();
}

void FilterIconButton::setOnClear(std::function<void()> onClear)
{
    // Having an action is what shows the clear icon, so setting or emptying it changes the width
    // as well as the picture.
    m_onClear = std::move(onClear);
    updateGeometry();
    update();
}

ButtonLook FilterIconButton::look() const
{
    const QColor accent = colors().accent;
    return filterLook(m_active, isHovered(), withOpacity(accent, 0.12), accent);
}

QRectF FilterIconButton::clearIconRect() const
{
    // The empty rectangle contains no point, so without an action there is nothing to hit.
    if (!m_onClear)
        return {};
    // Placed from the right edge: a button 200 by 46 has the icon at x 168 and y 14. Press,
    // release and paint all use this rectangle, so the drawn and the clickable place agree.
    return QRectF(width() - 14 - 18, (height() - 18) / 2.0, 18, 18);
}

QSize FilterIconButton::sizeHint() const
{
    // The icon and the gap before it add 26, only while there is an action.
    const int clear = m_onClear ? 18 + 8 : 0;
    return QSize(14 + 18 + 6 + textWidth(sans(13, 600), text()) + clear + 14,
                 static_cast<int>(filterHeight));
}

void FilterIconButton::mousePressEvent(QMouseEvent *event)
{
    // Remembers where the press began. A press on the clear icon is not passed to KitButton, so
    // clearing does not also press the button itself.
    m_pressOnClear = m_onClear && clearIconRect().contains(event->position());
    if (m_pressOnClear) {
        event->accept();
        return;
    }
    KitButton::mousePressEvent(event);
}

void FilterIconButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressOnClear) {
        // Reset before the action runs, so the next press starts afresh whatever the action does.
        m_pressOnClear = false;
        event->accept();
        // The release must land on the icon too, so sliding off it cancels. The action is tested
        // again because it may have been removed since the press.
        if (m_onClear && clearIconRect().contains(event->position())) {
            const std::function<void()> clear = m_onClear; // the action may replace itself
            clear();
        }
        return;
    }
    KitButton::mouseReleaseEvent(event);
}

void FilterIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ButtonLook button = look();
    paintBox(painter, QRectF(rect()), button);
    AppIcons::paint(painter, dateRangeIcon, QRectF(14, 0, 18, height()), 18, button.text);
    const double labelLeft = 14 + 18 + 6;
    // At a width of 200 the label ends at 160 with the clear icon and at 186 without, which leaves
    // it 122 or 148 from its start at 38.
    const double labelRight = m_onClear ? clearIconRect().left() - 8 : width() - 14;
    const QFont font = sans(13, 600);
    painter.setFont(font);
    painter.setPen(button.text);
    painter.drawText(QRectF(labelLeft, 0, labelRight - labelLeft, height()),
                     Qt::AlignVCenter | Qt::AlignLeft,
                     elidedLabel(font, text(), labelRight - labelLeft));
    // The glyph is drawn at 15 inside a rectangle of 18, so the place to click is a little larger
    // than the mark.
    if (m_onClear)
        AppIcons::paint(painter, closeIcon, clearIconRect(), 15, button.text);
}

// --- ClearFiltersButton

ClearFiltersButton::ClearFiltersButton(QWidget *parent) : KitButton(parent)
{
    setText(u"Clear filters"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ButtonLook ClearFiltersButton::look() const
{
    const AppSemanticColors &c = colors();
    ButtonLook look;
    // The pointer is the only state here; frame and text keep their colours.
    look.fill = isHovered() ? c.surfaceElevated : QColor(Qt::transparent);
    look.border = c.border;
    look.borderWidth = 1;
    look.text = c.accent;
    return look;
}

QSize ClearFiltersButton::sizeHint() const
{
    // Side paddings of 14, an 18 icon and a gap of 6, the same figures that paintEvent hands to
    // the helper.
    return QSize(14 + 18 + 6 + textWidth(sans(13, 600), text()) + 14,
                 static_cast<int>(filterHeight));
}

void ClearFiltersButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ButtonLook button = look();
    paintBox(painter, QRectF(rect()), button);
    paintIconAndLabel(painter, QRectF(rect()).adjusted(14, 0, -14, 0), filterOffIcon, 18, text(),
                      sans(13, 600), button.text);
}

// --- SelectableChip

SelectableChip::SelectableChip(const QString &label, AppIcon icon, bool selected, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_selected(selected), m_look(this, ButtonLook{})
{
    setText(label);
    // Preferred lets a layout stretch the chip beyond its hint, as the equal-width payment row of
    // the check-out dialog does; the height stays fixed.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_look.snap(lookFor(false));
}

void SelectableChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // A bare update() would repaint the old colours, because they come from m_look; refreshState
    // gives it the new target.
    refreshState();
}

ButtonLook SelectableChip::lookFor(bool hovered) const
{
    const AppSemanticColors &c = colors();
    ButtonLook look;
    look.borderWidth = 1;
    if (m_selected) {
        look.fill = c.accent;
        look.border = c.accent;
        look.text = c.onAccent;
    } else {
        look.fill = hovered ? c.surfaceElevated : QColor(Qt::transparent);
        look.border = c.border;
        look.text = c.textPrimary;
    }
    return look;
}

void SelectableChip::refreshState()
{
    KitButton::refreshState();
    m_look.retarget(lookFor(isHovered()), 120);
}

QSize SelectableChip::sizeHint() const
{
    // Counts 12 a side while paintEvent insets by 10, so at its hinted size the label has 4 to
    // spare before it is shortened.
    return QSize(12 + 16 + 6 + textWidth(sans(13, 600), text()) + 12, 40);
}

void SelectableChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ButtonLook chip = m_look.current();
    paintBox(painter, QRectF(rect()), chip);
    paintIconAndLabel(painter, QRectF(rect()).adjusted(10, 0, -10, 0), m_icon, 16, text(),
                      sans(13, 600), chip.text);
}

// --- SelectableOptionCard

SelectableOptionCard::SelectableOptionCard(const QString &title, const QString &subtitle,
                                           double amount, AppIcon icon, bool selected,
                                           QWidget *parent)
    : KitButton(parent), m_title(title), m_subtitle(subtitle), m_amount(amount), m_icon(icon),
      m_selected(selected), m_look(this, ButtonLook{})
{
    // The text is the title alone; the spoken form comes from accessibleLabel().
    setText(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_look.snap(lookFor(false));
}

void SelectableOptionCard::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    refreshState();
}

QString SelectableOptionCard::amountText() const
{
    return RoomFormat::wholeRupees(m_amount);
}

QString SelectableOptionCard::accessibleLabel() const
{
    // Reads for example "Full stay, 3 nights as booked, ₹4500, selected", so the choice is told in
    // words and not only by colour.
    return m_title + u", "_s + m_subtitle + u", "_s + amountText() +
           (m_selected ? u", selected"_s : QString());
}

ButtonLook SelectableOptionCard::lookFor(bool hovered) const
{
    const AppSemanticColors &c = colors();
    ButtonLook look;
    // Selection also thickens the frame from 1 to 1.4; paintBox works out its inset from that
    // width.
    if (m_selected) {
        look.fill = withOpacity(c.accent, 0.10);
        look.border = c.accent;
        look.borderWidth = 1.4;
        look.text = c.accent;
    } else {
        look.fill = hovered ? c.surfaceElevated : QColor(Qt::transparent);
        look.border = c.border;
        look.borderWidth = 1;
        look.text = c.textPrimary;
    }
    return look;
}

void SelectableOptionCard::refreshState()
{
    KitButton::refreshState();
    m_look.retarget(lookFor(isHovered()), 120);
}

QSize SelectableOptionCard::sizeHint() const
{
    // Title and subtitle are stacked, so only the wider one counts.
    const int words = std::max(textWidth(sans(14, 600), m_title), textWidth(sans(12, 400), m_subtitle));
    // The fixed parts add up to 112: words of 150 and an amount of 50 give 312. paintEvent then
    // has 154 for the words, because it keeps a gap of 12 before the amount where this counts 16.
    return QSize(16 + 22 + 12 + words + 16 + textWidth(mono(15, 700), amountText()) + 12 + 18 + 16,
                 62);
}

void SelectableOptionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppSemanticColors &c = colors();
    const ButtonLook card = m_look.current();
    paintBox(painter, QRectF(rect()), card);

    AppIcons::paint(painter, m_icon, QRectF(16, 0, 22, height()), 22, card.text);

    // The radio mark on the right, the amount before it.
    const QRectF radio(width() - 16 - 18, (height() - 18) / 2.0, 18, 18);
    painter.setBrush(Qt::NoBrush);
    // The mark follows m_selected directly and switches at once, while frame, fill and icon take
    // their colours from m_look.
    painter.setPen(QPen(m_selected ? c.accent : c.textSecondary, 1.6));
    painter.drawEllipse(radio.adjusted(1, 1, -1, -1));
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.accent);
        // Five off each side of 18 leaves a dot 8 across inside the ring.
        painter.drawEllipse(radio.adjusted(5, 5, -5, -5));
    }
    const QFont amountFont = mono(15, 700);
    const double amountWidth = QFontMetricsF(amountFont).horizontalAdvance(amountText());
    // Laid out from the right: the amount is measured first and not shortened, and the words get
    // what remains.
    const double amountLeft = radio.left() - 12 - amountWidth;
    painter.setFont(amountFont);
    painter.setPen(card.text);
    // The extra pixel keeps a fractional width from clipping the last digit.
    painter.drawText(QRectF(amountLeft, 0, amountWidth + 1, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, amountText());

    const double left = 16 + 22 + 12;
    const double room = amountLeft - 12 - left;
    const QFont titleFont = sans(14, 600);
    const QFont subtitleFont = sans(12, 400);
    painter.setFont(titleFont);
    painter.setPen(c.textPrimary);
    // Both lines lean on the middle of the card. At a height of 62 the title sits on y 32 and the
    // subtitle hangs from 33, and each is shortened separately to the same width.
    painter.drawText(QRectF(left, 0, room, height() / 2.0 + 1), Qt::AlignBottom | Qt::AlignLeft,
                     elidedLabel(titleFont, m_title, room));
    painter.setFont(subtitleFont);
    painter.setPen(c.textSecondary);
    painter.drawText(QRectF(left, height() / 2.0 + 2, room, height() / 2.0 - 2),
                     Qt::AlignTop | Qt::AlignLeft, elidedLabel(subtitleFont, m_subtitle, room));
}
