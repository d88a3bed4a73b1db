/*
 * Shows either one table's details or a summary of all tables in a fixed-width side panel. Callers
 * hand a complete set of inputs to build, which stores them, turns what would be shown into a text
 * key and rebuilds the scrolled content only when that key differs from the last one. Content is
 * replaced as a whole: the build methods create fresh widgets from the stored inputs, and taps go
 * back out through the callbacks among them. The counting and sorting helpers feed both the key
 * and the widgets, so the two agree on the figures.
 */
#include "features/tables/ui/table_detail_rail.h"

#include "core/theme/text_style.h"
#include "core/utils/money.h"
#include "design/buttons/flat_icon_button.h"
#include "design/buttons/kit_button.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/billing/cart_service.h"
#include "features/tables/table_dashboard_figures.h"
#include "features/tables/ui/table_status_look.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon gridIcon{0xe9b0};    // grid_view
constexpr AppIcon chevronIcon{0xe5cc}; // chevron_right
constexpr int railWidth = 300;

// Cuts off the seconds: 44 min 59 s counts as 44. The key, the labels and the attention limit all
// go through here, so they change at the same moment.
qint64 wholeMinutes(const TableModel &table, const QDateTime &now)
{
    return std::chrono::duration_cast<std::chrono::minutes>(table.runningDuration(now)).count();
}

// Makes a label without a parent; it gets one once the layout it is added to belongs to a widget,
// which then deletes it. The role names a member of the semantic colours, not a fixed colour.
ThemedLabel *text(const QString &value, ThemedLabel::ColorRole role, double size, int weight,
                  double spacing = 0)
{
    auto *label = new ThemedLabel(value, role);
    label->setTextStyle(size, weight, spacing);
    return label;
}

ThemedLabel *caption(const QString &value)
{
    return text(value, &AppSemanticColors::inkMuted, 10.5, 700, 1.2);
}

// A 1-high hairline.
class Rule final : public QWidget
{
public:
    explicit Rule(bool accent = false) : m_accent(accent) { setFixedHeight(accent ? 2 : 1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        if (!m_accent) {
            painter.fillRect(rect(), c.paperHairline);
            return;
        }
        // The accent rule under a table's header fades out to the right.
        QLinearGradient fade(0, 0, width(), 0);
        fade.setColorAt(0, c.accent);
        fade.setColorAt(1, withOpacity(c.accent, 0));
        painter.fillRect(rect(), fade);
    }

private:
    bool m_accent;
};

// A short vertical bar in a status colour.
class StatusBar final : public QWidget
{
public:
    StatusBar(QColor color, int height) : m_color(color) { setFixedSize(4, height); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    QColor m_color;
};

// A small square in a status colour, or an icon in the muted ink.
class Swatch final : public QWidget
{
public:
    explicit Swatch(QColor color, int size = 10) : m_color(color) { setFixedSize(size, size); }
    explicit Swatch(AppIcon icon) : m_icon(icon) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (!m_icon.isNull()) {
            AppIcons::paint(painter, m_icon, rect(), 18, AppThemeContext::semanticColors().inkMuted);
            return;
        }
        painter.fillRect(rect(), m_color);
    }

private:
    QColor m_color;
    AppIcon m_icon;
};

// A full-width rail button: filled (accent ground) or outlined (accent text). Inert without an
// action.
class RailButton final : public KitButton
{
public:
    RailButton(const QString &label, bool filled, const std::function<void()> &action)
        : m_filled(filled)
    {
        setText(label);
        // TableDetailRail::button finds the button by this name, so the prefix has to stay the
        // same in both places.
        setObjectName(u"railButton_"_s + label);
        // A missing action greys the button out but leaves it in place.
        setEnabled(static_cast<bool>(action));
        if (action)
            setOnTap(action);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    [[nodiscard]] QSize sizeHint() const override { return QSize(200, 42); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor accent = isInteractive() ? c.accent : withOpacity(c.accent, 0.4);
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QColor fill = m_filled ? accent : Qt::transparent;
        if (isHovered() && isInteractive())
            fill = m_filled ? c.accentDeep : withOpacity(c.accent, 0.08);
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 6, 6);
        painter.setPen(m_filled ? c.onAccent : accent);
        painter.setFont(designFont(FontFamilies::outfit, 12.5, 700, 1.0));
        painter.drawText(box, Qt::AlignCenter, text());
    }

private:
    bool m_filled;
};

// A row of the overview's attention list; a tap selects its table.
class AttentionRow final : public KitButton
{
public:
    // A printed bill asks for payment whatever its time; other rows show the minutes, such as "52
    // min — check in" at 52 minutes and 40 seconds. The texts are fixed here: the minutes are part
    // of contentKey, so a new minute brings new rows.
    AttentionRow(const TableModel &table, const QDateTime &now)
    {
        setObjectName(u"attentionRow_%1"_s.arg(table.tableNumber));
        m_status = table.status;
        m_title = u"TABLE %1"_s.arg(table.tableNumber);
        m_detail = table.status == TableStatus::print
                       ? u"Bill printed — collect payment"_s
                       : u"%1 min — check in"_s.arg(wholeMinutes(table, now));
        setText(m_title + u"\n"_s + m_detail);
        setAccessibleName(m_title + u", "_s + m_detail);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    [[nodiscard]] QSize sizeHint() const override { return QSize(200, 48); }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString detail() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isHovered())
            painter.fillRect(rect(), c.paperFill);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TableStatusLook::color(m_status));
        painter.drawRoundedRect(QRectF(6, 8, 4, height() - 16), 2, 2);
        painter.setPen(c.ink);
        painter.setFont(designFont(FontFamilies::outfit, 13, 700, 0.6));
        painter.drawText(QRectF(20, 6, width() - 50, 20), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        painter.setPen(c.inkMuted);
        painter.setFont(designFont(FontFamilies::outfit, 12, 400));
        painter.drawText(QRectF(20, 25, width() - 50, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         m_detail);
        AppIcons::paint(painter, chevronIcon, QRectF(width() - 30, 0, 24, height()), 20, c.inkMuted);
    }

private:
    TableStatus m_status;
    QString m_title;
    QString m_detail;
};

// Label at the left, value at the right.
QHBoxLayout *pairRow(QWidget *left, QWidget *right)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(left);
    row->addStretch(1);
    row->addWidget(right);
    return row;
}

} // namespace

