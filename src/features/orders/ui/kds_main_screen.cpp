/*
 * Shows preparing and ready orders as kitchen tickets on two tabbed pages and lets the cook move
 * each one on or cancel it. A change in the order store runs rebuild, which reads and sorts both
 * lists, numbers the tickets across both pages, and then has buildGrid reuse, replace or retire
 * cards and hand them to the page's grid for placing. The numbering has to come before the grids,
 * because the cards take their number from the maps it fills. Button presses go to the order
 * service, and the screen redraws when the store reports the change. The one-second tick passes
 * only the time to existing cards.
 */
#include "features/orders/ui/kds_main_screen.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/app_semantic_colors.h"
#include "core/theme/theme_controller.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/scaled_empty_state.h"
#include "features/catalogue/product_service.h"
#include "features/orders/kitchen_display_launcher.h"
#include "features/orders/order_service.h"
#include "features/orders/ui/active_order_actions.h"
#include "features/orders/ui/board_cell.h"
#include "features/orders/ui/order_status_theme.h"
#include "features/orders/ui/order_tile.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(kdsLaunch, "kds_launch")

namespace {

// Tickets read in the order their first kitchen ticket came, not when their bills were opened.
bool byKitchenArrival(const RestaurantOrder &a, const RestaurantOrder &b)
{
    // A strict "earlier than", as the sorts need. Tickets with equal times compare as equal, and
    // the stable sorts then leave them in the order the store gave them.
    return OrderStatusTheme::timedFrom(a) < OrderStatusTheme::timedFrom(b);
}

const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

constexpr AppIcon openInNew{0xe89e};
constexpr AppIcon menuIcon{0xe561}; // restaurant menu

// "Kitchen View" / "Ready View": the label, and an underline while selected, in the accent
// colour; the other label muted.
class KdsTab final : public KitButton
{
public:
    KdsTab(const QString &label, QWidget *parent) : KitButton(parent)
    {
        AccessibleChoice::follow(this, AccessibleChoice::oneOf);
        setCheckable(true);
        setText(label);
        // Both tabs have the screen as parent, so Qt treats them as one group in which checking
        // one unchecks the other.
        setAutoExclusive(true);
        setFocusPolicy(Qt::StrongFocus);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // The text width is rounded up so that a fractional advance is not cut, then 16 px is
        // added on each side.
        return QSize(qCeil(QFontMetricsF(uiFont(13.5, 700)).horizontalAdvance(text())) + 32, 42);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppSemanticColors &c = colors();
        const QColor color = isChecked() ? c.accent : c.textSecondary;
        if (isHovered() || hasFocus())
            p.fillRect(rect(), withOpacity(c.accent, 0.06));
        p.setFont(uiFont(13.5, 700));
        p.setPen(color);
        p.drawText(rect(), Qt::AlignCenter, text());
        if (isChecked())
            p.fillRect(QRectF(8, height() - 3, width() - 16, 3), c.accent);
    }
};

// The header's small accent square with the kitchen icon.
class KitchenMark final : public QWidget
{
public:
    explicit KitchenMark(QWidget *parent) : QWidget(parent) { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().accent);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        AppIcons::paint(p, BoardIcons::kitchen, QRectF(rect()), 20, colors().onAccent);
    }
};

class HeaderBar final : public QWidget
{
public:
    explicit HeaderBar(QWidget *parent) : QWidget(parent) { setFixedHeight(60); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), colors().paperPanel);
        p.fillRect(QRect(0, height() - 1, width(), 1), colors().border);
    }
};

// A card may be the one whose button changed the store: it goes once its click has returned.
void retire(QWidget *card)
{
    // Hidden at once, so the card does not stand beside its replacement until the event loop
    // deletes it. The grid still holds its pointer, so setCards must follow before control returns
    // to the event loop; a relayout in between would show the card again.
    card->hide();
    card->deleteLater();
}

} // namespace

