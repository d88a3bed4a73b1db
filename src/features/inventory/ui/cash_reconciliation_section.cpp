/*
 * Builds the screen where a till's drawer cash is set up, paid out, counted and compared with what
 * it should hold. load and the service signals copy stored state into members such as m_today,
 * m_history and m_cashOutList, and the rebuild methods turn those into widgets. Actions are
 * coroutines started through run, which reports what they throw. They check input, ask for a PIN
 * where needed, store through a service, then refresh the affected parts. A PIN dialog or a pull
 * can outlast the widget, so a QPointer is tested after such a wait.
 */
#include "features/inventory/ui/cash_reconciliation_section.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/theme_controller.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/inventory/cash_out_service.h"
#include "features/inventory/ui/back_office_kit.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/ui/pin_dialogs.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace BackOffice;

namespace {

constexpr AppIcon WalletIcon{0xe850};
constexpr AppIcon CashOutIcon{0xe25c};
constexpr AppIcon CountIcon{0xea5f};
constexpr AppIcon ExpandLess{0xe5ce};
constexpr AppIcon ExpandMore{0xe5cf};

// Overrides shared by all sections in the process. An empty prompt or clock means the built-in
// behaviour, the PIN dialogs and the system time; fetch is handed to the service as it is, empty
// or not. A value set through the static setters stays until it is replaced.
struct Seams
{
    CashReconciliationSection::PinPrompt owner;
    CashReconciliationSection::PinPrompt manager;
    CashReconciliationService::HistoryFetch fetch;
    CashReconciliationSection::Clock clock;
};

Seams &seams()
{
    // Created on first use, so the static setters can run before a section exists and do not
    // depend on the order in which globals are initialised.
    static Seams s;
    return s;
}

QDateTime now()
{
    return seams().clock ? seams().clock() : QDateTime::currentDateTime();
}

ColorRole toneOf(std::optional<double> difference)
{
    // No difference means nothing has been counted yet, which gets the neutral tone instead of the
    // one for a matched drawer.
    if (!difference)
        return &AppSemanticColors::inkMuted;
    switch (CashDifference::kindOf(*difference)) {
    case DiffKind::matched:
        return &AppSemanticColors::success;
    case DiffKind::over:
        return &AppSemanticColors::warning;
    case DiffKind::short_:
        return &AppSemanticColors::error;
    }
    // Reached only by a value outside the enumerators; it gives the function a result on that path
    // too.
    return &AppSemanticColors::inkMuted;
}

QString kindLabel(DiffKind kind)
{
    switch (kind) {
    case DiffKind::short_:
        return u"Short"_s;
    case DiffKind::over:
        return u"Over"_s;
    case DiffKind::matched:
        return u"Matched"_s;
    }
    return {};
}

QString rangeLabel(CashReconciliationSection::DateRange range)
{
    using R = CashReconciliationSection::DateRange;
    switch (range) {
    case R::today:
        return u"Today"_s;
    case R::week:
        return u"Week"_s;
    case R::month:
        return u"Month"_s;
    case R::all:
        return u"All"_s;
    }
    return {};
}

// A block of the left column: a tinted icon, a title and a line under it, then its content.
class Block final : public Card
{
public:
    Block(AppIcon icon, const QString &title, const QString &line, QWidget *parent)
        : Card(parent), m_icon(icon)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 16);
        column->setSpacing(10);
        auto *head = new QHBoxLayout;
        // The icon tile is painted, not laid out, so the heading has to leave room for it. With
        // the column's 16 the titles start at 60, and the tile covers 16 to 50, which leaves a gap
        // of 10. Moving the tile in paintEvent means changing this margin as well.
        head->setContentsMargins(44, 0, 0, 0);
        auto *titles = new QVBoxLayout;
        titles->setSpacing(1);
        auto *t = new ThemedLabel(title, &AppSemanticColors::ink, this);
        t->setTextStyle(14, 700);
        auto *l = new ThemedLabel(line, &AppSemanticColors::inkMuted, this);
        l->setTextStyle(11.5, 400);
        titles->addWidget(t);
        titles->addWidget(l);
        head->addLayout(titles, 1);
        column->addLayout(head);
        // Callers add their own rows to this layout, which places them under the heading. It
        // belongs to the block, so the pointer is valid for as long as the block is.
        content = column;
    }
    QVBoxLayout *content;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The card's background comes first, or it would cover the tile. Its painter has ended by
        // the time this returns, which matters because a widget can have only one active painter
        // at a time.
        Card::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(16, 16, 34, 34);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colors().accent, 0.12));
        p.drawRoundedRect(tile, 8, 8);
        AppIcons::paint(p, m_icon, tile, 20, colors().accent);
    }

private:
    AppIcon m_icon;
};

// The "Manager approval settings" toggle: its text and a chevron (up while open).
class DisclosureButton final : public PaintedButton
{
public:
    DisclosureButton(const QString &label, QWidget *parent)
        : PaintedButton(label, parent, AccessibleChoice::onOff)
    {
        setCheckable(true);
        setFixedHeight(28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont f = uiFont(12, 600);
        p.setFont(f);
        p.setPen(underMouse() ? colors().accent : colors().inkMuted);
        // The chevron follows the measured text, from w + 4 to w + 24. The button's owner sets its
        // width to the text in this same font plus 28, so 4 pixels remain to the right; font and
        // width have to change together.
        const int w = QFontMetrics(f).horizontalAdvance(text());
        p.drawText(QRect(0, 0, w + 2, height()), Qt::AlignVCenter, text());
        AppIcons::paint(p, isChecked() ? ExpandLess : ExpandMore, QRectF(w + 4, 4, 20, 20), 18,
                        underMouse() ? colors().accent : colors().inkMuted);
        paintFocus(p, 4);
    }
};

// A cash-out's small remove button.
class RemoveButton final : public PaintedButton
{
public:
    explicit RemoveButton(QWidget *parent) : PaintedButton(u"Remove cash-out"_s, parent)
    {
        setFixedSize(26, 26);
        setToolTip(u"Remove"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(colors().error, 0.12));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        AppIcons::paint(p, AppIcons::close, QRectF(rect()), 16,
                        underMouse() ? colors().error : colors().inkMuted);
        // Half of the 26 pixel side, so the focus ring is a circle like the hover disc.
        paintFocus(p, 13);
    }
};

QScrollArea *scrollAround(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the content here. The content's layout should already be
    // set, because the area sizes the widget from it.
    scroll->setWidget(content);
    // Has to follow setWidget, which turns the content's background filling on. Set earlier, it
    // would be undone and the column would paint an opaque background over the section.
    content->setAutoFillBackground(false);
    return scroll;
}

FlatDialogButton *actionButton(const QString &label, const QString &name, int style,
                               QWidget *parent)
{
    auto *b = new FlatDialogButton(label, style, parent);
    b->setObjectName(name);
    return b;
}

ThemedLabel *smallCaps(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, &AppSemanticColors::inkMuted, parent);
    label->setTextStyle(10.5, 700, 1.0);
    return label;
}

} // namespace

// --- CashHistoryTable -------------------------------------------------------------------------

