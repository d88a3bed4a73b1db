/*
 * Shows the staff activity log with statistics, a search field, range segments, type chips and a
 * painted ledger. load reads the entries of the chosen range from the audit log into m_entries;
 * search text and chips only narrow what visible() returns, so they need no new read. Changes of
 * filter, range, data or theme end in rebuild, which brings the widgets up to date and hands the
 * shown entries to the ledger. refresh pulls remote entries into the audit log page by page and
 * then loads again, so remote data reaches the screen only through the local log.
 */
#include "features/staff/ui/activity_log_section.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/text_style.h"
#include "core/theme/theme_controller.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/accessible_names.h"
#include "design/widgets/themed_label.h"
#include "features/staff/activity_log_history.h"
#include "features/staff/audit_log_service.h"

#include <QAbstractButton>
#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(activityPullLog, "vendor_data_sync")

namespace {

// One clock for all sections of the process. While the function is empty, now() uses the system
// clock.
ActivityLogSection::Clock &clockSeam()
{
    static ActivityLogSection::Clock clock;
    return clock;
}

ActivityLogSection::Delay &delaySeam()
{
    static ActivityLogSection::Delay delay;
    return delay;
}

QDateTime now()
{
    return clockSeam() ? clockSeam()() : QDateTime::currentDateTime();
}

// Uses the replacement delay when one is set, otherwise a real timer. The timer is started before
// it is awaited, because awaiting an idle QTimer returns at once. It lives in the coroutine frame
// and so lasts as long as the wait.
QCoro::Task<> wait(std::chrono::milliseconds ms)
{
    if (delaySeam()) {
        QCoro::Task<> seam = delaySeam()(ms);
        co_await std::move(seam);
        co_return;
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

QFont uiFont(qreal size, int weight = 400)
{
    return designFont(AppThemeContext::theme().fontFamily, size, weight);
}

QFont monoFont(qreal size, int weight = 400)
{
    QFont f = designFont(u"RobotoMono"_s, size, weight);
    // If RobotoMono is not available, the hint makes Qt look for another fixed-width font, so
    // times and order ids keep their even spacing.
    f.setStyleHint(QFont::Monospace);
    return f;
}

constexpr AppIcon RefreshIcon{0xe5d5};
constexpr AppIcon SearchIcon{0xe8b6};
constexpr AppIcon HistoryIcon{0xe889};
constexpr AppIcon CheckIcon{0xe5ca};

// Allocates device pixels but draws in logical ones: size 34 at a ratio of 1.5 gives a 51 by 51
// pixmap that still takes up 34 by 34. The transparent fill is needed because a new pixmap starts
// with undefined content. The glyph is drawn 2 smaller than the box.
QPixmap iconPixmap(AppIcon icon, int size, const QColor &color, qreal dpr)
{
    QPixmap pix(QSize(size, size) * dpr);
    pix.setDevicePixelRatio(dpr);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    AppIcons::paint(p, icon, QRectF(0, 0, size, size), size - 2, color);
    return pix;
}

// Builds the list by counting, so it relies on the enumerators running from 0 without gaps and on
// sentItemsReduced being the last; a type added after it would get no chip. The order also ties
// chips to types, since rebuild looks up the type of chip i at index i here.
const QList<AuditActionType> &allTypes()
{
    static const QList<AuditActionType> types = [] {
        QList<AuditActionType> t;
        for (int i = 0; i <= int(AuditActionType::sentItemsReduced); ++i)
            t << AuditActionType(i);
        return t;
    }();
    return types;
}

// rebuild compares these labels with each segment's text to find the selected range, so they must
// differ from one another.
QString rangeLabel(ActivityLogSection::DateRange range)
{
    switch (range) {
    case ActivityLogSection::DateRange::today: return u"Today"_s;
    case ActivityLogSection::DateRange::week: return u"Week"_s;
    case ActivityLogSection::DateRange::month: return u"Month"_s;
    case ActivityLogSection::DateRange::all: return u"All"_s;
    }
    return {};
}

// A custom-painted control that is still a button to keyboards and screen readers.
class PaintedButton : public QAbstractButton
{
public:
    // A choice follows its checked state; marked before the text asks for the interface.
    PaintedButton(const QString &name, QWidget *parent,
                  AccessibleChoice::Kind choice = AccessibleChoice::none)
        : QAbstractButton(parent)
    {
        if (choice != AccessibleChoice::none)
            AccessibleChoice::follow(this, choice);
        setText(name);
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        // Focus by Tab only: a mouse click does not take the focus, so it does not bring up the
        // dotted ring.
        setFocusPolicy(Qt::TabFocus);
        // Makes Qt repaint on enter and leave; the subclasses choose colours by underMouse() and
        // would otherwise keep a stale look.
        setAttribute(Qt::WA_Hover);
    }

protected:
    // Subclasses call this at the end of their painting, so that the ring lies on top of their
    // fill.
    void paintFocus(QPainter &p, qreal radius)
    {
        if (!hasFocus())
            return;
        p.setPen(QPen(colors().accent, 1.2, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
};

class RefreshButton final : public PaintedButton
{
public:
    explicit RefreshButton(QWidget *parent) : PaintedButton(u"Refresh"_s, parent)
    {
        setFixedSize(34, 34);
        setToolTip(u"Refresh"_s);
    }
    // In degrees. The section's m_spin timer advances it, and setSpinning puts it back to 0.
    qreal angle = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1-pixel outline on whole pixels, which keeps it sharp
        // and inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(colors().paperHairline, 1));
        p.setBrush(underMouse() ? colors().paperFill : colors().paperRaised);
        p.drawRoundedRect(box, 7, 7);
        // Moves the origin to the centre of the box, so the icon, drawn from -10 to 10, turns
        // about its own middle.
        p.translate(box.center());
        p.rotate(angle);
        AppIcons::paint(p, RefreshIcon, QRectF(-10, -10, 20, 20), 18, colors().accent);
        // Without this the focus ring would be drawn shifted and turned along with the icon.
        p.resetTransform();
        paintFocus(p, 7);
    }
};

// One segment of the range control.
class Segment final : public PaintedButton
{
public:
    Segment(const QString &label, QWidget *parent)
        : PaintedButton(label, parent, AccessibleChoice::oneOf)
    {
        setCheckable(true);
        setAutoExclusive(false);
        setFixedHeight(32);
        // Measured in the bold weight that the checked state uses, so the label fits in both
        // states and the segment keeps its width when the selection moves.
        setMinimumWidth(QFontMetrics(uiFont(12, 700)).horizontalAdvance(label) + 26);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isChecked())
            p.fillRect(rect(), colors().paperRaised);
        else if (underMouse())
            p.fillRect(rect(), colors().paperFill);
        p.setFont(uiFont(12, isChecked() ? 700 : 500));
        p.setPen(isChecked() ? colors().ink : colors().inkMuted);
        p.drawText(rect(), Qt::AlignCenter, text());
        paintFocus(p, 3);
    }
};

// A type chip: its tag, a check mark and a wash of the tag's colour while selected.
class TypeChip final : public PaintedButton
{
public:
    TypeChip(AuditActionType type, QWidget *parent)
        : PaintedButton(ActivityLogSection::actionVisuals(type).tag, parent,
                        AccessibleChoice::onOff),
          m_type(type)
    {
        setCheckable(true);
        setFixedHeight(28);
        const int textWidth = QFontMetrics(uiFont(11, 600)).horizontalAdvance(text());
        // Leaves room for the check mark even while unselected, so toggling never shifts the other
        // chips. For a 60-pixel tag the chip is 100 wide: selected, the text starts at 26 and has
        // 100 - 26 - 10 = 64 pixels.
        setFixedWidth(textWidth + 24 + 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tone = ActivityLogSection::actionVisuals(m_type).color;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            p.setPen(QPen(tone, 1));
            p.setBrush(withOpacity(tone, 0.14));
        } else {
            p.setPen(QPen(colors().paperHairline, 1));
            p.setBrush(underMouse() ? colors().paperRaised : colors().paperCard);
        }
        p.drawRoundedRect(box, 14, 14);
        int x = 12;
        if (isChecked()) {
            AppIcons::paint(p, CheckIcon, QRectF(8, 0, 16, height()), 14, tone);
            x = 26;
        }
        p.setFont(uiFont(11, 600));
        p.setPen(isChecked() ? tone : colors().ink);
        p.drawText(QRectF(x, 0, width() - x - 10, height()), Qt::AlignVCenter, text());
        paintFocus(p, 14);
    }

private:
    AuditActionType m_type;
};

// The "Clear filters" link.
class LinkButton final : public PaintedButton
{
public:
    LinkButton(const QString &label, QWidget *parent) : PaintedButton(label, parent)
    {
        setFixedHeight(28);
        setFixedWidth(QFontMetrics(uiFont(12, 600)).horizontalAdvance(label) + 12);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QFont f = uiFont(12, 600);
        f.setUnderline(underMouse());
        p.setFont(f);
        p.setPen(colors().accent);
        p.drawText(rect(), Qt::AlignCenter, text());
        paintFocus(p, 3);
    }
};

// Lays its children out left to right, wrapping to new lines.
class ChipFlow final : public QWidget
{
public:
    explicit ChipFlow(QWidget *parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Lets the parent layout ask for the height at a given width, which depends on how many
        // lines the chips wrap to.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }
    // For changes that bring no resize event, such as a child being shown or hidden. The height
    // may differ afterwards, so the parent layout is told as well.
    void relayout()
    {
        arrange(width(), true);
        updateGeometry();
    }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(width(), true); }

private:
    // Measures and places with the same loop, so the reported height always agrees with the
    // positions; children move only when apply is set. Example: at width 200, three chips of 80 by
    // 28 go to x 0 and 87, then 174 + 80 exceeds 200 and the third wraps to y 28 + 7 = 35, for a
    // height of 63.
    int arrange(int width, bool apply) const
    {
        constexpr int gap = 7;
        int x = 0;
        int y = 0;
        int line = 0;
        for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (w->isHidden())
                continue;
            // A child that has no size of its own yet is measured by its hint.
            const QSize s = w->size().isEmpty() ? w->sizeHint() : w->size();
            // The test for x > 0 keeps a child wider than the whole line from wrapping again; it
            // stays at the start of its line and overhangs.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + gap;
                line = 0;
            }
            if (apply)
                w->move(x, y);
            x += s.width() + gap;
            line = std::max(line, s.height());
        }
        return y + line;
    }
};

// A framed box with a hairline outline on the card colour.
class OutlineFrame final : public QWidget
{
public:
    explicit OutlineFrame(QWidget *parent) : QWidget(parent) {}
    QList<int> rules; // x positions of vertical rules

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colors().paperHairline, 1));
        p.setBrush(colors().paperCard);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        for (int x : rules)
            p.fillRect(QRect(x, 1, 1, height() - 2), colors().paperHairline);
    }
};