// m_close is created inside m_bar, so m_bar has to be declared before it in the class. The bar
// sits above the scroll area, so the close button does not scroll away with the content.
TableDetailRail::TableDetailRail(QWidget *parent)
    : QWidget(parent), m_bar(new QWidget(this)),
      m_close(new FlatIconButton(AppIcons::close, AppThemeContext::semanticColors().inkMuted, m_bar)),
      m_scroll(new QScrollArea(this))
{
    setObjectName(u"tableDetailRail"_s);
    setFixedWidth(railWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 0, 0, 0); // the left hairline
    column->setSpacing(0);
    auto *barRow = new QHBoxLayout(m_bar);
    barRow->setContentsMargins(12, 6, 8, 0);
    barRow->addStretch(1);
    m_close->setObjectName(u"railClose"_s);
    m_close->setAccessibleName(u"Close"_s);
    m_close->setOnTap([this] {
        // Looks the callback up at tap time, so it is the one from the latest build call even when
        // that call kept the old widgets.
        if (m_inputs.close)
            m_inputs.close();
    });
    barRow->addWidget(m_close);
    column->addWidget(m_bar);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area and its viewport stay unpainted, so the panel colour from paintEvent shows
    // behind the content.
    m_scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
}

QSize TableDetailRail::sizeHint() const
{
    return QSize(railWidth, 600);
}

void TableDetailRail::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.fillRect(rect(), c.paperPanel);
    painter.fillRect(QRect(0, 0, 1, height()), c.paperHairline);
}

// Joins the inputs that matter for the display into one string, so that build can tell a change
// from a repeated call. Times enter as whole minutes: a clock that moves on by 30 seconds changes
// the key only if a table in it passes a full minute meanwhile.
QString TableDetailRail::contentKey() const
{
    const Inputs &in = m_inputs;
    QStringList parts;
    if (in.selectedTable) {
        const TableModel &t = *in.selectedTable;
        parts << u"table"_s << QString::fromUtf8(QJsonDocument(t.toMap()).toJson(QJsonDocument::Compact))
              << QString::number(wholeMinutes(t, in.now))
              << (in.order ? QString::fromUtf8(QJsonDocument(in.order->toMap()).toJson(QJsonDocument::Compact))
                           : u"-"_s);
        // Only whether an action is set counts; swapping one function for another leaves the key
        // as it is.
        for (const Action *a : {&in.openOrder, &in.settle, &in.customerArrived, &in.startOrder,
                                &in.cancelOrder})
            parts << (*a ? u"1"_s : u"0"_s);
    } else {
        parts << u"overview"_s;
        // The open-table count needs no part of its own: it is the sum of the running and print
        // counts.
        for (const TableStatus s : {TableStatus::available, TableStatus::running, TableStatus::print,
                                    TableStatus::reserved})
            parts << QString::number(countOf(in.tables, s));
        parts << QString::number(openRevenue(in.tables), 'f', 2);
        // Tables that are not in the attention list change the key only through the counts and the
        // revenue.
        for (const TableModel &t : attentionTables(in.tables, in.now))
            parts << u"%1:%2:%3"_s.arg(t.tableNumber).arg(int(t.status)).arg(wholeMinutes(t, in.now));
    }
    parts << (in.close ? u"close"_s : u"-"_s);
    // The separator keeps neighbours apart: without it, counts of 1 and 12 would read the same as
    // 11 and 2.
    return parts.join(u'\x1f');
}

