/*
 * Draws a selectable chip and keeps its state known to assistive tools. The setters store a value
 * and ask for a repaint or a new layout, and paintEvent() reads the theme's colours anew each
 * time. The focus handlers decide whether the keyboard ring is shown.
 */
#include "features/checkout/ui/checkout_chip.h"

#include "core/theme/text_style.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"

#include <QFocusEvent>
#include <QPainter>

CheckoutChip::CheckoutChip(const QString &label, bool selected, QColor accentColor,
                           QWidget *parent)
    : KitButton(parent), m_label(label), m_selected(selected), m_accent(accentColor)
{
    setText(label.toUpper());
    setAccessibleName(label);
    // The button does not toggle itself: the choice lives in m_selected and changes through
    // setSelected().
    setCheckable(false);
    AccessibleChoice::mark(this, AccessibleChoice::oneOf);
    AccessibleChoice::setChosen(this, selected);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CheckoutChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    AccessibleChoice::setChosen(this, selected);
    update();
}

// The drawn text is in upper case, while the accessible name keeps the label as given. The new
// text may need another width, hence updateGeometry().
void CheckoutChip::setLabel(const QString &label)
{
    m_label = label;
    setText(label.toUpper());
    setAccessibleName(label);
    updateGeometry();
    update();
}

void CheckoutChip::setMinimumTileHeight(int height)
{
    m_height = height;
    updateGeometry();
}

QFont CheckoutChip::labelFont() const
{
    return designFont(AppThemeContext::theme().fontFamily, 12, 600, 0.6);
}

QColor CheckoutChip::accent() const
{
    // A colour left out by the caller is an invalid QColor, which selects the theme's primary
    // colour here.
    return m_accent.isValid() ? m_accent : AppThemeContext::colorScheme().primary;
}

QSize CheckoutChip::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // The 28 pixels cover the 8-pixel text inset on both sides in paintEvent() and leave 12 to
    // spare, so a chip at this width shows its label without eliding.
    return QSize(metrics.horizontalAdvance(text()) + 28, m_height);
}

// Equal to the size hint, so that a layout does not squeeze the chip until its label is cut.
QSize CheckoutChip::minimumSizeHint() const
{
    return sizeHint();
}

void CheckoutChip::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres a one-pixel border on whole pixels, which keeps it sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor border = c.border;
    QColor fill = Qt::transparent;
    QColor textColor = c.textSecondary;
    // Selection is tested before hover, so a selected chip looks the same under the pointer.
    if (m_selected) {
        fill = withOpacity(accent(), 0.10);
        border = accent();
        textColor = accent();
    } else if (isHovered() && isInteractive()) {
        fill = withOpacity(c.textPrimary, 0.04);
        border = c.borderStrong;
    }
    // Runs after the colours are chosen, so it dims the text of selected and unselected chips
    // alike.
    if (!isInteractive())
        textColor = withOpacity(textColor, 0.5);
    painter.setPen(QPen(border, m_selected ? 1.5 : 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 8, 8);
    if (hasFocus() && m_focusRing) {
        painter.setPen(QPen(withOpacity(accent(), 0.6), 2, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), 6, 6);
    }
    painter.setFont(labelFont());
    painter.setPen(textColor);
    painter.drawText(box.adjusted(8, 0, -8, 0), Qt::AlignCenter,
                     elidedLabel(painter.font(), text(), box.width() - 16));
}

void CheckoutChip::focusInEvent(QFocusEvent *event)
{
    KitButton::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Focus gained by a mouse click or from code shows no ring; Tab, Shift+Tab and shortcuts do.
    m_focusRing = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                  reason == Qt::ShortcutFocusReason;
    update();
}

void CheckoutChip::focusOutEvent(QFocusEvent *event)
{
    KitButton::focusOutEvent(event);
    m_focusRing = false;
    update();
}
