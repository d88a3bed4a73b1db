/*
 * Loads the room history into a searchable, date-filtered ledger and opens a stay's orders from
 * it. A load keeps the stays as JSON in m_bookings and their display rows in m_rows; applyFilters
 * then stores the indexes of the matching rows in m_shown and hands them to the model. The model
 * points at m_rows instead of copying it, so it needs setRows after each rebuild and setShown
 * after that. The delegate measures and paints rows with the same column and height helpers, and
 * refresh derives the visible page and controls from the screen's state.
 */
#include "features/rooms/ui/room_history_screen.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/theme_controller.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/rooms/room_folio_source.h"
#include "features/rooms/room_local_folio.h"
#include "features/rooms/ui/room_dashboard_controls.h"
#include "features/rooms/ui/room_orders_view.h"
#include "features/rooms/ui/room_page_parts.h"
#include "features/rooms/ui/room_search_field.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon refreshIcon{0xe5d5};
constexpr AppIcon cloudOffIcon{0xe2c1};
constexpr AppIcon historyIcon{0xe889};

constexpr int rowPadding = 16;
constexpr int columnGap = 8;

// Lets a coroutine run on its own: a QCoro task begins at the call and goes on after its handle is
// dropped. Nothing awaits the result here, so a coroutine started this way has to report its own
// failures.
void start(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

// Where each column lies in a row of the given width: GUEST first, taking what the fixed
// columns leave.
struct Columns
{
    QRect guest, room, nights, checkIn, checkOut, rate, total, orders;
};

// Header and delegate both take their positions from here, which keeps the captions over their
// columns. GUEST gets the width left after two 16 px paddings, the seven fixed columns and seven 8
// px gaps, but at least 80; in a narrower area the last columns run past the right edge. At that
// minimum GUEST starts at 16 and ROOM at 16 + 80 + 8 = 104, counted from the area's left.
Columns columnsFor(const QRect &area)
{
    using S = RoomHistoryScreen;
    const int fixedWidth = S::RoomWidth + S::NightsWidth + S::CheckInWidth + S::CheckOutWidth +
                           S::RateWidth + S::TotalWidth + S::OrdersWidth + 7 * columnGap;
    int x = area.left() + rowPadding;
    const int guestWidth = std::max(80, area.width() - 2 * rowPadding - fixedWidth);
    auto take = [&](int width) {
        const QRect r(x, area.top(), width, area.height());
        x += width + columnGap;
        return r;
    };
    Columns c;
    c.guest = take(guestWidth);
    c.room = take(S::RoomWidth);
    c.nights = take(S::NightsWidth);
    c.checkIn = take(S::CheckInWidth);
    c.checkOut = take(S::CheckOutWidth);
    c.rate = take(S::RateWidth);
    c.total = take(S::TotalWidth);
    c.orders = take(S::OrdersWidth);
    return c;
}

// The ledger's column captions.
class HistoryLedgerHeader final : public QWidget
{
public:
    explicit HistoryLedgerHeader(QWidget *parent) : QWidget(parent) { setFixedHeight(34); }
    // The rows' viewport: the captions line up with it, not with the scroll bar beside it.
    QPointer<QWidget> rows;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter p(this);
        p.fillRect(rect(), c.surface);
        p.fillRect(QRect(0, height() - 1, width(), 1), c.border);
        p.setFont(RoomPageStyle::mono(11, 700, 1.4));
        p.setPen(c.textSecondary);
        const Columns col = columnsFor(rows ? QRect(0, 0, rows->width(), height()) : rect());
        const auto left = Qt::AlignLeft | Qt::AlignVCenter;
        const auto right = Qt::AlignRight | Qt::AlignVCenter;
        p.drawText(col.guest, left, u"GUEST"_s);
        p.drawText(col.room, left, u"ROOM"_s);
        p.drawText(col.nights, left, u"NIGHTS"_s);
        p.drawText(col.checkIn, left, u"CHECK-IN"_s);
        p.drawText(col.checkOut, left, u"CHECK-OUT"_s);
        p.drawText(col.rate, right, u"RATE"_s);
        p.drawText(col.total, right, u"TOTAL"_s);
        p.drawText(col.orders, right, u"ORDERS"_s);
    }
};