void TableDetailRail::build(Inputs inputs)
{
    m_inputs = std::move(inputs);
    // Has to be filled in before contentKey, which works out the running minutes from it.
    if (!m_inputs.now.isValid())
        m_inputs.now = QDateTime::currentDateTime();
    m_bar->setVisible(static_cast<bool>(m_inputs.close));
    // The same content as shown: keep the widgets (their actions act on what is stored now).
    const QString key = contentKey();
    if (m_content && key == m_contentKey)
        return;
    m_contentKey = key;

    auto *content = new QWidget;
    content->setObjectName(u"railContent"_s);
    auto *column = new QVBoxLayout(content);
    // Below the close bar 4 pixels are enough; without the bar the content keeps a top margin of
    // 20.
    column->setContentsMargins(20, m_inputs.close ? 4 : 20, 20, 20);
    column->setSpacing(10);
    if (m_inputs.selectedTable)
        buildTable(column, *m_inputs.selectedTable);
    else
        buildOverview(column);
    // The scroll area stretches the content to its full height; this takes the spare space, so the
    // rows stay at the top.
    column->addStretch(1);
    // The old content goes after the new one is in place, so nothing flickers.
    QWidget *old = m_scroll->takeWidget();
    // The old widget is taken out first because setWidget deletes the one it replaces; a rebuild
    // started by a tap in the old content would then destroy the button in the middle of its own
    // handler.
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turns it on: the rail's panel shows
    m_content = content;
    if (old) {
        old->hide();
        // Nothing owns the taken widget any more; deleteLater frees it once control is back in the
        // event loop.
        old->deleteLater();
    }
}

void TableDetailRail::buildTable(QVBoxLayout *column, const TableModel &table)
{
    const QColor color = TableStatusLook::color(table.status);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new StatusBar(color, 44));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *name = text(u"TABLE %1"_s.arg(table.tableNumber), &AppSemanticColors::ink, 22, 800, 0.8);
    name->setObjectName(u"railTitle"_s);
    titles->addWidget(name);
    auto *status = new QLabel(TableStatusLook::label(table.status));
    status->setObjectName(u"railStatus"_s);
    status->setFont(designFont(FontFamilies::outfit, 11, 700, 1.2));
    status->setStyleSheet(u"color: %1;"_s.arg(
        TableStatusLook::textColor(table.status, AppThemeContext::semanticColors().paperPanel,
                                   AppThemeContext::semanticColors().ink)
            .name()));
    titles->addWidget(status);
    header->addLayout(titles, 1);
    column->addLayout(header);
    column->addWidget(new Rule(true));
    column->addSpacing(6);

    // Reserved is tested first, so a reserved table shows its booking even if it also has an
    // active order. Whatever is neither reserved nor holding an active order is shown as
    // available.
    if (table.status == TableStatus::reserved)
        buildReservationDetail(column, table);
    else if (table.hasActiveOrder())
        buildOrderDetail(column, table);
    else
        buildIdleDetail(column);
}

void TableDetailRail::buildIdleDetail(QVBoxLayout *column)
{
    column->addWidget(text(u"This table is available."_s, &AppSemanticColors::inkMuted, 13, 400));
    column->addSpacing(6);
    column->addWidget(new RailButton(u"START NEW ORDER"_s, true, m_inputs.startOrder));
}

