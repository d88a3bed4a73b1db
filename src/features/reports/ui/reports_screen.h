#pragma once

#include "features/history/history_range_reader.h"
#include "features/reports/report_figures.h"
#include "features/reports/report_period.h"
#include "models/order_record.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class DateChip;
class EmptyState;
class FlatLoaderButton;
class OrderHistoryEvents;
class QAbstractButton;
class QBoxLayout;
class QGridLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;

// The report body: KPI row, trend, order types and top items in the main column; payments,
// peak hours, staff, upselling, discounts and (with voided orders) the void card beside it from
// 960 wide, below it when narrower.
//
// The KPI row comes with the body; the other cards follow one at a time, those at the top first,
// each put in, laid out and painted in turns of the event loop of their own: what is visible is
// painted first, and no turn holds the UI thread for longer than a frame.
class ReportBody final : public QWidget
{
    Q_OBJECT
public:
    explicit ReportBody(const ReportFigures &figures, QWidget *parent = nullptr);

    // False while cards are still to come, or the last of them are still to be painted.
    [[nodiscard]] bool isComplete() const { return m_complete; }
    // Until the last card is in, the body stays taller than `height` (the view it scrolls in):
    // the scroll bar takes its place at once, while only the KPI row is in view, not when a card
    // pushes the report past the view's foot and everything in view is laid out and painted
    // again narrower.
    void holdTallerThan(int height);

signals:
    void completed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void addNextCards();
    void awaitPaint();
    void painted();
    void finish();

    QBoxLayout *m_columns;
    QBoxLayout *m_kpiRow;
    QBoxLayout *m_main;
    QBoxLayout *m_side;
    ReportFigures m_figures;
    QTimer *m_paintWait;
    std::vector<std::function<void()>> m_steps;
    std::size_t m_next = 0;
    bool m_awaitingPaint = false; // a card is in and laid out, its paint is to come
    bool m_complete = false;
};

