#pragma once

#include "features/orders/ui/active_orders_screen_state.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class FlatDialogButton;
class FlatIconButton;
class QLabel;
class QVBoxLayout;

// What one kitchen card is given.
struct KitchenCardInputs
{
    RestaurantOrder order;
    QString ticketNumber =
        QStringLiteral("1"); // shown as "KOT #<n>" ("A-12"); kept while the ticket is shown
    // Another ticket on the display has the same number (tills count their orders apart):
    // screen readers then hear the order id after it.
    bool numberShared = false;
    OrderTotals totals; // only the details sheet shows them
    bool gstEnabled = false;
    double gstRate = 0.0;
    QString primaryLabel; // "Mark Ready", "Serve Order", "Complete Order", "Dispatch Order"
    std::function<void()> primaryAction;
    std::function<void()> cancelAction;
    // The catalogue's name of a product: a dish taken off the bill whole is named by it.
    std::function<QString(const QString &productId)> productName;
};

// A dish the kitchen was sent units of that were taken off the bill since.
struct ReducedDish
{
    QString kind;        // as LineUnits counts it
    qint64 takenOff = 0; // sent units taken off
    qsizetype line = -1; // the last line of it the kitchen has, -1 when none is left
};

// One dish of an order as the kitchen reads it: every line of the same dish (as the bill counts
// dishes) in one row, whatever kitchen ticket each came on.
struct KitchenDish
{
    CartItem line;                    // the dish's first line, its units and sent units summed
    QList<qsizetype> positions;       // where its lines stand in the order, oldest first
    double amount = 0;                // what its lines come to
    int addedUnits = 0;               // sent units that reached the kitchen on a later ticket
    std::optional<QDateTime> addedAt; // when the longest-waiting of those was sent

    [[nodiscard]] bool isAdded() const { return addedUnits > 0; }
    // Every unit the kitchen has of it came later: the count before the name says how many.
    [[nodiscard]] bool isWhollyAdded() const { return addedUnits >= line.printedQty; }
};

// One order on the kitchen display: who it is for, its elapsed time and type, a four-dot
// progress line with its status, up to five lines with their add-ons and notes, the rider of a
// delivery, the comments, and the kitchen's next step as one wide button. No prices. Its height
// follows its content; the clock moves only the elapsed chip, the overdue look and the timers of
// added lines (setNow). A line added after the kitchen got the ticket carries an "ADDED" tag
// with its own timer until the kitchen marks the ticket ready; added lines are never hidden
// under the "more" line.
class OrderTile final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxLines = 5;

    explicit OrderTile(KitchenCardInputs inputs, const QDateTime &now, QWidget *parent = nullptr);

    [[nodiscard]] const KitchenCardInputs &inputs() const { return m_inputs; }
    // Same order as drawn (same id and stored version): only the number and figures may change.
    [[nodiscard]] bool showsSameOrder(const RestaurantOrder &order) const;
    void setTicketNumber(const QString &number, bool shared);
    void setTotals(const OrderTotals &totals, bool gstEnabled, double gstRate);
    void setNow(const QDateTime &now);

    // Texts of the card (also what screen readers get).
    [[nodiscard]] static QString headerName(const RestaurantOrder &order);
    [[nodiscard]] static QString secondaryIdentifier(const RestaurantOrder &order,
                                                     const QString &number);
    // The number a printed KOT carries: the counter that ends the order id ("ORD-…-007" is 7);
    // nothing for an id that ends otherwise.
    [[nodiscard]] static std::optional<int> ticketNumberOf(const QString &orderId);
    // The bill's number of the day with its till's prefix ("A-12"), else its id's counter.
    [[nodiscard]] static std::optional<QString> ticketNumberOf(const RestaurantOrder &order);
    // Whether the line reached the kitchen on a later ticket than the first and after the
    // kitchen last marked the order ready: read from the stored times (a line's time is that of
    // the ticket that sent it), so every device agrees. A line not sent yet is not added.
    [[nodiscard]] static bool isAddedLine(const RestaurantOrder &order, const CartItem &item);
    // The order's dishes, in the order each first appears.
    [[nodiscard]] static QList<KitchenDish> kitchenDishes(const RestaurantOrder &order);
    // The dishes the card lists, in order: only what the kitchen was sent, every dish with added
    // units, then as many of the others (first ones first) as keep the card at five.
    [[nodiscard]] static QList<KitchenDish> shownDishes(const RestaurantOrder &order);
    // "ADDED 03:56" for a dish that came whole on a later ticket, "+1 ADDED 03:56" beside units
    // the kitchen already had; and what screen readers hear for it.
    [[nodiscard]] static QString addedText(const KitchenDish &dish, const QString &elapsed);
    [[nodiscard]] static QString addedName(const KitchenDish &dish, const QString &elapsed);
    // The dishes whose sent units were partly or wholly taken off, in the order of their lines
    // (those with none left last).
    [[nodiscard]] static QList<ReducedDish> reducedDishes(const RestaurantOrder &order);
    // "REDUCED −1"
    [[nodiscard]] static QString reducedText(qint64 takenOff);
    // The dishes the kitchen was sent units of.
    [[nodiscard]] static qsizetype sentDishCount(const RestaurantOrder &order);
    [[nodiscard]] static int stepsReached(OrderStatus status);
    [[nodiscard]] static QColor aggregatorColor(const QString &platform);
    [[nodiscard]] static QString addOnsText(const CartItem &item); // "+ Extra Cheese  + Mint"
    [[nodiscard]] static QString moreItemsText(int hidden); // "+1 more item", "+3 more items"

    [[nodiscard]] QString elapsedText() const { return m_elapsed; }
    [[nodiscard]] bool isOverdue() const { return m_overdue; }
    [[nodiscard]] QStringList shownTexts() const; // every label shown, top to bottom
    [[nodiscard]] FlatDialogButton *primaryButton() const { return m_primary; }
    [[nodiscard]] FlatIconButton *detailsButton() const { return m_details; }
    [[nodiscard]] FlatIconButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] QColor aggregatorBadgeColor() const;
    [[nodiscard]] QColor borderColor() const;
    // The tag's text and its fill, as drawn over the card.
    [[nodiscard]] static QColor addedTagTextColor();
    [[nodiscard]] static QColor addedTagFill();
    void openDetails();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void refreshNames();

    KitchenCardInputs m_inputs;
    QDateTime m_now;
    QString m_elapsed;
    bool m_overdue = false;
    QLabel *m_idLine = nullptr;
    QLabel *m_secondary = nullptr;
    QWidget *m_chip = nullptr;
    QList<QWidget *> m_addedTags;
    QWidget *m_aggregator = nullptr;
    FlatDialogButton *m_primary = nullptr;
    FlatIconButton *m_details = nullptr;
    FlatIconButton *m_cancel = nullptr;
};