void TableDetailRail::buildOrderDetail(QVBoxLayout *column, const TableModel &table)
{
    column->addWidget(caption(u"RUNNING FOR"_s));
    const QString running =
        table.startedAt ? u"%1 min"_s.arg(wholeMinutes(table, m_inputs.now)) : u"—"_s;
    auto *minutes = text(running, &AppSemanticColors::ink, 20, 700);
    minutes->setObjectName(u"runningFor"_s);
    column->addWidget(minutes);
    column->addSpacing(6);
    column->addWidget(caption(u"ORDER ITEMS"_s));
    // One row a dish, as the bill lists it.
    const QList<CartItem> lines =
        m_inputs.order ? CartService::dishLines(m_inputs.order->items) : QList<CartItem>();
    // There are two empty cases: an order without dish lines reads "No items yet", no order at all
    // reads "Order details unavailable".
    if (lines.isEmpty()) {
        column->addWidget(text(m_inputs.order ? u"No items yet"_s : u"Order details unavailable"_s,
                               &AppSemanticColors::inkMuted, 12.5, 400));
    }
    for (const CartItem &line : lines) {
        // One piece shows the bare name, three add "×3"; the price at the right is for all of
        // them, so 3 at 120 read 360.
        QString name = line.product.name;
        if (line.qty >= 2)
            name += u" ×%1"_s.arg(line.qty);
        auto *left = text(name, &AppSemanticColors::ink, 13, 500);
        left->setWordWrap(true);
        left->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *right = text(TableFigures::rupees(line.totalUnitPrice() * line.qty),
                           &AppSemanticColors::ink, 13, 600);
        right->setFont(designFont(FontFamilies::robotoMono, 12.5, 600));
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(left, 1);
        row->addWidget(right, 0, Qt::AlignTop);
        column->addLayout(row);
    }
    // The lines are before the discount, the service charge, tax and the round-off: their rows,
    // named as the printed bill names them, make the lines add up to the total under them.
    if (m_inputs.order) {
        // For example, lines of 500 with a discount of 50, 22.50 service, 23.63 GST and a
        // round-off of −0.13 come to 496.
        const OrderSummary &bill = m_inputs.bill;
        // Adds one row, or none when the amount is under half a hundredth either way: 0.004 is
        // dropped, 0.01 is shown.
        const auto figure = [column](const QString &name, double amount, const QString &id) {
            if (std::abs(amount) < 0.005)
                return;
            const QString shown =
                amount < 0 ? u"−"_s + Money::format(-amount) : Money::format(amount);
            auto *value = text(shown, &AppSemanticColors::ink, 13, 600);
            value->setObjectName(id);
            value->setFont(designFont(FontFamilies::robotoMono, 12.5, 600));
            column->addLayout(pairRow(text(name, &AppSemanticColors::inkMuted, 13, 500), value));
        };
        // A percentage of 10 gives "Discount (10%)"; 0 gives an empty string, on which the code
        // below falls back to the name without a percentage.
        const auto percentOf = [](const QString &name, double percent) {
            return percent > 0 ? u"%1 (%2%)"_s.arg(name, QString::number(percent)) : QString();
        };
        const QString discount = percentOf(u"Discount"_s, bill.discountPercent);
        // The sign is turned round, so a discount amount of 50 goes in as −50 and reads as a
        // deduction.
        figure(discount.isEmpty() ? u"Discount"_s : discount, -bill.discountAmount,
               u"railDiscount"_s);
        const QString service = percentOf(u"Service"_s, bill.serviceChargePercent);
        figure(service.isEmpty() ? u"Service Charge"_s : service, bill.serviceChargeAmount,
               u"railService"_s);
        figure(u"GST"_s, bill.tax, u"railGst"_s);
        figure(u"Round Off"_s, bill.roundOff, u"railRoundOff"_s);
    }
    column->addSpacing(4);
    column->addWidget(new Rule);
    // The total is the amount stored on the table, not a sum of the rows above, so it is there
    // even when the order is missing.
    auto *total = text(TableFigures::rupees(table.amount), &AppSemanticColors::ink, 20, 800);
    total->setObjectName(u"railTotal"_s);
    column->addLayout(pairRow(text(u"TOTAL"_s, &AppSemanticColors::ink, 12, 800, 1.2), total));
    column->addSpacing(8);
    column->addWidget(new RailButton(u"OPEN ORDER"_s, false, m_inputs.openOrder));
    if (table.status == TableStatus::print)
        column->addWidget(new RailButton(u"CHECKOUT / SETTLE"_s, true, m_inputs.settle));
    // An order with content has no cancel button at all, and a missing action leaves it out too,
    // where RailButton alone would only grey it.
    if (orderIsEmpty(m_inputs.order) && m_inputs.cancelOrder)
        column->addWidget(new RailButton(u"CANCEL ORDER"_s, false, m_inputs.cancelOrder));
}

