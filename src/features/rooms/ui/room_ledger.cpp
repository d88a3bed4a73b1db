/*
 * Draws a scrolling ledger of rooms grouped in wings, building widgets only for the rows in or
 * near view. A flat list of slivers (wing header, gap, column header, rows) describes the content.
 * setSlivers() stores it and takes one reading of clock and dues, relayout() turns it into tops
 * and a scroll range, and place() creates, moves and retires row widgets whenever the scroll or
 * size changes. Row widgets are keyed by sliver and index, so keys hold only for the current
 * slivers. Header and rows take their column positions from the same width calculation, which
 * keeps them aligned.
 */
#include "features/rooms/ui/room_ledger.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/text_style.h"
#include "core/theme/theme_controller.h"
#include "features/rooms/ui/room_page_parts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

using namespace Qt::StringLiterals;
using RoomLedgerMetrics::px;
using RoomPageStyle::colors;
using RoomPageStyle::dashboardMono;
using RoomPageStyle::dashboardSans;
using RoomPageStyle::statusColor;

namespace {

const double inset = px(16);
// Two insets plus 38 for the content, rounded to a whole number so that every row of a list has
// the same fractional offset and neighbours meet without a gap after qRound().
const double rowHeight = std::round(px(16) * 2 + 38);
const double wingHeaderHeight = std::round(px(36));

// Shortens the text to the box width before drawing, so a long value cannot run into the next
// column.
void drawText(QPainter &painter, const QRectF &box, const QString &text, const QFont &font,
              const QColor &color, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, align, elidedLabel(font, text, box.width()));
}

} // namespace

// Returns the slivers of one wing in display order. Several wings are shown by joining such lists.
QList<RoomLedgerSliver> buildRoomLedgerWingSlivers(RoomSelectCallback onSelect,
                                                   const QList<RoomModel> &rooms,
                                                   const std::optional<QString> &selectedRoomNumber,
                                                   const QString &wingTitle)
{
    RoomLedgerSliver wing;
    wing.kind = RoomLedgerSliver::wingHeader;
    wing.extent = wingHeaderHeight;
    wing.wingTitle = wingTitle;
    wing.rooms = rooms;
    RoomLedgerSliver header;
    header.kind = RoomLedgerSliver::pinnedHeader;
    header.extent = RoomLedgerMetrics::pinnedHeaderHeight;
    RoomLedgerSliver list;
    list.kind = RoomLedgerSliver::rows;
    list.extent = rowHeight;
    list.rooms = rooms;
    list.selectedRoomNumber = selectedRoomNumber;
    list.onSelect = std::move(onSelect);
    // The two spacers set only an extent; their kind stays at its default.
    RoomLedgerSliver small;
    small.extent = px(14);
    RoomLedgerSliver large;
    large.extent = px(28);
    // The column header must come directly before its rows: place() looks at the next sliver to
    // learn how long the header stays pinned.
    return {wing, small, header, list, large};
}

// Gives the fixed columns their widths and GUEST whatever is left, then turns the widths into left
// edges.
RoomLedgerColumns RoomLedgerColumns::forWidth(double width)
{
    RoomLedgerColumns c;
    c.typeWidth = px(165);
    c.statusWidth = px(150);
    c.stayWidth = px(300);
    // The offsets below use the gaps up to the one before DUE, 96 of these 128. The last 14 + 18
    // stay free to the right of DUE, in addition to the inset.
    constexpr double gaps = 14 + 14 + 26 + 14 + 14 + 14 + 14 + 18;
    const double rest = px(70 + 84 + 84 + gaps);
    c.guestWidth = width - 2 * inset - rest - c.typeWidth - c.statusWidth - c.stayWidth;
    // A narrow window keeps the guest readable: the stay, type and status columns give way
    // first, each down to a floor.
    const double minGuest = px(160);
    // The order of this list is the order of giving way. If px() left numbers unchanged, a width
    // of 1000 would start with a guest of -13, which is 173 short: stay gives 110 (300 to 190),
    // type gives 53 (165 to 112) and status the last 10 (150 to 140), so the guest ends at 160.
    for (double *column : {&c.stayWidth, &c.typeWidth, &c.statusWidth}) {
        const double floor = column == &c.stayWidth ? px(190) : px(112);
        // The lower bound of 0 leaves a column alone once the guest has enough room; the upper
        // bound stops it at its floor.
        const double give = std::clamp(minGuest - c.guestWidth, 0.0, *column - floor);
        *column -= give;
        c.guestWidth += give;
    }
    // With all three columns at their floors the guest can still come out negative in a very
    // narrow window, and a negative width would move the later columns left over it.
    c.guestWidth = std::max(0.0, c.guestWidth);
    double x = inset;
    c.room = x;
    x += px(70 + 14);
    c.type = x;
    x += c.typeWidth + px(14);
    c.status = x;
    x += c.statusWidth + px(26);
    c.guest = x;
    x += c.guestWidth + px(14);
    c.stay = x;
    x += c.stayWidth + px(14);
    c.rate = x;
    x += px(84 + 14);
    c.due = x;
    return c;
}

