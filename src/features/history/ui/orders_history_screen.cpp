/*
 * Builds the closed-orders screen and runs its work as coroutines. refreshOrders() reads the first
 * page into m_loaded and loadMoreOrders() appends later ones; both sort, filter into the model
 * through applySearchFilter() and let updateView() choose what the body shows. Showing the screen
 * or pressing refresh pulls from the account first and then reloads, while typing a search filters
 * rows already in memory. The steps share m_loading, m_loadingMore and m_generation, which decide
 * what may start and whose answer still counts. After an await, a step checks its QPointer before
 * it touches a member.
 */
#include "features/history/ui/orders_history_screen.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/business_day_helper.h"
#include "design/buttons/flat_icon_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_names.h"
#include "design/widgets/empty_state.h"
#include "design/widgets/themed_label.h"
#include "features/history/order_history_events.h"
#include "features/history/order_history_pull.h"
#include "features/history/ui/order_card.h"
#include "features/history/ui/order_details_sheet.h"
#include "features/reports/report_service.h"
#include "features/settings/settings_service.h"
#include "features/tables/table_service.h"

#include <QAbstractButton>
#include <QAction>
#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>
#include <QVariantAnimation>

#include <algorithm>

using namespace Qt::StringLiterals;

// Failed pulls are logged under this category, so they can be filtered apart from the plain
// qWarning() lines of failed reads.
Q_LOGGING_CATEGORY(historyPullLog, "vendor_data_sync")

namespace {

constexpr AppIcon searchIcon{0xe8b6};
constexpr AppIcon refreshIcon{0xe5d5};
constexpr AppIcon calendarIcon{0xebcc, true};
constexpr AppIcon dropDownIcon{0xe5c5};
constexpr AppIcon closeIcon{0xe5cd};

// An AppException carries its text as a QString and is used as it is; any other exception's what()
// bytes are read as UTF-8.
QString reasonOf(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}

QFont uiFont(double px, int weight)
{
    QFont f(AppThemeContext::theme().fontFamily);
    // Pixel sizes are whole numbers, so 11.5 becomes 12: the label and the value of a date button
    // end up the same size and differ by weight and colour.
    f.setPixelSize(int(std::round(px)));
    f.setWeight(QFont::Weight(weight));
    return f;
}

QAction *iconAction(AppIcon icon, QWidget *owner)
{
    // 36 device pixels at a ratio of 2 make an 18 x 18 logical icon, which is why the painting
    // below works in 18-unit coordinates.
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    AppIcons::paint(painter, icon, QRectF(0, 0, 18, 18), 17,
                    AppThemeContext::semanticColors().textSecondary);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return new QAction(QIcon(pixmap), QString(), owner);
}

// A field-like button with a calendar icon, "<label>: ", the date ("05 Mar 2025") or "Select
// date", and a down arrow.
class ScaledDateFilterButton final : public QAbstractButton
{
public:
    ScaledDateFilterButton(const QString &label, QWidget *parent)
        : QAbstractButton(parent), m_label(label)
    {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves, which the underMouse()
        // test in paintEvent() relies on.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(36);
        setMinimumWidth(170);
        setMaximumWidth(204);
        // Gives the button its text and accessible name before any date has been set.
        setDate(std::nullopt);
    }
    void setDate(const std::optional<QDate> &date)
    {
        // The locale is fixed to English, so the month names do not change with the system
        // language.
        m_value = date ? QLocale(QLocale::English).toString(*date, u"dd MMM yyyy"_s)
                       : u"Select date"_s;
        // The full string is kept as the button's text for screen readers and for fromText() and
        // toText(); painting uses m_label and m_value apart, because they differ in font and
        // colour.
        setText(m_label + u": "_s + m_value);
        setAccessibleName(text());
        update();
    }
    [[nodiscard]] QSize sizeHint() const override { return {190, 36}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = AppThemeContext::semanticColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half-pixel inset puts the one-pixel outline on pixel centres, so it stays sharp and
        // is not cut off at the widget's edge.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(box, underMouse() ? c.surfaceElevated.lighter(AppThemeContext::isDarkMode()
                                                                     ? 125
                                                                     : 102)
                                     : c.surfaceElevated);
        p.setPen(hasFocus() ? c.accent : c.border);
        p.drawPath(box);
        AppIcons::paint(p, calendarIcon, QRectF(8, 0, 18, height()), 16, c.accent);
        const QFont muted = uiFont(11.5, QFont::Normal);
        const QString head = m_label + u": "_s;
        p.setFont(muted);
        p.setPen(c.textSecondary);
        // The label is measured so that the value starts right behind it. With a width of 190 and
        // a label of 40, the value runs from 70 to 164 and stops 2 short of the arrow's box at
        // 166.
        const double headWidth = QFontMetricsF(muted).horizontalAdvance(head);
        p.drawText(QRectF(30, 0, headWidth + 1, height()), Qt::AlignVCenter, head);
        p.setFont(uiFont(12, QFont::DemiBold));
        p.setPen(c.textPrimary);
        p.drawText(QRectF(30 + headWidth, 0, width() - 56 - headWidth, height()),
                   Qt::AlignVCenter, m_value);
        AppIcons::paint(p, dropDownIcon, QRectF(width() - 24, 0, 18, height()), 18,
                        c.textSecondary);
    }

