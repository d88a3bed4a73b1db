/*
 * Lets the user set up, check and test one receipt printer: a status panel at the left, cards for
 * connection, device and capabilities at the right, made of small self-painted widgets. build()
 * creates the lasting widgets; the event loop then runs bootstrap(), which loads the default
 * profile and looks for devices. Edits of the profile meet in save(), which updates m_profile,
 * redraws and then writes to the repository. redraw() and its helpers carry the profile, the found
 * devices and the printer's status back to the widgets. The address field holds the chosen value
 * for every connection type, even while its page is hidden.
 */
#include "features/printing/ui/printer_test_section.h"

#include "core/exceptions/app_exception.h"
#include "design/widgets/accessible_choice.h"
#include "design/buttons/action_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/flow_layout.h"
#include "design/widgets/themed_label.h"
#include "features/printing/printer_discovery_service.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/ui/manual_serial_port_dialog.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

namespace Icons {
constexpr AppIcon usb{0xe1e0};
constexpr AppIcon lan{0xeb2f};
constexpr AppIcon receipt{0xe8b0};
constexpr AppIcon bluetooth{0xe1a7};
constexpr AppIcon desktop{0xe30c};
constexpr AppIcon laptop{0xe31e};
constexpr AppIcon print{0xe8ad};
constexpr AppIcon power{0xe8ac};
constexpr AppIcon cable{0xefe6};
constexpr AppIcon search{0xe8b6};
constexpr AppIcon tune{0xe429};
constexpr AppIcon refresh{0xe5d5};
constexpr AppIcon add{0xe145};
constexpr AppIcon check{0xe5ca};
constexpr AppIcon arrowDown{0xe5c5};
constexpr AppIcon arrowUp{0xe5c7};
} // namespace Icons

constexpr int statusPanelWidth = 350;
constexpr int menuMaxHeight = 260;

const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setFamilies({u"Roboto Mono"_s, u"RobotoMono"_s, u"monospace"_s});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The switch has no default, so a compiler can warn when a new connection type has no icon; the
// return after it covers a value outside the enumerators.
AppIcon kindIcon(PrinterConnectionType kind)
{
    using K = PrinterConnectionType;
    switch (kind) {
    case K::serial:
        return Icons::usb;
    case K::network:
        return Icons::lan;
    case K::eposHttp:
        return Icons::receipt;
    case K::bluetooth:
        return Icons::bluetooth;
    case K::windowsSpooler:
        return Icons::desktop;
    case K::macCups:
        return Icons::laptop;
    }
    return Icons::print;
}

// One mapping for the status text and the drawn printer, so both change colour together. A
// connection being made or remade has the warning colour, a failed or unavailable printer the
// error colour; a plain disconnect is neutral, not an error.
QColor statusColor(PrinterConnectionStatus status)
{
    using S = PrinterConnectionStatus;
    switch (status) {
    case S::connected:
        return colors().success;
    case S::connecting:
    case S::reconnecting:
        return colors().warning;
    case S::error:
    case S::unavailable:
        return colors().error;
    case S::disconnected:
        break;
    }
    return colors().textSecondary;
}

// The box is drawn in by 1 on each side because half of the 2-pixel pen falls outside the path;
// without it the ring would be clipped at the widget's edge. The painter keeps the dotted pen and
// the empty brush afterwards, so callers set their own before drawing on.
void paintFocusRing(QPainter &painter, const QRectF &box, qreal radius)
{
    QPen pen(colors().accent, 2);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
}

// A choice that can be marked: a kind pill, a paper tile, a capability switch, a discovered
// address. Tab reaches it and Space acts on it; its accessible name tells whether it is marked.
class ChoicePill final : public QAbstractButton
{
public:
    ChoicePill(AppIcon icon, const QString &label, QWidget *parent)
        : QAbstractButton(parent), m_icon(icon), m_label(label)
    {
        AccessibleChoice::mark(this, AccessibleChoice::oneOf); // before the text asks for the interface
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setText(label);
        updateAccessibleName();
        fitTextRoom();
    }

    // A caption changes the whole shape, not just the text: the pill becomes a two-line tile of at
    // least 104 by 58, and its icon and badge are no longer painted. updateGeometry() makes the
    // layout ask for the new size.
    void setCaption(const QString &caption)
    {
        m_caption = caption;
        fitTextRoom();
        updateGeometry();
    }
    void setBadge(const QString &badge)
    {
        m_badge = badge;
        fitTextRoom();
        updateGeometry();
    }
    void setMono(bool mono)
    {
        m_mono = mono;
        fitTextRoom();
        updateGeometry();
    }
    // Switches are check boxes, choices radio buttons; both report the checked state, and a
    // chosen choice also says "selected" in its name.
    void setSwitch(bool isSwitch)
    {
        m_switch = isSwitch;
        setCheckable(isSwitch);
        AccessibleChoice::mark(this, isSwitch ? AccessibleChoice::onOff : AccessibleChoice::oneOf);
        updateAccessibleName();
    }
    void setMarked(bool marked)
    {
        // A click flips a checkable button by itself, so the checked state and the accessible
        // state are set again even when the mark has not changed; only the repaint and the new
        // name are skipped then.
        if (m_switch)
            setChecked(marked);
        AccessibleChoice::setChosen(this, marked);
        if (m_marked == marked)
            return;
        m_marked = marked;
        updateAccessibleName();
        update();
    }
    [[nodiscard]] bool isMarked() const { return m_marked; }
    [[nodiscard]] const QString &label() const { return m_label; }

    QSize sizeHint() const override
    {
        // The sums match the offsets in paintEvent(): 28 is 12 before the label and 16 after it,
        // 24 the icon with its gap, 18 the badge's gap of 8 and its padding of 10. With an icon,
        // an 80-pixel label and a 60-pixel badge text the pill asks for 80 + 28 + 24 + 60 + 18 =
        // 210 by 36.
        const QFontMetrics label(labelFont());
        int width = label.horizontalAdvance(m_label) + 28 + (m_icon.isNull() ? 0 : 24);
        if (!m_badge.isEmpty())
            width += QFontMetrics(uiFont(9, QFont::Bold)).horizontalAdvance(m_badge) + 18;
        if (!m_caption.isEmpty()) {
            width = std::max(width, QFontMetrics(uiFont(11)).horizontalAdvance(m_caption) + 28);
            return {std::max(width, 104), 58};
        }
        return {width, 36};
    }
    // A pill shows its whole label: it is never laid out narrower than it asks.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moving the edge in by half a pixel puts a 1-pixel line on pixel centres, so it is drawn
        // sharp and whole.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = m_caption.isEmpty() ? 8 : 10;
        const QColor ink = m_marked ? c.accent : (m_switch ? c.textSecondary : c.textPrimary);
        painter.setPen(QPen(m_marked ? c.accent : c.border, m_marked ? 1.5 : 1));
        painter.setBrush(m_marked ? withOpacity(c.accent, 0.12)
                                  : (underMouse() ? c.surfaceElevated : c.surface));
        painter.drawRoundedRect(box, radius, radius);
        if (hasFocus())
            paintFocusRing(painter, box.adjusted(-0.5, -0.5, 0.5, 0.5), radius);

