/*
 * Shows the bill search: a rail of filters, a search field, a sort menu and one painted row per
 * bill found. Query, filters, date and sort are kept as members, and a change to them ends in
 * rebuild(), which asks BillSearchService again and replaces the rows. Older history is read in
 * the background by startPrime(), which rebuilds once the read ends or fails. Choosing a row first
 * asks the dialog to close, then reads the bill afresh and hands it to the callback for running or
 * closed orders. The coroutines can outlive the dialog, so they hold a QPointer or their own
 * copies.
 */
#include "features/history/ui/bill_search_dialog.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/money.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/accessible_names.h"
#include "design/widgets/popup_menu.h"
#include "design/widgets/themed_label.h"
#include "features/history/order_storage_service.h"
#include "features/tables/order_repository.h"

#include <QAction>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using ColorRole = QColor AppSemanticColors::*;

namespace {

constexpr AppIcon searchIcon{0xe8b6};
constexpr AppIcon searchOffIcon{0xea76};
constexpr AppIcon receiptIcon{0xe8b0};
constexpr AppIcon swapIcon{0xe8d5};
constexpr AppIcon checkIcon{0xe5ca};
constexpr double ColumnGap = 13.6;
// Relative column widths, 28 parts in all, so the bill number gets 8/28 of the room. The order is
// shared by the header titles, by m_cells and by the indexes in BillSearchRow::paintEvent(); a
// column that is moved or added has to change in all of them.
constexpr int Shares[7] = {8, 3, 4, 4, 2, 4, 3};

const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

// Pixel sizes are whole numbers in Qt, so a half is rounded up: 12.5 gives 13 and 11.5 gives 12.
// The monospace hint lets the system pick another fixed-width font where Roboto Mono is not
// installed.
QFont uiFont(double px, int weight, bool mono = false)
{
    QFont f(mono ? u"Roboto Mono"_s : AppThemeContext::theme().fontFamily);
    if (mono)
        f.setStyleHint(QFont::Monospace);
    f.setPixelSize(int(std::round(px)));
    f.setWeight(QFont::Weight(weight));
    return f;
}

struct TypeLook
{
    QString label;
    AppIcon icon;
    QColor color;
};

// The label is more than text to show: updateRail() finds the rail row of a type by it, so the
// labels must differ from each other and from the other rail labels. There is no default case, so
// an order type added later would be shown as room service until it gets its own.
TypeLook typeLook(OrderType type)
{
    switch (type) {
    case OrderType::dineIn:
        return {u"DINE-IN"_s, AppIcon{0xe56c}, QColor(0x21, 0x96, 0xF3)};
    case OrderType::quickBill:
        return {u"TAKEAWAY"_s, AppIcon{0xea74}, QColor(0xFF, 0xC1, 0x07)};
    case OrderType::delivery:
        return {u"DELIVERY"_s, AppIcon{0xea72}, QColor(0x00, 0x96, 0x88)};
    case OrderType::roomService:
        break;
    }
    return {u"ROOM SERVICE"_s, AppIcon{0xeb49}, QColor(0xFF, 0x98, 0x00)};
}

QString statusLabel(BillSearchStatus status)
{
    switch (status) {
    case BillSearchStatus::open:
        return u"Open"_s;
    case BillSearchStatus::completed:
        return u"Completed"_s;
    case BillSearchStatus::voided:
        break;
    }
    return u"Voided"_s;
}

// Gives the member to read, not a colour. The caller applies it to colors() while painting, so the
// colour comes from the theme in force at that moment.
ColorRole statusRole(BillSearchStatus status)
{
    switch (status) {
    case BillSearchStatus::open:
        return &AppSemanticColors::info;
    case BillSearchStatus::completed:
        return &AppSemanticColors::success;
    case BillSearchStatus::voided:
        break;
    }
    return &AppSemanticColors::error;
}

// Rounds before the cast because the cast alone drops the fraction: 249.6 has to read ₹250, not
// ₹249.
QString wholeRupees(double amount)
{
    return u"₹"_s + QString::number(qint64(Money::round(amount, 0)));
}

// The column rectangles of a row of the given width.
QList<QRectF> columns(double left, double width, double height)
{
    int total = 0;
    for (int s : Shares)
        total += s;
    // The six gaps come off first and the rest is split by share. For a row 760 wide the caller
    // passes left 14 and width 732: 732 - 81.6 leaves 650.4, the first column gets 650.4 * 8 / 28
    // = 185.8, and the second starts at 14 + 185.8 + 13.6 = 213.4.
    const double room = width - ColumnGap * 6;
    QList<QRectF> out;
    double x = left;
    for (int s : Shares) {
        const double w = room * s / total;
        out << QRectF(x, 0, w, height);
        x += w + ColumnGap;
    }
    return out;
}

// A rail row: a small check box, an optional icon and a label, in the row's colour when ticked.
class RailRow final : public QAbstractButton
{
public:
    // The colour comes as a function and is asked for at each paint, so a row needs no update of
    // its own when the theme's colours change.
    RailRow(const QString &text, std::optional<AppIcon> icon, std::function<QColor()> color,
            AccessibleChoice::Kind kind, QWidget *parent)
        : QAbstractButton(parent), m_icon(icon), m_color(std::move(color))
    {
        AccessibleChoice::follow(this, kind);
        setText(text);
        setAccessibleName(text);
        // A checkable button flips its own tick on a click, before the clicked handler runs. That
        // tick is provisional: updateRail() sets it again from the dialog's filters, which are
        // what counts.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
        setFixedHeight(28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = colors();
        const QColor color = m_color();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse())
            p.fillRect(rect(), withAlpha(c.textPrimary, 0.05));
        const QRectF box(6, (height() - 14) / 2.0, 14, 14);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(box, 3, 3);
            AppIcons::paint(p, checkIcon, box, 12, Qt::white);
        } else {
            p.setPen(QPen(c.textSecondary, 1.2));
            p.setBrush(Qt::NoBrush);
            // Half a pixel inward on each side, because a stroke is centred on its path and would
            // otherwise stick out of the 14 pixel box that the ticked state fills.
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
        // The box ends at 20, so a label without an icon starts at 28. With an icon, which takes
        // 18 pixels and a gap of 6, it starts at 52.
        double x = box.right() + 8;
        if (m_icon) {
            AppIcons::paint(p, *m_icon, QRectF(x, 0, 18, height()), 16,
                            isChecked() ? color : c.textSecondary);
            x += 24;
        }
        p.setFont(uiFont(12.5, isChecked() ? QFont::Bold : QFont::Medium));
        p.setPen(isChecked() ? c.textPrimary : c.textSecondary);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    std::optional<AppIcon> m_icon;
    std::function<QColor()> m_color;
};

// The range picker used when the dependencies bring none. It waits until the shell closes and
// gives the two dates only if Apply closed it; closing it another way gives nothing, which
// selectRange() treats as no change.
QCoro::Task<std::optional<std::pair<QDate, QDate>>>
pickWithCalendars(QWidget *context, QDate first, QDate last,
                  std::optional<std::pair<QDate, QDate>> initial)
{
    auto *box = new QWidget;
    box->setObjectName(u"billSearchRangePicker"_s);
    auto *col = new QVBoxLayout(box);
    auto *row = new QHBoxLayout;
    auto *from = new QCalendarWidget(box);
    auto *to = new QCalendarWidget(box);
    for (QCalendarWidget *cal : {from, to}) {
        cal->setMinimumDate(first);
        cal->setMaximumDate(last);
        cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        cal->setMinimumSize(300, 260);
        row->addWidget(cal);
    }
    // With no earlier choice both calendars start on the last allowed day, so Apply pressed at
    // once gives that single day.
    from->setSelectedDate(initial ? initial->first : last);
    to->setSelectedDate(initial ? initial->second : last);
    // A start clicked after the chosen end takes the end with it: with 10 to 12 March selected, a
    // start of 15 March makes it 15 to 15 March. The new minimum then keeps earlier end dates from
    // being picked until another start is clicked.
    QObject::connect(from, &QCalendarWidget::clicked, to, [to](QDate d) {
        if (to->selectedDate() < d)
            to->setSelectedDate(d);
        to->setMinimumDate(d);
    });
    col->addLayout(row);
    auto *apply = new FlatDialogButton(u"Apply"_s, FlatDialogButton::Outlined, box);
    col->addWidget(apply, 0, Qt::AlignRight);
    QObject::connect(apply, &QAbstractButton::clicked, box, [box, from, to] {
        // The value is wrapped as a QList<QDate>, the same type the show() call below waits for.
        // The two have to stay alike, or the dates would not come out of the QVariant.
        if (auto *shell = KavrelDialogShell::of(box))
            shell->closeWith(QVariant::fromValue(QList<QDate>{from->selectedDate(), to->selectedDate()}));
    });
    const QString title = u"Select dates"_s;
    const std::optional<QList<QDate>> picked =
        co_await KavrelDialogShell::show<QList<QDate>>(context, box, title);
    if (!picked || picked->size() != 2)
        co_return std::nullopt;
    co_return std::pair<QDate, QDate>{picked->at(0), picked->at(1)};
}

// One set of dependencies for the whole process, made at first use. show() copies it for each
// dialog, so replacing it does not reach a dialog that is already open.
ScaledBillSearchDialog::Dependencies &sharedDependencies()
{
    static ScaledBillSearchDialog::Dependencies deps;
    return deps;
}

// Plain text is set because QLabel otherwise guesses the format, and a text that looks like markup
// would be rendered instead of shown as written.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

// --- row ---------------------------------------------------------------------------------------

QString BillSearchRow::whoOrWhere(const BillSearchResult &r)
{
    // Table and customer name are joined when both are known; the phone number stands in only when
    // neither is. The dash for "nothing known" is also a marker: the row's constructor compares
    // against it to leave this part out of the accessible name.
    QStringList parts;
    if (r.tableNumber && !r.tableNumber->isEmpty())
        parts << u"Table "_s + *r.tableNumber;
    if (r.customerName && !r.customerName->isEmpty())
        parts << *r.customerName;
    if (!parts.isEmpty())
        return parts.join(u" · "_s);
    if (r.customerPhone && !r.customerPhone->isEmpty())
        return *r.customerPhone;
    return u"—"_s;
}

// Gives a bill's age in steps: 59 seconds reads "Just now", 3599 seconds "59m ago", 2 hours on the
// same day "2h ago", and older ones a date. A time later than now gives negative seconds and so
// reads "Just now" too.
QString BillSearchRow::relativeTime(const QDateTime &time, const QDateTime &now)
{
    const qint64 seconds = time.secsTo(now);
    if (seconds < 60)
        return u"Just now"_s;
    if (seconds < 3600)
        return QString::number(seconds / 60) + u"m ago"_s;
    // Less than 24 hours apart, the dates are the same or neighbours, so comparing the day of the
    // month is enough. A bill from 23:30 looked at by 01:00 is 5400 seconds old but belongs to
    // yesterday, so it gets its date and not "1h ago".
    if (seconds < 86400 && time.date().day() == now.date().day())
        return QString::number(seconds / 3600) + u"h ago"_s;
    // The English locale is fixed so that month names match the rest of the text whatever the
    // system language. The year is added only when it differs from the current one.
    QString text = QLocale(QLocale::English).toString(time.date(), u"MMM d"_s);
    if (time.date().year() != now.date().year())
        text += u", "_s + QString::number(time.date().year());
    return text;
}

BillSearchRow::BillSearchRow(BillSearchResult result, QDateTime now, QWidget *parent)
    : QAbstractButton(parent), m_result(std::move(result))
{
    setObjectName(u"billSearchRow"_s);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(44);
    const QString amount = wholeRupees(m_result.amount);
    // One text per column, in the order of Shares. The texts are worked out once, so an age such
    // as "5m ago" stays as it is until rebuild() makes new rows.
    m_cells = {m_result.orderId,
               relativeTime(m_result.time, now),
               typeLook(m_result.orderType).label,
               whoOrWhere(m_result),
               QString::number(m_result.itemCount),
               amount,
               statusLabel(m_result.status)};
    QStringList name{u"Bill "_s + m_result.orderId};
    if (m_cells[3] != u"—"_s)
        name << m_cells[3];
    name << amount << m_cells[6];
    // This text is not drawn, since paintEvent() paints the cells itself. It gives the button a
    // spoken form such as "Bill 1042, Table 5, ₹250, Completed".
    setText(name.join(u", "_s));
    setAccessibleName(text());
}

QSize BillSearchRow::sizeHint() const
{
    return {760, 44};
}

// A row does not know its neighbours, so Up and Down only send a step, and the handler connected
// in rebuild() decides where the focus goes. Enter and Return open the bill like a click. Other
// keys go on to the base class, which keeps Space working.
void BillSearchRow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Down:
        emit moveFocus(1);
        return;
    case Qt::Key_Up:
        emit moveFocus(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void BillSearchRow::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus())
        p.fillRect(rect(), withAlpha(c.surfaceElevated, 0.6));
    if (hasFocus())
        p.fillRect(QRectF(0, 0, 3, height()), c.accent);
    p.fillRect(QRectF(0, height() - 1, width(), 1), withAlpha(c.border, 0.6));
    // The 14 pixels on either side equal the header's margins, so the cells line up under their
    // titles.
    const QList<QRectF> cols = columns(14, width() - 28, height());
    const auto text = [&](int i, const QFont &f, const QColor &color, Qt::Alignment align) {
        p.setFont(f);
        p.setPen(color);
        const QRectF r = cols[i];
        p.drawText(r, align | Qt::AlignVCenter,
                   QFontMetricsF(f).elidedText(m_cells[i], Qt::ElideRight, r.width()));
    };
    text(0, uiFont(12.5, QFont::Bold, true), c.textPrimary, Qt::AlignLeft);
    text(1, uiFont(12, QFont::Normal), c.textSecondary, Qt::AlignLeft);
    const TypeLook look = typeLook(m_result.orderType);
    AppIcons::paint(p, look.icon, QRectF(cols[2].left(), 0, 18, height()), 16, look.color);
    p.setFont(uiFont(11, QFont::Bold));
    p.setPen(c.textSecondary);
    // The type's label starts 22 pixels in, after its 18 pixel icon, and the width it is shortened
    // to is less by the same 22. The two numbers have to change together.
    p.drawText(cols[2].adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(m_cells[2], Qt::ElideRight, cols[2].width() - 22));
    text(3, uiFont(12.5, QFont::Medium), c.textPrimary, Qt::AlignLeft);
    text(4, uiFont(12.5, QFont::Medium), c.textSecondary, Qt::AlignHCenter);
    text(5, uiFont(13, QFont::Bold, true), c.textPrimary, Qt::AlignRight);
    // Status pill at the right end.
    const QColor status = c.*statusRole(m_result.status);
    const QFont pillFont = uiFont(11, QFont::Bold);
    // The pill is as wide as its label plus 9 pixels at each end and hangs from the right edge of
    // the last column, so a longer label grows to the left. Its corner radius of 11 is half its
    // height, which makes the ends round.
    const double pillWidth = QFontMetricsF(pillFont).horizontalAdvance(m_cells[6]) + 18;
    const QRectF pill(cols[6].right() - pillWidth, (height() - 22) / 2.0, pillWidth, 22);
    QPainterPath path;
    path.addRoundedRect(pill, 11, 11);
    p.fillPath(path, withAlpha(status, 0.12));
    p.setPen(QPen(withAlpha(status, 0.35), 1));
    p.drawPath(path);
    p.setFont(pillFont);
    p.setPen(status);
    p.drawText(pill, Qt::AlignCenter, m_cells[6]);
}

// --- dialog ------------------------------------------------------------------------------------

void ScaledBillSearchDialog::setDependencies(Dependencies deps)
{
    // Takes effect for dialogs opened through show() from now on.
    sharedDependencies() = std::move(deps);
}

// Starts from empty dependencies, not from the shared ones that show() uses. Service, clock,
// readers and picker fall back to their defaults, but there is no callback to open a bill or show
// a notice.
ScaledBillSearchDialog::ScaledBillSearchDialog(QWidget *parent)
    : ScaledBillSearchDialog(Dependencies{}, parent)
{
}

ScaledBillSearchDialog::ScaledBillSearchDialog(Dependencies deps, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps)), m_field(new QLineEdit(this)),
      m_summary(plainLabel({}, this)), m_sortButton(new QPushButton(this)),
      m_railClear(nullptr), m_scroll(new QScrollArea(this)), m_rowsBox(new QWidget),
      m_rowsLayout(new QVBoxLayout(m_rowsBox)), m_empty(new QWidget(this)),
      m_emptyTitle(plainLabel({}, m_empty)), m_emptyText(plainLabel({}, m_empty)),
      m_emptyIcon(plainLabel({}, m_empty)), m_searching(new QWidget)
{
    setObjectName(u"billSearchDialog"_s);
    // Only the two readers and the range picker get a default. The callbacks that open a bill or
    // show a notice may stay empty, which is why openResult() tests each one before calling it.
    if (!m_deps.readRunning)
        m_deps.readRunning = [](const QString &id) { return OrderRepository::instance().getById(id); };
    if (!m_deps.readClosed)
        m_deps.readClosed = [](const QString &id) { return OrderMutationService::getOrderById(id); };
    if (!m_deps.pickRange)
        m_deps.pickRange = pickWithCalendars;
    setFixedSize(986, 510);
    // Remembers whether older bills can be found already. While this is false, the constructor
    // starts a read and rebuild() may add the "Still searching" row.
    m_historyReady = service().hasCachedHistory();

    const AppSemanticColors &c = colors();
    // Filter rail.
    auto *railScroll = new QScrollArea(this);
    railScroll->setFixedWidth(187);
    railScroll->setFrameShape(QFrame::NoFrame);
    railScroll->setWidgetResizable(true);
    auto *rail = new QWidget;
    auto *railCol = new QVBoxLayout(rail);
    railCol->setContentsMargins(10, 12, 8, 12);
    railCol->setSpacing(2);
    const auto heading = [&](const QString &text) {
        auto *l = new ThemedLabel(text, &AppSemanticColors::textSecondary, rail);
        l->setTextStyle(10.5, QFont::ExtraBold, 1.0);
        railCol->addSpacing(8);
        railCol->addWidget(l);
        railCol->addSpacing(2);
    };
    // Builds a rail row and files it under its first label, the key railRow() looks for. The
    // action is copied into the connection because the parameter is gone once this helper returns.
    const auto addRow = [&](const QString &label, std::optional<AppIcon> icon,
                            std::function<QColor()> color, std::function<void()> action,
                            AccessibleChoice::Kind kind = AccessibleChoice::onOff) {
        auto *row = new RailRow(label, icon, std::move(color), kind, rail);
        connect(row, &QAbstractButton::clicked, this, [this, action] {
            action();
        });
        railCol->addWidget(row);
        m_railRows.append({label, row});
    };
    heading(u"STATUS"_s);
    // The colour function holds the status and looks the colour up when called, so each paint uses
    // the current theme.
    for (const BillSearchStatus s : {BillSearchStatus::open, BillSearchStatus::completed, BillSearchStatus::voided})
        addRow(statusLabel(s), std::nullopt, [s] { return colors().*statusRole(s); },
               [this, s] { toggleStatus(s); });
    heading(u"ORDER TYPE"_s);
    for (const OrderType t : {OrderType::dineIn, OrderType::quickBill, OrderType::delivery, OrderType::roomService})
        addRow(typeLook(t).label, typeLook(t).icon, [t] { return typeLook(t).color; },
               [this, t] { toggleType(t); });
    heading(u"DATE"_s);
    const QList<std::pair<QString, DateRangeOption>> dates{
        {u"Today"_s, DateRangeOption::today},   {u"Yesterday"_s, DateRangeOption::yesterday},
        {u"7 days"_s, DateRangeOption::last7},  {u"30 days"_s, DateRangeOption::last30},
        {u"90 days"_s, DateRangeOption::last90}, {u"Custom…"_s, DateRangeOption::custom}};
    for (const auto &[label, option] : dates)
        addRow(
            label, std::nullopt, [] { return colors().accent; },
            [this, option] {
                // The handle is dropped on purpose. The coroutine has already run to its first
                // wait by then and goes on by itself, which is why selectRange() checks that the
                // dialog still exists after waiting.
                QCoro::Task<> t = selectRange(option);
                Q_UNUSED(t);
            },
            AccessibleChoice::oneOf);
    railCol->addSpacing(10);
    auto *clear = new QPushButton(u"Clear filters"_s, rail);
    clear->setObjectName(u"billSearchClearFilters"_s);
    clear->setFlat(true);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setStyleSheet(u"QPushButton { color: %1; border: none; text-align: left; padding: 4px 6px; font-weight: 600; }"_s
                             .arg(c.error.name()));
    connect(clear, &QPushButton::clicked, this, &ScaledBillSearchDialog::clearFilters);
    railCol->addWidget(clear);
    m_railClear = clear;
    railCol->addStretch(1);
    railScroll->setWidget(rail);

    // Right side: search row, toolbar, header, rows.
    auto *right = new QWidget(this);
    auto *rightCol = new QVBoxLayout(right);
    rightCol->setContentsMargins(0, 0, 0, 0);
    rightCol->setSpacing(0);
    const auto divider = [&](Qt::Orientation o) {
        auto *line = new QFrame(this);
        line->setFrameShape(o == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
        line->setStyleSheet(u"color: %1; background: %1;"_s.arg(c.border.name()));
        line->setFixedSize(o == Qt::Horizontal ? QSize(QWIDGETSIZE_MAX, 1) : QSize(1, QWIDGETSIZE_MAX));
        // setFixedSize() makes the huge width a minimum as well as a maximum. Setting the minimum
        // back to 1 lets the layout fit the line to the space there is.
        if (o == Qt::Horizontal)
            line->setMinimumWidth(1);
        return line;
    };
    m_field->setObjectName(u"billSearchField"_s);
    m_field->setPlaceholderText(u"Search by bill no., table, customer, phone, amount, or item…"_s);
    m_field->setClearButtonEnabled(true);
    m_field->setFrame(false);
    m_field->setFont(uiFont(15, QFont::Medium));
    m_field->setMinimumHeight(48);
    {
        // 40 real pixels at a ratio of 2 make a 20 by 20 icon that stays sharp on high-density
        // screens. The painter has to end before the pixmap is handed to the icon.
        QPixmap pixmap(40, 40);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        AppIcons::paint(painter, searchIcon, QRectF(0, 0, 20, 20), 19, c.textSecondary);
        painter.end();
        m_field->addAction(new QAction(QIcon(pixmap), QString(), m_field), QLineEdit::LeadingPosition);
    }
    AccessibleNames::nameSearchField(m_field, m_field->placeholderText());
    m_field->setStyleSheet(u"QLineEdit { background: transparent; border: none; padding: 0 12px; }"_s);
    // Lets eventFilter() see Enter and Down before the field does, so the results can be reached
    // without leaving the keyboard.
    m_field->installEventFilter(this);
    // Searches again on each change of the text, without a delay. The text is used as typed, so a
    // single blank already counts as a query and ends the list of open bills.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        rebuild();
    });
    rightCol->addWidget(m_field);
    rightCol->addWidget(divider(Qt::Horizontal));
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(14, 6, 10, 6);
    m_summary->setObjectName(u"billSearchSummary"_s);
    m_summary->setFont(uiFont(11.5, QFont::ExtraBold));
    toolbar->addWidget(m_summary, 1);
    m_sortButton->setObjectName(u"billSearchSort"_s);
    m_sortButton->setFlat(true);
    m_sortButton->setCursor(Qt::PointingHandCursor);
    {
        QPixmap pixmap(36, 36);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        AppIcons::paint(painter, swapIcon, QRectF(0, 0, 18, 18), 17, c.textSecondary);
        painter.end();
        m_sortButton->setIcon(QIcon(pixmap));
    }
    auto *menu = new QMenu(m_sortButton);
    PopupMenus::closeOnChoice(menu);
    // The order here must follow the values of BillSearchSort: updateRail() turns an action's
    // position into the enum to decide which one is ticked.
    const QList<std::pair<QString, BillSearchSort>> sorts{{u"Newest first"_s, BillSearchSort::newest},
                                                          {u"Oldest first"_s, BillSearchSort::oldest},
                                                          {u"Highest amount"_s, BillSearchSort::highestAmount}};
    for (const auto &[label, sort] : sorts) {
        QAction *a = menu->addAction(label);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, sort] { setSort(sort); });
    }
    m_sortButton->setMenu(menu);
    toolbar->addWidget(m_sortButton);
    rightCol->addLayout(toolbar);
    rightCol->addWidget(divider(Qt::Horizontal));
    // Header row.
    auto *header = new QWidget(this);
    header->setFixedHeight(30);
    header->setObjectName(u"billSearchHeader"_s);
    {
        auto *h = new QHBoxLayout(header);
        h->setContentsMargins(14, 0, 14, 0);
        h->setSpacing(int(ColumnGap));
        const QStringList titles{u"BILL"_s, u"TIME"_s,  u"TYPE"_s,  u"WHO / WHERE"_s,
                                 u"ITEMS"_s, u"AMOUNT"_s, u"STATUS"_s};
        for (int i = 0; i < 7; ++i) {
            auto *l = new ThemedLabel(titles[i], &AppSemanticColors::textSecondary, header);
            l->setTextStyle(10.5, QFont::ExtraBold, 0.8);
            // Ignoring the label's own width leaves the column widths to the stretch factors
            // alone; otherwise a long title such as "WHO / WHERE" would push its column wider than
            // the cells below.
            l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            // Mirrors how the cells are painted: the item count in the middle, amount and status
            // to the right, the others to the left.
            l->setAlignment((i == 4 ? Qt::AlignHCenter : i >= 5 ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignVCenter);
            h->addWidget(l, Shares[i]);
        }
    }
    rightCol->addWidget(header);
    rightCol->addWidget(divider(Qt::Horizontal));
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // The stretch stays last and takes up the spare height, so a few rows sit at the top.
    // rebuild() inserts by index to keep new rows ahead of it.
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rowsBox);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_rowsBox->setObjectName(u"billSearchRows"_s);
    rightCol->addWidget(m_scroll, 1);
    // Still-searching row.
    {
        m_searching->setObjectName(u"billSearchStillSearching"_s);
        auto *r = new QHBoxLayout(m_searching);
        r->setContentsMargins(14, 8, 14, 8);
        auto *l = new ThemedLabel(u"Still searching older bills…"_s, &AppSemanticColors::textSecondary, m_searching);
        l->setTextStyle(12, QFont::Medium);
        r->addWidget(l);
        r->addStretch(1);
    }
    // Empty state.
    {
        auto *e = new QVBoxLayout(m_empty);
        e->addStretch(1);
        m_emptyIcon->setAlignment(Qt::AlignCenter);
        e->addWidget(m_emptyIcon);
        m_emptyTitle->setAlignment(Qt::AlignCenter);
        m_emptyTitle->setFont(uiFont(16, QFont::DemiBold));
        e->addWidget(m_emptyTitle);
        m_emptyText->setAlignment(Qt::AlignCenter);
        m_emptyText->setFont(uiFont(12.5, QFont::Normal));
        e->addWidget(m_emptyText);
        e->addStretch(1);
        m_empty->setObjectName(u"billSearchEmpty"_s);
    }
    // Shares its place with the scroll area: both have stretch 1, and rebuild() shows one and
    // hides the other.
    rightCol->addWidget(m_empty, 1);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(railScroll);
    row->addWidget(divider(Qt::Vertical));
    row->addWidget(right, 1);
    setStyleSheet(u"QLabel#billSearchSummary { color: %1; } QPushButton#billSearchSort { color: %2; border: none; padding: 4px 8px; }"_s
                      .arg(c.textSecondary.name(), c.textPrimary.name()));
    m_emptyTitle->setStyleSheet(u"color: %1;"_s.arg(c.textPrimary.name()));
    m_emptyText->setStyleSheet(u"color: %1;"_s.arg(c.textSecondary.name()));

    // The read runs in the background, and the rebuild after it fills the dialog at once with what
    // the service holds already. That first rebuild also sets the ticks, the sort name and the
    // summary, which are still blank here.
    if (!m_historyReady)
        startPrime(std::nullopt);
    rebuild();
    m_field->setFocus();
}