private:
    QString m_label;
    QString m_value;
};

// The red "Clear" button of the date filter.
class ScaledClearFilterButton final : public QAbstractButton
{
public:
    explicit ScaledClearFilterButton(QWidget *parent) : QAbstractButton(parent)
    {
        setText(u"Clear"_s);
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(78, 34);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = AppThemeContext::semanticColors();
        const bool dark = AppThemeContext::isDarkMode();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // The background is derived from the theme's error colour: its brightness is divided by
        // 2.6 in dark mode and raised by a factor of 1.85 in light mode, so the red icon and text
        // stand out from it.
        QColor ground = dark ? c.error.darker(260) : c.error.lighter(185);
        if (underMouse())
            ground = dark ? ground.lighter(125) : ground.darker(104);
        p.fillPath(box, ground);
        // Unlike the date buttons, this one has an outline only while it holds the focus.
        if (hasFocus()) {
            p.setPen(c.error);
            p.drawPath(box);
        }
        AppIcons::paint(p, closeIcon, QRectF(8, 0, 18, height()), 15, c.error);
        p.setPen(c.error);
        p.setFont(uiFont(12, QFont::DemiBold));
        p.drawText(QRectF(28, 0, width() - 32, height()), Qt::AlignVCenter, text());
    }
};

// The calendar dialog of the date buttons: a click on a day answers it.
QCoro::Task<std::optional<QDate>> pickWithCalendar(QWidget *context, QDate first, QDate initial,
                                                   QDate last)
{
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(u"historyDatePicker"_s);
    // The limits are set before the selected date, because the calendar keeps its selection inside
    // them.
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    calendar->setSelectedDate(initial);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setMinimumSize(340, 280);
    // activated covers the Enter key on the selected day, and clicked below covers a single mouse
    // click; both close the dialog with that day as the answer.
    QObject::connect(calendar, &QCalendarWidget::activated, calendar, [calendar](QDate d) {
        if (auto *shell = KavrelDialogShell::of(calendar))
            shell->closeWith(d);
    });
    QObject::connect(calendar, &QCalendarWidget::clicked, calendar, [calendar](QDate d) {
        if (auto *shell = KavrelDialogShell::of(calendar))
            shell->closeWith(d);
    });
    const QString title = u"Select date"_s;
    const std::optional<QDate> picked =
        co_await KavrelDialogShell::show<QDate>(context, calendar, title);
    co_return picked;
}

} // namespace

// --- toolbar -----------------------------------------------------------------------------------