// --- RoomLedgerWingHeader

RoomLedgerWingHeader::RoomLedgerWingHeader(const QString &title, const QList<RoomModel> &rooms,
                                           QWidget *parent)
    : QWidget(parent), m_title(title)
{
    setObjectName(u"roomLedgerWing"_s);
    // Counts rooms whose status is exactly occupied. The text is fixed here, so a changed room
    // list needs a new header, which relayout() makes.
    const auto occupied = std::count_if(rooms.cbegin(), rooms.cend(), [](const RoomModel &r) {
        return r.status == RoomStatus::occupied;
    });
    m_counts = u"%1 ROOMS · %2 OCCUPIED"_s.arg(rooms.size()).arg(occupied);
    setAccessibleName(m_title + u", "_s + m_counts);
}

void RoomLedgerWingHeader::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = dashboardSans(17, 700);
    const QFont countFont = dashboardMono(11.5, 600, 0.6);
    const QFontMetricsF tm(titleFont);
    // Title and count share this baseline, so the two font sizes sit on one line.
    const double baseline = height() - 8 - QFontMetricsF(titleFont).descent();
    // The title gets at most 60% of the width, which leaves space for the count. At a width of
    // 500, a title 400 long is cut to 300 and the count starts at 314.
    const double titleWidth = std::min(tm.horizontalAdvance(m_title), width() * 0.6);
    painter.setFont(titleFont);
    painter.setPen(c.textPrimary);
    painter.drawText(QPointF(2, baseline), elidedLabel(titleFont, m_title, titleWidth));
    painter.setFont(countFont);
    painter.setPen(c.textSecondary);
    painter.drawText(QPointF(2 + titleWidth + 12, baseline), m_counts);
    painter.setPen(QPen(c.border, 1));
    // A pen 1 wide is centred on its line, so the half-pixel offset makes it cover exactly the
    // last row of pixels instead of straddling two.
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

// --- RoomLedgerHeader

RoomLedgerHeader::RoomLedgerHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"roomLedgerHeader"_s);
    // Qt does not clear the background first with this attribute, so paintEvent() has to fill the
    // whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// paintEvent() picks these by position, so a change of order or number has to be made there too.
QStringList RoomLedgerHeader::labels()
{
    return {u"ROOM"_s,     u"TYPE"_s,      u"STATUS"_s, u"GUEST"_s,
            u"CHECK-IN"_s, u"CHECK-OUT"_s, u"RATE"_s,   u"DUE"_s};
}