CashHistoryTable::CashHistoryTable(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"cashHistoryTable"_s);
    setAccessibleName(u"Drawer count history"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CashHistoryTable::setRecords(QList<CashReconciliationRecord> records)
{
    m_records = std::move(records);
    // The table never scrolls by itself: it takes the full height of its rows and the scroll area
    // around it moves it. With no records the header and one extra pixel for the bottom outline
    // remain. The fixed height has to be renewed on each change, or new rows would be cut off.
    setFixedHeight(HeaderHeight + RowHeight * int(m_records.size()) + 1);
    update();
}

// Gives the five texts of a row in the order paintEvent uses them by index: day, who counted,
// should have, counted, difference. Inserting a text shifts those indexes. The row must lie within
// the current records.
QStringList CashHistoryTable::rowTexts(int row) const
{
    const CashReconciliationRecord &r = m_records.at(row);
    return {r.businessDayKey,
            u"Counted by "_s + r.countedBy + (r.countedOn ? u" on "_s + *r.countedOn : QString()) +
                CashReconciliationSection::deductionsSuffix(r),
            CashReconciliationSection::money(r.expectedCash),
            CashReconciliationSection::money(r.actualCash),
            CashDifference::badgeText(r.difference())};
}

QSize CashHistoryTable::sizeHint() const
{
    return {560, HeaderHeight + RowHeight * int(m_records.size()) + 1};
}

void CashHistoryTable::paintEvent(QPaintEvent *event)
{
    const auto &c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(outline, 8, 8);
    // Rounds the corners of everything painted next, so the header fill and the row lines need no
    // corner handling of their own.
    p.setClipPath(clip);
    p.fillRect(rect(), c.paperCard);
    p.fillRect(QRect(0, 0, width(), HeaderHeight), c.paperRaised);
    p.fillRect(QRect(0, HeaderHeight - 1, width(), 1), c.paperHairline);

    const int pad = 14;
    const int badgeWidth = 112;
    const int amountWidth = 104;
    // Columns are placed from the right edge and the day column takes what is left. At a width of
    // 560 the difference starts at 434, counted at 330 and should have at 226, and the day gets
    // 226 - 14 - 8 = 204 pixels.
    const int xDiff = width() - pad - badgeWidth;
    const int xCounted = xDiff - amountWidth;
    const int xShould = xCounted - amountWidth;
    const int dayWidth = xShould - pad - 8;
    p.setFont(uiFont(10.5, 700));
    p.setPen(c.inkMuted);
    p.drawText(QRect(pad, 0, dayWidth, HeaderHeight), Qt::AlignVCenter, u"BUSINESS DAY"_s);
    p.drawText(QRect(xShould, 0, amountWidth - 8, HeaderHeight), Qt::AlignVCenter | Qt::AlignRight,
               u"SHOULD HAVE"_s);
    p.drawText(QRect(xCounted, 0, amountWidth - 8, HeaderHeight), Qt::AlignVCenter | Qt::AlignRight,
               u"COUNTED"_s);
    p.drawText(QRect(xDiff, 0, badgeWidth, HeaderHeight), Qt::AlignVCenter | Qt::AlignRight,
               u"DIFFERENCE"_s);

    const QFont dayFont = monoFont(12.5, 700);
    const QFont byFont = uiFont(11);
    const QFont amountFont = monoFont(12.5);
    const QFont countedFont = monoFont(12.5, 700);
    const QFont badgeFont = uiFont(10.5, 800);
    const QRect dirty = event->rect();
    for (int i = 0; i < m_records.size(); ++i) {
        const int top = HeaderHeight + i * RowHeight;
        // Skips rows wholly above or below the area being repainted, so scrolling a long history
        // builds and measures texts only for the rows that show.
        if (top > dirty.bottom() || top + RowHeight < dirty.top())
            continue;
        const QStringList texts = rowTexts(i);
        // The last row gets no line, because the outline already closes the table there.
        if (i + 1 < m_records.size())
            p.fillRect(QRect(0, top + RowHeight - 1, width(), 1), c.paperHairline);
        p.setFont(dayFont);
        p.setPen(c.ink);
        p.drawText(QRect(pad, top + 8, dayWidth, 20), Qt::AlignVCenter, texts[0]);
        p.setFont(byFont);
        p.setPen(c.inkMuted);
        // Only this line is elided, as the name, the till and the deductions together can grow
        // longer than the column.
        p.drawText(QRect(pad, top + 28, dayWidth, 18), Qt::AlignVCenter,
                   QFontMetrics(byFont).elidedText(texts[1], Qt::ElideRight, dayWidth));
        p.setFont(amountFont);
        p.drawText(QRect(xShould, top, amountWidth - 8, RowHeight),
                   Qt::AlignVCenter | Qt::AlignRight, texts[2]);
        p.setFont(countedFont);
        p.setPen(c.ink);
        p.drawText(QRect(xCounted, top, amountWidth - 8, RowHeight),
                   Qt::AlignVCenter | Qt::AlignRight, texts[3]);

        const QColor tone = c.*toneOf(m_records.at(i).difference());
        // The badge is as wide as its text plus 9 pixels on each side and is pushed against the
        // right edge of its column, so badges of different lengths still line up under the header.
        const int w = QFontMetrics(badgeFont).horizontalAdvance(texts[4]) + 18;
        const QRectF badge(xDiff + badgeWidth - w, top + (RowHeight - 24) / 2.0, w, 24);
        p.setPen(QPen(withOpacity(tone, 0.45), 1));
        p.setBrush(withOpacity(tone, 0.13));
        p.drawRoundedRect(badge, 6, 6);
        p.setFont(badgeFont);
        p.setPen(tone);
        p.drawText(badge, Qt::AlignCenter, texts[4]);
    }
    // The outline goes on last and unclipped. Inside the clip, the outer half of its stroke would
    // be cut away along the curve.
    p.setClipping(false);
    p.setPen(QPen(c.paperHairline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outline, 8, 8);
}

// --- CashReconciliationSection: statics -------------------------------------------------------

void CashReconciliationSection::setOwnerPrompt(PinPrompt prompt)
{
    seams().owner = std::move(prompt);
}

void CashReconciliationSection::setManagerPrompt(PinPrompt prompt)
{
    seams().manager = std::move(prompt);
}

void CashReconciliationSection::setHistoryFetch(CashReconciliationService::HistoryFetch fetch)
{
    seams().fetch = std::move(fetch);
}

void CashReconciliationSection::setClock(Clock clock)
{
    seams().clock = std::move(clock);
}

QString CashReconciliationSection::money(double amount)
{
    return CashDifference::money(amount);
}

QString CashReconciliationSection::deductionsSuffix(const CashReconciliationRecord &record)
{
    // Collects only the parts above zero. With both present the result reads " (−A out, −B
    // refunded)", with one of them only that part, and with neither it is empty. The first minus
    // comes from the opening bracket and the later ones from the join, so the parts themselves
    // carry none.
    QStringList parts;
    if (record.cashOutTotal > 0)
        parts << money(record.cashOutTotal) + u" out"_s;
    if (record.cashRefundTotal > 0)
        parts << money(record.cashRefundTotal) + u" refunded"_s;
    if (parts.isEmpty())
        return {};
    return u" (\u2212"_s + parts.join(u", \u2212"_s) + u")"_s;
}

std::optional<QDateTime> CashReconciliationSection::rangeStart(DateRange range,
                                                               const QDateTime &now)
{
    // Today and month start at midnight, while week is a sliding span of 7 × 86400 = 604800
    // seconds. At 14:30 on a Wednesday, today begins at 00:00 that day and week at 14:30 the
    // Wednesday before. On the 15th, month begins at 00:00 on the 1st. No value means no lower
    // limit.
    switch (range) {
    case DateRange::today:
        return QDateTime(now.date(), QTime(0, 0));
    case DateRange::week:
        return now.addSecs(-7 * 86400);
    case DateRange::month:
        return QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
    case DateRange::all:
        return std::nullopt;
    }
    return std::nullopt;
}

// --- CashReconciliationSection ----------------------------------------------------------------

CashReconciliationSection::CashReconciliationSection(QWidget *parent,
                                                     CashReconciliationService *counts,
                                                     CashOutService *cashOuts,
                                                     SettingsService *settings,
                                                     AuditLogService *audit)
    : QWidget(parent), m_counts(counts), m_cashOuts(cashOuts), m_settings(settings), m_audit(audit)
{
    setObjectName(u"cashReconciliationSection"_s);
    // The spinner and the body share this layout, and rebuild shows one or the other. The body
    // starts hidden so that the unfilled figures do not appear before load has run.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(this);
    outer->addWidget(m_spinner);
    m_body = new QWidget(this);
    m_body->hide();
    outer->addWidget(m_body);

    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // The figures row: five boxes, of this till's own drawer.
    m_thisTill = smallCaps(QString(), m_body);
    m_thisTill->setObjectName(u"thisTillCaption"_s);
    column->addWidget(m_thisTill);
    auto *kpis = new QHBoxLayout;
    kpis->setSpacing(12);
    // The caption serves three purposes: its upper-case form is the heading, it is part of the
    // value's object name, and it is the key that figure looks up. rebuildFigures uses the same
    // strings, so a caption changed here has to change there too.
    for (const QString &caption :
         {u"Starting Cash"_s, u"Should Have"_s, u"Counted"_s, u"Difference"_s, u"Taken Out"_s}) {
        auto *box = new Card(m_body);
        auto *cell = new QVBoxLayout(box);
        cell->setContentsMargins(14, 12, 14, 12);
        cell->setSpacing(4);
        cell->addWidget(smallCaps(caption.toUpper(), box));
        auto *value = new ThemedLabel(QString(), &AppSemanticColors::ink, box);
        value->setObjectName(u"figure "_s + caption);
        value->setFont(monoFont(20, 700));
        cell->addWidget(value);
        kpis->addWidget(box, 1);
        m_figures.append({caption, value});
    }
    column->addLayout(kpis);

    // The restaurant's cash apart, named as such: every till's latest count and their sum.
    auto *restaurant = new Card(m_body);
    m_restaurantCard = restaurant;
    restaurant->setObjectName(u"restaurantCash"_s);
    auto *restaurantColumn = new QVBoxLayout(restaurant);
    restaurantColumn->setContentsMargins(14, 10, 14, 10);
    restaurantColumn->setSpacing(4);
    m_restaurantTotal = new ThemedLabel(QString(), &AppSemanticColors::ink, restaurant);
    m_restaurantTotal->setObjectName(u"restaurantTotal"_s);
    m_restaurantTotal->setFont(monoFont(13, 700));
    m_restaurantTotal->setWordWrap(true);
    restaurantColumn->addWidget(m_restaurantTotal);
    m_restaurantTills = new ThemedLabel(QString(), &AppSemanticColors::inkMuted, restaurant);
    m_restaurantTills->setObjectName(u"restaurantTills"_s);
    m_restaurantTills->setFont(monoFont(12, 500));
    m_restaurantTills->setWordWrap(true);
    restaurantColumn->addWidget(m_restaurantTills);
    column->addWidget(restaurant);

    auto *columns = new QHBoxLayout;
    columns->setSpacing(18);
    column->addLayout(columns, 1);

    // Left column.
    auto *left = new QWidget;
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 6, 0);
    leftColumn->setSpacing(14);

    auto *floatBlock =
        new Block(WalletIcon, u"Starting Cash"_s, u"What you begin the day with"_s, left);
    auto *floatRow = new QHBoxLayout;
    m_float = amountField(u"e.g., 2000"_s, floatBlock);
    m_float->setObjectName(u"floatField"_s);
    m_float->setAccessibleName(u"Starting cash"_s);
    floatRow->addWidget(m_float, 1);
    auto *saveFloatButton =
        actionButton(u"SAVE"_s, u"saveFloat"_s, FlatDialogButton::Primary, floatBlock);
    connect(saveFloatButton, &QAbstractButton::clicked, this, [this] { run(saveFloat()); });
    // Enter in the field is the cashier's "done": it saves, as SAVE does.
    connect(m_float, &QLineEdit::returnPressed, this, [this] { run(saveFloat()); });
    floatRow->addWidget(saveFloatButton);
    floatBlock->content->addLayout(floatRow);
    leftColumn->addWidget(floatBlock);

    auto *outBlock = new Block(CashOutIcon, u"Cash Taken Out"_s,
                               u"Small spends straight from the drawer"_s, left);
    m_cashOutRows = new QWidget(outBlock);
    m_cashOutRows->setObjectName(u"cashOutRows"_s);
    m_cashOutRowsLayout = new QVBoxLayout(m_cashOutRows);
    m_cashOutRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_cashOutRowsLayout->setSpacing(2);
    outBlock->content->addWidget(m_cashOutRows);
    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_cashOutAmount = amountField(u"Amount"_s, outBlock);
    m_cashOutAmount->setObjectName(u"cashOutAmount"_s);
    m_cashOutAmount->setAccessibleName(u"Cash-out amount"_s);
    m_cashOutAmount->setFixedWidth(120);
    m_cashOutReason = new QLineEdit(outBlock);
    m_cashOutReason->setObjectName(u"cashOutReason"_s);
    m_cashOutReason->setPlaceholderText(u"What for?"_s);
    m_cashOutReason->setAccessibleName(u"What the cash was used for"_s);
    m_add = actionButton(u"ADD"_s, u"addCashOut"_s, FlatDialogButton::Primary, outBlock);
    connect(m_add, &QAbstractButton::clicked, this, [this] { run(addCashOut()); });
    addRow->addWidget(m_cashOutAmount);
    addRow->addWidget(m_cashOutReason, 1);
    addRow->addWidget(m_add);
    outBlock->content->addLayout(addRow);
    auto *toggle = new DisclosureButton(u"Manager approval settings"_s, outBlock);
    toggle->setObjectName(u"approvalToggle"_s);
    // Uses the same font as the button's paintEvent; the 28 covers the gap, the chevron and a
    // small margin.
    toggle->setFixedWidth(QFontMetrics(uiFont(12, 600)).horizontalAdvance(toggle->text()) + 28);
    // The click has already flipped the button's own checked state. setApprovalSettingsOpen sets
    // it again from m_approvalOpen, so the member stays the one that decides.
    connect(toggle, &QAbstractButton::clicked, this,
            [this] { setApprovalSettingsOpen(!m_approvalOpen); });
    m_approvalToggle = toggle;
    outBlock->content->addWidget(toggle);
    m_approvalBox = new QWidget(outBlock);
    m_approvalBox->setObjectName(u"approvalSettings"_s);
    auto *approval = new QVBoxLayout(m_approvalBox);
    approval->setContentsMargins(0, 0, 0, 0);
    approval->setSpacing(8);
    auto *approvalText = new ThemedLabel(
        u"Cash-outs above this amount need a manager PIN before they're recorded — guards "
        "against a large, possibly fabricated expense covering a real shortage. Owner PIN "
        "required to change it."_s,
        &AppSemanticColors::inkMuted, m_approvalBox);
    approvalText->setTextStyle(11.5, 400);
    approvalText->setWordWrap(true);
    approval->addWidget(approvalText);
    auto *thresholdRow = new QHBoxLayout;
    m_threshold = amountField(u"e.g., 500 (blank = never required)"_s, m_approvalBox);
    m_threshold->setObjectName(u"thresholdField"_s);
    m_threshold->setAccessibleName(u"Cash-out approval threshold"_s);
    thresholdRow->addWidget(m_threshold, 1);
    auto *saveThreshold =
        actionButton(u"SAVE"_s, u"saveThreshold"_s, FlatDialogButton::Primary, m_approvalBox);
    connect(saveThreshold, &QAbstractButton::clicked, this,
            [this] { run(saveCashOutThreshold()); });
    thresholdRow->addWidget(saveThreshold);
    approval->addLayout(thresholdRow);
    m_approvalBox->hide();
    outBlock->content->addWidget(m_approvalBox);
    leftColumn->addWidget(outBlock);

    auto *countBlock =
        new Block(CountIcon, u"Count the Drawer"_s, u"Count it, then see how you did"_s, left);
    m_countForm = new QWidget(countBlock);
    auto *form = new QVBoxLayout(m_countForm);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    m_countField = amountField(u"e.g., 7850"_s, m_countForm);
    m_countField->setObjectName(u"countField"_s);
    m_countField->setAccessibleName(u"Cash counted"_s);
    form->addWidget(m_countField);
    form->addWidget(smallCaps(u"NOTE (OPTIONAL)"_s, m_countForm));
    m_noteField = new QLineEdit(m_countForm);
    m_noteField->setObjectName(u"noteField"_s);
    m_noteField->setPlaceholderText(u"e.g., gave extra change for a torn note"_s);
    m_noteField->setAccessibleName(u"Note (optional)"_s);
    form->addWidget(m_noteField);
    m_submit =
        actionButton(u"SUBMIT COUNT"_s, u"submitCount"_s, FlatDialogButton::Primary, m_countForm);
    m_submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_submit, &QAbstractButton::clicked, this, [this] { run(submitCount()); });
    form->addWidget(m_submit);
    // Enter in the form submits the count, and a field taking the keyboard brings the button
    // into view with it (on a small screen the column scrolls).
    for (QLineEdit *field : {m_countField, m_noteField}) {
        connect(field, &QLineEdit::returnPressed, this, [this] { run(submitCount()); });
        // The filter goes on before m_leftScroll is created further down, which is why eventFilter
        // tests that pointer first.
        field->installEventFilter(this);
    }
    countBlock->content->addWidget(m_countForm);
    m_countDone = new QWidget(countBlock);
    auto *done = new QVBoxLayout(m_countDone);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(6);
    m_countedAt = new ThemedLabel(QString(), &AppSemanticColors::ink, m_countDone);
    m_countedAt->setObjectName(u"countedAt"_s);
    m_countedAt->setTextStyle(12.5, 500);
    m_countedAt->setWordWrap(true);
    done->addWidget(m_countedAt);
    m_countNote = new ThemedLabel(QString(), &AppSemanticColors::inkMuted, m_countDone);
    m_countNote->setObjectName(u"countNote"_s);
    m_countNote->setTextStyle(12, 400);
    // Starts from the font that setTextStyle has just set, so only the slant changes while size
    // and weight stay.
    QFont italic = m_countNote->font();
    italic.setItalic(true);
    m_countNote->setFont(italic);
    m_countNote->setWordWrap(true);
    done->addWidget(m_countNote);
    m_recount = actionButton(u"RECOUNT"_s, u"recount"_s, FlatDialogButton::Outlined, m_countDone);
    connect(m_recount, &QAbstractButton::clicked, this, [this] { startRecount(); });
    done->addWidget(m_recount, 0, Qt::AlignLeft);
    countBlock->content->addWidget(m_countDone);
    leftColumn->addWidget(countBlock);
    leftColumn->addStretch(1);

    m_leftScroll = scrollAround(left, m_body);
    m_leftScroll->setObjectName(u"cashLeftColumn"_s);
    m_leftScroll->setMinimumWidth(360);
    m_leftScroll->setMaximumWidth(440);
    // The stretch factors share the width 2 to 3 with the history, within the limits of 360 and
    // 440 set above. On a wide window the left column stops at 440 and the history takes the rest.
    columns->addWidget(m_leftScroll, 2);

    // Right column: the history.
    auto *right = new QVBoxLayout;
    right->setSpacing(10);
    right->addWidget(smallCaps(u"HISTORY"_s, m_body));
    auto *filterRow = new QHBoxLayout;
    filterRow->setSpacing(10);
    m_search = new QLineEdit(m_body);
    m_search->setObjectName(u"historySearch"_s);
    m_search->setPlaceholderText(u"Search day or counted by..."_s);
    m_search->setAccessibleName(u"Search the history"_s);
    m_search->setClearButtonEnabled(true);
    // Each keystroke filters again from m_history in memory; no service is asked. clearFilters
    // blocks this signal and resets m_query itself.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        rebuildHistory();
    });
    filterRow->addWidget(m_search, 1);
    auto *rangeFrame = new Card(m_body, 8);
    auto *rangeRow = new QHBoxLayout(rangeFrame);
    rangeRow->setContentsMargins(2, 2, 2, 2);
    rangeRow->setSpacing(0);
    for (DateRange r : {DateRange::today, DateRange::week, DateRange::month, DateRange::all}) {
        auto *segment = new Segment(rangeLabel(r), rangeFrame);
        segment->setObjectName(u"range "_s + rangeLabel(r));
        // A click flips the segment's own checked state, even on the one already chosen.
        // setDateRange leads to rebuildHistory, which sets all segments again from m_range, so
        // exactly one ends up checked.
        connect(segment, &QAbstractButton::clicked, this, [this, r] { setDateRange(r); });
        rangeRow->addWidget(segment);
        m_ranges << segment;
    }
    filterRow->addWidget(rangeFrame);
    m_refresh = new RefreshButton(m_body);
    m_refresh->setObjectName(u"cashRefresh"_s);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { run(refresh()); });
    filterRow->addWidget(m_refresh);
    right->addLayout(filterRow);

    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    const std::pair<DiffKind, ColorRole> kinds[] = {
        {DiffKind::short_, &AppSemanticColors::error},
        {DiffKind::over, &AppSemanticColors::warning},
        {DiffKind::matched, &AppSemanticColors::success}};
    for (const auto &[kind, tone] : kinds) {
        auto *chip = new Chip(kindLabel(kind), tone, m_body);
        chip->setObjectName(u"kind "_s + kindLabel(kind));
        // The chip carries its kind in the lambda for clicks, while rebuildHistory finds the kind
        // again from the chip's text.
        connect(chip, &QAbstractButton::clicked, this, [this, k = kind] { toggleKind(k); });
        chipRow->addWidget(chip);
        m_kindChips << chip;
    }
    m_clear = new LinkButton(u"Clear"_s, m_body);
    m_clear->setObjectName(u"clearFilters"_s);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { clearFilters(); });
    chipRow->addWidget(m_clear);
    chipRow->addStretch(1);
    right->addLayout(chipRow);

    m_total = new ThemedLabel(QString(), &AppSemanticColors::inkMuted, m_body);
    m_total->setObjectName(u"totalDifference"_s);
    m_total->setTextStyle(12, 600);
    right->addWidget(m_total);

    m_historyStack = new QStackedWidget(m_body);
    m_table = new CashHistoryTable;
    auto *tableHolder = new QWidget;
    auto *holderColumn = new QVBoxLayout(tableHolder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    holderColumn->addWidget(m_table);
    holderColumn->addStretch(1);
    auto *tableScroll = scrollAround(tableHolder, m_historyStack);
    tableScroll->setObjectName(u"cashHistoryScroll"_s);
    // Page 0 is the table and the card added below is page 1. rebuildHistory switches by these
    // numbers, so the order of the two addWidget calls matters.
    m_historyStack->addWidget(tableScroll);
    auto *empty = new Card(m_historyStack);
    empty->setObjectName(u"cashHistoryEmpty"_s);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(20, 36, 20, 36);
    emptyColumn->setSpacing(8);
    m_emptyText = new ThemedLabel(QString(), &AppSemanticColors::ink, empty);
    m_emptyText->setObjectName(u"cashHistoryEmptyText"_s);
    m_emptyText->setTextStyle(13.5, 600);
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyText);
    m_emptyClear = new LinkButton(u"Clear filters"_s, empty);
    m_emptyClear->setObjectName(u"emptyClearFilters"_s);
    connect(m_emptyClear, &QAbstractButton::clicked, this, [this] { clearFilters(); });
    emptyColumn->addWidget(m_emptyClear, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_historyStack->addWidget(empty);
    right->addWidget(m_historyStack, 1);
    columns->addLayout(right, 3);

    // The constructor's parameter named settings hides the method, so this-> is needed to reach
    // the accessor, which falls back to the shared service when the parameter is null. The two
    // connections further down do the same for their services. Only the figures are rebuilt, as
    // the starting cash is the one setting they show, and text being typed in the fields is left
    // alone.
    connect(&this->settings(), &SettingsService::settingsChanged, this, [this] {
        if (!m_loading)
            rebuildFigures();
    });
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            [this] { update(); });
    // A cash-out from another till arrived.
    connect(&this->cashOuts(), &CashOutService::entriesChanged, this, [this] {
        // While addCashOut is storing, it reloads the list itself afterwards, so a signal raised
        // by its own entry is ignored here instead of rebuilding everything twice.
        if (m_loading || m_adding)
            return;
        m_cashOutList = this->cashOuts().getForThisTill(this->counts().currentBusinessDayKey());
        rebuild();
    });
    // Another till counted its drawer: the restaurant's line takes it in at once.
    connect(&this->counts(), &CashReconciliationService::countsChanged, this, [this] {
        // submitCount takes over the new record and rebuilds on its own. Letting this run in the
        // middle of it would rebuild while the submitted form is still marked as open.
        if (m_loading || m_submitting)
            return;
        const QString key = this->counts().currentBusinessDayKey();
        m_restaurant = this->counts().restaurantCash(key);
        // While the cashier is recounting, this handler leaves the count being replaced in place,
        // and only the restaurant's cash and the history move on.
        if (!m_recounting)
            m_today = this->counts().getRecordForThisTill(key);
        m_history = this->counts().getHistory();
        rebuild();
    });
    // Comes last, because the rebuild it ends with touches nearly all the widgets made above.
    load();
}