        if (!m_caption.isEmpty()) {
            painter.setPen(ink);
            painter.setFont(monoFont(17, QFont::Bold));
            painter.drawText(QRectF(0, 8, width(), 24), Qt::AlignCenter, m_label);
            painter.setPen(m_marked ? c.accent : c.textSecondary);
            painter.setFont(uiFont(11));
            painter.drawText(QRectF(0, 32, width(), 18), Qt::AlignCenter, m_caption);
            return;
        }
        qreal x = 12;
        if (!m_icon.isNull()) {
            AppIcons::paint(painter, m_icon, QRectF(x, 0, 18, height()), 17, ink);
            x += 24;
        }
        painter.setPen(ink);
        painter.setFont(labelFont());
        const int labelWidth = QFontMetrics(labelFont()).horizontalAdvance(m_label);
        painter.drawText(QRectF(x, 0, labelWidth + 2, height()), Qt::AlignVCenter, m_label);
        if (!m_badge.isEmpty()) {
            x += labelWidth + 8;
            const QFont badgeFont = uiFont(9, QFont::Bold);
            const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(m_badge) + 10;
            const QRectF badge(x, height() / 2.0 - 8, badgeWidth, 16);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(c.success, 0.16));
            painter.drawRoundedRect(badge, 4, 4);
            painter.setPen(c.success);
            painter.setFont(badgeFont);
            painter.drawText(badge, Qt::AlignCenter, m_badge);
        }
    }
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    [[nodiscard]] QFont labelFont() const
    {
        return m_mono ? monoFont(13, QFont::Medium) : uiFont(13, QFont::DemiBold);
    }
    // The label's font and room, as painted.
    void fitTextRoom()
    {
        // paintEvent() sets its own fonts and positions; the widget's font and margins only mirror
        // them for code that asks the widget itself. With an icon the text starts at 12 + 24 = 36,
        // and at the right 16 is left plus the badge's width and gap.
        if (!m_caption.isEmpty()) {
            setFont(monoFont(17, QFont::Bold));
            setContentsMargins(4, 0, 4, 0);
            return;
        }
        setFont(labelFont());
        const int badge = m_badge.isEmpty()
                              ? 0
                              : QFontMetrics(uiFont(9, QFont::Bold)).horizontalAdvance(m_badge) + 18;
        setContentsMargins(m_icon.isNull() ? 12 : 36, 0, 16 + badge, 0);
    }
    void updateAccessibleName()
    {
        // A switch tells its state through the checked flag, so adding "selected" to its name
        // would say it twice.
        setAccessibleName(m_switch || !m_marked ? m_label : m_label + u", selected"_s);
    }

    AppIcon m_icon;
    QString m_label;
    QString m_caption;
    QString m_badge;
    bool m_mono = false;
    bool m_switch = false;
    bool m_marked = false;
};

// One row of a device list: a name, an optional address under it, a check mark when chosen.
class DeviceRow final : public QAbstractButton
{
public:
    // The mark is fixed at construction: redrawDevice() and openSerialDropdown() build new rows
    // instead of changing old ones, so the name and the accessible state are set here once.
    DeviceRow(const QString &title, const QString &detail, bool marked, QWidget *parent)
        : QAbstractButton(parent), m_title(title), m_detail(detail), m_marked(marked)
    {
        AccessibleChoice::mark(this, AccessibleChoice::oneOf);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setText(title);
        setAccessibleName(marked ? title + u", selected"_s : title);
        AccessibleChoice::setChosen(this, marked);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    [[nodiscard]] bool isMarked() const { return m_marked; }
    // The width is only a starting value, as the horizontal policy is Expanding; the height
    // counts, 38 for a title alone and 50 with a detail line.
    QSize sizeHint() const override { return {200, m_detail.isEmpty() ? 38 : 50}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(m_marked ? c.accent : c.border, 1));
        painter.setBrush(m_marked ? withOpacity(c.accent, 0.08)
                                  : (underMouse() ? c.surfaceElevated : c.surface));
        painter.drawRoundedRect(box, 6, 6);
        if (hasFocus())
            paintFocusRing(painter, box, 6);
        painter.setPen(m_marked ? c.accent : c.textPrimary);
        painter.setFont(uiFont(13, QFont::DemiBold));
        // With a detail the title takes 6 to 26 and the detail 26 to 44 of the 50 pixels; alone,
        // the title is centred in the full height. The 48 left out of the width are the 12 at the
        // left and the 36 where the check mark goes, kept free even when the row is unmarked.
        const qreal titleTop = m_detail.isEmpty() ? 0 : 6;
        const qreal titleHeight = m_detail.isEmpty() ? height() : 20;
        painter.drawText(QRectF(12, titleTop, width() - 48, titleHeight), Qt::AlignVCenter,
                         m_title);
        if (!m_detail.isEmpty()) {
            painter.setPen(c.textSecondary);
            painter.setFont(monoFont(11));
            painter.drawText(QRectF(12, 26, width() - 48, 18), Qt::AlignVCenter, m_detail);
        }
        if (m_marked)
            AppIcons::paint(painter, Icons::check, QRectF(width() - 36, 0, 24, height()), 18,
                            c.accent);
    }
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    QString m_title;
    QString m_detail;
    bool m_marked;
};

// The "Refresh" control: an icon that turns while discovery runs, and the word.
class RefreshControl final : public QAbstractButton
{
public:
    explicit RefreshControl(QWidget *parent) : QAbstractButton(parent)
    {
        setText(u"Refresh"_s);
        setAccessibleName(u"Refresh"_s);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }
    void setAngle(qreal angle)
    {
        m_angle = angle;
        update();
    }
    [[nodiscard]] qreal angle() const { return m_angle; }
    QSize sizeHint() const override
    {
        return {QFontMetrics(uiFont(12, QFont::DemiBold)).horizontalAdvance(text()) + 36, 28};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = isEnabled() ? c.accent : c.textSecondary;
        if (hasFocus())
            paintFocusRing(painter, QRectF(rect()), 6);
        // The origin moves to the icon's centre before the turn, so the icon spins in place and
        // not around the widget's corner; restore() brings back straight coordinates for the word.
        painter.save();
        painter.translate(14, height() / 2.0);
        painter.rotate(m_angle);
        AppIcons::paint(painter, Icons::refresh, QRectF(-9, -9, 18, 18), 16, ink);
        painter.restore();
        painter.setPen(ink);
        painter.setFont(uiFont(12, QFont::DemiBold));
        painter.drawText(QRectF(28, 0, width() - 28, height()), Qt::AlignVCenter, text());
    }

private:
    qreal m_angle = 0;
};