// The ledger: a pointing hand over rows that open, and a click anywhere in a row opens it.
class HistoryLedgerView final : public QListView
{
public:
    explicit HistoryLedgerView(QWidget *parent) : QListView(parent)
    {
        // Without tracking, move events come only while a button is held, and the cursor would not
        // change on hover.
        setMouseTracking(true);
        setUniformItemSizes(false);
        setResizeMode(QListView::Adjust); // row heights follow the width (wrapped lines)
        setSelectionMode(QAbstractItemView::SingleSelection);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // UserRole holds whether the row has a booking to open, so rows that openRow would ignore
        // keep the arrow.
        const QModelIndex index = indexAt(event->position().toPoint());
        const bool opens = index.isValid() && (index.flags() & Qt::ItemIsEnabled) &&
                           index.data(Qt::UserRole).toBool();
        viewport()->setCursor(opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QListView::mouseMoveEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        // QListView lays its rows out again only when its height changes; ours wrap with the
        // width, which changes on its own when the scroll bar comes or goes.
        if (event->size().width() != event->oldSize().width())
            scheduleDelayedItemsLayout();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Enter opens the current row through the callback, since the screen's clicked connection
        // serves only the mouse. Auto-repeat is left to the base class, so holding the key opens
        // the row once.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !event->isAutoRepeat() && currentIndex().isValid()) {
            event->accept();
            if (open)
                open(currentIndex().row());
            return;
        }
        QListView::keyPressEvent(event);
    }

public:
    std::function<void(int)> open;
};

QString guestLines(const RoomHistoryRow &row)
{
    QString text = row.guestName + u", "_s + row.guestPhone;
    if (!row.additionalGuests.isEmpty())
        text += u", "_s + RoomStayHistory::additionalGuestsLine(row.additionalGuests);
    return text;
}

// Heights in pixels for one guest column width. A section's 0 means the row lacks it, and then
// neither its space nor its gap is counted.
struct RowLayout
{
    int height;
    int companionsHeight;
    int noteHeight;
    int billNoteHeight; // "Room bill voided", wrapped in the GUEST column under the rest
};

// Sums what paint draws in the guest column: 12 px above and below, name, 2 px, phone, and each
// section present with 2 px more. With lines of 16 and 14 px, name and phone make 32 and the row
// 12 + 32 + 12 = 56, which is also the least height; companions of 30 px raise it to 88. Gaps,
// fonts and order here go together with paint: a change to one side alone would make text overlap
// or leave the row.
RowLayout layoutFor(const RoomHistoryRow &row, int guestWidth)
{
    const QFontMetrics small(RoomPageStyle::sans(12));
    RowLayout layout{0, 0, 0, 0};
    if (!row.additionalGuests.isEmpty())
        layout.companionsHeight =
            small
                .boundingRect(QRect(0, 0, guestWidth, 10000), Qt::TextWordWrap,
                              RoomStayHistory::additionalGuestsLine(row.additionalGuests))
                .height();
    if (row.checkInNote)
        layout.noteHeight = QFontMetrics(RoomPageStyle::sans(12, 700))
                                .boundingRect(QRect(0, 0, guestWidth, 10000), Qt::TextWordWrap,
                                              *row.checkInNote)
                                .height();
    if (row.roomBillNote)
        layout.billNoteHeight =
            QFontMetrics(RoomPageStyle::mono(11, 700))
                .boundingRect(QRect(0, 0, guestWidth, 10000), Qt::TextWordWrap, *row.roomBillNote)
                .height();
    const int nameAndPhone = QFontMetrics(RoomPageStyle::sans(14, 700)).height() + 2 +
                             QFontMetrics(RoomPageStyle::mono(12)).height();
    layout.height = 12 + nameAndPhone +
                    (layout.companionsHeight ? layout.companionsHeight + 2 : 0) +
                    (layout.noteHeight ? layout.noteHeight + 2 : 0) +
                    (layout.billNoteHeight ? layout.billNoteHeight + 2 : 0) + 12;
    layout.height = std::max(layout.height, 56);
    return layout;
}

} // namespace

