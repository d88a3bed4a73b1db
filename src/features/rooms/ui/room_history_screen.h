#pragma once

#include "features/rooms/room_history_rows.h"
#include "features/rooms/ui/room_date_range_dialog.h"
#include "features/rooms/ui/room_screen_services.h"
#include "features/rooms/ui/room_search_field.h"

#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>
#include <QStyledItemDelegate>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class ClearFiltersButton;
class FilterIconButton;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class RoomIconButton;
class ThemedLabel;

// The stays that pass the filters, as ledger rows.
class HistoryLedgerModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the stays; the heights measured for the previous ones are dropped.
    void setRows(const QList<RoomHistoryRow> *rows);
    // The stays that pass the filters, as indexes into the rows.
    void setShown(QList<int> shown);
    [[nodiscard]] const RoomHistoryRow &rowAt(int index) const;
    // A shown row's height with the GUEST column `guestWidth` wide. Measured once per stay and
    // width: every keystroke in the search lays out all the shown rows again, and measuring the
    // wrapped lines of thousands of stays each time takes longer than a frame.
    [[nodiscard]] int rowHeight(int index, int guestWidth) const;
    // Drops the measured heights and lays the rows out again (the theme's fonts changed).
    void forgetHeights();
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    const QList<RoomHistoryRow> *m_rows = nullptr;
    QList<int> m_shown;
    // Per GUEST width (those with and without the scroll bar), per stay of m_rows; 0: not
    // measured yet.
    mutable QHash<int, QList<int>> m_heights;
};

// Draws one ledger row in the header's fixed columns; a row under the pointer is highlighted.
class HistoryLedgerRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const override;
};

// The stay history: the account's stays as the cloud keeps them, one ledger row each, with a
// search box and a date-range filter. Reads only; a row opens that stay's orders read-only.
// Rows take focus in the ledger (Tab, arrows) and Enter opens one.
class RoomHistoryScreen final : public QWidget
{
    Q_OBJECT
public:
    // Column widths before the interface scale; GUEST takes the rest.
    static constexpr int RoomWidth = 60;
    static constexpr int NightsWidth = 60;
    static constexpr int CheckInWidth = 195;
    static constexpr int CheckOutWidth = 195;
    static constexpr int RateWidth = 84;
    static constexpr int TotalWidth = 100;
    static constexpr int OrdersWidth = 70;

    explicit RoomHistoryScreen(RoomScreenServices services = {}, QWidget *parent = nullptr);

    // Pushes the page onto the page stack that holds `from` (the Rooms tab's).
    static RoomHistoryScreen *open(QWidget *from, RoomScreenServices services = {});

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] std::optional<QString> errorMessage() const { return m_errorMessage; }
    [[nodiscard]] bool hasActiveFilters() const;
    [[nodiscard]] QString searchText() const { return m_searchText; }
    [[nodiscard]] std::optional<RoomDateRange> dateRange() const { return m_dateRange; }
    // The rows that pass the filters, in the order the account sent them.
    [[nodiscard]] QList<RoomHistoryRow> shownRows() const;
    // "<n> RECORDS", or "" while loading or failed.
    [[nodiscard]] QString countText() const;
    // The centred message ("No room history", "No records match your filters.", the error), or "".
    [[nodiscard]] QString bodyMessage() const;
    [[nodiscard]] bool filterBarShown() const;
    [[nodiscard]] QLineEdit *searchField() const { return m_search; }
    [[nodiscard]] FilterIconButton *dateButton() const { return m_dateButton; }
    [[nodiscard]] ClearFiltersButton *clearFiltersButton() const { return m_clear; }
    [[nodiscard]] QAbstractButton *retryButton() const;
    [[nodiscard]] RoomIconButton *refreshButton() const { return m_refresh; }
    [[nodiscard]] QListView *ledger() const { return m_ledger; }

    QCoro::Task<> load();
    QCoro::Task<> pickDateRange();
    void setDateRange(std::optional<RoomDateRange> range);
    void clearFilters();
    // Opens the stay of a shown row (its index among the shown rows), when it can be opened.
    void openRow(int shownIndex);

signals:
    void loadFinished();

private:
    void applyFilters();
    void refresh();
    void startLoad();

    RoomScreenServices m_services;
    bool m_loading = true;
    std::optional<QString> m_errorMessage;
    QList<QJsonObject> m_bookings;
    QList<RoomHistoryRow> m_rows;
    QList<int> m_shown;
    QString m_searchText;
    std::optional<RoomDateRange> m_dateRange;
    quint64 m_loadNumber = 0;

    QLabel *m_count;
    RoomIconButton *m_refresh;
    QWidget *m_filterBar;
    RoomSearchField *m_search;
    QAction *m_clearSearch;
    FilterIconButton *m_dateButton;
    ClearFiltersButton *m_clear;
    QStackedWidget *m_body;
    QWidget *m_spinnerPage;
    QWidget *m_messagePage;
    ThemedLabel *m_message;
    QWidget *m_errorIcon;
    QWidget *m_emptyIcon;
    QAbstractButton *m_retry;
    QWidget *m_ledgerPage;
    QListView *m_ledger;
    HistoryLedgerModel *m_model;
};