void RoomLedgerHeader::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = colors();
    QPainter painter(this);
    painter.fillRect(rect(), c.appBackground); // what scrolls under stays hidden
    painter.fillRect(rect(), c.surface);
    const QFont font = dashboardMono(10.5, 700, 0.9);
    const QColor ink = c.textSecondary;
    const RoomLedgerColumns col = RoomLedgerColumns::forWidth(width());
    const double h = height();
    const QStringList l = labels();
    drawText(painter, QRectF(col.room, 0, px(70), h), l[0], font, ink);
    drawText(painter, QRectF(col.type, 0, col.typeWidth, h), l[1], font, ink);
    drawText(painter, QRectF(col.status, 0, col.statusWidth, h), l[2], font, ink);
    drawText(painter, QRectF(col.guest, 0, col.guestWidth, h), l[3], font, ink);
    // CHECK-IN and CHECK-OUT share the stay column, one at each end, as the two dates do in a row.
    drawText(painter, QRectF(col.stay, 0, col.stayWidth, h), l[4], font, ink);
    drawText(painter, QRectF(col.stay, 0, col.stayWidth, h), l[5], font, ink,
             Qt::AlignRight | Qt::AlignVCenter);
    drawText(painter, QRectF(col.rate, 0, px(84), h), l[6], font, ink,
             Qt::AlignRight | Qt::AlignVCenter);
    drawText(painter, QRectF(col.due, 0, px(84), h), l[7], font, ink,
             Qt::AlignRight | Qt::AlignVCenter);
    painter.setPen(QPen(c.border, 1));
    painter.drawLine(QPointF(0.5, 0), QPointF(0.5, h));
    painter.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, h));
    painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    painter.drawLine(QPointF(0, h - 0.5), QPointF(width(), h - 0.5));
}

// --- RoomLedgerRow

RoomLedgerRow::RoomLedgerRow(const RoomModel &room, bool selected, RoomSelectCallback onSelect,
                             RoomLedgerEntry entry, QWidget *parent)
    : KitButton(parent), m_room(room), m_selected(selected), m_onSelect(std::move(onSelect)),
      m_entry(std::move(entry))
{
    setObjectName(u"roomLedgerRow"_s);
    setText(m_entry.roomNumber);
    // A tap hands the row's room to the callback; with an empty callback it does nothing.
    setOnTap([this] {
        if (m_onSelect)
            m_onSelect(m_room);
    });
}

// Selection wins over hover. The result is painted over the surface colour, so transparent means a
// plain row.
QColor RoomLedgerRow::background() const
{
    const AppSemanticColors &c = colors();
    if (m_selected)
        return withOpacity(c.accent, 0.12);
    if (isHovered())
        return c.surfaceElevated;
    return Qt::transparent;
}

QColor RoomLedgerRow::dueColor() const
{
    return m_entry.dueIsError ? colors().error : colors().textSecondary;
}

// paintEvent() reads the hover state while painting, so a change of state shows only after a
// repaint.
void RoomLedgerRow::refreshState()
{
    KitButton::refreshState();
    update();
}

// A row does not know its neighbours, so it turns Up and Down into a step of -1 or 1 and the
// ledger finds the target. Other keys keep the button's behaviour.
void RoomLedgerRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // The ledger may retire this very row during the signal. Its deletion is deferred, so
        // using the event and returning afterwards still works.
        emit stepRequested(event->key() == Qt::Key_Up ? -1 : 1);
        event->accept();
        return;
    }
    KitButton::keyPressEvent(event);
}

