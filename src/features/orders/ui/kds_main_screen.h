#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"
#include "features/orders/ui/active_orders_screen_state.h"
#include "models/app_settings.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class ActiveOrderActions;
class FlatDialogButton;
class OrderRepository;
class OrderService;
class OrderTile;
class QLabel;
class QScrollArea;
class QStackedWidget;
class ScaledEmptyState;

// What the kitchen display needs; an unset member means the process-wide service or the real
// timer, sound and program.
struct KdsDependencies
{
    OrderRepository *orders = nullptr;
    OrderService *orderService = nullptr;
    std::function<AppSettings()> settings{};
    std::function<QDateTime()> now{}; // local
    // Starts the one-second tick for the owner; default: a QTimer of the owner.
    std::function<void(QObject *owner, std::function<void()> tick)> startTicker{};
    // The system's alert sound; default: QApplication::beep.
    std::function<void()> alert{};
    // The separate kitchen display program; default: KitchenDisplayLauncher.
    std::function<bool()> isKitchenDisplayAvailable{};
    std::function<QCoro::Task<>()> launchKitchenDisplay{};
    // The catalogue's name of a product (empty when unknown); default: the product service.
    std::function<QString(const QString &productId)> productName{};
    // The employee PIN prompt; default: EmployeePinDialog::show.
    std::function<QCoro::Task<bool>(QWidget *screen, QString reason)> employeePin{};
};

// Cards keep their own heights and read in the order they are given, column by column: a column
// takes cards until the next would pass the page's height, then the next column starts; when
// every column of a band is full, a new band starts under it. A new card therefore never moves
// another, and a card that leaves moves only those after it, each back into the place that
// opened up (never to a later column).
class MasonryGrid final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int columnWidth = 340;
    static constexpr int maxColumns = 5;
    static constexpr int gap = 12;

    explicit MasonryGrid(QWidget *parent = nullptr);

    // floor(width / 340), at least 1 and at most 5.
    [[nodiscard]] static int columnsFor(int width);

    void setCards(const QList<QWidget *> &cards);
    // The height a column fills before the next one starts: the visible height of the page.
    void setPageHeight(int height);
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] int columnOf(QWidget *card) const { return m_placed.value(card, {-1, -1}).x(); }
    [[nodiscard]] int bandOf(QWidget *card) const { return m_placed.value(card, {-1, -1}).y(); }
    void relayout();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QWidget *> m_cards;
    QHash<QWidget *, QPoint> m_placed; // column, band
    int m_columns = 1;
    int m_laidOutWidth = -1;
    int m_pageHeight = 0;
};

// "Open Kitchen Display in its own window": a small bordered box with the window-and-arrow icon;
// the accent look under the pointer; a spinner while a start is under way ("Preparing Kitchen
// Display…"; clicks then do nothing). A push button for the keyboard and screen readers.
class OpenKitchenDisplayButton final : public KitButton
{
    Q_OBJECT
public:
    explicit OpenKitchenDisplayButton(QWidget *parent = nullptr);

    void setLaunching(bool launching);
    [[nodiscard]] bool isLaunching() const { return m_launching; }
    [[nodiscard]] bool isInteractive() const override { return !m_launching && isEnabled(); }
    [[nodiscard]] bool isBusy() const override { return m_launching; }
    [[nodiscard]] QSize sizeHint() const override { return {38, 38}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    bool m_launching = false;
    Transition<AnimatedReal> m_hover; // 0 at rest, 1 under the pointer
};

// The Kitchen tab: "Kitchen View" (preparing orders) and "Ready View" (ready orders) as cards in
// a masonry grid, oldest first, each with the kitchen's next step. Rebuilt on every change of the
// running-order store; a once-a-second tick moves only the elapsed times and the overdue look.
// A new order reaching Kitchen View after the first build sounds the alert once per build.
// Each ticket keeps one number while it is on the display, the one its printed KOT carries.
class KDSMainScreen final : public QWidget
{
    Q_OBJECT
public:
    explicit KDSMainScreen(KdsDependencies deps = {}, QWidget *parent = nullptr);
    ~KDSMainScreen() override;

    enum Page
    {
        kitchenView = 0,
        readyView = 1
    };

    void selectPage(int page);
    [[nodiscard]] int currentPage() const;
    void rebuild();
    void tick();
    QCoro::Task<> openKitchenDisplay();
    QCoro::Task<> handleCancel(RestaurantOrder order);

    // The figures the details sheet shows: the board's bill of the order with the settings' GST.
    [[nodiscard]] static OrderTotals calculateTotals(const RestaurantOrder &order,
                                                     const AppSettings &settings);
    [[nodiscard]] QString actorName() const;

    // What is shown (tests).
    [[nodiscard]] QList<OrderTile *> cards(int page) const;
    [[nodiscard]] MasonryGrid *grid(int page) const { return m_grids[page]; }
    [[nodiscard]] ScaledEmptyState *emptyState(int page) const { return m_empty[page]; }
    [[nodiscard]] bool showsEmptyState(int page) const;
    [[nodiscard]] OpenKitchenDisplayButton *openButton() const { return m_open; }
    [[nodiscard]] KitButton *tabButton(int page) const { return m_tabs[page]; }
    [[nodiscard]] bool isLaunching() const { return m_launching; }
    [[nodiscard]] int buildCount() const { return m_builds; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildGrid(int page, const QList<RestaurantOrder> &list);
    // The ticket numbers of the orders on both pages, given in arrival order.
    void numberTickets(const QList<RestaurantOrder> &shown);
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] AppSettings settings() const;
    [[nodiscard]] OrderRepository &orders() const;
    [[nodiscard]] OrderService &orderService() const;

    KdsDependencies m_deps;
    std::unique_ptr<ActiveOrderActions> m_cancelFlow;
    QSet<QString> m_seenOrderIds;
    bool m_firstBuild = false;
    bool m_available = false;
    bool m_launching = false;
    int m_builds = 0;
    QPointer<OpenKitchenDisplayButton> m_open;
    KitButton *m_tabs[2] = {};
    QStackedWidget *m_pages = nullptr;
    QScrollArea *m_scroll[2] = {};
    MasonryGrid *m_grids[2] = {};
    ScaledEmptyState *m_empty[2] = {};
    QHash<QString, OrderTile *> m_cards[2];
    QList<OrderTile *> m_shown[2]; // in arrival order
    // Numbers given to tickets whose order id carries none, kept while they are shown.
    QHash<QString, int> m_givenNumbers;
    QHash<QString, QString> m_numbers; // every shown ticket's number
    QHash<QString, int> m_numberUses;  // how many shown tickets have each number
    int m_lastGivenNumber = 0;
};
