/*
 * Paints and sizes the small widgets that the support dialogs are built from, and holds their text
 * helpers, dialog shell and clock. The painted widgets read the theme's colours through
 * SupportText::colors() as they paint, so they hold no colour that a theme change would leave
 * stale. A change that alters a widget's width, such as the pill's word, needs updateGeometry() as
 * well as update(). Room asked for in sizeHint() and offsets used in paintEvent() are worked out
 * separately, so they have to be changed together.
 */
#include "features/support/ui/support_parts.h"

#include "core/theme/app_semantic_colors.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

using SupportText::colors;

// Shared by sizeHint() and paint(), so the pill is measured with the letters it is drawn with.
// TicketCard builds an equal font by hand to place its pill, so a change here has to be made there
// too.
QFont statusPillFont()
{
    QFont font;
    font.setPixelSize(10);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

} // namespace

// --- spinner ---------------------------------------------------------------------------------

SupportSpinner::SupportSpinner(int diameter, QWidget *parent)
    : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    setAccessibleName(u"Loading"_s);
    // Each tick adds 30 degrees, so a full turn takes 12 ticks, or 12 * 50 = 600 ms.
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

// The timer runs only between a show and a hide event, so a spinner on a hidden page of a stack
// causes no wake-ups or repaints.
void SupportSpinner::showEvent(QShowEvent *)
{
    m_timer->start();
}

void SupportSpinner::hideEvent(QHideEvent *)
{
    m_timer->stop();
}

void SupportSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A twelfth of the width but at least 2 px: 3 px for a 36 px spinner, 2 px for a 16 px one.
    // The arc is inset by a whole stroke, which keeps its round ends inside the widget.
    const qreal stroke = std::max(2.0, width() / 12.0);
    QPen pen(colors().accent, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // drawArc() counts in sixteenths of a degree, anticlockwise when positive. The negated start
    // makes the arc turn clockwise, and the span of 270 leaves a quarter of the circle open.
    painter.drawArc(QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke), -m_angle * 16,
                    270 * 16);
}

// --- icon ------------------------------------------------------------------------------------

SupportIcon::SupportIcon(AppIcon icon, int size, ColorRole role, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_role(role)
{
    setFixedSize(size, size);
}

void SupportIcon::setIcon(AppIcon icon)
{
    m_icon = icon;
    update();
}

void SupportIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // m_role is a pointer to a member of AppSemanticColors, applied here to the colours in force
    // at this paint.
    AppIcons::paint(painter, m_icon, rect(), m_size, colors().*m_role);
}

// --- error box -------------------------------------------------------------------------------

SupportErrorBox::SupportErrorBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"supportError"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(8);
    row->addWidget(new SupportIcon(SupportIcons::errorOutline, 18, &AppSemanticColors::error, this),
                   0, Qt::AlignTop);
    m_text = SupportText::label(QString(), &AppSemanticColors::onErrorContainer, 12.5, 500, this);
    m_text->setObjectName(u"supportErrorText"_s);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    setVisible(false);
}

// The label's text is the box's only state: message() reads it back, and an empty string hides the
// box, which also gives up its room in a layout.
void SupportErrorBox::setMessage(const QString &message)
{
    m_text->setText(message);
    setAccessibleName(message);
    setVisible(!message.isEmpty());
}

QString SupportErrorBox::message() const
{
    return m_text->text();
}

void SupportErrorBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(colors().error, 0.45), 1));
    painter.setBrush(colors().errorContainer);
    // Half a pixel in on each side, the 1 px pen runs along pixel centres, so the outline is sharp
    // and not clipped at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// --- status pill -----------------------------------------------------------------------------

TicketStatusPill::TicketStatusPill(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"statusPill"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

// The two words differ in width, so the layout has to ask for sizeHint() again; with update()
// alone, "RESOLVED" would be drawn in the room measured for "OPEN".
void TicketStatusPill::setResolved(bool resolved)
{
    m_resolved = resolved;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString TicketStatusPill::text() const
{
    return m_resolved ? u"RESOLVED"_s : u"OPEN"_s;
}

QSize TicketStatusPill::sizeHint() const
{
    return {int(QFontMetricsF(statusPillFont()).horizontalAdvance(text()) + 20), 20};
}

// Static so that TicketCard can draw a pill with its own painter, without a child widget. save()
// and restore() give the painter back with the caller's pen, brush, font and hints.
qreal TicketStatusPill::paint(QPainter &painter, QPointF at, bool resolved)
{
    const QString text = resolved ? u"RESOLVED"_s : u"OPEN"_s;
    const QFont font = statusPillFont();
    const qreal width = QFontMetricsF(font).horizontalAdvance(text) + 20;
    const QColor tone = resolved ? colors().success : colors().warning;
    const QRectF box(at, QSizeF(width, 20));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(tone, 0.16));
    painter.drawRoundedRect(box, 10, 10);
    painter.setFont(font);
    // The word in a shade of its colour that reads on the tint in both themes.
    painter.setPen(lerpColor(tone, colors().textPrimary, 0.45));
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
    return width;
}

void TicketStatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPointF(0, (height() - 20) / 2.0), m_resolved);
}

// --- pending attachment chip ------------------------------------------------------------------

