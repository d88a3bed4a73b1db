/*
 * Builds the widgets of the reports body: framed cards with charts, tables and tiles, plus a date
 * chip and helpers for fonts and texts. A card's constructor takes figures that are mostly
 * computed beforehand, formats them through ReportFormats and lays out labels and small painted
 * pieces once. Widgets are often made without a parent and handed on, and ReportSectionCard or a
 * layout then takes them over. The painted pieces read theme colours when they paint, while the
 * sales chart copies them when it is built. Empty input leads to a message line, except for the
 * trend chart and the void card, which hide themselves.
 */
#include "features/reports/ui/report_cards.h"

#include "design/theme/app_theme_context.h"
#include "design/widgets/flow_layout.h"
#include "design/widgets/themed_label.h"
#include "features/reports/report_formats.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QEasingCurve>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStackedBarSeries>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using ColorRole = QColor AppSemanticColors::*;

namespace {

constexpr AppIcon trendIcon{0xe8e5};
constexpr AppIcon clockIcon{0xe8b5};
constexpr AppIcon calendarIcon{0xe935};
constexpr AppIcon dropDownIcon{0xe5c5};
constexpr AppIcon storefrontIcon{0xea12};
constexpr AppIcon pieIcon{0xe6c4};
constexpr AppIcon flameIcon{0xef55};
constexpr AppIcon badgeIcon{0xea67};
constexpr AppIcon upsellIcon{0xe854};
constexpr AppIcon tagIcon{0xe54e};
constexpr AppIcon voidIcon{0xe15d};

QColor withAlpha(QColor c, double alpha)
{
    // The colour comes in by value, so the theme's own colour stays unchanged; alpha runs from 0
    // to 1.
    c.setAlphaF(float(alpha));
    return c;
}

const AppSemanticColors &colors()
{
    // Fetched on every call and not cached, so that paint handlers draw with the colours in force
    // at that moment.
    return AppThemeContext::semanticColors();
}

ThemedLabel *label(const QString &text, ColorRole role, double size, int weight,
                   QWidget *parent, double spacing = 0)
{
    auto *l = new ThemedLabel(text, role, parent);
    l->setTextStyle(size, weight, spacing);
    return l;
}

// A label in a colour that does not follow the theme (the order-type colours).
QLabel *fixedLabel(const QString &text, const QColor &color, double size, int weight,
                   QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Plain text keeps Qt from reading markup into the string.
    l->setTextFormat(Qt::PlainText);
    QFont f(AppThemeContext::theme().fontFamily);
    // QFont takes whole pixels here, so a size of 12.5 becomes 13.
    f.setPixelSize(int(std::round(size)));
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    // The colour goes into the style sheet as well as the palette, because an inherited style
    // sheet colour would win over the palette. The transparent background lets a tinted box behind
    // the label show through.
    l->setStyleSheet(u"color: %1; background: transparent;"_s.arg(color.name()));
    return l;
}

// An icon drawn in a colour: a fixed one, or a semantic role of the current theme.
class IconMark final : public QWidget
{
public:
    IconMark(AppIcon icon, double size, QWidget *parent, ColorRole role = &AppSemanticColors::accent,
             std::optional<QColor> fixed = std::nullopt)
        : QWidget(parent), m_icon(icon), m_size(size), m_role(role), m_fixed(fixed)
    {
        // The widget is rounded up and made two pixels larger than the icon: size 17 gives 19 x
        // 19.
        setFixedSize(int(std::ceil(size)) + 2, int(std::ceil(size)) + 2);
        // The icon is decoration only, so clicks and hover reach the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The role is a pointer to a colour member and is resolved at paint time; a fixed colour,
        // if given, wins over it.
        AppIcons::paint(p, m_icon, QRectF(rect()), m_size, m_fixed.value_or(colors().*m_role));
    }

private:
    AppIcon m_icon;
    double m_size;
    ColorRole m_role;
    std::optional<QColor> m_fixed;
};

// A rounded box filled and outlined with one colour at two opacities.
class TintBox : public QWidget
{
public:
    TintBox(QWidget *parent, ColorRole role, double fill, double outline, double radius,
            std::optional<QColor> fixed = std::nullopt)
        : QWidget(parent), m_role(role), m_fill(fill), m_outline(outline), m_radius(radius),
          m_fixed(fixed)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor base = m_fixed.value_or(colors().*m_role);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the outline inside
        // the widget and on whole pixels. The card and the date chip do the same.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        p.fillPath(box, withAlpha(base, m_fill));
        // An outline opacity of 0 means no border is drawn.
        if (m_outline > 0) {
            p.setPen(QPen(withAlpha(base, m_outline), 1));
            p.drawPath(box);
        }
    }

private:
    ColorRole m_role;
    double m_fill;
    double m_outline;
    double m_radius;
    std::optional<QColor> m_fixed;
};

// A thin bar filled to a fraction in the accent colour over a track in the border colour.
class ProgressBar final : public QWidget
{
public:
    // The clamp matters for payment shares, which refunds can push below 0 or above 1; the bar
    // then shows empty or full.
    ProgressBar(double fraction, int height, QWidget *parent)
        : QWidget(parent), m_fraction(std::clamp(fraction, 0.0, 1.0))
    {
        setFixedHeight(height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half the height as radius gives the track fully round ends.
        const double r = height() / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(colors().border);
        p.drawRoundedRect(QRectF(rect()), r, r);
        if (m_fraction > 0) {
            p.setBrush(colors().accent);
            p.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), r, r);
        }
    }

