#pragma once

#include "design/buttons/kit_button.h"
#include "features/rooms/room_ledger_source.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QHash>
#include <QList>

#include <functional>
#include <optional>

// The room ledger: the rooms of the dashboard grouped by wing in one scroll area. A wing section
// is its title line with the counts, a gap, the column header (pinned at the top while its rooms
// scroll under it), the rows and a gap. Rows are widgets only while they are in view; each takes
// the focus, is named for screen readers ("Room 101, OCCUPIED, Asha, ₹351 due"), and a click,
// Enter or Space selects it. Up and Down move between rows. The ledger only reads.

namespace RoomLedgerMetrics {
inline constexpr double unit = 0.85; // base units to pixels
[[nodiscard]] constexpr double px(double units)
{
    return units * unit;
}
inline const double pinnedHeaderHeight = px(34);
} // namespace RoomLedgerMetrics

using RoomSelectCallback = std::function<void(const RoomModel &room)>;

// One piece of a wing section, laid out one under the other by the ledger.
struct RoomLedgerSliver
{
    enum Kind
    {
        wingHeader,   // the wing title and "<n> ROOMS · <m> OCCUPIED"
        gap,          // empty space of `extent` pixels
        pinnedHeader, // the column header, pinned while its rows scroll
        rows,         // one row per room, made lazily
    };
    Kind kind = gap;
    double extent = 0; // pixels; for rows the height of one row
    QString wingTitle;
    QList<RoomModel> rooms; // wing header (counts) and rows
    std::optional<QString> selectedRoomNumber;
    RoomSelectCallback onSelect;
};

// The five pieces of one wing section: title line, a 14-unit gap, the pinned column header,
// the rows of the rooms in the order given and a 28-unit gap.
[[nodiscard]] QList<RoomLedgerSliver>
buildRoomLedgerWingSlivers(RoomSelectCallback onSelect, const QList<RoomModel> &rooms,
                           const std::optional<QString> &selectedRoomNumber,
                           const QString &wingTitle);

// The column grid shared by the header and the rows: x and width of each column inside a row of
// the given width (insets included). The guest column takes the width left; below 160 units the
// stay, type and status columns narrow to make room for it.
struct RoomLedgerColumns
{
    double room = 0, type = 0, status = 0, guest = 0, stay = 0, rate = 0, due = 0;
    double typeWidth = 0, statusWidth = 0, guestWidth = 0, stayWidth = 0;
    [[nodiscard]] static RoomLedgerColumns forWidth(double width);
};

// The wing title line.
class RoomLedgerWingHeader final : public QWidget
{
    Q_OBJECT
public:
    RoomLedgerWingHeader(const QString &title, const QList<RoomModel> &rooms,
                         QWidget *parent = nullptr);
    [[nodiscard]] QString title() const { return m_title; }
    // "1 ROOMS · 1 OCCUPIED"
    [[nodiscard]] QString countsText() const { return m_counts; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_counts;
};

// The column header: ROOM, TYPE, STATUS, GUEST, CHECK-IN … CHECK-OUT, RATE, DUE.
class RoomLedgerHeader final : public QWidget
{
    Q_OBJECT
public:
    explicit RoomLedgerHeader(QWidget *parent = nullptr);
    [[nodiscard]] static QStringList labels();

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One room of the ledger.
class RoomLedgerRow final : public KitButton
{
    Q_OBJECT
public:
    RoomLedgerRow(const RoomModel &room, bool selected, RoomSelectCallback onSelect,
                  RoomLedgerEntry entry, QWidget *parent = nullptr);

    [[nodiscard]] const RoomModel &room() const { return m_room; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] const RoomLedgerEntry &entry() const { return m_entry; }
    // The colours the row draws with now.
    [[nodiscard]] QColor background() const;
    [[nodiscard]] QColor dueColor() const;
    [[nodiscard]] QString accessibleLabel() const override { return m_entry.accessibleName(); }

signals:
    // Up (-1) or Down (+1) was pressed on the row.
    void stepRequested(int step);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void refreshState() override;

private:
    RoomModel m_room;
    bool m_selected;
    RoomSelectCallback m_onSelect;
    RoomLedgerEntry m_entry;
};

// The scroll view of the ledger: the slivers of every wing, one after the other.
class RoomLedger final : public QAbstractScrollArea
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>; // now, local

    // Null source: the process-wide one.
    explicit RoomLedger(RoomLedgerSource *source = nullptr, QWidget *parent = nullptr);
    ~RoomLedger() override;

    void setClock(Clock clock);
    // A new build: reads the dues once and replaces every row in view. The scroll position
    // stays where it can.
    void setSlivers(QList<RoomLedgerSliver> slivers);
    [[nodiscard]] const QList<RoomLedgerSliver> &slivers() const { return m_slivers; }

    // The rows that exist now (those in view, and a focused one), top to bottom.
    [[nodiscard]] QList<RoomLedgerRow *> rows() const;
    [[nodiscard]] RoomLedgerRow *rowFor(const QString &roomNumber) const;
    [[nodiscard]] QList<RoomLedgerWingHeader *> wingHeaders() const { return m_wingHeaders; }
    [[nodiscard]] QList<RoomLedgerHeader *> columnHeaders() const { return m_columnHeaders; }
    // Scrolls until the room's row shows and answers it (nullptr for a room not listed).
    RoomLedgerRow *ensureRowVisible(const QString &roomNumber);
    [[nodiscard]] double contentHeight() const { return m_contentHeight; }

signals:
    // A click on the ledger outside the rows.
    void emptyAreaClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct RowKey
    {
        int sliver;
        int index;
        friend bool operator==(const RowKey &, const RowKey &) = default;
        friend size_t qHash(const RowKey &k, size_t seed = 0) noexcept
        {
            return ::qHash((qint64(k.sliver) << 32) | quint32(k.index), seed);
        }
    };

    void relayout();
    void place();
    RoomLedgerRow *makeRow(const RowKey &key);
    static void retire(RoomLedgerRow *row);
    void step(RoomLedgerRow *from, int step);
    [[nodiscard]] double rowTop(const RowKey &key) const;

    RoomLedgerSource *m_source;
    Clock m_clock;
    QList<RoomLedgerSliver> m_slivers;
    QList<double> m_tops; // content y of each sliver
    double m_contentHeight = 0;
    QHash<QString, RoomDue> m_dues; // read once per build
    QDateTime m_now;
    QHash<RowKey, RoomLedgerRow *> m_rows;
    QList<RoomLedgerWingHeader *> m_wingHeaders; // per wingHeader sliver, in order
    QList<RoomLedgerHeader *> m_columnHeaders;   // per pinnedHeader sliver, in order
    QList<int> m_wingSlivers;
    QList<int> m_headerSlivers;
};