// --- HistoryLedgerModel

void HistoryLedgerModel::setRows(const QList<RoomHistoryRow> *rows)
{
    // Only the pointer is kept, so the list has to outlive its use here, and setRows must be
    // called again after a rebuild. The shown indexes and the heights refer to positions in the
    // old list and go with it, leaving the model empty until setShown.
    beginResetModel();
    m_rows = rows;
    m_shown.clear();
    m_heights.clear();
    endResetModel();
}

void HistoryLedgerModel::setShown(QList<int> shown)
{
    // The indexes point into the list given to setRows and must be in range, as rowAt does not
    // check them. Cached heights stay valid because they are kept by position in that list, so a
    // new search measures only rows not yet measured at this width.
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

int HistoryLedgerModel::rowHeight(int index, int guestWidth) const
{
    // Heights are cached per guest width and, within it, per position in the full list: with
    // m_shown = {4, 7}, index 1 uses entry 7. A 0 marks a row not measured yet and cannot clash
    // with a result, because layoutFor returns at least 56.
    auto widthHeights = m_heights.find(guestWidth);
    if (widthHeights == m_heights.end()) {
        if (m_heights.size() >= 2) // a resize: the widths measured before are gone for good
            m_heights.clear();
        widthHeights = m_heights.insert(guestWidth, QList<int>(m_rows->size(), 0));
    }
    int &height = (*widthHeights)[m_shown[index]];
    if (height == 0)
        height = layoutFor(rowAt(index), guestWidth).height;
    return height;
}

void HistoryLedgerModel::forgetHeights()
{
    // Runs when the theme changes. The rows stay the same, so a layout change is announced rather
    // than a reset: the view asks for the sizes again while its current row and selection survive.
    emit layoutAboutToBeChanged();
    m_heights.clear();
    emit layoutChanged();
}

const RoomHistoryRow &HistoryLedgerModel::rowAt(int index) const
{
    return (*m_rows)[m_shown[index]];
}

int HistoryLedgerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

Qt::ItemFlags HistoryLedgerModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows without a booking are enabled too, so they can be selected and reached by keyboard;
    // openRow is what ignores them.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant HistoryLedgerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const RoomHistoryRow &row = rowAt(index.row());
    switch (role) {
    case Qt::UserRole:
        return row.bookingId.has_value();
    case Qt::DisplayRole:
        return row.guestName;
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        if (role == Qt::ToolTipRole)
            return {};
        // Puts the row's cells into one sentence for screen readers. An actual check-out takes the
        // place of the booked one, and only the exact text "1" gets the singular "night"; "0" and
        // "2" get "nights".
        return QString(
            guestLines(row) + u", Room "_s + row.roomNumber + u", "_s + row.nightsText +
            (row.nightsText == u"1" ? u" night"_s : u" nights"_s) + u", "_s + row.checkInText +
            u" to "_s + row.actualCheckOutText.value_or(row.checkOutText) + u", total "_s +
            row.totalText + (row.roomBillNote ? u", "_s + *row.roomBillNote : QString()) + u", "_s +
            row.ordersCountText + u" orders"_s);
    default:
        return {};
    }
}

// --- HistoryLedgerRowDelegate

