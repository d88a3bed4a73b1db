#pragma once

#include "models/order_record.h"
#include "models/table_model.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class EmptyState;
class FlatIconButton;
class OrderCardList;
class OrderCardModel;
class OrderHistoryEvents;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QVariantAnimation;
class ScaledFilterToolbar;

// The History tab: the closed orders of the local history, newest first, 20 at a time as the
// list scrolls (or while the cards do not fill it), filtered in memory by a search over customer,
// phone, attendant and table, and over a range of business days by the date buttons. The cloud
// account's history of the period (other tills' bills among it) is pulled in whenever the screen
// is shown and on the refresh button. A card opens the past-order sheet, whose answer replaces the card's record.
//
// Each reload takes a new generation: the answer of an older reload, and of a load-more begun
// before the latest reload, is dropped, so the list always shows the latest reload followed by
// the pages loaded after it.
class OrdersHistoryScreen final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PageSize = 20;
    static constexpr int LoadMoreDistance = 200;
    static constexpr std::chrono::seconds PullWindow{7776000}; // 90 days

    using PageReader = std::function<QCoro::Task<QList<OrderRecord>>(
        std::optional<QDateTime> start, int page, int pageSize, std::optional<QDateTime> end)>;
    using Pull = std::function<QCoro::Task<>(QDateTime from, QDateTime to)>;
    using DetailsOpener =
        std::function<QCoro::Task<std::optional<OrderRecord>>(QWidget *context, OrderRecord)>;
    using DatePicker = std::function<QCoro::Task<std::optional<QDate>>(
        QWidget *context, QDate first, QDate initial, QDate last)>;

    // Empty members: the process-wide services (history store with cancelled orders, cloud
    // pull, past-order sheet, a calendar dialog, the table store, the settings' start hour,
    // the system clock, 400 ms debounces).
    struct Dependencies
    {
        PageReader readPage;
        Pull pull;
        DetailsOpener openDetails;
        DatePicker pickDate;
        std::function<QList<TableModel>()> tables;
        std::function<int()> startHour;
        std::function<QDateTime()> now;
        OrderHistoryEvents *events = nullptr;
        std::chrono::milliseconds debounce{400};
    };

    explicit OrdersHistoryScreen(int refreshCounter, QWidget *parent = nullptr);
    OrdersHistoryScreen(int refreshCounter, QWidget *parent, Dependencies deps);
    ~OrdersHistoryScreen() override;

    // The home screen's counter for this tab: a new value clears search and dates, scrolls to
    // the top and reloads.
    void setRefreshCounter(int counter);

    QCoro::Task<> refreshOrders();
    QCoro::Task<> loadMoreOrders();
    QCoro::Task<> handleManualRefresh();
    QCoro::Task<> autoRefreshFromRemote();
    QCoro::Task<> selectFromDate();
    QCoro::Task<> selectToDate();
    QCoro::Task<> showOrderDetails(OrderRecord record);
    void clearFilters();

    [[nodiscard]] std::optional<QDateTime> getStartOfDay(const std::optional<QDate> &day) const;
    [[nodiscard]] std::optional<QDateTime> getEndOfDay(const std::optional<QDate> &day) const;

    [[nodiscard]] const QList<OrderRecord> &loadedOrders() const { return m_loaded; }
    [[nodiscard]] const QList<OrderRecord> &shownOrders() const;
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isLoadingMore() const { return m_loadingMore; }
    // True while a load, a page more or a refresh runs, a check whether the list needs filling
    // is queued, or a reload waits for the typing or the history to stop changing.
    [[nodiscard]] bool isBusy() const;
    [[nodiscard]] bool hasMore() const { return m_hasMore; }
    [[nodiscard]] int currentPage() const { return m_currentPage; }
    [[nodiscard]] QString searchQuery() const { return m_query; }
    [[nodiscard]] std::optional<QDate> fromDate() const { return m_from; }
    [[nodiscard]] std::optional<QDate> toDate() const { return m_to; }
    [[nodiscard]] OrderCardList *cardList() const { return m_list; }
    [[nodiscard]] QLineEdit *searchField() const { return m_search; }
    [[nodiscard]] EmptyState *emptyState() const { return m_empty; }
    [[nodiscard]] ScaledFilterToolbar *filterToolbar() const { return m_toolbar; }
    [[nodiscard]] FlatIconButton *refreshButton() const { return m_refresh; }
    // What the body shows: "spinner", "cards" or "empty".
    [[nodiscard]] QString bodyShown() const;

signals:
    // After every change of the shown list (tests wait on it).
    void ordersChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onHistoryChanged();
    void onSearchChanged();
    void onScroll();
    void applySearchFilter();
    void sortOrdersByLatest();
    void refreshExternally();
    void updateView();
    void scheduleFill();
    void start(QCoro::Task<> task);
    void applyColors();
    [[nodiscard]] QDateTime now() const;

    Dependencies m_deps;
    int m_refreshCounter;

    std::optional<QDate> m_from;
    std::optional<QDate> m_to;
    QList<OrderRecord> m_loaded;
    QString m_query;
    bool m_loading = false;
    bool m_loadingMore = false;
    bool m_hasMore = true;
    bool m_pulling = false; // a pull of the account's history is on its way
    bool m_spinning = false;
    bool m_fillQueued = false;
    int m_currentPage = 0;
    quint64 m_generation = 0;

    QWidget *m_stripe = nullptr;
    QWidget *m_divider = nullptr;
    ScaledFilterToolbar *m_toolbar;
    QLineEdit *m_search;
    FlatIconButton *m_refresh;
    QStackedWidget *m_body;
    QLabel *m_spinner;
    OrderCardModel *m_model;
    OrderCardList *m_list;
    EmptyState *m_empty;
    QLabel *m_moreRow;
    QTimer *m_searchTimer;
    QTimer *m_historyTimer;
    QVariantAnimation *m_refreshSpin;
};

// The from/to date buttons and, while a date is set, the red "Clear" button; on one row above
// 900 wide, wrapped below.
class ScaledFilterToolbar final : public QWidget
{
    Q_OBJECT
public:
    explicit ScaledFilterToolbar(QWidget *parent = nullptr);
    void setDates(const std::optional<QDate> &from, const std::optional<QDate> &to);
    [[nodiscard]] QWidget *fromButton() const { return m_fromButton; }
    [[nodiscard]] QWidget *toButton() const { return m_toButton; }
    [[nodiscard]] QWidget *clearButton() const { return m_clearButton; }
    [[nodiscard]] QString fromText() const;
    [[nodiscard]] QString toText() const;

signals:
    void fromClicked();
    void toClicked();
    void clearClicked();

private:
    QWidget *m_fromButton;
    QWidget *m_toButton;
    QWidget *m_clearButton;
};
