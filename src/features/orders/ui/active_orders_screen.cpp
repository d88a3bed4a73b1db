/*
 * Shows the running orders as a ledger, as stage columns side by side, or as one narrow column
 * with stage selectors, chosen by the width and a toggle. State changes lead to redraw(), which
 * reads the store, filters, sorts and splits the orders by stage, then fills the view in use.
 * Tiles and rows are reused by a key and take new inputs when their signature differs. A ticker
 * takes a cheaper path that moves the clocks alone, unless the clock went back or an order turning
 * overdue upsets the sorting. Store changes, ticks and the end of a flash just set m_dirty while
 * the screen is hidden, and showEvent() catches up.
 */
#include "features/orders/ui/active_orders_screen.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/theme_controller.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/accessible_names.h"
#include "design/widgets/scaled_empty_state.h"
#include "features/orders/ui/board_cell.h"
#include "features/orders/ui/docket_order_tile.h"
#include "features/orders/ui/order_ledger_row.h"
#include "features/orders/ui/order_status_theme.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;
using namespace ActiveOrdersScreenState;

// A filter chip of the header or a stage selector of the narrow board: tinted and outlined in
// its colour while selected.
class BoardChip final : public KitButton
{
public:
    // The chip is not checkable, so a tap does not flip it by itself; the tap handler must lead to
    // setSelected() on the whole group to keep a single chip chosen.
    BoardChip(const QString &label, QWidget *parent) : KitButton(parent)
    {
        setText(label);
        setFocusPolicy(Qt::StrongFocus);
        setCheckable(false);
        AccessibleChoice::mark(this, AccessibleChoice::oneOf);
    }
    // Kept as a function rather than a colour, so that after a theme change a plain update() is
    // enough to paint the new one.
    void setColorFn(std::function<QColor()> color) { m_color = std::move(color); update(); }
    void setSelected(bool selected)
    {
        if (selected == m_selected)
            return;
        m_selected = selected;
        AccessibleChoice::setChosen(this, selected);
        update();
    }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    // A count of 0 or more turns the chip into its tall form, with the number above the label, and
    // puts the number in front of the label in the accessible name.
    void setCount(int count)
    {
        if (m_count == count)
            return;
        m_count = count;
        setAccessibleName(QString::number(count) + u" "_s + text());
        update();
    }
    [[nodiscard]] int count() const { return m_count; }
    // Gives an invalid QColor as long as no colour function has been set.
    [[nodiscard]] QColor color() const { return m_color ? m_color() : QColor(); }

    [[nodiscard]] QSize sizeHint() const override
    {
        if (m_count >= 0)
            return {120, 56};
        // The width leaves 14 px on either side of the label. The font must be the one
        // paintEvent() uses for the form without a count, or the text could be cut.
        const QFontMetricsF fm(uiFont(12, 600));
        return {int(fm.horizontalAdvance(text()) + 28), 34};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &colors = AppThemeContext::semanticColors();
        const QColor c = color();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half of the 1.5 px selected outline lies outside the path it follows, so the box is
        // pulled in by 0.75 px to keep the stroke within the widget.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        if (m_selected) {
            p.setPen(QPen(c, 1.5));
            p.setBrush(withOpacity(c, 0.14));
        } else {
            p.setPen(QPen(colors.border, 1));
            p.setBrush(isHovered() ? withOpacity(c, 0.06) : colors.surface);
        }
        p.drawRoundedRect(box, 9, 9);
        if (hasFocus()) {
            p.setPen(QPen(colors.accent, 2, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 7, 7);
        }
        if (m_count >= 0) {
            p.setFont(monoFont(18, 700));
            p.setPen(m_selected ? c : colors.textPrimary);
            p.drawText(QRectF(0, 6, width(), 26), Qt::AlignCenter, QString::number(m_count));
            p.setFont(uiFont(10.5, 700, 1.0));
            p.setPen(m_selected ? c : colors.textSecondary);
            p.drawText(QRectF(0, 31, width(), 18), Qt::AlignCenter, text());
            return;
        }
        p.setFont(uiFont(12, 600));
        p.setPen(m_selected ? c : colors.textPrimary);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    std::function<QColor()> m_color;
    bool m_selected = false;
    // A negative value means that no count is shown, which is different from a count of 0.
    int m_count = -1;
};

// "3 Orders | 2 Tables | 1 Takeaway | 0 Delivery".
class StatsPillView final : public QWidget
{
public:
    explicit StatsPillView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"statsPill"_s);
        setFixedHeight(34);
    }
    void setPill(const StatsPill &pill)
    {
        m_pill = pill;
        setAccessibleName(text());
        // The width in sizeHint() follows the digits of the counts, so the layout must ask for it
        // again.
        updateGeometry();
        update();
    }
    [[nodiscard]] QString text() const
    {
        QStringList parts;
        for (const auto &e : entries())
            parts << QString::number(e.count) + u" "_s + e.word;
        return parts.join(u" | "_s);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetricsF num(monoFont(13, 700));
        const QFontMetricsF word(uiFont(11.5, 500));
        // Must leave room for what paintEvent() lays out. For the four entries the fixed parts add
        // up to 16 + 4 * 21 = 100 px, while painting advances by 12 + 4 * 10 + 3 * 10 = 82 px
        // besides the texts and their 4 px gaps, so the last word keeps some space before the
        // rounded end.
        double w = 16;
        for (const auto &e : entries())
            w += num.horizontalAdvance(QString::number(e.count)) + 4
                 + word.horizontalAdvance(e.word) + 21;
        return {int(w), 34};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &colors = AppThemeContext::semanticColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colors.border, 1));
        p.setBrush(colors.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 17, 17);
        const QFont numFont = monoFont(13, 700);
        const QFont wordFont = uiFont(11.5, 500);
        double x = 12;
        bool first = true;
        for (const auto &e : entries()) {
            // The divider is drawn ahead of an entry, not after it, so none trails the last one.
            if (!first) {
                p.fillRect(QRectF(x, 9, 1, height() - 18), colors.border);
                x += 10;
            }
            first = false;
            const QString n = QString::number(e.count);
            p.setFont(numFont);
            p.setPen(e.color.isValid() ? e.color : colors.textPrimary);
            const double nw = QFontMetricsF(numFont).horizontalAdvance(n);
            p.drawText(QRectF(x, 0, nw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, n);
            x += nw + 4;
            p.setFont(wordFont);
            p.setPen(colors.textSecondary);
            const double ww = QFontMetricsF(wordFont).horizontalAdvance(e.word);
            p.drawText(QRectF(x, 0, ww + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, e.word);
            x += ww + 10;
        }
    }

private:
    struct Entry
    {
        int count;
        QString word;
        // An invalid colour makes paintEvent() use the primary text colour for the number.
        QColor color;
    };
    // The accessible text, the width and the painting all go through this list, so they agree on
    // order and wording. It is built anew for each call, which also picks up the colours of the
    // current theme.
    [[nodiscard]] QList<Entry> entries() const
    {
        return {{m_pill.orders, u"Orders"_s, AppThemeContext::semanticColors().accent},
                {m_pill.tables, u"Tables"_s, QColor()},
                {m_pill.takeaway, u"Takeaway"_s, OrderTypeLook::colorFor(OrderType::quickBill)},
                {m_pill.delivery, u"Delivery"_s, OrderTypeLook::colorFor(OrderType::delivery)}};
    }
    StatsPill m_pill;
};