private:
    double m_fraction;
};

// A hairline in the border colour, horizontal or vertical.
class Rule final : public QWidget
{
public:
    Rule(Qt::Orientation o, QWidget *parent) : QWidget(parent)
    {
        // Only the thickness is fixed; the layout stretches the other direction.
        if (o == Qt::Horizontal)
            setFixedHeight(1);
        else
            setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), colors().border);
    }
};

// The circle with a name's initials in the staff tables.
class InitialsBadge final : public QWidget
{
public:
    InitialsBadge(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
    {
        setFixedSize(26, 26);
        // The initials are painted and not held by a label, so a screen reader needs them as the
        // accessible name.
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colors().accent, 0.14));
        p.drawEllipse(QRectF(rect()));
        QFont f(AppThemeContext::theme().fontFamily);
        f.setPixelSize(10);
        f.setWeight(QFont::ExtraBold);
        p.setFont(f);
        p.setPen(colors().accent);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// Makes a plain widget with a margin-free vertical layout and hands the layout back through out.
// The widget owns that layout; with a null parent the caller must put the widget into a layout or
// give it a parent.
QWidget *column(QWidget *parent, int spacing, QVBoxLayout **out)
{
    auto *w = new QWidget(parent);
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    *out = l;
    return w;
}

struct TypeLook
{
    OrderType type;
    QString label;
    AppIcon icon;
    QColor color;
};

const QList<TypeLook> &typeLooks()
{
    // Built once on first use. The order of the entries is the order of the tiles in the order
    // type card.
    static const QList<TypeLook> looks{
        {OrderType::dineIn, u"DINE-IN"_s, AppIcon{0xe56c}, QColor(0x21, 0x96, 0xF3)},
        {OrderType::quickBill, u"TAKEAWAY"_s, AppIcon{0xea74}, QColor(0xFF, 0xC1, 0x07)},
        {OrderType::delivery, u"DELIVERY"_s, AppIcon{0xea72}, QColor(0x00, 0x96, 0x88)},
        {OrderType::roomService, u"ROOM SERVICE"_s, AppIcon{0xeb49}, QColor(0xFF, 0x98, 0x00)},
    };
    return looks;
}

std::pair<QString, AppIcon> methodLook(PaymentMethod method)
{
    switch (method) {
    case PaymentMethod::cash:
        return {u"Cash"_s, AppIcon{0xef63}};
    case PaymentMethod::upi:
        return {u"UPI"_s, AppIcon{0xef6b}};
    case PaymentMethod::card:
        return {u"Card"_s, AppIcon{0xe870}};
    case PaymentMethod::wallet:
        return {u"Wallet"_s, AppIcon{0xe850}};
    case PaymentMethod::bankTransfer:
        return {u"Bank Transfer"_s, AppIcon{0xe84f}};
    case PaymentMethod::due:
        return {u"Due"_s, AppIcon{0xe8b5}};
    // This case shares the fallback after the switch, which also catches a value outside the enum.
    // With no default label, a compiler can warn when a new method lacks a case.
    case PaymentMethod::other:
        break;
    }
    return {u"Other"_s, AppIcon{0xe5d3}};
}

// Picks between a finished widget and a message. It takes ownership of content: when empty is true
// the widget is deleted, so the caller must not hold on to it or to its children.
QWidget *emptyOr(bool empty, const QString &message, QWidget *content)
{
    if (!empty)
        return content;
    delete content;
    return new ReportEmptyLine(message);
}

// The three-column table of the staff and upsell cards.
struct TableRowData
{
    // The three strings arrive already formatted, so one table serves both the staff card and the
    // upsell card.
    QString name;
    QString count;
    QString amount;
};

QWidget *staffTable(const QString &countTitle, const QList<TableRowData> &rows)
{
    QVBoxLayout *col = nullptr;
    QWidget *box = column(nullptr, 8, &col);
    // The caption row and the data rows share this lambda because every row is a layout of its
    // own: the same 3:1:2 stretch and spacing are what line the columns up. At 376 px wide, less
    // two gaps of 8, that is about 180, 60 and 120.
    const auto addRow = [&](QWidget *first, QWidget *second, QWidget *third) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(first, 3);
        row->addWidget(second, 1);
        row->addWidget(third, 2);
        col->addLayout(row);
    };
    // The captions get box as parent at once; their place in the row comes later, from addRow.
    const auto caption = [&](const QString &text, Qt::Alignment align) {
        ThemedLabel *l = label(text, &AppSemanticColors::textSecondary, 10.5, QFont::ExtraBold, box, 0.8);
        l->setAlignment(align | Qt::AlignVCenter);
        return l;
    };
    addRow(caption(u"STAFF"_s, Qt::AlignLeft), caption(countTitle, Qt::AlignRight),
           caption(u"REVENUE"_s, Qt::AlignRight));
    col->addWidget(new Rule(Qt::Horizontal, box));
    for (const TableRowData &r : rows) {
        auto *who = new QWidget(box);
        auto *whoRow = new QHBoxLayout(who);
        whoRow->setContentsMargins(0, 0, 0, 0);
        whoRow->setSpacing(8);
        whoRow->addWidget(new InitialsBadge(ReportFormats::initials(r.name), who));
        ThemedLabel *name = label(r.name, &AppSemanticColors::textPrimary, 13, QFont::DemiBold, who);
        name->setMinimumWidth(20);
        // With an ignored width the layout disregards how long the name is, so a long one can't
        // widen its column and push the figures aside. The minimum above keeps a little of it
        // visible.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        whoRow->addWidget(name, 1);
        ThemedLabel *count = label(r.count, &AppSemanticColors::textSecondary, 13, QFont::Medium, box);
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ThemedLabel *amount = label(r.amount, &AppSemanticColors::textPrimary, 13, QFont::Bold, box);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        addRow(who, count, amount);
    }
    return box;
}

} // namespace