QSize HistoryLedgerRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    // The cast is unchecked, so the delegate works only with a HistoryLedgerModel set directly on
    // the view, not behind a proxy.
    const auto *model = static_cast<const HistoryLedgerModel *>(index.model());
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // Rows are as wide as the viewport, so measuring at that width wraps the text as paint will.
    // The 10 below is a dummy height, since only the guest column's width is read.
    const int width = view ? view->viewport()->width() : option.rect.width();
    const Columns col = columnsFor(QRect(0, 0, width, 10));
    return {width, model->rowHeight(index.row(), col.guest.width())};
}

void HistoryLedgerRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const auto *model = static_cast<const HistoryLedgerModel *>(index.model());
    const RoomHistoryRow &row = model->rowAt(index.row());
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const QRect area = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool current = (option.state & QStyle::State_HasFocus) ||
                         (option.state & QStyle::State_Selected);
    if (hovered || current)
        p->fillRect(area, RoomPageStyle::withAlpha(c.accent, current ? 0.10 : 0.06));
    if (current)
        p->fillRect(QRect(area.left(), area.top(), 3, area.height()), c.accent);
    if (index.row() < model->rowCount() - 1) // the divider under every row but the last
        p->fillRect(QRect(area.left(), area.bottom(), area.width(), 1), c.border);

    // These 12 px insets are the ones layoutFor counts above and below the text.
    const Columns col = columnsFor(area.adjusted(0, 12, 0, -12));
    // Measured again because the model caches only the total height, while paint needs the height
    // of each section.
    const RowLayout layout = layoutFor(row, col.guest.width());
    auto line = [&](const QRect &r, const QString &text, const QFont &font, const QColor &color,
                    Qt::Alignment align = Qt::AlignLeft) {
        p->setFont(font);
        p->setPen(color);
        p->drawText(r, align | Qt::AlignTop,
                    QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width()));
    };

    // GUEST: name, phone, companions (wrapping), check-in note (wrapping).
    int y = col.guest.top();
    const QFont nameFont = RoomPageStyle::sans(14, 700);
    line(QRect(col.guest.left(), y, col.guest.width(), 20), row.guestName, nameFont, c.textPrimary);
    y += QFontMetrics(nameFont).height() + 2;
    const QFont phoneFont = RoomPageStyle::mono(12);
    line(QRect(col.guest.left(), y, col.guest.width(), 18), row.guestPhone, phoneFont,
         c.textSecondary);
    y += QFontMetrics(phoneFont).height() + 2;
    if (layout.companionsHeight) {
        QFont italic = RoomPageStyle::sans(12);
        italic.setItalic(true);
        p->setFont(italic);
        p->setPen(c.textSecondary);
        p->drawText(QRect(col.guest.left(), y, col.guest.width(), layout.companionsHeight),
                    Qt::TextWordWrap, RoomStayHistory::additionalGuestsLine(row.additionalGuests));
        y += layout.companionsHeight + 2;
    }
    // noteHeight is set only when checkInNote has a value, so a height above 0 makes the
    // dereference below valid. billNoteHeight and roomBillNote are tied in the same way.
    if (layout.noteHeight) {
        p->setFont(RoomPageStyle::sans(12, 700));
        p->setPen(c.textPrimary);
        p->drawText(QRect(col.guest.left(), y, col.guest.width(), layout.noteHeight),
                    Qt::TextWordWrap, *row.checkInNote);
        y += layout.noteHeight + 2;
    }
    // The room bill's void or refund, whole: the TOTAL column is too narrow for it.
    if (layout.billNoteHeight) {
        p->setFont(RoomPageStyle::mono(11, 700));
        p->setPen(c.error);
        p->drawText(QRect(col.guest.left(), y, col.guest.width(), layout.billNoteHeight),
                    Qt::TextWordWrap, *row.roomBillNote);
    }

    const QFont figure = RoomPageStyle::mono(13);
    line(col.room, row.roomNumber, RoomPageStyle::mono(13, 700), c.textPrimary);
    line(col.nights, row.nightsText, figure, c.textPrimary);
    line(col.checkIn, row.checkInText, figure, c.textPrimary);
    // A recorded actual check-out goes first, bold and in the error colour, with the booked one
    // below it, moved down by one figure line plus 2 px. Without it the booked one stands alone.
    if (row.actualCheckOutText) {
        line(col.checkOut, *row.actualCheckOutText, RoomPageStyle::mono(13, 700), c.error);
        line(col.checkOut.adjusted(0, QFontMetrics(figure).height() + 2, 0, 0),
             u"Booked: "_s + row.checkOutText, RoomPageStyle::mono(11), c.textSecondary);
    } else {
        line(col.checkOut, row.checkOutText, figure, c.textPrimary);
    }
    line(col.rate, row.rateText, figure, c.textPrimary, Qt::AlignRight);
    line(col.total, row.totalText, RoomPageStyle::mono(13, 700), c.textPrimary, Qt::AlignRight);
    line(col.orders, row.ordersCountText, figure, c.textPrimary, Qt::AlignHCenter);
    p->restore();
}

