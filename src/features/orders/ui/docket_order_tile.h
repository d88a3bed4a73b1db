#pragma once

#include "design/icons/app_icons.h"
#include "features/orders/ui/board_order_inputs.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

class BoardCell;
class CommentMark;
class FlatDialogButton;
class QPainter;

// The dashed rule of the docket tile: 5 drawn, 4 blank, along the middle of a box as thick as
// the box is high.
class DashPainter final
{
public:
    explicit DashPainter(QColor color) : m_color(std::move(color)) {}
    void paint(QPainter &painter, const QRectF &box) const;
    [[nodiscard]] bool shouldRepaint(const DashPainter &old) const { return old.m_color != m_color; }
    [[nodiscard]] QColor color() const { return m_color; }

private:
    QColor m_color;
};

// One running order as a kitchen docket in a stage column: status stripe, title and elapsed
// time, id and KOT number, badges, up to four lines, the total, the action cells and the primary
// button. Updated in place by setInputs (the board calls it every second and on every store
// change); the order id and status it was built for never change. Tab reaches it and Enter opens
// the details sheet.
class DocketOrderTile final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int tileHeight = 342;
    static constexpr int maxLines = 4;
    // The tag of a bill holding units the kitchen was not sent.
    static constexpr auto AwaitingKotText = "AWAITING KOT";

    explicit DocketOrderTile(const BoardOrderInputs &inputs, const QDateTime &now,
                             QWidget *parent = nullptr);

    void setInputs(const BoardOrderInputs &inputs, const QDateTime &now);
    // The clock moved on: only the elapsed time and overdue look change.
    void setNow(const QDateTime &now);

    // "MM:SS" below an hour, "HH:MM:SS" from one hour on.
    [[nodiscard]] static QString formatElapsed(const QDateTime &createdAt, const QDateTime &now);
    [[nodiscard]] static QString formatSpan(qint64 spanMs);
    [[nodiscard]] static AppIcon primaryIconFor(const QString &primaryLabel);
    // "Table 4", "Dine-in", or the customer's name ("Guest" when blank).
    [[nodiscard]] static QString titleFor(const RestaurantOrder &order);

    // What the tile shows (tests and screen readers).
    [[nodiscard]] const BoardOrderInputs &inputs() const { return m_inputs; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString elapsedText() const { return m_elapsed; }
    [[nodiscard]] bool isOverdue() const { return m_overdue; }
    [[nodiscard]] QString idLine() const;
    [[nodiscard]] QString kotText() const; // " · KOT #<n>"
    // The id line as it fits in `width`: the id gives way in its middle, so the counter at its
    // end ("-007") that tells one order from the next stays, with the KOT number.
    [[nodiscard]] QString shownIdLine(double width) const;
    [[nodiscard]] QStringList itemLines() const; // "<qty>× <name>\t₹<amount>", then the "more" line
    [[nodiscard]] QString totalText() const;
    [[nodiscard]] QStringList cellLabels() const;
    [[nodiscard]] BoardCell *cell(const QString &label) const;
    [[nodiscard]] FlatDialogButton *primaryButton() const { return m_primary; }
    [[nodiscard]] BoardCell *riderPill() const { return m_rider; }
    [[nodiscard]] CommentMark *commentMark() const { return m_comment; }

    void openDetails();

    [[nodiscard]] QSize sizeHint() const override { return {300, tileHeight}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {240, tileHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void rebuildCells();
    void placeChildren();
    void refreshAccessibleName();
    // Each button says which order it acts on: a screen reader lists them all together.
    void refreshButtonNames();
    [[nodiscard]] double badgesRight() const;

    BoardOrderInputs m_inputs;
    QDateTime m_now;
    OrderTileLook::ElapsedClock m_clock;
    QString m_title;
    QString m_elapsed;
    bool m_overdue = false;
    QString m_cellSignature;
    QList<BoardCell *> m_cells;
    BoardCell *m_rider = nullptr;
    CommentMark *m_comment = nullptr;
    FlatDialogButton *m_primary = nullptr;
};