// --- frame -------------------------------------------------------------------------------------

ReportSectionCard::ReportSectionCard(AppIcon icon, const QString &title, QWidget *content,
                                     QWidget *trailing, QWidget *parent)
    : QFrame(parent), m_title(title)
{
    setObjectName(u"reportCard"_s);
    setAccessibleName(title);
    // Subclasses that add their body later cast layout() back to QVBoxLayout, so the card's top
    // layout must stay of this type.
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(InnerSpacing, InnerSpacing, InnerSpacing, InnerSpacing);
    col->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    // The badge is a fixed square; the layout inside it serves only to centre the icon.
    auto *badge = new TintBox(this, &AppSemanticColors::accent, 0.12, 0.30, 7);
    badge->setFixedSize(30, 30);
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->addWidget(new IconMark(icon, 17, badge), 0, Qt::AlignCenter);
    header->addWidget(badge);
    ThemedLabel *titleLabel = label(title, &AppSemanticColors::textPrimary, 14.5, QFont::Bold, this);
    titleLabel->setObjectName(u"reportCardTitle"_s);
    header->addWidget(titleLabel, 1);
    // Both trailing and content may be null. When given, the card becomes their parent and so
    // deletes them with itself.
    if (trailing) {
        trailing->setParent(this);
        header->addWidget(trailing);
    }
    col->addLayout(header);
    if (content) {
        content->setParent(this);
        col->addWidget(content);
    }
}

void ReportSectionCard::paintEvent(QPaintEvent *)
{
    // The surface and border are drawn here in full and QFrame's own painting is not called, so
    // setting a frame shape would show nothing.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(box, colors().surface);
    p.setPen(QPen(colors().border, 1));
    p.drawPath(box);
}

ReportEmptyLine::ReportEmptyLine(const QString &message, QWidget *parent)
    : QWidget(parent), m_message(message)
{
    setObjectName(u"reportEmptyLine"_s);
    auto *row = new QVBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->addWidget(label(message, &AppSemanticColors::textSecondary, 12.5, QFont::Normal, this));
}

// --- sales trend -------------------------------------------------------------------------------

QList<std::pair<QDate, double>> SalesTrendChart::dailyRevenue(const QList<OrderRecord> &orders)
{
    return ReportFormats::dailyRevenue(orders);
}

SalesTrendChart::SalesTrendChart(const QList<OrderRecord> &orders, QWidget *parent)
    : SalesTrendChart(dailyRevenue(orders), parent)
{
}