void TableDetailRail::buildReservationDetail(QVBoxLayout *column, const TableModel &table)
{
    // Unset and blank count alike, so a name of three spaces shows a dash; other text is shown as
    // stored, untrimmed.
    const auto orDash = [](const std::optional<QString> &v) {
        return v && !v->trimmed().isEmpty() ? *v : u"—"_s;
    };
    const QString time = table.reservationLabel();
    QList<QPair<QString, QString>> rows = {
        {u"GUEST"_s, orDash(table.reservedName)},
        {u"PHONE"_s, orDash(table.reservedPhone)},
        {u"TIME"_s, time.isEmpty() ? u"—"_s : time},
        {u"GUESTS"_s, table.reservedGuests ? QString::number(*table.reservedGuests) : u"—"_s},
    };
    // Notes are the one optional row; the four above appear in any case, with a dash for what is
    // missing.
    if (table.reservedNotes && !table.reservedNotes->trimmed().isEmpty())
        rows.append({u"NOTES"_s, *table.reservedNotes});
    for (const auto &[label, value] : rows) {
        auto *v = text(value, &AppSemanticColors::ink, 13, 600);
        v->setWordWrap(true);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        column->addLayout(pairRow(caption(label), v));
    }
    column->addSpacing(8);
    column->addWidget(new RailButton(u"CUSTOMER ARRIVED"_s, true, m_inputs.customerArrived));
}

void TableDetailRail::buildOverview(QVBoxLayout *column)
{
    const QList<TableModel> &tables = m_inputs.tables;
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new Swatch(gridIcon));
    heading->addWidget(text(u"FLOOR OVERVIEW"_s, &AppSemanticColors::ink, 14, 800, 1.2));
    heading->addStretch(1);
    column->addLayout(heading);
    column->addWidget(text(u"Tap any table to see its order."_s, &AppSemanticColors::inkMuted, 12.5,
                           400));
    column->addWidget(new Rule);

    auto *counts = new QGridLayout;
    counts->setHorizontalSpacing(16);
    counts->setVerticalSpacing(14);
    // The position in this list sets the place in the grid: i / 2 is the row and i % 2 the column,
    // so print (2) starts the second row and reserved (3) ends it. The loop's 4 has to match the
    // length of the list.
    const TableStatus order[] = {TableStatus::available, TableStatus::running, TableStatus::print,
                                 TableStatus::reserved};
    for (int i = 0; i < 4; ++i) {
        auto *block = new QVBoxLayout;
        block->setSpacing(2);
        auto *label = new QHBoxLayout;
        label->setSpacing(6);
        label->addWidget(new Swatch(TableStatusLook::color(order[i])));
        label->addWidget(caption(TableStatusLook::overviewLabel(order[i])));
        label->addStretch(1);
        block->addLayout(label);
        auto *count = text(QString::number(countOf(tables, order[i])), &AppSemanticColors::ink, 24, 800);
        count->setObjectName(u"count_"_s + TableStatusLook::overviewLabel(order[i]));
        block->addWidget(count);
        counts->addLayout(block, i / 2, i % 2);
    }
    column->addLayout(counts);
    column->addWidget(new Rule);

    column->addWidget(caption(u"OPEN REVENUE"_s));
    auto *revenue = text(TableFigures::rupees(openRevenue(tables)), &AppSemanticColors::ink, 24, 800);
    revenue->setObjectName(u"openRevenue"_s);
    column->addWidget(revenue);
    const int open = openTableCount(tables);
    const QString across = open == 0 ? u"Nothing running right now"_s
                                     : u"Across %1 table%2 running or awaiting payment"_s.arg(open).arg(
                                           open == 1 ? QString() : u"s"_s);
    auto *acrossLabel = text(across, &AppSemanticColors::inkMuted, 12, 400);
    acrossLabel->setObjectName(u"openTables"_s);
    acrossLabel->setWordWrap(true);
    column->addWidget(acrossLabel);
    column->addWidget(new Rule);

    column->addWidget(caption(u"NEEDS ATTENTION"_s));
    const QList<TableModel> attention = attentionTables(tables, m_inputs.now);
    if (attention.isEmpty()) {
        auto *clear = text(u"All clear — nothing needs attention right now."_s,
                           &AppSemanticColors::inkMuted, 12.5, 400);
        clear->setWordWrap(true);
        column->addWidget(clear);
    }
    for (const TableModel &table : attention) {
        auto *row = new AttentionRow(table, m_inputs.now);
        const auto select = m_inputs.selectTable;
        // Holds its own copies: select may lead to a build call that replaces m_inputs while this
        // tap is still running.
        row->setOnTap([select, table] {
            if (select)
                select(table);
        });
        column->addWidget(row);
    }
}

