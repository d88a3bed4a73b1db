#pragma once

#include "features/orders/ui/active_orders_screen_state.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class FlatDialogButton;
class FlatIconButton;
class QLabel;
class QVBoxLayout;

// What one kitchen card is given.
struct KitchenCardInputs
{
    RestaurantOrder order;
    int position = 1;   // shown as "KOT #<position>"
    OrderTotals totals; // only the details sheet shows them
    bool gstEnabled = false;
    double gstRate = 0.0;
    QString primaryLabel; // "Mark Ready", "Serve Order", "Complete Order", "Dispatch Order"
    std::function<void()> primaryAction;
    std::function<void()> cancelAction;
};

// One order on the kitchen display: who it is for, its elapsed time and type, a four-dot
// progress line with its status, up to five lines with their add-ons and notes, the rider of a
// delivery, the comments, and the kitchen's next step as one wide button. No prices. Its height
// follows its content; the clock moves only the elapsed chip and the overdue look (setNow).
class OrderTile final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxLines = 5;

    explicit OrderTile(KitchenCardInputs inputs, const QDateTime &now, QWidget *parent = nullptr);

    [[nodiscard]] const KitchenCardInputs &inputs() const { return m_inputs; }
    // Same order as drawn (same id and stored version): only the place and figures may change.
    [[nodiscard]] bool showsSameOrder(const RestaurantOrder &order) const;
    void setPosition(int position);
    void setTotals(const OrderTotals &totals, bool gstEnabled, double gstRate);
    void setNow(const QDateTime &now);

    // Texts of the card (also what screen readers get).
    [[nodiscard]] static QString headerName(const RestaurantOrder &order);
    [[nodiscard]] static QString secondaryIdentifier(const RestaurantOrder &order, int position);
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
    QWidget *m_aggregator = nullptr;
    FlatDialogButton *m_primary = nullptr;
    FlatIconButton *m_details = nullptr;
    FlatIconButton *m_cancel = nullptr;
};
