/*
 * Builds the dashboard's widgets once and afterwards redraws them in place from the stores. Table
 * and floor signals, order signals that pass a check, and the state object's changed signal lead
 * to scheduleRefresh(), which queues one refresh(); that reads the stores, updates labels, tabs,
 * ticker and grid, and ends by building the rail. Taps travel the other way: callbacks call the
 * state object, which alters data or the selection and emits changed. The state object is created
 * first because the constructor and refresh() reach the services through it. The reservation
 * history is a further page stacked over the dashboard and awaited by a coroutine.
 */
#include "features/tables/ui/table_dashboard_screen.h"

#include "core/storage/hive_service.h"
#include "core/utils/signal_await.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/reservation_service.h"
#include "features/tables/table_dashboard_figures.h"
#include "features/tables/table_service.h"
#include "features/tables/ui/billing_tab_view.h"
#include "features/tables/ui/reservation_views.h"
#include "features/tables/ui/table_dashboard_screen_state.h"
#include "features/tables/ui/table_dashboard_widgets.h"
#include "features/tables/ui/table_detail_rail.h"

#include <QBoxLayout>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon historyIcon{0xe889};
constexpr AppIcon addFloorIcon{0xe53b}; // layers
constexpr AppIcon reserveIcon{0xe878};  // event

// The top bar's ground: the paper panel with a hairline under it.
class TopBar final : public QWidget
{
public:
    explicit TopBar(QWidget *parent) : QWidget(parent) { setObjectName(u"tableTopBar"_s); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colours are read on each paint rather than stored, so after a theme change a repaint
        // is enough.
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.fillRect(rect(), c.paperPanel);
        painter.fillRect(QRect(0, height() - 1, width(), 1), c.paperHairline);
    }
};

// The table number of a running order stored here; none when it is not here.
std::optional<QString> orderTableNo(const TableDashboardDependencies &deps, const QString &orderId)
{
    const std::optional<RestaurantOrder> order = deps.orderRepository().getById(orderId);
    if (!order)
        return std::nullopt;
    // An order that is here but names no table gives an empty string, not nullopt, so callers can
    // tell "names no table" from "not stored here".
    return order->context.tableNo.value_or(QString());
}

} // namespace

