/*
 * Supplies the shared look of the back office: painted buttons, cards, labels and a spinner, plus
 * a rupee input and the parser for what is typed in it. The buttons build on PaintedButton, whose
 * constructor sets name, cursor, focus and hover, and their paintEvents finish with paintFocus so
 * the focus ring lies on top. The widgets look colours up while painting, so a repaint is enough
 * to follow a theme change. The two turning arcs share one timer helper that advances an angle
 * kept in the widget.
 */
#include "features/inventory/ui/back_office_kit.h"

#include "core/theme/text_style.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_names.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace BackOffice {

namespace {

constexpr AppIcon RefreshIcon{0xe5d5};

// Wires the timer without starting it. A tick adds 6 degrees, so a turn takes 60 ticks, about 960
// ms, and 354 + 6 wraps to 0. The owner is the connection's context object, so the lambda, which
// writes into the owner through a raw pointer, is disconnected when the owner is destroyed.
void turnEvery16ms(QTimer *timer, QWidget *owner, qreal *angle)
{
    timer->setInterval(16);
    QObject::connect(timer, &QTimer::timeout, owner, [owner, angle] {
        *angle = std::fmod(*angle + 6.0, 360.0);
        owner->update();
    });
}

} // namespace

const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

QFont uiFont(qreal size, int weight)
{
    return designFont(AppThemeContext::theme().fontFamily, size, weight);
}

QFont monoFont(qreal size, int weight)
{
    QFont f = designFont(u"RobotoMono"_s, size, weight);
    f.setStyleHint(QFont::Monospace);
    return f;
}

PaintedButton::PaintedButton(const QString &name, QWidget *parent, AccessibleChoice::Kind choice)
    : QAbstractButton(parent)
{
    if (choice != AccessibleChoice::none)
        AccessibleChoice::follow(this, choice);
    setText(name);
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Repaints on enter and leave. The paint code reads underMouse, and without this the hover
    // look would not follow the pointer.
    setAttribute(Qt::WA_Hover);
}

void PaintedButton::paintFocus(QPainter &p, qreal radius)
{
    if (!hasFocus())
        return;
    p.setPen(QPen(colors().accent, 1.2, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
}

RefreshButton::RefreshButton(QWidget *parent)
    : PaintedButton(u"Refresh"_s, parent), m_turn(new QTimer(this))
{
    setText({}); // an icon only: "Refresh" is its accessible name
    setFixedSize(34, 34);
    setToolTip(u"Refresh"_s);
    turnEvery16ms(m_turn, this, &m_angle);
}

void RefreshButton::setBusy(bool busy)
{
    m_busy = busy;
    setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setAccessibleName(busy ? u"Refreshing"_s : u"Refresh"_s);
    if (busy) {
        m_turn->start();
    } else {
        m_turn->stop();
        m_angle = 0;
    }
    // The timer no longer triggers repaints once it is stopped, so this call is what brings the
    // icon back.
    update();
}

void RefreshButton::mousePressEvent(QMouseEvent *event)
{
    // The button stays enabled while busy, so the press is swallowed here: the base class never
    // sees it and no click follows. Accepting it also keeps it from travelling on to the parent
    // widget.
    if (m_busy) {
        event->accept();
        return;
    }
    PaintedButton::mousePressEvent(event);
}

void RefreshButton::keyPressEvent(QKeyEvent *event)
{
    if (m_busy) {
        event->accept();
        return;
    }
    PaintedButton::keyPressEvent(event);
}

void RefreshButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(colors().paperHairline, 1));
    p.setBrush(underMouse() && !m_busy ? colors().paperFill : colors().paperRaised);
    p.drawRoundedRect(box, 7, 7);
    if (m_busy) {
        p.setPen(QPen(colors().accent, 2, Qt::SolidLine, Qt::RoundCap));
        const QRectF arc(box.center().x() - 7, box.center().y() - 7, 14, 14);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. Negating the
        // angle makes the arc turn clockwise: at 90 the start is -1440, six o'clock. The span of
        // 4320 is three quarters of a circle.
        p.drawArc(arc, int(-m_angle * 16), 270 * 16);
    } else {
        AppIcons::paint(p, RefreshIcon, box.adjusted(7, 7, -7, -7), 18, colors().accent);
    }
    paintFocus(p, 7);
}

Segment::Segment(const QString &label, QWidget *parent)
    : PaintedButton(label, parent, AccessibleChoice::oneOf)
{
    setCheckable(true);
    setFixedHeight(32);
    // Measured in the bold weight of the checked state, so the label still fits when the segment
    // is chosen; 26 leaves 13 pixels on each side.
    setMinimumWidth(QFontMetrics(uiFont(12, 700)).horizontalAdvance(label) + 26);
}