class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget *parent) : QWidget(parent) { setMinimumHeight(120); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colors().accent, 3, Qt::SolidLine, Qt::RoundCap));
        const QRectF r(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
        // Qt counts arc angles in sixteenths of a degree: from 12 o'clock, three quarters of a
        // circle clockwise.
        p.drawArc(r, 90 * 16, -270 * 16);
    }
};

// Ledger geometry (final sizes).
constexpr qreal TimeWidth = 102;
// The four fixed columns add up to 102 + 204 + 76.5 + 161.5 = 544; the details column gets what
// remains.
constexpr qreal ActionWidth = 204;
constexpr qreal ActorWidth = 76.5;
constexpr qreal OrderWidth = 161.5;
constexpr int HeaderHeight = 34;
constexpr int PadX = 14;
constexpr int PadY = 11;
// Equals 2 * PadY + 22, so details text up to 22 pixels high does not make a row grow.
constexpr int MinRowHeight = 44;

} // namespace

// --- ActivityLedger ---------------------------------------------------------------------------

ActivityLedger::ActivityLedger(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"activityLedger"_s);
    // Move events must arrive without a pressed button, or rows would not highlight on hover.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(u"Activity ledger"_s);
}

// Replaces all rows at once. The moment is stored with them, so every row decides against the same
// day whether to show a date. The remembered width is reset because layoutRows would otherwise
// skip its work at an unchanged width and leave the old row positions. The hover goes too, since
// its index may now mean another entry.
void ActivityLedger::setEntries(QList<AuditLogEntry> entries, QDateTime now)
{
    m_entries = std::move(entries);
    m_now = std::move(now);
    m_laidOutWidth = -1;
    m_hover = -1;
    layoutRows();
    updateGeometry();
    update();
}

