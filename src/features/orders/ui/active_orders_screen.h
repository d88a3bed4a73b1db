#pragma once

#include "features/orders/ui/active_orders_screen_state.h"
#include "features/orders/ui/board_order_inputs.h"
#include "models/app_settings.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class BoardChip;
class FlatDialogButton;
class KitButton;
class LedgerStatStrip;
class DocketOrderTile;
class OrderLedgerRow;
class OrderRepository;
class QHBoxLayout;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class ScaledEmptyState;
class StageColumn;
class StatsPillView;

// What the board needs; an unset member means the process-wide service or a real timer.
struct ActiveOrdersDependencies
{
    OrderRepository *orders = nullptr;
    std::function<AppSettings()> settings{}; // the settings snapshot
    std::function<QDateTime()> now{};        // local
    // Starts the one-second repaint for the owner; default: a QTimer of the owner.
    std::function<void(QObject *owner, std::function<void()> tick)> startTicker{};
    // Runs fn once after ms unless the answered canceller runs first; default: a QTimer.
    std::function<std::function<void()>(QObject *owner, int ms, std::function<void()> fn)>
        schedule{};
    // Opens the order in billing (the home screen's billing path).
    std::function<void(const RestaurantOrder &)> openOrder{};
    BoardOrderActionRunner *actions = nullptr; // default: BoardOrderActionRunner::current()
};

// The Active Orders tab: every running order still in play by stage (NEW, PREPARING, READY,
// COMPLETED), with a live search, an order-type filter, the stats pill, and three layouts: the
// ledger (default when 1024 wide or more), the classic board of four columns, and the narrow
// board of one stage at a time. Redraws on every change of the running-order store; tiles and
// rows are updated in place and built only for a new order id and status, and only those whose
// order changed take new inputs. The one-second tick reads nothing: it moves the shown elapsed
// times and the strip's clock figures, and redraws only when an order crosses the overdue mark
// (overdue orders go first).
class ActiveOrdersScreen final : public QWidget
{
    Q_OBJECT
public:
    enum class View
    {
        noOrders,
        noMatches,
        ledger,
        classic,
        narrow
    };

    explicit ActiveOrdersScreen(ActiveOrdersDependencies deps = {}, QWidget *parent = nullptr);
    ~ActiveOrdersScreen() override;

    // The home screen's inputs: a changed refresh token clears the search, reads the settings
    // again, shows and flashes the highlight column; an unchanged one does nothing.
    void setInputs(int refreshToken, int highlightColumn);

    void redraw();
    void flashHighlight(int column);

    // What is shown (tests).
    [[nodiscard]] View view() const { return m_view; }
    [[nodiscard]] QLineEdit *searchField() const { return m_search; }
    [[nodiscard]] KitButton *chip(const QString &label) const;
    [[nodiscard]] bool isChipSelected(const QString &label) const;
    [[nodiscard]] std::optional<OrderType> typeFilter() const { return m_filter; }
    [[nodiscard]] FlatDialogButton *viewToggle() const { return m_toggle; }
    [[nodiscard]] bool isLedger() const { return m_ledger; }
    [[nodiscard]] bool showsStatsPill() const;
    [[nodiscard]] ActiveOrdersScreenState::StatsPill statsPill() const { return m_pill; }
    [[nodiscard]] QStringList statStripTexts() const; // label, value pairs
    [[nodiscard]] int highlightedStage() const { return m_highlight; }
    [[nodiscard]] int narrowStage() const { return m_narrowStage; }
    void selectNarrowStage(int stage);
    [[nodiscard]] ScaledEmptyState *emptyState() const { return m_empty; }
    // Tiles of a stage column in the shown board (classic: that column; narrow: the selected).
    [[nodiscard]] QList<DocketOrderTile *> tiles(int stage) const;
    [[nodiscard]] QList<OrderLedgerRow *> rows() const;
    [[nodiscard]] QStringList ledgerSections() const; // "READY 2", ...
    [[nodiscard]] StageColumn *column(int stage) const;
    // The column shown for a stage: flashed, and the title of its compact empty state.
    [[nodiscard]] bool isColumnHighlighted(int stage) const;
    [[nodiscard]] QString columnEmptyTitle(int stage) const;
    [[nodiscard]] int redrawCount() const { return m_redraws; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildHeader();
    void arrangeHeader(bool wide);
    // How wide the board must be for its header in one row, every control whole.
    [[nodiscard]] int oneRowHeaderWidth() const;
    void setFilter(std::optional<OrderType> filter);
    void tick();
    void moveClock(qint64 atMs);
    void updateLedger(const ActiveOrdersScreenState::Stages &stages, const QDateTime &now);
    void updateColumns(const ActiveOrdersScreenState::Stages &stages, const QDateTime &now,
                       bool narrow);
    [[nodiscard]] BoardOrderInputs inputsFor(int stage, int position, const RestaurantOrder &order);
    [[nodiscard]] QDateTime now() const;

    ActiveOrdersDependencies m_deps;
    AppSettings m_settings;
    std::optional<int> m_token;
    bool m_ledger = true;
    std::optional<OrderType> m_filter;
    int m_highlight = -1;
    std::function<void()> m_cancelFlash;
    int m_narrowStage = 0;
    View m_view = View::noOrders;
    bool m_wide = true;
    bool m_oneRowHeader = true;
    bool m_dirty = true;
    int m_redraws = 0;
    ActiveOrdersScreenState::StatsPill m_pill;
    // As last drawn: the shown orders by stage, the strip's figures, the clock they were drawn
    // at, and when the next of them turns overdue.
    ActiveOrdersScreenState::CreationTimes m_created;
    ActiveOrdersScreenState::StatStrip m_stripFigures;
    qint64 m_clockAt = 0;
    std::optional<qint64> m_nextOverdue;

    QVBoxLayout *m_headerRows = nullptr;
    QHBoxLayout *m_rowOne = nullptr;
    QHBoxLayout *m_rowTwo = nullptr;
    QWidget *m_titleBlock = nullptr;
    QLineEdit *m_search = nullptr;
    QList<BoardChip *> m_chips;
    QWidget *m_pillDivider = nullptr;
    StatsPillView *m_pillView = nullptr;
    FlatDialogButton *m_toggle = nullptr;

    QStackedWidget *m_body = nullptr;
    QWidget *m_emptyPage = nullptr;
    ScaledEmptyState *m_empty = nullptr;
    // Ledger
    QWidget *m_ledgerPage = nullptr;
    QVBoxLayout *m_ledgerList = nullptr;
    LedgerStatStrip *m_strip = nullptr;
    QWidget *m_ledgerHeader = nullptr;
    std::array<QWidget *, 4> m_sections{};
    QHash<QString, OrderLedgerRow *> m_rows;
    QList<QWidget *> m_ledgerSequence;
    // Classic and narrow boards
    QWidget *m_classicPage = nullptr;
    std::array<StageColumn *, 4> m_columns{};
    QWidget *m_narrowPage = nullptr;
    QList<BoardChip *> m_stageSelectors;
    StageColumn *m_narrowColumn = nullptr;
};