// The ledger's four figures over the filtered orders.
class LedgerStatStrip final : public QWidget
{
public:
    explicit LedgerStatStrip(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"statStrip"_s);
        setFixedHeight(74);
    }
    void setStrip(const StatStrip &strip)
    {
        // Labels and values alternate: figure i has its label at 2 * i and its value at 2 * i + 1,
        // which is how paintEvent() reads them back.
        const QStringList texts = {u"TOTAL ORDERS"_s,      QString::number(strip.totalOrders),
                                   u"OVERDUE"_s,           QString::number(strip.overdue),
                                   u"AVG WAIT"_s,          QString::number(strip.avgWaitMinutes) + u"m"_s,
                                   u"REVENUE IN FLIGHT"_s, rupees(strip.revenueInFlight)};
        // The overdue number is one of the texts, so equal texts also mean that m_overdue is still
        // right.
        if (texts == m_texts)
            return; // most ticks: nothing to repaint
        m_texts = texts;
        m_overdue = strip.overdue;
        setAccessibleName(m_texts.join(u" "_s));
        update();
    }
    [[nodiscard]] QStringList texts() const { return m_texts; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &colors = AppThemeContext::semanticColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double gap = 12;
        // Four cells share the width left by three gaps. At 836 px that is (836 - 36) / 4 = 200 px
        // a cell, starting at about 0, 212, 424 and 636.
        const double w = (width() - 3 * gap) / 4;
        // Until the first setStrip() the list is empty, and the size check then leaves the strip
        // blank instead of reading past its end.
        for (int i = 0; i < 4 && m_texts.size() == 8; ++i) {
            const QRectF cell(i * (w + gap) + 0.5, 6.5, w - 1, height() - 13);
            p.setPen(QPen(colors.border, 1));
            p.setBrush(colors.surface);
            p.drawRoundedRect(cell, 10, 10);
            p.setFont(uiFont(10, 700, 1.2));
            p.setPen(colors.textSecondary);
            p.drawText(cell.adjusted(16, 8, -10, 0), Qt::AlignLeft | Qt::AlignTop, m_texts[2 * i]);
            p.setFont(monoFont(20, 700));
            // The second figure turns to the error colour from one overdue order on; the fourth is
            // always in the accent colour.
            p.setPen(i == 1 && m_overdue >= 1 ? colors.error
                     : i == 3                 ? colors.accent
                                              : colors.textPrimary);
            p.drawText(cell.adjusted(16, 0, -10, -6), Qt::AlignLeft | Qt::AlignBottom,
                       m_texts[2 * i + 1]);
        }
    }

private:
    QStringList m_texts;
    int m_overdue = 0;
};

namespace {

// A tile or row whose own button changed the store goes once its click has returned.
void retire(QWidget *gone)
{
    // The deletion waits for the event loop, so the widget is hidden now to make it vanish at
    // once.
    gone->hide();
    gone->deleteLater();
}

// A solid bar in a colour of the applied theme, read when painted.
class ThemedBar final : public QWidget
{
public:
    using Role = QColor AppSemanticColors::*;
    ThemedBar(Role role, QSize size, QWidget *parent) : QWidget(parent), m_role(role)
    {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppThemeContext::semanticColors().*m_role);
    }

private:
    // Points to a member of the colour set instead of holding a colour, so the bar has nothing to
    // renew when the theme changes.
    Role m_role;
};

