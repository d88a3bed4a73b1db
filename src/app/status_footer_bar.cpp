/*
 * Shows the live state of the till along the bottom of the window: connection, printer, today's
 * sales, kitchen numbers and occupancy, with a helper for popovers in the window's corner. Each
 * cell only displays what it is given; the bar listens to its sources and runs the matching
 * refresh method. Bursts of order changes are folded into one refresh per event loop turn. Sales
 * are read from the local history, while news of bills closed elsewhere first starts a delayed
 * pull that brings those records in and then reloads the figures.
 */
#include "app/status_footer_bar.h"

#include "app/notification_center.h"
#include "core/exceptions/app_exception.h"
#include "core/sync/sync_clock.h"
#include "design/theme/app_theme_context.h"
#include "design/typography/desktop_type.h"
#include "design/widgets/delayed_tool_tip.h"
#include "features/cloud/device_sync_status.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/orders/active_order_service.h"
#include "features/printing/default_printer_watch.h"
#include "features/printing/printer_manager.h"
#include "features/reports/report_service.h"
#include "features/rooms/room_occupancy.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon trendingUpIcon{0xe8e5};
constexpr AppIcon gridIcon{0xe9b0};
constexpr AppIcon outboxIcon{0xef5f};
constexpr AppIcon receiptIcon{0xe8b0}; // receipt

const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

// The argument is ignored: the design type alone decides the font, whatever the widget has set.
QFont bodyFont(const QFont &)
{
    return DesktopType::body(QColor()).font();
}

// A dot and a text ("Online" / "Offline"; "Check the clock" in the warning colour while this
// computer's clock is far off the account's, the full message as its tool tip).
class OnlineCell final : public QWidget
{
public:
    explicit OnlineCell(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"footerOnline"_s);
        DelayedToolTip::install(this);
    }
    // A clock warning takes precedence over the connection state in the tool tip, the text and the
    // colour. An empty warning means the clock is fine.
    void set(bool connected, const QString &clockWarning)
    {
        m_connected = connected;
        m_clockWarning = clockWarning;
        if (!clockWarning.isEmpty())
            setToolTip(clockWarning);
        else
            setToolTip(connected ? u"Online — synced with cloud"_s
                                 : u"Offline — working locally"_s);
        // The cell shows only a short text, so a screen reader is given the full warning instead.
        setAccessibleName(m_clockWarning.isEmpty() ? text() : m_clockWarning);
        // The text's width decides the size hint, so the layout has to ask again after each
        // change.
        updateGeometry();
        update();
    }
    [[nodiscard]] QString text() const
    {
        if (!m_clockWarning.isEmpty())
            return u"Check the clock"_s;
        return m_connected ? u"Online"_s : u"Offline"_s;
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // Padding on both sides, the dot and the gap after it come to 36, so a text 40 px wide
        // needs 76. paintEvent places dot and text by the same numbers.
        return QSize(qCeil(11.2 * 2 + 6.8 + 6.8 +
                           QFontMetricsF(bodyFont(font())).horizontalAdvance(text())),
                     StatusFooterBar::Height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppSemanticColors &c = colors();
        p.setPen(Qt::NoPen);
        const bool warn = !m_clockWarning.isEmpty();
        p.setBrush(warn ? c.warning : m_connected ? c.success : c.inkMuted);
        p.drawEllipse(QRectF(11.2, (height() - 6.8) / 2.0, 6.8, 6.8));
        p.setFont(bodyFont(font()));
        p.setPen(warn ? c.warning : c.inkMuted);
        p.drawText(QRectF(11.2 + 6.8 + 6.8, 0, width(), height()), Qt::AlignVCenter, text());
    }

private:
    bool m_connected = false;
    QString m_clockWarning;
};