PendingAttachmentChip::PendingAttachmentChip(const QString &name, QWidget *parent)
    : QWidget(parent), m_name(name)
{
    setObjectName(u"pendingAttachment"_s);
    setAccessibleName(name);
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(6);
    row->addWidget(new SupportIcon(SupportIcons::file, 16, &AppSemanticColors::textSecondary, this));
    m_label = SupportText::label(name, &AppSemanticColors::textPrimary, 12.5, 500, this);
    m_label->setObjectName(u"pendingAttachmentName"_s);
    m_label->setMinimumWidth(40);
    // Ignored takes the text out of the layout's sums: a long file name can't widen the chip, and
    // the shortened text set in resizeEvent() doesn't alter the width it was cut for.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_label, 1);
    m_remove = new SupportIconButton(SupportIcons::close, u"Remove "_s + name, 26, this);
    m_remove->setObjectName(u"removeAttachment"_s);
    // The chip only passes the tap on and doesn't take itself away; the receiver of
    // removeRequested() has to do that.
    connect(m_remove, &KitButton::tapped, this, &PendingAttachmentChip::removeRequested);
    row->addWidget(m_remove);
}

void PendingAttachmentChip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Cut afresh from m_name, not from the label's present text, so that letters lost in a narrow
    // chip come back when it grows.
    m_label->setText(elidedLabel(m_label->font(), m_name, m_label->width()));
}

void PendingAttachmentChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors().border, 1));
    painter.setBrush(colors().surfaceElevated);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// --- icon button -----------------------------------------------------------------------------

SupportIconButton::SupportIconButton(AppIcon icon, const QString &name, int size, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_size(size)
{
    setAccessibleName(name);
    setToolTip(name);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(size, size);
}

void SupportIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus gets the same tint as hovering. A button that isn't interactive gets none,
    // and its glyph is drawn at 40% opacity.
    if (isInteractive() && (isHovered() || hasFocus())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(colors().accent, 0.12));
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    const QColor tone = isInteractive() ? colors().textSecondary : withOpacity(colors().textSecondary, 0.4);
    AppIcons::paint(painter, m_icon, rect(), m_size * 0.62, tone);
}

// --- link button -----------------------------------------------------------------------------

SupportLinkButton::SupportLinkButton(const QString &text, QWidget *parent, AppIcon icon)
    : KitButton(parent), m_icon(icon)
{
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SupportLinkButton::sizeHint() const
{
    // 22 is the 18 px icon with a 4 px gap, and the 12 below is 6 px on either side, matching the
    // offsets in paintEvent(). Text 80 px wide with an icon asks for 80 + 22 + 12 = 114 px.
    const int iconRoom = m_icon.isNull() ? 0 : 22;
    return {int(QFontMetricsF(font()).horizontalAdvance(text())) + iconRoom + 12, 30};
}

void SupportLinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tone = isInteractive() ? colors().link : withOpacity(colors().textSecondary, 0.5);
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(colors().accent, 0.6), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    qreal x = 6;
    if (!m_icon.isNull()) {
        AppIcons::paint(painter, m_icon, QRectF(x, 0, 18, height()), 18, tone);
        x += 22;
    }
    // The underline goes on a copy, because sizeHint() measures with the widget's own font and
    // calling the widget's setFont() while painting would set off further updates.
    QFont f = font();
    f.setUnderline(isHovered() && isInteractive());
    painter.setFont(f);
    painter.setPen(tone);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// --- text ------------------------------------------------------------------------------------

const AppSemanticColors &SupportText::colors()
{
    return AppThemeContext::semanticColors();
}

QFont SupportText::font(double sizePx, int weight)
{
    QFont f;
    // QFont takes whole pixels here, so 12.5 becomes 13.
    f.setPixelSize(qRound(sizePx));
    f.setWeight(QFont::Weight(weight));
    return f;
}

QString SupportText::shown(const QString &error)
{
    static const QString prefix = u"Exception: "_s;
    // Takes off one prefix at most, only at the very start and in this exact case; other text
    // comes back unchanged.
    return error.startsWith(prefix) ? error.mid(prefix.size()) : error;
}

QLabel *SupportText::label(const QString &text, QColor AppSemanticColors::*role, double sizePx,
                           int weight, QWidget *parent)
{
    auto *label = new ThemedLabel(text, role, parent);
    label->setTextStyle(sizePx, weight);
    // Left to itself, QLabel guesses the format, and a file name or error text with tags in it
    // would be rendered as rich text instead of shown as it is.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// --- shell and clock -------------------------------------------------------------------------

SupportDialogShell::SupportDialogShell(const QString &title, QSize largest, QWidget *parent)
    : KavrelDialogShell(title, parent), m_largest(largest)
{
}

QSize SupportDialogShell::panelSize(const QSize &room) const
{
    // Each side is limited on its own: a largest size of 640 x 780 in a room of 500 x 900 gives
    // 500 x 780.
    return {std::min(m_largest.width(), room.width()), std::min(m_largest.height(), room.height())};
}

namespace {
// Returns a reference to a static built on first use, so set() can assign through it and the order
// of static initialisation doesn't matter.
std::function<QDateTime()> &supportClock()
{
    static std::function<QDateTime()> value;
    return value;
}
} // namespace

QDateTime SupportClock::now()
{
    // An empty std::function tests as false, so setting one brings the system clock back.
    return supportClock() ? supportClock()() : QDateTime::currentDateTime();
}

void SupportClock::set(std::function<QDateTime()> value)
{
    supportClock() = std::move(value);
}