// The serial port picker: the chosen port, or a hint, with a menu arrow.
class SerialPickerField final : public QAbstractButton
{
public:
    explicit SerialPickerField(QWidget *parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(u"Serial port"_s);
    }
    // Hides QWidget::show() for callers that hold this type; the widget itself appears with its
    // parent. An empty value means that nothing is chosen: the hint is then painted and given as
    // the accessible description in its place. `open` only changes the arrow and the colours.
    void show(const QString &value, const QString &hint, bool open)
    {
        m_value = value;
        m_hint = hint;
        m_open = open;
        setAccessibleDescription(value.isEmpty() ? hint : value);
        update();
    }
    [[nodiscard]] QString shownText() const { return m_value.isEmpty() ? m_hint : m_value; }
    QSize sizeHint() const override { return {260, 42}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor edge = m_open || hasFocus() ? c.accent : c.border;
        painter.setPen(QPen(edge, m_open ? 1.5 : 1));
        painter.setBrush(c.surfaceElevated);
        painter.drawRoundedRect(box, 6, 6);
        const QColor icon = m_open ? c.accent : c.textSecondary;
        AppIcons::paint(painter, Icons::usb, QRectF(8, 0, 24, height()), 18, icon);
        painter.setPen(m_value.isEmpty() ? c.textSecondary : c.textPrimary);
        painter.setFont(m_value.isEmpty() ? uiFont(13) : monoFont(13, QFont::Bold));
        painter.drawText(QRectF(40, 0, width() - 80, height()), Qt::AlignVCenter, shownText());
        AppIcons::paint(painter, m_open ? Icons::arrowUp : Icons::arrowDown,
                        QRectF(width() - 34, 0, 24, height()), 22, icon);
    }

private:
    QString m_value;
    QString m_hint;
    bool m_open = false;
};

// The drawn printer of the status panel: its light and ink lines in the status colour and a
// glow that pulses while the printer is connecting, connected or reconnecting.
class PrinterPicture final : public QWidget
{
public:
    explicit PrinterPicture(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(140, 120);
        setAccessibleName(u"Printer"_s);
    }
    void show(PrinterConnectionStatus status, qreal pulse)
    {
        m_status = status;
        m_pulse = pulse;
        update();
    }
    [[nodiscard]] qreal glowOpacity() const
    {
        using S = PrinterConnectionStatus;
        // A pulse of 0 gives 0.22 and a pulse of 1 gives 0.38; the other states stay at 0.22
        // whatever the pulse, so the running animation does not show in them.
        const bool live = m_status == S::connecting || m_status == S::connected ||
                          m_status == S::reconnecting;
        return live ? 0.22 + 0.16 * m_pulse : 0.22;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = colors();
        const QColor tone = statusColor(m_status);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal cx = width() / 2.0;
        // Glow under the body.
        QRadialGradient glow(QPointF(cx, 70), 62);
        glow.setColorAt(0, withOpacity(tone, glowOpacity()));
        glow.setColorAt(1, withOpacity(tone, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(cx, 70), 62, 48);
        // Paper coming out at the top, with three ink lines.
        const QRectF sheet(cx - 26, 8, 52, 40);
        // The parts are painted back to front: the sheet ends at 48, behind the bar from 42 to 52,
        // and so seems to come out of it. Its fill is taken from the light colours whatever the
        // theme, so the paper does not turn dark.
        painter.setBrush(AppSemanticColors::light().paperRaised);
        painter.setPen(QPen(c.border, 1));
        painter.drawRect(sheet);
        painter.setPen(QPen(tone, 2.2, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i)
            painter.drawLine(QPointF(sheet.left() + 9, sheet.top() + 10 + i * 8),
                             QPointF(sheet.right() - 9 - (i == 2 ? 14 : 0), sheet.top() + 10 + i * 8));
        // Top bar and body.
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.textPrimary);
        painter.drawRoundedRect(QRectF(cx - 44, 42, 88, 10), 4, 4);
        painter.setBrush(c.surfaceElevated);
        painter.setPen(QPen(c.borderStrong, 1.2));
        painter.drawRoundedRect(QRectF(cx - 50, 50, 100, 50), 10, 10);
        painter.setPen(QPen(c.border, 1));
        painter.drawLine(QPointF(cx - 34, 64), QPointF(cx + 14, 64));
        // Status light.
        painter.setPen(Qt::NoPen);
        painter.setBrush(tone);
        painter.drawEllipse(QPointF(cx + 32, 64), 5.5, 5.5);
    }

private:
    PrinterConnectionStatus m_status = PrinterConnectionStatus::disconnected;
    qreal m_pulse = 0;
};

// A card of the right column: an accent bar, an icon and the title in capitals over the content.
class SectionCard final : public QWidget
{
public:
    // The heading is painted, not laid out: it ends at 38, and the top margin of 50 keeps the
    // content clear of it. A card without a title paints only its frame, so its owner can set a
    // smaller margin.
    SectionCard(AppIcon icon, const QString &title, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_title(title.toUpper())
    {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(18, 50, 18, 18);
        m_column->setSpacing(10);
    }
    [[nodiscard]] QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(c.border, 1));
        painter.setBrush(c.surface);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        if (m_title.isEmpty())
            return;
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.accent);
        painter.drawRoundedRect(QRectF(18, 16, 4, 20), 2, 2);
        AppIcons::paint(painter, m_icon, QRectF(28, 14, 24, 24), 18, c.accent);
        painter.setPen(c.textPrimary);
        QFont font = uiFont(12, QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        painter.setFont(font);
        painter.drawText(QRectF(58, 14, width() - 70, 24), Qt::AlignVCenter, m_title);
    }

private:
    AppIcon m_icon;
    QString m_title;
    QVBoxLayout *m_column;
};

// A thin divider in the theme's border colour.
class Rule final : public QWidget
{
public:
    explicit Rule(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colors().border); }
};

// A field label in capitals in the accent colour.
ThemedLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text.toUpper(), &AppSemanticColors::accent, parent);
    label->setTextStyle(11, 700, 1.0);
    return label;
}

QString fieldStyle()
{
    const auto &c = colors();
    return uR"(QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;
                 padding: 8px 10px; font-size: 13px; selection-background-color: %4; }
              QLineEdit:focus { border: 1.5px solid %4; })"_s
        .arg(c.surfaceElevated.name(), c.textPrimary.name(), c.border.name(), c.accent.name());
}

// takeAt() hands the item to the caller, while the widget still belongs to its parent, so the two
// are released separately. Widgets go by deleteLater() because the rebuild can start inside a
// row's own click, through selectValue(), save() and redraw(); deleting the row at once would
// destroy the sender while its signal is still running.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

} // namespace

// ---- the section ----

PrinterTestSection::PrinterTestSection(QWidget *parent, PrinterTestSectionDependencies dependencies)
    : QWidget(parent), m_deps(std::move(dependencies))
{
    setObjectName(u"printerTestSection"_s);
    m_pulseController = new QVariantAnimation(this);
    m_pulseController->setStartValue(0.0);
    // The middle key makes one loop run from 0 to 1 and back to 0, so the endless repetition has
    // no jump in brightness.
    m_pulseController->setKeyValueAt(0.5, 1.0);
    m_pulseController->setEndValue(0.0);
    m_pulseController->setDuration(2 * 1400); // 1.4 s forth, 1.4 s back
    m_pulseController->setLoopCount(-1);
    m_refreshSpinController = new QVariantAnimation(this);
    m_refreshSpinController->setStartValue(0.0);
    m_refreshSpinController->setEndValue(360.0);
    m_refreshSpinController->setDuration(700);
    m_refreshSpinController->setLoopCount(-1);
    m_ageTimer = new QTimer(this);
    m_ageTimer->setObjectName(u"printerStatusAgeTimer"_s);
    m_ageTimer->setInterval(static_cast<int>(m_deps.ageRefresh.count()));
    connect(m_ageTimer, &QTimer::timeout, this, [this] { redrawStatus(); });

    // The slots of both animations are connected only after build(), since they use m_picture and
    // m_refresh, which it creates. Their casts hold because build() stores exactly those types
    // there.
    build();
    connect(m_pulseController, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &pulse) {
                const PrinterConnectionStatus status =
                    m_status ? m_status->value().status : PrinterConnectionStatus::disconnected;
                static_cast<PrinterPicture *>(m_picture)->show(status, pulse.toReal());
            });
    connect(m_refreshSpinController, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                static_cast<RefreshControl *>(m_refresh)->setAngle(value.toReal());
            });
    m_pulseController->start();
    // Starting from the event loop lets the constructor return first, so the caller can connect to
    // redrawn() before the first load; with `this` as context the call is dropped when the section
    // is deleted earlier.
    QTimer::singleShot(0, this, [this] { bootstrap(); });
}