SalesTrendChart::SalesTrendChart(QList<std::pair<QDate, double>> buckets, QWidget *parent)
    : QWidget(parent), m_buckets(std::move(buckets))
{
    setObjectName(u"salesTrendChart"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // With no days there is no card: the widget shrinks to nothing and hides, and m_buckets stays
    // empty, so the lookups below return empty strings.
    if (m_buckets.isEmpty()) {
        setFixedSize(0, 0);
        hide();
        return;
    }
    double largest = 0.0;
    for (const auto &b : std::as_const(m_buckets))
        largest = std::max(largest, b.second);
    // The 5% on top is exactly the halo of the tallest bar: a best day of 1000 has a halo of 50
    // and the axis ends at 1050. Starting from 0, days below zero don't lower the top.
    m_axisMax = largest * 1.05;

    const AppSemanticColors &c = colors();
    auto *bars = new QBarSet(u"Revenue"_s);
    auto *halo = new QBarSet(u"Headroom"_s);
    QStringList categories;
    // Bars, halo and categories are filled in one pass because the chart matches them by position.
    // barTooltip relies on the same position to find the day in m_buckets.
    for (const auto &[date, sum] : std::as_const(m_buckets)) {
        *bars << sum;
        *halo << sum * 0.05;
        categories << ReportFormats::dayMonthLabel(date);
    }
    bars->setColor(c.accent);
    bars->setBorderColor(c.accent);
    halo->setColor(withAlpha(c.accent, 0.10));
    halo->setBorderColor(withAlpha(c.accent, 0.0));
    // Stacking draws the sets in the order they are appended, so bars must come first for the halo
    // to sit on top of them.
    auto *series = new QStackedBarSeries;
    series->append(bars);
    series->append(halo);
    // The width is a share of one day's slot that falls as days are added: one day gives 1.0,
    // capped to 0.8, four days give 0.4 and thirty about 0.23.
    series->setBarWidth(std::min(0.8, 0.08 * 10 / std::max<qsizetype>(1, m_buckets.size()) + 0.2));

    auto *chart = new QChart;
    // The chart takes over the series, later the axes too, and the view takes over the chart, so
    // none of them is deleted by hand.
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::SeriesAnimations);
    chart->setAnimationDuration(150);
    chart->setAnimationEasingCurve(QEasingCurve::Linear);
    QFont axisFont(AppThemeContext::theme().fontFamily);
    axisFont.setPixelSize(11);
    axisFont.setWeight(QFont::Medium);
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsFont(axisFont);
    x->setLabelsColor(c.textSecondary);
    x->setGridLineVisible(false);
    x->setLineVisible(false);
    // Left axis: rupee labels at round steps (four to six of them up to the top).
    auto *y = new QCategoryAxis;
    // If no day is above zero the top becomes 1, as the logarithm below needs a positive number.
    const double top = m_axisMax > 0 ? m_axisMax : 1;
    const double rough = top / 4;
    // The largest power of ten not above a quarter of the axis. For a top of 8400 the quarter is
    // 2100 and the power 1000.
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude;
    // Takes the first round multiple that reaches the quarter. In the same example 1000 and 2000
    // fall short of 2100, so the step is 2500 and the labels are 0, 2500, 5000 and 7500.
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (magnitude * m >= rough) {
            step = magnitude * m;
            break;
        }
    // A category label would otherwise sit in the middle of its range; here it stands at the value
    // that ends it, next to its grid line.
    y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Starts a hair below 0 so that the first category, which ends at 0, still has some width.
    y->setStartValue(-1e-9);
    // The small tolerance keeps the label at the very top when repeated adding overshoots it by a
    // rounding error.
    for (double v = 0; v <= top + 1e-9; v += step)
        y->append(ReportFormats::axisRupees(v), v);
    // The axis runs to the top itself and not just to the last label, otherwise the tallest bar
    // could be cut off.
    y->setRange(0, top);
    y->setLabelsFont(axisFont);
    y->setLabelsColor(c.textSecondary);
    y->setGridLineColor(c.border);
    y->setGridLinePen(QPen(c.border, 0.5));
    y->setLineVisible(false);
    x->setTruncateLabels(false); // "10/3" stays whole; a long period gets smaller labels
    // Labels are 11 px up to 14 days, 9 px from 15 to 24 and 8 px beyond that.
    if (m_buckets.size() > 14) {
        QFont smaller = axisFont;
        smaller.setPixelSize(m_buckets.size() > 24 ? 8 : 9);
        x->setLabelsFont(smaller);
    }
    // Both axes must belong to the chart before the series is attached to them, or Qt refuses the
    // link.
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);

    auto *view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(ChartHeight);
    view->setStyleSheet(u"background: transparent; border: none;"_s);
    view->setBackgroundBrush(Qt::NoBrush);
    // With view as context the connection ends when the view goes. The captured this stays valid
    // for that time, since the view ends up inside a card that is a child of this widget.
    QObject::connect(series, &QStackedBarSeries::hovered, view,
                     [this, view](bool status, int index, QBarSet *) {
                         if (!status) {
                             QToolTip::hideText();
                             return;
                         }
                         QToolTip::showText(QCursor::pos(), barTooltip(index), view);
                     });
    // The view is made without a parent; the card adopts it as its content.
    outer->addWidget(new ReportSectionCard(trendIcon, u"Daily Revenue Trend"_s, view, nullptr, this));
}

QString SalesTrendChart::axisLabel(int position) const
{
    // A position outside the buckets gives an empty string and not an out-of-range read.
    if (position < 0 || position >= m_buckets.size())
        return {};
    return ReportFormats::dayMonthLabel(m_buckets[position].first);
}

QString SalesTrendChart::barTooltip(int index) const
{
    if (index < 0 || index >= m_buckets.size())
        return {};
    return ReportFormats::wholeRupees(m_buckets[index].second);
}

// --- peak hours --------------------------------------------------------------------------------

namespace {

class HourStrip final : public QWidget
{
public:
    // The strip keeps a plain pointer to the chart and asks it for heights, peaks and texts. It
    // sits inside that chart, so the chart outlives its use.
    HourStrip(const PeakHoursChart *chart, QWidget *parent) : QWidget(parent), m_chart(chart)
    {
        setObjectName(u"peakHoursStrip"_s);
        setFixedHeight(77);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The width is shared by 24 equal slots. At 480 px a slot is 20 and the gap 2; at 240 px a
        // slot is 10 and the gap shrinks to 1.5, so narrow bars keep most of their width.
        const double slot = width() / 24.0;
        const double gap = std::min(2.0, slot * 0.15);
        for (int h = 0; h < 24; ++h) {
            // barFraction has a floor of 0.03, so an hour without orders still shows a stub of
            // about 2.3 px in the 77 px strip.
            const double barHeight = height() * m_chart->barFraction(h);
            const QRectF bar(h * slot + gap / 2, height() - barHeight, slot - gap, barHeight);
            QPainterPath path;
            // The radius is at most half the bar's height; otherwise the curves of a stub would
            // reach below its base. Only the top corners are rounded, the foot stays square.
            const double r = std::min(2.0, bar.height() / 2);
            path.moveTo(bar.bottomLeft());
            path.lineTo(bar.left(), bar.top() + r);
            path.quadTo(bar.topLeft(), QPointF(bar.left() + r, bar.top()));
            path.lineTo(bar.right() - r, bar.top());
            path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + r));
            path.lineTo(bar.bottomRight());
            path.closeSubpath();
            p.fillPath(path, m_chart->barIsPeak(h) ? colors().accent : withAlpha(colors().accent, 0.28));
        }
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ToolTip) {
            const auto *help = static_cast<QHelpEvent *>(e);
            // Maps the pointer to its slot: at 480 px wide, x = 130 gives 6.5 and so hour 6. The
            // clamp covers a position on or past an edge.
            const int hour = std::clamp(int(help->pos().x() / (width() / 24.0)), 0, 23);
            QToolTip::showText(help->globalPos(), m_chart->barTooltip(hour), this);
            // Returning true marks the tooltip event as handled; other events go on to QWidget.
            return true;
        }
        return QWidget::event(e);
    }

