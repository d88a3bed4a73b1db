#pragma once

#include "design/buttons/kit_button.h"
#include "models/table_model.h"

#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>

struct AppSemanticColors;
class QPainter;

// One card of the billing floor grid: a table, or a group of tables that share one order, with
// its number(s), status word, running time and amount. The whole card takes the tap (click,
// Enter, Space) and acts for the group's first table. Updated in place with setData.
class TableCard final : public KitButton
{
    Q_OBJECT
public:
    struct Data
    {
        TableModel table;               // the group's first table
        QList<TableModel> groupTables;  // set only for two or more tables
        double amount = 0;
        QString elapsedText;
        TableStatus status = TableStatus::available;
        bool selected = false;
        // Running orders of this table that no table shows (made on two devices, say): a person
        // decides what becomes of them.
        int otherBills = 0;
        // Units of its bill the kitchen was not sent (an unsure KOT left them): shown whatever
        // the status, "BILL PRINTED" included.
        int unsentUnits = 0;

        friend bool operator==(const Data &, const Data &) = default;
    };

    explicit TableCard(QWidget *parent = nullptr);

    void setData(const Data &data);
    [[nodiscard]] const Data &data() const { return m_data; }
    [[nodiscard]] const TableModel &table() const { return m_data.table; }

    [[nodiscard]] bool isGroup() const { return !m_data.groupTables.isEmpty(); }
    // "1, 2, 3 +2" for a group, else the table's number.
    [[nodiscard]] QString displayText() const;
    // "Table 5, RUNNING, 12 min, ₹450" (a group: "Tables 1, 2, ..."; "awaiting KOT" after the
    // status when its bill holds unsent units), then "1 more bill on this table" when other
    // bills run on it.
    [[nodiscard]] QString accessibleText() const;
    [[nodiscard]] static QString otherBillsText(int count);
    static constexpr auto AwaitingKotText = "AWAITING KOT";

    [[nodiscard]] QSize sizeHint() const override;
    // The card's fill (not hovered) and the colour its status word is drawn in, in the current
    // theme: the status keeps the border and the tint, the word takes a readable shade of it.
    [[nodiscard]] static QColor fillFor(TableStatus status);
    [[nodiscard]] static QColor statusWordColor(TableStatus status);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What a drawn picture of the card depends on.
    struct Look
    {
        QSize size;
        qreal ratio = 1;
        bool hovered = false;
        bool focused = false;
        const AppSemanticColors *colors = nullptr; // one instance per theme
        bool dark = false;
        Data data;
        friend bool operator==(const Look &, const Look &) = default;
    };
    void draw(QPainter &painter) const;

    Data m_data;
    QPixmap m_picture;
    std::optional<Look> m_pictureLook;
};