// The footer's printer: a dot and the printer icon, or a blank space until looked up.
class PrinterCell final : public QWidget
{
public:
    explicit PrinterCell(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"footerPrinter"_s);
        DelayedToolTip::install(this);
    }
    // The dot's colour and opacity matter only when loaded is true; before that nothing is
    // painted.
    void set(bool loaded, QColor dot, double dotOpacity)
    {
        m_loaded = loaded;
        m_dot = dot;
        m_dotOpacity = dotOpacity;
        updateGeometry();
        update();
    }
    [[nodiscard]] bool isLoaded() const { return m_loaded; }
    [[nodiscard]] QSize sizeHint() const override
    {
        // Loaded, the parts add up to 50.45 and are rounded up to 51; the blank cell keeps 18 so
        // the row does not close up.
        return QSize(m_loaded ? qCeil(11.2 * 2 + 6.8 + 6.8 + 14.45) : 18, StatusFooterBar::Height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_loaded)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(m_dot, m_dotOpacity));
        p.drawEllipse(QRectF(11.2, (height() - 6.8) / 2.0, 6.8, 6.8));
        AppIcons::paint(p, AppIcons::print, QRectF(11.2 + 6.8 + 6.8, 0, 14.45, height()), 14.45,
                        colors().inkMuted);
    }

private:
    bool m_loaded = false;
    QColor m_dot;
    double m_dotOpacity = 1;
};

// The layer of a window-corner popover: clicks outside the panel dismiss it.
class CornerLayer final : public QWidget
{
public:
    // A child widget is not told when its parent is resized, so the layer filters the window's
    // events to keep covering it.
    CornerLayer(QWidget *window, std::function<void()> dismiss, double bottomInset)
        : QWidget(window), m_dismiss(std::move(dismiss)), m_bottomInset(bottomInset)
    {
        setObjectName(u"windowCornerPopover"_s);
        window->installEventFilter(this);
    }
    void setPanel(QWidget *panel)
    {
        m_panel = panel;
        // The wish is recorded before the minimum is cleared below, so a panel that declares its
        // size only through a minimum still gets it.
        if (panel) {
            // As large as it asks; the room decides from here on.
            m_wanted = panel->sizeHint()
                           .expandedTo(panel->minimumSizeHint())
                           .expandedTo(panel->minimumSize());
            // setGeometry does not go below a widget's minimum size; clearing it lets the panel
            // shrink in a small window.
            panel->setMinimumSize(0, 0);
        }
        layOut();
    }
    void layOut()
    {
        QWidget *window = parentWidget();
        setGeometry(window->rect());
        if (!m_panel)
            return;
        const double margin = 10;
        const int maxWidth = std::max(0, int(window->width() - 2 * margin));
        const int inset = qRound(m_bottomInset);
        const int maxHeight = std::max(0, window->height() - inset - int(margin));
        const QSize wanted = m_wanted;
        // Placed at the bottom right with a 10 px margin. In a 1280x720 window with an inset of
        // 40, a wish of 360x300 lands at (910, 380); one of 360x900 is cut to 670 high and starts
        // at 10.
        const int w = std::min(wanted.width(), maxWidth);
        const int h = std::min(wanted.height(), maxHeight);
        const int left = std::max(int(margin), int(window->width() - w - margin));
        const int top = std::max(int(margin), window->height() - inset - h);
        m_panel->setGeometry(left, top, w, h);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepted so the press does not travel on to the window underneath.
        event->accept();
        // A click on the panel that no control took stays on the panel.
        if (m_panel && m_panel->geometry().contains(event->position().toPoint()))
            return;
        // After this event has been delivered: the dismiss action usually deletes this layer.
        if (m_dismiss)
            QMetaObject::invokeMethod(this, m_dismiss, Qt::QueuedConnection);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            layOut();
        // The event is only observed; the window still has to handle its own resize.
        return false;
    }

private:
    std::function<void()> m_dismiss;
    double m_bottomInset;
    QPointer<QWidget> m_panel;
    QSize m_wanted;
};

} // namespace

FooterDivider::FooterDivider(QWidget *parent) : QWidget(parent)
{
    setFixedSize(18, StatusFooterBar::Height);
}

void FooterDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Centred in the fixed 18 px cell, shorter than the bar, so the line touches neither edge.
    p.fillRect(QRectF((width() - 0.85) / 2.0, (height() - 15.3) / 2.0, 0.85, 15.3),
               colors().paperHairline);
}

FooterCell::FooterCell(AppIcon icon, QWidget *parent) : QWidget(parent), m_icon(icon)
{
    DelayedToolTip::install(this);
}

void FooterCell::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void FooterCell::setAttention(bool attention)
{
    m_attention = attention;
    update();
}

// Dark mode uses the theme's warning colour for attention, light mode a fixed one.
QColor FooterCell::shownColor() const
{
    if (!m_attention)
        return colors().inkMuted;
    return AppThemeContext::isDarkMode() ? colors().warning : QColor(0x7C, 0x2D, 0x12);
}

