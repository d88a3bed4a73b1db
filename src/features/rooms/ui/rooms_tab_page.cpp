/*
 * Shows the room ledger, or a line of text when there are no rooms, next to the actions panel, and
 * keeps both in step with one selected room number. Everything visible is refilled by rebuild(),
 * which reads the rooms afresh each time instead of patching what is shown. Selection, clock and
 * theme changes call it directly, while data signals go through scheduleRebuild so that a burst
 * costs one redraw.
 */
#include "features/rooms/ui/rooms_tab_page.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/theme_controller.h"
#include "design/theme/app_theme_context.h"
#include "features/rooms/room_ledger_source.h"
#include "features/rooms/room_service.h"
#include "features/rooms/ui/room_actions_panel.h"
#include "features/rooms/ui/room_ledger.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>

using namespace Qt::StringLiterals;

RoomsTabPage::RoomsTabPage(RoomService *rooms, RoomLedgerSource *source, QWidget *parent)
    : QWidget(parent), m_rooms(rooms ? rooms : &RoomService::instance()),
      m_source(source ? source : &RoomLedgerSource::instance())
{
    setObjectName(u"roomsTabPage"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QWidget(this);
    // The stack covers only the left side, so the panel stays visible beside the empty line too.
    m_stack = new QStackedLayout(left);
    auto *ledgerHolder = new QWidget(left);
    auto *ledgerMargins = new QHBoxLayout(ledgerHolder);
    ledgerMargins->setContentsMargins(20, 16, 20, 0);
    m_ledger = new RoomLedger(m_source, ledgerHolder);
    ledgerMargins->addWidget(m_ledger);
    m_empty = new QLabel(left);
    m_empty->setObjectName(u"roomsEmptyLine"_s);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    // The order of these two calls fixes the indices rebuild() switches between: 0 is the ledger,
    // 1 the empty line.
    m_stack->addWidget(ledgerHolder);
    m_stack->addWidget(m_empty);
    row->addWidget(left, 1);

    m_panel = new RoomActionsPanel(this);
    row->addWidget(m_panel);

    connect(m_ledger, &RoomLedger::emptyAreaClicked, this, &RoomsTabPage::clearSelection);
    connect(m_rooms, &RoomService::roomsChanged, this, &RoomsTabPage::scheduleRebuild);
    connect(m_source, &RoomLedgerSource::changed, this, &RoomsTabPage::scheduleRebuild);
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &RoomsTabPage::rebuild);
    // Has to come last, since it uses the ledger, the empty line, the stack and the panel.
    rebuild();
}

void RoomsTabPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeContext::semanticColors().appBackground);
}

void RoomsTabPage::setClock(std::function<QDateTime()> clock)
{
    m_ledger->setClock(std::move(clock));
    rebuild();
}

void RoomsTabPage::select(const QString &roomNumber)
{
    // The number is stored without checking that such a room exists; rebuild() looks it up.
    m_selected = roomNumber; // choosing the selected row keeps it selected
    rebuild();
}

void RoomsTabPage::clearSelection()
{
    // A click beside the rows with nothing selected costs no redraw.
    if (!m_selected)
        return;
    m_selected.reset();
    rebuild();
}

void RoomsTabPage::scheduleRebuild()
{
    // A sync or a check-out changes several records at once: one redraw for all of them.
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // Runs once control is back in the event loop, so three signals in a row give one rebuild.
    // With the page as context the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuilding, so that a change signalled during the rebuild queues another
        // one.
        m_rebuildQueued = false;
        rebuild();
    });
}

void RoomsTabPage::rebuild()
{
    const QList<RoomModel> all = m_rooms->getRooms();
    QList<RoomLedgerSliver> slivers;
    const auto onSelect = [this](const RoomModel &room) { select(room.roomNumber); };
    // The current selection goes into the slivers of every wing, so a changed selection means
    // building them all again.
    for (const auto &[wing, rooms] : m_rooms->getRoomsByFloorOrWing())
        slivers << buildRoomLedgerWingSlivers(onSelect, rooms, m_selected, wing);
    m_ledger->setSlivers(std::move(slivers));

    m_empty->setText(u"No rooms yet — tap Add Room to create one."_s);
    // The style is set on each rebuild so that the line follows a theme change; HexArgb keeps the
    // colour's alpha.
    m_empty->setStyleSheet(
        u"color: %1; font-size: 15px;"_s.arg(AppThemeContext::semanticColors().textSecondary.name(
            QColor::HexArgb)));
    m_stack->setCurrentIndex(all.isEmpty() ? 1 : 0);

    std::optional<RoomModel> selected;
    if (m_selected)
        selected = m_rooms->getRoom(*m_selected);
    // The close bar comes with a selection, also one whose room has gone meanwhile.
    std::function<void()> onClose;
    if (m_selected)
        onClose = [this] { clearSelection(); };
    m_panel->setContent(selected, all, {}, std::move(onClose));
}