void RoomLedgerRow::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = colors();
    const RoomLedgerEntry &e = m_entry;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    painter.fillRect(rect(), c.surface);
    painter.fillRect(rect(), background());
    if (m_selected)
        painter.fillRect(QRectF(0, 0, px(3), h), c.accent);
    painter.setPen(QPen(c.border, 1));
    painter.drawLine(QPointF(0.5, 0), QPointF(0.5, h));
    painter.drawLine(QPointF(w - 0.5, 0), QPointF(w - 0.5, h));
    painter.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(c.accent, 0.7), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(2, 2, -2.5, -2.5));
    }

    const RoomLedgerColumns col = RoomLedgerColumns::forWidth(w);
    // The content area is split into an upper band of 55% and a lower one of 45% for two-line
    // cells; one-line cells use the whole. A height of 70 with insets of 16 leaves 38, so the
    // bands are 20.9 and 17.1 high. The bands have no width of their own: at() supplies each
    // column's edge and width.
    const double top = inset;
    const double inner = h - 2 * inset;
    const QRectF line1(0, top, 0, inner * 0.55);
    const QRectF line2(0, top + inner * 0.55, 0, inner * 0.45);
    const QRectF whole(0, top, 0, inner);
    auto at = [](const QRectF &band, double x, double width) {
        return QRectF(x, band.top(), width, band.height());
    };

    drawText(painter, at(whole, col.room, px(70)), e.roomNumber, dashboardSans(16, 700),
             c.textPrimary);
    drawText(painter, at(whole, col.type, col.typeWidth), e.typeText, dashboardMono(12, 500, 0.4),
             c.textPrimary);

    const QColor status = statusColor(e.status);
    // A bar 3 wide and 14 high, centred vertically; the label starts 10 from the column's edge to
    // clear it.
    painter.fillRect(QRectF(col.status, top + inner / 2 - 7, 3, 14), status);
    drawText(painter, at(whole, col.status + 10, col.statusWidth - 10), e.statusLabel,
             dashboardMono(11, 800, 1.2), status);

    drawText(painter, at(line1, col.guest, col.guestWidth), e.guestTitle,
             e.hasGuest ? dashboardSans(15, 700) : dashboardSans(14, 500),
             e.hasGuest ? c.textPrimary : c.textSecondary, Qt::AlignLeft | Qt::AlignBottom);
    drawText(painter, at(line2, col.guest, col.guestWidth), e.guestSubtitle,
             dashboardMono(11.5, 400), c.textSecondary, Qt::AlignLeft | Qt::AlignVCenter);

    const QFont dates = dashboardMono(11.5, 500);
    // The dates keep clear of the progress track: its height and a gap above it are taken off the
    // bottom.
    const QRectF stayText(col.stay, top, col.stayWidth, inner - px(5) - px(4));
    // Each date gets half the column less 4, which leaves 8 between them. A stay column of 300
    // gives 146 for each, the second starting at 154.
    drawText(painter, QRectF(stayText.left(), stayText.top(), stayText.width() / 2 - 4,
                             stayText.height()),
             e.checkInText, dates, c.textSecondary);
    drawText(painter, QRectF(stayText.center().x() + 4, stayText.top(),
                             stayText.width() / 2 - 4, stayText.height()),
             e.checkOutText, dates, c.textSecondary, Qt::AlignRight | Qt::AlignVCenter);
    const QRectF track(col.stay, top + inner - px(4), col.stayWidth, px(4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.border);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The progress is a percentage: 25 fills 75 of a track 300 wide. Without a stay, or at 0, the
    // empty track alone is shown.
    if (e.hasStay && e.progress > 0) {
        painter.setBrush(status);
        painter.drawRoundedRect(QRectF(track.left(), track.top(),
                                       track.width() * e.progress / 100.0, track.height()),
                                track.height() / 2, track.height() / 2);
    }

    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    drawText(painter, at(line1, col.rate, px(84)), e.rateText, dashboardMono(13.5, 700),
             c.textPrimary, Qt::AlignRight | Qt::AlignBottom);
    drawText(painter, at(line2, col.rate, px(84)), u"/night"_s, dashboardMono(10.5, 400),
             c.textSecondary, right);
    const QColor due = dueColor();
    // With an unpaid text the amount moves to the upper band to make room for it; otherwise the
    // amount is centred in the row.
    if (!e.unpaidText.isEmpty()) {
        drawText(painter, at(line1, col.due, px(84)), e.dueText, dashboardMono(13.5, 700), due,
                 Qt::AlignRight | Qt::AlignBottom);
        drawText(painter, at(line2, col.due, px(84)), e.unpaidText, dashboardMono(10.5, 600), due,
                 right);
    } else {
        drawText(painter, at(whole, col.due, px(84)), e.dueText, dashboardMono(13.5, 700), due,
                 right);
    }
}

// --- RoomLedger

RoomLedger::RoomLedger(RoomLedgerSource *source, QWidget *parent)
    : QAbstractScrollArea(parent), m_source(source ? source : &RoomLedgerSource::instance()),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    setObjectName(u"roomLedger"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // One scroll step moves half a row.
    verticalScrollBar()->setSingleStep(int(rowHeight / 2));
    viewport()->setAutoFillBackground(false);
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, [this] {
        viewport()->update();
    });
}

RoomLedger::~RoomLedger() = default;

