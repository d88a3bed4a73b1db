#pragma once

#include "core/theme/app_semantic_colors.h"
#include "design/icons/app_icons.h"
#include "features/reports/report_formats.h"
#include "features/reports/report_service.h"
#include "models/order_record.h"

#include <QAbstractButton>
#include <QDate>
#include <QFrame>
#include <QList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class ThemedLabel;
class QBarSet;
class QVBoxLayout;

// The frame of every report card: an icon badge in the accent colour, the bold title, an
// optional trailing element at the right end, then the content.
class ReportSectionCard : public QFrame
{
    Q_OBJECT
public:
    static constexpr int InnerSpacing = 14;

    ReportSectionCard(AppIcon icon, const QString &title, QWidget *content,
                      QWidget *trailing = nullptr, QWidget *parent = nullptr);
    [[nodiscard]] QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
};

// The muted line a card shows when it has nothing to show.
class ReportEmptyLine final : public QWidget
{
    Q_OBJECT
public:
    explicit ReportEmptyLine(const QString &message, QWidget *parent = nullptr);
    [[nodiscard]] QString message() const { return m_message; }

private:
    QString m_message;
};

// "Daily Revenue Trend": one bar per local date with orders (sum of final totals), dates
// ascending, evenly spaced; the value axis runs to 1.05 × the largest day. No card at all
// when there is no day.
class SalesTrendChart final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ChartHeight = 255;

    explicit SalesTrendChart(const QList<OrderRecord> &orders, QWidget *parent = nullptr);
    // From the days' revenue as dailyRevenue gives it (the parent is required: `{}` alone reads
    // as no orders).
    SalesTrendChart(QList<std::pair<QDate, double>> buckets, QWidget *parent);

    [[nodiscard]] static QList<std::pair<QDate, double>> dailyRevenue(const QList<OrderRecord> &orders);
    // The bottom labels, bar by bar ("4/12"); empty outside the bars.
    [[nodiscard]] QString axisLabel(int position) const;
    [[nodiscard]] const QList<std::pair<QDate, double>> &buckets() const { return m_buckets; }
    [[nodiscard]] double axisMax() const { return m_axisMax; }
    // The tooltip of a bar ("₹1250").
    [[nodiscard]] QString barTooltip(int index) const;

private:
    QList<std::pair<QDate, double>> m_buckets;
    double m_axisMax = 0.0;
};

// "Peak Hours": 24 bars for the hours 0..23, each its share of the busiest hour (at least a 3 %
// stub), the busiest hours in full accent; the earliest busiest hour named as "9AM peak".
class PeakHoursChart final : public QWidget
{
    Q_OBJECT
public:
    explicit PeakHoursChart(const std::array<int, 24> &counts, QWidget *parent = nullptr);

    [[nodiscard]] static QString hourLabel(int hour);
    [[nodiscard]] QString trailingText() const; // "" without a peak
    [[nodiscard]] QString barTooltip(int hour) const; // "1PM: 0 orders"
    [[nodiscard]] double barFraction(int hour) const;
    [[nodiscard]] bool barIsPeak(int hour) const;
    [[nodiscard]] bool hasStrip() const { return m_total > 0; }

private:
    std::array<int, 24> m_counts{};
    int m_total = 0;
    int m_max = 0;
};

// The "From" / "To" field of the custom range: calendar badge, label over the date ("05 Dec
// 2025", or "Select date"), a down arrow.
class DateChip final : public QAbstractButton
{
    Q_OBJECT
public:
    DateChip(const QString &label, QWidget *parent = nullptr);
    void setDate(const std::optional<QDate> &date);
    [[nodiscard]] QString valueText() const { return m_value; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_value;
};

// --- breakdown cards ---------------------------------------------------------------------------

// The four order types as tiles, always in the order dine-in, takeaway, delivery, room service.
class OrderTypeBreakdown final : public ReportSectionCard
{
    Q_OBJECT
public:
    explicit OrderTypeBreakdown(const FirstSeenMap<OrderType, OrderTypeStat> &types,
                                QWidget *parent = nullptr);
};

// One row per method paid with, largest amount first, with its share and a bar.
class PaymentMethodBreakdown final : public ReportSectionCard
{
    Q_OBJECT
public:
    explicit PaymentMethodBreakdown(const FirstSeenMap<PaymentMethod, double> &methods,
                                    QWidget *parent = nullptr);
    [[nodiscard]] QList<double> barFractions() const { return m_fractions; }

private:
    QList<double> m_fractions;
};

class TopItemsCard final : public ReportSectionCard
{
    Q_OBJECT
public:
    explicit TopItemsCard(const QList<ItemSalesStat> &items, QWidget *parent = nullptr);
    [[nodiscard]] QList<double> barFractions() const { return m_fractions; }

private:
    QList<double> m_fractions;
};

class StaffPerformanceTable final : public ReportSectionCard
{
    Q_OBJECT
public:
    explicit StaffPerformanceTable(const QList<StaffSalesStat> &rows, QWidget *parent = nullptr);
    [[nodiscard]] static QString initials(const QString &name);
};

class UpsellPerformanceCard final : public ReportSectionCard
{
    Q_OBJECT
public:
    explicit UpsellPerformanceCard(const QList<UpsellStat> &rows, QWidget *parent = nullptr);
    [[nodiscard]] static QString initials(const QString &name);
};

// A tile of the discount card: label, value in its colour, optional caption.
class Stat final : public QWidget
{
    Q_OBJECT
public:
    using ColorRole = QColor AppSemanticColors::*;
    Stat(const QString &label, const QString &value, const std::optional<QString> &caption,
         ColorRole color, QWidget *parent = nullptr);
};

class DiscountServiceSummary final : public ReportSectionCard
{
    Q_OBJECT
public:
    DiscountServiceSummary(double discountTotal, double discountShareOfGross, int discountedOrders,
                           double serviceChargeTotal, int serviceChargeOrders,
                           double averageServiceChargePercent, QWidget *parent = nullptr);
};

// The voided orders of the period: how many, their total "excluded from totals", and the first
// four reasons as chips. Draws nothing for an empty list.
class VoidSummaryCard final : public ReportSectionCard
{
    Q_OBJECT
public:
    explicit VoidSummaryCard(const QList<OrderRecord> &voided, QWidget *parent = nullptr);
    // From their count, their final totals and ReportFormats::voidReasons.
    VoidSummaryCard(int count, double total, const QList<ReportFormats::ReasonCount> &reasons,
                    QWidget *parent = nullptr);
};

// The fonts the report body and its cards draw their texts in (the theme's family in every size
// and weight they use). The first text drawn in a font loads it, which takes a few milliseconds:
// loading them while the period is read keeps that out of the turns that add the cards.
[[nodiscard]] QList<QFont> reportFonts();
// Loads one of them on this thread, its digits and letters measured and drawn once.
void loadReportFont(const QFont &font);

// Every text a report widget shows in its labels, top to bottom (tests and screenshots).
[[nodiscard]] QStringList reportTexts(const QWidget *root);
