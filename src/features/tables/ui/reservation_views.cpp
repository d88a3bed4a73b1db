/*
 * Shows reserved tables as cards that wrap to the available width, and past reservations as a
 * scrolling grid painted straight onto its viewport. For the cards, the caller hands over the
 * actions and then refreshes with floors and tables; tables sharing a reservation key become one
 * group, and a card is kept per key so that a refresh updates it in place. For the history,
 * signals from the store drop cached text and reload the list of keys, while painting turns the
 * records of visible rows into display strings on demand. The surrounding screen follows the
 * grid's count signal to update its label and to swap in an empty message.
 */
#include "features/tables/ui/reservation_views.h"

#include "core/storage/store.h"
#include "core/theme/text_style.h"
#include "core/utils/iso_time.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "design/widgets/flow_layout.h"
#include "features/tables/reservation_service.h"

#include <QBoxLayout>
#include <QJsonDocument>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon clockIcon{0xe8b5};
constexpr AppIcon calendarIcon{0xe935};
constexpr AppIcon seatIcon{0xe16b};
constexpr AppIcon historyIcon{0xe889};
constexpr AppIcon deleteIcon{0xe872};
constexpr AppIcon backIcon{0xe5c4};

// The accent of everything reservation: a mid blue.
QColor reservationAccent()
{
    return AppThemeContext::isDarkMode() ? QColor(0x60, 0xA5, 0xFA) : QColor(0x25, 0x63, 0xEB);
}

// Card geometry shared by the height calculation and the painting, so a change here moves both
// together. The tiles start at 104, below the header that paintEvent draws down to y 92.
constexpr int pad = 14;
constexpr int tileW = 54;
constexpr int tileH = 36;
constexpr int tileGap = 8;
constexpr int tilesTop = 104;

// Pads with zeros to at least two digits: 7 becomes "07", while a longer number is left whole.
QString two(int n)
{
    return u"%1"_s.arg(n, 2, 10, QLatin1Char('0'));
}

// An icon over one or two lines of text, centred: the empty states.
class EmptyMessage final : public QWidget
{
public:
    EmptyMessage(AppIcon icon, const QString &title, const QString &subtitle, QWidget *parent)
        : QWidget(parent), m_icon(icon)
    {
        auto *column = new QVBoxLayout(this);
        column->addStretch(1);
        // Room for the icon, which is not a widget in the layout: paintEvent draws it starting 64
        // pixels above the title. Change both numbers together.
        column->addSpacing(64);
        auto *t = new ThemedLabel(title, &AppSemanticColors::textPrimary, this);
        t->setObjectName(u"emptyTitle"_s);
        t->setTextStyle(17, 700);
        t->setAlignment(Qt::AlignCenter);
        column->addWidget(t);
        if (!subtitle.isEmpty()) {
            auto *s = new ThemedLabel(subtitle, &AppSemanticColors::textSecondary, this);
            s->setTextStyle(13, 500);
            s->setAlignment(Qt::AlignCenter);
            column->addWidget(s);
        }
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The layout decides where the title ends up, so its position is read at each paint. The
        // icon box is 56 high and starts 64 above the title, which leaves 8 pixels between them.
        const QWidget *title = findChild<QWidget *>(u"emptyTitle"_s);
        const int y = title ? title->y() - 64 : height() / 2 - 64;
        AppIcons::paint(painter, m_icon, QRectF(width() / 2.0 - 28, y, 56, 56), 48,
                        AppThemeContext::semanticColors().textSecondary);
    }

private:
    AppIcon m_icon;
};

