#pragma once

#include "design/buttons/kit_button.h"
#include "features/tables/floor.h"
#include "models/table_model.h"

#include <QAbstractScrollArea>
#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class FlowLayout;
class QPainter;
class QScrollArea;
class QStackedWidget;
class Store;
class TableService;
class ThemedLabel;

// --- The RESERVATIONS tab ------------------------------------------------------------------------

// Group key -> its reserved tables, in the order of their first tables.
using ReservationGroups = QList<QPair<QString, QList<TableModel>>>;

// The reserved tables of the listed floors (floor by floor, each by number) grouped by their
// group key; tables of floors not listed show nowhere.
[[nodiscard]] ReservationGroups groupReservations(const QList<Floor> &floors,
                                                  const QList<TableModel> &allTables);

// A reservation card's small icon button: full colour with a thin outline while hovered or
// focused, 70 % opacity otherwise.
class ReservationCardButton final : public KitButton
{
    Q_OBJECT
public:
    ReservationCardButton(AppIcon icon, QColor color, QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    QColor m_color;
};

// One group reservation: the customer, its time and date, the pencil (edit the group) and the
// bin (cancel the first table), and its tables. Enter or a click elsewhere on the card opens the
// first table.
class ReservationCard final : public KitButton
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void(const QString &groupKey, const QList<TableModel> &tables)> edit;
        std::function<void(const TableModel &)> remove;
        std::function<void(const TableModel &)> tap;
    };

    explicit ReservationCard(QWidget *parent = nullptr);
    void setContent(const QString &groupKey, const QList<TableModel> &tables, Actions actions);

    [[nodiscard]] const QString &groupKey() const { return m_key; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString timeText() const { return m_time; }
    [[nodiscard]] QString dateText() const { return m_date; }
    [[nodiscard]] QList<int> tableNumbers() const;
    [[nodiscard]] ReservationCardButton *editButton() const { return m_edit; }
    [[nodiscard]] ReservationCardButton *deleteButton() const { return m_delete; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

    static constexpr int Width = 300;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] int tileRows(int width) const;

    QString m_key;
    QList<TableModel> m_tables;
    Actions m_actions;
    QString m_title;
    QString m_time;
    QString m_date;
    ReservationCardButton *m_edit;
    ReservationCardButton *m_delete;
};

// The RESERVATIONS view of the table dashboard: a card per group in a wrapping, scrolling flow,
// or "No reservations yet". refresh() updates the cards it has in place.
class ScaledReservationTabView final : public QWidget
{
    Q_OBJECT
public:
    explicit ScaledReservationTabView(QWidget *parent = nullptr);

    void setActions(ReservationCard::Actions actions);
    void refresh(const QList<Floor> &floors, const QList<TableModel> &allTables);

    [[nodiscard]] QList<ReservationCard *> cards() const { return m_order; }
    [[nodiscard]] ReservationCard *card(const QString &groupKey) const;
    [[nodiscard]] bool showsEmptyState() const;

    // "No time" / "09:05"; "No date" / "05/03/2026".
    [[nodiscard]] static QString formatTime(const std::optional<QDateTime> &time);
    [[nodiscard]] static QString formatDate(const std::optional<QDateTime> &date);

private:
    ReservationCard::Actions m_actions;
    QStackedWidget *m_stack;
    QScrollArea *m_scroll;
    QWidget *m_content;
    FlowLayout *m_flow;
    QHash<QString, ReservationCard *> m_cards;
    QList<ReservationCard *> m_order;
};

// --- Reservation history -------------------------------------------------------------------------

// One history record as the grid shows it.
struct HistoryCellValues
{
    QString name;
    QString phone;
    QString table;
    QString guests;
    QString time;
    QString date;
    QString notes;

    // From a stored history record (earlier versions' keys read as documented).
    [[nodiscard]] static HistoryCellValues fromRecord(const QJsonObject &record);
};

// One record's cell: the name over the phone with an accent bar, "TABLE" and "GUESTS", "TIME"
// and "DATE", and "NOTES" when there are any. Painted by the grid (cells are not widgets).
class HistoryCell final
{
public:
    static constexpr double AspectRatio = 1.55; // width to height

    explicit HistoryCell(HistoryCellValues values) : m_values(std::move(values)) {}
    void paint(QPainter &painter, const QRectF &box) const;

private:
    HistoryCellValues m_values;
};

// The grid of history cells: only the cells in view are painted, and a record is decoded once
// (again only when its key changes).
class ReservationHistoryGrid final : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ReservationHistoryGrid(Store &history, QWidget *parent = nullptr);

    // Columns for a width: one per full 306 pixels, 1 to 5.
    [[nodiscard]] static int columnsFor(int width);
    [[nodiscard]] int columns() const;
    [[nodiscard]] int recordCount() const { return static_cast<int>(m_keys.size()); }
    // The records in grid order (descending keys).
    [[nodiscard]] const QStringList &keys() const { return m_keys; }
    [[nodiscard]] HistoryCellValues values(const QString &key) const;
    [[nodiscard]] int paintedCells() const { return m_paintedCells; }

signals:
    void countChanged(int count);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void reloadKeys();
    void storeChanged(const QString &key);
    void updateScrollBar();
    [[nodiscard]] QSizeF cellSize() const;

    Store *m_history;
    QStringList m_keys;
    mutable QHash<QString, HistoryCellValues> m_cache;
    int m_paintedCells = 0;
};

// "Reservation History": BACK, the title and "<n> RECORDS", then the grid or the empty message.
// Follows the store live.
class ReservationHistoryScreen final : public QWidget
{
    Q_OBJECT
public:
    explicit ReservationHistoryScreen(Store &history, QWidget *parent = nullptr);

    [[nodiscard]] QString countText() const;
    [[nodiscard]] bool showsEmptyState() const;
    [[nodiscard]] ReservationHistoryGrid *grid() const { return m_grid; }
    [[nodiscard]] KitButton *backButton() const { return m_back; }

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshCount();

    ReservationHistoryGrid *m_grid;
    QWidget *m_empty;
    ThemedLabel *m_count;
    KitButton *m_back;
};