ScaledFilterToolbar::ScaledFilterToolbar(QWidget *parent)
    : QWidget(parent), m_fromButton(new ScaledDateFilterButton(u"From"_s, this)),
      m_toButton(new ScaledDateFilterButton(u"To"_s, this)),
      m_clearButton(new ScaledClearFilterButton(this))
{
    setObjectName(u"historyFilterToolbar"_s);
    m_fromButton->setObjectName(u"fromDate"_s);
    m_toButton->setObjectName(u"toDate"_s);
    m_clearButton->setObjectName(u"clearDates"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_fromButton);
    row->addWidget(m_toButton);
    row->addWidget(m_clearButton);
    m_clearButton->hide();
    // The header knows the buttons only as QWidget, since their classes live in this file's
    // unnamed namespace. The casts here and in the methods below hold as long as this constructor
    // creates the buttons with those types.
    connect(static_cast<QAbstractButton *>(m_fromButton), &QAbstractButton::clicked, this,
            &ScaledFilterToolbar::fromClicked);
    connect(static_cast<QAbstractButton *>(m_toButton), &QAbstractButton::clicked, this,
            &ScaledFilterToolbar::toClicked);
    connect(static_cast<QAbstractButton *>(m_clearButton), &QAbstractButton::clicked, this,
            &ScaledFilterToolbar::clearClicked);
}

void ScaledFilterToolbar::setDates(const std::optional<QDate> &from,
                                   const std::optional<QDate> &to)
{
    static_cast<ScaledDateFilterButton *>(m_fromButton)->setDate(from);
    static_cast<ScaledDateFilterButton *>(m_toButton)->setDate(to);
    // One date is enough to show the button, since either end can limit the list on its own.
    m_clearButton->setVisible(from || to);
}

QString ScaledFilterToolbar::fromText() const
{
    // The whole button text, such as "From: 05 Mar 2025" or "From: Select date", not the bare
    // date.
    return static_cast<QAbstractButton *>(m_fromButton)->text();
}

QString ScaledFilterToolbar::toText() const
{
    return static_cast<QAbstractButton *>(m_toButton)->text();
}

// --- screen ------------------------------------------------------------------------------------

OrdersHistoryScreen::OrdersHistoryScreen(int refreshCounter, QWidget *parent)
    : OrdersHistoryScreen(refreshCounter, parent, Dependencies{})
{
}