// A stage's label with its round count badge.
class StageHeader final : public QWidget
{
public:
    StageHeader(int stage, QWidget *parent) : QWidget(parent), m_stage(stage)
    {
        setFixedHeight(40);
    }
    void setStage(int stage) { m_stage = stage; update(); }
    void setCount(int count)
    {
        if (count == m_count)
            return;
        m_count = count;
        setAccessibleName(text());
        update();
    }
    [[nodiscard]] QString text() const
    {
        return stageLabel(m_stage) + u" "_s + QString::number(m_count);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &colors = AppThemeContext::semanticColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = uiFont(12.5, 800, 1.6);
        p.setFont(font);
        p.setPen(colors.textPrimary);
        const QString label = stageLabel(m_stage);
        const double lw = QFontMetricsF(font).horizontalAdvance(label);
        p.drawText(QRectF(12, 0, lw + 4, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        const QString n = QString::number(m_count);
        const QFont numFont = monoFont(11, 700);
        // The minimum of 24 px equals the badge height, which makes a short number sit in a
        // circle; a wider one stretches it to a pill with 6 px at either end.
        const double bw = qMax(24.0, QFontMetricsF(numFont).horizontalAdvance(n) + 12);
        const QRectF badge(12 + lw + 10, height() / 2 - 12, bw, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colors.accent, 0.14));
        p.drawRoundedRect(badge, 12, 12);
        p.setFont(numFont);
        p.setPen(colors.accent);
        p.drawText(badge, Qt::AlignCenter, n);
    }

private:
    int m_stage;
    // Starts at -1 so that a first count of 0 still passes the comparison in setCount() and sets
    // the accessible name.
    int m_count = -1;
};

// The status is part of the key, so an order that changes status gets a new tile or row instead of
// the old one with new inputs. An order "A7" in status 2 gives "A7|2".
QString keyOf(const RestaurantOrder &order)
{
    return order.orderId + u'|' + QString::number(int(order.status));
}

// What decides whether a shown tile or row must take new inputs (beyond the clock). The
// running-order store hands out copies of one cached record until the order changes, so the
// lines' shared data is the same for an unchanged order; the fields a tile shows are added for
// two saves within one stamp.
QString signatureOf(const BoardOrderInputs &in)
{
    const RestaurantOrder &o = in.order;
    const OrderContext &c = o.context;
    // An order without an update time counts as -1, and the other fields alone then show a change.
    const auto stamp = o.updatedAt ? o.updatedAt->toMSecsSinceEpoch() : -1;
    return QString::number(stamp) + u'|' + QString::number(quintptr(o.items.constData()), 16)
           + u'|' + QString::number(o.items.size()) + u'|' + o.comments.value_or(QString())
           + u'|' + c.customerName.value_or(QString()) + u'|' + c.tableNo.value_or(u"-"_s)
           + u'|' + c.roomNo.value_or(QString()) + u'|' + c.riderName.value_or(QString())
           + u'|' + c.aggregatorPlatform.value_or(QString()) + u'|'
           + QString::number(in.position) + u'|' + QString::number(in.totals.total, 'f', 2)
           + u'|' + QString::number(in.gstEnabled) + QString::number(in.gstRate) + u'|'
           + in.actions.primaryLabel;
}

} // namespace

// One stage: its header (optional), then its dockets or its compact empty state. The flashed
// column has a thicker accent border.
class StageColumn final : public QWidget
{
public:
    // The empty state and the scrolling list both stand in the layout, and setOrders() shows one
    // of them at a time.
    StageColumn(int stage, bool withHeader, QWidget *parent) : QWidget(parent), m_stage(stage)
    {
        setObjectName(u"stageColumn"_s);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(4);
        m_header = new StageHeader(stage, this);
        m_header->setVisible(withHeader);
        column->addWidget(m_header);
        const EmptyText e = stageEmptyText(stage);
        m_empty = new ScaledEmptyState(emptyIcon(stage), e.title, e.subtitle, true, this);
        column->addWidget(m_empty, 0, Qt::AlignHCenter | Qt::AlignTop);
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_list = new QWidget(m_scroll);
        m_listLayout = new QVBoxLayout(m_list);
        m_listLayout->setContentsMargins(4, 4, 4, 4);
        m_listLayout->setSpacing(12);
        // The stretch below the tiles keeps a short list at the top. setOrders() inserts nothing
        // around it but rebuilds the layout, stretch included.
        m_listLayout->addStretch(1);
        m_scroll->setWidget(m_list);
        column->addWidget(m_scroll, 1);
        // With a stretch of 0 this gives way to the list while the list is shown. Once the list is
        // hidden it takes the free height, which holds the empty state at the top.
        column->addStretch(0);
        m_border = new QVariantAnimation(this);
        // The animation drives m_borderWidth alone; paintEvent() derives both the thickness and
        // the colour of the border from it.
        connect(m_border, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_borderWidth = v.toDouble();
            update();
        });
    }

    static AppIcon emptyIcon(int stage)
    {
        static const AppIcon icons[] = {BoardIcons::receipt, BoardIcons::kitchen, BoardIcons::bell,
                                        BoardIcons::taskDone};
        // A stage out of range takes the nearest icon: -1 gives the first and 7 the last.
        return icons[qBound(0, stage, 3)];
    }

    // Changes the header and the empty state but leaves the tiles of the former stage in place, so
    // a call to setOrders() has to follow.
    void setStage(int stage)
    {
        if (stage == m_stage)
            return;
        m_stage = stage;
        m_header->setStage(stage);
        const EmptyText e = stageEmptyText(stage);
        m_empty->setContent(emptyIcon(stage), e.title, e.subtitle);
    }
    [[nodiscard]] int stage() const { return m_stage; }
    [[nodiscard]] QString headerText() const { return m_header->text(); }
    [[nodiscard]] ScaledEmptyState *emptyState() const { return m_empty; }

    void setHighlighted(bool on)
    {
        if (on == m_highlighted)
            return;
        m_highlighted = on;
        const double target = on ? 3.0 : 1.0;
        const int ms = Motion::duration(300);
        m_border->stop();
        // Without a duration there is no animation to report a final value, so the width is set
        // directly.
        if (ms == 0) {
            m_borderWidth = target;
            update();
            return;
        }
        // Starts from the width now on screen, not from a fixed one. If the highlight ends while
        // the border is at 2.2, it shrinks from 2.2 to 1.0 without a jump.
        m_border->setStartValue(m_borderWidth);
        m_border->setEndValue(target);
        m_border->setDuration(ms);
        m_border->start();
    }
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }

    // Matches the wanted orders against the tiles already shown, so that unchanged tiles survive a
    // redraw. With A and B shown and B and C given, B is kept, C is created and A is retired.
    void setOrders(const QList<BoardOrderInputs> &inputs, const QDateTime &now)
    {
        m_header->setCount(int(inputs.size()));
        m_empty->setVisible(inputs.isEmpty());
        m_scroll->setVisible(!inputs.isEmpty());
        QHash<QString, DocketOrderTile *> kept;
        QList<DocketOrderTile *> sequence;
        sequence.reserve(inputs.size());
        for (const BoardOrderInputs &in : inputs) {
            const QString key = keyOf(in.order);
            const QString sig = signatureOf(in);
            // Taking the tile out of m_tiles is what marks it as still wanted: whatever is left
            // there after the loop belongs to orders that are gone.
            DocketOrderTile *tile = m_tiles.take(key);
            if (!tile) {
                tile = new DocketOrderTile(in, now, m_list);
                m_signatures.insert(tile, sig);
            } else if (m_signatures.value(tile) != sig) {
                tile->setInputs(in, now);
                m_signatures.insert(tile, sig);
            } else {
                // Nothing but the time has moved, so the tile is spared a full update.
                tile->setNow(now);
            }
            kept.insert(key, tile);
            sequence.append(tile);
        }
        for (DocketOrderTile *gone : std::as_const(m_tiles)) {
            // The signatures are keyed by the tile's address, which a later tile could be given
            // again, so the entry must go together with the tile.
            m_signatures.remove(gone);
            retire(gone);
        }
        m_tiles = kept;
        // The tiles are compared by address and order, so a redraw that neither adds, drops nor
        // moves one leaves the layout alone.
        if (sequence != m_sequence) {
            // This deletes the layout's items, not the tiles, which stay children of m_list. It
            // removes the closing stretch as well, so that is added again below.
            while (QLayoutItem *item = m_listLayout->takeAt(0))
                delete item;
            for (DocketOrderTile *tile : sequence) {
                m_listLayout->addWidget(tile);
                tile->show();
            }
            m_listLayout->addStretch(1);
            m_sequence = sequence;
        }
    }
    [[nodiscard]] QList<DocketOrderTile *> tiles() const { return m_sequence; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &colors = AppThemeContext::semanticColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = m_borderWidth;
        // The slack above 1.0 allows for rounding. During the fade the border stays in the accent
        // colour and returns to the plain one when the width is back at rest.
        const bool accent = w > 1.01;
        p.setPen(QPen(accent ? colors.accent : colors.border, w));
        p.setBrush(withOpacity(colors.surfaceElevated, 0.6));
        // Moving the box in by half the current pen width keeps the border inside the column at
        // any step between 1 and 3 px.
        p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 12, 12);
    }