CashReconciliationSection::~CashReconciliationSection() = default;

CashReconciliationService &CashReconciliationSection::counts() const
{
    // A service passed to the constructor wins, otherwise the shared instance is used. The section
    // does not own either of them, and whatever was passed in has to outlive it. The three
    // accessors below work the same way.
    return m_counts ? *m_counts : CashReconciliationService::instance();
}

CashOutService &CashReconciliationSection::cashOuts() const
{
    return m_cashOuts ? *m_cashOuts : CashOutService::instance();
}

SettingsService &CashReconciliationSection::settings() const
{
    return m_settings ? *m_settings : SettingsService::instance();
}

AuditLogService &CashReconciliationSection::audit() const
{
    return m_audit ? *m_audit : AuditLogService::instance();
}

QString CashReconciliationSection::actor() const
{
    // Read at each call, so it names whoever is at the till now. Actions that wait for a PIN
    // therefore keep the result in a local before they ask.
    return settings().getSettings().memberAtTill();
}

// Finds a value label by the caption it was created with, comparing exactly. An unknown caption
// gives null, and rebuildFigures uses the result without a test, so its captions must match the
// constructor's.
ThemedLabel *CashReconciliationSection::figure(const QString &caption) const
{
    for (const auto &[name, label] : m_figures)
        if (name == caption)
            return label;
    return nullptr;
}