// A tap on the layer calls back into this section through a plain pointer, so the layer must not
// outlive it. Without an open menu the pointer is null and delete does nothing.
PrinterTestSection::~PrinterTestSection()
{
    // The menu lives on the window's layer, not in the section.
    delete m_serialMenu.data();
}

QDateTime PrinterTestSection::now() const
{
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

// The repository, the manager and the discovery service follow one pattern: an object given in the
// dependencies wins, otherwise the process-wide one is used, looked up at each call.
PrinterProfileRepository &PrinterTestSection::profiles() const
{
    return m_deps.profiles ? *m_deps.profiles : PrinterProfileRepository::instance();
}

PrinterManager &PrinterTestSection::manager() const
{
    return m_deps.manager ? *m_deps.manager : PrinterManager::instance();
}

PrinterDiscoveryService &PrinterTestSection::discovery() const
{
    return m_deps.discovery ? *m_deps.discovery : PrinterDiscoveryService::instance();
}

QString PrinterTestSection::kindLabel(PrinterConnectionType kind)
{
    using K = PrinterConnectionType;
    switch (kind) {
    case K::serial:
        return u"USB / Serial"_s;
    case K::network:
        return u"Network (ESC/POS)"_s;
    case K::eposHttp:
        return u"Epson ePOS"_s;
    case K::bluetooth:
        return u"Bluetooth"_s;
    case K::windowsSpooler:
        return u"Windows Printer"_s;
    case K::macCups:
        return u"CUPS Printer"_s;
    }
    return {};
}

bool PrinterTestSection::isRecommended(PrinterConnectionType kind)
{
    // The system's own installed printers: the spooler on Windows, CUPS queues elsewhere.
    return kind == PrinterConnectionType::windowsSpooler || kind == PrinterConnectionType::macCups;
}

// The tests rely on whole seconds and divisions that round down: 4 s is "just now", 59 s "59s
// ago", 60 s "1m ago", 3599 s "59m ago" and 7300 s "2h ago". A clock set back makes s negative,
// which also ends in "just now".
QString PrinterTestSection::relativeTime(const QDateTime &changedAt, const QDateTime &now)
{
    const qint64 s = changedAt.secsTo(now);
    if (s < 5)
        return u"checked just now"_s;
    if (s < 60)
        return u"checked "_s + QString::number(s) + u"s ago"_s;
    if (s >= 3600)
        return u"checked "_s + QString::number(s / 3600) + u"h ago"_s;
    return u"checked "_s + QString::number(s / 60) + u"m ago"_s;
}

// Creates the lasting widgets and ends with a redraw; later changes only refill them. Three groups
// are matched by position in redraw() and redrawDevice(): the two outer pages, the device pages
// and the capability switches. A new entry or another order has to be made on both sides.
void PrinterTestSection::build()
{
    m_pages = new QStackedWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);

    auto *spinner = new ThemedLabel(u"Loading printer…"_s, &AppSemanticColors::textSecondary);
    spinner->setObjectName(u"printerSectionLoading"_s);
    spinner->setAlignment(Qt::AlignCenter);
    m_pages->addWidget(spinner);

    auto *body = new QWidget;
    body->setObjectName(u"printerSectionBody"_s);
    m_pages->addWidget(body);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);

    // Status panel.
    auto *panel = new SectionCard({}, QString(), body);
    panel->setObjectName(u"printerStatusPanel"_s);
    panel->setFixedWidth(statusPanelWidth);
    panel->column()->setContentsMargins(18, 18, 18, 18);
    auto *pc = panel->column();
    m_picture = new PrinterPicture(panel);
    pc->addWidget(m_picture, 0, Qt::AlignHCenter);
    m_nameShown = new ThemedLabel(QString(), &AppSemanticColors::textPrimary, panel);
    m_nameShown->setObjectName(u"printerStatusName"_s);
    static_cast<ThemedLabel *>(m_nameShown)->setTextStyle(16, 700);
    m_nameShown->setAlignment(Qt::AlignHCenter);
    m_nameShown->setWordWrap(true);
    pc->addWidget(m_nameShown);
    m_statusLabel = new QLabel(panel);
    m_statusLabel->setObjectName(u"printerStatusLabel"_s);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setAlignment(Qt::AlignHCenter);
    m_statusLabel->setFont(uiFont(13, QFont::DemiBold));
    pc->addWidget(m_statusLabel);
    m_ageLabel = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, panel);
    m_ageLabel->setObjectName(u"printerStatusAge"_s);
    m_ageLabel->setFont(monoFont(11));
    m_ageLabel->setAlignment(Qt::AlignHCenter);
    pc->addWidget(m_ageLabel);
    m_errorBox = new QLabel(panel);
    m_errorBox->setObjectName(u"printerStatusError"_s);
    m_errorBox->setTextFormat(Qt::PlainText);
    m_errorBox->setWordWrap(true);
    m_errorBox->hide();
    pc->addWidget(m_errorBox);
    auto *rule1 = new Rule(panel);
    pc->addSpacing(4);
    pc->addWidget(rule1);
    pc->addWidget(fieldLabel(u"Paper width"_s, panel));
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    // The tile's label is also its key: redraw() compares it with the profile's width written the
    // same way, such as "80mm".
    for (const auto &[width, caption] : {std::pair{80, u"Standard"_s}, std::pair{58, u"Compact"_s}}) {
        auto *tile = new ChoicePill({}, QString::number(width) + u"mm"_s, panel);
        tile->setObjectName(u"paperTile%1"_s.arg(width));
        tile->setCaption(caption);
        connect(tile, &QAbstractButton::clicked, this, [this, width] {
            if (!m_profile)
                return;
            const PrinterCapabilities &now = m_profile->capabilities;
            // forPaperWidth() gives a fresh set for the new width, and the four switches are then
            // copied over from the current profile; without that, changing the paper would replace
            // what the user had switched on or off.
            PrinterCapabilities next = PrinterCapabilities::forPaperWidth(width);
            next = next.copyWith({.supportsCashDrawer = now.supportsCashDrawer,
                                  .supportsBarcode = now.supportsBarcode,
                                  .supportsQr = now.supportsQr,
                                  .supportsRasterLogo = now.supportsRasterLogo});
            updateCapabilities(next);
        });
        tiles->addWidget(tile);
        m_paperTiles.append(tile);
    }
    pc->addLayout(tiles);
    auto *rule2 = new Rule(panel);
    pc->addWidget(rule2);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_testButton = new ActionButton(Icons::print, u"Test Print"_s, u"Send a test payload"_s,
                                    colors().success, panel);
    m_testButton->setObjectName(u"printerTestPrint"_s);
    // The slot drops the coroutine's task at once; the coroutine still runs to its end, as
    // destroying a QCoro task only detaches from it.
    connect(m_testButton, &KitButton::tapped, this, [this] { testPrint(); });
    m_disconnectButton = new ActionButton(Icons::power, u"Disconnect"_s,
                                          u"Close active connection"_s, colors().error, panel);
    m_disconnectButton->setObjectName(u"printerDisconnect"_s);
    connect(m_disconnectButton, &KitButton::tapped, this, [this] { disconnect(); });
    // Two tiles side by side in the panel's width.

    actions->addWidget(m_testButton);
    actions->addWidget(m_disconnectButton);
    pc->addLayout(actions);
    pc->addStretch(1);
    row->addWidget(panel, 0, Qt::AlignTop);

    // The three cards.
    auto *cards = new QVBoxLayout;
    cards->setSpacing(16);
    row->addLayout(cards, 1);

    auto *connection = new SectionCard(Icons::cable, u"Connection"_s, body);
    connection->setObjectName(u"printerConnectionCard"_s);
    auto *cc = connection->column();
    cc->addWidget(fieldLabel(u"Printer name"_s, connection));
    m_nameField = new QLineEdit(connection);
    m_nameField->setObjectName(u"printerNameField"_s);
    m_nameField->setPlaceholderText(u"Receipt Printer"_s);
    m_nameField->setAccessibleName(u"Printer name"_s);
    m_nameField->setStyleSheet(fieldStyle());
    // save() without an argument keeps m_profile and takes just the name from the field. Before
    // the load has finished there is nothing to save into.
    connect(m_nameField, &QLineEdit::editingFinished, this, [this] {
        if (m_profile)
            save();
    });
    cc->addWidget(m_nameField);
    cc->addWidget(fieldLabel(u"Printer type"_s, connection));
    // The pills wrap to a second row rather than shrink.
    auto *pillRow = new QWidget(connection);
    pillRow->setObjectName(u"printerKindPills"_s);
    auto *pills = new FlowLayout(pillRow, 8, 8);
    // Only the connection types this system offers get a pill. A stored profile of another type
    // marks none of them, as redraw() compares each pill's "kind" with the profile's type.
    for (const PrinterConnectionType kind : PrinterDiscoveryService::availableConnectionTypes()) {
        auto *pill = new ChoicePill(kindIcon(kind), kindLabel(kind), pillRow);
        pill->setObjectName(u"printerKind_"_s + Enums::name(kind));
        if (isRecommended(kind))
            pill->setBadge(u"RECOMMENDED"_s);
        pill->setProperty("kind", static_cast<int>(kind));
        connect(pill, &QAbstractButton::clicked, this, [this, kind] { changeType(kind); });
        pills->addWidget(pill);
        m_kindPills.append(pill);
    }
    cc->addWidget(pillRow);
    cards->addWidget(connection);

    auto *device = new SectionCard(Icons::search, u"Device"_s, body);
    device->setObjectName(u"printerDeviceCard"_s);
    auto *dc = device->column();
    auto *header = new QHBoxLayout;
    m_deviceTitle = new ThemedLabel(QString(), &AppSemanticColors::textPrimary, device);
    m_deviceTitle->setObjectName(u"printerDeviceTitle"_s);
    static_cast<ThemedLabel *>(m_deviceTitle)->setTextStyle(13, 600);
    m_refresh = new RefreshControl(device);
    m_refresh->setObjectName(u"printerDiscoveryRefresh"_s);
    connect(m_refresh, &QAbstractButton::clicked, this,
            [this] { refreshDiscoveryForCurrentType(); });
    header->addWidget(m_deviceTitle, 1);
    header->addWidget(m_refresh);
    // The pages are addressed by number from redrawDevice(): serial 0, network and ePOS 1,
    // Bluetooth 2, Windows printers 3, CUPS queues 4. Adding a page anywhere but at the end shifts
    // the numbers after it.
    m_devicePages = new QStackedWidget(device);
    m_devicePages->setObjectName(u"printerDevicePages"_s);

    // Serial.
    auto *serial = new QWidget;
    auto *sc = new QVBoxLayout(serial);
    sc->setContentsMargins(0, 0, 0, 0);
    sc->setSpacing(10);
    m_serialField = new SerialPickerField(serial);
    m_serialField->setObjectName(u"serialPortPicker"_s);
    connect(m_serialField, &QAbstractButton::clicked, this, [this] { toggleSerialDropdown(); });
    sc->addWidget(m_serialField);
    auto *manual = new ChoicePill(Icons::add, u"Add port manually"_s, serial);
    manual->setObjectName(u"serialAddManually"_s);
    connect(manual, &QAbstractButton::clicked, this, [this] { manualAddSerialPort(); });
    sc->addWidget(manual, 0, Qt::AlignLeft);
    m_devicePages->addWidget(serial);

    // Network and ePOS: the address field, then the discovered addresses.
    auto *network = new QWidget;
    auto *nc = new QVBoxLayout(network);
    nc->setContentsMargins(0, 0, 0, 0);
    nc->setSpacing(10);
    m_addressField = new QLineEdit(network);
    m_addressField->setObjectName(u"printerAddressField"_s);
    m_addressField->setPlaceholderText(u"192.168.1.50"_s);
    m_addressField->setAccessibleName(u"Printer address"_s);
    m_addressField->setFont(monoFont(13));
    m_addressField->setStyleSheet(fieldStyle());
    // Leaving the field without a change ends here, so it does not write the profile or rebuild
    // the list again. The trimmed text is compared, as it is the trimmed text that gets stored.
    connect(m_addressField, &QLineEdit::editingFinished, this, [this] {
        if (m_profile && m_addressField->text().trimmed() != m_profile->value)
            selectValue(m_addressField->text().trimmed());
    });
    nc->addWidget(m_addressField);
    auto *discovered = new ThemedLabel(u"Discovered on network"_s, &AppSemanticColors::textSecondary,
                                       network);
    discovered->setTextStyle(12, 600);
    nc->addWidget(discovered);
    m_networkList = new QWidget(network);
    m_networkList->setObjectName(u"networkDiscoveredList"_s);
    new FlowLayout(m_networkList, 8, 8);
    nc->addWidget(m_networkList);
    m_devicePages->addWidget(network);

    // Lists of rows: Bluetooth, Windows printers, CUPS queues.
    for (QWidget **list : {&m_bluetoothList, &m_windowsList, &m_cupsList}) {
        *list = new QWidget;
        auto *lc = new QVBoxLayout(*list);
        lc->setContentsMargins(0, 0, 0, 0);
        lc->setSpacing(6);
        m_devicePages->addWidget(*list);
    }
    m_bluetoothList->setObjectName(u"bluetoothDeviceList"_s);
    m_windowsList->setObjectName(u"windowsPrinterList"_s);
    m_cupsList->setObjectName(u"cupsQueueList"_s);
    dc->addLayout(header);
    dc->addWidget(m_devicePages);
    cards->addWidget(device);

    auto *capabilities = new SectionCard(Icons::tune, u"Capabilities"_s, body);
    capabilities->setObjectName(u"printerCapabilitiesCard"_s);
    auto *toggleRow = new QWidget(capabilities);
    toggleRow->setObjectName(u"printerCapabilityPills"_s);
    auto *toggles = new FlowLayout(toggleRow, 8, 8);
    // Pointers to members let one handler serve the four switches. The order has to match the
    // flags array in redraw(), which marks the switches by index: exchanging two entries here
    // alone would show Barcode with the state of QR Code, for instance.
    const std::pair<QString, bool PrinterCapabilities::*> switches[] = {
        {u"Cash Drawer"_s, &PrinterCapabilities::supportsCashDrawer},
        {u"Barcode"_s, &PrinterCapabilities::supportsBarcode},
        {u"QR Code"_s, &PrinterCapabilities::supportsQr},
        {u"Logo"_s, &PrinterCapabilities::supportsRasterLogo},
    };
    for (const auto &[label, member] : switches) {
        auto *toggle = new ChoicePill({}, label, toggleRow);
        toggle->setSwitch(true);
        toggle->setObjectName(u"capability_"_s + QString(label).remove(u' '));
        connect(toggle, &QAbstractButton::clicked, this, [this, member] {
            if (!m_profile)
                return;
            // The new value comes from the profile and not from the button, which has already
            // flipped its own checked state by the time clicked is sent; the redraw in save() then
            // sets the two equal.
            PrinterCapabilities next = m_profile->capabilities;
            next.*member = !(next.*member);
            updateCapabilities(next);
        });
        toggles->addWidget(toggle);
        m_capabilityToggles.append(toggle);
    }
    capabilities->column()->addWidget(toggleRow);
    cards->addWidget(capabilities);
    cards->addStretch(1);

    // Tab follows the order a person reads the section in.
    setTabOrder(m_nameField, m_kindPills.first());
    redraw();
}

void PrinterTestSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The age text stood still while the section was hidden, so it is renewed before the timer
    // starts, not one interval later.
    redrawStatus();
    m_ageTimer->start();
}

void PrinterTestSection::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_ageTimer->stop();
    // The menu lies on the window's layer and would stay on screen after the section has left it.
    closeSerialDropdown();
}

// Follows the status object of the current profile. Called on every status redraw, it returns
// early while the object is the same; otherwise the old connection is cut before the new one is
// made, so that a former printer no longer triggers redraws.
void PrinterTestSection::watchStatus()
{
    if (!m_profile)
        return;
    PrinterStatus *status = manager().statusOf(m_profile->id);
    if (status == m_status)
        return;
    // Qualified because this class has a disconnect() of its own, which hides the one from
    // QObject.
    QObject::disconnect(m_statusConnection);
    m_status = status;
    m_statusConnection =
        connect(status, &PrinterStatus::changed, this, [this] { redrawStatus(); });
}

// Brings the widgets in line with the members, so code that changes the profile, a device list or
// one of the loading, testing and searching flags has to call it afterwards. Marking a pill sends
// no clicked signal, so a redraw cannot start another save.
void PrinterTestSection::redraw()
{
    // Page 0 is the loading text and page 1 the body; a profile is needed as well as the end of
    // loading, since the body has nothing to show without one.
    m_pages->setCurrentIndex(m_loading || !m_profile ? 0 : 1);
    if (m_profile) {
        const PrinterProfile &p = *m_profile;
        for (auto *tile : m_paperTiles)
            static_cast<ChoicePill *>(tile)->setMarked(
                static_cast<ChoicePill *>(tile)->label() ==
                QString::number(p.capabilities.paperWidthMm) + u"mm"_s);
        for (auto *pill : m_kindPills)
            static_cast<ChoicePill *>(pill)->setMarked(pill->property("kind").toInt() ==
                                                       static_cast<int>(p.connectionType));
        const bool flags[] = {p.capabilities.supportsCashDrawer, p.capabilities.supportsBarcode,
                              p.capabilities.supportsQr, p.capabilities.supportsRasterLogo};
        for (int i = 0; i < m_capabilityToggles.size(); ++i)
            static_cast<ChoicePill *>(m_capabilityToggles[i])->setMarked(flags[i]);
    }
    // The address field is checked for each connection type, as it carries the chosen port, device
    // or queue too. A running test blocks a second one.
    m_testButton->setEnabled(!m_addressField->text().trimmed().isEmpty() && !m_testRunning);
    m_testButton->setLoading(m_testRunning);
    m_refresh->setEnabled(!m_discovering);
    redrawDevice();
    redrawStatus();
    emit redrawn();
}