// Texts in column order: time, tag, details, actor, order. paintEvent picks them by index, so both
// must change together.
QStringList ActivityLedger::rowTexts(int row) const
{
    const AuditLogEntry &e = m_entries.at(row);
    return {ActivityLogSection::ledgerTime(e.timestamp, m_now),
            ActivityLogSection::actionVisuals(e.actionType).tag, e.details, e.actorName,
            e.orderId ? u"#"_s + *e.orderId : u"—"_s};
}

// At width 900 this is 900 - 544 - 28 = 328. The floor of 60 keeps word wrapping workable in a
// very narrow widget.
int ActivityLedger::detailsWidth(int width) const
{
    return std::max(60, int(width - TimeWidth - ActionWidth - ActorWidth - OrderWidth) - 2 * PadX);
}

int ActivityLedger::rowHeight(int row, int width) const
{
    // Has to be the font that paintEvent uses for the details, otherwise the wrapped text would
    // not fit its row.
    const QFontMetrics fm(uiFont(12.5, 600));
    const QRect r = fm.boundingRect(QRect(0, 0, detailsWidth(width), 10000),
                                    Qt::TextWordWrap, m_entries.at(row).details);
    return std::max(MinRowHeight, r.height() + 2 * PadY);
}

// Fills m_tops with the top of each row plus the bottom of the last one, so row i spans m_tops[i]
// to m_tops[i + 1]. Three rows of minimum height give 34, 78, 122, 166. Before the widget has a
// width, 900 is assumed. The work is skipped while the width stays the same.
void ActivityLedger::layoutRows()
{
    const int w = width() > 0 ? width() : 900;
    if (w == m_laidOutWidth)
        return;
    m_laidOutWidth = w;
    m_tops.clear();
    int y = HeaderHeight;
    for (int i = 0; i < m_entries.size(); ++i) {
        m_tops << y;
        y += rowHeight(i, w);
    }
    m_tops << y;
}