// "BACK" with an arrow in an outlined box.
class HistoryBackButton final : public KitButton
{
public:
    explicit HistoryBackButton(QWidget *parent) : KitButton(parent)
    {
        setText(u"BACK"_s);
        setObjectName(u"historyBack"_s);
        setAccessibleName(u"Back"_s);
        setCursor(Qt::PointingHandCursor);
    }
    [[nodiscard]] QSize sizeHint() const override { return QSize(92, 36); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(hasFocus() || isHovered() ? c.textPrimary : c.border, 1));
        painter.setBrush(isHovered() ? c.surfaceElevated : Qt::transparent);
        // The half-pixel inset centres the one-pixel pen on the pixel grid, so the outline stays
        // sharp with antialiasing on and is not cut off at the edge.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        AppIcons::paint(painter, backIcon, QRectF(8, 0, 24, height()), 18, c.textPrimary);
        painter.setPen(c.textPrimary);
        painter.setFont(designFont(FontFamilies::robotoMono, 12.5, 700));
        painter.drawText(QRectF(34, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// An absent key gives an undefined value and a stored null gives a null one; both count as no
// value here. An empty string does count as a value.
bool missing(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// Falls back to the second object only when the first has no value at all. An empty string in the
// first object is kept and hides the fallback.
QJsonValue either(const QJsonObject &first, const QString &key, const QJsonObject &second,
                  const QString &fallbackKey)
{
    const QJsonValue v = first.value(key);
    return missing(v) ? second.value(fallbackKey) : v;
}

// Turns a JSON value of whatever type into text for display, so a record with an unexpected type
// still shows something. The fallback is used for absent and null values alone, not for empty
// strings.
QString safeString(const QJsonValue &v, const QString &fallback)
{
    if (missing(v))
        return fallback;
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? u"true"_s : u"false"_s;
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers go through qint64 because QString::number on a double keeps six
        // significant digits: a phone number stored as 5551234567 would read "5.55123e+09". The
        // 1e15 bound keeps the value well inside the range where doubles are exact and the cast is
        // valid.
        return d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(static_cast<qint64>(d))
                                                        : QString::number(d);
    }
    // What is left is an array or an object, shown as JSON on a single line.
    return QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact));
}

// Stricter than safeString: a string passes through unchanged, a whole number is printed without
// decimals, and anything else, such as 4.5 or true, becomes a dash.
QString safeIntString(const QJsonValue &v)
{
    if (missing(v))
        return u"—"_s;
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
    }
    return u"—"_s;
}

// Gives the value as local time, or nothing when it is absent, null or cannot be parsed, so
// callers handle these cases alike. Values that are not strings are turned to text first and go
// through the same parser.
std::optional<QDateTime> timeOf(const QJsonValue &v)
{
    if (missing(v))
        return std::nullopt;
    const QString text = v.isString() ? v.toString() : safeString(v, QString());
    std::optional<QDateTime> t = IsoTime::parse(text);
    if (!t)
        return std::nullopt;
    return IsoTime::toLocal(*t);
}

} // namespace

// --- Grouping ------------------------------------------------------------------------------------

ReservationGroups groupReservations(const QList<Floor> &floors, const QList<TableModel> &allTables)
{
    // Tables that are not reserved or have no floor are left out here. Those whose floor is not in
    // the given list drop out later, because the second loop looks up listed floors only.
    QHash<QString, QList<TableModel>> byFloor;
    for (const TableModel &t : allTables)
        if (t.status == TableStatus::reserved && t.floorId)
            byFloor[*t.floorId] << t;
    ReservationGroups groups;
    QHash<QString, qsizetype> index;
    for (const Floor &floor : floors) {
        QList<TableModel> tables = byFloor.value(floor.id);
        // Sorting comes before grouping, so within a floor a group's tables are in ascending
        // order. The first table of a group, which the card uses for its title and its tap and
        // remove actions, is therefore the lowest number on the first floor where the group
        // occurs.
        std::sort(tables.begin(), tables.end(),
                  [](const TableModel &a, const TableModel &b) { return a.tableNumber < b.tableNumber; });
        for (const TableModel &t : std::as_const(tables)) {
            const QString key = reservationGroupKey(t);
            // The index stores positions rather than pointers, since appending may move the groups
            // in memory. Groups keep the order in which their key is first met: tables 3, 4 and 5
            // with keys A, B and A give A with 3 and 5, then B with 4. A group spanning floors
            // stays at the place of its first table.
            if (auto it = index.constFind(key); it != index.cend()) {
                groups[*it].second << t;
            } else {
                index.insert(key, groups.size());
                groups.append({key, {t}});
            }
        }
    }
    return groups;
}