private:
    int m_stage;
    StageHeader *m_header;
    ScaledEmptyState *m_empty;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QHash<QString, DocketOrderTile *> m_tiles;
    // Holds the signature of the inputs last given to a tile, and has one entry for each tile in
    // m_tiles.
    QHash<DocketOrderTile *, QString> m_signatures;
    // The tiles from top to bottom as they stand in the layout; the hash above has no order of its
    // own.
    QList<DocketOrderTile *> m_sequence;
    QVariantAnimation *m_border;
    double m_borderWidth = 1.0;
    bool m_highlighted = false;
};

ActiveOrdersScreen::ActiveOrdersScreen(ActiveOrdersDependencies deps, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(u"activeOrdersScreen"_s);
    // These five dependencies get a working default when left empty, so the rest of the class
    // calls them without a check. The action runner is settled later, in inputsFor().
    if (!m_deps.orders)
        m_deps.orders = &OrderRepository::instance();
    if (!m_deps.settings)
        m_deps.settings = [] { return SettingsService::instance().getSettings(); };
    if (!m_deps.now)
        m_deps.now = [] { return QDateTime::currentDateTime(); };
    if (!m_deps.startTicker)
        m_deps.startTicker = [](QObject *owner, std::function<void()> tick) {
            // As a child of the owner the timer ends with it, so nobody has to stop the ticker.
            auto *timer = new QTimer(owner);
            timer->setInterval(1000);
            QObject::connect(timer, &QTimer::timeout, owner, std::move(tick));
            timer->start();
        };
    // The contract that flashHighlight() relies on: run the function once after the delay, and
    // hand back another function that calls it off.
    if (!m_deps.schedule)
        m_deps.schedule = [](QObject *owner, int ms, std::function<void()> fn) {
            auto *timer = new QTimer(owner);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, owner, [timer, fn = std::move(fn)] {
                fn();
                // The timer is still delivering its signal here, so it is deleted later instead of
                // at once.
                timer->deleteLater();
            });
            timer->start(ms);
            // The returned function may be called after the timer has fired and deleted itself;
            // the guarded pointer is null by then and the call does nothing.
            QPointer<QTimer> guard(timer);
            return std::function<void()>([guard] {
                if (guard) {
                    guard->stop();
                    guard->deleteLater();
                }
            });
        };
    // A copy that is read again in setInputs() when a new token arrives, so the totals on the
    // board go by the settings of that moment.
    m_settings = m_deps.settings();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(12);
    auto *header = new QWidget(this);
    header->setObjectName(u"boardHeader"_s);
    m_headerRows = new QVBoxLayout(header);
    m_headerRows->setContentsMargins(0, 0, 0, 0);
    m_headerRows->setSpacing(10);
    m_rowOne = new QHBoxLayout;
    m_rowOne->setSpacing(10);
    m_rowTwo = new QHBoxLayout;
    m_rowTwo->setSpacing(8);
    m_headerRows->addLayout(m_rowOne);
    m_headerRows->addLayout(m_rowTwo);
    // Needs both rows and the outer layout to exist already: it ends in arrangeHeader(), which
    // fills the rows and, through oneRowHeaderWidth(), reads the outer margins.
    buildHeader();
    column->addWidget(header);

    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);

    // Full empty states.
    m_emptyPage = new QWidget(m_body);
    auto *emptyColumn = new QVBoxLayout(m_emptyPage);
    emptyColumn->addStretch(1);
    m_empty = new ScaledEmptyState(BoardIcons::receipt, u"NO ACTIVE ORDERS"_s,
                                   u"Active orders will appear here"_s, false, m_emptyPage);
    emptyColumn->addWidget(m_empty, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(2);
    m_body->addWidget(m_emptyPage);

    // Ledger: strip, column header, sections and rows, all in one scrolling list.
    auto *ledgerScroll = new QScrollArea(m_body);
    ledgerScroll->setObjectName(u"ledger"_s);
    ledgerScroll->setFrameShape(QFrame::NoFrame);
    ledgerScroll->setWidgetResizable(true);
    ledgerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ledgerScroll->viewport()->setAutoFillBackground(false);
    m_ledgerPage = new QWidget(ledgerScroll);
    m_ledgerList = new QVBoxLayout(m_ledgerPage);
    m_ledgerList->setContentsMargins(0, 0, 0, 0);
    m_ledgerList->setSpacing(0);
    m_strip = new LedgerStatStrip(m_ledgerPage);
    m_ledgerHeader = OrderLedgerRow::header(m_ledgerPage);
    // The section headers are made once and reused. They stay hidden and outside the layout until
    // updateLedger() finds orders for their stage.
    for (int s = 0; s < stageCount; ++s) {
        auto *section = new StageHeader(s, m_ledgerPage);
        section->setObjectName(u"ledgerSection"_s);
        section->hide();
        m_sections[s] = section;
    }
    ledgerScroll->setWidget(m_ledgerPage);
    // This must remain the second page of the stack, because redraw() shows the ledger by index 1.
    m_body->addWidget(ledgerScroll);

    m_classicPage = new QWidget(m_body);
    auto *classicRow = new QHBoxLayout(m_classicPage);
    classicRow->setContentsMargins(0, 0, 0, 0);
    classicRow->setSpacing(12);
    for (int s = 0; s < stageCount; ++s) {
        m_columns[s] = new StageColumn(s, true, m_classicPage);
        classicRow->addWidget(m_columns[s], 1);
    }
    m_body->addWidget(m_classicPage);

    m_narrowPage = new QWidget(m_body);
    auto *narrowColumn = new QVBoxLayout(m_narrowPage);
    narrowColumn->setContentsMargins(0, 0, 0, 0);
    narrowColumn->setSpacing(10);
    auto *selectors = new QHBoxLayout;
    selectors->setSpacing(8);
    for (int s = 0; s < stageCount; ++s) {
        auto *selector = new BoardChip(stageLabel(s), m_narrowPage);
        selector->setObjectName(u"stageSelector"_s);
        selector->setColorFn([] { return AppThemeContext::semanticColors().accent; });
        // Setting 0 in place of the initial -1 gives the selector its tall form before the layout
        // first asks for its size.
        selector->setCount(0);
        selector->setOnTap([this, s] { selectNarrowStage(s); });
        selectors->addWidget(selector, 1);
        m_stageSelectors.append(selector);
    }
    narrowColumn->addLayout(selectors);
    // A single column serves all stages and is switched by setStage(). It has no header, since the
    // selectors above already carry the labels and counts.
    m_narrowColumn = new StageColumn(0, false, m_narrowPage);
    narrowColumn->addWidget(m_narrowColumn, 1);
    m_body->addWidget(m_narrowPage);

    connect(m_deps.orders, &OrderRepository::ordersChanged, this, [this] {
        if (isVisible())
            redraw();
        else
            m_dirty = true;
    });
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, [this] {
        for (BoardChip *chip : std::as_const(m_chips))
            chip->update();
        update();
    });
    m_deps.startTicker(this, [this] { tick(); });
    // Fills the board before it is first shown. The width may not be final yet; resizeEvent()
    // redraws if the real one calls for another arrangement.
    redraw();
}