private:
    const PeakHoursChart *m_chart;
};

} // namespace

QString PeakHoursChart::hourLabel(int hour)
{
    return ReportFormats::hourLabel(hour);
}

PeakHoursChart::PeakHoursChart(const std::array<int, 24> &counts, QWidget *parent)
    : QWidget(parent), m_counts(counts)
{
    setObjectName(u"peakHoursChart"_s);
    // The total and the maximum must be ready before the content is chosen below, and the strip's
    // bars depend on the maximum when they paint.
    for (const int n : counts) {
        m_total += n;
        m_max = std::max(m_max, n);
    }
    QWidget *trailing = nullptr;
    // The label starts without a parent and the card adopts it. With no peak hour there is no
    // text, and trailing stays null.
    if (const QString text = trailingText(); !text.isEmpty())
        trailing = label(text, &AppSemanticColors::accent, 11.5, QFont::Bold, nullptr);
    // The cast gives both branches a common pointer type, which the conditional operator needs.
    QWidget *content = m_total > 0 ? static_cast<QWidget *>(new HourStrip(this, nullptr))
                                   : new ReportEmptyLine(u"No orders for this period"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ReportSectionCard(clockIcon, u"Peak Hours"_s, content, trailing, this));
}

QString PeakHoursChart::trailingText() const
{
    const std::optional<int> peak = ReportFormats::peakHour(m_counts);
    return peak ? hourLabel(*peak) + u" peak"_s : QString();
}

QString PeakHoursChart::barTooltip(int hour) const
{
    // An hour outside 0 to 23 reads as 0 orders instead of indexing past the array.
    const int count = hour >= 0 && hour < 24 ? m_counts[std::size_t(hour)] : 0;
    return hourLabel(hour) + u": "_s + QString::number(count) + u" orders"_s;
}

double PeakHoursChart::barFraction(int hour) const
{
    if (hour < 0 || hour > 23 || m_max <= 0)
        return 0.03;
    // Heights are relative to the busiest hour: with a maximum of 20, an hour with 5 orders gets
    // 0.25. The cast avoids integer division, which would give 0.
    return std::clamp(double(m_counts[std::size_t(hour)]) / m_max, 0.03, 1.0);
}

bool PeakHoursChart::barIsPeak(int hour) const
{
    // Hours that tie for the maximum are all highlighted. The test on m_max keeps a period without
    // orders from marking every hour as a peak.
    return m_max > 0 && hour >= 0 && hour < 24 && m_counts[std::size_t(hour)] == m_max;
}

// --- date chip ---------------------------------------------------------------------------------

DateChip::DateChip(const QString &label, QWidget *parent) : QAbstractButton(parent), m_label(label)
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the chip when the pointer enters or leaves, which the underMouse() test in
    // paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(44);
    setMinimumWidth(160);
    // Sets the placeholder, the button text and the accessible name from the start, so the chip is
    // complete before a date is picked.
    setDate(std::nullopt);
}

void DateChip::setDate(const std::optional<QDate> &date)
{
    m_value = date ? QLocale().toString(*date, u"dd MMM yyyy"_s) : u"Select date"_s;
    // paintEvent draws the label and the value separately and doesn't use this joined text; it
    // feeds the accessible name on the next line.
    setText(m_label + u" "_s + m_value);
    setAccessibleName(text());
    update();
}

QSize DateChip::sizeHint() const
{
    return {220, 44};
}

void DateChip::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // In Qt a darker() factor below 100 lightens the colour, so hovering brightens the chip in
    // dark mode and dims it slightly in light mode.
    p.fillPath(box, underMouse() ? c.surfaceElevated.darker(AppThemeContext::isDarkMode() ? 80 : 103)
                                 : c.surfaceElevated);
    p.setPen(QPen(hasFocus() ? c.accent : c.border, 1));
    p.drawPath(box);
    QPainterPath badge;
    // The badge spans x = 8 to 36, so the text starts at 46. For a chip 220 wide that leaves 220 -
    // 46 - 30 = 144 for the text, with the last 30 kept free for the arrow.
    const QRectF badgeBox(8, (height() - 28) / 2.0, 28, 28);
    badge.addRoundedRect(badgeBox, 7, 7);
    p.fillPath(badge, withAlpha(c.accent, 0.12));
    AppIcons::paint(p, calendarIcon, badgeBox, 16, c.accent);
    QFont small(AppThemeContext::theme().fontFamily);
    small.setPixelSize(10);
    p.setFont(small);
    p.setPen(c.textSecondary);
    const double textLeft = badgeBox.right() + 10;
    const double textWidth = width() - textLeft - 30;
    p.drawText(QRectF(textLeft, 5, textWidth, 15), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    QFont value(AppThemeContext::theme().fontFamily);
    value.setPixelSize(13);
    value.setWeight(QFont::DemiBold);
    p.setFont(value);
    p.setPen(c.textPrimary);
    // The value is shortened with the metrics of the same font it is drawn in, so the ellipsis
    // falls where the room ends.
    p.drawText(QRectF(textLeft, 20, textWidth, 19), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(value).elidedText(m_value, Qt::ElideRight, int(textWidth)));
    AppIcons::paint(p, dropDownIcon, QRectF(width() - 28, 0, 22, height()), 20, c.textSecondary);
}