// A blank cell paints nothing and takes 18 px, but stays in the row and keeps its text for when it
// is shown again.
void FooterCell::setBlank(bool blank)
{
    m_blank = blank;
    updateGeometry();
    update();
}

QFont FooterCell::textFont() const
{
    return bodyFont(font());
}

QSize FooterCell::sizeHint() const
{
    if (m_blank)
        return QSize(18, StatusFooterBar::Height);
    // Padding, icon and gap add up to 30.9, so a text 60 px wide gives 91 after rounding up.
    const double w = 6.8 * 2 + 11.9 + 5.4 + QFontMetricsF(textFont()).horizontalAdvance(m_text);
    return QSize(qCeil(w), StatusFooterBar::Height);
}

void FooterCell::paintEvent(QPaintEvent *)
{
    if (m_blank)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = shownColor();
    AppIcons::paint(p, m_icon, QRectF(6.8, 0, 11.9, height()), 11.9, ink);
    p.setFont(textFont());
    p.setPen(ink);
    p.drawText(QRectF(6.8 + 11.9 + 5.4, 0, width(), height()), Qt::AlignVCenter, m_text);
}

// ---------------------------------------------------------------------------------------------

StatusFooterBar::StatusFooterBar(QWidget *parent, StatusFooterSources sources)
    : QWidget(parent), m_sources(std::move(sources)),
      m_printerWatch(m_sources.printer ? m_sources.printer : new DefaultPrinterWatch(this))
{
    setObjectName(u"statusFooterBar"_s);
    setFixedHeight(Height);
    // Sources left empty fall back to the shared instances. This has to come before the
    // connections and first loads below, which use the pointers unchecked. The history pull gets
    // no fallback: without one, schedulePull does nothing.
    if (!m_sources.orders)
        m_sources.orders = &OrderRepository::instance();
    if (!m_sources.tables)
        m_sources.tables = &TableService::instance();
    if (!m_sources.rooms)
        m_sources.rooms = &RoomOccupancy::instance();
    if (!m_sources.history)
        m_sources.history = &OrderStorageService::instance();
    if (!m_sources.sync)
        m_sources.sync = &DeviceSyncStatus::instance();
    if (!m_sources.clock)
        m_sources.clock = &SyncClock::instance();
    if (!m_sources.now)
        m_sources.now = [] { return QDateTime::currentDateTime(); };

    auto *row = new QHBoxLayout(this);
    // The top pixel is left free for the hairline that paintEvent draws.
    row->setContentsMargins(0, 1, 0, 0);
    row->setSpacing(0);
    m_online = new OnlineCell(this);
    m_printer = new PrinterCell(this);
    m_sales = new FooterCell(trendingUpIcon, this);
    m_sales->setObjectName(u"footerSales"_s);
    // Blank until the first successful load, so no zero figure is shown as if it were today's
    // sales.
    m_sales->setBlank(true);
    m_occupancy = new FooterCell(gridIcon, this);
    m_occupancy->setObjectName(u"footerOccupancy"_s);
    m_kotDivider = new FooterDivider(this);
    m_kot = new FooterCell(outboxIcon, this);
    m_kot->setObjectName(u"footerKotBacklog"_s);
    m_kitchenNumberDivider = new FooterDivider(this);
    m_kitchenNumber = new FooterCell(receiptIcon, this);
    m_kitchenNumber->setObjectName(u"footerKitchenNumber"_s);
    // Both stay hidden until refreshKotBacklog finds a kitchen number; cell and divider are shown
    // and hidden together so no stray line remains.
    m_kitchenNumberDivider->hide();
    m_kitchenNumber->hide();
    m_bellSlot = new QWidget(this);
    m_bellSlot->setObjectName(u"footerBellSlot"_s);
    auto *bellColumn = new QHBoxLayout(m_bellSlot);
    bellColumn->setContentsMargins(0, 0, 6, 0);
    bellColumn->addWidget(new CompactNotificationBell(m_bellSlot));

    row->addWidget(m_online);
    row->addWidget(new FooterDivider(this));
    row->addWidget(m_printer);
    row->addWidget(new FooterDivider(this));
    row->addWidget(m_sales);
    row->addWidget(m_kitchenNumberDivider);
    row->addWidget(m_kitchenNumber);
    row->addStretch(1);
    row->addWidget(m_occupancy);
    row->addWidget(m_kotDivider);
    row->addWidget(m_kot);
    row->addWidget(new FooterDivider(this));
    row->addWidget(m_bellSlot);

    connect(m_sources.sync, &DeviceSyncStatus::onlineChanged, this,
            &StatusFooterBar::showOnline);
    connect(m_sources.clock, &SyncClock::offsetChanged, this, &StatusFooterBar::showOnline);
    connect(m_printerWatch, &DefaultPrinterWatch::changed, this, &StatusFooterBar::showPrinter);
    connect(m_sources.orders, &OrderRepository::ordersChanged, this,
            &StatusFooterBar::ordersChanged);
    // A bill paid or cancelled on another device: its record is at the account, not in this
    // history yet.
    connect(m_sources.orders, &OrderRepository::closedElsewhere, this,
            &StatusFooterBar::schedulePull);
    // A refund or void changes today's figures without touching a running order.
    connect(&m_sources.history->events(), &OrderHistoryEvents::versionChanged, this,
            &StatusFooterBar::ordersChanged);
    connect(m_sources.tables, &TableService::tablesChanged, this,
            &StatusFooterBar::refreshOccupancy);
    connect(m_sources.rooms, &RoomOccupancy::roomsChanged, this,
            &StatusFooterBar::refreshOccupancy);
    // Reloads without any signal too, which is what moves the figures to the new day after
    // midnight on a quiet till.
    m_salesTimer = new QTimer(this);
    m_salesTimer->setInterval(m_sources.salesRefreshMs);
    connect(m_salesTimer, &QTimer::timeout, this, &StatusFooterBar::loadSales);
    m_salesTimer->start();
    m_pullTimer = new QTimer(this);
    // Single shot: news arriving during the delay is covered by the one pull already waiting.
    m_pullTimer->setSingleShot(true);
    m_pullTimer->setInterval(m_sources.pullDelayMs);
    connect(m_pullTimer, &QTimer::timeout, this, [this] { pullSales(); });
    // A whole download applied after the channel came up: what was settled elsewhere meanwhile.
    connect(m_sources.sync, &DeviceSyncStatus::caughtUpChanged, this, [this](bool caughtUp) {
        if (caughtUp)
            schedulePull();
    });

    // The signals report only later changes, so every cell is filled once by hand.
    showOnline();
    showPrinter();
    loadSales();
    refreshOccupancy();
    refreshKotBacklog();
}