// Members are initialised in the order the header declares them, not in the order written here.
// m_body and m_model must stay declared above m_spinner, m_list and m_empty, which take them as
// arguments.
OrdersHistoryScreen::OrdersHistoryScreen(int refreshCounter, QWidget *parent, Dependencies deps)
    : QWidget(parent), m_deps(std::move(deps)), m_refreshCounter(refreshCounter),
      m_toolbar(new ScaledFilterToolbar(this)), m_search(new QLineEdit(this)),
      m_refresh(new FlatIconButton(refreshIcon, AppThemeContext::semanticColors().textPrimary,
                                   this)),
      m_body(new QStackedWidget(this)), m_spinner(new QLabel(m_body)),
      m_model(new OrderCardModel(this)), m_list(new OrderCardList(m_model, m_body)),
      m_empty(new EmptyState(m_body)), m_moreRow(new QLabel(this)),
      m_searchTimer(new QTimer(this)), m_historyTimer(new QTimer(this)),
      m_refreshSpin(new QVariantAnimation(this))
{
    setObjectName(u"ordersHistoryScreen"_s);
    // Each empty dependency is filled here, before anything below uses it, so later code calls
    // them without a check. The clock is the exception: now() falls back to the system time by
    // itself.
    if (!m_deps.readPage)
        m_deps.readPage = [](std::optional<QDateTime> start, int page, int pageSize,
                             std::optional<QDateTime> end) -> QCoro::Task<QList<OrderRecord>> {
            // There is no co_await in this reader, so the read runs inside the call and has
            // finished when the call returns.
            co_return ReportService::getOrders(start, page, pageSize, end, true);
        };
    if (!m_deps.pull)
        m_deps.pull = [](QDateTime from, QDateTime to) -> QCoro::Task<> {
            // The puller is a local of the coroutine and so lives until the awaited pull ends; the
            // two times are taken by value for the same reason.
            OrderHistoryPull pull;
            co_await pull.pull(from, to);
        };
    if (!m_deps.openDetails)
        m_deps.openDetails = [](QWidget *context, OrderRecord record) {
            return OrderDetailsSheet::show(context, std::move(record));
        };
    if (!m_deps.pickDate)
        m_deps.pickDate = pickWithCalendar;
    if (!m_deps.tables)
        m_deps.tables = [] { return TableService::instance().getTables(); };
    if (!m_deps.startHour)
        m_deps.startHour = [] { return SettingsService::instance().getSettings().businessStartHour; };
    if (!m_deps.events)
        m_deps.events = &OrderHistoryEvents::instance();
    // The model asks through the screen, so a clock or table source passed in as a dependency
    // reaches the cards as well.
    m_model->now = [this] { return now(); };
    m_model->tables = [this] { return m_deps.tables(); };

    // Header: accent stripe and title, then the filters, the search and the refresh button.
    auto *header = new QWidget(this);
    header->setObjectName(u"historyHeader"_s);
    auto *stripe = new QFrame(header);
    stripe->setFixedSize(4, 22);
    stripe->setObjectName(u"historyStripe"_s);
    auto *title = new ThemedLabel(u"ORDER HISTORY"_s, &AppSemanticColors::textPrimary, header);
    title->setTextStyle(16, QFont::Bold, 1.2);
    auto *divider = new QFrame(header);
    divider->setFixedSize(1, 26);
    divider->setObjectName(u"historyDivider"_s);
    m_search->setObjectName(u"historySearch"_s);
    m_search->setPlaceholderText(u"Search customer, phone, table or attendant"_s);
    m_search->setClearButtonEnabled(true);
    m_search->addAction(iconAction(searchIcon, m_search), QLineEdit::LeadingPosition);
    m_search->setStyleSheet(u"QLineEdit { padding: 4px 8px; }"_s);
    AccessibleNames::nameSearchField(m_search, m_search->placeholderText());
    // Wide enough for the whole hint beside the search icon and the clear button.
    m_search->setMinimumWidth(
        m_search->fontMetrics().horizontalAdvance(m_search->placeholderText()) + 84);
    m_search->setMinimumHeight(38);
    m_refresh->setObjectName(u"historyRefresh"_s);
    m_refresh->setAccessibleName(u"Refresh"_s);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(10);
    headerRow->addWidget(stripe);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(m_toolbar);
    headerRow->addWidget(divider);
    headerRow->addWidget(m_search);
    headerRow->addWidget(m_refresh);

    m_spinner->setObjectName(u"historySpinner"_s);
    m_spinner->setAlignment(Qt::AlignCenter);
    m_spinner->setText(u"Loading orders…"_s);
    m_body->addWidget(m_spinner);
    m_body->addWidget(m_list);
    m_body->addWidget(m_empty);
    // This row sits below the stacked body rather than in it, so the cards stay visible while the
    // next page loads.
    m_moreRow->setObjectName(u"historyLoadingMore"_s);
    m_moreRow->setAlignment(Qt::AlignCenter);
    m_moreRow->setText(u"Loading more…"_s);
    m_moreRow->setFixedHeight(32);
    m_moreRow->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    auto *bodyBox = new QVBoxLayout;
    bodyBox->setContentsMargins(16, 4, 16, 8);
    bodyBox->addWidget(m_body, 1);
    bodyBox->addWidget(m_moreRow);
    column->addLayout(bodyBox, 1);

    // Both must be stored before applyColors(), which uses them without a null check.
    m_stripe = stripe;
    m_divider = divider;
    applyColors();

    // Both timers are single-shot and are started again on each event, so a burst of events leads
    // to one run after the debounce time has passed quietly.
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(m_deps.debounce);
    m_historyTimer->setSingleShot(true);
    m_historyTimer->setInterval(m_deps.debounce);
    connect(m_search, &QLineEdit::textChanged, this, &OrdersHistoryScreen::onSearchChanged);
    connect(m_searchTimer, &QTimer::timeout, this, [this] {
        // The query changes here and not while typing. Blanks at the ends are dropped, so a field
        // holding only spaces means no filter.
        m_query = m_search->text().trimmed();
        applySearchFilter();
        updateView();
    });
    // A history change keeps the search and the dates but starts again at page 0, so a list of
    // three loaded pages goes back to the first 20 orders.
    connect(m_historyTimer, &QTimer::timeout, this, [this] { start(refreshOrders()); });
    connect(m_deps.events, &OrderHistoryEvents::versionChanged, this,
            &OrdersHistoryScreen::onHistoryChanged);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &OrdersHistoryScreen::onScroll);
    // The range changes when rows are added, filtered out or the window is resized; each time the
    // cards may no longer fill the list.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &OrdersHistoryScreen::scheduleFill);
    connect(m_list, &OrderCardList::orderActivated, this,
            [this](const OrderRecord &record) { start(showOrderDetails(record)); });
    connect(m_toolbar, &ScaledFilterToolbar::fromClicked, this, [this] { start(selectFromDate()); });
    connect(m_toolbar, &ScaledFilterToolbar::toClicked, this, [this] { start(selectToDate()); });
    connect(m_toolbar, &ScaledFilterToolbar::clearClicked, this, &OrdersHistoryScreen::clearFilters);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { start(handleManualRefresh()); });

    m_refreshSpin->setStartValue(0.0);
    m_refreshSpin->setEndValue(360.0);
    m_refreshSpin->setDuration(600);
    m_refreshSpin->setLoopCount(-1);

    // Loaded when shown, after the account's bills are brought in.
    m_loading = true;
    // With m_loading set and nothing loaded, this shows the spinner and disables the refresh
    // button. The flag also holds back scrolling and filling until the first reload has ended.
    updateView();
}