// Takes effect at the next setSlivers(); rows already built keep the time they were built with.
void RoomLedger::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

// Replaces the whole content. Existing rows are discarded even for unchanged rooms, because an
// entry is built once and never updated.
void RoomLedger::setSlivers(QList<RoomLedgerSliver> slivers)
{
    // Focus is remembered by room number, since the room may have another sliver or index in the
    // new content.
    QString focused;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if ((*it)->hasFocus())
            focused = (*it)->room().roomNumber;
    }
    m_slivers = std::move(slivers);
    // One time and one set of dues serve all rows until the next call, so a row scrolled into view
    // later agrees with those already shown.
    m_now = m_clock();
    m_dues = m_source->duesByRoom();
    // The old rows must be gone before relayout(): their keys point into the previous slivers and
    // could be out of range when place() looks up their positions.
    for (RoomLedgerRow *row : std::as_const(m_rows))
        retire(row);
    m_rows.clear();
    relayout();
    if (!focused.isEmpty()) {
        if (RoomLedgerRow *row = rowFor(focused))
            row->setFocus();
    }
}

// Rebuilds the headers and records where each sliver starts. With extents of 36, 14, 40, three
// rows of 70 and 28, the tops are 0, 36, 50, 90 and 300 and the content is 328 high. Row widgets
// are left to place().
void RoomLedger::relayout()
{
    qDeleteAll(m_wingHeaders);
    m_wingHeaders.clear();
    qDeleteAll(m_columnHeaders);
    m_columnHeaders.clear();
    // These lists run parallel to the header widgets: entry i is the sliver index of header i.
    m_wingSlivers.clear();
    m_headerSlivers.clear();
    m_tops.clear();
    double y = 0;
    for (int i = 0; i < m_slivers.size(); ++i) {
        const RoomLedgerSliver &s = m_slivers[i];
        m_tops << y;
        switch (s.kind) {
        case RoomLedgerSliver::wingHeader: {
            auto *wing = new RoomLedgerWingHeader(s.wingTitle, s.rooms, viewport());
            wing->show();
            m_wingHeaders << wing;
            m_wingSlivers << i;
            y += s.extent;
            break;
        }
        case RoomLedgerSliver::pinnedHeader: {
            auto *header = new RoomLedgerHeader(viewport());
            header->show();
            m_columnHeaders << header;
            m_headerSlivers << i;
            y += s.extent;
            break;
        }
        case RoomLedgerSliver::rows:
            y += s.extent * s.rooms.size();
            break;
        case RoomLedgerSliver::gap:
            y += s.extent;
            break;
        }
    }
    m_contentHeight = y;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Changing the range can move the scroll value, which runs place() at once through
    // scrollContentsBy(). The tops, headers and content height therefore have to be complete by
    // now. The explicit place() covers the case where the value stays the same.
    bar->setRange(0, std::max(0, int(std::ceil(y)) - viewport()->height()));
    place();
}

// Position in the content, before scrolling. The key must belong to the current slivers.
double RoomLedger::rowTop(const RowKey &key) const
{
    return m_tops[key.sliver] + key.index * m_slivers[key.sliver].extent;
}

// Builds and registers the widget for a key that has none yet. It has no geometry until place()
// sets it.
RoomLedgerRow *RoomLedger::makeRow(const RowKey &key)
{
    const RoomLedgerSliver &s = m_slivers[key.sliver];
    const RoomModel &room = s.rooms[key.index];
    // Keeps a room without a dues entry apart from one whose entry is zero; value() alone would
    // return a default entry for both.
    const std::optional<RoomDue> due = m_dues.contains(room.roomNumber)
                                           ? std::optional(m_dues.value(room.roomNumber))
                                           : std::nullopt;
    RoomLedgerEntry entry =
        RoomLedgerEntry::build(room, m_source->activeStayFor(room.roomNumber), due, m_now);
    auto *row = new RoomLedgerRow(room, s.selectedRoomNumber == room.roomNumber, s.onSelect,
                                  std::move(entry), viewport());
    connect(row, &RoomLedgerRow::stepRequested, this, [this, row](int by) { step(row, by); });
    row->show();
    m_rows.insert(key, row);
    return row;
}