// The Reports tab: the sales figures of one period (a business-day preset or a custom range of
// calendar days) as cards and charts, exported as a PDF sales report. The cloud account's
// orders of the period are pulled in when the screen is first shown and on every new refresh
// token; history changes reload it after 400 ms.
//
// Every load takes a new generation number; a load that a newer one has superseded drops its
// answer, so quick chip clicks never show another period's figures.
class ReportsScreen final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PageSize = 200;
    static constexpr int MaxOrders = 5000;

    using PageReader = std::function<QCoro::Task<QList<OrderRecord>>(
        QDateTime start, int page, int pageSize, std::optional<QDateTime> end)>;
    using VoidedReader = std::function<QCoro::Task<QList<OrderRecord>>(
        QDateTime start, std::optional<QDateTime> end)>;
    // The whole period at once (the bills and the voided ones), reporting the bills read so far.
    using PeriodReader = std::function<QCoro::Task<PeriodOrders>(
        QDateTime start, std::optional<QDateTime> end, HistoryRangeReader::Progress progress)>;
    using Pull = std::function<QCoro::Task<>(QDateTime from, QDateTime to)>;
    using DatePicker = std::function<QCoro::Task<std::optional<QDate>>(
        QWidget *context, QDate first, QDate initial, QDate last)>;
    using PdfBuilder = std::function<QCoro::Task<QByteArray>(
        QList<OrderRecord> orders, QString periodLabel, QList<OrderRecord> voided)>;
    // The save-file dialog: the chosen path, or nothing when cancelled.
    using SavePathChooser =
        std::function<QCoro::Task<std::optional<QString>>(QWidget *context, QString suggested)>;
    using FileWriter = std::function<void(const QString &path, const QByteArray &bytes)>;

    // Empty members: the process-wide history store (read off the UI thread unless readPage
    // or readVoided is given, in which case the period is read through them), the cloud pull of
    // every page of the period, a calendar dialog, the PDF sales report, the system save dialog,
    // an atomic file write, the settings' start hour, the system clock, a 400 ms debounce.
    struct Dependencies
    {
        PageReader readPage;
        VoidedReader readVoided;
        PeriodReader readPeriod;
        Pull pull;
        DatePicker pickDate;
        PdfBuilder buildPdf;
        SavePathChooser chooseSavePath;
        FileWriter writeFile;
        std::function<int()> startHour;
        std::function<QDateTime()> now;
        OrderHistoryEvents *events = nullptr;
        std::chrono::milliseconds debounce{400};
    };

    explicit ReportsScreen(int refreshToken, QWidget *parent = nullptr);
    ReportsScreen(int refreshToken, QWidget *parent, Dependencies deps);
    ~ReportsScreen() override;

    void setRefreshToken(int token);

    [[nodiscard]] ReportPeriod rangeFor(ReportRangePreset preset) const;
    [[nodiscard]] QString periodLabel() const;
    [[nodiscard]] QString generateSafeFileName() const;

    QCoro::Task<> load();
    QCoro::Task<QList<OrderRecord>> fetchAllOrders(QDateTime start, std::optional<QDateTime> end);
    QCoro::Task<> autoRefreshFromRemote();
    QCoro::Task<> selectPreset(ReportRangePreset preset);
    QCoro::Task<> pickFrom();
    QCoro::Task<> pickTo();
    QCoro::Task<> exportToPdf();
    QCoro::Task<> handlePdfDownload(QByteArray bytes, QString fileName);

    [[nodiscard]] ReportRangePreset preset() const { return m_preset; }
    [[nodiscard]] QDate fromDate() const { return m_fromDate; }
    [[nodiscard]] std::optional<QDate> toDate() const { return m_toDate; }
    [[nodiscard]] const QList<OrderRecord> &orders() const { return m_orders; }
    [[nodiscard]] const QList<OrderRecord> &voidedOrders() const { return m_voided; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isExporting() const { return m_exporting; }
    // True until the first load has started, and while a pull, a load or an export runs, a
    // reload waits for the history to stop changing or the report's cards are being added.
    [[nodiscard]] bool isBusy() const;
    // "spinner", "empty", "building" (the report's cards still being added) or "report".
    [[nodiscard]] QString bodyShown() const;
    [[nodiscard]] QAbstractButton *chip(ReportRangePreset preset) const;
    [[nodiscard]] FlatLoaderButton *exportButton() const { return m_export; }
    [[nodiscard]] DateChip *fromChip() const { return m_fromChip; }
    [[nodiscard]] DateChip *toChip() const { return m_toChip; }
    // Null until an empty period has been shown.
    [[nodiscard]] EmptyState *emptyState() const { return m_empty; }
    [[nodiscard]] ReportBody *reportBody() const { return m_body; }

signals:
    // After every change of what the body shows (tests wait on it).
    void reportChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onHistoryChanged();
    void updateView();
    void arrangeHeader();
    void applyColors();
    void start(QCoro::Task<> task);
    // One of the body's fonts a turn, until all are loaded.
    void loadNextFont();
    [[nodiscard]] QDateTime now() const;

    Dependencies m_deps;
    int m_refreshToken;
    ReportRangePreset m_preset = ReportRangePreset::month;
    QDate m_fromDate;
    std::optional<QDate> m_toDate;
    QList<OrderRecord> m_orders;
    QList<OrderRecord> m_voided;
    ReportFigures m_figures; // of m_orders and m_voided
    bool m_loading = false;
    bool m_exporting = false;
    int m_pulls = 0; // cloud pulls under way
    bool m_wide = true;
    quint64 m_generation = 0;
    bool m_bodyStale = true;

    QWidget *m_header;
    QWidget *m_stripe;
    QWidget *m_title;
    QWidget *m_chips;
    QList<QAbstractButton *> m_chipButtons;
    FlatLoaderButton *m_export;
    QGridLayout *m_headerGrid;
    QWidget *m_dateRow;
    DateChip *m_fromChip;
    DateChip *m_toChip;
    QStackedWidget *m_stack;
    QLabel *m_spinner;
    QScrollArea *m_scroll;
    QWidget *m_content;
    EmptyState *m_empty = nullptr;
    ReportBody *m_body = nullptr;
    QTimer *m_historyTimer;
    QList<QFont> m_fontsToLoad;
};