// --- Masonry grid ----------------------------------------------------------------------------

MasonryGrid::MasonryGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"kitchenGrid"_s);
}

int MasonryGrid::columnsFor(int width)
{
    // Whole-number division: 1000 px gives 2 columns, 300 px gives 0 and is raised to 1, 2400 px
    // gives 7 and is cut to 5.
    return std::clamp(width / columnWidth, 1, maxColumns);
}

// The grid keeps bare pointers and does not watch for deleted cards. The caller must pass a new
// list before a card from the old one is destroyed.
void MasonryGrid::setCards(const QList<QWidget *> &cards)
{
    m_cards = cards;
    m_laidOutWidth = -1;
    relayout();
}

void MasonryGrid::setPageHeight(int height)
{
    if (height == m_pageHeight)
        return;
    m_pageHeight = height;
    relayout();
}

void MasonryGrid::relayout()
{
    // Places the cards in one pass, going down a column, then to the next column, then to a new
    // band. It sets geometry directly, as the grid has no Qt layout of its own.
    const int w = width();
    m_columns = columnsFor(w);
    m_laidOutWidth = w;
    m_placed.clear();
    // Takes off the outer margins and the gaps between columns before dividing. At 1084 px there
    // are 3 columns: (1084 - 24 - 24) / 3 = 345, so the cards start at x 12, 369 and 726. The
    // lower limit of 1 covers a grid narrower than its own margins, where the result would be
    // negative.
    const int cardWidth = std::max(1, (w - 2 * gap - (m_columns - 1) * gap) / m_columns);
    // Before the page's height is known every column takes one card, so nothing piles up.
    const int capacity = m_pageHeight > 0 ? std::max(1, m_pageHeight - 2 * gap) : 1;
    int column = 0;
    int band = 0;
    int bandTop = gap;
    int y = bandTop;      // where the next card of the column goes
    int bottom = bandTop; // under every card placed so far, gap included
    for (QWidget *card : std::as_const(m_cards)) {
        // Cards that wrap text depend on the width, so their height is asked for at the final card
        // width; the others give their preferred height.
        const int h =
            card->hasHeightForWidth() ? card->heightForWidth(cardWidth) : card->sizeHint().height();
        // A card taller than the page still gets a column of its own.
        if (y > bandTop && y + h > bandTop + capacity) {
            // With a page height of 624 the capacity is 600 and the first band ends at 612. Cards
            // 200 high go to y 12 and 224; a third at 436 would reach 636, so it opens the next
            // column at 12.
            if (++column == m_columns) {
                column = 0;
                ++band;
                // The new band starts under the tallest column of the bands above, not under the
                // last one filled. The gap is already in bottom, so none is added here.
                bandTop = bottom;
            }
            y = bandTop;
        }
        card->setGeometry(gap + column * (cardWidth + gap), y, cardWidth, h);
        // A child added to a parent that is already on screen stays hidden until shown. The
        // geometry is set first, so the card never appears in a default place.
        card->show();
        y += h + gap;
        bottom = std::max(bottom, y);
        m_placed.insert(card, QPoint(column, band));
    }
    // The grid has no layout to report its size, so this minimum is what makes the page's content
    // grow and the scroll area scroll.
    setMinimumHeight(bottom);
}

void MasonryGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only a new width changes the placing. Height changes can come from relayout's own
    // setMinimumHeight, and as the width is recorded before that call, they do not start another
    // pass.
    if (width() != m_laidOutWidth)
        relayout();
}

// --- Open button -----------------------------------------------------------------------------

OpenKitchenDisplayButton::OpenKitchenDisplayButton(QWidget *parent)
    : KitButton(parent), m_hover(this, AnimatedReal{0})
{
    setObjectName(u"openKitchenDisplay"_s);
    setFixedSize(38, 38);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(u"Open Kitchen Display"_s);
    setToolTip(u"Open Kitchen Display in its own window"_s);
}