QLineEdit *CashReconciliationSection::field(const QString &objectName) const
{
    // Searches all descendants by object name and gives null when no line edit has that name. The
    // object names set in the constructor are therefore part of how this class is used, as they
    // are for button below.
    return findChild<QLineEdit *>(objectName);
}

FlatDialogButton *CashReconciliationSection::button(const QString &objectName) const
{
    return findChild<FlatDialogButton *>(objectName);
}

// An override set through setOwnerPrompt replaces the dialog. The reason is taken by value, so the
// coroutine keeps its own copy while the prompt is open and does not depend on the caller's
// string.
QCoro::Task<bool> CashReconciliationSection::askOwner(QString reason)
{
    QCoro::Task<bool> asking =
        seams().owner ? seams().owner(this, reason) : OwnerPinDialog::show(this, reason);
    co_return co_await std::move(asking);
}

QCoro::Task<bool> CashReconciliationSection::askManager(QString reason)
{
    QCoro::Task<bool> asking =
        seams().manager ? seams().manager(this, reason) : ManagerPinDialog::show(this, reason);
    co_return co_await std::move(asking);
}

// The lambda captures nothing and takes its state as parameters on purpose. Parameters are copied
// into the coroutine's frame, while captures would live in the temporary lambda object, which is
// gone once this statement ends even though the task may still be waiting. The returned task is
// not kept, so this is the last place where an exception from an action can be reported.
void CashReconciliationSection::run(QCoro::Task<> task)
{
    // Started from a control: a failed save ends the action with its message.
    [](QCoro::Task<> t, QPointer<CashReconciliationSection> self) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            // current_exception gives the active exception only inside the handler, so the message
            // is taken here, before anything else.
            const QString message = AppException::from(std::current_exception()).message();
            qWarning().noquote() << u"Cash reconciliation action failed: "_s + message;
            // The action may have failed after the section was closed. The log line is still
            // written then, and only the toast is left out.
            if (self)
                ScaledAppToast::show(self, message, ToastType::error);
        }
    }(std::move(task), QPointer<CashReconciliationSection>(this));
}

