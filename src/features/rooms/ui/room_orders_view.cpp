/*
 * Shows the room-service orders of one stay as a table with a bill summary, and lets staff mark
 * open orders as paid. A load reads the folio from the cloud, falls back to the copy on this
 * device, stores it in m_folio and then rebuilds everything below the page header from that state.
 * The rows, the unpaid bar and the totals are derived from the same folio. Paying goes through a
 * confirmation and a payment method dialog, files the order with the folio service and loads
 * again. The work runs in coroutines, so each one checks after a wait that the view still exists
 * before touching it.
 */
#include "features/rooms/ui/room_orders_view.h"

#include "core/exceptions/app_exception.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_parts.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/rooms/room_folio_figures.h"
#include "features/rooms/room_folio_service.h"
#include "features/rooms/room_folio_source.h"
#include "features/rooms/room_local_folio.h"
#include "features/rooms/ui/order_detail_dialog.h"
#include "features/rooms/ui/room_dashboard_controls.h"
#include "features/rooms/ui/room_page_parts.h"
#include "features/rooms/ui/waiter_cell.h"
#include "features/tables/ui/confirm_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon refreshIcon{0xe5d5};
constexpr AppIcon cloudOffIcon{0xe2c1};
constexpr AppIcon checkIcon{0xe5ca};
constexpr AppIcon chevronIcon{0xe5cc};
constexpr AppIcon cashIcon{0xef63};
constexpr AppIcon upiIcon{0xe00a};
constexpr AppIcon cardIcon{0xe870};
constexpr AppIcon walletIcon{0xe850};
constexpr AppIcon bankIcon{0xe84f};
constexpr AppIcon dueIcon{0xe8b5};
constexpr AppIcon otherIcon{0xe5d3};

// Column widths shared by the header and the rows (AMOUNT sits after the flexible gap).
constexpr int orderWidth = 150;
constexpr int timeWidth = 140;
constexpr int itemsWidth = 60;
constexpr int statusWidth = 120;
constexpr int attendantWidth = 170;
constexpr int amountWidth = 100;
// Wider than the 110 pixels the button hints at. The slot keeps this width in rows without a
// button too, so the columns beside it stay in line.
constexpr int markPaidWidth = 118;
constexpr int viewWidth = 84;

// Launches a coroutine from a plain callback. A QCoro task begins running at the call and carries
// on after its Task object is dropped, so nobody has to await it; an exception that escaped it
// would reach no caller.
void start(QCoro::Task<> task)
{
    Q_UNUSED(task); // runs on; every step handles its own failure
}

// Adds a plain "s" for every count but one: 1 gives "1 item", 0 gives "0 items", 3 gives "3
// items". Words with another plural form do not fit here.
QString plural(qsizetype n, const QString &word)
{
    return QString::number(n) + u' ' + word + (n == 1 ? QString() : u"s"_s);
}

// The role is a pointer to a colour member and not a colour, so callers pass
// &AppSemanticColors::textPrimary and the like.
ThemedLabel *label(const QString &text, ThemedLabel::ColorRole role, const QFont &font,
                   QWidget *parent)
{
    auto *l = new ThemedLabel(text, role, parent);
    l->setFont(font);
    return l;
}