// --- RoomHistoryScreen

RoomHistoryScreen::RoomHistoryScreen(RoomScreenServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services))
{
    setObjectName(u"roomHistoryScreen"_s);
    setAttribute(Qt::WA_StyledBackground);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    setStyleSheet(u"QWidget#roomHistoryScreen { background: %1; }"_s.arg(c.appBackground.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QFrame(this);
    header->setObjectName(u"roomHistoryHeader"_s);
    header->setStyleSheet(u"QFrame#roomHistoryHeader { background: %1; border-bottom: 1px solid %2; }"_s
                              .arg(c.surface.name(), c.border.name()));
    auto *bar = new QHBoxLayout(header);
    bar->setContentsMargins(16, 10, 16, 10);
    bar->setSpacing(14);
    auto *back = new RoomBackButton(header);
    back->setOnTap([this] { RoomPages::close(this); });
    bar->addWidget(back);
    auto *title = new ThemedLabel(u"Room History"_s, &AppSemanticColors::textPrimary, header);
    title->setFont(RoomPageStyle::sans(18, 700));
    bar->addWidget(title);
    bar->addStretch(1);
    m_count = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, header);
    m_count->setObjectName(u"recordCount"_s);
    m_count->setFont(RoomPageStyle::mono(12, 700, 1.2));
    bar->addWidget(m_count);
    m_refresh = new RoomIconButton(refreshIcon, u"Refresh"_s, header);
    m_refresh->setObjectName(u"refreshButton"_s);
    m_refresh->setOnTap([this] { startLoad(); });
    bar->addWidget(m_refresh);
    column->addWidget(header);

    m_filterBar = new QWidget(this);
    auto *filters = new QHBoxLayout(m_filterBar);
    filters->setContentsMargins(16, 10, 16, 10);
    filters->setSpacing(10);
    m_search = new RoomSearchField(m_filterBar);
    m_search->setObjectName(u"historySearch"_s);
    m_search->setMinimumWidth(300);
    m_clearSearch = m_search->clearAction();
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchText = text.trimmed().toLower();
        applyFilters();
    });
    filters->addWidget(m_search);
    m_dateButton = new FilterIconButton(u"Date range"_s, false, {}, m_filterBar);
    m_dateButton->setObjectName(u"dateRangeButton"_s);
    m_dateButton->setOnTap([this] { start(pickDateRange()); });
    filters->addWidget(m_dateButton);
    m_clear = new ClearFiltersButton(m_filterBar);
    m_clear->setObjectName(u"clearFiltersButton"_s);
    m_clear->setOnTap([this] { clearFilters(); });
    filters->addWidget(m_clear);
    filters->addStretch(1);
    column->addWidget(m_filterBar);

    m_body = new QStackedWidget(this);
    m_spinnerPage = new QWidget(m_body);
    auto *spin = new QVBoxLayout(m_spinnerPage);
    spin->addStretch(1);
    spin->addWidget(new RoomSpinner(28, m_spinnerPage), 0, Qt::AlignHCenter);
    spin->addStretch(1);
    m_body->addWidget(m_spinnerPage);

    m_messagePage = new QWidget(m_body);
    auto *message = new QVBoxLayout(m_messagePage);
    message->addStretch(1);
    m_errorIcon = new RoomGlyph(cloudOffIcon, 40, &AppSemanticColors::textSecondary, m_messagePage);
    m_emptyIcon = new RoomGlyph(historyIcon, 40, &AppSemanticColors::textSecondary, m_messagePage);
    message->addWidget(m_errorIcon, 0, Qt::AlignHCenter);
    message->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_message = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, m_messagePage);
    m_message->setObjectName(u"historyMessage"_s);
    m_message->setFont(RoomPageStyle::sans(14));
    m_message->setAlignment(Qt::AlignCenter);
    message->addWidget(m_message, 0, Qt::AlignHCenter);
    auto *retry = new FlatDialogButton(u"Retry"_s, FlatDialogButton::Outlined, m_messagePage);
    retry->setObjectName(u"retryButton"_s);
    retry->setOnTap([this] { startLoad(); });
    m_retry = retry;
    message->addWidget(retry, 0, Qt::AlignHCenter);
    message->addStretch(1);
    m_body->addWidget(m_messagePage);

    m_ledgerPage = new QWidget(m_body);
    auto *ledger = new QVBoxLayout(m_ledgerPage);
    ledger->setContentsMargins(0, 0, 0, 0);
    ledger->setSpacing(0);
    auto *ledgerHeader = new HistoryLedgerHeader(m_ledgerPage);
    ledger->addWidget(ledgerHeader);
    auto *ledgerView = new HistoryLedgerView(m_ledgerPage);
    ledgerView->open = [this](int row) { openRow(row); };
    m_ledger = ledgerView;
    ledgerHeader->rows = m_ledger->viewport();
    m_ledger->setObjectName(u"historyLedger"_s);
    m_ledger->setAccessibleName(u"Room history"_s);
    m_ledger->setStyleSheet(u"QListView { background: %1; }"_s.arg(c.surface.name()));
    m_model = new HistoryLedgerModel(m_ledger);
    m_model->setRows(&m_rows);
    m_ledger->setModel(m_model);
    connect(&ThemeController::instance(), &ThemeController::themeChanged, m_model,
            &HistoryLedgerModel::forgetHeights);
    m_ledger->setItemDelegate(new HistoryLedgerRowDelegate(m_ledger));
    connect(m_ledger, &QListView::clicked, this,
            [this](const QModelIndex &index) { openRow(index.row()); });
    ledger->addWidget(m_ledger, 1);
    m_body->addWidget(m_ledgerPage);
    column->addWidget(m_body, 1);

    // Both calls come last because refresh touches the header, filter and page widgets built
    // above. load then runs at least to its first co_await before the constructor returns, which
    // puts the spinner up at once.
    refresh();
    startLoad();
}