int ActivityLedger::heightForWidth(int width) const
{
    int y = HeaderHeight;
    // Reuses the finished layout when the width matches, which avoids measuring each text again.
    // Both branches add the same closing pixel.
    if (width == m_laidOutWidth && !m_tops.isEmpty())
        return m_tops.last() + 1;
    for (int i = 0; i < m_entries.size(); ++i)
        y += rowHeight(i, width);
    return y + 1;
}

QSize ActivityLedger::sizeHint() const
{
    return {900, heightForWidth(width() > 0 ? width() : 900)};
}

void ActivityLedger::resizeEvent(QResizeEvent *)
{
    layoutRows();
}

void ActivityLedger::mouseMoveEvent(QMouseEvent *event)
{
    // Stays -1 over the header and below the last row, so nothing is highlighted there.
    int hover = -1;
    const int y = int(event->position().y());
    for (int i = 0; i + 1 < m_tops.size(); ++i)
        if (y >= m_tops[i] && y < m_tops[i + 1])
            hover = i;
    // Repaints only when the pointer enters another row, not on each pixel of movement.
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}

void ActivityLedger::leaveEvent(QEvent *)
{
    m_hover = -1;
    update();
}

void ActivityLedger::paintEvent(QPaintEvent *event)
{
    // Makes sure m_tops fits the current width and entries before the loop below indexes it;
    // usually it returns at once.
    layoutRows();
    const auto &c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(outline, 8, 8);
    // Keeps the square header and row fills inside the rounded corners.
    p.setClipPath(clip);
    p.fillRect(rect(), c.paperCard);

    // Header strip.
    p.fillRect(QRect(0, 0, width(), HeaderHeight), c.paperRaised);
    p.fillRect(QRect(0, HeaderHeight - 1, width(), 1), c.paperHairline);
    p.setFont(uiFont(10.5, 700));
    p.setPen(c.inkMuted);
    const qreal xAction = TimeWidth;
    const qreal xDetails = TimeWidth + ActionWidth;
    const qreal xOrder = width() - OrderWidth;
    const qreal xActor = xOrder - ActorWidth;
    p.drawText(QRectF(PadX, 0, TimeWidth - PadX, HeaderHeight), Qt::AlignVCenter, u"TIME"_s);
    p.drawText(QRectF(xAction, 0, ActionWidth, HeaderHeight), Qt::AlignVCenter, u"ACTION"_s);
    p.drawText(QRectF(xDetails, 0, xActor - xDetails, HeaderHeight), Qt::AlignVCenter,
               u"DETAILS"_s);
    p.drawText(QRectF(xActor, 0, ActorWidth, HeaderHeight), Qt::AlignVCenter, u"ACTOR"_s);
    p.drawText(QRectF(xOrder, 0, OrderWidth - PadX, HeaderHeight),
               Qt::AlignVCenter | Qt::AlignRight, u"ORDER"_s);

    const QRect dirty = event->rect();
    for (int i = 0; i < m_entries.size(); ++i) {
        const int top = m_tops[i];
        const int bottom = m_tops[i + 1];
        // Skips rows outside the exposed area, so scrolling through a long log does not format and
        // draw each entry.
        if (bottom < dirty.top() || top > dirty.bottom())
            continue;
        const QStringList texts = rowTexts(i);
        if (i == m_hover)
            p.fillRect(QRect(0, top, width(), bottom - top), c.paperRaised);
        // The last row gets no line, as the outline closes it.
        if (i + 1 < m_entries.size())
            p.fillRect(QRect(0, bottom - 1, width(), 1), c.paperHairline);
        const int h = bottom - top;
        p.setFont(monoFont(10.5));
        p.setPen(c.inkMuted);
        // Time, tag, actor and order are centred within the first 44 pixels and not within the
        // whole row, so they stay on one level at the top when long details make the row taller.
        p.drawText(QRectF(PadX, top, TimeWidth - PadX + 4, MinRowHeight), Qt::AlignVCenter,
                   texts[0]);

        // The tag on a wash of its colour.
        const QColor tone = ActivityLogSection::actionVisuals(m_entries[i].actionType).color;
        QFont tagFont = uiFont(10.5, 700);
        const QFontMetrics tfm(tagFont);
        // The text is cut at 164 pixels; with 16 pixels of padding the chip is at most 180 wide
        // and ends before the 204-wide column does.
        const QString tag = tfm.elidedText(texts[1], Qt::ElideRight, int(ActionWidth) - 40);
        const QRectF chip(xAction, top + (MinRowHeight - 22) / 2.0,
                          tfm.horizontalAdvance(tag) + 16, 22);
        p.setPen(QPen(withOpacity(tone, 0.4), 1));
        p.setBrush(withOpacity(tone, 0.12));
        p.drawRoundedRect(chip, 5, 5);
        p.setFont(tagFont);
        p.setPen(tone);
        p.drawText(chip, Qt::AlignCenter, tag);

        p.setFont(uiFont(12.5, 600));
        p.setPen(c.ink);
        p.drawText(QRectF(xDetails, top + PadY, detailsWidth(width()), h - 2 * PadY),
                   Qt::TextWordWrap | Qt::AlignVCenter, texts[2]);
        p.setFont(uiFont(11.5));
        p.setPen(c.inkMuted);
        p.drawText(QRectF(xActor, top, ActorWidth - 6, MinRowHeight), Qt::AlignVCenter,
                   QFontMetrics(uiFont(11.5)).elidedText(texts[3], Qt::ElideRight,
                                                         int(ActorWidth) - 6));
        p.setFont(monoFont(10.5));
        // Shortened from the left, so the end of a long order id stays readable.
        p.drawText(QRectF(xOrder, top, OrderWidth - PadX, MinRowHeight),
                   Qt::AlignVCenter | Qt::AlignRight,
                   QFontMetrics(monoFont(10.5)).elidedText(texts[4], Qt::ElideLeft,
                                                           int(OrderWidth) - PadX));
    }
    // The outline is drawn last and unclipped, so row fills cannot cover it and the clip does not
    // cut its corners.
    p.setClipping(false);
    p.setPen(QPen(c.paperHairline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outline, 8, 8);
}

// --- ActivityLogSection -----------------------------------------------------------------------

void ActivityLogSection::setClock(Clock clock)
{
    clockSeam() = std::move(clock);
}

// Replaces the wait behind the minimum spin for all sections; an empty function brings back the
// real timer.
void ActivityLogSection::setRefreshDelay(Delay delay)
{
    delaySeam() = std::move(delay);
}

// Takes its colours from the theme in force at the time of the call. The painting code therefore
// asks again on each paint and does not keep the result. A value outside the enum is shown as an
// edit.
ActivityLogSection::ActionVisual ActivityLogSection::actionVisuals(AuditActionType type)
{
    const auto &c = colors();
    switch (type) {
    case AuditActionType::orderCancelled: return {u"CANCELLED"_s, c.warning};
    case AuditActionType::orderVoided: return {u"VOIDED"_s, c.error};
    case AuditActionType::discountOverride: return {u"DISCOUNT"_s, c.info};
    case AuditActionType::financialEdit: return {u"EDITED"_s, c.inkMuted};
    case AuditActionType::riderAssigned: return {u"RIDER"_s, c.info};
    case AuditActionType::kotReprinted: return {u"REPRINTED"_s, c.accent};
    case AuditActionType::refund: return {u"REFUND"_s, c.error};
    case AuditActionType::reservationCancelled: return {u"RESERVATION CANCELLED"_s, c.warning};
    case AuditActionType::floorManagement: return {u"FLOOR/TABLE"_s, c.accent};
    case AuditActionType::staffSwitched: return {u"STAFF SWITCH"_s, c.info};
    case AuditActionType::settingsChanged: return {u"SETTINGS"_s, c.inkMuted};
    case AuditActionType::cashAdjustment: return {u"CASH"_s, c.warning};
    case AuditActionType::localDataReset: return {u"DATA RESET"_s, c.error};
    case AuditActionType::kotPrinted: return {u"KOT"_s, c.info};
    case AuditActionType::sentItemsReduced: return {u"SENT ITEMS REMOVED"_s, c.warning};
    }
    return {u"EDITED"_s, c.inkMuted};
}

// Gives the earliest moment a range includes, or none for "all". At 14:30 on 15 May, today starts
// at 00:00 on 15 May, week at 14:30 on 8 May and month at 00:00 on 1 May. Week is thus a rolling 7
// * 86,400 = 604,800 seconds, while the other two follow the calendar.
std::optional<QDateTime> ActivityLogSection::rangeBounds(DateRange range, const QDateTime &now)
{
    switch (range) {
    case DateRange::today: return QDateTime(now.date(), QTime(0, 0), now.timeSpec());
    case DateRange::week: return now.addSecs(-604800);
    case DateRange::month:
        return QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0),
                         now.timeSpec());
    case DateRange::all: return std::nullopt;
    }
    return std::nullopt;
}