void OpenKitchenDisplayButton::setLaunching(bool launching)
{
    if (launching == m_launching)
        return;
    // Set before the calls below, because isInteractive, isBusy and refreshState all read it.
    m_launching = launching;
    setToolTip(launching ? u"Preparing Kitchen Display…"_s
                         : u"Open Kitchen Display in its own window"_s);
    setSpinning(launching);
    refreshState();
    notifyAccessibleState();
    update();
}

void OpenKitchenDisplayButton::refreshState()
{
    KitButton::refreshState();
    // Keyboard focus gets the same look as the pointer. While launching, the target is 0 even
    // under the pointer, so the accent look gives way to the spinner.
    m_hover.retarget(AnimatedReal{(isHovered() || hasFocus()) && !m_launching ? 1.0 : 0.0}, 140,
                     QEasingCurve::OutCubic);
}

void OpenKitchenDisplayButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppSemanticColors &c = colors();
    const double h = m_hover.current().value;
    // Moved in by half a pixel so that the 1 px border falls on whole pixels and stays sharp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(c.surfaceElevated);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(box, 6, 6);
    p.setBrush(withOpacity(c.accent, 0.10 * h));
    // The tint and the icon size follow h smoothly, while the border and icon colours switch once
    // h passes 0.5. The icon grows from 18 to 20.7 at h = 1.
    p.setPen(QPen(h > 0.5 ? c.accent : c.border, 1));
    p.drawRoundedRect(box, 6, 6);
    if (m_launching) {
        paintSpinner(p, QRectF(rect()).adjusted(11, 11, -11, -11), 2, c.accent);
        return;
    }
    const QColor icon = h > 0.5 ? c.accent : c.textSecondary;
    AppIcons::paint(p, openInNew, QRectF(rect()), 18 * (1 + 0.15 * h), icon);
}

// --- Screen ----------------------------------------------------------------------------------