// Brings the widgets in line with the scroll value. It works from absolute positions, so it can be
// called repeatedly.
void RoomLedger::place()
{
    const double scroll = verticalScrollBar()->value();
    const double view = viewport()->height();
    const int width = viewport()->width();

    for (int i = 0; i < m_wingHeaders.size(); ++i) {
        const int s = m_wingSlivers[i];
        m_wingHeaders[i]->setGeometry(0, qRound(m_tops[s] - scroll), width,
                                      qRound(m_slivers[s].extent));
    }

    QSet<RowKey> wanted;
    for (int s = 0; s < m_slivers.size(); ++s) {
        const RoomLedgerSliver &sliver = m_slivers[s];
        if (sliver.kind != RoomLedgerSliver::rows || sliver.rooms.isEmpty())
            continue;
        const double top = m_tops[s];
        const double bottom = top + sliver.extent * sliver.rooms.size();
        if (bottom <= scroll || top >= scroll + view)
            continue;
        // First and last row touching the view. For rows of 70 starting at 90, a scroll of 500 and
        // a view of 300 give floor(410 / 70) = 5 and floor(710 / 70) = 10. The limits handle a
        // list that starts below the view's top or ends above its bottom.
        const int first = std::max(0, int(std::floor((scroll - top) / sliver.extent)));
        const int last = std::min(int(sliver.rooms.size()) - 1,
                                  int(std::floor((scroll + view - top) / sliver.extent)));
        for (int i = first; i <= last; ++i)
            wanted.insert({s, i});
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        // A focused row stays a widget out of view, so the keyboard does not lose its place.
        if (!wanted.contains(it.key()) && !(*it)->hasFocus()) {
            retire(*it);
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // Rows that already have a widget are kept, so scrolling does not disturb their focus or
    // hover.
    for (const RowKey &key : std::as_const(wanted)) {
        if (!m_rows.contains(key))
            makeRow(key);
    }
    // This includes a focused row kept out of view, which is moved to its true place beyond the
    // edge.
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        (*it)->setGeometry(0, qRound(rowTop(it.key()) - scroll), width,
                           qRound(m_slivers[it.key().sliver].extent));
    }

    // Each column header stays at the top while its rows scroll, until the end of its rows
    // pushes it up.
    const double headerHeight = RoomLedgerMetrics::pinnedHeaderHeight;
    for (int i = 0; i < m_columnHeaders.size(); ++i) {
        const int s = m_headerSlivers[i];
        const double natural = m_tops[s];
        // Without rows after it, the header's end is its own bottom, and the formula below makes
        // it scroll like ordinary content.
        double end = natural + headerHeight;
        if (s + 1 < m_slivers.size() && m_slivers[s + 1].kind == RoomLedgerSliver::rows)
            end = m_tops[s + 1] + m_slivers[s + 1].extent * m_slivers[s + 1].rooms.size();
        // For a header 40 high at 50 whose rows end at 300: a scroll of 0 puts it at 50, a scroll
        // of 100 pins it at 0, and a scroll of 280 pushes it to -20.
        const double y = std::max(natural, std::min(scroll, end - headerHeight)) - scroll;
        m_columnHeaders[i]->setGeometry(0, qRound(y), width, qRound(headerHeight));
        // Rows made above are newer siblings and would otherwise be stacked over the header.
        m_columnHeaders[i]->raise();
    }
}

// The rows that have widgets now, from top to bottom, including a focused one out of view.
QList<RoomLedgerRow *> RoomLedger::rows() const
{
    QList<std::pair<double, RoomLedgerRow *>> ordered;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        ordered.append({rowTop(it.key()), *it});
    std::sort(ordered.begin(), ordered.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<RoomLedgerRow *> rows;
    for (const auto &[top, row] : ordered)
        rows << row;
    return rows;
}

// Finds only rows that have a widget; null can also mean that the room is scrolled out of view.
// ensureRowVisible() searches the slivers instead.
RoomLedgerRow *RoomLedger::rowFor(const QString &roomNumber) const
{
    for (RoomLedgerRow *row : m_rows) {
        if (row->room().roomNumber == roomNumber)
            return row;
    }
    return nullptr;
}

// Scrolls just far enough to show the first row with this room number and returns its widget, or
// null if no sliver has the room.
RoomLedgerRow *RoomLedger::ensureRowVisible(const QString &roomNumber)
{
    for (int s = 0; s < m_slivers.size(); ++s) {
        const RoomLedgerSliver &sliver = m_slivers[s];
        if (sliver.kind != RoomLedgerSliver::rows)
            continue;
        for (int i = 0; i < sliver.rooms.size(); ++i) {
            if (sliver.rooms[i].roomNumber != roomNumber)
                continue;
            const RowKey key{s, i};
            const double top = rowTop(key);
            const double scroll = verticalScrollBar()->value();
            const double header = RoomLedgerMetrics::pinnedHeaderHeight;
            // The pinned header covers the top of the view, so the row must clear it. With a
            // header of 40 and a scroll of 500, a row at 440 scrolls to 400. Downwards, a row from
            // 860 to 930 in a view of 300 scrolls to 630.
            if (top - header < scroll)
                verticalScrollBar()->setValue(int(std::floor(top - header)));
            else if (top + sliver.extent > scroll + viewport()->height())
                verticalScrollBar()->setValue(
                    int(std::ceil(top + sliver.extent - viewport()->height())));
            // The scroll value may not have changed, so place() is called here to be sure that the
            // row has its widget.
            place();
            return m_rows.value(key, nullptr);
        }
    }
    return nullptr;
}

// Moves the focus one row up or down, crossing from one wing to the next. It stops at either end
// without wrapping.
void RoomLedger::step(RoomLedgerRow *from, int by)
{
    std::optional<RowKey> at;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (*it == from)
            at = it.key();
    }
    if (!at)
        return;
    RowKey next = *at;
    next.index += by;
    // Walks over headers, gaps and empty room lists. Going down from the last row of the first
    // wing (sliver 3) passes slivers 4 to 7 and lands on index 0 of sliver 8. Going up enters a
    // list at its last row; for an empty list that is -1, so the walk goes on.
    while (next.sliver >= 0 && next.sliver < m_slivers.size() &&
           (m_slivers[next.sliver].kind != RoomLedgerSliver::rows || next.index < 0 ||
            next.index >= m_slivers[next.sliver].rooms.size())) {
        next.sliver += by;
        if (next.sliver < 0 || next.sliver >= m_slivers.size())
            return;
        const RoomLedgerSliver &s = m_slivers[next.sliver];
        if (s.kind == RoomLedgerSliver::rows)
            next.index = by > 0 ? 0 : int(s.rooms.size()) - 1;
    }
    if (next.sliver < 0 || next.sliver >= m_slivers.size())
        return;
    if (RoomLedgerRow *row =
            ensureRowVisible(m_slivers[next.sliver].rooms[next.index].roomNumber)) {
        // The old row has kept the focus until now, so the scrolling above could not retire it.
        row->setFocus(Qt::TabFocusReason);
    }
    place(); // the row left behind may go now
}

// The tops do not depend on the viewport's size, so only the scroll range and the widgets'
// geometry are renewed.
void RoomLedger::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - viewport()->height()));
    place();
}

// The deltas are ignored because place() reads the scroll value itself. Nothing is shifted by
// pixels.
void RoomLedger::scrollContentsBy(int, int)
{
    place();
}

// Does not touch m_rows: the caller has to remove the entry, or it would point to a deleted
// widget.
void RoomLedger::retire(RoomLedgerRow *row)
{
    // Later: the row may be the one whose click or key press is being handled.
    row->hide();
    row->deleteLater();
}

void RoomLedger::paintEvent(QPaintEvent *)
{
    // A scroll area receives its viewport's paint events here, so the painter has to be opened on
    // the viewport.
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), colors().appBackground);
}

// A press that a child widget accepts does not arrive here.
void RoomLedger::mousePressEvent(QMouseEvent *event)
{
    QAbstractScrollArea::mousePressEvent(event);
    emit emptyAreaClicked();
}