// The state object becomes a child of this widget and is deleted with it. The body builds the
// widgets from top to bottom, then connects the signals, then draws; refresh() uses the labels,
// tabs, views and rail without null checks, so it has to stay after the code that creates them.
TableDashboardScreen::TableDashboardScreen(TableDashboardDependencies deps, QWidget *parent)
    : QWidget(parent), m_state(new TableDashboardScreenState(std::move(deps), *this))
{
    setObjectName(u"tableDashboardScreen"_s);
    // paintEvent fills every pixel: what lies beneath is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);
    auto *dashboard = new QWidget(m_pages);
    dashboard->setObjectName(u"dashboardPage"_s);
    // The dashboard has to be the first page added: closing the history returns to index 0.
    m_pages->addWidget(dashboard);
    auto *column = new QVBoxLayout(dashboard);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new TopBar(this);
    buildTopBar(bar);
    column->addWidget(bar);

    auto *viewBar = new QWidget(this);
    viewBar->setObjectName(u"viewBar"_s);
    auto *viewRow = new QHBoxLayout(viewBar);
    viewRow->setContentsMargins(16, 4, 16, 0);
    viewRow->setSpacing(4);
    const QString labels[] = {u"BILLING"_s, u"RESERVATIONS"_s};
    // The index i has three meanings that must agree: the position in labels, the View value given
    // to setView(), and the page index refresh() passes to m_views. The billing page is therefore
    // added to m_views before the reservations page, matching BILLING at 0 and RESERVATIONS at 1.
    for (int i = 0; i < 2; ++i) {
        m_tabs[i] = new DashboardViewTab(labels[i], viewBar);
        m_tabs[i]->setOnTap([this, i] {
            m_state->setView(static_cast<TableDashboardScreenState::View>(i));
        });
        viewRow->addWidget(m_tabs[i]);
    }
    viewRow->addStretch(1);
    column->addWidget(viewBar);

    auto *main = new QHBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    auto *content = new QWidget(this);
    content->setObjectName(u"tableContent"_s);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    m_ticker = new AttentionTicker(content);
    contentColumn->addWidget(m_ticker);
    m_views = new QStackedWidget(content);
    m_billing = new BillingTabView(m_views);
    // The view callbacks hold a guarded pointer, so one that runs after the state object is gone
    // does nothing instead of using a dead pointer.
    QPointer<TableDashboardScreenState> state = m_state;
    m_billing->setActions({[state](const Floor &floor) {
                               if (state)
                                   state->showEditFloorDialog(floor);
                           },
                           [state](const Floor &floor) {
                               if (state)
                                   state->deleteFloor(floor);
                           },
                           [state](const TableModel &table) {
                               if (state)
                                   state->handleCardTap(table);
                           }});
    m_views->addWidget(m_billing);
    m_reservations = new ScaledReservationTabView(m_views);
    m_reservations->setActions(
        {[state](const QString &key, const QList<TableModel> &group) {
             if (state)
                 state->editReservationGroup(key, group);
         },
         [state](const TableModel &table) {
             if (state)
                 state->handleDeleteReservation(table);
         },
         [state](const TableModel &table) {
             if (state)
                 state->handleCardTap(table);
         }});
    m_views->addWidget(m_reservations);
    contentColumn->addWidget(m_views, 1);
    main->addWidget(content, 1);
    m_rail = new TableDetailRail(this);
    main->addWidget(m_rail);
    column->addLayout(main, 1);

    // A click on an empty part of the grid clears the selection.
    content->installEventFilter(this);
    // Both the scrolled widget and the viewport are watched, because a grid smaller than the
    // viewport leaves an area that belongs to the viewport alone. The scroll area must already
    // have its inner widget at this point.
    m_billing->scrollArea()->widget()->installEventFilter(this);
    m_billing->scrollArea()->viewport()->installEventFilter(this);

    TableService &tables = m_state->deps().tableService();
    FloorService &floors = m_state->deps().floorService();
    connect(&tables, &TableService::tablesChanged, this, &TableDashboardScreen::scheduleRefresh);
    connect(&floors, &FloorService::floorsChanged, this, &TableDashboardScreen::scheduleRefresh);
    // Order changes are filtered because many do not alter the drawing. With a table selected the
    // screen is redrawn without computing the two maps; otherwise they are compared with those
    // last drawn. If table 4 goes from 2 unsent units to none, the map goes from {4: 2} to empty
    // and a redraw is queued.
    connect(&m_state->deps().orderRepository(), &OrderRepository::ordersChanged, this, [this] {
        // The rail lists the selected table's order lines; a card marks the other bills of
        // its table.
        if (m_state->selectedNumber() || otherBills() != m_otherBills ||
            awaitingKot() != m_awaitingKot)
            scheduleRefresh();
    });
    connect(m_state, &TableDashboardScreenState::changed, this,
            &TableDashboardScreen::scheduleRefresh);
    // The first drawing happens before open() has loaded the day's figures, so the pace line
    // starts hidden.
    refresh();
}

TableDashboardScreen::~TableDashboardScreen() = default;