// Compares dates in local time, so an entry stored in UTC counts as today by the user's own
// calendar. Today's entry reads "09:05", an older one "May 3, 09:05". The locale is fixed, so
// month names stay English whatever the system language.
QString ActivityLogSection::ledgerTime(const QDateTime &time, const QDateTime &now)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime local = time.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return english.toString(local, u"HH:mm"_s);
    return english.toString(local, u"MMM d, HH:mm"_s);
}

// The services may be null; load and pullRemoteEntries then use the process-wide instances. The
// widgets are built once here, and rebuild only updates them.
ActivityLogSection::ActivityLogSection(QWidget *parent, AuditLogService *audit,
                                       ActivityLogHistory *history)
    : QWidget(parent), m_audit(audit), m_history(history)
{
    setObjectName(u"activityLogSection"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(this);
    outer->addWidget(m_spinner);
    m_body = new QWidget(this);
    m_body->hide();
    outer->addWidget(m_body);

    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Header row.
    auto *header = new QHBoxLayout;
    auto *intro = new ThemedLabel(
        u"Every cancel, void, discount, refund, and PIN-gated change — most recent first."_s,
        &AppSemanticColors::inkMuted, m_body);
    intro->setTextStyle(12.5, 400);
    intro->setWordWrap(true);
    header->addWidget(intro, 1);
    auto *refresh = new RefreshButton(m_body);
    refresh->setObjectName(u"activityRefresh"_s);
    m_refresh = refresh;
    connect(refresh, &QAbstractButton::clicked, this, [this] { this->refresh(); });
    header->addWidget(refresh);
    column->addLayout(header);
    m_spin = new QTimer(this);
    m_spin->setInterval(16);
    connect(m_spin, &QTimer::timeout, this, [refresh] {
        // One turn takes 2 seconds: each 16 ms tick adds 360 * 16 / 2000 = 2.88 degrees. fmod
        // keeps the angle below 360.
        refresh->angle = std::fmod(refresh->angle + 360.0 * 16 / 2000, 360.0);
        refresh->update();
    });

    // Stats row: five equal cells.
    auto *stats = new OutlineFrame(m_body);
    stats->setObjectName(u"activityStats"_s);
    auto *statsRow = new QHBoxLayout(stats);
    statsRow->setContentsMargins(0, 12, 0, 12);
    statsRow->setSpacing(0);
    // The order must match the counts array in rebuild, which fills these cells by index.
    const QList<std::pair<QString, ThemedLabel::ColorRole>> statCells = {
        {u"Total"_s, &AppSemanticColors::ink},
        {u"Cancelled"_s, &AppSemanticColors::warning},
        {u"Voided"_s, &AppSemanticColors::error},
        {u"Discounts"_s, &AppSemanticColors::info},
        {u"Refunds"_s, &AppSemanticColors::error}};
    for (const auto &[caption, role] : statCells) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(2);
        auto *value = new ThemedLabel(u"0"_s, role, stats);
        value->setObjectName(u"stat"_s + caption);
        value->setFont(monoFont(22, 700));
        value->setAlignment(Qt::AlignCenter);
        auto *label = new ThemedLabel(caption, &AppSemanticColors::inkMuted, stats);
        label->setTextStyle(11, 500);
        label->setAlignment(Qt::AlignCenter);
        cell->addWidget(value);
        cell->addWidget(label);
        statsRow->addLayout(cell, 1);
        m_stats << value;
    }
    column->addWidget(stats);

    // Toolbar: search and the range segments.
    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    m_search = new QLineEdit(m_body);
    m_search->setObjectName(u"activitySearch"_s);
    m_search->setPlaceholderText(u"Search details, actor, or order #..."_s);
    m_search->setAccessibleName(u"Search the activity log"_s);
    m_search->setMinimumHeight(36);
    m_search->setStyleSheet(
        u"QLineEdit { padding: 5px 10px; } QLineEdit:focus { padding: 4px 9px; }"_s);
    m_search->setClearButtonEnabled(true);
    // Added without an icon; rebuild paints it, so that it follows the theme colour.
    m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    AccessibleNames::nameFieldButtons(m_search, u"Clear search"_s, u"Search"_s);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Kept as typed. visible() and hasActiveFilters() trim it, so a query of spaces filters
        // nothing.
        m_query = text;
        rebuild();
    });
    toolbar->addWidget(m_search, 1);
    auto *segments = new OutlineFrame(m_body);
    segments->setObjectName(u"activityRanges"_s);
    auto *segRow = new QHBoxLayout(segments);
    segRow->setContentsMargins(1, 1, 1, 1);
    segRow->setSpacing(0);
    for (DateRange r : {DateRange::today, DateRange::week, DateRange::month, DateRange::all}) {
        auto *seg = new Segment(rangeLabel(r), segments);
        seg->setObjectName(u"range"_s + rangeLabel(r));
        connect(seg, &QAbstractButton::clicked, this, [this, r] { setDateRange(r); });
        segRow->addWidget(seg);
        m_segments << seg;
    }
    toolbar->addWidget(segments);
    column->addLayout(toolbar);

    // Type chips, then "Clear filters".
    auto *chips = new ChipFlow(m_body);
    chips->setObjectName(u"activityChips"_s);
    for (AuditActionType type : allTypes()) {
        auto *chip = new TypeChip(type, chips);
        chip->setObjectName(u"chip_"_s + AuditLogEntry::actionTypeName(type));
        connect(chip, &QAbstractButton::clicked, this, [this, type] { toggleType(type); });
        m_chips << chip;
    }
    // Created after the chips because ChipFlow places its children in order of creation.
    m_chipsClear = new LinkButton(u"Clear filters"_s, chips);
    m_chipsClear->setObjectName(u"chipsClearFilters"_s);
    connect(m_chipsClear, &QAbstractButton::clicked, this, [this] { clearFilters(); });
    column->addWidget(chips);

    // The ledger, or the empty state.
    m_ledger = new ActivityLedger(m_body);
    column->addWidget(m_ledger);
    auto *empty = new OutlineFrame(m_body);
    empty->setObjectName(u"activityEmpty"_s);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(20, 36, 20, 36);
    emptyColumn->setSpacing(8);
    auto *icon = new QLabel(empty);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedHeight(36);
    icon->setObjectName(u"activityEmptyIcon"_s);
    emptyColumn->addWidget(icon);
    m_emptyText = new ThemedLabel(QString(), &AppSemanticColors::ink, empty);
    m_emptyText->setObjectName(u"activityEmptyText"_s);
    static_cast<ThemedLabel *>(m_emptyText)->setTextStyle(13.5, 600);
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyText);
    m_emptyClear = new LinkButton(u"Clear filters"_s, empty);
    m_emptyClear->setObjectName(u"emptyClearFilters"_s);
    connect(m_emptyClear, &QAbstractButton::clicked, this, [this] { clearFilters(); });
    emptyColumn->addWidget(m_emptyClear, 0, Qt::AlignHCenter);
    m_empty = empty;
    column->addWidget(empty);
    column->addStretch(1);

    // Icons are pixmaps with their colour baked in, so a theme change has to paint them again.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            [this] { rebuild(); });
    // Comes last, because load ends in rebuild, which touches all of the widgets created above.
    load();
}