// --- breakdown cards ---------------------------------------------------------------------------

namespace {

QWidget *orderTypeContent(const FirstSeenMap<OrderType, OrderTypeStat> &types)
{
    int total = 0;
    for (const auto &[type, stat] : types)
        total += stat.count;
    // The test is on the number of sold orders: a period that holds only refunds of earlier bills
    // has entries with count 0 and shows the message too.
    if (total == 0)
        return new ReportEmptyLine(u"No orders for this period"_s);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Loops over the looks and not over the data, so a type without orders still gets a tile,
    // filled with zeros, and the tiles keep their places between periods.
    for (const TypeLook &look : typeLooks()) {
        const OrderTypeStat stat = types.value(look.type).value_or(OrderTypeStat{});
        // The accent role only fills a required argument; the fixed colour of the order type is
        // what gets painted.
        auto *tile = new TintBox(row, &AppSemanticColors::accent, 0.08, 0.30, 10, look.color);
        tile->setObjectName(u"orderTypeTile"_s);
        auto *col = new QVBoxLayout(tile);
        col->setContentsMargins(10, 12, 10, 12);
        col->setSpacing(3);
        col->addWidget(new IconMark(look.icon, 20, tile, &AppSemanticColors::accent, look.color),
                       0, Qt::AlignHCenter);
        ThemedLabel *count = label(QString::number(stat.count), &AppSemanticColors::textPrimary,
                                   22, QFont::ExtraBold, tile);
        count->setAlignment(Qt::AlignCenter);
        col->addWidget(count);
        ThemedLabel *name = label(look.label, &AppSemanticColors::textSecondary, 10, QFont::Bold,
                                  tile, 0.6);
        name->setAlignment(Qt::AlignCenter);
        col->addWidget(name);
        QLabel *amount = fixedLabel(ReportFormats::wholeRupees(stat.total), look.color, 13,
                                    QFont::Bold, tile);
        amount->setAlignment(Qt::AlignCenter);
        col->addWidget(amount);
        // The share is of the number of orders and not of the money: 3 of 12 orders is 25%,
        // whatever they brought in.
        const double share = total < 1 ? 0.0 : double(stat.count) / total * 100.0;
        ThemedLabel *shareLabel = label(ReportFormats::wholePercent(share) + u"% of orders"_s,
                                        &AppSemanticColors::textSecondary, 10.5, QFont::Medium, tile);
        shareLabel->setAlignment(Qt::AlignCenter);
        col->addWidget(shareLabel);
        layout->addWidget(tile, 1);
    }
    return row;
}

} // namespace

OrderTypeBreakdown::OrderTypeBreakdown(const FirstSeenMap<OrderType, OrderTypeStat> &types,
                                       QWidget *parent)
    : ReportSectionCard(storefrontIcon, u"Order Type Split"_s, orderTypeContent(types), nullptr,
                        parent)
{
}

namespace {

QWidget *paymentContent(const FirstSeenMap<PaymentMethod, double> &methods, QList<double> &fractions)
{
    double total = 0.0;
    for (const auto &[method, amount] : methods)
        total += amount;
    // Refunds are already off these amounts, so the sum can be zero or less. The message then
    // replaces the rows, and the divisions below have a positive total.
    if (!(total > 0))
        return new ReportEmptyLine(u"No payments recorded for this period"_s);
    // Copied into a list because the map gives read-only iterators, and because its first-seen
    // order should stay as it is. The stable sort leaves equal amounts in that order.
    QList<std::pair<PaymentMethod, double>> rows(methods.begin(), methods.end());
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    QVBoxLayout *col = nullptr;
    QWidget *box = column(nullptr, 12, &col);
    for (const auto &[method, amount] : rows) {
        const auto [name, icon] = methodLook(method);
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new IconMark(icon, 17, box));
        line->addWidget(label(name, &AppSemanticColors::textPrimary, 13, QFont::Medium, box), 1);
        line->addWidget(label(ReportFormats::wholeRupees(amount), &AppSemanticColors::textPrimary,
                              13, QFont::Bold, box));
        line->addSpacing(6);
        line->addWidget(label(ReportFormats::wholePercent(amount / total * 100.0) + u"%"_s,
                              &AppSemanticColors::textSecondary, 12, QFont::Medium, box));
        col->addLayout(line);
        // Stored as computed, outside 0 to 1 if need be: cash 150 and UPI -50 give a total of 100
        // and fractions of 1.5 and -0.5. Only the bar clamps them.
        fractions << amount / total;
        col->addWidget(new ProgressBar(amount / total, 5, box));
    }
    return box;
}

} // namespace

PaymentMethodBreakdown::PaymentMethodBreakdown(const FirstSeenMap<PaymentMethod, double> &methods,
                                               QWidget *parent)
    : ReportSectionCard(pieIcon, u"Payment Methods"_s, nullptr, nullptr, parent)
{
    // The body is added here and not passed to the base constructor, because paymentContent writes
    // to m_fractions, and a member doesn't exist yet while the base is being built.
    static_cast<QVBoxLayout *>(layout())->addWidget(paymentContent(methods, m_fractions));
}