// Reads all state afresh and rebuilds. It runs once at the end of the constructor and again after
// refresh, and it also puts the saved starting cash and approval threshold back into their fields.
// The count, the restaurant's cash and the cash-outs are read with one business day key, so they
// describe the same day even if the day changes in between.
void CashReconciliationSection::load()
{
    const AppSettings s = settings().getSettings();
    {
        const QSignalBlocker quiet(m_float);
        m_float->setText(QString::number(std::lround(s.defaultOpeningFloat)));
    }
    m_threshold->setText(
        s.cashOutPinThreshold ? QString::number(std::lround(*s.cashOutPinThreshold)) : QString());
    const QString key = counts().currentBusinessDayKey();
    m_today = counts().getRecordForThisTill(key);
    m_restaurant = counts().restaurantCash(key);
    m_history = counts().getHistory();
    m_cashOutList = cashOuts().getForThisTill(key);
    // Must be cleared before rebuild, which shows only the spinner and returns early while it is
    // set.
    m_loading = false;
    rebuild();
}

// The lighter path after adding or removing a cash-out: it renews the rows and the figures, and
// leaves the count form and the history as they are.
void CashReconciliationSection::reloadCashOuts()
{
    m_cashOutList = cashOuts().getForThisTill(cashOuts().currentBusinessDayKey());
    rebuildCashOuts();
    rebuildFigures();
}

void CashReconciliationSection::rebuild()
{
    // Keeps spinner and body exclusive. Hiding the spinner also stops its timer, through its
    // hideEvent.
    m_spinner->setVisible(m_loading);
    m_body->setVisible(!m_loading);
    if (m_loading)
        return;
    rebuildFigures();
    rebuildCashOuts();
    rebuildCountBlock();
    rebuildHistory();
}