RoomHistoryScreen *RoomHistoryScreen::open(QWidget *from, RoomScreenServices services)
{
    auto *screen = new RoomHistoryScreen(std::move(services));
    RoomPages::push(from, screen);
    return screen;
}

bool RoomHistoryScreen::hasActiveFilters() const
{
    return !m_searchText.isEmpty() || m_dateRange.has_value();
}

QList<RoomHistoryRow> RoomHistoryScreen::shownRows() const
{
    QList<RoomHistoryRow> rows;
    for (int i : m_shown)
        rows << m_rows[i];
    return rows;
}

QString RoomHistoryScreen::countText() const
{
    // isHidden tells whether the label itself was hidden explicitly, so the answer holds even
    // while the screen is not on show, when isVisible would be false.
    return m_count->isHidden() ? QString() : m_count->text();
}

QString RoomHistoryScreen::bodyMessage() const
{
    return m_body->currentWidget() == m_messagePage ? m_message->text() : QString();
}

bool RoomHistoryScreen::filterBarShown() const
{
    return !m_filterBar->isHidden();
}

QAbstractButton *RoomHistoryScreen::retryButton() const
{
    return m_retry->isHidden() ? nullptr : m_retry;
}

void RoomHistoryScreen::startLoad()
{
    start(load());
}