void PrinterTestSection::redrawStatus()
{
    if (!m_profile)
        return;
    watchStatus();
    const PrinterStatusInfo info = m_status ? m_status->value() : PrinterStatusInfo::initial();
    m_nameShown->setText(m_profile->name.isEmpty() ? u"Unnamed printer"_s : m_profile->name);
    m_statusLabel->setText(statusLabel(info.status));
    QPalette p = m_statusLabel->palette();
    p.setColor(QPalette::WindowText, statusColor(info.status));
    m_statusLabel->setPalette(p);
    m_ageLabel->setText(relativeTime(info.changedAt, now()));
    if (info.error) {
        const auto &c = colors();
        m_errorBox->setText(info.error->userMessage());
        // %1 colours both the text and the border. The background needs HexArgb, as a plain name()
        // drops the alpha and would turn the faint tint into the full error colour.
        m_errorBox->setStyleSheet(
            u"QLabel { color: %1; background: %2; border: 1px solid %1; border-radius: 6px;"
            u" padding: 8px; font-size: 12px; }"_s
                .arg(c.error.name(), withOpacity(c.error, 0.08).name(QColor::HexArgb)));
        m_errorBox->show();
    } else {
        m_errorBox->hide();
    }
    static_cast<PrinterPicture *>(m_picture)
        ->show(info.status, m_pulseController->currentValue().toReal());
}