// --- ReservationCardButton -----------------------------------------------------------------------

ReservationCardButton::ReservationCardButton(AppIcon icon, QColor color, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_color(color)
{
    setCursor(Qt::PointingHandCursor);
}

QSize ReservationCardButton::sizeHint() const
{
    return QSize(30, 30);
}

void ReservationCardButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus lights the button just as hovering does, so it can be found without a mouse.
    const bool lit = isHovered() || hasFocus();
    if (lit) {
        painter.setPen(QPen(m_color, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    AppIcons::paint(painter, m_icon, rect(), 18, lit ? m_color : withOpacity(m_color, 0.7));
}

// --- ReservationCard -----------------------------------------------------------------------------

ReservationCard::ReservationCard(QWidget *parent)
    : KitButton(parent), m_edit(new ReservationCardButton(AppIcons::edit, reservationAccent(), this)),
      m_delete(new ReservationCardButton(deleteIcon, QColor(0xEF, 0x44, 0x44), this))
{
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(Width);
    // The three callbacks read the tables and actions at the moment of the tap, so setContent can
    // replace both without connecting anything again. Tap and remove pass the group's first table,
    // while edit passes the key and the whole group. A card without content ignores taps.
    setOnTap([this] {
        if (m_actions.tap && !m_tables.isEmpty())
            m_actions.tap(m_tables.first());
    });
    m_edit->setOnTap([this] {
        if (m_actions.edit && !m_tables.isEmpty())
            m_actions.edit(m_key, m_tables);
    });
    m_delete->setOnTap([this] {
        if (m_actions.remove && !m_tables.isEmpty())
            m_actions.remove(m_tables.first());
    });
}

// New content must hold at least one table, because title, time and date are read from the first
// one. groupReservations meets this: it creates a group together with its first table.
void ReservationCard::setContent(const QString &groupKey, const QList<TableModel> &tables,
                                 Actions actions)
{
    // Stored before the comparison below, so that new callbacks take effect even when the key and
    // tables are the same as before.
    m_actions = std::move(actions);
    if (groupKey == m_key && tables == m_tables)
        return; // unchanged: nothing to lay out or repaint
    m_key = groupKey;
    m_tables = tables;
    const TableModel &first = tables.first();
    // The general title replaces a name that is not set; a name that is set but empty is shown as
    // it is.
    m_title = first.reservedName ? *first.reservedName : u"Reservation"_s;
    m_time = ScaledReservationTabView::formatTime(first.reservedAt);
    m_date = ScaledReservationTabView::formatDate(first.reservationDate);
    QStringList numbers;
    for (const TableModel &t : tables)
        numbers << QString::number(t.tableNumber);
    const QString tablesText = (tables.size() == 1 ? u"Table "_s : u"Tables "_s) + numbers.join(u", "_s);
    // The card paints its text instead of holding labels, so the accessible names have to carry it
    // for screen readers. One table reads "Table 7", several read "Tables 3, 5".
    setAccessibleName(u"%1, %2, %3, %4"_s.arg(m_title, m_time, m_date, tablesText));
    m_edit->setAccessibleName(u"Edit reservation, %1"_s.arg(tablesText));
    m_delete->setAccessibleName(u"Cancel reservation, Table %1"_s.arg(first.tableNumber));
    setToolTip(QString());
    // The number of tile rows may have changed with the tables, and the height is fixed, so it has
    // to be worked out again here.
    setFixedHeight(heightForWidth(Width));
    update();
}

QList<int> ReservationCard::tableNumbers() const
{
    QList<int> out;
    for (const TableModel &t : m_tables)
        out << t.tableNumber;
    return out;
}

// A row of n tiles has n - 1 gaps, so one gap is added to the inner width before dividing by tile
// plus gap. At a width of 320 that is (320 - 28 + 8) / 62, or 4 per row, and 5 tables round up to
// 2 rows. The lower bounds of 1 prevent a division by zero on a narrow card and keep one row's
// height for an empty one.
int ReservationCard::tileRows(int width) const
{
    const int perRow = std::max(1, (width - 2 * pad + tileGap) / (tileW + tileGap));
    return std::max<int>(1, static_cast<int>((m_tables.size() + perRow - 1) / perRow));
}

int ReservationCard::heightForWidth(int width) const
{
    // Each row counts a tile and a gap, and the gap after the last row is taken off again. The
    // final 3 is the accent stripe along the bottom edge. Two rows give 104 + 88 - 8 + 14 + 3 =
    // 201.
    return tilesTop + tileRows(width) * (tileH + tileGap) - tileGap + pad + 3;
}

QSize ReservationCard::sizeHint() const
{
    return QSize(Width, heightForWidth(Width));
}

void ReservationCard::resizeEvent(QResizeEvent *event)
{
    KitButton::resizeEvent(event);
    // The buttons are placed by hand because the card has no layout. Delete sits against the right
    // padding and edit starts 34 pixels further left, leaving 4 pixels between them.
    m_delete->setGeometry(width() - pad - 30, 14, 30, 30);
    m_edit->setGeometry(width() - pad - 64, 14, 30, 30);
}

void ReservationCard::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const QColor a = reservationAccent();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(hasFocus() ? a : c.border, hasFocus() ? 1.5 : 1));
    painter.setBrush(isHovered() ? c.surfaceElevated : c.surface);
    painter.drawRect(box);
    painter.fillRect(QRectF(0, 0, width(), 4), a);
    painter.fillRect(QRectF(0, height() - 3, width(), 3), withOpacity(a, 0.6));

    // Ends the title 6 pixels before the edit button, whose left edge is at width - pad - 64. If
    // the buttons move in resizeEvent, this has to follow.
    const double textRight = width() - pad - 70;
    painter.setPen(c.textPrimary);
    QFont titleFont = designFont(FontFamilies::plexSans, 16, 800);
    painter.setFont(titleFont);
    painter.drawText(QRectF(pad, 16, textRight - pad, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, int(textRight - pad)));
    painter.setFont(designFont(FontFamilies::robotoMono, 12, 600));
    AppIcons::paint(painter, clockIcon, QRectF(pad, 44, 18, 20), 15, a);
    painter.setPen(c.textSecondary);
    painter.drawText(QRectF(pad + 22, 44, 80, 20), Qt::AlignLeft | Qt::AlignVCenter, m_time);
    AppIcons::paint(painter, calendarIcon, QRectF(pad + 100, 44, 18, 20), 15, a);
    painter.drawText(QRectF(pad + 122, 44, 120, 20), Qt::AlignLeft | Qt::AlignVCenter, m_date);

    painter.setFont(designFont(FontFamilies::plexSans, 10.5, 800, 1.2));
    painter.setPen(c.textSecondary);
    painter.drawText(QRectF(pad, 76, 140, 16), Qt::AlignLeft | Qt::AlignVCenter, u"RESERVED TABLES"_s);
    painter.fillRect(QRectF(pad + 130, 84, width() - 2 * pad - 130, 1), c.border);

    // Must stay the same formula as in tileRows, which sets the card's height; if they differ,
    // tiles can run past the bottom edge.
    const int perRow = std::max(1, (width() - 2 * pad + tileGap) / (tileW + tileGap));
    painter.setFont(designFont(FontFamilies::robotoMono, 15, 800));
    for (int i = 0; i < m_tables.size(); ++i) {
        // Tiles fill from left to right, then down. With 4 per row, index 5 lands in column 1 of
        // row 1, at x 14 + 62 = 76 and y 104 + 44 = 148.
        const QRectF tile(pad + (i % perRow) * (tileW + tileGap), tilesTop + (i / perRow) * (tileH + tileGap),
                          tileW, tileH);
        painter.setPen(QPen(withOpacity(a, 0.55), 1));
        painter.setBrush(withOpacity(a, 0.10));
        painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setPen(a);
        painter.drawText(tile, Qt::AlignCenter, QString::number(m_tables[i].tableNumber));
    }
}

// --- ScaledReservationTabView --------------------------------------------------------------------

ScaledReservationTabView::ScaledReservationTabView(QWidget *parent)
    : QWidget(parent), m_stack(new QStackedWidget(this))
{
    setObjectName(u"reservationsView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_stack);
    // The empty message has to be added first: refresh and showsEmptyState rely on it being page 0
    // and the scroll area page 1.
    m_stack->addWidget(new EmptyMessage(seatIcon, u"No reservations yet"_s,
                                        u"Create a new reservation to get started"_s, m_stack));
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    m_content = new QWidget(m_scroll);
    m_content->setContentsMargins(16, 16, 16, 16);
    m_flow = new FlowLayout(m_content, 16, 16);
    m_scroll->setWidget(m_content);
    m_stack->addWidget(m_scroll);
}

// Only stores the actions. Cards receive them at the next refresh, so set them before the first
// one.
void ScaledReservationTabView::setActions(ReservationCard::Actions actions)
{
    m_actions = std::move(actions);
}

// Brings the cards in line with the current tables, keeping the card of a key that is still
// present so that its focus and hover state survive.
void ScaledReservationTabView::refresh(const QList<Floor> &floors, const QList<TableModel> &allTables)
{
    const ReservationGroups groups = groupReservations(floors, allTables);
    QList<ReservationCard *> order;
    QSet<QString> keys;
    for (const auto &[key, tables] : groups) {
        keys.insert(key);
        ReservationCard *card = m_cards.value(key);
        if (!card) {
            card = new ReservationCard(m_content);
            card->setObjectName(u"reservationCard_"_s + key);
            m_cards.insert(key, card);
        }
        card->setContent(key, tables, m_actions);
        order << card;
    }
    // Drops the cards whose group is gone. The card is hidden at once but destroyed later from the
    // event loop, so it stays valid if this refresh was started by one of its own callbacks. Since
    // erase already returns the next entry, the iterator advances only in the other branch.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!keys.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    // The layout is refilled only when cards were added, removed or reordered. Deleting an item
    // taken from the layout frees the layout's wrapper and not the card, which is then added again
    // in its new place.
    if (order != m_order) {
        while (QLayoutItem *item = m_flow->takeAt(0))
            delete item;
        for (ReservationCard *card : std::as_const(order)) {
            m_flow->addWidget(card);
            card->show();
        }
        m_order = order;
    }
    // Needed even when the order is unchanged, because a card may have grown or lost a row of
    // tiles.
    m_flow->invalidate();
    m_stack->setCurrentIndex(groups.isEmpty() ? 0 : 1);
}

ReservationCard *ScaledReservationTabView::card(const QString &groupKey) const
{
    return m_cards.value(groupKey);
}

bool ScaledReservationTabView::showsEmptyState() const
{
    return m_stack->currentIndex() == 0;
}

QString ScaledReservationTabView::formatTime(const std::optional<QDateTime> &time)
{
    if (!time)
        return u"No time"_s;
    // Shown in local time on a 24-hour clock, with both parts padded, as in "09:05".
    const QTime t = IsoTime::toLocal(*time).time();
    return two(t.hour()) + u':' + two(t.minute());
}

QString ScaledReservationTabView::formatDate(const std::optional<QDateTime> &date)
{
    if (!date)
        return u"No date"_s;
    // Converted to local time before the date is taken, since the calendar day can differ between
    // time zones. Day and month are padded, as in "05/03/2025".
    const QDate d = IsoTime::toLocal(*date).date();
    return two(d.day()) + u'/' + two(d.month()) + u'/' + QString::number(d.year());
}

// --- History -------------------------------------------------------------------------------------

HistoryCellValues HistoryCellValues::fromRecord(const QJsonObject &record)
{
    // If the customer entry is absent or not an object, this is an empty object, and every lookup
    // through either then falls back to the record's own fields.
    const QJsonObject customer = record.value(u"customer"_s).toObject();
    HistoryCellValues v;
    v.name = safeString(either(customer, u"name"_s, record, u"customerName"_s), u"Unknown"_s);
    v.phone = safeString(either(customer, u"phone"_s, record, u"phone"_s), u"—"_s);
    v.guests = safeIntString(either(customer, u"guests"_s, record, u"guests"_s));
    v.notes = safeString(either(customer, u"notes"_s, record, u"notes"_s), u"—"_s);
    v.table = safeIntString(record.value(u"tableNumber"_s));
    const std::optional<QDateTime> time = timeOf(record.value(u"reservationTime"_s));
    v.time = time ? two(time->time().hour()) + u':' + two(time->time().minute()) : u"—"_s;
    const std::optional<QDateTime> date = timeOf(record.value(u"reservationDate"_s));
    // Day and month are not padded here, unlike on the cards: 5 March 2025 reads "5/3/2025".
    v.date = date ? u"%1/%2/%3"_s.arg(date->date().day()).arg(date->date().month()).arg(date->date().year())
                  : u"—"_s;
    return v;
}

void HistoryCell::paint(QPainter &painter, const QRectF &box) const
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const QColor a = reservationAccent();
    const HistoryCellValues &v = m_values;
    // A cell draws only its right and bottom rules. The grid adds the outer top and left ones, so
    // neighbouring cells do not double a line.
    painter.fillRect(QRectF(box.right() - 1, box.top(), 1, box.height()), c.border);
    painter.fillRect(QRectF(box.left(), box.bottom() - 1, box.width(), 1), c.border);
    const QRectF in = box.adjusted(16, 14, -18, -14);
    painter.fillRect(QRectF(in.right() - 3, in.top() + 2, 3, 30), a);

    QFont nameFont = designFont(FontFamilies::plexSans, 15, 800);
    painter.setFont(nameFont);
    painter.setPen(c.textPrimary);
    painter.drawText(QRectF(in.left(), in.top(), in.width() - 12, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(nameFont).elidedText(v.name, Qt::ElideRight, int(in.width() - 12)));
    painter.setFont(designFont(FontFamilies::robotoMono, 11.5, 500));
    painter.setPen(c.textSecondary);
    painter.drawText(QRectF(in.left(), in.top() + 20, in.width() - 12, 16), Qt::AlignLeft | Qt::AlignVCenter, v.phone);

    // Draws a small label with its value 15 pixels below, in half the cell's inner width, so two
    // of them fit side by side. The value is not shortened when it is too long.
    const auto detail = [&](double x, double y, const QString &label, const QString &value) {
        painter.setFont(designFont(FontFamilies::robotoMono, 9.5, 700, 1.0));
        painter.setPen(c.textSecondary);
        painter.drawText(QRectF(x, y, in.width() / 2, 14), Qt::AlignLeft | Qt::AlignVCenter, label);
        painter.setFont(designFont(FontFamilies::robotoMono, 13, 700));
        painter.setPen(c.textPrimary);
        painter.drawText(QRectF(x, y + 15, in.width() / 2 - 4, 18), Qt::AlignLeft | Qt::AlignVCenter, value);
    };
    const double half = in.width() / 2;
    detail(in.left(), in.top() + 46, u"TABLE"_s, v.table);
    detail(in.left() + half, in.top() + 46, u"GUESTS"_s, v.guests);
    detail(in.left(), in.top() + 84, u"TIME"_s, v.time);
    detail(in.left() + half, in.top() + 84, u"DATE"_s, v.date);
    // The dash is what fromRecord puts in for absent notes, so it means there is nothing to show.
    // The second test skips the notes when the cell is too low for them: the inner height must
    // exceed 146, which is a cell height above 174.
    if (v.notes != u"—"_s && in.top() + 150 < in.bottom() + 4) {
        painter.fillRect(QRectF(in.left(), in.top() + 124, in.width(), 1), c.border);
        painter.setFont(designFont(FontFamilies::robotoMono, 9.5, 700, 1.0));
        painter.setPen(c.textSecondary);
        painter.drawText(QRectF(in.left(), in.top() + 128, in.width(), 14), Qt::AlignLeft | Qt::AlignVCenter, u"NOTES"_s);
        QFont notesFont = designFont(FontFamilies::plexSans, 12, 500);
        painter.setFont(notesFont);
        painter.setPen(c.textPrimary);
        const QRectF notesBox(in.left(), in.top() + 144, in.width(), std::max(0.0, in.bottom() - in.top() - 144));
        const QFontMetrics fm(notesFont);
        // At most two lines, the second cut with an ellipsis.
        const QString oneLine = v.notes.simplified();
        QString first = oneLine;
        int cut = oneLine.size();
        // Shortens the first line until it fits, going back to the previous space, or by one
        // character when no space is left. For "Window seat please" the cut goes from 18 to 11,
        // and if "Window seat" fits, "please" is left for the second line. A cut of 0 ends the
        // loop, so a very narrow box cannot make it run forever.
        while (cut > 0 && fm.horizontalAdvance(oneLine.left(cut)) > notesBox.width())
            cut = oneLine.lastIndexOf(u' ', cut - 1) > 0 ? oneLine.lastIndexOf(u' ', cut - 1) : cut - 1;
        first = oneLine.left(cut);
        // The rest begins with the space the text was cut at, so it is trimmed before it is
        // measured and drawn.
        const QString second = fm.elidedText(oneLine.mid(cut).trimmed(), Qt::ElideRight, int(notesBox.width()));
        painter.drawText(QRectF(notesBox.left(), notesBox.top(), notesBox.width(), 16), Qt::AlignLeft | Qt::AlignVCenter, first);
        if (!second.isEmpty())
            painter.drawText(QRectF(notesBox.left(), notesBox.top() + 17, notesBox.width(), 16), Qt::AlignLeft | Qt::AlignVCenter, second);
    }
}

// Keeps a pointer to the store, which must therefore outlive the grid.
ReservationHistoryGrid::ReservationHistoryGrid(Store &history, QWidget *parent)
    : QAbstractScrollArea(parent), m_history(&history)
{
    setObjectName(u"historyGrid"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    connect(m_history, &Store::changed, this, &ReservationHistoryGrid::storeChanged);
    // The cache has to be emptied too, or a key used again later would show the text of its old
    // record.
    connect(m_history, &Store::cleared, this, [this] {
        m_cache.clear();
        reloadKeys();
    });
    reloadKeys();
}

// Allows one column per 306 pixels, kept between 1 and 5: a width of 1000 gives 3, 200 gives 1 and
// 2000 gives 5. The minimum of 1 also protects the divisions by the column count.
int ReservationHistoryGrid::columnsFor(int width)
{
    return std::clamp(width / 306, 1, 5);
}

int ReservationHistoryGrid::columns() const
{
    return columnsFor(viewport()->width());
}

void ReservationHistoryGrid::reloadKeys()
{
    m_keys = m_history->keys();
    // Puts the store's last key first in the grid.
    std::reverse(m_keys.begin(), m_keys.end());
    updateScrollBar();
    viewport()->update();
    // Sent last, so listeners find the new keys and scroll range already in place.
    emit countChanged(recordCount());
}

void ReservationHistoryGrid::storeChanged(const QString &key)
{
    // The record behind this key may differ now, so its text is built again at the next paint.
    // Other entries stay cached.
    m_cache.remove(key);
    reloadKeys();
}

// Builds a record's display text the first time it is asked for and keeps it until the store
// reports a change, so scrolling does not parse the same record again. A value that is not an
// object gives "Unknown" as the name and dashes elsewhere.
HistoryCellValues ReservationHistoryGrid::values(const QString &key) const
{
    if (auto it = m_cache.constFind(key); it != m_cache.cend())
        return *it;
    const HistoryCellValues v = HistoryCellValues::fromRecord(m_history->value(key).toObject());
    m_cache.insert(key, v);
    return v;
}

QSizeF ReservationHistoryGrid::cellSize() const
{
    // Kept fractional so the columns fill the viewport exactly: 1000 pixels over 3 columns give
    // about 333.3 each, where whole numbers would leave a strip on the right.
    const double w = double(viewport()->width()) / columns();
    return QSizeF(w, w / HistoryCell::AspectRatio);
}

void ReservationHistoryGrid::updateScrollBar()
{
    // Rounds up so a partly filled last row counts: 7 records in 3 columns give (7 + 2) / 3 = 3
    // rows.
    const int rows = (recordCount() + columns() - 1) / columns();
    const int total = int(std::ceil(rows * cellSize().height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    // The range is what does not fit in the viewport, and 0 when everything fits, so a short list
    // cannot be scrolled.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

void ReservationHistoryGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width can change the column count and the cell height, and with them the total height
    // to scroll.
    updateScrollBar();
}

void ReservationHistoryGrid::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const int offset = verticalScrollBar()->value();
    const QSizeF cell = cellSize();
    const int cols = columns();
    m_paintedCells = 0;
    // A viewport without width gives cells without height, and the row calculation below would
    // divide by zero.
    if (cell.height() <= 0)
        return;
    // Only rows touching the viewport are painted, so the cost does not grow with the number of
    // records. With cells 200 high, an offset of 450 and a viewport of 600, these are rows 2 to 5.
    const int firstRow = int(offset / cell.height());
    const int lastRow = int((offset + viewport()->height()) / cell.height());
    // The grid's top and left rules.
    painter.fillRect(QRectF(0, -offset, viewport()->width(), 1), c.border);
    painter.fillRect(QRectF(0, 0, 1, viewport()->height()), c.border);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 0; col < cols; ++col) {
            const int i = row * cols + col;
            // Leaves the column loop only; any row after the last record stops here at its first
            // column.
            if (i >= m_keys.size())
                break;
            const QRectF box(col * cell.width(), row * cell.height() - offset, cell.width(), cell.height());
            HistoryCell(values(m_keys[i])).paint(painter, box);
            ++m_paintedCells;
        }
    }
}

ReservationHistoryScreen::ReservationHistoryScreen(Store &history, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"reservationHistoryScreen"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(14);
    auto *bar = new QHBoxLayout;
    bar->setSpacing(16);
    m_back = new HistoryBackButton(this);
    // The screen does not close itself; whoever receives the signal decides what happens.
    m_back->setOnTap([this] { emit closeRequested(); });
    bar->addWidget(m_back);
    auto *title = new ThemedLabel(u"Reservation History"_s, &AppSemanticColors::textPrimary, this);
    title->setTextStyle(22, 800);
    bar->addWidget(title, 1);
    m_count = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, this);
    m_count->setObjectName(u"recordCount"_s);
    m_count->setFont(designFont(FontFamilies::robotoMono, 13, 700));
    bar->addWidget(m_count);
    column->addLayout(bar);
    auto *body = new QStackedWidget(this);
    m_grid = new ReservationHistoryGrid(history, body);
    m_empty = new EmptyMessage(historyIcon, u"No reservation history"_s, QString(), body);
    body->addWidget(m_grid);
    body->addWidget(m_empty);
    column->addWidget(body, 1);
    connect(m_grid, &ReservationHistoryGrid::countChanged, this, &ReservationHistoryScreen::refreshCount);
    // The grid already loaded its keys in its constructor, before the connection above existed, so
    // the first count has to be fetched here.
    refreshCount();
}

void ReservationHistoryScreen::refreshCount()
{
    const int n = m_grid->recordCount();
    m_count->setText(u"%1 RECORDS"_s.arg(n));
    // The cast depends on the grid being a direct child of the stacked widget made in the
    // constructor. Wrapping the grid in another widget would break this and showsEmptyState.
    auto *body = static_cast<QStackedWidget *>(m_grid->parentWidget());
    body->setCurrentWidget(n == 0 ? m_empty : static_cast<QWidget *>(m_grid));
}

QString ReservationHistoryScreen::countText() const
{
    return m_count->text();
}

bool ReservationHistoryScreen::showsEmptyState() const
{
    return static_cast<QStackedWidget *>(m_grid->parentWidget())->currentWidget() == m_empty;
}

void ReservationHistoryScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeContext::semanticColors().appBackground);
}