ActiveOrdersScreen::~ActiveOrdersScreen()
{
    // A scheduler passed in from outside may not tie its timer to this object, so a flash still
    // pending is called off here.
    if (m_cancelFlash)
        m_cancelFlash();
}

void ActiveOrdersScreen::buildHeader()
{
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    m_titleBlock = new QWidget(this);
    auto *title = new QHBoxLayout(m_titleBlock);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(10);
    auto *bar = new ThemedBar(&AppSemanticColors::accent, QSize(5, 26), m_titleBlock);
    title->addWidget(bar);
    auto *titleLabel = new QLabel(u"ACTIVE ORDERS"_s, m_titleBlock);
    titleLabel->setObjectName(u"boardTitle"_s);
    titleLabel->setFont(uiFont(19, 800, 1.6));
    title->addWidget(titleLabel);

    m_search = new QLineEdit(this);
    m_search->setObjectName(u"boardSearch"_s);
    m_search->setPlaceholderText(u"Search table, name, phone, or address..."_s);
    m_search->setClearButtonEnabled(true);
    // The whole hint shows beside the search icon and the clear button.
    m_search->setMinimumWidth(
        m_search->fontMetrics().horizontalAdvance(m_search->placeholderText()) + 84);
    // The field may grow by 60 px at most, which leaves further width to the stretches in the
    // header rows.
    m_search->setMaximumWidth(m_search->minimumWidth() + 60);
    m_search->setFixedHeight(38);
    // The theme's roomy form padding would clip the text in a header-sized field.
    m_search->setStyleSheet(u"QLineEdit#boardSearch { padding: 4px 10px; }"
                            u"QLineEdit#boardSearch:focus { padding: 3px 9px; }"_s);
    {
        // At a pixel ratio of 2, the 36 px pixmap measures 18 logical px, which is why the icon is
        // painted into an 18 px square.
        QPixmap pixmap(QSize(36, 36));
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        AppIcons::paint(p, BoardIcons::search, QRectF(0, 0, 18, 18), 17, colors.textSecondary);
        p.end();
        m_search->addAction(QIcon(pixmap), QLineEdit::LeadingPosition);
    }
    AccessibleNames::nameSearchField(m_search, m_search->placeholderText());
    // Any edit of the text redraws the board, which is why setInputs() blocks the signals while it
    // clears the field.
    connect(m_search, &QLineEdit::textChanged, this, [this] { redraw(); });

    struct ChipSpec
    {
        QString label;
        std::optional<OrderType> type;
    };
    // The order must match the list of types in setFilter(), which pairs chips and types by index.
    const ChipSpec specs[] = {{u"All"_s, std::nullopt},
                              {u"Dine-in"_s, OrderType::dineIn},
                              {u"Takeaway"_s, OrderType::quickBill},
                              {u"Delivery"_s, OrderType::delivery}};
    for (const ChipSpec &spec : specs) {
        auto *chip = new BoardChip(spec.label, this);
        chip->setObjectName(u"filterChip"_s);
        const std::optional<OrderType> type = spec.type;
        chip->setColorFn([type] {
            return type ? OrderTypeLook::colorFor(*type) : AppThemeContext::semanticColors().accent;
        });
        chip->setAccessibleName(spec.label);
        // The chip without a type stands for no filter and starts out selected.
        chip->setSelected(!type);
        chip->setOnTap([this, type] { setFilter(type); });
        m_chips.append(chip);
    }

    m_pillDivider = new ThemedBar(&AppSemanticColors::border, QSize(1, 26), this);
    m_pillView = new StatsPillView(this);

    m_toggle = new FlatDialogButton(u"Classic Board"_s, FlatDialogButton::Outlined, this);
    m_toggle->setObjectName(u"viewToggle"_s);
    m_toggle->setIcon(BoardIcons::board);
    m_toggle->setToolTip(u"Switch to the classic board"_s);
    // Text, icon and tooltip name the view the button leads to, not the one on screen. The redraw
    // is needed because the other view was not kept up to date while it was out of use.
    connect(m_toggle, &KitButton::tapped, this, [this] {
        m_ledger = !m_ledger;
        m_toggle->setText(m_ledger ? u"Classic Board"_s : u"New Ledger"_s);
        m_toggle->setIcon(m_ledger ? BoardIcons::board : BoardIcons::ledger);
        m_toggle->setToolTip(m_ledger ? u"Switch to the classic board"_s
                                      : u"Switch to the new ledger view"_s);
        redraw();
    });
    m_wide = false; // arranged on the first redraw
    arrangeHeader(true);
}

