#pragma once

#include "features/history/bill_search_service.h"

#include <QAbstractButton>
#include <QDate>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// One found bill: bill number, relative time, type, who or where, items, amount and a status
// pill, in seven columns. Its accessible name reads like "Bill ORD-250305-K7Q2A1-014, Table 5,
// ₹450, Open". Up and Down move between rows.
class BillSearchRow final : public QAbstractButton
{
    Q_OBJECT
public:
    BillSearchRow(BillSearchResult result, QDateTime now, QWidget *parent = nullptr);
    [[nodiscard]] const BillSearchResult &result() const { return m_result; }
    // The texts of the seven columns.
    [[nodiscard]] QStringList cells() const { return m_cells; }
    [[nodiscard]] QSize sizeHint() const override;

    [[nodiscard]] static QString whoOrWhere(const BillSearchResult &result);
    [[nodiscard]] static QString relativeTime(const QDateTime &time, const QDateTime &now);

signals:
    void moveFocus(int step);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    BillSearchResult m_result;
    QStringList m_cells;
};

// The bill search (Ctrl+K): finds running and closed bills by number, table, customer, phone,
// amount or item, narrowed by status, order type and date, sorted, with how many match and
// their total. A result opens from a click or Enter: the bill is read again first (a running
// one from the running orders, else the history; a closed one from the history, else the
// cached record), so a running bill settled meanwhile opens as a closed bill and one gone
// altogether says "Bill <id> is no longer open".
class ScaledBillSearchDialog final : public QWidget
{
    Q_OBJECT
public:
    enum class DateRangeOption
    {
        none,
        today,
        yesterday,
        last7,
        last30,
        last90,
        custom
    };

    using RangePicker = std::function<QCoro::Task<std::optional<std::pair<QDate, QDate>>>(
        QWidget *context, QDate first, QDate last, std::optional<std::pair<QDate, QDate>> initial)>;

    // Empty members: the process-wide search service and stores, a two-calendar range picker,
    // the clock; opening and notices do nothing until the home screen plugs them in.
    struct Dependencies
    {
        BillSearchService *service = nullptr;
        std::function<std::optional<RestaurantOrder>(const QString &id)> readRunning;
        std::function<std::optional<OrderRecord>(const QString &id)> readClosed;
        std::function<QCoro::Task<>(RestaurantOrder order)> openRunning;
        std::function<QCoro::Task<>(OrderRecord record)> openClosed;
        std::function<void(const QString &message)> notify;
        RangePicker pickRange;
        std::function<QDateTime()> now;
    };

    explicit ScaledBillSearchDialog(QWidget *parent = nullptr);
    explicit ScaledBillSearchDialog(Dependencies deps, QWidget *parent = nullptr);
    ~ScaledBillSearchDialog() override;

    using QWidget::show;
    // Starts a prime without waiting for it, opens the dialog over the context's window and
    // ends when it closes.
    static QCoro::Task<> show(QWidget *context);
    // What show() builds dialogs with (the home screen and tests).
    static void setDependencies(Dependencies deps);

    QCoro::Task<> selectRange(DateRangeOption option);
    QCoro::Task<> openResult(BillSearchResult result);
    void toggleStatus(BillSearchStatus status);
    void toggleType(OrderType type);
    void setSort(BillSearchSort sort);
    void clearFilters();

    [[nodiscard]] std::optional<BillSearchRange> effectiveRange() const;
    [[nodiscard]] bool showingDefault() const;
    [[nodiscard]] bool filtersActive() const;
    [[nodiscard]] bool historyReady() const { return m_historyReady; }
    [[nodiscard]] QString summaryText() const;
    [[nodiscard]] QString customLabel() const;
    [[nodiscard]] QList<BillSearchRow *> rows() const;
    [[nodiscard]] bool stillSearchingShown() const;
    // The empty state's title, "" while results are listed.
    [[nodiscard]] QString emptyTitle() const;
    [[nodiscard]] QLineEdit *searchField() const { return m_field; }
    [[nodiscard]] QAbstractButton *railRow(const QString &label) const;

signals:
    // After every rebuild of the results (tests wait on it).
    void resultsChanged();
    // The dialog wants to close (the shell closes it).
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void startPrime(std::optional<BillSearchRange> range);
    void updateRail();
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] BillSearchService &service() const;

    Dependencies m_deps;
    QString m_query;
    bool m_historyReady = false;
    QList<BillSearchStatus> m_statuses;
    QList<OrderType> m_types;
    DateRangeOption m_dateOption = DateRangeOption::none;
    std::optional<std::pair<QDate, QDate>> m_customRange;
    BillSearchSort m_sort = BillSearchSort::newest;
    quint64 m_primeGeneration = 0;

    QLineEdit *m_field;
    QLabel *m_summary;
    QPushButton *m_sortButton;
    QWidget *m_railClear;
    QList<std::pair<QString, QAbstractButton *>> m_railRows;
    QScrollArea *m_scroll;
    QWidget *m_rowsBox;
    QVBoxLayout *m_rowsLayout;
    QWidget *m_empty;
    QLabel *m_emptyTitle;
    QLabel *m_emptyText;
    QLabel *m_emptyIcon;
    QWidget *m_searching;
};