TopItemsCard::TopItemsCard(const QList<ItemSalesStat> &items, QWidget *parent)
    : ReportSectionCard(flameIcon, u"Top Selling Items"_s, nullptr, nullptr, parent)
{
    auto *outer = static_cast<QVBoxLayout *>(layout());
    if (items.isEmpty()) {
        outer->addWidget(new ReportEmptyLine(u"No item sales for this period"_s, this));
        // Leaves m_fractions empty, in step with there being no rows.
        return;
    }
    double max = 0.0;
    for (const ItemSalesStat &item : items)
        max = std::max(max, item.revenue);
    QVBoxLayout *col = nullptr;
    QWidget *box = column(this, 10, &col);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ItemSalesStat &item = items[i];
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        ThemedLabel *rank = label(QString::number(i + 1), &AppSemanticColors::textSecondary, 13,
                                  QFont::Bold, box);
        // A fixed width makes one-digit and two-digit ranks take the same room, so the names start
        // at one edge.
        rank->setFixedWidth(22);
        row->addWidget(rank, 0, Qt::AlignTop);
        QVBoxLayout *detail = nullptr;
        QWidget *detailBox = column(box, 5, &detail);
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        ThemedLabel *name = label(item.name, &AppSemanticColors::textPrimary, 13, QFont::DemiBold,
                                  detailBox);
        // The name takes whatever width is left, so a long one gives way to the quantity and the
        // revenue beside it.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(name, 1);
        line->addWidget(label(QString::number(item.quantity) + u" sold"_s,
                              &AppSemanticColors::textSecondary, 12, QFont::Normal, detailBox));
        line->addSpacing(6);
        line->addWidget(label(ReportFormats::wholeRupees(item.revenue),
                              &AppSemanticColors::textPrimary, 13, QFont::Bold, detailBox));
        detail->addLayout(line);
        // The bars compare with the best item and not with the total: revenues of 800 and 200 give
        // 1.0 and 0.25. If the best revenue is 0 the bars stay empty and nothing is divided by
        // zero.
        const double fraction = max > 0 ? item.revenue / max : 0.0;
        m_fractions << fraction;
        detail->addWidget(new ProgressBar(fraction, 4, detailBox));
        row->addWidget(detailBox, 1);
        col->addLayout(row);
    }
    outer->addWidget(box);
}

StaffPerformanceTable::StaffPerformanceTable(const QList<StaffSalesStat> &rows, QWidget *parent)
    : ReportSectionCard(badgeIcon, u"Staff Performance"_s, nullptr, nullptr, parent)
{
    QList<TableRowData> data;
    for (const StaffSalesStat &s : rows)
        data.append({s.name, QString::number(s.orders), ReportFormats::wholeRupees(s.sales)});
    // The table is built before emptyOr runs, even for no rows; emptyOr then deletes it and
    // returns the message.
    static_cast<QVBoxLayout *>(layout())->addWidget(
        emptyOr(rows.isEmpty(), u"No attendant recorded on orders yet"_s,
                staffTable(u"ORDERS"_s, data)));
}

QString StaffPerformanceTable::initials(const QString &name)
{
    return ReportFormats::initials(name);
}

UpsellPerformanceCard::UpsellPerformanceCard(const QList<UpsellStat> &rows, QWidget *parent)
    : ReportSectionCard(upsellIcon, u"Upsell Performance"_s, nullptr, nullptr, parent)
{
    QList<TableRowData> data;
    // The order of the rows is kept as given; the card itself doesn't sort.
    for (const UpsellStat &s : rows)
        data.append({s.name, QString::number(s.addOnQuantity),
                     ReportFormats::wholeRupees(s.addOnTotal)});
    static_cast<QVBoxLayout *>(layout())->addWidget(
        emptyOr(rows.isEmpty(), u"No add-ons recorded on orders yet"_s,
                staffTable(u"ADD-ONS"_s, data)));
}

QString UpsellPerformanceCard::initials(const QString &name)
{
    return ReportFormats::initials(name);
}

Stat::Stat(const QString &labelText, const QString &value, const std::optional<QString> &caption,
           ColorRole color, QWidget *parent)
    : QWidget(parent)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(4, 2, 4, 2);
    col->setSpacing(3);
    col->addWidget(label(labelText, &AppSemanticColors::textSecondary, 11.5, QFont::DemiBold, this));
    col->addWidget(label(value, color, 21, QFont::ExtraBold, this));
    if (caption)
        col->addWidget(label(*caption, &AppSemanticColors::textSecondary, 11, QFont::Normal, this));
    // The stretch collects spare height at the bottom, so a figure without a caption still lines
    // up with a neighbour that has one.
    col->addStretch(1);
}

DiscountServiceSummary::DiscountServiceSummary(double discountTotal, double discountShareOfGross,
                                               int discountedOrders, double serviceChargeTotal,
                                               int serviceChargeOrders,
                                               double averageServiceChargePercent, QWidget *parent)
    : ReportSectionCard(tagIcon, u"Discounts & Service Charge"_s, nullptr, nullptr, parent)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Without a discount there is no caption at all, rather than one reading 0%. The share comes
    // in as a percent and is only formatted here. The service charge caption follows the same
    // rule.
    const std::optional<QString> discountCaption =
        discountTotal > 0 ? std::optional(ReportFormats::oneDecimal(discountShareOfGross) +
                                          u"% of gross · "_s + QString::number(discountedOrders) +
                                          u" orders"_s)
                          : std::nullopt;
    const std::optional<QString> serviceCaption =
        serviceChargeTotal > 0
            ? std::optional(ReportFormats::oneDecimal(averageServiceChargePercent) + u"% avg · "_s +
                            QString::number(serviceChargeOrders) + u" orders"_s)
            : std::nullopt;
    layout->addWidget(new Stat(u"Total Discount"_s, ReportFormats::wholeRupees(discountTotal),
                               discountCaption, &AppSemanticColors::error, row),
                      1);
    layout->addWidget(new Rule(Qt::Vertical, row));
    layout->addWidget(new Stat(u"Service Charge"_s, ReportFormats::wholeRupees(serviceChargeTotal),
                               serviceCaption, &AppSemanticColors::info, row),
                      1);
    // The local variable named layout hides the method, hence this->.
    static_cast<QVBoxLayout *>(this->layout())->addWidget(row);
}