ActivityLogSection::~ActivityLogSection() = default;

// Applies both filters: an entry must have one of the selected types and contain the query in its
// details, actor name or order id, ignoring case. No selected type means all types. The order of
// m_entries is kept.
QList<AuditLogEntry> ActivityLogSection::visible() const
{
    const QString query = m_query.trimmed().toLower();
    QList<AuditLogEntry> out;
    for (const AuditLogEntry &e : m_entries) {
        if (!m_selected.isEmpty() && !m_selected.contains(e.actionType))
            continue;
        if (!query.isEmpty() && !e.details.toLower().contains(query) &&
            !e.actorName.toLower().contains(query) &&
            !e.orderId.value_or(QString()).toLower().contains(query))
            continue;
        out << e;
    }
    return out;
}

// The date range is not counted as a filter, and clearFilters leaves it alone.
bool ActivityLogSection::hasActiveFilters() const
{
    return !m_selected.isEmpty() || !m_query.trimmed().isEmpty();
}

// Reads all types of the current range, since the type filter is applied later in visible(). That
// lets the chips work on entries already in memory and lets the statistics cover the whole range.
void ActivityLogSection::load()
{
    AuditLogService &audit = m_audit ? *m_audit : AuditLogService::instance();
    m_entries = audit.getRecent(rangeBounds(m_range, now()), std::nullopt);
    m_loading = false;
    rebuild();
}