// A label cut with an ellipsis to its width.
class ElidedCell final : public QWidget
{
public:
    ElidedCell(QString text, ThemedLabel::ColorRole role, QFont font, Qt::Alignment align,
               QWidget *parent)
        : QWidget(parent), m_text(std::move(text)), m_role(role), m_font(std::move(font)),
          m_align(align)
    {
        // Only the height comes from the font. The width is left to the caller, which is why the
        // cells are wrapped in fixed().
        setMinimumHeight(QFontMetrics(m_font).height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(m_font);
        // The role is resolved against the current theme at each paint, so a repaint after a theme
        // change picks up the new colour.
        p.setPen(AppThemeContext::semanticColors().*m_role);
        // The cut is worked out from the width at paint time, so the full text stays in m_text and
        // shows again if the cell grows.
        p.drawText(rect(), m_align | Qt::AlignVCenter,
                   QFontMetrics(m_font).elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
    ThemedLabel::ColorRole m_role;
    QFont m_font;
    Qt::Alignment m_align;
};

// Hands the widget back so that the call can be nested inside addWidget.
QWidget *fixed(QWidget *w, int width)
{
    w->setFixedWidth(width);
    return w;
}

// The order is taken by value: the copy lives in the coroutine frame and stays valid while the
// dialog is open, even if the row that opened it is deleted by a rebuild.
QCoro::Task<> openDetails(QWidget *context, QJsonObject order)
{
    co_await OrderDetailDialog::show(context, std::move(order));
}

} // namespace

// --- MarkPaidButton

MarkPaidButton::MarkPaidButton(QWidget *parent) : KitButton(parent)
{
    setText(u"Mark Paid"_s);
    setObjectName(u"markPaidButton"_s);
}

QSize MarkPaidButton::sizeHint() const
{
    return {110, 30};
}

void MarkPaidButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(RoomPageStyle::withAlpha(c.success, isHovered() ? 0.85 : 1.0));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    if (hasFocus()) {
        // The focus ring is drawn one pixel inside the edge, so the 1.5 pixel pen is not clipped
        // by the widget.
        p.setPen(QPen(c.textPrimary, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
    const QFont font = RoomPageStyle::sans(12.5, 700);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    // Centres the check mark and the text as one group: 16 pixels of icon and 4 of space make the
    // 20. With a width of 110 and a text of 60 the group starts at 15, the icon ends at 31 and the
    // text begins at 35.
    const double left = (width() - textWidth - 20) / 2.0;
    AppIcons::paint(p, checkIcon, QRectF(left, 0, 16, height()), 15, c.onAccent);
    p.setFont(font);
    p.setPen(c.onAccent);
    p.drawText(QRectF(left + 20, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

// --- ViewOrderButton

ViewOrderButton::ViewOrderButton(QWidget *parent) : KitButton(parent)
{
    setText(u"View"_s);
    setObjectName(u"viewOrderButton"_s);
}

QSize ViewOrderButton::sizeHint() const
{
    return {76, 30};
}

void ViewOrderButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tone = isHovered() || hasFocus() ? c.accent : c.textSecondary;
    p.setPen(QPen(tone, hasFocus() ? 1.5 : 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the centre of a 1 pixel pen on the middle of the edge pixels,
    // which keeps the outline sharp and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setFont(RoomPageStyle::sans(12.5, 600));
    p.setPen(tone);
    p.drawText(QRectF(10, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // The chevron is tied to the right edge: in the 84 pixel column its box runs from 60 to 78.
    AppIcons::paint(p, chevronIcon, QRectF(width() - 24, 0, 18, height()), 16, tone);
}

// --- OrderTableRow

OrderTableRow::OrderTableRow(QJsonObject order, std::function<void(QJsonObject)> markPaid,
                             std::function<void()> reload, bool readOnly,
                             RoomScreenServices services, QWidget *parent)
    : QFrame(parent), m_order(std::move(order))
{
    setObjectName(u"orderTableRow"_s);
    // Tab reaches the row but a mouse click does not focus it, so the focus marking is seen by
    // keyboard users only, unless code sets the focus.
    setFocusPolicy(Qt::TabFocus);
    setMinimumHeight(48);
    const AppSemanticColors &palette = AppThemeContext::semanticColors();
    const QJsonObject context = m_order.value(u"context"_s).toObject();
    const QJsonValue type = context.value(u"type"_s);
    // A type that is missing or not a string is passed on as nullopt and not as an empty text, so
    // the formatter can tell the two apart. The time below is treated the same way.
    const QString typeText = humanizeRoomOrderField(
        type.isString() ? std::optional<QString>(type.toString()) : std::nullopt);
    const QJsonValue created = m_order.value(u"createdAt"_s);
    const QString timeText = formatRoomOrderTimestamp(
        created.isString() ? std::optional<QString>(created.toString()) : std::nullopt);
    // Counts the entries of the items array, not the quantities in them: one entry for three teas
    // counts as 1. A missing array counts as 0.
    const QString itemsText = QString::number(m_order.value(u"items"_s).toArray().size());
    const RoomOrderStatusInfo status = resolveRoomOrderStatus(m_order, palette);
    // The amount comes from the same amountOf call that ordersTotal sums, so the rows and the bill
    // summary rest on the same figures.
    const QString amountText = RoomFormat::wholeRupees(services.folioService().amountOf(m_order));

    auto *line = new QHBoxLayout(this);
    // These margins and the spacing repeat those of the caption row in rebuild. Change both
    // together or the captions no longer sit over their columns.
    line->setContentsMargins(16, 6, 16, 6);
    line->setSpacing(10);
    line->addWidget(fixed(new ElidedCell(typeText, &AppSemanticColors::textPrimary,
                                         RoomPageStyle::sans(13.5, 700), Qt::AlignLeft, this),
                          orderWidth));
    line->addWidget(fixed(new ElidedCell(timeText, &AppSemanticColors::textSecondary,
                                         RoomPageStyle::mono(12.5), Qt::AlignLeft, this),
                          timeWidth));
    line->addWidget(fixed(new ElidedCell(itemsText, &AppSemanticColors::textPrimary,
                                         RoomPageStyle::mono(12.5), Qt::AlignLeft, this),
                          itemsWidth));
    line->addWidget(fixed(new OrderStatusLabel(status, this), statusWidth));
    // The reload callback is moved into the waiter cell here and must not be used further down in
    // this constructor.
    m_waiter = new WaiterCell(m_order, std::move(reload), readOnly, services, this);
    line->addWidget(fixed(m_waiter, attendantWidth));
    line->addStretch(1);
    line->addWidget(fixed(new ElidedCell(amountText, &AppSemanticColors::textPrimary,
                                         RoomPageStyle::mono(13.5, 700), Qt::AlignRight, this),
                          amountWidth));
    // The slot is added for every order and filled only for open ones. Without it the amount and
    // the View button of a settled order would slide to the right, since they come after the
    // stretch.
    auto *markSlot = new QWidget(this);
    markSlot->setFixedWidth(markPaidWidth);
    auto *markLine = new QHBoxLayout(markSlot);
    markLine->setContentsMargins(0, 0, 0, 0);
    if (isRoomOrderOpen(m_order)) {
        m_markPaid = new MarkPaidButton(markSlot);
        m_markPaid->setAccessibleName(u"Mark Paid, "_s + amountText);
        // The callback gets a copy of the order. An empty callback makes the tap do nothing, where
        // calling an empty std::function would throw.
        m_markPaid->setOnTap([this, markPaid] {
            if (markPaid)
                markPaid(m_order);
        });
        markLine->addWidget(m_markPaid);
    }
    line->addWidget(markSlot);
    m_view = new ViewOrderButton(this);
    m_view->setAccessibleName(u"View order, "_s + amountText);
    m_view->setOnTap([this] { openDetails(); });
    line->addWidget(fixed(m_view, viewWidth));

    // The texts in column order, without the two button columns. The attendant is taken as the
    // waiter cell shows it at this moment.
    m_cells = {typeText, timeText, itemsText, status.label, m_waiter->shownText(), amountText};
    // Reads the row out as one phrase, for instance type, time, "2 items", status and amount. The
    // attendant is not part of it.
    setAccessibleName(typeText + u", "_s + timeText + u", "_s + plural(itemsText.toInt(), u"item"_s) +
                      u", "_s + status.label + u", "_s + amountText);
}

void OrderTableRow::openDetails()
{
    // The leading :: picks the free coroutine above; without it the name would resolve to this
    // method.
    start(::openDetails(this, m_order));
}

void OrderTableRow::keyPressEvent(QKeyEvent *event)
{
    // A held key sends repeats, and each would open another dialog. Repeats and other keys go to
    // the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        event->accept();
        openDetails();
        return;
    }
    QFrame::keyPressEvent(event);
}

void OrderTableRow::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    // The tint and the left bar in paintEvent depend on the focus, so gaining or losing it asks
    // for a repaint.
    update();
}

void OrderTableRow::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    update();
}

void OrderTableRow::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter p(this);
    if (hasFocus())
        p.fillRect(rect(), RoomPageStyle::withAlpha(c.accent, 0.08));
    // The bottom line goes over the focus tint, and the accent bar is filled last so that it
    // covers the left end of the line.
    p.fillRect(QRect(0, height() - 1, width(), 1), c.border);
    if (hasFocus())
        p.fillRect(QRect(0, 0, 3, height()), c.accent);
}

// --- RoomOrdersView

RoomOrdersView::RoomOrdersView(QString bookingId, QString roomNumber, bool readOnly,
                               RoomScreenServices services, QWidget *parent)
    : QWidget(parent), m_bookingId(std::move(bookingId)), m_roomNumber(std::move(roomNumber)),
      m_readOnly(readOnly), m_services(std::move(services))
{
    setObjectName(u"roomOrdersView"_s);
    // A plain QWidget subclass does not paint a style sheet background without this attribute. The
    // selector below names the object, so the child widgets do not take the background over.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"QWidget#roomOrdersView { background: %1; }"_s.arg(
        AppThemeContext::semanticColors().appBackground.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QFrame(this);
    header->setObjectName(u"roomOrdersHeader"_s);
    header->setStyleSheet(u"QFrame#roomOrdersHeader { background: %1; border-bottom: 1px solid %2; }"_s
                              .arg(AppThemeContext::semanticColors().surface.name(),
                                   AppThemeContext::semanticColors().border.name()));
    auto *bar = new QHBoxLayout(header);
    bar->setContentsMargins(16, 10, 16, 10);
    bar->setSpacing(14);
    auto *back = new RoomBackButton(header);
    back->setOnTap([this] { RoomPages::close(this); });
    bar->addWidget(back);
    bar->addWidget(label(title(), &AppSemanticColors::textPrimary, RoomPageStyle::sans(18, 700),
                         header));
    bar->addStretch(1);
    m_refresh = new RoomIconButton(refreshIcon, u"Refresh"_s, header);
    m_refresh->setObjectName(u"refreshButton"_s);
    m_refresh->setOnTap([this] { startLoad(); });
    bar->addWidget(m_refresh);
    column->addWidget(header);

    // Holds the one replaceable content widget. It takes all height below the header, which is
    // built once and survives the rebuilds.
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_body, 1);
    // Must stay last: the load runs at once up to its first wait and calls rebuild, which already
    // uses m_refresh and m_body.
    startLoad();
}

// The first load has begun by the time the page is pushed, since the constructor starts it. The
// returned view may therefore still be loading.
RoomOrdersView *RoomOrdersView::open(QWidget *from, const QString &bookingId,
                                     const QString &roomNumber, bool readOnly,
                                     RoomScreenServices services)
{
    auto *view = new RoomOrdersView(bookingId, roomNumber, readOnly, std::move(services));
    RoomPages::push(from, view);
    return view;
}

QString RoomOrdersView::title() const
{
    return u"Room "_s + m_roomNumber + u" — Orders"_s;
}

// Empty before the first folio has arrived and when the folio has no orders array. An entry that
// is not an object becomes an empty object, so the list has as many entries as the array.
QList<QJsonObject> RoomOrdersView::orders() const
{
    QList<QJsonObject> list;
    if (!m_folio)
        return list;
    for (const QJsonValue &entry : m_folio->value(u"orders"_s).toArray())
        list << entry.toObject();
    return list;
}

// Works on the folio last read, so an order paid elsewhere since then still counts as open until
// the next load.
QList<QJsonObject> RoomOrdersView::openOrders() const
{
    QList<QJsonObject> open;
    for (const QJsonObject &order : orders())
        if (isRoomOrderOpen(order))
            open << order;
    return open;
}

double RoomOrdersView::ordersTotal() const
{
    // What the rows show, voided and cancelled orders left out: an open order still held as a
    // running order carries no final total at the account, yet the stay owes it.
    double total = 0.0;
    for (const QJsonObject &order : orders()) {
        // Only a boolean true counts as voided, while the status is compared without regard to
        // case. Orders of 200, 150 (voided) and 100 thus add up to 300, although the table lists
        // all three.
        if (order.value(u"voided"_s).toBool(false) ||
            order.value(u"status"_s).toString().compare(u"cancelled"_s, Qt::CaseInsensitive) == 0)
            continue;
        total += m_services.folioService().amountOf(order);
    }
    return total;
}

// Without a folio both parts are 0. A room charge of 2000 and orders of 300 give 2300.
double RoomOrdersView::grandTotal() const
{
    return (m_folio ? RoomFolioFigures::roomCharge(*m_folio) : 0.0) + ordersTotal();
}

// Empty while loading, after an error and when no order is open, because rebuild clears the label
// pointer in each of these cases.
QString RoomOrdersView::unpaidText() const
{
    return m_unpaid ? m_unpaid->text() : QString();
}

void RoomOrdersView::startLoad()
{
    start(load());
}

// Cloud first, then this device, then an error text. Loads may overlap, for example when a payment
// finishes during a refresh; the last one started decides what is shown.
QCoro::Task<> RoomOrdersView::load()
{
    // Each load takes its own number. If load 2 starts while load 1 waits, load 1 resumes with 1
    // against 2 and drops its result, so a slow old answer cannot overwrite a newer one.
    const quint64 mine = ++m_loadNumber;
    m_loading = true;
    m_error.reset();
    // Runs before the first wait, so the spinner appears at once and the old rows can no longer be
    // tapped.
    rebuild();
    QPointer<RoomOrdersView> self(this);
    RoomFolioSource &cloud = m_services.cloudSource();
    // Copied into the coroutine frame because it is used after a wait, when the view and its
    // members may already be gone.
    const QString bookingId = m_bookingId;
    std::optional<QJsonObject> folio;
    QString cloudError;
    try {
        // The flush is awaited before the read. If it throws, the cloud is not read at all and the
        // folio of this device is used, just as when the read itself fails.
        co_await cloud.flushPendingNow();
        QJsonObject read = co_await cloud.fetchRoomBookingFolio(bookingId);
        folio = std::move(read);
    } catch (const std::exception &error) {
        cloudError = AppException::from(error).message();
        qWarning().noquote() << u"Loading the room folio failed: "_s + cloudError;
    }
    // From here on members are touched, so a view closed during the waits ends the load without a
    // signal.
    if (!self)
        co_return;
    if (mine != m_loadNumber) { // a later load has started: it decides what is shown
        // A load that was overtaken still reports its end, but leaves m_loading, m_folio and the
        // content to the later one.
        emit loadFinished();
        co_return;
    }
    if (!folio) {
        // The stay's orders as this device holds them.
        try {
            // If this throws, folio stays empty and the message below is built from the cloud
            // error; the local error is only logged.
            folio = m_services.localFolio().folioFor(bookingId);
        } catch (const std::exception &error) {
            qWarning().noquote() << u"Reading the local room folio failed: "_s +
                                        AppException::from(error).message();
        }
    }
    // On failure the folio of an earlier load stays in m_folio, but m_error is set and rebuild
    // tests it first, so the old orders are not drawn.
    if (folio)
        m_folio = std::move(folio);
    else
        m_error = RoomFolioSource::isConnectionFailure(cloudError)
                      ? u"Couldn't load orders — check your connection."_s
                      : u"Couldn't load orders — "_s + cloudError;
    // Has to be cleared before rebuild, which would otherwise draw the spinner again and leave the
    // refresh button disabled.
    m_loading = false;
    rebuild();
    emit loadFinished();
}

// The order is passed by value because its row may be deleted while the dialogs are open.
// Dismissing either dialog ends the call with nothing filed.
QCoro::Task<> RoomOrdersView::markPaid(QJsonObject order)
{
    QPointer<RoomOrdersView> self(this);
    const bool confirmed =
        co_await showConfirmDialog(this, u"Mark as Paid"_s,
                                   u"Mark this order as paid now? It won't be added to the room "
                                   "bill at checkout."_s,
                                   u"Mark as Paid"_s);
    // The view can be closed while a dialog waits, so self is tested after each one, before the
    // next use of this.
    if (!confirmed || !self)
        co_return;
    // The way the guest paid, as the check-out and "Mark All" ask it.
    const std::optional<PaymentMethod> method = co_await showPaymentMethodDialog(1);
    if (!method || !self)
        co_return;
    // There is no wait between the last test of self and the end of the try block, so the toast
    // may use this without testing again.
    RoomFolioService &folio = m_services.folioService();
    try {
        // Settled, voided or cancelled since the folio was read: nothing to pay.
        if (!folio.isHeldInHistory(order))
            folio.markFolioOrderPaid(order, *method);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Marking a room order paid failed: "_s + QString::fromUtf8(error.what());
        ScaledAppToast::show(this, ToastType::error, u"Couldn't mark as paid — try again"_s);
        co_return;
    }
    // Loads also when the order was found in the history, so that a row that was out of date shows
    // its present state.
    co_await load();
}

// The list is the one the unpaid bar was built from, so the count in the question and the orders
// filed are what the user saw on the button's page. The parameter hides the method of the same
// name.
QCoro::Task<> RoomOrdersView::markAllPaid(QList<QJsonObject> openOrders)
{
    if (openOrders.isEmpty())
        co_return;
    QPointer<RoomOrdersView> self(this);
    const qsizetype n = openOrders.size();
    const bool confirmed = co_await showConfirmDialog(
        this, u"Mark All as Paid"_s,
        u"Mark all "_s + plural(n, u"unpaid order"_s) + u" as paid?"_s, u"Mark All as Paid"_s);
    if (!confirmed || !self)
        co_return;
    const std::optional<PaymentMethod> method =
        co_await showPaymentMethodDialog(static_cast<int>(n));
    if (!method || !self)
        co_return;
    RoomFolioService &folio = m_services.folioService();
    // One method applies to all orders. They are filed one by one without a wait in between, and
    // the first exception ends the run: with three orders and a failure at the second, the first
    // has already been filed and the third is not tried.
    for (const QJsonObject &order : openOrders) {
        try {
            if (folio.isHeldInHistory(order))
                continue; // paid, voided or cancelled meanwhile: never filed or pushed twice
            folio.markFolioOrderPaid(order, *method);
        } catch (const std::exception &error) {
            qWarning().noquote() << u"Marking room orders paid failed: "_s +
                                        QString::fromUtf8(error.what());
            if (self)
                ScaledAppToast::show(this, ToastType::error,
                                     u"Couldn't mark all as paid — try again"_s);
            co_return;
        }
    }
    if (!self)
        co_return;
    co_await load();
}

// Answers nullopt when the dialog is closed without a choice, which the callers treat as
// cancelled.
QCoro::Task<std::optional<PaymentMethod>> RoomOrdersView::showPaymentMethodDialog(int count)
{
    auto *content = new PaymentMethodDialog(count);
    const std::optional<QVariant> chosen =
        co_await KavrelDialogShell::show<QVariant>(this, content, u"Mark All as Paid"_s);
    if (!chosen)
        co_return std::nullopt;
    // Undoes the cast to int made by the confirm button of the dialog; the two must stay a
    // matching pair.
    const auto method = static_cast<PaymentMethod>(chosen->toInt());
    co_return method;
}

// Replaces the whole content according to the state: the spinner while loading, else the error
// with Retry, else the orders and the bill summary. The loading state wins over an error.
void RoomOrdersView::rebuild()
{
    // Deletion is put off to the event loop because a button inside this content may be the
    // caller: Retry starts a load from its own tap handler, and that load rebuilds before the
    // handler returns. Hiding takes the old content out of the layout at once.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // These point into the content that is being removed. They are cleared together, so no
    // accessor answers a widget that is about to be deleted.
    m_rows.clear();
    m_markAll = nullptr;
    m_unpaid = nullptr;
    m_summaryAmounts.clear();
    m_message.clear();
    m_retry = nullptr;
    m_refresh->setEnabled(!m_loading);

    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_body->addWidget(m_content);

    if (m_loading) {
        column->addStretch(1);
        column->addWidget(new RoomSpinner(28, m_content), 0, Qt::AlignHCenter);
        column->addStretch(1);
        return;
    }
    if (m_error) {
        m_message = *m_error;
        column->addStretch(1);
        column->addWidget(new RoomGlyph(cloudOffIcon, 40, &AppSemanticColors::textSecondary,
                                        m_content),
                          0, Qt::AlignHCenter);
        column->addSpacing(8);
        auto *text = label(*m_error, &AppSemanticColors::textSecondary, RoomPageStyle::sans(14),
                           m_content);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addSpacing(6);
        auto *retry = new FlatDialogButton(u"Retry"_s, FlatDialogButton::Outlined, m_content);
        retry->setObjectName(u"retryButton"_s);
        retry->setOnTap([this] { startLoad(); });
        m_retry = retry;
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return;
    }

    const QList<QJsonObject> all = orders();
    const QList<QJsonObject> open = openOrders();
    if (!open.isEmpty()) {
        auto *barHost = new QWidget(m_content);
        auto *bar = new QHBoxLayout(barHost);
        bar->setContentsMargins(16, 10, 16, 10);
        m_unpaid = label(plural(open.size(), u"unpaid order"_s), &AppSemanticColors::textSecondary,
                         RoomPageStyle::sans(14, 600), barHost);
        bar->addWidget(m_unpaid);
        bar->addStretch(1);
        m_markAll = new FlatDialogButton(u"Mark All as Paid"_s, FlatDialogButton::Primary, barHost);
        m_markAll->setObjectName(u"markAllPaidButton"_s);
        m_markAll->setAccessibleName(u"Mark All as Paid, "_s + plural(open.size(), u"unpaid order"_s));
        // Captures the list by value. The tap thus works on the orders counted in the label beside
        // the button.
        m_markAll->setOnTap([this, open] { start(markAllPaid(open)); });
        bar->addWidget(m_markAll);
        column->addWidget(barHost);
    }
    if (!all.isEmpty()) {
        auto *headerHost = new QWidget(m_content);
        auto *header = new QHBoxLayout(headerHost);
        header->setContentsMargins(16, 8, 16, 8);
        header->setSpacing(10);
        const QFont caption = RoomPageStyle::mono(11, 700, 1.4);
        // Gives each caption the same fixed width as its cells in the rows.
        auto captionCell = [&](const QString &text, int width, Qt::Alignment align) {
            auto *cell = new ElidedCell(text, &AppSemanticColors::textSecondary, caption, align,
                                        headerHost);
            header->addWidget(fixed(cell, width));
        };
        captionCell(u"ORDER"_s, orderWidth, Qt::AlignLeft);
        captionCell(u"TIME"_s, timeWidth, Qt::AlignLeft);
        captionCell(u"ITEMS"_s, itemsWidth, Qt::AlignLeft);
        captionCell(u"STATUS"_s, statusWidth, Qt::AlignLeft);
        captionCell(u"ATTENDANT"_s, attendantWidth, Qt::AlignLeft);
        // Sits at the same place as the stretch in the rows, which pushes AMOUNT and the columns
        // after it to the right edge in both.
        header->addStretch(1);
        captionCell(u"AMOUNT"_s, amountWidth, Qt::AlignRight);
        // The two button columns have no caption, but their empty cells keep AMOUNT above the
        // amounts.
        captionCell(QString(), markPaidWidth, Qt::AlignLeft);
        captionCell(QString(), viewWidth, Qt::AlignLeft);
        column->addWidget(headerHost);

        // Only the rows are inside the scroll area, so the captions above and the summary below
        // stay in view.
        auto *scroll = new QScrollArea(m_content);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget(scroll);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        QPointer<RoomOrdersView> self(this);
        for (const QJsonObject &order : all) {
            // The pay callback hands its own copy of the order to the coroutine. The reload
            // callback is passed on to the waiter cell and tests the view first, so a call after
            // the page was closed does nothing.
            auto *row = new OrderTableRow(
                order, [this](QJsonObject o) { start(markPaid(std::move(o))); },
                [self] {
                    if (self)
                        self->startLoad();
                },
                m_readOnly, m_services, list);
            m_rows << row;
            rows->addWidget(row);
        }
        // Takes up the spare height, so a few rows stay together at the top and are not spread
        // over the area.
        rows->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
    } else {
        m_message = u"No room-service orders for this stay"_s;
        column->addStretch(1);
        column->addWidget(label(m_message, &AppSemanticColors::textSecondary,
                                RoomPageStyle::sans(14), m_content),
                          0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    // Added with or without orders, since a stay without room service still has its room charge.
    column->addWidget(buildSummaryCard());
}

// Needs m_content to be the new content already, because the card is created as its child.
QWidget *RoomOrdersView::buildSummaryCard()
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const double roomCharge = m_folio ? RoomFolioFigures::roomCharge(*m_folio) : 0.0;
    const QString roomText = RoomFolioFigures::indianRupees(roomCharge);
    const QString ordersText = RoomFolioFigures::indianRupees(ordersTotal());
    const QString totalText = RoomFolioFigures::indianRupees(grandTotal());
    // Kept in the order room charge, orders, total, as the same strings the card draws.
    m_summaryAmounts = {roomText, ordersText, totalText};

    auto *card = new QFrame(m_content);
    card->setObjectName(u"summaryCard"_s);
    card->setStyleSheet(u"QFrame#summaryCard { background: %1; border-top: 3px solid %2; }"_s.arg(
        c.surfaceElevated.name(), c.accent.name()));
    auto *line = new QHBoxLayout(card);
    line->setContentsMargins(20, 14, 20, 14);
    line->setSpacing(18);

    auto *left = new QVBoxLayout;
    left->setSpacing(6);
    auto *captionRow = new QHBoxLayout;
    captionRow->setSpacing(8);
    auto *accentBar = new QFrame(card);
    accentBar->setFixedSize(18, 3);
    accentBar->setStyleSheet(u"background: %1;"_s.arg(c.accent.name()));
    captionRow->addWidget(accentBar, 0, Qt::AlignVCenter);
    captionRow->addWidget(label(u"BILL SUMMARY"_s, &AppSemanticColors::textSecondary,
                                RoomPageStyle::mono(11, 700, 1.4), card));
    captionRow->addStretch(1);
    left->addLayout(captionRow);
    auto addRow = [&](const QString &name, const QString &amount) {
        auto *row = new QHBoxLayout;
        row->setSpacing(24);
        // The fixed width of the names puts the amounts of both lines under each other.
        row->addWidget(fixed(label(name, &AppSemanticColors::textSecondary, RoomPageStyle::sans(13.5), card), 120));
        row->addWidget(label(amount, &AppSemanticColors::textPrimary, RoomPageStyle::mono(14, 700), card));
        row->addStretch(1);
        left->addLayout(row);
    };
    addRow(u"Room charge"_s, roomText);
    addRow(u"Orders total"_s, ordersText);
    line->addLayout(left, 1);

    auto *rule = new QFrame(card);
    rule->setFixedWidth(1);
    rule->setStyleSheet(u"background: %1;"_s.arg(c.border.name()));
    line->addWidget(rule);

    auto *totalBox = new QFrame(card);
    totalBox->setObjectName(u"totalBox"_s);
    // The gradient colours are written with HexArgb because the default name of a QColor drops the
    // alpha, which would turn the faint tint into a solid accent fill.
    totalBox->setStyleSheet(
        u"QFrame#totalBox { border: 1px solid %1; border-radius: 6px;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 %3); }"_s.arg(
            c.accent.name(), RoomPageStyle::withAlpha(c.accent, 0.16).name(QColor::HexArgb),
            RoomPageStyle::withAlpha(c.accent, 0.06).name(QColor::HexArgb)));
    auto *box = new QVBoxLayout(totalBox);
    box->setContentsMargins(18, 10, 18, 10);
    box->setSpacing(2);
    box->addWidget(label(u"TOTAL"_s, &AppSemanticColors::textSecondary,
                         RoomPageStyle::mono(11, 700, 1.4), totalBox));
    auto *total = label(totalText, &AppSemanticColors::textPrimary, RoomPageStyle::mono(24, 700), totalBox);
    total->setAccessibleName(u"Total, "_s + totalText);
    box->addWidget(total);
    line->addWidget(totalBox);
    return card;
}

// --- PaymentMethodDialog

PaymentMethodDialog::PaymentMethodDialog(int count, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"paymentMethodDialog"_s);
    setMinimumWidth(540);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 16, 22, 18);
    column->setSpacing(14);
    m_text = u"Choose a payment method for "_s + plural(count, u"unpaid order"_s) + u'.';
    auto *text = label(m_text, &AppSemanticColors::textPrimary, RoomPageStyle::sans(14), this);
    text->setWordWrap(true);
    column->addWidget(text);

    // The order here is the order of the chips on screen. A new method needs a line in this table
    // to be offered.
    const struct
    {
        PaymentMethod method;
        AppIcon icon;
    } methods[] = {{PaymentMethod::cash, cashIcon},     {PaymentMethod::upi, upiIcon},
                   {PaymentMethod::card, cardIcon},     {PaymentMethod::wallet, walletIcon},
                   {PaymentMethod::bankTransfer, bankIcon}, {PaymentMethod::due, dueIcon},
                   {PaymentMethod::other, otherIcon}};
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    int i = 0;
    for (const auto &m : methods) {
        auto *chip = new SelectableChip(paymentMethodLabel(m.method), m.icon,
                                        m.method == m_selected, this);
        // A copy for the tap handler, which runs long after this local table is gone.
        const PaymentMethod method = m.method;
        chip->setOnTap([this, method] { select(method); });
        // The two lists are filled in step, and select relies on a chip and its method having the
        // same index.
        m_chips << chip;
        m_methods << method;
        // Four chips to a line: the seven methods fill the first row and three cells of the
        // second, so index 5 lands in row 1, column 1.
        grid->addWidget(chip, i / 4, i % 4);
        ++i;
    }
    column->addLayout(grid);

    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, this);
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setOnTap([this] {
        // Outside a dialog shell the lookup gives null and the button does nothing. Confirm below
        // is guarded in the same way.
        if (KavrelDialogShell *shell = KavrelDialogShell::of(this))
            shell->closeWithoutValue();
    });
    m_confirm = new FlatDialogButton(u"Mark All as Paid"_s, FlatDialogButton::Primary, this);
    m_confirm->setObjectName(u"confirm"_s);
    m_confirm->setOnTap([this] {
        if (KavrelDialogShell *shell = KavrelDialogShell::of(this))
            shell->closeWith(static_cast<int>(m_selected));
    });
    column->addLayout(dialogButtonRow(m_cancel, m_confirm));
}

// Updates every chip, not just the tapped one, so the earlier choice is switched off and one
// method stays marked. Tapping the marked chip again leaves it selected.
void PaymentMethodDialog::select(PaymentMethod method)
{
    m_selected = method;
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        static_cast<SelectableChip *>(m_chips[i])->setSelected(m_methods[i] == method);
}