void StatusFooterBar::ordersChanged()
{
    // A cart change saves its order, often more than once in one turn: one refresh per turn.
    if (m_ordersPending)
        return;
    m_ordersPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before loading, so a change raised during the load schedules another refresh
        // instead of being lost.
        m_ordersPending = false;
        loadSales();
        refreshKotBacklog();
    });
}

// Also true during the delay before a pull, not just while one is running.
bool StatusFooterBar::isPullingSales() const
{
    return m_pulling || m_pullTimer->isActive();
}

// A timer already running is left alone: the delay counts from the first piece of news, so a
// steady stream cannot keep putting the pull off.
void StatusFooterBar::schedulePull()
{
    if (m_sources.pullHistory && !m_pullTimer->isActive())
        m_pullTimer->start();
}

// Fetches today's history and reloads the sales cell. It is started by the pull timer, which
// schedulePull starts only when a pull function exists; that function is called here without
// another check.
QCoro::Task<> StatusFooterBar::pullSales()
{
    if (m_pulling) {
        // News that came while a pull runs waits for the next one.
        m_pullTimer->start();
        co_return;
    }
    // The bar can be destroyed while the pull is awaited, so the pointer is checked before any
    // member is touched again.
    QPointer<StatusFooterBar> self(this);
    m_pulling = true;
    ++m_salesPulls;
    const QDateTime now = m_sources.now();
    // The range runs from local midnight to this moment: at 14:30 it asks for 00:00 to 14:30 of
    // the same day.
    const QDateTime from(now.date(), QTime(0, 0));
    try {
        QCoro::Task<> pull = m_sources.pullHistory(from, now);
        co_await std::move(pull);
    } catch (...) {
        // A failed pull is only logged. The code after it still runs, so the busy flag is cleared
        // and the cell shows what the local history holds.
        qDebug().noquote() << u"Footer sales pull failed: "_s +
                                  AppException::from(std::current_exception()).message();
    }
    if (!self)
        co_return;
    m_pulling = false;
    loadSales(); // the pull's applies have raised the history version too; this is the last word
}