// The least width at which all header controls fit in one row. The search field counts with its
// minimum width, as it can shrink to that. The pill grows with its numbers, so the result can
// change when the orders do.
int ActiveOrdersScreen::oneRowHeaderWidth() const
{
    int width = m_titleBlock->sizeHint().width() + m_search->minimumWidth() +
                m_pillDivider->sizeHint().width() + m_pillView->sizeHint().width() +
                m_toggle->sizeHint().width();
    for (const BoardChip *chip : m_chips)
        width += chip->sizeHint().width();
    const QMargins margins = layout()->contentsMargins();
    // Allows one 10 px gap for each control: four chips and the five others make 90 px, and the
    // side margins of 18 px each bring the addition to 126 px.
    return width + 10 * (int(m_chips.size()) + 5) + margins.left() + margins.right();
}

void ActiveOrdersScreen::arrangeHeader(bool wide)
{
    // A wide board whose header does not fit one row keeps its title, stats and view toggle
    // above and puts the search and the chips on a second row, every control whole.
    const bool oneRow = wide && width() >= oneRowHeaderWidth();
    // Calling this on every redraw costs little, as an unchanged arrangement ends here. The check
    // for an empty row lets the first call through whatever the flags say.
    if (wide == m_wide && oneRow == m_oneRowHeader && m_rowOne->count() > 0)
        return;
    m_wide = wide;
    m_oneRowHeader = oneRow;
    // Only the layout items are deleted; the controls are children of the screen and are placed
    // anew below.
    for (QHBoxLayout *row : {m_rowOne, m_rowTwo})
        while (QLayoutItem *item = row->takeAt(0))
            delete item;
    m_rowOne->addWidget(m_titleBlock);
    m_rowOne->addStretch(1);
    QHBoxLayout *filters = oneRow ? m_rowOne : m_rowTwo;
    // On a row of its own the search field may stretch, up to its maximum width.
    filters->addWidget(m_search, oneRow ? 0 : 1);
    for (BoardChip *chip : std::as_const(m_chips))
        filters->addWidget(chip);
    if (wide) {
        m_rowOne->addWidget(m_pillDivider);
        m_rowOne->addWidget(m_pillView);
        m_rowOne->addWidget(m_toggle);
        if (!oneRow)
            m_rowTwo->addStretch(1);
    } else {
        m_rowOne->addWidget(m_pillView);
        m_rowTwo->addStretch(0);
    }
    // These two follow the width. redraw() then hides the divider as well when the board is empty.
    m_pillDivider->setVisible(wide);
    m_toggle->setVisible(wide);
}

void ActiveOrdersScreen::setFilter(std::optional<OrderType> filter)
{
    m_filter = filter;
    // Index i here belongs to chip i, so a new chip must be added both here and in buildHeader(),
    // at the same place.
    const std::optional<OrderType> types[] = {std::nullopt, OrderType::dineIn,
                                              OrderType::quickBill, OrderType::delivery};
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(types[i] == filter);
    redraw();
}

bool ActiveOrdersScreen::isChipSelected(const QString &label) const
{
    for (BoardChip *c : m_chips)
        if (c->text() == label)
            return c->isSelected();
    return false;
}

bool ActiveOrdersScreen::isColumnHighlighted(int stage) const
{
    StageColumn *c = column(stage);
    return c && c->isHighlighted();
}

QString ActiveOrdersScreen::columnEmptyTitle(int stage) const
{
    StageColumn *c = column(stage);
    // isHidden() looks at the widget's own flag, whereas isVisible() would also be false whenever
    // the screen itself is not on show.
    return c && !c->emptyState()->isHidden() ? c->emptyState()->title() : QString();
}

KitButton *ActiveOrdersScreen::chip(const QString &label) const
{
    for (BoardChip *c : m_chips)
        if (c->text() == label)
            return c;
    return nullptr;
}

bool ActiveOrdersScreen::showsStatsPill() const
{
    return !m_pillView->isHidden();
}

QStringList ActiveOrdersScreen::statStripTexts() const
{
    return m_strip->texts();
}

// Acts once per token: a repeated token changes nothing, even with another column. The first call
// leaves out the reload, since the constructor has just read the settings.
void ActiveOrdersScreen::setInputs(int refreshToken, int highlightColumn)
{
    if (m_token && *m_token == refreshToken)
        return;
    const bool first = !m_token.has_value();
    m_token = refreshToken;
    if (!first) {
        m_settings = m_deps.settings();
        // Clearing would otherwise cause a redraw of its own, before the new stage is set.
        m_search->blockSignals(true);
        m_search->clear();
        m_search->blockSignals(false);
    }
    // Must come before the flash, because the narrow column is highlighted only if it shows the
    // flashed stage. A column of -1, meaning no flash, selects stage 0.
    m_narrowStage = qBound(0, highlightColumn, stageCount - 1);
    flashHighlight(highlightColumn);
    // flashHighlight() returns without drawing when the column is out of range, so the new token
    // needs this redraw.
    redraw();
}