KDSMainScreen::KDSMainScreen(KdsDependencies deps, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(u"kdsMainScreen"_s);
    // Gets the same store and service as the screen, but the settings as a function, so they can
    // be read when needed instead of being frozen here. This relies on m_deps having been filled
    // in the initialiser list.
    m_cancelFlow = std::make_unique<ActiveOrderActions>(ActiveOrderActionDependencies{
        .orders = &orders(),
        .orderService = &orderService(),
        .settings = [this] { return settings(); },
        .employeePin = m_deps.employeePin,
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new HeaderBar(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 0, 20, 0);
    headerRow->setSpacing(12);
    headerRow->addWidget(new KitchenMark(header));
    auto *title = new QLabel(u"Kitchen Display"_s, header);
    title->setObjectName(u"kdsTitle"_s);
    title->setFont(uiFont(18, 800));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    m_open = new OpenKitchenDisplayButton(header);
    // The returned task is dropped. A QCoro task starts at once and runs on without anyone
    // awaiting it, and openKitchenDisplay turns launch failures into a message itself.
    m_open->setOnTap([this] { openKitchenDisplay(); });
    // Stays hidden until the constructor's last step has asked whether the separate display can be
    // started.
    m_open->hide();
    headerRow->addWidget(m_open);
    column->addWidget(header);

    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(12, 4, 12, 0);
    tabRow->setSpacing(0);
    const QString names[2] = {u"Kitchen View"_s, u"Ready View"_s};
    for (int page : {kitchenView, readyView}) {
        auto *tab = new KdsTab(names[page], this);
        tab->setObjectName(page == kitchenView ? u"kitchenViewTab"_s : u"readyViewTab"_s);
        tab->setOnTap([this, page] { selectPage(page); });
        m_tabs[page] = tab;
        tabRow->addWidget(tab);
    }
    tabRow->addStretch(1);
    column->addLayout(tabRow);

    m_pages = new QStackedWidget(this);
    for (int page : {kitchenView, readyView}) {
        auto *scroll = new QScrollArea(m_pages);
        scroll->setFrameShape(QFrame::NoFrame);
        // The content widget follows the viewport's width, which gives the grid its column count,
        // and grows past its height when the grid's minimum height asks for more.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Makes the viewport and its content see-through, so the background filled in by
        // paintEvent shows behind the cards.
        scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget"
                              " { background: transparent; }"_s);
        auto *host = new QWidget(scroll);
        auto *hostColumn = new QVBoxLayout(host);
        hostColumn->setContentsMargins(0, 0, 0, 0);
        m_grids[page] = new MasonryGrid(host);
        hostColumn->addWidget(m_grids[page]);
        m_empty[page] =
            page == kitchenView
                ? new ScaledEmptyState(menuIcon, u"No active orders"_s,
                                       u"New orders will appear here automatically"_s, false, host)
                : new ScaledEmptyState(AppIcons::checkCircle, u"No orders marked ready"_s,
                                       u"Orders marked as ready will show up here"_s, false, host);
        m_empty[page]->setObjectName(page == kitchenView ? u"kitchenEmpty"_s : u"readyEmpty"_s);
        hostColumn->addWidget(m_empty[page], 1, Qt::AlignCenter);
        scroll->setWidget(host);
        // A column's capacity is the visible height, which the grid cannot see from its own size
        // because it grows with its cards. The filter passes it on from the viewport.
        scroll->viewport()->installEventFilter(this);
        m_scroll[page] = scroll;
        m_pages->addWidget(scroll);
    }
    column->addWidget(m_pages, 1);
    selectPage(kitchenView);

    connect(&orders(), &OrderRepository::ordersChanged, this, [this] { rebuild(); });
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, [this] {
        // Emptying the maps makes rebuild create each card afresh under the new theme. The given
        // numbers and the seen order ids are left alone, so tickets keep their numbers and the
        // alert does not sound for them.
        for (auto &cards : m_cards) {
            for (OrderTile *card : std::as_const(cards))
                retire(card);
            cards.clear();
        }
        rebuild();
        update();
    });
    if (m_deps.startTicker) {
        m_deps.startTicker(this, [this] { tick(); });
    } else {
        auto *timer = new QTimer(this);
        timer->setInterval(1000);
        connect(timer, &QTimer::timeout, this, &KDSMainScreen::tick);
        timer->start();
    }
    // This first build records the orders already waiting without sounding the alert.
    rebuild();

    // Asked once, when the screen is made.
    m_available = m_deps.isKitchenDisplayAvailable ? m_deps.isKitchenDisplayAvailable()
                                                   : KitchenDisplayLauncher::isAvailable();
    m_open->setVisible(m_available);
}

KDSMainScreen::~KDSMainScreen() = default;

