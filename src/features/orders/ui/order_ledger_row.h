#pragma once

#include "features/orders/ui/board_order_inputs.h"

#include <QDateTime>
#include <QMenu>
#include <QWidget>

class BoardCell;
class CommentMark;
class FlatDialogButton;

// One running order as a row of the wide ledger: elapsed time, type badge, table or guest with
// the id, tags (platform, rider), items, total, status pill and the actions (DETAILS, MORE with
// its menu, CANCEL, the primary button). Updated in place by setInputs; Tab reaches it and Enter
// opens the details sheet.
class OrderLedgerRow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 62;
    enum Column
    {
        Time,
        Type,
        TableGuest,
        Tags,
        Items,
        Total,
        Status,
        Actions,
        ColumnCount
    };

    OrderLedgerRow(const BoardOrderInputs &inputs, const QDateTime &now, QWidget *parent = nullptr);

    // The ledger's column header, lined up with the rows.
    [[nodiscard]] static QWidget *header(QWidget *parent);
    // The x range of each column in a row of this width.
    [[nodiscard]] static QList<QRectF> columns(double width, double height);

    // "<m>m" below an hour, "<h>h <m>m" from one hour on.
    [[nodiscard]] static QString formatElapsed(const QDateTime &createdAt, const QDateTime &now);
    [[nodiscard]] static QString formatSpan(qint64 spanMs);
    // "Table 4" / "Dine-in", "Room 204" / "Room Service", or the customer ("Guest").
    [[nodiscard]] static QString identifier(const RestaurantOrder &order);
    // The TOTAL cell: the bill's grand total, written as every amount is.
    [[nodiscard]] QString totalText() const;
    // The "KOT · <id>" line under the table or guest, fitted to `width`; as shown at the row's size.
    [[nodiscard]] QString idLine(double width) const;
    [[nodiscard]] QString shownIdLine() const;
    struct ItemsSummary
    {
        QString text; // "2× Paneer Tikka, 1× Naan, 3× Lassi"
        QString more; // "+1 item more", or empty
    };
    [[nodiscard]] static ItemsSummary itemsSummary(const RestaurantOrder &order);
    // "Reassign Rider" / "Assign Rider" and the other entries of the overflow menu, in order.
    [[nodiscard]] QStringList menuLabels() const;
    // Builds the overflow menu (shown by MORE); each entry runs its action.
    [[nodiscard]] QMenu *overflowMenu(QWidget *parent);

    void setInputs(const BoardOrderInputs &inputs, const QDateTime &now);
    void setNow(const QDateTime &now);

    [[nodiscard]] const BoardOrderInputs &inputs() const { return m_inputs; }
    [[nodiscard]] QString elapsedText() const { return m_elapsed; }
    [[nodiscard]] bool isOverdue() const { return m_overdue; }
    [[nodiscard]] FlatDialogButton *primaryButton() const { return m_primary; }
    [[nodiscard]] BoardCell *riderTag() const { return m_rider; }
    [[nodiscard]] BoardCell *button(const QString &word) const; // "DETAILS", "MORE", "CANCEL"
    [[nodiscard]] bool showsPlatformTag() const;
    [[nodiscard]] CommentMark *commentMark() const { return m_comment; }

    void openDetails();

    [[nodiscard]] QSize sizeHint() const override { return {1200, rowHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void placeChildren();
    void refreshAccessibleName();

    BoardOrderInputs m_inputs;
    QDateTime m_now;
    OrderTileLook::ElapsedClock m_clock;
    QString m_elapsed;
    bool m_overdue = false;
    BoardCell *m_details = nullptr;
    BoardCell *m_more = nullptr;
    BoardCell *m_cancel = nullptr;
    BoardCell *m_rider = nullptr;
    CommentMark *m_comment = nullptr;
    FlatDialogButton *m_primary = nullptr;
};
