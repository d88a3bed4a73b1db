#pragma once

#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/theme/motion.h"
#include "models/discount_info.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QVBoxLayout;

// The small parts that frame the cart panel. Each shows what the panel gives it and hands every
// tap back to the panel.

// The widths the list header shares with the cart line rows, so the columns line up.
namespace CartColumns {
inline constexpr int quantityWidth = 87; // 102 base units
inline constexpr int priceWidth = 72;    // 85 base units
} // namespace CartColumns

// One of the three order-type tabs.
class OrderTypeTab final : public KitButton
{
    Q_OBJECT
public:
    OrderTypeTab(const QString &label, QWidget *parent = nullptr);
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected = false;
    Transition<AnimatedReal> m_fill;
};

// "Dine In", "Takeaway", "Delivery": a tap on any tab, also the selected one, calls the action
// with its position.
class OrderTypeTabs final : public QWidget
{
    Q_OBJECT
public:
    OrderTypeTabs(std::function<void(int)> onSelect, QWidget *parent = nullptr);
    void setSelected(int position);
    [[nodiscard]] int selected() const { return m_selected; }
    [[nodiscard]] OrderTypeTab *tab(int position) const { return m_tabs.at(position); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<OrderTypeTab *> m_tabs;
    int m_selected = 0;
};

// The table chip: "Table" and the number, or "Assign Table" without a table.
class TableChip final : public KitButton
{
    Q_OBJECT
public:
    explicit TableChip(QWidget *parent = nullptr);
    void setTableNumber(int number);
    [[nodiscard]] int tableNumber() const { return m_number; }
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_number = 0;
};

// One of the four top tabs: icon over label, with an underline bar.
class CartTopTab final : public KitButton
{
    Q_OBJECT
public:
    CartTopTab(int number, AppIcon icon, const QString &label, const QString &tooltip,
               QWidget *parent = nullptr);
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] int number() const { return m_number; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    int m_number;
    AppIcon m_icon;
    bool m_selected = false;
    Transition<AnimatedReal> m_bar;
};

// The top bar: the table chip, then "Customer" (1), "Guest" (2), "Add" (3) and "Clear" (4).
class CartTopTabs final : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void(int)> onTab;   // 1 and 2
        std::function<void()> onAddItem;  // the billing screen's open item
        std::function<void()> onClear;    // none while the cart is empty: "Clear" does nothing
        std::function<void()> onTable;    // the table picker
    };
    explicit CartTopTabs(QWidget *parent = nullptr);

    void setActions(Actions actions) { m_actions = std::move(actions); }
    void setClearAction(std::function<void()> onClear) { m_actions.onClear = std::move(onClear); }
    void setSelectedTab(int number);
    void setTableNumber(int number);
    [[nodiscard]] TableChip *tableChip() const { return m_chip; }
    [[nodiscard]] CartTopTab *tab(int number) const { return m_tabs.at(number - 1); }

private:
    Actions m_actions;
    TableChip *m_chip;
    QList<CartTopTab *> m_tabs;
};

// "ITEMS", "QTY." and "PRICE" over the rows, on a grey band.
class CartItemsHeader final : public QWidget
{
    Q_OBJECT
public:
    explicit CartItemsHeader(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// In place of the rows while the cart is empty.
class CartEmptyState final : public QWidget
{
    Q_OBJECT
public:
    explicit CartEmptyState(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The bill's figures, row by row, in a block of fixed height that scrolls.
class PriceBreakdownPanel final : public QWidget
{
    Q_OBJECT
public:
    struct Figures
    {
        double subtotal = 0;
        DiscountInfo discount;
        double discountAmount = 0;
        double subtotalAfterDiscount = 0;
        bool gstEnabled = false;
        bool gstinMissing = false;
        double gstPercent = 0;
        double gstAmount = 0;
        double serviceChargePercent = 0;
        double serviceChargeAmount = 0;
        double roundOff = 0;
        double total = 0;
    };

    static constexpr auto NoGstinNote =
        "No GST on this bill: no GSTIN is applied (Settings › Tax & GST)";

    explicit PriceBreakdownPanel(QWidget *parent = nullptr);
    void setFigures(const Figures &figures);

    // "-" when below 0 (never for an amount that shows as 0.00), "₹", two decimals.
    [[nodiscard]] static QString amountText(double amount);
    // The rows shown now: label and amount text.
    [[nodiscard]] QList<QPair<QString, QString>> rows() const { return m_rows; }

private:
    void addRow(const QString &label, double amount, const QColor &color, bool total = false);

    QVBoxLayout *m_column;
    QList<QPair<QString, QString>> m_rows;
};

// "Clear Cart": answers true only for "Delete".
class ScaledClearCartDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    static QCoro::Task<bool> show(QWidget *context);
    explicit ScaledClearCartDialog(QWidget *parent = nullptr);
};