OrdersHistoryScreen::~OrdersHistoryScreen() = default;

void OrdersHistoryScreen::applyColors()
{
    const auto &c = AppThemeContext::semanticColors();
    m_stripe->setStyleSheet(u"background: %1; border-radius: 2px;"_s.arg(c.accent.name()));
    m_divider->setStyleSheet(u"background: %1;"_s.arg(c.border.name()));
    m_spinner->setStyleSheet(u"color: %1;"_s.arg(c.textPrimary.name()));
    m_moreRow->setStyleSheet(u"color: %1;"_s.arg(c.textPrimary.name()));
    m_refresh->setColor(c.textPrimary);
}

void OrdersHistoryScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The style sheets contain colour values written in at the time of the call, so they have to
    // be rebuilt when the palette or style changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColors();
}

// A QCoro task begins running when its function is called, so the step has already reached its
// first suspension here. Dropping the task object does not cancel the coroutine, which can
// therefore outlive the screen; that is why the steps hold a QPointer to it.
void OrdersHistoryScreen::start(QCoro::Task<> task)
{
    // Runs on; a failure has been handled inside each step.
    Q_UNUSED(task);
}

QDateTime OrdersHistoryScreen::now() const
{
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

const QList<OrderRecord> &OrdersHistoryScreen::shownOrders() const
{
    return m_model->orders();
}

QString OrdersHistoryScreen::bodyShown() const
{
    if (m_body->currentWidget() == m_list)
        return u"cards"_s;
    if (m_body->currentWidget() == m_empty)
        return u"empty"_s;
    return u"spinner"_s;
}

void OrdersHistoryScreen::setRefreshCounter(int counter)
{
    // Only a difference counts, not its direction: 3 followed by 3 does nothing, 3 followed by 4
    // resets the screen.
    if (counter == m_refreshCounter)
        return;
    m_refreshCounter = counter;
    refreshExternally();
}

void OrdersHistoryScreen::refreshExternally()
{
    // A search still waiting on its timer is cancelled, and the field is cleared with its signals
    // blocked so that textChanged does not start the timer again. m_query must then be cleared by
    // hand, as the timer's handler will not run.
    m_searchTimer->stop();
    {
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    m_query.clear();
    m_from.reset();
    m_to.reset();
    m_list->scrollToTop();
    start(refreshOrders());
}

// Turns a calendar date into the start of its business day; no date gives no limit.
std::optional<QDateTime> OrdersHistoryScreen::getStartOfDay(const std::optional<QDate> &day) const
{
    if (!day)
        return std::nullopt;
    // The moment passed on is the start hour on the chosen date, for example 05:00 for hour 5, and
    // not midnight, which lies before that hour. The clamp keeps QTime valid: an hour of 24 would
    // give an invalid time, so 23 is used.
    const int hour = m_deps.startHour();
    return BusinessDayHelper::range(QDateTime(*day, QTime(std::clamp(hour, 0, 23), 0)), hour).start;
}

std::optional<QDateTime> OrdersHistoryScreen::getEndOfDay(const std::optional<QDate> &day) const
{
    if (!day)
        return std::nullopt;
    const int hour = m_deps.startHour();
    return BusinessDayHelper::range(QDateTime(*day, QTime(std::clamp(hour, 0, 23), 0)), hour).end;
}

QCoro::Task<> OrdersHistoryScreen::refreshOrders()
{
    // Taking a new number makes every read already under way stale. If reload 3 is still waiting
    // when reload 4 starts, 3 finds 4 in m_generation and leaves without touching the list or
    // m_loading, which 4 will clear.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_currentPage = 0;
    m_hasMore = true;
    // A load-more under way will be dropped and will return before clearing this flag itself, so
    // it is cleared here; otherwise no further page could load.
    m_loadingMore = false;
    updateView();
    QPointer<OrdersHistoryScreen> self(this);
    const std::optional<QDateTime> from = getStartOfDay(m_from);
    const std::optional<QDateTime> to = getEndOfDay(m_to);
    QList<OrderRecord> page;
    bool ok = true;
    try {
        QCoro::Task<QList<OrderRecord>> read = m_deps.readPage(from, 0, PageSize, to);
        page = co_await std::move(read);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Order history read failed: "_s + reasonOf(error);
        ok = false;
    }
    // The pointer is tested first, because m_generation belongs to a screen that may have been
    // deleted during the await.
    if (!self || generation != m_generation)
        co_return; // a later reload owns the list
    if (!ok) {
        // A failed reload empties the list, so orders read for earlier dates do not remain under
        // the new ones; the body then shows the empty state.
        m_loaded.clear();
        m_model->setOrders({});
        m_loading = false;
        updateView();
        co_return;
    }
    m_loaded = page;
    sortOrdersByLatest();
    // A full page means there may be more. With exactly 40 orders the pages hold 20, 20 and 0, and
    // only the empty third one ends the loading.
    m_hasMore = page.size() == PageSize;
    applySearchFilter();
    m_loading = false;
    updateView();
    // Twenty cards may not fill a tall window, and without a scroll bar no scrolling could ask for
    // the next page.
    scheduleFill();
}

QCoro::Task<> OrdersHistoryScreen::loadMoreOrders()
{
    if (!m_hasMore || m_loadingMore)
        co_return;
    // The number is only remembered, not raised: a further page belongs to the current reload.
    const quint64 generation = m_generation;
    m_loadingMore = true;
    updateView();
    const int next = m_currentPage + 1;
    QPointer<OrdersHistoryScreen> self(this);
    QList<OrderRecord> page;
    bool ok = true;
    try {
        QCoro::Task<QList<OrderRecord>> read =
            m_deps.readPage(getStartOfDay(m_from), next, PageSize, getEndOfDay(m_to));
        page = co_await std::move(read);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Order history page failed: "_s + reasonOf(error);
        ok = false;
    }
    if (!self || generation != m_generation)
        co_return; // begun before the latest reload: its page belongs to an older list
    m_loadingMore = false;
    if (!ok) {
        updateView();
        co_return; // the next scroll to the end asks for the same page again
    }
    // The page number moves on only after a successful read, so a failed page is not skipped.
    m_currentPage = next;
    m_loaded.append(page);
    // The whole list is sorted again, since a new page need not fit in order behind the rows
    // already there.
    sortOrdersByLatest();
    applySearchFilter();
    m_hasMore = page.size() == PageSize;
    updateView();
    scheduleFill();
}

bool OrdersHistoryScreen::isBusy() const
{
    return m_loading || m_loadingMore || m_spinning || m_fillQueued ||
           m_searchTimer->isActive() || m_historyTimer->isActive();
}

void OrdersHistoryScreen::scheduleFill()
{
    m_fillQueued = true;
    // The check waits for the event loop, so the current change of rows or size is finished first.
    // A hidden list is left alone; showEvent() queues a new check when the screen appears.
    QTimer::singleShot(0, this, [this] {
        m_fillQueued = false;
        if (!m_list->isVisible() || m_loading || m_loadingMore || !m_hasMore)
            return;
        // Forces the layout now, so that the scroll bar's maximum matches the present rows. A
        // maximum of 0 means they all fit, and one more page is loaded; that load queues this
        // check again until the list scrolls or the orders run out.
        m_list->doItemsLayout();
        if (m_list->verticalScrollBar()->maximum() == 0)
            start(loadMoreOrders());
    });
}

void OrdersHistoryScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleFill();
    // Other tills' bills reach this one only through a pull: each time History is looked at,
    // the first time too (the screen is built before the session is up).
    if (!m_pulling)
        start(autoRefreshFromRemote());
}

void OrdersHistoryScreen::onScroll()
{
    const QScrollBar *bar = m_list->verticalScrollBar();
    // Loading starts 200 before the end: with a maximum of 1000, from a value of 800 on. The flags
    // stop the many signals of one scroll from starting several loads.
    if (bar->value() >= bar->maximum() - LoadMoreDistance && !m_loadingMore && m_hasMore &&
        !m_loading)
        start(loadMoreOrders());
}

void OrdersHistoryScreen::onHistoryChanged()
{
    m_historyTimer->start();
}

void OrdersHistoryScreen::onSearchChanged()
{
    m_searchTimer->start();
}

void OrdersHistoryScreen::sortOrdersByLatest()
{
    // Newest first; the stable sort keeps orders with the same time in their present order, so
    // they do not swap places on each reload.
    std::stable_sort(m_loaded.begin(), m_loaded.end(),
                     [](const OrderRecord &a, const OrderRecord &b) { return a.time > b.time; });
}

void OrdersHistoryScreen::applySearchFilter()
{
    if (m_query.isEmpty()) {
        m_model->setOrders(m_loaded);
        return;
    }
    const QString q = m_query.toLower();
    QList<OrderRecord> shown;
    // A missing field matches nothing. One matching field is enough to show the order, and the
    // text may stand anywhere in it.
    const auto has = [&q](const std::optional<QString> &v) {
        return v && v->contains(q, Qt::CaseInsensitive);
    };
    for (const OrderRecord &r : std::as_const(m_loaded))
        if (has(r.customerName) || has(r.customerPhone) || has(r.attendantName) ||
            has(r.tableNo))
            shown.append(r);
    m_model->setOrders(shown);
}

void OrdersHistoryScreen::updateView()
{
    m_toolbar->setDates(m_from, m_to);
    m_refresh->setEnabled(!m_loading);
    m_moreRow->setVisible(m_loadingMore);
    // The spinner is used only when there is nothing to keep on screen; a reload over loaded
    // orders leaves the current cards in place until the new ones arrive.
    if (m_loading && m_loaded.isEmpty())
        m_body->setCurrentWidget(m_spinner);
    else if (!m_model->orders().isEmpty())
        m_body->setCurrentWidget(m_list);
    else {
        // The empty state is told whether a date is set and gets clearFilters() as its action; the
        // search message is passed only while a query is active.
        m_empty->setContent(m_from || m_to, [this] { clearFilters(); },
                            m_query.isEmpty() ? QString() : u"No orders match your search"_s);
        m_body->setCurrentWidget(m_empty);
    }
    emit ordersChanged();
}

void OrdersHistoryScreen::clearFilters()
{
    // Only the dates are dropped. The search stays and is applied again to the reloaded orders.
    m_from.reset();
    m_to.reset();
    start(refreshOrders());
}

QCoro::Task<> OrdersHistoryScreen::selectFromDate()
{
    const QDate today = now().date();
    QPointer<OrdersHistoryScreen> self(this);
    QCoro::Task<std::optional<QDate>> ask =
        m_deps.pickDate(this, QDate(2020, 1, 1), m_from.value_or(today), today);
    const std::optional<QDate> picked = co_await std::move(ask);
    // Closing the calendar without a day, or choosing the date already set, causes no reload.
    if (!self || !picked || picked == m_from)
        co_return;
    m_from = *picked;
    // Keeps the range in order by moving the other end: choosing 10 March while "To" is 5 March
    // gives 10 March to 10 March.
    if (m_to && *m_to < *picked)
        m_to = *picked;
    co_await refreshOrders();
}

QCoro::Task<> OrdersHistoryScreen::selectToDate()
{
    const QDate today = now().date();
    QPointer<OrdersHistoryScreen> self(this);
    // The calendar begins at the "From" date if there is one, and opens on the "To" date, else on
    // "From", else on today.
    QCoro::Task<std::optional<QDate>> ask = m_deps.pickDate(
        this, m_from.value_or(QDate(2020, 1, 1)), m_to.value_or(m_from.value_or(today)), today);
    const std::optional<QDate> picked = co_await std::move(ask);
    if (!self || !picked || picked == m_to)
        co_return;
    m_to = *picked;
    // The calendar was limited by the "From" date as it stood on opening; this check keeps the
    // order whatever day the picker answers.
    if (m_from && *m_from > *picked)
        m_from = *picked;
    co_await refreshOrders();
}

QCoro::Task<> OrdersHistoryScreen::autoRefreshFromRemote()
{
    QPointer<OrdersHistoryScreen> self(this);
    // The pull covers the chosen business days. Without a start it goes back 90 days from now, and
    // without an end it runs up to now.
    const QDateTime from = getStartOfDay(m_from).value_or(now().addSecs(-PullWindow.count()));
    const QDateTime to = getEndOfDay(m_to).value_or(now());
    // Set before the first await, so that showing the screen again during the pull does not start
    // a second one.
    m_pulling = true;
    try {
        QCoro::Task<> pull = m_deps.pull(from, to);
        co_await std::move(pull);
    } catch (const std::exception &error) {
        // A failed pull is only logged, and the reload below still runs, so the orders in the
        // local store appear without a connection too.
        qCWarning(historyPullLog).noquote()
            << u"Order history auto-sync failed: "_s + reasonOf(error);
    }
    if (!self)
        co_return;
    m_pulling = false;
    co_await refreshOrders();
}

QCoro::Task<> OrdersHistoryScreen::handleManualRefresh()
{
    // Further clicks are ignored until the running refresh, its reload included, has ended.
    if (m_spinning)
        co_return;
    m_spinning = true;
    m_refreshSpin->start();
    QPointer<OrdersHistoryScreen> self(this);
    co_await autoRefreshFromRemote();
    if (!self)
        co_return;
    m_refreshSpin->stop();
    m_spinning = false;
}

QCoro::Task<> OrdersHistoryScreen::showOrderDetails(OrderRecord record)
{
    QPointer<OrdersHistoryScreen> self(this);
    std::optional<OrderRecord> answer;
    try {
        QCoro::Task<std::optional<OrderRecord>> sheet = m_deps.openDetails(this, record);
        answer = co_await std::move(sheet);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Order details failed: "_s + reasonOf(error);
    }
    if (!self || !answer)
        co_return;
    // The order is looked up by id, because the list may have been reloaded or extended while the
    // sheet was open; if it is no longer loaded, the answer is dropped.
    const auto it = std::find_if(m_loaded.begin(), m_loaded.end(),
                                 [&](const OrderRecord &r) { return r.id == answer->id; });
    if (it == m_loaded.end())
        co_return;
    *it = *answer;
    // The new record may carry another time or no longer match the search, so both the order and
    // the filter are worked out again.
    sortOrdersByLatest();
    applySearchFilter();
    updateView();
}