// Both conditions are needed: an order without items but with a final total of 50 is not empty,
// while an unset total counts as 0. No order at all counts as empty as well.
bool TableDetailRail::orderIsEmpty(const std::optional<RestaurantOrder> &order)
{
    return !order || (order->items.isEmpty() && order->finalTotal.value_or(0) == 0);
}

int TableDetailRail::countOf(const QList<TableModel> &tables, TableStatus status)
{
    return static_cast<int>(std::count_if(tables.cbegin(), tables.cend(),
                                          [status](const TableModel &t) { return t.status == status; }));
}

// Open means running or print, the same two statuses that openRevenue adds up; the overview shows
// both figures together, so they must cover the same tables. With 3 running and 2 printed the
// result is 5.
int TableDetailRail::openTableCount(const QList<TableModel> &tables)
{
    return countOf(tables, TableStatus::running) + countOf(tables, TableStatus::print);
}

// Reserved and available tables add nothing, whatever amount they hold: 300 running, 450 printed
// and 100 reserved give 750.
double TableDetailRail::openRevenue(const QList<TableModel> &tables)
{
    double sum = 0;
    for (const TableModel &t : tables)
        if (t.status == TableStatus::running || t.status == TableStatus::print)
            sum += t.amount;
    return sum;
}

// A running table counts from 45 whole minutes, 45 included; a printed bill counts at once. Given
// running tables at 44 and 50 minutes and a printed one at 5, the result is the one at 50, then
// the one at 5.
QList<TableModel> TableDetailRail::attentionTables(const QList<TableModel> &tables,
                                                   const QDateTime &now)
{
    QList<TableModel> out;
    for (const TableModel &t : tables) {
        if ((t.status == TableStatus::running && wholeMinutes(t, now) >= 45) ||
            t.status == TableStatus::print)
            out.append(t);
    }
    // Longest first; the stable sort keeps tables with equal minutes in the order they came in, so
    // their rows do not swap places between builds.
    std::stable_sort(out.begin(), out.end(), [&now](const TableModel &a, const TableModel &b) {
        return wholeMinutes(a, now) > wholeMinutes(b, now);
    });
    // Cut only after sorting, so the tables left out are the ones with the fewest minutes.
    if (out.size() > 6)
        out.resize(6);
    return out;
}

// Reads the texts back from the live widgets, top to bottom and then left to right, and gives an
// empty list before the first build. The layout is activated first because the sort relies on
// positions, which may still be pending right after a build.
QStringList TableDetailRail::shownTexts() const
{
    QStringList out;
    if (!m_content)
        return out;
    // Layout order: walk the widgets by their position on screen.
    if (m_content->layout())
        m_content->layout()->activate();
    QList<QWidget *> shown;
    for (QWidget *w : m_content->findChildren<QWidget *>()) {
        if (qobject_cast<QLabel *>(w) || qobject_cast<KitButton *>(w))
            shown.append(w);
    }
    std::stable_sort(shown.begin(), shown.end(), [this](QWidget *a, QWidget *b) {
        const QPoint pa = a->mapTo(m_content, QPoint(0, 0));
        const QPoint pb = b->mapTo(m_content, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    // AttentionRow is tested before KitButton because it is one too, and would otherwise give its
    // joined text as a single entry. It needs dynamic_cast, as it declares no Q_OBJECT of its own
    // for qobject_cast to tell it apart by.
    for (QWidget *w : shown) {
        if (auto *label = qobject_cast<QLabel *>(w))
            out << label->text();
        else if (auto *row = dynamic_cast<AttentionRow *>(w))
            out << row->title() << row->detail();
        else if (auto *button = qobject_cast<KitButton *>(w))
            out << button->text();
    }
    return out;
}

// Searches the current content by exact label, for example "OPEN ORDER", and gives null before the
// first build or when no such button is shown. Attention rows carry another name prefix and are
// not found.
KitButton *TableDetailRail::button(const QString &label) const
{
    if (!m_content)
        return nullptr;
    return m_content->findChild<KitButton *>(u"railButton_"_s + label);
}