void CashReconciliationSection::rebuildFigures()
{
    // Only what is saved: typing in the field changes nothing a count would use.
    const double opening =
        m_today ? m_today->openingFloat : settings().getSettings().defaultOpeningFloat;
    // After a count, the amount shown is the one stored with it. If the drawer was counted with
    // 2000 and the setting is then changed to 2500, this still reads 2000 until a recount.
    figure(u"Starting Cash"_s)->setText(money(opening));
    figure(u"Should Have"_s)->setText(m_today ? money(m_today->expectedCash) : u"—"_s);
    figure(u"Counted"_s)->setText(m_today ? money(m_today->actualCash) : u"—"_s);
    // Stays empty before the first count of the day. badgeText and toneOf both take that empty
    // value, so "not counted" remains distinct from a difference of zero.
    const std::optional<double> difference =
        m_today ? std::optional<double>(m_today->difference()) : std::nullopt;
    ThemedLabel *diff = figure(u"Difference"_s);
    diff->setText(CashDifference::badgeText(difference));
    diff->setColorRole(toneOf(difference));
    // Added up from the rows on screen rather than taken from the count, so a cash-out made after
    // counting appears here at once, while "Should Have" keeps the figure stored with the count.
    double taken = 0.0;
    for (const CashOutEntry &e : std::as_const(m_cashOutList))
        taken += e.amount;
    figure(u"Taken Out"_s)->setText(money(taken));
    m_thisTill->setText(u"THIS TILL · "_s + counts().tillName().toUpper());
    m_restaurantTotal->setText(restaurantLine());
    m_restaurantTills->setText(restaurantTillLines().join(u'\n'));
    // Without a count from any till there is nothing to add up, so the whole card goes instead of
    // showing empty lines.
    m_restaurantCard->setVisible(!m_restaurant.tills.isEmpty());
}

QString CashReconciliationSection::restaurantLine() const
{
    if (m_restaurant.tills.isEmpty())
        return {};
    // Only the word changes with the number: one gives "(1 till)" and three give "(3 tills)". The
    // difference comes from the combined record and not from adding the tills' badges.
    const qsizetype n = m_restaurant.tills.size();
    return u"Restaurant total ("_s + QString::number(n) + (n == 1 ? u" till"_s : u" tills"_s) +
           u") · SHOULD HAVE "_s + money(m_restaurant.expectedCash) + u" · COUNTED "_s +
           money(m_restaurant.actualCash) + u" · "_s +
           CashDifference::badgeText(m_restaurant.difference());
}

QStringList CashReconciliationSection::restaurantTillLines() const
{
    QStringList lines;
    // One line per till, in the order the service gave them. A record that does not say where it
    // was counted is labelled "Older till", so it still has a name in the list.
    for (const CashReconciliationRecord &r : m_restaurant.tills)
        lines << r.countedOn.value_or(u"Older till"_s) + u" · SHOULD HAVE "_s +
                     money(r.expectedCash) + u" · COUNTED "_s + money(r.actualCash) + u" · "_s +
                     CashDifference::badgeText(r.difference());
    return lines;
}