QCoro::Task<> RoomHistoryScreen::load()
{
    // Each load takes the next number, and after the wait only the newest may change the screen.
    // If load 1 returns after load 2 began, 1 differs from 2: it emits loadFinished and leaves
    // rows, error and m_loading to load 2.
    const quint64 mine = ++m_loadNumber;
    m_loading = true;
    m_errorMessage.reset();
    refresh();
    // The screen can be destroyed while the request is pending. Past the co_await this pointer has
    // to be tested before a member is touched, even m_loadNumber.
    QPointer<RoomHistoryScreen> self(this);
    RoomFolioSource &cloud = m_services.cloudSource();
    // No value means the read failed; an empty list means the account answered with no stays. The
    // two lead to different messages.
    std::optional<QList<QJsonObject>> list;
    QString cloudError;
    try {
        QList<QJsonObject> read = co_await cloud.fetchRoomBookingHistory();
        list = std::move(read);
    } catch (const std::exception &error) {
        cloudError = AppException::from(error).message();
        qWarning().noquote() << u"Loading the room history failed: "_s + cloudError;
    }
    if (!self)
        co_return;
    if (mine != m_loadNumber) { // overtaken by a later load
        emit loadFinished();
        co_return;
    }
    // The account may not have heard yet of the orders this device holds for a stay, and when it
    // cannot answer the stays held here stand in.
    try {
        const RoomLocalFolio &local = m_services.localFolio();
        if (list) {
            for (QJsonObject &stay : *list)
                stay = local.withLocalFigures(std::move(stay));
        } else {
            QList<QJsonObject> held = local.history();
            // An empty local history leaves list without a value, so the cloud error is shown
            // instead of "No room history".
            if (!held.isEmpty())
                list = std::move(held);
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Reading the local room history failed: "_s +
                                    AppException::from(error).message();
    }
    if (list) {
        m_bookings = std::move(*list);
        // Read once, so that the rows are all worked out against the same moment.
        const QDateTime now = m_services.now();
        // No co_await stands between clearing m_rows and setRows, so the view gets no chance to
        // paint with old indexes into a shorter list.
        m_rows.clear();
        m_rows.reserve(m_bookings.size());
        for (const QJsonObject &stay : m_bookings)
            m_rows.append(RoomStayHistory::historyRow(stay, now));
        m_model->setRows(&m_rows);
    } else {
        // On failure the rows of an earlier load stay in memory, but the error page covers them
        // until a later load succeeds.
        m_errorMessage = RoomFolioSource::isConnectionFailure(cloudError)
                             ? u"Couldn't load room history — check your connection."_s
                             : u"Couldn't load room history — "_s + cloudError;
    }
    // Cleared before applyFilters, whose refresh would otherwise stay on the spinner. That call is
    // also what fills the model again, as setRows left it showing nothing.
    m_loading = false;
    applyFilters();
    emit loadFinished();
}

QCoro::Task<> RoomHistoryScreen::pickDateRange()
{
    QPointer<RoomHistoryScreen> self(this);
    // The calendar is bounded by 1 January of last year and 1 January two years ahead, counted
    // from the services' clock, which load uses for the rows as well.
    const QDate today = m_services.now().date();
    const QDateTime first(QDate(today.year() - 1, 1, 1), QTime(0, 0));
    const QDateTime last(QDate(today.year() + 2, 1, 1), QTime(0, 0));
    const std::optional<RoomDateRange> chosen =
        co_await showRoomDateRangeDialog(this, first, m_dateRange, last);
    // The screen may have gone while the dialog was open. Nothing chosen keeps the current range;
    // removing it goes through the date button's clear action or clearFilters.
    if (!self || !chosen)
        co_return;
    setDateRange(chosen);
}

void RoomHistoryScreen::setDateRange(std::optional<RoomDateRange> range)
{
    m_dateRange = range;
    applyFilters();
}

void RoomHistoryScreen::clearFilters()
{
    // Clearing the field would emit textChanged and filter once with the date range still set.
    // With the signal blocked, m_searchText has to be emptied by hand, and the filters run once.
    const QSignalBlocker block(m_search);
    m_search->clear();
    m_searchText.clear();
    m_dateRange.reset();
    applyFilters();
}

void RoomHistoryScreen::openRow(int shownIndex)
{
    // The position refers to the filtered list: with m_shown = {2, 5}, position 1 opens m_rows[5].
    // A position out of range or a row without a booking id does nothing.
    if (shownIndex < 0 || shownIndex >= m_shown.size())
        return;
    const RoomHistoryRow &row = m_rows[m_shown[shownIndex]];
    if (!row.bookingId)
        return;
    RoomOrdersView::open(this, *row.bookingId, row.roomNumber, true, m_services);
}

void RoomHistoryScreen::applyFilters()
{
    // Has to run after a change to m_rows, the search text or the date range. It keeps indexes in
    // source order rather than copies of rows and gives the model the same list, so a position in
    // the view means the same row in openRow. Without a range both dates stay null.
    m_shown.clear();
    QDate from;
    QDate to;
    if (m_dateRange) {
        from = m_dateRange->start;
        to = m_dateRange->end;
    }
    for (int i = 0; i < m_rows.size(); ++i)
        if (RoomStayHistory::matchesFilters(m_rows[i], m_searchText, from, to))
            m_shown << i;
    m_model->setShown(m_shown);
    refresh();
}

void RoomHistoryScreen::refresh()
{
    // The state is read in a fixed order: loading first, then an error, then an empty result, then
    // the ledger. An earlier case hides the later ones, so a reload over old rows shows the
    // spinner.
    m_refresh->setEnabled(!m_loading);
    const bool settled = !m_loading && !m_errorMessage;
    // Counts the rows left by the filters, not the stays loaded: 3 matching out of 40 reads "3
    // RECORDS".
    m_count->setText(settled ? QString::number(m_shown.size()) + u" RECORDS"_s : QString());
    m_count->setHidden(!settled);
    // Tests m_bookings and not m_shown, so the bar stays when the filters match nothing and they
    // can still be changed or cleared.
    m_filterBar->setHidden(!settled || m_bookings.isEmpty());
    m_clearSearch->setVisible(!m_searchText.isEmpty());
    m_clear->setHidden(!hasActiveFilters());
    if (m_dateRange) {
        m_dateButton->setLabel(QLocale().toString(m_dateRange->start, u"dd MMM"_s) + u" – "_s +
                               QLocale().toString(m_dateRange->end, u"dd MMM"_s));
        m_dateButton->setActive(true);
        m_dateButton->setOnClear([this] { setDateRange(std::nullopt); });
    } else {
        m_dateButton->setLabel(u"Date range"_s);
        m_dateButton->setActive(false);
        m_dateButton->setOnClear({});
    }

    if (m_loading) {
        m_body->setCurrentWidget(m_spinnerPage);
        return;
    }
    if (m_errorMessage) {
        m_message->setText(*m_errorMessage);
        m_errorIcon->show();
        m_emptyIcon->hide();
        m_retry->show();
        m_body->setCurrentWidget(m_messagePage);
        return;
    }
    if (m_shown.isEmpty()) {
        // m_bookings tells a history without stays from one whose stays are all filtered out.
        m_message->setText(m_bookings.isEmpty() ? u"No room history"_s
                                                : u"No records match your filters."_s);
        m_errorIcon->hide();
        m_emptyIcon->show();
        m_retry->hide();
        m_body->setCurrentWidget(m_messagePage);
        return;
    }
    m_body->setCurrentWidget(m_ledgerPage);
}