// Rebuilds the Device card for the profile's type from the lists in memory; it starts no
// discovery. Besides redraw(), opening and closing the serial menu call it to turn the picker's
// arrow.
void PrinterTestSection::redrawDevice()
{
    if (!m_profile)
        return;
    using K = PrinterConnectionType;
    const K kind = m_profile->connectionType;
    // Taken from the field rather than from m_profile, which is why selectValue() and changeType()
    // change the field before they save.
    const QString chosen = m_addressField->text();
    auto emptyText = [](const QString &text, QWidget *parent) {
        auto *label = new ThemedLabel(text, &AppSemanticColors::textSecondary, parent);
        label->setObjectName(u"deviceListEmpty"_s);
        label->setTextStyle(12, 400);
        return label;
    };
    auto fillRows = [&](QWidget *list, const QList<std::pair<QString, QString>> &rows,
                        const QString &empty) {
        clearLayout(list->layout());
        if (rows.isEmpty()) {
            list->layout()->addWidget(emptyText(empty, list));
            return;
        }
        for (const auto &[title, value] : rows) {
            // Only Bluetooth rows get a second line, since in the other lists title and value are
            // the same name. A device without a name shows its address as the title.
            const bool bluetooth = list == m_bluetoothList;
            auto *row = new DeviceRow(title.isEmpty() ? value : title, bluetooth ? value : QString(),
                                      value == chosen, list);
            connect(row, &QAbstractButton::clicked, this, [this, value] { selectValue(value); });
            list->layout()->addWidget(row);
        }
    };
    switch (kind) {
    case K::serial: {
        m_deviceTitle->setText(u"Serial ports"_s);
        m_devicePages->setCurrentIndex(0);
        static_cast<SerialPickerField *>(m_serialField)
            ->show(chosen,
                   m_serialPorts.isEmpty() ? u"No serial ports detected"_s : u"Select a port"_s,
                   m_menuOpen);
        break;
    }
    case K::network:
    case K::eposHttp: {
        m_deviceTitle->setText(kindLabel(kind));
        m_devicePages->setCurrentIndex(1);
        // ePOS and plain network printers share this page and one address list, so switching
        // between the two shows the earlier finds until the new scan answers.
        clearLayout(m_networkList->layout());
        if (m_networkAddresses.isEmpty()) {
            m_networkList->layout()->addWidget(
                emptyText(u"No devices found on this network yet"_s, m_networkList));
        } else {
            for (const QString &address : m_networkAddresses) {
                auto *chip = new ChoicePill({}, address, m_networkList);
                chip->setMono(true);
                chip->setMarked(address == chosen);
                connect(chip, &QAbstractButton::clicked, this,
                        [this, address] { selectValue(address); });
                m_networkList->layout()->addWidget(chip);
            }
        }
        break;
    }
    case K::bluetooth: {
        m_deviceTitle->setText(u"Paired devices"_s);
        m_devicePages->setCurrentIndex(2);
        QList<std::pair<QString, QString>> rows;
        for (const auto &device : m_bluetoothDevices)
            rows.append({device.name, device.address});
        fillRows(m_bluetoothList, rows, u"No paired Bluetooth printers found"_s);
        break;
    }
    case K::windowsSpooler: {
        m_deviceTitle->setText(u"Installed Windows printers"_s);
        m_devicePages->setCurrentIndex(3);
        QList<std::pair<QString, QString>> rows;
        for (const QString &name : m_windowsPrinters)
            rows.append({name, name});
        fillRows(m_windowsList, rows, u"None found"_s);
        break;
    }
    case K::macCups: {
        m_deviceTitle->setText(u"CUPS printer queues"_s);
        m_devicePages->setCurrentIndex(4);
        QList<std::pair<QString, QString>> rows;
        for (const QString &name : m_cupsQueues)
            rows.append({name, name});
        fillRows(m_cupsList, rows, u"None found"_s);
        break;
    }
    }
    // The network page has a discovered-list title of its own.
    if (kind == K::network || kind == K::eposHttp)
        m_deviceTitle->setText(u"Printer address"_s);
}

// Runs once after construction. The order matters: the fields are filled before m_loading falls
// and redraw() shows the body, because the redraw reads the chosen value from the address field.
// Discovery comes only then, so a slow scan does not hold back the page.
QCoro::Task<> PrinterTestSection::bootstrap()
{
    // After a co_await the section may have been deleted; the QPointer is then null and no member
    // may be touched.
    QPointer self(this);
    std::optional<PrinterProfile> stored;
    try {
        stored = profiles().getDefaultProfile();
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Printer settings: reading the printer failed: "_s
                                    + QString::fromUtf8(e.what());
    }
    // No stored printer and a failed read both lead to a new profile held in memory; this method
    // does not write it, so it is stored only when an edit reaches save().
    const PrinterProfile profile = stored ? *stored : PrinterProfile::create();
    m_profile = profile;
    // setText() does not send editingFinished, so filling the fields does not save the profile
    // that was just read.
    m_nameField->setText(profile.name);
    m_addressField->setText(profile.value);
    m_loading = false;
    redraw();

    auto discovering = refreshDiscoveryForCurrentType();
    co_await std::move(discovering);
    if (!self)
        co_return;
    // A profile that was just created is not checked, nor one whose value is blank, as there is no
    // device to ask.
    if (stored && !stored->value.trimmed().isEmpty()) {
        auto check = manager().checkAvailability(*stored);
        co_await std::move(check);
    }
    if (self)
        m_bootstrapped = true;
}

// Without an argument the current profile is saved again, with one it replaces m_profile. In both
// cases the name comes from the field, over any name in `next`, and a blank field stores "Receipt
// Printer", which the status panel shows at once.
void PrinterTestSection::save(std::optional<PrinterProfile> next)
{
    if (!next && !m_profile)
        return;
    PrinterProfile profile = next ? *next : *m_profile;
    const QString name = m_nameField->text().trimmed();
    profile.name = name.isEmpty() ? u"Receipt Printer"_s : name;
    m_profile = profile;
    // Memory and screen change before the write, so a failing write does not stop the edit from
    // showing; the error is logged and told in a toast, and the next save hands over the whole
    // profile again.
    redraw();
    try {
        profiles().saveProfile(profile);
    } catch (...) {
        const QString message = AppException::from(std::current_exception()).message();
        qWarning().noquote() << u"Printer settings save failed: "_s + message;
        ScaledAppToast::show(this, ToastType::error, message);
    }
}

void PrinterTestSection::updateCapabilities(const PrinterCapabilities &capabilities)
{
    if (!m_profile)
        return;
    save(m_profile->copyWith({.capabilities = capabilities}));
}

// A click on the type already in use ends at once and keeps the value. Otherwise the old
// connection is closed first, then the value is emptied, since a serial port name means nothing to
// a network printer, and a search for the new type follows.
QCoro::Task<> PrinterTestSection::changeType(PrinterConnectionType kind)
{
    if (!m_profile || m_profile->connectionType == kind)
        co_return;
    QPointer self(this);
    closeSerialDropdown();
    manager().disconnect(m_profile->id);
    if (!self)
        co_return;
    // Emptied before save(), whose redraw reads this field: the test button turns off until a
    // device of the new type is chosen.
    m_addressField->clear();
    save(m_profile->copyWith({.connectionType = kind, .value = QString()}));
    auto discovering = refreshDiscoveryForCurrentType();
    co_await std::move(discovering);
}

void PrinterTestSection::selectValue(const QString &value)
{
    if (!m_profile)
        return;
    // The field goes first because the redraw inside save() marks the row equal to its text; the
    // other way round the old row would stay marked.
    m_addressField->setText(value);
    save(m_profile->copyWith({.value = value}));
}