void TableDashboardScreen::buildTopBar(QWidget *bar)
{
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 16, 20, 14);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *title = new ThemedLabel(u"Table Manager"_s, &AppSemanticColors::ink, bar);
    title->setObjectName(u"dashboardTitle"_s);
    title->setTextStyle(24, 800);
    texts->addWidget(title);
    m_occupancy = new ThemedLabel(QString(), &AppSemanticColors::inkMuted, bar);
    m_occupancy->setObjectName(u"occupancyLine"_s);
    m_occupancy->setTextStyle(11.5, 600, 0.8);
    texts->addWidget(m_occupancy);
    m_pace = new ThemedLabel(QString(), &AppSemanticColors::positive, bar);
    m_pace->setObjectName(u"paceLine"_s);
    m_pace->setTextStyle(11.5, 700, 0.8);
    // Ignored keeps the length of the pace text out of the layout's width calculation. A long text
    // then cannot push the buttons aside; the label takes the room that is left and elidePace()
    // cuts the text to it.
    m_pace->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_pace);
    row->addLayout(texts, 1);
    const struct
    {
        AppIcon icon;
        QString label;
        bool primary;
    } buttons[] = {{historyIcon, u"History"_s, false},
                   {addFloorIcon, u"Add Floor"_s, false},
                   {reserveIcon, u"Reserve"_s, true}};
    for (const auto &spec : buttons) {
        auto *button = new TableBarButton(spec.icon, spec.label, spec.primary, bar);
        QPointer<TableDashboardScreenState> state = m_state;
        const QString label = spec.label;
        // The label text decides the action, with history as the fallback. Changing a label in the
        // table above without changing the comparison here would make that button open the
        // history.
        button->setOnTap([state, label] {
            if (!state)
                return;
            if (label == u"Add Floor"_s)
                state->addFloor();
            else if (label == u"Reserve"_s)
                state->openReserveTableDialog();
            else
                state->openHistory();
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
}

void TableDashboardScreen::setRefreshCounter(int counter)
{
    m_state->configure(counter);
}

void TableDashboardScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it becomes visible again, but open() starts a repeating
    // ticker. Without this flag every return to the screen would add another one.
    if (m_opened)
        return;
    m_opened = true;
    m_state->open();
}

// Looks up the running order of each table that has one and keeps the table only if units are
// unsent. A table without an entry therefore has nothing waiting or no order stored here. If a
// read throws, the entries gathered so far are returned and the failure is logged.
QHash<int, int> TableDashboardScreen::awaitingKot() const
{
    QHash<int, int> units;
    try {
        const TableDashboardDependencies &deps = m_state->deps();
        for (const TableModel &table : deps.tableService().getTables()) {
            if (!table.activeOrderId)
                continue;
            const std::optional<RestaurantOrder> order =
                deps.orderRepository().getById(*table.activeOrderId);
            if (order && order->unsentUnits() > 0)
                units.insert(table.tableNumber, order->unsentUnits());
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Reading unsent dishes failed: "_s + QString::fromUtf8(e.what());
    }
    return units;
}

// Works in two passes: it collects the order ids that the tables show, then counts the active
// orders outside that set by their table number. If orders A and B both name table 5 and the table
// shows A, the result is {5: 1}.
QHash<int, int> TableDashboardScreen::otherBills() const
{
    // A running dine-in order whose table shows another order (or none): both bills stay in
    // sight until a person settles, moves or merges one.
    QHash<int, int> counts;
    try {
        const TableDashboardDependencies &deps = m_state->deps();
        QSet<QString> shown;
        // The tables are taken as the floor draws them, not as stored, so an order id that is
        // dropped from a card does not count as shown.
        const QList<TableModel> tables = TableFigures::tablesAsShown(
            deps.tableService().getTables(),
            [&deps](const QString &orderId) { return orderTableNo(deps, orderId); });
        for (const TableModel &table : tables) {
            if (table.activeOrderId)
                shown.insert(*table.activeOrderId);
        }
        for (const RestaurantOrder &order : deps.orderRepository().getActiveOrders()) {
            bool ok = false;
            // A missing table number becomes an empty string, which fails the conversion just as a
            // text like "T5" does. Such orders are left out, since there is no numbered card to
            // mark.
            const int number = order.context.tableNo.value_or(QString()).toInt(&ok);
            if (ok && !OrderRepository::isClosedStatus(order.status) &&
                !shown.contains(order.orderId))
                ++counts[number];
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Reading orders failed: "_s + QString::fromUtf8(e.what());
    }
    return counts;
}

// Collapses a burst of signals into one drawing: the first sets the flag and queues the timer, and
// later ones return at once. Three store signals in the same turn of the event loop give one
// refresh().
void TableDashboardScreen::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // The timer has this widget as its context, so it is dropped if the widget is destroyed first.
    // The flag is tested again because a direct refresh() in between clears it and has already
    // done the work.
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending)
            refresh();
    });
}