ScaledBillSearchDialog::~ScaledBillSearchDialog() = default;

BillSearchService &ScaledBillSearchDialog::service() const
{
    return m_deps.service ? *m_deps.service : BillSearchService::instance();
}

QDateTime ScaledBillSearchDialog::now() const
{
    // Row ages and date filters both take the time from here, so a clock given in the dependencies
    // moves them together.
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

QCoro::Task<> ScaledBillSearchDialog::show(QWidget *context)
{
    Dependencies deps = sharedDependencies();
    // Refers to the service itself and not to the pointer inside deps, so it stays valid after
    // deps is moved into the dialog below.
    BillSearchService &search = deps.service ? *deps.service : BillSearchService::instance();
    // The lambda captures nothing and takes the service as a parameter. Parameters live as long as
    // the coroutine, while captures would be gone with the temporary lambda at the end of this
    // statement.
    QCoro::Task<> priming = [](BillSearchService &s) -> QCoro::Task<> {
        // Nobody waits for this task, so an exception that left it would go unseen. It is logged
        // instead, and the dialog opens all the same.
        try {
            co_await s.prime();
        } catch (...) {
            qWarning().noquote() << u"Bill search history read failed: "_s +
                                        AppException::from(std::current_exception()).message();
        }
    }(search);
    Q_UNUSED(priming); // runs on while the dialog opens
    auto *dialog = new ScaledBillSearchDialog(std::move(deps));
    auto *shell = new KavrelDialogShell(u"Search Bills"_s, context ? context->window() : nullptr);
    shell->setObjectName(u"billSearchShell"_s);
    shell->setAccessibleName(u"Search bills"_s);
    shell->setBodyWidget(dialog);
    connect(dialog, &ScaledBillSearchDialog::closeRequested, shell, &KavrelDialogShell::closeWithoutValue);
    // Started first and awaited last: the shell is up before the field is given the focus, and the
    // caller's wait ends only when the dialog has closed.
    QCoro::Task<std::optional<QVariant>> closing = shell->showModal(context);
    dialog->m_field->setFocus();
    co_await std::move(closing);
}

// Reads history in the background, limited to a date range if one is given, and rebuilds when the
// read is over. The ready mark is cleared first, so a rebuild during the read can tell that older
// bills may still be missing.
void ScaledBillSearchDialog::startPrime(std::optional<BillSearchRange> range)
{
    m_historyReady = false;
    QPointer<ScaledBillSearchDialog> self(this);
    // Takes the guarded pointer, the service and the range as parameters for the same reason as in
    // show(): they must last until the read ends, and captures would not.
    QCoro::Task<> priming = [](QPointer<ScaledBillSearchDialog> self, BillSearchService &s,
       std::optional<BillSearchRange> range) -> QCoro::Task<> {
        try {
            co_await s.prime(range);
        } catch (...) {
            qWarning().noquote() << u"Bill search history read failed: "_s +
                                        AppException::from(std::current_exception()).message();
        }
        // The dialog may have been closed during the read; from here on its members are touched,
        // so this test has to come right after the wait.
        if (!self)
            co_return;
        self->m_historyReady = true; // also after a failure: the cache keeps what it holds
        self->rebuild();
    }(self, service(), range);
    Q_UNUSED(priming);
}

// Turns the chosen date option into dates; no value means no limit by date. Today counts as one of
// the days: on 10 March, "7 days" runs from 4 to 10 March. The range is worked out at each call,
// so a dialog left open past midnight moves on with the day.
std::optional<BillSearchRange> ScaledBillSearchDialog::effectiveRange() const
{
    const QDate today = now().date();
    switch (m_dateOption) {
    case DateRangeOption::none:
        return std::nullopt;
    case DateRangeOption::today:
        return BillSearchRange::fromDates(today, today);
    case DateRangeOption::yesterday:
        return BillSearchRange::fromDates(today.addDays(-1), today.addDays(-1));
    case DateRangeOption::last7:
        return BillSearchRange::fromDates(today.addDays(-6), today);
    case DateRangeOption::last30:
        return BillSearchRange::fromDates(today.addDays(-29), today);
    case DateRangeOption::last90:
        return BillSearchRange::fromDates(today.addDays(-89), today);
    case DateRangeOption::custom:
        break;
    }
    if (!m_customRange)
        return std::nullopt;
    return BillSearchRange::fromDates(m_customRange->first, m_customRange->second);
}

// The sort order does not count as a filter: changing it alone keeps the list of open bills and
// leaves "Clear filters" hidden.
bool ScaledBillSearchDialog::filtersActive() const
{
    return !m_statuses.isEmpty() || !m_types.isEmpty() || m_dateOption != DateRangeOption::none;
}

// Decides between the two views: with no query and no filter the dialog lists the open bills,
// otherwise it searches. The summary, the rows and the text for an empty list all depend on it.
bool ScaledBillSearchDialog::showingDefault() const
{
    return m_query.isEmpty() && !filtersActive();
}

QString ScaledBillSearchDialog::summaryText() const
{
    if (showingDefault())
        return u"CURRENTLY OPEN"_s;
    // Has to be asked with the same query, types, range and statuses as the search in rebuild(),
    // or count and total would not match the rows. One bill of 250 reads "1 bill · ₹250 total".
    const BillSearchSummary s =
        service().searchSummary(m_query, m_types, effectiveRange(), m_statuses);
    return QString::number(s.count) + u" bill"_s + (s.count == 1 ? QString() : u"s"_s) + u" · "_s +
           wholeRupees(s.total) + u" total"_s;
}

QString ScaledBillSearchDialog::customLabel() const
{
    // Day and month only, to fit the narrow rail: 1 to 15 March reads "1/3–15/3". The range is
    // kept when another option is chosen, so the row goes on showing it without a tick.
    if (!m_customRange)
        return u"Custom…"_s;
    return u"%1/%2–%3/%4"_s.arg(m_customRange->first.day())
        .arg(m_customRange->first.month())
        .arg(m_customRange->second.day())
        .arg(m_customRange->second.month());
}

void ScaledBillSearchDialog::toggleStatus(BillSearchStatus status)
{
    // Removing first tells whether the status was chosen, so one call serves both ways and the
    // list never holds a status twice. An empty list means no limit by status; toggleType() works
    // alike.
    if (!m_statuses.removeOne(status))
        m_statuses << status;
    rebuild();
}

void ScaledBillSearchDialog::toggleType(OrderType type)
{
    if (!m_types.removeOne(type))
        m_types << type;
    rebuild();
}

void ScaledBillSearchDialog::setSort(BillSearchSort sort)
{
    m_sort = sort;
    rebuild();
}

// Clears the rail only: the typed query and the sort order stay. The custom dates are kept too,
// without effect while no date option is set, and are where the picker starts next time.
void ScaledBillSearchDialog::clearFilters()
{
    m_statuses.clear();
    m_types.clear();
    m_dateOption = DateRangeOption::none;
    rebuild();
}

QCoro::Task<> ScaledBillSearchDialog::selectRange(DateRangeOption option)
{
    // Choosing the active option again turns the date filter off. Custom is left out, because a
    // second click there is how its dates are changed.
    if (option == m_dateOption && option != DateRangeOption::custom) {
        m_dateOption = DateRangeOption::none;
        rebuild();
        co_return;
    }
    QPointer<ScaledBillSearchDialog> self(this);
    if (option == DateRangeOption::custom) {
        // Days from 1 January 2020 up to today are offered, starting from the range picked last,
        // if there is one.
        QCoro::Task<std::optional<std::pair<QDate, QDate>>> picking =
            m_deps.pickRange(this, QDate(2020, 1, 1), now().date(), m_customRange);
        const std::optional<std::pair<QDate, QDate>> picked = co_await std::move(picking);
        // The dialog can be closed while the picker is open, so nothing of it may be used before
        // this test.
        if (!self)
            co_return;
        if (!picked) {
            rebuild(); // the ticks show the choice as it was
            co_return;
        }
        m_customRange = picked;
    }
    // Set only after a range has been picked, so a cancelled picker leaves the earlier option in
    // force.
    m_dateOption = option;
    // The read comes before the rebuild, so the rebuild already sees the history as not ready and
    // can show the "Still searching" row under the bills found so far.
    if (const std::optional<BillSearchRange> range = effectiveRange())
        startPrime(range);
    rebuild();
}

// Takes the result by value because the row that started this, and the copy its handler holds, can
// be gone before the coroutine ends.
QCoro::Task<> ScaledBillSearchDialog::openResult(BillSearchResult result)
{
    // The dialog goes away as it closes: what opening needs is held here.
    const Dependencies deps = m_deps;
    emit closeRequested();
    const QString id = result.orderId;
    if (result.runningOrder) {
        // The result may be out of date, so the order is read again. If it is gone or paid by now,
        // it is looked for among the closed bills below instead of being opened as running.
        const std::optional<RestaurantOrder> running = deps.readRunning(id);
        if (running && running->status != OrderStatus::paid) {
            if (deps.openRunning) {
                QCoro::Task<> opening = deps.openRunning(*running);
                co_await std::move(opening);
            }
            // An order that is still running ends here even without a callback to open it, so it
            // never falls through to the notice that it is no longer open.
            co_return;
        }
    }
    // A closed bill, or a running one settled meanwhile: the history's copy as it is now.
    std::optional<OrderRecord> closed = deps.readClosed(id);
    // The fresh copy from history comes first; the one found by the search is used only when
    // history returns none.
    if (!closed && result.closedRecord)
        closed = result.closedRecord;
    if (closed) {
        if (deps.openClosed) {
            QCoro::Task<> opening = deps.openClosed(*closed);
            co_await std::move(opening);
        }
        co_return;
    }
    // Reached when the bill is neither running nor in history and the search result carried no
    // closed copy.
    if (deps.notify)
        deps.notify(u"Bill "_s + id + u" is no longer open"_s);
}

QList<BillSearchRow *> ScaledBillSearchDialog::rows() const
{
    // Direct children come in the order they were created, which is the order of the results, and
    // the arrow keys rely on that. Calling raise() or lower() on a row would change it.
    return m_rowsBox->findChildren<BillSearchRow *>(Qt::FindDirectChildrenOnly);
}

bool ScaledBillSearchDialog::stillSearchingShown() const
{
    // rebuild() takes the notice out of the list by clearing its parent, so the parent is checked
    // along with the hidden flag.
    return m_searching->parent() == m_rowsBox && !m_searching->isHidden();
}

QString ScaledBillSearchDialog::emptyTitle() const
{
    // isHidden() looks at the widget's own flag, so the answer is right even before the dialog is
    // on screen, when isVisible() would still be false.
    return m_empty->isHidden() ? QString() : m_emptyTitle->text();
}

QAbstractButton *ScaledBillSearchDialog::railRow(const QString &label) const
{
    // Matches the label a row was made with or the one it has now. The custom row changes its text
    // to dates such as "1/3–15/3" and is still found as "Custom…".
    for (const auto &[text, row] : m_railRows)
        if (text == label || row->text() == label)
            return row;
    return nullptr;
}

// Writes the filters into the rail and the sort button, never the other way round. setChecked()
// does not send clicked, so setting the ticks here does not call the toggles again.
void ScaledBillSearchDialog::updateRail()
{
    const auto set = [this](const QString &label, bool on) {
        if (QAbstractButton *row = railRow(label))
            row->setChecked(on);
    };
    for (const BillSearchStatus s : {BillSearchStatus::open, BillSearchStatus::completed, BillSearchStatus::voided})
        set(statusLabel(s), m_statuses.contains(s));
    for (const OrderType t : {OrderType::dineIn, OrderType::quickBill, OrderType::delivery, OrderType::roomService})
        set(typeLook(t).label, m_types.contains(t));
    set(u"Today"_s, m_dateOption == DateRangeOption::today);
    set(u"Yesterday"_s, m_dateOption == DateRangeOption::yesterday);
    set(u"7 days"_s, m_dateOption == DateRangeOption::last7);
    set(u"30 days"_s, m_dateOption == DateRangeOption::last30);
    set(u"90 days"_s, m_dateOption == DateRangeOption::last90);
    if (QAbstractButton *custom = railRow(u"Custom…"_s)) {
        custom->setText(customLabel());
        custom->setAccessibleName(customLabel());
        custom->setChecked(m_dateOption == DateRangeOption::custom);
    }
    m_railClear->setVisible(filtersActive());
    QString sortName = u"Newest"_s;
    if (m_sort == BillSearchSort::oldest)
        sortName = u"Oldest"_s;
    else if (m_sort == BillSearchSort::highestAmount)
        sortName = u"Highest amount"_s;
    m_sortButton->setText(sortName);
    const QList<QAction *> actions = m_sortButton->menu()->actions();
    // Relies on the menu's actions standing in the order of the enum's values, as they were added
    // in the constructor.
    for (qsizetype i = 0; i < actions.size(); ++i)
        actions[i]->setChecked(BillSearchSort(i) == m_sort);
}

// Brings everything shown in line with the current query, filters and sort. The rows are made anew
// each time, so no pointer to a row may be kept across a call.
void ScaledBillSearchDialog::rebuild()
{
    updateRail();
    const bool byDefault = showingDefault();
    const QList<BillSearchResult> results =
        byDefault ? service().recentActive(m_sort)
                  : service().search(m_query, m_types, effectiveRange(), m_sort, m_statuses);
    m_summary->setText(summaryText());
    // Deleted at once and not with deleteLater(), because rows() lists the children that exist and
    // would still count the old ones. For the same reason a row's own signal handler must not call
    // this method.
    for (BillSearchRow *row : rows())
        delete row;
    // The notice is one widget used again and again: it is taken out here, before the new rows go
    // in, and put back below them only if it is needed.
    m_rowsLayout->removeWidget(m_searching);
    m_searching->setParent(nullptr);
    // Read once, so that all rows measure their age from the same moment.
    const QDateTime moment = now();
    BillSearchRow *previous = nullptr;
    int index = 0;
    for (const BillSearchResult &r : results) {
        auto *row = new BillSearchRow(r, moment, m_rowsBox);
        m_rowsLayout->insertWidget(index++, row);
        // The result is copied into the handler, since the list it comes from ends with this call.
        connect(row, &QAbstractButton::clicked, this, [this, r] {
            QCoro::Task<> t = openResult(r);
            Q_UNUSED(t);
        });
        connect(row, &BillSearchRow::moveFocus, this, [this, row](int step) {
            const QList<BillSearchRow *> all = rows();
            // The position is looked up when the key is pressed. Up from the first row gives -1
            // and goes back to the search field; Down from the last gives the number of rows and
            // does nothing.
            const qsizetype at = all.indexOf(row) + step;
            if (at < 0)
                m_field->setFocus();
            else if (at < all.size())
                all[at]->setFocus();
        });
        if (previous)
            setTabOrder(previous, row);
        previous = row;
    }
    // Shown only under search results while history is still being read. With no rows the scroll
    // area that holds it is hidden. After the loop, index is the place right behind the last row
    // and before the stretch.
    if (!byDefault && !results.isEmpty() && !m_historyReady) {
        m_searching->setParent(m_rowsBox);
        m_rowsLayout->insertWidget(index, m_searching);
        m_searching->show();
    }
    const bool empty = results.isEmpty();
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);
    if (empty) {
        QPixmap pixmap(96, 96);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        AppIcons::paint(painter, byDefault ? receiptIcon : searchOffIcon, QRectF(0, 0, 48, 48), 44,
                        colors().textSecondary);
        painter.end();
        m_emptyIcon->setPixmap(pixmap);
        // An empty list means two things: without a query or filter no bill is open, so the text
        // invites a search; otherwise the search found nothing, and it suggests loosening it.
        m_emptyTitle->setText(byDefault ? u"Search your bills"_s : u"No bills found"_s);
        m_emptyText->setText(byDefault
                                 ? u"Find any bill by number, table, customer, phone, amount, or item."_s
                                 : u"Try a different search or fewer filters."_s);
    }
    emit resultsChanged();
}

// Handles the keys of the search field. Enter opens the first result and is consumed even when
// there is none. Down moves into the rows; without rows it goes on to the field, like all other
// keys.
bool ScaledBillSearchDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QList<BillSearchRow *> all = rows();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (!all.isEmpty())
                all.first()->click();
            return true;
        }
        if (key->key() == Qt::Key_Down && !all.isEmpty()) {
            all.first()->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