void Segment::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(colors().accent);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    } else if (underMouse()) {
        p.fillRect(rect().adjusted(2, 2, -2, -2), colors().paperFill);
    }
    p.setFont(uiFont(12, isChecked() ? 700 : 500));
    p.setPen(isChecked() ? colors().onAccent : colors().inkMuted);
    p.drawText(rect(), Qt::AlignCenter, text());
    paintFocus(p, 6);
}

Chip::Chip(const QString &label, ColorRole tone, QWidget *parent)
    : PaintedButton(label, parent, AccessibleChoice::onOff), m_tone(tone)
{
    setCheckable(true);
    setFixedHeight(30);
    setFixedWidth(QFontMetrics(uiFont(11.5, 700)).horizontalAdvance(label) + 28);
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tone is a pointer to a member of the colour set, resolved at each paint, so the chip
    // holds a role and not a fixed colour.
    const QColor tone = colors().*m_tone;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isChecked()) {
        p.setPen(QPen(tone, 1));
        p.setBrush(withOpacity(tone, 0.16));
    } else {
        p.setPen(QPen(colors().paperHairline, 1));
        p.setBrush(underMouse() ? colors().paperRaised : colors().paperCard);
    }
    p.drawRoundedRect(box, 15, 15);
    p.setFont(uiFont(11.5, 700));
    p.setPen(isChecked() ? tone : colors().ink);
    p.drawText(rect(), Qt::AlignCenter, text());
    paintFocus(p, 15);
}

LinkButton::LinkButton(const QString &label, QWidget *parent) : PaintedButton(label, parent)
{
    setFixedHeight(28);
    setFixedWidth(QFontMetrics(uiFont(12, 600)).horizontalAdvance(label) + 12);
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QFont f = uiFont(12, 600);
    f.setUnderline(underMouse());
    p.setFont(f);
    p.setPen(colors().accent);
    p.drawText(rect(), Qt::AlignCenter, text());
    paintFocus(p, 3);
}

Card::Card(QWidget *parent, qreal radius) : QWidget(parent), m_radius(radius) {}

void Card::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colors().paperHairline, 1));
    p.setBrush(colors().paperCard);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

ElidedLabel::ElidedLabel(const QString &text, ColorRole role, QWidget *parent)
    : QWidget(parent), m_text(text), m_role(role)
{
    setFont(uiFont(12.5, 500));
    setToolTip(text);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_text), fm.height() + 4};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Much narrower than sizeHint, which asks for the whole text. This lets a layout squeeze the
    // label, and paintEvent then elides to the width it got.
    return {20, QFontMetrics(font()).height() + 4};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(colors().*m_role);
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width()));
}

Spinner::Spinner(QWidget *parent) : QWidget(parent), m_turn(new QTimer(this))
{
    setObjectName(u"loadingSpinner"_s);
    setAccessibleName(u"Loading"_s);
    setMinimumHeight(120);
    turnEvery16ms(m_turn, this, &m_angle);
}

void Spinner::showEvent(QShowEvent *)
{
    m_turn->start();
}

void Spinner::hideEvent(QHideEvent *)
{
    m_turn->stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colors().accent, 3, Qt::SolidLine, Qt::RoundCap));
    const QRectF r(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
    p.drawArc(r, int(-m_angle * 16), 270 * 16);
}

QLineEdit *amountField(const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    // Blank, "12.", ".5" and "12.34" match in full, while "12.345" and a minus sign are refused. A
    // lone "." also passes here, so callers still need parseAmount.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"\\d*\\.?\\d{0,2}"_s), field));
    // The rupee sign before the text, drawn in the muted ink of the theme when it is shown.
    const QFont font = uiFont(13, 600);
    const int side = 18;
    // 36 by 36 real pixels at ratio 2, so the painter works in 18 by 18 logical units and the sign
    // stays sharp on dense screens.
    QPixmap pix(QSize(side, side) * 2);
    pix.setDevicePixelRatio(2);
    pix.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the icon.
        QPainter p(&pix);
        p.setFont(font);
        p.setPen(colors().inkMuted);
        p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, u"₹"_s);
    }
    field->addAction(QIcon(pix), QLineEdit::LeadingPosition);
    AccessibleNames::nameFieldButtons(field, u"Clear"_s, u"Rupees"_s);
    return field;
}

std::optional<double> parseAmount(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace BackOffice