void ActiveOrdersScreen::flashHighlight(int column)
{
    if (column < 0 || column >= stageCount)
        return;
    // If the earlier flash were left running, its end would clear m_highlight while the new column
    // had just lit up.
    if (m_cancelFlash) {
        m_cancelFlash();
        m_cancelFlash = nullptr;
    }
    m_highlight = column;
    QPointer<ActiveOrdersScreen> self(this);
    m_cancelFlash = m_deps.schedule(this, flashMs, [self] {
        if (!self)
            return;
        // The flash has run its course, so the function that would call it off is dropped first.
        self->m_cancelFlash = nullptr;
        // No stage has the number -1, so the next redraw fades the border of whichever column was
        // lit.
        self->m_highlight = -1;
        if (self->isVisible())
            self->redraw();
        else
            self->m_dirty = true;
    });
    redraw();
}

// Only the selected stage has tiles in the narrow view, so a change of stage has to refill the
// column.
void ActiveOrdersScreen::selectNarrowStage(int stage)
{
    m_narrowStage = qBound(0, stage, stageCount - 1);
    redraw();
}

QDateTime ActiveOrdersScreen::now() const
{
    return m_deps.now();
}

void ActiveOrdersScreen::tick()
{
    if (!isVisible()) {
        m_dirty = true; // hidden: catch up when shown
        return;
    }
    const QDateTime at = now();
    const qint64 atMs = at.toMSecsSinceEpoch();
    if (m_dirty || atMs < m_clockAt) { // a clock set back can take overdue marks away again
        redraw();
        return;
    }
    // Time alone changes the sorting only where an order turns overdue, so before that mark a tick
    // goes straight on to moveClock().
    if (m_nextOverdue && atMs >= *m_nextOverdue) {
        // Overdue orders go first: oldest first already keeps them there, unless an order
        // overtakes one the board cannot date.
        if (!isInBoardOrder(m_created, atMs)) {
            redraw();
            return;
        }
        // The order still holds, so it is enough to wait for the next order to turn overdue.
        m_nextOverdue = nextOverdueMark(m_created, atMs);
    }
    moveClock(atMs);
}

// Updates the view on screen alone. The others keep their old times, which does no harm because a
// switch of view goes through redraw().
void ActiveOrdersScreen::moveClock(qint64 atMs)
{
    // tick() compares the next time with this one to notice a clock that was set back.
    m_clockAt = atMs;
    // Tiles and rows read the time as a number: one conversion of the local time per tick.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
    switch (m_view) {
    case View::ledger:
        // Works on the figures kept from the last updateLedger() and on the creation times,
        // without reading the store again.
        moveStatStripClock(m_stripFigures, m_created, atMs);
        m_strip->setStrip(m_stripFigures);
        for (OrderLedgerRow *row : std::as_const(m_rows))
            row->setNow(utc);
        break;
    case View::classic:
        for (StageColumn *column : m_columns)
            for (DocketOrderTile *tile : column->tiles())
                tile->setNow(utc);
        break;
    case View::narrow:
        for (DocketOrderTile *tile : m_narrowColumn->tiles())
            tile->setNow(utc);
        break;
    case View::noOrders:
    case View::noMatches:
        break;
    }
}

void ActiveOrdersScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // One redraw makes up for any number of changes and ticks that came in while the screen was
    // hidden.
    if (m_dirty)
        redraw();
}

void ActiveOrdersScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = width() >= wideLayoutMinWidth;
    // Redraws when the resize crosses one of the two thresholds; in between, the layouts adapt by
    // themselves. The one-row test matters only on a wide board.
    if (wide != m_wide || (wide && (width() >= oneRowHeaderWidth()) != m_oneRowHeader))
        redraw();
}

// Gathers what a tile or row needs to show and act on one order. A position of 0 comes from the
// ledger, while the columns count from 1.
BoardOrderInputs ActiveOrdersScreen::inputsFor(int stage, int position, const RestaurantOrder &order)
{
    BoardOrderActionRunner &runner = m_deps.actions ? *m_deps.actions
                                                    : BoardOrderActionRunner::current();
    BoardOrderInputs in;
    in.order = order;
    in.position = position;
    in.totals = calculateOrderTotals(order, m_settings);
    in.gstEnabled = m_settings.gstEnabled;
    in.gstRate = m_settings.gstRate.value_or(0.0);
    in.actions = actionsFor(stage, order, this, runner, m_deps.openOrder);
    QPointer<ActiveOrdersScreen> self(this);
    // The order is captured as a copy, so the action does not depend on the list it came from. The
    // runner is held by plain pointer and must live as long as the tiles and rows; the screen is
    // guarded and may be gone.
    in.cancelAction = [self, runner = &runner, order] {
        if (self)
            runner->cancel(self, order);
    };
    return in;
}

void ActiveOrdersScreen::redraw()
{
    m_dirty = false;
    ++m_redraws;
    // A single reading of the clock serves sorting, overdue marks and tiles, so that they cannot
    // disagree within one redraw.
    const QDateTime at = now();
    const QList<RestaurantOrder> board = boardOrders(m_deps.orders->getActiveOrders());
    // Counted before the filter and the search apply, so the pill describes the whole board.
    m_pill = ActiveOrdersScreenState::statsPill(board);
    // Has to precede arrangeHeader(), since the width of the pill enters into the one-row test.
    m_pillView->setPill(m_pill);
    const bool wide = width() >= wideLayoutMinWidth;
    arrangeHeader(wide);
    m_pillView->setVisible(!board.isEmpty());
    m_pillDivider->setVisible(wide && !board.isEmpty());

    const QList<RestaurantOrder> sorted = filterAndSort(board, m_filter, m_search->text(), at);
    const Stages stages = splitByStage(sorted);
    // Kept for tick(), which checks the sorting and the next overdue mark against these times
    // without going back to the store.
    m_created = creationTimes(stages);
    m_clockAt = at.toMSecsSinceEpoch();
    m_nextOverdue = nextOverdueMark(m_created, m_clockAt);
    if (board.isEmpty() || sorted.isEmpty()) {
        // An empty board and a filter that matches nothing share one page but differ in text. A
        // board of five orders with a search that hits none counts as the second case.
        m_view = board.isEmpty() ? View::noOrders : View::noMatches;
        if (board.isEmpty())
            m_empty->setContent(BoardIcons::receipt, u"NO ACTIVE ORDERS"_s,
                                u"Active orders will appear here"_s);
        else
            m_empty->setContent(BoardIcons::searchOff, u"NO MATCHING ORDERS"_s,
                                u"Try a different search or filter"_s);
        m_body->setCurrentWidget(m_emptyPage);
        // The other pages keep their last content behind the empty one; tiles() and rows() go by
        // m_view and so return nothing.
        return;
    }
    if (wide && m_ledger) {
        m_view = View::ledger;
        updateLedger(stages, at);
        m_body->setCurrentIndex(1);
    } else {
        m_view = wide ? View::classic : View::narrow;
        // Only the view about to be shown is filled, so anything that changes the view must come
        // through here.
        updateColumns(stages, at, !wide);
        m_body->setCurrentWidget(wide ? m_classicPage : m_narrowPage);
    }
}

