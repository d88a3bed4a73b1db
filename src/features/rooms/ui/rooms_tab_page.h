#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;
class RoomActionsPanel;
class RoomLedger;
class RoomLedgerSource;
class RoomService;

// The Rooms tab for now: the ledger of every room by wing and, beside it, the actions panel with
// the selected room's header (or the overview of all rooms). A click on a row selects its room;
// a click beside the rows or the panel's close bar clears the selection. Every change of the
// rooms, the stays or the running orders redraws it.
class RoomsTabPage final : public QWidget
{
    Q_OBJECT
public:
    // Null services: the process-wide ones.
    explicit RoomsTabPage(RoomService *rooms = nullptr, RoomLedgerSource *source = nullptr,
                          QWidget *parent = nullptr);

    void setClock(std::function<QDateTime()> clock);
    [[nodiscard]] RoomLedger *ledger() const { return m_ledger; }
    [[nodiscard]] RoomActionsPanel *panel() const { return m_panel; }
    [[nodiscard]] std::optional<QString> selectedRoomNumber() const { return m_selected; }
    [[nodiscard]] QLabel *emptyLine() const { return m_empty; }

    void select(const QString &roomNumber);
    void clearSelection();
    // Builds the ledger and the panel from the stores now.
    void rebuild();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRebuild();

    RoomService *m_rooms;
    RoomLedgerSource *m_source;
    RoomLedger *m_ledger;
    RoomActionsPanel *m_panel;
    QLabel *m_empty;
    QStackedLayout *m_stack;
    std::optional<QString> m_selected;
    bool m_rebuildQueued = false;
};