// Takes one snapshot of time, tables and floors and hands it to the parts, so occupancy, ticker,
// grid and rail agree within a drawing. Clearing the pending flag first lets a change that arrives
// during the drawing queue another one.
void TableDashboardScreen::refresh()
{
    m_refreshPending = false;
    ++m_refreshCount;
    const TableDashboardDependencies &deps = m_state->deps();
    const QDateTime now = deps.currentTime();
    QList<TableModel> tables;
    QList<Floor> floors;
    // A failed read does not stop the drawing. What was not assigned stays empty, so a failure in
    // the floors leaves the tables already read in use.
    try {
        tables = TableFigures::tablesAsShown(
            deps.tableService().getTables(),
            [&deps](const QString &orderId) { return orderTableNo(deps, orderId); });
        floors = TableFigures::floorsInDisplayOrder(
            deps.floorService().getAll(), FloorDisplayOrder(deps.floorOrderStore()).ids());
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Reading tables failed: "_s + QString::fromUtf8(e.what());
    }

    m_occupancy->setText(TableFigures::occupancyLine(tables));
    m_occupancy->setVisible(!tables.isEmpty());
    // There are no figures until loadFigures() has succeeded once, and the line stays hidden until
    // then. The full text also goes to the tooltip and the accessible name, because the visible
    // text may be shortened.
    if (const auto &metrics = m_state->dayMetrics()) {
        const TableFigures::PaceLine pace =
            TableFigures::paceLine(metrics->today.revenue, metrics->yesterday.revenue);
        m_paceUp = pace.up;
        m_pace->setColorRole(pace.up ? &AppSemanticColors::positive : &AppSemanticColors::negative);
        m_paceText = pace.text;
        m_pace->setToolTip(pace.text);
        m_pace->setAccessibleName(pace.text);
        m_pace->show();
        elidePace();
    } else {
        m_pace->hide();
    }

    const int view = m_state->view();
    for (int i = 0; i < 2; ++i)
        m_tabs[i]->setSelected(i == view);
    m_views->setCurrentIndex(view);
    m_ticker->setVisible(view == TableDashboardScreenState::billing);
    // Without cockpit figures the ticker still gets its entries from the tables and the current
    // time; just the extra items are missing.
    const QList<AttentionItem> items =
        m_state->cockpitMetrics() ? m_state->cockpitMetrics()->attentionItems : QList<AttentionItem>();
    m_ticker->setEntries(TableFigures::attentionEntries(tables, now, items));

    std::optional<TableModel> selected;
    // The selection is a table number, looked up in this drawing's snapshot. If the table no
    // longer exists, selected stays empty and the rail is built without a table.
    if (const std::optional<int> number = m_state->selectedNumber()) {
        for (const TableModel &t : std::as_const(tables))
            if (t.tableNumber == *number)
                selected = t;
    }
    // The reservations page is refreshed just while it is shown. It does not go stale on return,
    // because changing the view emits changed and so leads back here.
    if (view == TableDashboardScreenState::reservations) {
        try {
            m_reservations->refresh(deps.floorService().getAll(), tables);
        } catch (const std::exception &e) {
            qWarning().noquote() << u"Reading floors failed: "_s + QString::fromUtf8(e.what());
        }
    }
    // Both maps are kept as the reference that the ordersChanged handler compares with, so they
    // must be the same ones the grid is given below.
    m_otherBills = otherBills();
    m_awaitingKot = awaitingKot();
    m_billing->refresh(floors, tables,
                       selected ? std::optional<int>(selected->tableNumber) : std::nullopt, now,
                       m_otherBills, m_awaitingKot);
    buildRail(tables, selected, now);
}

// Collects the data and callbacks for the rail in one value and moves it there. Without a selected
// table the rail gets the table list and selectTable, and the other callbacks stay unset.
void TableDashboardScreen::buildRail(const QList<TableModel> &tables,
                                     const std::optional<TableModel> &selected, const QDateTime &now)
{
    const TableDashboardDependencies &deps = m_state->deps();
    QPointer<TableDashboardScreenState> state = m_state;
    TableDetailRail::Inputs in;
    in.now = now;
    in.tables = tables;
    in.selectTable = [state](const TableModel &table) {
        if (state)
            state->select(table);
    };
    if (selected) {
        in.selectedTable = selected;
        // The table can name an order that is not stored here. in.order is then empty and no bill
        // is computed, but the actions below are still offered.
        if (selected->hasActiveOrder())
            in.order = deps.orderRepository().getById(*selected->activeOrderId);
        if (in.order) {
            try {
                in.bill = OrderSummaryHelper::buildSummary(
                    *in.order, GstSettings::from(deps.settingsService().getSettings()));
            } catch (...) {
                in.bill = {}; // the rail shows the lines and the total without the rest
            }
        }
        // The callbacks keep their own copy because selected refers to a local of refresh() and is
        // gone when a button is pressed. The copy may be old by then; the state's handlers use its
        // number to read the table again.
        const TableModel table = *selected;
        const auto open = [state, table] {
            if (state)
                state->handleTap(table);
        };
        in.openOrder = open;
        in.startOrder = open;
        in.customerArrived = open;
        in.settle = [state, table] {
            if (state)
                state->handleTapCheckout(table);
        };
        in.cancelOrder = [state, table] {
            if (state)
                state->cancelEmptyOrder(table);
        };
        in.close = [state] {
            if (state)
                state->clearSelection();
        };
    }
    m_rail->build(std::move(in));
}