QDateTime KDSMainScreen::now() const
{
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

AppSettings KDSMainScreen::settings() const
{
    return m_deps.settings ? m_deps.settings() : SettingsService::instance().getSettings();
}

OrderRepository &KDSMainScreen::orders() const
{
    // An injected store is not owned and has to outlive the screen. The same goes for the service
    // below.
    return m_deps.orders ? *m_deps.orders : OrderRepository::instance();
}

OrderService &KDSMainScreen::orderService() const
{
    return m_deps.orderService ? *m_deps.orderService : OrderService::instance();
}

QString KDSMainScreen::actorName() const
{
    return ActiveOrdersScreenState::actorName(settings());
}

OrderTotals KDSMainScreen::calculateTotals(const RestaurantOrder &order,
                                           const AppSettings &settings)
{
    return ActiveOrdersScreenState::calculateOrderTotals(order, settings);
}

void KDSMainScreen::selectPage(int page)
{
    m_pages->setCurrentIndex(page);
    // Going from Kitchen View to Ready View, the first setChecked(false) does nothing, because Qt
    // does not let the checked button of an exclusive group be unchecked. Checking the second tab
    // then clears the first.
    for (int i : {kitchenView, readyView})
        m_tabs[i]->setChecked(i == page);
}

int KDSMainScreen::currentPage() const
{
    return m_pages->currentIndex();
}

void KDSMainScreen::rebuild()
{
    ++m_builds;
    QList<RestaurantOrder> lists[2];
    for (int page : {kitchenView, readyView}) {
        const OrderStatus status =
            page == kitchenView ? OrderStatus::preparing : OrderStatus::ready;
        lists[page] = orders().getByStatus({status});
        std::stable_sort(lists[page].begin(), lists[page].end(), byKitchenArrival);
    }
    // Numbers are worked out over both pages together, so a ticket keeps its number when it moves
    // from preparing to ready, and one shared between the pages is noticed.
    QList<RestaurantOrder> shown = lists[kitchenView] + lists[readyView];
    std::stable_sort(shown.begin(), shown.end(), byKitchenArrival);
    numberTickets(shown);
    buildGrid(kitchenView, lists[kitchenView]);
    buildGrid(readyView, lists[readyView]);
}

void KDSMainScreen::numberTickets(const QList<RestaurantOrder> &shown)
{
    // A ticket goes by the number its printed KOT carries (the bill's number of the day, else
    // the order id's counter), so it never
    // changes while the ticket is up, after a restart or on another device. An id without one
    // gets the next number when its ticket first shows, and keeps it until it leaves.
    QHash<QString, QString> numbers;
    // Starts empty and takes over only the numbers of tickets still shown, so a number is
    // forgotten once its ticket leaves both pages.
    QHash<QString, int> given;
    // New tickets wait for a second pass, so that numbers carried by later arrivals are known
    // before any are given out. The pointers refer to elements of shown, which must not change
    // during this call.
    QList<const RestaurantOrder *> unnumbered;
    for (const RestaurantOrder &order : shown) {
        if (const std::optional<QString> carried = OrderTile::ticketNumberOf(order)) {
            numbers.insert(order.orderId, *carried);
        } else if (const auto kept = m_givenNumbers.constFind(order.orderId);
                   kept != m_givenNumbers.cend()) {
            numbers.insert(order.orderId, QString::number(*kept));
            given.insert(order.orderId, *kept);
        } else {
            unnumbered << &order;
        }
    }
    for (const RestaurantOrder *order : std::as_const(unnumbered)) {
        // Only numbers without a prefix can meet the ones given here.
        for (const QString &used : std::as_const(numbers)) {
            // If "7" is shown and the last given number is 0, the next ticket gets 8 and the one
            // after it 9. Text that is not a whole number fails the conversion and is passed over.
            // The last given number never goes down, so one is not given out again after its
            // ticket has left.
            bool plain = false;
            const int n = used.toInt(&plain);
            if (plain)
                m_lastGivenNumber = std::max(m_lastGivenNumber, n);
        }
        numbers.insert(order->orderId, QString::number(++m_lastGivenNumber));
        given.insert(order->orderId, m_lastGivenNumber);
    }
    m_givenNumbers = given;
    m_numbers = numbers;
    // Counted anew from the final numbers. Two orders that both carry "5" give it a count of 2,
    // and buildGrid then marks both cards as sharing their number.
    m_numberUses.clear();
    for (const QString &number : std::as_const(m_numbers))
        ++m_numberUses[number];
}

void KDSMainScreen::buildGrid(int page, const QList<RestaurantOrder> &list)
{
    if (page == kitchenView) {
        QSet<QString> ids;
        bool anyNew = false;
        for (const RestaurantOrder &order : std::as_const(list)) {
            ids.insert(order.orderId);
            anyNew = anyNew || !m_seenOrderIds.contains(order.orderId);
        }
        // Replaced, not added to, so an order that leaves Kitchen View and comes back later counts
        // as new and sounds the alert again.
        m_seenOrderIds = ids;
        // True means that the first build is done. Until then unseen orders are only recorded.
        if (!m_firstBuild)
            m_firstBuild = true;
        else if (anyNew)
            m_deps.alert ? m_deps.alert() : QApplication::beep();
    }

    // Settings and time are read once per build, so the cards of a page agree on tax and elapsed
    // time.
    const AppSettings current = settings();
    const QDateTime at = now();
    QHash<QString, OrderTile *> &cards = m_cards[page];
    QHash<QString, OrderTile *> kept;
    QList<OrderTile *> shown;
    QList<QWidget *> placed;
    for (const RestaurantOrder &order : list) {
        const OrderTotals totals = calculateTotals(order, current);
        const QString number = m_numbers.value(order.orderId, u"1"_s);
        const bool shared = m_numberUses.value(number) > 1;
        // Taking the card out of the old map means that whatever is left there after the loop
        // belongs to orders no longer on this page.
        OrderTile *card = cards.take(order.orderId);
        // A card's buttons keep the copy of the order it was made with, so a changed order needs a
        // new card and not an update.
        if (card && !card->showsSameOrder(order)) {
            retire(card);
            card = nullptr;
        }
        if (card) {
            if (card->inputs().ticketNumber != number || card->inputs().numberShared != shared)
                card->setTicketNumber(number, shared);
            // Passed on even when the order is unchanged, because the GST settings may have
            // changed since the last build. A missing rate counts as 0.
            card->setTotals(totals, current.gstEnabled, current.gstRate.value_or(0.0));
            card->setNow(at);
        } else {
            KitchenCardInputs in;
            in.order = order;
            in.ticketNumber = number;
            in.numberShared = shared;
            in.totals = totals;
            in.gstEnabled = current.gstEnabled;
            in.gstRate = current.gstRate.value_or(0.0);
            const OrderType type = order.context.type;
            // Only the wording depends on the order type. On the ready page all of these labels
            // lead to the same serveOrComplete call.
            in.primaryLabel = page == kitchenView            ? u"Mark Ready"_s
                              : type == OrderType::quickBill ? u"Complete Order"_s
                              : type == OrderType::delivery  ? u"Dispatch Order"_s
                                                             : u"Serve Order"_s;
            // The actions are stored in the card and may be called later, so they hold a guarded
            // pointer that turns null when the screen is destroyed.
            QPointer<KDSMainScreen> self(this);
            // The card acts on the order it was drawn with; the service reads the stored copy.
            in.primaryAction = [self, order, page] {
                if (!self)
                    return;
                // The call can change the store and so rebuild this page while the click is still
                // running, which is why retire defers the deletion. Errors are logged here so that
                // none escapes into Qt's event handling.
                try {
                    if (page == kitchenView)
                        self->orderService().markReady(order);
                    else
                        self->orderService().serveOrComplete(order);
                } catch (...) {
                    qWarning().noquote()
                        << u"Kitchen step failed: "_s +
                               AppException::from(std::current_exception()).message();
                }
            };
            in.cancelAction = [self, order] {
                if (self)
                    self->handleCancel(order);
            };
            in.productName = m_deps.productName;
            if (!in.productName)
                in.productName = [](const QString &productId) {
                    // An empty name stands for both an unknown product and a failed lookup, so a
                    // catalogue error does not break off the drawing of a ticket.
                    try {
                        const std::optional<Product> product =
                            ProductService::instance().getById(productId);
                        return product ? product->name : QString();
                    } catch (...) {
                        return QString();
                    }
                };
            // The grid is the parent, as relayout places cards in the grid's own coordinates.
            card = new OrderTile(std::move(in), at, m_grids[page]);
        }
        kept.insert(order.orderId, card);
        shown << card;
        placed << card;
    }
    for (OrderTile *gone : std::as_const(cards)) // orders that left the page
        retire(gone);
    cards = kept;
    m_shown[page] = shown;
    // Replaces the grid's pointers to the cards retired above before the event loop deletes them.
    m_grids[page]->setCards(placed);
    m_grids[page]->setVisible(!list.isEmpty());
    m_empty[page]->setVisible(list.isEmpty());
}

void KDSMainScreen::tick()
{
    // One time for all cards, on the hidden page too, so its tickets are up to date when the tab
    // is switched.
    const QDateTime at = now();
    for (const auto &cards : m_cards)
        for (OrderTile *card : cards)
            card->setNow(at);
}

QList<OrderTile *> KDSMainScreen::cards(int page) const
{
    return m_shown[page];
}

bool KDSMainScreen::showsEmptyState(int page) const
{
    // Asks for the widget's own hidden flag. isVisible would also be false whenever the page is
    // not the current one or the screen is not showing.
    return !m_empty[page]->isHidden();
}

// Takes the order by value, because the coroutine can go on after the caller's copy, and the card
// it came from, are gone.
QCoro::Task<> KDSMainScreen::handleCancel(RestaurantOrder order)
{
    try {
        QCoro::Task<> cancelling = m_cancelFlow->handleCancel(this, std::move(order));
        co_await std::move(cancelling);
    } catch (...) {
        qWarning().noquote() << u"Cancel order failed: "_s +
                                    AppException::from(std::current_exception()).message();
    }
}

QCoro::Task<> KDSMainScreen::openKitchenDisplay()
{
    // Stops a second start when this is called directly and not through the button, which is
    // inactive during a launch.
    if (m_launching)
        co_return;
    // The screen may be destroyed while the coroutine is suspended, so self is checked again after
    // each wait before a member is touched.
    QPointer<KDSMainScreen> self(this);
    m_launching = true;
    m_open->setLaunching(true);
    // Carries the error out of the handlers, since C++ does not allow co_await inside a catch
    // block and the message box has to be awaited.
    QString failure;
    try {
        QCoro::Task<> launching = m_deps.launchKitchenDisplay ? m_deps.launchKitchenDisplay()
                                                              : KitchenDisplayLauncher::launch();
        co_await std::move(launching);
    } catch (const KitchenDisplayStateError &e) {
        failure = e.shownText();
    } catch (...) {
        failure = AppException::from(std::current_exception()).message();
    }
    if (!failure.isEmpty()) {
        qCWarning(kdsLaunch).noquote() << u"Kitchen Display launch failed: "_s + failure;
        // The failure is logged in any case, but the dialog is left out when the user has moved to
        // another tab. While it is open m_launching stays true, so no new start can begin until it
        // is closed.
        if (self && self->isVisible()) {
            QCoro::Task<MessageBoxResult> telling =
                KavrelMessageBox::show(self, u"Couldn't open Kitchen Display"_s,
                                       u"Kitchen Display"_s, MessageBoxButtons::ok, failure);
            co_await std::move(telling);
        }
    }
    // Cleared also when another tab is shown by now: the screen lives on with its tab, and a
    // button left spinning would never take a tap again.
    if (self) {
        self->m_launching = false;
        self->m_open->setLaunching(false);
    }
}

bool KDSMainScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        // The filter is installed before m_scroll is filled, and the second page does not exist
        // while the first is being made, hence the null check. The event is only observed and goes
        // on to the base class.
        for (int page : {kitchenView, readyView})
            if (m_scroll[page] && watched == m_scroll[page]->viewport())
                m_grids[page]->setPageHeight(m_scroll[page]->viewport()->height());
    }
    return QWidget::eventFilter(watched, event);
}

void KDSMainScreen::paintEvent(QPaintEvent *)
{
    // Fills the whole screen first; the header paints its own panel over it, and the pages let it
    // show through.
    QPainter p(this);
    // Dark: the page background of the standard screens (its tiles are of the grey family).
    p.fillRect(rect(), AppThemeContext::isDarkMode()
                           ? AppThemeContext::semanticColors().appBackground
                           : QColor(Qt::white));
}