void ActivityLogSection::setDateRange(DateRange range)
{
    if (range == m_range)
        return;
    m_range = range;
    rebuild();
    load();
}

void ActivityLogSection::toggleType(AuditActionType type)
{
    // remove returns false when the type was not in the set, which is the case where it must be
    // added.
    if (!m_selected.remove(type))
        m_selected.insert(type);
    rebuild();
}

void ActivityLogSection::clearFilters()
{
    m_selected.clear();
    m_query.clear();
    // Emptying the field would emit textChanged and rebuild once more; with signals blocked,
    // m_query has to be cleared by hand above.
    const QSignalBlocker quiet(m_search);
    m_search->clear();
    rebuild();
}

// Brings the widgets into line with the entries, range and filters. It can be called at any time
// after construction; while loading it shows only the spinner. Calling it twice does no harm, as
// it changes no filter or entry.
void ActivityLogSection::rebuild()
{
    m_spinner->setVisible(m_loading);
    m_body->setVisible(!m_loading);
    if (m_loading)
        return;
    // Counted over m_entries and not over visible(), so the figures describe the range and do not
    // move with search or chips. Types without a cell of their own add to the total only.
    int counts[5] = {int(m_entries.size()), 0, 0, 0, 0};
    for (const AuditLogEntry &e : m_entries) {
        switch (e.actionType) {
        case AuditActionType::orderCancelled: ++counts[1]; break;
        case AuditActionType::orderVoided: ++counts[2]; break;
        case AuditActionType::discountOverride: ++counts[3]; break;
        case AuditActionType::refund: ++counts[4]; break;
        default: break;
        }
    }
    for (int i = 0; i < 5; ++i)
        m_stats[i]->setText(QString::number(counts[i]));
    for (QAbstractButton *seg : std::as_const(m_segments)) {
        // Uses the text and not the accessible name, which gains ", selected" below.
        const bool on = seg->text() == rangeLabel(m_range);
        seg->setChecked(on);
        seg->setAccessibleName(on ? seg->text() + u", selected"_s : seg->text());
    }
    for (int i = 0; i < m_chips.size(); ++i) {
        const bool on = m_selected.contains(allTypes()[i]);
        m_chips[i]->setChecked(on);
        m_chips[i]->setAccessibleName(on ? m_chips[i]->text() + u", selected"_s
                                         : m_chips[i]->text());
        m_chips[i]->update();
    }
    const bool filtered = hasActiveFilters();
    m_chipsClear->setVisible(filtered);
    // Must follow the visibility change above, since the flow skips hidden children. The cast
    // relies on the link having been created as a child of the ChipFlow.
    static_cast<ChipFlow *>(m_chipsClear->parentWidget())->relayout();

    const QList<AuditLogEntry> shown = visible();
    m_ledger->setVisible(!shown.isEmpty());
    m_empty->setVisible(shown.isEmpty());
    if (!shown.isEmpty()) {
        m_ledger->setEntries(shown, now());
    } else {
        // The wording tells a filter that hides everything from a range that holds nothing; only
        // the first case offers the link to clear filters.
        m_emptyText->setText(filtered ? u"Nothing matches this filter"_s
                                      : u"No activity recorded in this range"_s);
        m_emptyClear->setVisible(filtered);
    }
    // Painted anew on each rebuild to pick up the current theme colour and pixel ratio.
    if (auto *icon = m_empty->findChild<QLabel *>(u"activityEmptyIcon"_s))
        icon->setPixmap(iconPixmap(HistoryIcon, 34, colors().inkMuted, devicePixelRatioF()));
    m_searchIcon->setIcon(
        QIcon(iconPixmap(SearchIcon, 18, colors().inkMuted, devicePixelRatioF())));
    update();
}