void StatusFooterBar::showOnline()
{
    // The cast relies on the constructor having created an OnlineCell here; the printer cell is
    // handled the same way.
    static_cast<OnlineCell *>(m_online)->set(m_sources.sync->online(),
                                             m_sources.clock->offsetWarning());
}

QString StatusFooterBar::onlineText() const
{
    return static_cast<OnlineCell *>(m_online)->text();
}

QString StatusFooterBar::onlineToolTip() const
{
    return m_online->toolTip();
}

void StatusFooterBar::showPrinter()
{
    auto *cell = static_cast<PrinterCell *>(m_printer);
    const AppSemanticColors &c = colors();
    // Three cases: not looked up yet leaves the cell blank, no profile or status shows a faded
    // dot, and otherwise the dot and tool tip follow the connection status.
    if (!m_printerWatch->isLoaded()) {
        cell->set(false, c.inkMuted, 1);
        cell->setToolTip(QString());
        return;
    }
    PrinterStatus *status = m_printerWatch->status();
    if (!m_printerWatch->profile() || !status) {
        m_printerDot = c.inkMuted;
        cell->set(true, c.inkMuted, 0.45);
        cell->setToolTip(u"No printer set up"_s);
        cell->setAccessibleName(cell->toolTip());
        return;
    }
    // These starting values serve the disconnected case, which changes nothing in the switch.
    QString tip = u"Printer disconnected"_s;
    m_printerDot = c.inkMuted;
    switch (status->value().status) {
    case PrinterConnectionStatus::disconnected:
        break;
    case PrinterConnectionStatus::connecting:
    // A first connection and a repeated one look the same to the cashier, as do an error and an
    // unavailable printer below.
    case PrinterConnectionStatus::reconnecting:
        m_printerDot = c.warning;
        tip = u"Printer — checking…"_s;
        break;
    case PrinterConnectionStatus::connected:
        m_printerDot = c.success;
        tip = u"Printer connected"_s;
        break;
    case PrinterConnectionStatus::error:
    case PrinterConnectionStatus::unavailable:
        m_printerDot = c.error;
        tip = u"Printer offline"_s;
        break;
    }
    cell->set(true, m_printerDot, 1);
    cell->setToolTip(tip);
    cell->setAccessibleName(tip);
}

QString StatusFooterBar::printerToolTip() const
{
    return m_printer->toolTip();
}

bool StatusFooterBar::printerShown() const
{
    return static_cast<PrinterCell *>(m_printer)->isLoaded();
}

void StatusFooterBar::loadSales()
{
    // Counted before the attempt, so failed loads are included.
    ++m_salesLoads;
    try {
        // The calendar day, not the business day; its refunds whatever the bill's day.
        const QDateTime now = m_sources.now();
        QList<OrderRecord> orders = OrderQueryService::getTodayOrders(now, *m_sources.history);
        // Works on the loaded list and has to come before the revenue is taken from that list.
        m_sources.history->attributeRefundsToPeriod(orders, QDateTime(now.date(), QTime(0, 0)),
                                                    QDateTime(now.date(), QTime(23, 59, 59)));
        const double revenue = ReportService::getRevenue(orders);
        // Rounded to whole rupees: 1249.6 from 12 orders reads "₹1250 · 12 orders today".
        m_sales->setText(u"₹"_s + QString::number(revenue, 'f', 0) + u" · "_s +
                         QString::number(ReportService::getOrderCount(orders)) +
                         u" orders today"_s);
        m_sales->setBlank(false);
    } catch (...) {
        // The last figures stay; the next change or tick tries again.
        qWarning().noquote() << u"Footer sales load failed: "_s +
                                    AppException::from(std::current_exception()).message();
    }
}