// Serial ports and Windows printers are answered within the call, which blocks until it has them;
// the network, Bluetooth and CUPS searches are awaited, so the section can change or go away
// meanwhile. An answer replaces its whole list, and the lists of the other types keep their last
// finds.
QCoro::Task<> PrinterTestSection::refreshDiscoveryForCurrentType()
{
    if (!m_profile)
        co_return;
    QPointer self(this);
    m_discovering = true;
    m_refreshSpinController->start();
    redraw();
    QElapsedTimer started;
    started.start();

    using K = PrinterConnectionType;
    // The kind of this run: a late answer goes into its own kind's list.
    const K kind = m_profile->connectionType;
    PrinterDiscoveryService &service = discovery();
    switch (kind) {
    case K::serial:
        m_serialPorts = service.discoverSerialPorts();
        break;
    case K::network:
    case K::eposHttp: {
        auto scan = service.discoverNetworkPrinters();
        QStringList found = co_await std::move(scan);
        if (!self)
            co_return;
        m_networkAddresses = found;
        break;
    }
    case K::bluetooth: {
        auto scan = service.discoverBluetoothPrinters();
        QList<BluetoothPrinterInfo> found = co_await std::move(scan);
        if (!self)
            co_return;
        m_bluetoothDevices = found;
        break;
    }
    case K::windowsSpooler:
        m_windowsPrinters = service.discoverWindowsPrinters();
        break;
    case K::macCups: {
        auto scan = service.discoverMacCupsPrinters();
        QStringList found = co_await std::move(scan);
        if (!self)
            co_return;
        m_cupsQueues = found;
        break;
    }
    }
    const auto elapsed = std::chrono::milliseconds(started.elapsed());
    // A quick answer would make the icon only flicker, so the rest of the minimum is waited out:
    // with a minimum of 700 ms, say, a search of 200 ms waits 500 more, and one of 900 ms not at
    // all.
    if (elapsed < m_deps.minimumSpin) {
        const std::chrono::milliseconds rest = m_deps.minimumSpin - elapsed;
        co_await QCoro::sleepFor(rest);
        if (!self)
            co_return;
    }
    // The angle is reset after the stop, since the animation leaves the icon wherever it was.
    m_refreshSpinController->stop();
    static_cast<RefreshControl *>(m_refresh)->setAngle(0);
    m_discovering = false;
    redraw();
}

QCoro::Task<> PrinterTestSection::testPrint()
{
    if (!m_profile || m_testRunning)
        co_return;
    QPointer self(this);
    // Set before the first wait, so a second tap returns at once and the redraw shows the button
    // as loading.
    m_testRunning = true;
    redraw();
    // A copy: the user can go on editing m_profile during the test, while the job keeps the
    // printer it was started with.
    const PrinterProfile profile = *m_profile;
    auto job = manager().testConnection(profile);
    const PrintResult result = co_await std::move(job);
    if (!self)
        co_return;
    m_testRunning = false;
    redraw();
    if (result.success)
        ScaledAppToast::show(this, ToastType::success, u"Test print sent — check your printer"_s);
    else
        ScaledAppToast::show(this, ToastType::error,
                             result.error ? result.error->userMessage() : u"Test print failed"_s);
}

QCoro::Task<> PrinterTestSection::disconnect()
{
    if (!m_profile)
        co_return;
    manager().disconnect(m_profile->id);
    ScaledAppToast::show(this, ToastType::info, u"Printer disconnected"_s);
    co_return;
}

QCoro::Task<> PrinterTestSection::manualAddSerialPort()
{
    QPointer self(this);
    closeSerialDropdown();
    auto asking = ManualSerialPortDialog::show(this);
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || !self)
        co_return;
    // A port typed twice, or one already found, is not listed again. The entry lives in memory
    // until the next serial search replaces the list; the choice itself is stored by
    // selectValue().
    if (!m_serialPorts.contains(*name))
        m_serialPorts.append(*name);
    selectValue(*name);
}

void PrinterTestSection::toggleSerialDropdown()
{
    if (m_menuOpen)
        closeSerialDropdown();
    else
        openSerialDropdown();
}

void PrinterTestSection::openSerialDropdown()
{
    // The menu takes its place and width from the field, so it needs one that is visible and laid
    // out.
    if (!m_serialField || !m_serialField->isVisible() || m_serialField->width() <= 0)
        return;
    closeSerialDropdown();
    QWidget *window = this->window();
    // A transparent layer over the window closes the menu on any tap beside it.
    class Layer final : public QWidget
    {
    public:
        Layer(QWidget *parent, std::function<void()> onTap)
            : QWidget(parent), m_onTap(std::move(onTap))
        {
        }

    protected:
        void mousePressEvent(QMouseEvent *) override { m_onTap(); }

    private:
        std::function<void()> m_onTap;
    };
    // The layer is a child of the window, not of the section, so the menu can reach over the cards
    // below without being clipped by them.
    auto *layer = new Layer(window, [this] { closeSerialDropdown(); });
    layer->setObjectName(u"serialPortMenuLayer"_s);
    layer->setGeometry(window->rect());

    auto *menu = new QScrollArea(layer);
    menu->setObjectName(u"serialPortMenu"_s);
    menu->setWidgetResizable(true);
    menu->setFrameShape(QFrame::NoFrame);
    const auto &c = colors();
    menu->setStyleSheet(u"QScrollArea#serialPortMenu { background: %1; border: 1px solid %2;"
                        u" border-radius: 6px; }"_s
                            .arg(c.surfaceElevated.name(), c.border.name()));
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    const QString chosen = m_addressField->text();
    if (m_serialPorts.isEmpty()) {
        auto *none = new ThemedLabel(u"No serial ports detected"_s, &AppSemanticColors::textSecondary,
                                     list);
        none->setObjectName(u"serialPortMenuEmpty"_s);
        none->setContentsMargins(8, 8, 8, 8);
        column->addWidget(none);
    }
    for (const QString &port : m_serialPorts) {
        auto *row = new DeviceRow(port, QString(), port == chosen, list);
        row->setObjectName(u"serialPortMenuRow"_s);
        row->setFont(monoFont(13, QFont::Bold));
        // The port is captured by copy, as a search can replace m_serialPorts while the menu is
        // open. Closing the menu only schedules its deletion, so the clicked row lives until its
        // signal has returned.
        connect(row, &QAbstractButton::clicked, this, [this, port] {
            selectValue(port);
            closeSerialDropdown();
        });
        column->addWidget(row);
    }
    menu->setWidget(list);
    const QPoint below = m_serialField->mapTo(window, QPoint(0, m_serialField->height() + 4));
    // The 2 are for the border of 1 above and below. Three ports need 6 + 3 * 38 + 2 * 4 + 6 =
    // 134, so a height of 136; eight would need 346 and are cut to 260, where the list scrolls.
    const int height = std::min(menuMaxHeight, list->sizeHint().height() + 2);
    menu->setGeometry(below.x(), below.y(), m_serialField->width(), height);
    layer->show();
    layer->raise();
    m_serialMenu = layer;
    m_menuOpen = true;
    redrawDevice();
}

// Can be called without an open menu, as hideEvent(), changeType() and openSerialDropdown() do; it
// then changes nothing and redraws nothing.
void PrinterTestSection::closeSerialDropdown()
{
    if (m_serialMenu) {
        // Hidden at once but deleted later, because the call can come from the layer's own mouse
        // press or a row's click, which are still running. Clearing the pointer lets a new menu
        // open before the old one is deleted.
        m_serialMenu->hide();
        m_serialMenu->deleteLater();
        m_serialMenu.clear();
    }
    if (m_menuOpen) {
        m_menuOpen = false;
        redrawDevice();
    }
}