void ActivityLogSection::setSpinning(bool spinning)
{
    auto *button = static_cast<RefreshButton *>(m_refresh);
    if (spinning) {
        m_spin->start();
    } else {
        m_spin->stop();
        // Leaves the icon upright, whatever angle the last tick reached.
        button->angle = 0;
        button->update();
    }
}

// Pulls remote entries, then reloads from the local log. A failed pull does not end it early,
// because pullRemoteEntries catches its errors; the section then shows what the local log holds.
QCoro::Task<> ActivityLogSection::refresh()
{
    if (m_refreshing) // the spin is the guard: a refresh is running
        co_return;
    m_refreshing = true;
    setSpinning(true);
    QPointer<ActivityLogSection> self(this);
    // A QCoro task starts running when it is created, so the minimum spin and the pull overlap.
    // The button spins for the longer of the two, not for their sum.
    QCoro::Task<> minimumSpin = wait(MinimumSpin);
    QCoro::Task<> pull = pullRemoteEntries();
    co_await std::move(pull);
    co_await std::move(minimumSpin);
    // The section may have been destroyed during the waits; the steps below all use its members.
    if (!self)
        co_return;
    load();
    m_refreshing = false;
    setSpinning(false);
}

// Copies remote entries of the current range into the audit log. Page numbers start at 0, and the
// window is fixed before the first request, so each page is cut from the same span. Pages applied
// before a failure stay in the log.
QCoro::Task<> ActivityLogSection::pullRemoteEntries()
{
    // What the pull needs is taken now: the section may go while it waits.
    const QDateTime to = now();
    // "All" has no lower bound, so the pull goes back 90 * 86,400 = 7,776,000 seconds, which is 90
    // days.
    const QDateTime from = rangeBounds(m_range, to).value_or(to.addSecs(-7776000));
    ActivityLogHistory &history = m_history ? *m_history : ActivityLogHistory::instance();
    AuditLogService &audit = m_audit ? *m_audit : AuditLogService::instance();
    try {
        for (int page = 0; page < MaxPullPages; ++page) {
            // The window stays responsive between pages, however fast they arrive.
            if (page > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            QCoro::Task<QList<QJsonObject>> fetch = history.fetchActivityLogHistory(
                from, to, page, ActivityLogHistory::PageSize);
            const QList<QJsonObject> maps = co_await std::move(fetch);
            // One transaction per page; entries that did not change are not written again.
            audit.applyRemoteEntries(maps);
            // A page that is not full is the last one. If the total is an exact multiple of the
            // page size, one more request returns an empty page and ends the loop, unless
            // MaxPullPages ends it first.
            if (maps.size() < ActivityLogHistory::PageSize)
                break;
        }
    } catch (...) {
        // Logged and not shown: no exception leaves this coroutine, so refresh goes on to load and
        // to stop the spin.
        qCWarning(activityPullLog).noquote()
            << u"Activity log pull failed: "_s +
                   AppException::from(std::current_exception()).message();
    }
}