void ActiveOrdersScreen::updateColumns(const Stages &stages, const QDateTime &at, bool narrow)
{
    const auto inputsOf = [&](int stage) {
        QList<BoardOrderInputs> list;
        list.reserve(stages[stage].size());
        int position = 0;
        for (const RestaurantOrder &order : stages[stage])
            list.append(inputsFor(stage, ++position, order));
        return list;
    };
    if (narrow) {
        for (int s = 0; s < stageCount; ++s) {
            // All the selectors get their counts, though inputs are built just for the selected
            // stage.
            m_stageSelectors[s]->setCount(int(stages[s].size()));
            m_stageSelectors[s]->setSelected(s == m_narrowStage);
        }
        m_narrowColumn->setStage(m_narrowStage);
        m_narrowColumn->setHighlighted(m_highlight == m_narrowStage);
        m_narrowColumn->setOrders(inputsOf(m_narrowStage), at);
        return;
    }
    for (int s = 0; s < stageCount; ++s) {
        m_columns[s]->setHighlighted(m_highlight == s);
        m_columns[s]->setOrders(inputsOf(s), at);
    }
}

void ActiveOrdersScreen::updateLedger(const Stages &stages, const QDateTime &at)
{
    m_stripFigures = statStrip(stages, at, m_settings);
    m_strip->setStrip(m_stripFigures);
    // The wanted layout from top to bottom. Stages with 2, 0 and 1 orders give the strip, the
    // column header, a section with 2 rows, then a section with 1 row; the empty stage has no
    // section.
    QList<QWidget *> sequence{m_strip, m_ledgerHeader};
    QHash<QString, OrderLedgerRow *> kept;
    for (int s = 0; s < stageCount; ++s) {
        if (stages[s].isEmpty())
            continue;
        // The cast holds because the constructor puts nothing but StageHeader objects into
        // m_sections.
        auto *section = static_cast<StageHeader *>(m_sections[s]);
        section->setCount(int(stages[s].size()));
        sequence.append(section);
        for (const RestaurantOrder &order : stages[s]) {
            // With the position fixed at 0, an order that leaves does not change the signatures of
            // the rows below it.
            const BoardOrderInputs in = inputsFor(s, 0, order);
            const QString key = keyOf(order);
            const QString sig = signatureOf(in);
            OrderLedgerRow *row = m_rows.take(key);
            if (!row) {
                row = new OrderLedgerRow(in, at, m_ledgerPage);
                // The signature is stored on the row itself and goes away with it, so there is no
                // second map to keep in step.
                row->setProperty("signature", sig);
            } else if (row->property("signature").toString() != sig) {
                row->setInputs(in, at);
                row->setProperty("signature", sig);
            } else {
                row->setNow(at);
            }
            kept.insert(key, row);
            sequence.append(row);
        }
    }
    // All stages share m_rows, so what is left can be retired only after the last stage has been
    // handled.
    for (OrderLedgerRow *gone : std::as_const(m_rows))
        retire(gone);
    m_rows = kept;
    if (sequence != m_ledgerSequence) {
        while (QLayoutItem *item = m_ledgerList->takeAt(0))
            delete item;
        // A stage that has just run empty is missing from the new sequence; its header would
        // otherwise stay visible without a place in the layout.
        for (QWidget *section : m_sections)
            section->hide();
        for (QWidget *w : sequence) {
            m_ledgerList->addWidget(w);
            // A widget created under a parent already on show stays hidden until it is shown
            // explicitly, and the section headers were hidden just above.
            w->show();
        }
        m_ledgerList->addStretch(1);
        m_ledgerSequence = sequence;
    }
}

QList<DocketOrderTile *> ActiveOrdersScreen::tiles(int stage) const
{
    if (m_view == View::narrow)
        return stage == m_narrowStage ? m_narrowColumn->tiles() : QList<DocketOrderTile *>{};
    if (m_view == View::classic && stage >= 0 && stage < stageCount)
        return m_columns[stage]->tiles();
    return {};
}

QList<OrderLedgerRow *> ActiveOrdersScreen::rows() const
{
    QList<OrderLedgerRow *> list;
    if (m_view != View::ledger)
        return list;
    // The sequence mixes strip, headers, sections and rows; the cast yields null for the others
    // and so picks out the rows in display order.
    for (QWidget *w : m_ledgerSequence)
        if (auto *row = qobject_cast<OrderLedgerRow *>(w))
            list.append(row);
    return list;
}

QStringList ActiveOrdersScreen::ledgerSections() const
{
    QStringList list;
    if (m_view != View::ledger)
        return list;
    for (QWidget *w : m_ledgerSequence)
        for (QWidget *section : m_sections)
            if (w == section)
                list << static_cast<StageHeader *>(section)->text();
    return list;
}

StageColumn *ActiveOrdersScreen::column(int stage) const
{
    // The narrow view has a single column, so it is returned for any stage asked for, including
    // one that is not on show.
    if (m_view == View::narrow)
        return m_narrowColumn;
    return stage >= 0 && stage < stageCount ? m_columns[stage] : nullptr;
}