void CashReconciliationSection::rebuildCashOuts()
{
    // Empties the layout from the front until takeAt gives null. takeAt hands over the item but
    // not its widget, so both need freeing.
    while (QLayoutItem *item = m_cashOutRowsLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (const CashOutEntry &entry : std::as_const(m_cashOutList)) {
        auto *row = new QWidget(m_cashOutRows);
        row->setObjectName(u"cashOutRow"_s);
        row->setAccessibleName(entry.reason + u", "_s + money(entry.amount));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(8);
        auto *reason = new ElidedLabel(entry.reason, &AppSemanticColors::ink, row);
        auto *amount = new ThemedLabel(money(entry.amount), &AppSemanticColors::ink, row);
        amount->setFont(monoFont(12.5, 700));
        auto *remove = new RemoveButton(row);
        remove->setObjectName(u"removeCashOut"_s);
        // The lambda holds a copy of the entry, not a reference. m_cashOutList may be replaced
        // while the row exists, and a reference into it would then dangle.
        connect(remove, &QAbstractButton::clicked, this,
                [this, entry] { run(deleteCashOut(entry)); });
        line->addWidget(reason, 1);
        line->addWidget(amount);
        line->addWidget(remove);
        m_cashOutRowsLayout->addWidget(row);
    }
    // An empty container would still take up the layout's spacing, so it is hidden when there are
    // no rows.
    m_cashOutRows->setVisible(!m_cashOutList.isEmpty());
}

void CashReconciliationSection::rebuildCountBlock()
{
    // The form shows before the day's first count and during a recount; otherwise the summary with
    // RECOUNT takes its place.
    const bool form = !m_today || m_recounting;
    // A form that goes away with the keyboard in it hands it to RECOUNT, not to whatever
    // comes next on the screen.
    const bool hadFocus = m_countForm->isAncestorOf(QApplication::focusWidget());
    // Hiding a widget that holds the keyboard moves the focus elsewhere, so hadFocus had to be
    // read before this line.
    m_countForm->setVisible(form);
    m_countDone->setVisible(!form);
    // Comes after m_countDone has been made visible, because a hidden button cannot take the focus
    // at once.
    if (!form && hadFocus)
        m_recount->setFocus(Qt::OtherFocusReason);
    if (m_today) {
        // The short time of the current locale; a machine without one (the C locale) shows the
        // English form ("9:05 PM") rather than "21:05:00".
        const QLocale locale = QLocale().language() == QLocale::C
                                   ? QLocale(QLocale::English, QLocale::UnitedStates)
                                   : QLocale();
        m_countedAt->setText(
            u"Counted at "_s + locale.toString(m_today->countedAt.time(), QLocale::ShortFormat) +
            u" by "_s + m_today->countedBy +
            (m_today->countedOn ? u" on "_s + *m_today->countedOn : QString()) + u"."_s);
        // Missing and empty notes are treated alike, so the prefix "Note: " never stands alone.
        const bool hasNote = m_today->note && !m_today->note->isEmpty();
        m_countNote->setVisible(hasNote);
        m_countNote->setText(hasNote ? u"Note: "_s + *m_today->note : QString());
    }
}

QList<CashReconciliationRecord> CashReconciliationSection::visibleHistory() const
{
    const std::optional<QDateTime> from = rangeStart(m_range, now());
    const QString query = m_query.trimmed().toLower();
    QList<CashReconciliationRecord> shown;
    for (const CashReconciliationRecord &r : m_history) {
        // The start is inclusive: a count made exactly at midnight belongs to today. The moment of
        // counting is compared, not the business day, so a count made after midnight falls under
        // the new date here whatever day it was booked to.
        if (from && r.countedAt < *from)
            continue;
        // An empty set means no restriction. With several kinds chosen, a record needs to match
        // just one of them.
        if (!m_kinds.isEmpty() && !m_kinds.contains(r.kind()))
            continue;
        // The query was trimmed and lowered above, and the name is lowered to match it; the day
        // key is compared as stored. A hit in either is enough, so part of a day or part of a name
        // both work.
        if (!query.isEmpty() && !r.businessDayKey.contains(query) &&
            !r.countedBy.toLower().contains(query))
            continue;
        shown << r;
    }
    return shown;
}

// Counts the kinds and the search but not the date range. clearFilters follows the same split, so
// a Clear link is offered only when it has something to clear.
bool CashReconciliationSection::hasActiveFilters() const
{
    return !m_kinds.isEmpty() || !m_query.trimmed().isEmpty();
}

QString CashReconciliationSection::totalLine() const
{
    const QList<CashReconciliationRecord> shown = visibleHistory();
    if (!hasActiveFilters() || shown.isEmpty())
        return {};
    // The sign is written apart and the amount made positive, so it stands before the whole
    // amount. Differences of -50 and +20 give a sum of -30, shown as "-", then money(30), then
    // "across 2 days". A sum of exactly zero gets a plus.
    double sum = 0.0;
    for (const CashReconciliationRecord &r : shown)
        sum += r.difference();
    return u"Total difference for this view: "_s + (sum >= 0 ? u"+"_s : u"-"_s) +
           money(std::fabs(sum)) + u" across "_s + QString::number(shown.size()) + u" day"_s +
           (shown.size() == 1 ? QString() : u"s"_s);
}

// Brings the whole history side in line with m_range, m_kinds and m_query. The methods that change
// those members call this afterwards, and the controls are set from the members here, not the
// other way round.
void CashReconciliationSection::rebuildHistory()
{
    for (Segment *segment : std::as_const(m_ranges)) {
        const bool on = segment->text() == rangeLabel(m_range);
        segment->setChecked(on);
        // The state is also put into the accessible name, so that the choice is not conveyed by
        // colour alone.
        segment->setAccessibleName(on ? segment->text() + u", selected"_s : segment->text());
        segment->update();
    }
    for (Chip *chip : std::as_const(m_kindChips)) {
        // The kind is recovered from the chip's text, with everything but "Short" and "Over" taken
        // as matched. A label changed in kindLabel, or a fourth chip, has to be handled here too.
        const DiffKind kind = chip->text() == u"Short"_s  ? DiffKind::short_
                              : chip->text() == u"Over"_s ? DiffKind::over
                                                          : DiffKind::matched;
        const bool on = m_kinds.contains(kind);
        chip->setChecked(on);
        chip->setAccessibleName(on ? chip->text() + u", selected"_s : chip->text());
        chip->update();
    }
    const bool filtered = hasActiveFilters();
    m_clear->setVisible(filtered);

    const QList<CashReconciliationRecord> shown = visibleHistory();
    const QString total = totalLine();
    m_total->setVisible(!total.isEmpty());
    if (!total.isEmpty()) {
        // Added up again because totalLine returns only the finished text, while the colour needs
        // the number.
        double sum = 0.0;
        for (const CashReconciliationRecord &r : shown)
            sum += r.difference();
        m_total->setText(total);
        const DiffKind kind = CashDifference::kindOf(sum);
        // A sum that counts as matched stays muted instead of turning green, since short and over
        // days may simply have cancelled out: -50 and +50 are not two matched days.
        m_total->setColorRole(kind == DiffKind::matched ? &AppSemanticColors::inkMuted
                                                        : toneOf(sum));
    }
    // Done for an empty result as well, so the hidden table does not hold on to rows from the
    // previous filter.
    m_table->setRecords(shown);
    if (!shown.isEmpty()) {
        m_historyStack->setCurrentIndex(0);
        return;
    }
    m_historyStack->setCurrentIndex(1);
    // Tells a till without any history from one whose records are all filtered out. The date range
    // alone can cause the second case, and then the clear link stays hidden, because clearing
    // would not change the range.
    m_emptyText->setText(m_history.isEmpty() ? u"No days recorded yet"_s
                                             : u"Nothing matches this filter"_s);
    m_emptyClear->setVisible(filtered);
}

void CashReconciliationSection::setDateRange(DateRange range)
{
    m_range = range;
    rebuildHistory();
}

void CashReconciliationSection::toggleKind(DiffKind kind)
{
    // remove reports whether the kind was present, so a single lookup decides: a chosen kind is
    // dropped and any other is added.
    if (!m_kinds.remove(kind))
        m_kinds.insert(kind);
    rebuildHistory();
}

void CashReconciliationSection::clearFilters()
{
    // The date range stays as chosen.
    m_kinds.clear();
    // The signal that normally copies the search text into m_query is blocked below, so the member
    // is reset by hand. Blocking it means the history is rebuilt once for the whole reset, not a
    // second time for the text.
    m_query.clear();
    {
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    rebuildHistory();
}

void CashReconciliationSection::setApprovalSettingsOpen(bool open)
{
    m_approvalOpen = open;
    // Also sets the chevron, since the button paints it from its checked state.
    m_approvalToggle->setChecked(open);
    m_approvalBox->setVisible(open);
}

bool CashReconciliationSection::eventFilter(QObject *watched, QEvent *event)
{
    // Scrolls to the submit button rather than to the field, with 16 pixels to spare below it. The
    // event is only observed: passing it to the base class lets the field take its focus as usual.
    if (event->type() == QEvent::FocusIn && m_leftScroll &&
        (watched == m_countField || watched == m_noteField))
        m_leftScroll->ensureWidgetVisible(m_submit, 0, 16);
    return QWidget::eventFilter(watched, event);
}

void CashReconciliationSection::startRecount()
{
    // m_today is left as it is, so the figures go on showing the earlier count until a new one is
    // submitted. Only the count block needs rebuilding.
    m_recounting = true;
    rebuildCountBlock();
    // After the rebuild, because the field sits in a form that was hidden until then.
    m_countField->setFocus();
}

QCoro::Task<> CashReconciliationSection::saveFloat()
{
    const std::optional<double> amount = parseAmount(m_float->text());
    // Zero is allowed, for a day that starts with an empty drawer. Blank text and a lone "." give
    // no amount and end here, before the owner is asked for a PIN.
    if (!amount || *amount < 0) {
        ScaledAppToast::show(this, u"Enter a valid amount"_s, ToastType::error);
        co_return;
    }
    QPointer<CashReconciliationSection> self(this);
    // The services and the name are fetched before the wait. The name is then that of the member
    // who began the change, even if someone else is at the till once the PIN has been entered.
    SettingsService &store = settings();
    AuditLogService &log = audit();
    const QString who = actor();
    QCoro::Task<bool> asking = askOwner(u"Enter the Owner PIN to change the starting cash"_s);
    const bool given = co_await std::move(asking);
    // A refused PIN and a closed section both end the action with nothing stored. The widget is
    // tested here because the dialog may stay open for any length of time.
    if (!given || !self)
        co_return;
    store.updateSettings([&](const AppSettings &s) {
        AppSettings::Changes changes;
        changes.defaultOpeningFloat = *amount;
        return s.copyWith(changes);
    });
    log.record(AuditActionType::cashAdjustment, who,
               u"Changed starting cash to "_s + money(*amount));
    // Tested again, as storing the setting raises signals whose handlers run outside this method.
    if (self) {
        // A count already made keeps the starting cash it was made with until the next count.
        const bool countedWithOther =
            self->m_today && std::abs(self->m_today->openingFloat - *amount) >= 0.005;
        // The margin of 0.005 is half the smallest step the field accepts, so rounding noise does
        // not count as a change. A count made with 2000 asks for a recount after 2000.01 is saved,
        // but not after 2000.00.
        ScaledAppToast::show(self,
                             countedWithOther
                                 ? u"Starting cash saved — RECOUNT to use it for today's count"_s
                                 : u"Starting cash saved"_s,
                             ToastType::success);
        self->rebuildFigures();
    }
}

QCoro::Task<> CashReconciliationSection::addCashOut()
{
    if (m_adding)
        co_return;
    const std::optional<double> amount = parseAmount(m_cashOutAmount->text());
    // Unlike the starting cash, zero is refused: a cash-out of nothing would only add an empty
    // row.
    if (!amount || !(*amount > 0)) {
        ScaledAppToast::show(this, u"Enter a valid amount"_s, ToastType::error);
        co_return;
    }
    const QString reason = m_cashOutReason->text().trimmed();
    // Tested after trimming, so spaces alone are not a reason. The trimmed text is what gets
    // stored and logged.
    if (reason.isEmpty()) {
        ScaledAppToast::show(this, u"Enter what the cash was used for"_s, ToastType::error);
        co_return;
    }
    QPointer<CashReconciliationSection> self(this);
    CashOutService &entries = cashOuts();
    AuditLogService &log = audit();
    const QString who = actor();
    // No reason means that no approval is needed, and the block is skipped without a wait.
    // Otherwise the returned text is what the manager reads in the prompt, and nothing has been
    // stored yet if the PIN is refused.
    if (const std::optional<QString> why =
            CashOutService::approvalReason(*amount, settings().getSettings().cashOutPinThreshold)) {
        QCoro::Task<bool> asking = askManager(*why);
        const bool given = co_await std::move(asking);
        if (!given || !self)
            co_return;
    }
    // Set before storing, so that the entriesChanged handler stays quiet while the entry is
    // recorded.
    m_adding = true;
    m_add->setText(u"ADDING…"_s);
    m_add->setInteractive(false);
    try {
        entries.record(*amount, reason, who);
        log.record(AuditActionType::cashAdjustment, who,
                   u"Recorded cash-out of "_s + money(*amount) + u" for "_s + reason);
    } catch (...) {
        // The button and the flag belong to the section, so they are put back only if it still
        // exists. Without this a failed save would leave ADD blocked and later changes from other
        // tills ignored.
        if (self) {
            m_adding = false;
            m_add->setText(u"ADD"_s);
            m_add->setInteractive(true);
        }
        // Passed on to run, which shows the message. The typed amount and reason are still in
        // their fields, so the cashier can try again.
        throw;
    }
    if (!self)
        co_return;
    // Makes up for the signal ignored while m_adding was set. The fields are cleared only now,
    // when the entry is known to be stored.
    reloadCashOuts();
    m_cashOutAmount->clear();
    m_cashOutReason->clear();
    ScaledAppToast::show(this, u"Cash-out recorded"_s, ToastType::success);
    m_adding = false;
    m_add->setText(u"ADD"_s);
    m_add->setInteractive(true);
}

QCoro::Task<> CashReconciliationSection::deleteCashOut(CashOutEntry entry)
{
    // The entry arrives by value, so it stays valid during the approval even if the list is
    // reloaded and its row deleted in the meantime.
    QPointer<CashReconciliationSection> self(this);
    CashOutService &entries = cashOuts();
    const QString who = actor();
    // The service asks the PIN, reads the entry again and removes it only while it is stored.
    QCoro::Task<CashOutService::RemoveOutcome> removing =
        entries.removeWithApproval(entry.id, who, [self](QString reason) -> QCoro::Task<bool> {
            // With the section gone there is nothing to attach the prompt to, so the approval
            // counts as not given.
            if (!self)
                co_return false;
            QCoro::Task<bool> asking = self->askManager(std::move(reason));
            co_return co_await std::move(asking);
        });
    const CashOutService::RemoveOutcome outcome = co_await std::move(removing);
    // Refusal leaves the stored entries alone, so there is nothing to reload. Every other outcome
    // does reload, which also drops a row whose entry had already disappeared; only a removal made
    // here is announced.
    if (!self || outcome == CashOutService::RemoveOutcome::refused)
        co_return;
    reloadCashOuts();
    if (outcome == CashOutService::RemoveOutcome::removed)
        ScaledAppToast::show(this, u"Cash-out entry removed"_s, ToastType::success);
}

QCoro::Task<> CashReconciliationSection::saveCashOutThreshold()
{
    const QString text = m_threshold->text().trimmed();
    std::optional<double> amount;
    // Blank is a valid answer and means that approval is never required, so amount stays empty
    // from here on and the prompt, the log and the toast each choose their wording by it. Zero is
    // refused and not read as "off".
    if (!text.isEmpty()) {
        amount = parseAmount(text);
        if (!amount || !(*amount > 0)) {
            ScaledAppToast::show(this, u"Enter an amount above 0, or leave blank"_s,
                                 ToastType::error);
            co_return;
        }
    }
    QPointer<CashReconciliationSection> self(this);
    SettingsService &store = settings();
    AuditLogService &log = audit();
    const QString who = actor();
    QCoro::Task<bool> asking =
        askOwner(amount ? u"Enter the Owner PIN to set the cash-out approval threshold to "_s +
                              money(*amount)
                        : u"Enter the Owner PIN to remove the cash-out approval threshold"_s);
    const bool given = co_await std::move(asking);
    if (!given || !self)
        co_return;
    store.updateSettings([&](const AppSettings &s) {
        AppSettings::Changes changes;
        // Removing the threshold is requested through its own flag, which keeps "clear it" apart
        // from a change that does not mention the threshold.
        if (amount)
            changes.cashOutPinThreshold = *amount;
        else
            changes.clearCashOutPinThreshold = true;
        return s.copyWith(changes);
    });
    log.record(AuditActionType::cashAdjustment, who,
               amount ? u"Set cash-out threshold to "_s + money(*amount)
                      : u"Cleared cash-out threshold"_s);
    if (self)
        ScaledAppToast::show(self,
                             amount ? u"Cash-outs above "_s + money(*amount) +
                                          u" now need manager approval"_s
                                    : u"Cash-out approval threshold cleared"_s,
                             ToastType::success);
}

QCoro::Task<> CashReconciliationSection::submitCount()
{
    // The button and Enter in either field all lead here, so a second start is dropped while a
    // count is being stored.
    if (m_submitting)
        co_return;
    const std::optional<double> amount = parseAmount(m_countField->text());
    // Zero is a real result, an empty drawer, and is accepted. Blank is not taken as zero, so the
    // cashier has to type it.
    if (!amount || *amount < 0) {
        ScaledAppToast::show(this, u"Enter the amount counted in the drawer"_s, ToastType::error);
        co_return;
    }
    // Also silences the countsChanged handler until the new record has been taken over below.
    m_submitting = true;
    m_submit->setText(u"SUBMITTING…"_s);
    m_submit->setInteractive(false);
    CashReconciliationRecord record;
    try {
        record = counts().submitCount(actor(), m_noteField->text(), *amount);
    } catch (...) {
        // Restores the form for another try. The fields are cleared only after success, so the
        // typed count and note survive, and an open recount stays open.
        m_submitting = false;
        m_submit->setText(u"SUBMIT COUNT"_s);
        m_submit->setInteractive(true);
        throw;
    }
    m_today = record;
    // Uses the day the record was stored under and does not ask for the current one, so the
    // restaurant's total belongs to the same day as the count just made.
    m_restaurant = counts().restaurantCash(record.businessDayKey);
    m_history = counts().getHistory();
    // Has to come before rebuild: rebuildCountBlock would otherwise keep the form open instead of
    // showing the result and passing the keyboard to RECOUNT.
    m_recounting = false;
    m_countField->clear();
    m_noteField->clear();
    rebuild();
    // A short drawer is shown as an error and one with too much as a warning, the same grading as
    // the badge colours in toneOf.
    ScaledAppToast::show(this, CashDifference::toastText(record.difference()),
                         record.isMatch()   ? ToastType::success
                         : record.isShort() ? ToastType::error
                                            : ToastType::warning);
    m_submitting = false;
    m_submit->setText(u"SUBMIT COUNT"_s);
    m_submit->setInteractive(true);
}

QCoro::Task<> CashReconciliationSection::refresh()
{
    // One refresh at a time. The button ignores presses while busy, and this test also covers
    // calls that do not come through it.
    if (m_refreshing)
        co_return;
    m_refreshing = true;
    m_refresh->setBusy(true);
    // Two separate waits follow, and the section may be closed during either, so the pointer is
    // tested after each one before a member is touched again.
    QPointer<CashReconciliationSection> self(this);
    QCoro::Task<int> pulling = counts().pullFromCloud(seams().fetch);
    co_await std::move(pulling);
    if (!self)
        co_return;
    // The other tills' cash-outs of the day, for what did not arrive while apart.
    QCoro::Task<int> pullingCashOuts = counts().pullDayCashOuts();
    co_await std::move(pullingCashOuts);
    if (!self)
        co_return;
    // Runs once, after both pulls, so the screen is rebuilt from counts and cash-outs that were
    // brought up to date together.
    load();
    m_refreshing = false;
    m_refresh->setBusy(false);
}