// Builds a text such as "5/20 tables · 3/8 rooms", taken before total; the room part is left out
// when there are no rooms.
void StatusFooterBar::refreshOccupancy()
{
    // Declared outside the try so the text can still be built: if the tables cannot be read, both
    // stay 0 and the cell reads "0/0 tables".
    int tables = 0;
    int running = 0;
    try {
        const QList<TableModel> all = m_sources.tables->getTables();
        tables = int(all.size());
        // A table whose bill is printed is still taken until it is paid.
        for (const TableModel &t : all)
            if (t.status == TableStatus::running || t.status == TableStatus::print)
                ++running;
    } catch (...) {
        qWarning().noquote() << u"Footer occupancy failed: "_s +
                                    AppException::from(std::current_exception()).message();
    }
    const RoomOccupancy::Counts rooms = m_sources.rooms->counts();
    QString text = QString::number(running) + u"/"_s + QString::number(tables) + u" tables"_s;
    if (rooms.rooms > 0)
        text += u" · "_s + QString::number(rooms.occupied) + u"/"_s +
                QString::number(rooms.rooms) + u" rooms"_s;
    m_occupancy->setText(text);
}

// Updates two cells, the last kitchen number and the orders still waiting. Each read has its own
// try, so a failure in one does not stop the other.
void StatusFooterBar::refreshKotBacklog()
{
    std::optional<QString> number;
    try {
        number = m_sources.orders->lastKitchenNumber();
    } catch (...) {
        qWarning().noquote() << u"Footer kitchen number failed: "_s +
                                    AppException::from(std::current_exception()).message();
    }
    // After a failed read the number is empty as well, so the cell disappears rather than showing
    // an old one.
    m_kitchenNumberDivider->setVisible(number.has_value());
    m_kitchenNumber->setVisible(number.has_value());
    if (number) {
        m_kitchenNumber->setText(u"Last KOT #"_s + *number);
        m_kitchenNumber->setAccessibleName(u"Last kitchen number of this till: "_s + *number);
        m_kitchenNumber->setToolTip(u"The last number this till gave a bill today: "_s + *number);
    }
    // Counts orders, not units. An open order with items counts, an untouched empty draft does
    // not, and a printed bill with two unsent units adds one. Closed orders do not count through
    // their unsent units.
    int waiting = 0;
    try {
        for (const RestaurantOrder &order : m_sources.orders->getActiveOrders())
            // A printed or cooking bill holding units an unsure KOT left unsent waits too.
            if ((order.status == OrderStatus::open &&
                 !ActiveOrderService::isEmptyUntouchedDraft(order)) ||
                (!OrderRepository::isClosedStatus(order.status) && order.unsentUnits() > 0))
                ++waiting;
    } catch (...) {
        qWarning().noquote() << u"Footer KOT count failed: "_s +
                                    AppException::from(std::current_exception()).message();
    }
    m_kotDivider->setVisible(waiting > 0);
    m_kot->setVisible(waiting > 0);
    // The cell is hidden by now, so its old text and tool tip can stay until the next order waits.
    if (waiting == 0)
        return;
    m_kot->setText(QString::number(waiting) + u" awaiting KOT"_s);
    m_kot->setAttention(true);
    // One waiting order reads "1 order created", two read "2 orders created".
    m_kot->setToolTip(QString::number(waiting) + u" order"_s + (waiting == 1 ? u""_s : u"s"_s) +
                      u" created but not yet sent to the kitchen"_s);
}

bool StatusFooterBar::kotShown() const
{
    // isHidden asks about the cell's own state, so the answer holds even while the bar itself is
    // not on screen; isVisible would be false then.
    return !m_kot->isHidden();
}

void StatusFooterBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), colors().paperCard);
    p.fillRect(QRect(0, 0, width(), 1), colors().paperHairline);
}

// ---------------------------------------------------------------------------------------------

QWidget *showWindowCornerPopover(QWidget *context, const CornerPopoverBuilder &content,
                                 std::function<void()> dismiss, double bottomInset)
{
    // The popover needs a window to cover; without a context nothing is built and the caller gets
    // null.
    QWidget *window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    // The dismiss action is copied, not moved, because the builder below gets it too: a click
    // outside and a control on the panel both end the popover through it.
    auto *layer = new CornerLayer(window, dismiss, bottomInset);
    // The layer is passed as the parent for the panel, so deleting the layer takes the panel with
    // it. Without a builder the layer is shown empty, and a click anywhere on it dismisses.
    QWidget *panel = content ? content(dismiss, layer) : nullptr;
    // Positions the panel before the layer is shown, so it does not appear in the wrong place
    // first.
    layer->setPanel(panel);
    layer->show();
    layer->raise();
    if (panel)
        panel->show();
    // The layer is a child of the window and is not deleted here; removing it is left to the
    // dismiss action or to the window's end.
    return layer;
}
