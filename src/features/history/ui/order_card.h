#pragma once

#include "features/history/ui/order_record_metatype.h"
#include "models/order_record.h"
#include "models/table_model.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QListView>

#include <functional>

// What one history card shows, worked out from the record (tests read it without painting).
struct OrderCardInfo
{
    enum class ChipKind
    {
        refund,
        table,
        takeaway,
        delivery,
        gst,
        serviceCharge,
        discount,
    };
    struct Chip
    {
        ChipKind kind;
        QString text;
        friend bool operator==(const Chip &, const Chip &) = default;
    };

    int serial = 0;
    QString statusLabel; // "PAID" or "CANCELLED"
    bool cancelled = false;
    QString id;
    QString amount; // "₹1180.60": the bill with its service charge, before round-off
    QString customer;
    QString when;
    QList<Chip> chips;

    [[nodiscard]] static OrderCardInfo of(const OrderRecord &record, int serial,
                                          const QList<TableModel> &tables, const QDateTime &now);
    // The colour a chip is drawn in: a refund in the warning colour, as the order's sheet shows it.
    [[nodiscard]] static QColor chipColor(ChipKind kind);
    // What a screen reader says for the card: its status, id, amount, customer and time, the
    // empty ones left out.
    [[nodiscard]] QString spokenText() const;
    // "Tables 4, 5" (tables still carrying the order), "Table 4", "Table <tableNo>" or "Dining".
    [[nodiscard]] static QString tableLabel(const OrderRecord &record,
                                            const QList<TableModel> &tables);
    [[nodiscard]] QStringList chipTexts() const;
};

// The shown orders as a list model; a later list that only adds cards at the end inserts rows,
// so the list keeps its place while more pages load.
class OrderCardModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setOrders(const QList<OrderRecord> &orders);
    [[nodiscard]] const QList<OrderRecord> &orders() const { return m_orders; }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

    // The tables and the clock the cards are drawn with.
    std::function<QList<TableModel>()> tables;
    std::function<QDateTime()> now;
    [[nodiscard]] OrderCardInfo infoAt(int row) const;

private:
    QList<OrderRecord> m_orders;
};

// The History tab's cards: painted, one per shown order, in columns of 340 or more (at most 4),
// each 300 to 440 wide and 119 high. A click, or Enter on the current card, opens it.
class OrderCardList final : public QListView
{
    Q_OBJECT
public:
    static constexpr double CardHeight = 119;
    static constexpr double Gap = 10.2;

    explicit OrderCardList(OrderCardModel *model, QWidget *parent = nullptr);

    [[nodiscard]] OrderCardModel *cards() const { return m_model; }
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] QSize cardSize() const { return m_card; }
    [[nodiscard]] QRect cardRect(int row) const;

signals:
    void orderActivated(const OrderRecord &record);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void updateGrid();

    OrderCardModel *m_model;
    int m_columns = 1;
    QSize m_card;
};