VoidSummaryCard::VoidSummaryCard(const QList<OrderRecord> &voided, QWidget *parent)
    : VoidSummaryCard(int(voided.size()), ReportFormats::finalTotalOf(voided),
                      ReportFormats::voidReasons(voided), parent)
{
}

VoidSummaryCard::VoidSummaryCard(int count, double total,
                                 const QList<ReportFormats::ReasonCount> &reasons, QWidget *parent)
    : ReportSectionCard(voidIcon, u"Voided Orders"_s, nullptr, nullptr, parent)
{
    // A period without voided orders hides the whole card, and the rest of the body isn't built.
    if (count == 0) {
        hide();
        return;
    }
    auto *outer = static_cast<QVBoxLayout *>(layout());
    auto *line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(
        label(QString::number(count), &AppSemanticColors::error, 24, QFont::ExtraBold, this));
    // The text supplies ₹ itself, so mid(1) drops the first character of the formatted amount. If
    // wholeRupees changes what it puts in front, this must change with it.
    line->addWidget(label(u"orders · ₹"_s + ReportFormats::wholeRupees(total).mid(1) +
                              u" excluded from totals"_s,
                          &AppSemanticColors::textSecondary, 12.5, QFont::Medium, this),
                    1);
    outer->addLayout(line);
    if (reasons.isEmpty())
        return;
    auto *chips = new QWidget(this);
    auto *flow = new FlowLayout(chips, 6, 6);
    // At most the first four reasons become chips, in the order they are given, so the list must
    // arrive with the most important ones first.
    for (qsizetype i = 0; i < std::min<qsizetype>(4, reasons.size()); ++i) {
        auto *chip = new TintBox(chips, &AppSemanticColors::error, 0.08, 0.25, 8);
        chip->setObjectName(u"voidReasonChip"_s);
        auto *chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(8, 3, 8, 3);
        chipRow->addWidget(label(reasons[i].reason + u" ("_s + QString::number(reasons[i].count) +
                                     u")"_s,
                                 &AppSemanticColors::error, 11.5, QFont::Medium, chip));
        flow->addWidget(chip);
    }
    outer->addWidget(chips);
}

QList<QFont> reportFonts()
{
    // The family is read on every call while the table of sizes is static, so the fonts match the
    // theme in force.
    const QString family = AppThemeContext::theme().fontFamily;
    // (size, weight) of every text style of the body (reports_screen.cpp) and the cards above.
    static const std::pair<double, int> styles[] = {
        {34, QFont::ExtraBold},  {24, QFont::ExtraBold}, {22, QFont::ExtraBold},
        {21, QFont::ExtraBold},  {19, QFont::ExtraBold}, {14.5, QFont::Bold},
        {13.5, QFont::DemiBold}, {13, QFont::Bold},      {13, QFont::DemiBold},
        {13, QFont::Medium},     {12.5, QFont::Medium},  {12.5, QFont::Normal},
        {12, QFont::Medium},     {12, QFont::Normal},    {11.5, QFont::Bold},
        {11.5, QFont::DemiBold}, {11.5, QFont::Medium},  {11.5, QFont::Normal},
        {11, QFont::Medium},     {11, QFont::Normal},    {10.5, QFont::ExtraBold},
        {10.5, QFont::Medium},   {10, QFont::ExtraBold}, {10, QFont::Bold},
        {9, QFont::Medium},      {8, QFont::Medium},
    };
    QList<QFont> fonts;
    for (const auto &[size, weight] : styles)
        fonts << designFont(family, size, weight);
    return fonts;
}

// Draws sample text into a throwaway image. The drawing itself is the point: it makes Qt load the
// font and prepare its glyphs before a visible widget needs them.
void loadReportFont(const QFont &font)
{
    // The large sizes show figures only.
    static const QString figures = u"₹0123456789,.%/"_s;
    static const QString texts =
        figures + u" ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz"_s;
    const QFontMetricsF metrics(font);
    // Fonts taller than 24 px get the short sample of digits and signs, which spares drawing
    // letters at sizes that don't use them.
    const QString &sample = metrics.height() > 24 ? figures : texts;
    // The two extra pixels leave a margin of about one on each side, matching the offset of 1 at
    // which the text is drawn.
    QImage scratch(int(metrics.horizontalAdvance(sample)) + 2, int(metrics.height()) + 2,
                   QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before painting.
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    painter.setFont(font);
    // drawText takes a point on the baseline, so the ascent is added to keep the top of the glyphs
    // inside the image.
    painter.drawText(QPointF(1, 1 + metrics.ascent()), sample);
}

QStringList reportTexts(const QWidget *root)
{
    QStringList out;
    // Searches children at every depth, hidden ones included. Text that widgets paint themselves,
    // such as the initials in a badge or the date chip, is not found this way.
    for (const QLabel *l : root->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            out << l->text();
    return out;
}