// Cuts from m_paceText, not from the label's current text, so a bar that grows wider gets the full
// text back. At a width of 40 or less the text is set uncut.
void TableDashboardScreen::elidePace()
{
    // One line, cut with an ellipsis when the bar is narrow.
    const int room = m_pace->width();
    m_pace->setText(room > 40 ? m_pace->fontMetrics().elidedText(m_paceText, Qt::ElideRight, room)
                              : m_paceText);
}

void TableDashboardScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_paceText.isEmpty())
        QTimer::singleShot(0, this, [this] { elidePace(); }); // once the bar has its new width
}

QString TableDashboardScreen::occupancyText() const
{
    return m_occupancy->text();
}

// Returns the uncut text through the accessible name. isHidden() tests the label's own hidden
// state, so the result is also right while the whole screen is not visible.
QString TableDashboardScreen::paceText() const
{
    return m_pace->isHidden() ? QString() : m_pace->accessibleName();
}

// The call that creates the page waits until it is closed. A call made while the page is already
// shown brings it to the front and completes at once, without waiting.
QCoro::Task<> TableDashboardScreen::showReservationHistory()
{
    if (ReservationHistoryScreen *open = historyPage()) {
        m_pages->setCurrentWidget(open);
        co_return;
    }
    auto *page = new ReservationHistoryScreen(
        HiveService::requireBox(QString::fromLatin1(ReservationService::HistoryBoxName)), m_pages);
    m_pages->addWidget(page);
    m_pages->setCurrentWidget(page);
    page->backButton()->setFocus();
    // The wake-up goes through a relay of this frame: the page may go with the dashboard.
    DialogAnswerRelay relay;
    QPointer<TableDashboardScreen> self(this);
    // The relay is the context of both connections, and it lives in this coroutine's frame. When
    // the frame ends they are cut, so a later deletion of the page cannot reach a relay that no
    // longer exists.
    connect(page, &ReservationHistoryScreen::closeRequested, &relay, [self, page, &relay] {
        if (self)
            self->m_pages->setCurrentIndex(0);
        page->hide();
        page->deleteLater();
        emit relay.answered();
    });
    // If the page is destroyed without a BACK, for example together with the dashboard, this wakes
    // the coroutine, which would otherwise wait forever.
    connect(page, &QObject::destroyed, &relay, [&relay] { emit relay.answered(); });
    co_await SignalAwait(&relay, &DialogAnswerRelay::answered);
}

ReservationHistoryScreen *TableDashboardScreen::historyPage() const
{
    auto *page = qobject_cast<ReservationHistoryScreen *>(m_pages->currentWidget());
    // After closing, the page lives on until deleteLater() takes effect. The hidden test keeps it
    // from being taken for an open page in that time.
    return page && !page->isHidden() ? page : nullptr;
}

TableBarButton *TableDashboardScreen::barButton(const QString &label) const
{
    // Finds the button by object name, so it depends on the button being named with this prefix
    // followed by its label. An unknown label gives null.
    return findChild<TableBarButton *>(u"barButton_"_s + label);
}

DashboardViewTab *TableDashboardScreen::viewTab(int view) const
{
    return view >= 0 && view < 2 ? m_tabs[view] : nullptr;
}

int TableDashboardScreen::shownView() const
{
    return m_views->currentIndex();
}

// Clears the selection on a press but does not consume the event, so scrolling and other handling
// go on. A press that a child ignores passes to its parents and can arrive here from several
// watched widgets; after the first one there is no selection left to clear.
bool TableDashboardScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_state->selectedNumber())
        m_state->clearSelection();
    return QWidget::eventFilter(watched, event);
}

void TableDashboardScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Dark: the dashboard page background, never pure black.
    painter.fillRect(rect(), AppThemeContext::isDarkMode()
                                 ? AppThemeContext::semanticColors().paperBackground
                                 : QColor(Qt::white));
}
