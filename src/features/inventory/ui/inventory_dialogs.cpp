/*
 * Draws the three modal panels an inventory tile leads to and reads the typed answers back. Each
 * panel has a static show() that builds it over the context's window, awaits showModal() and turns
 * the returned QVariant into a typed result, or nothing when the panel closed without a value. The
 * detail panel sends its action as an int; the two forms send a QVariantMap whose string keys have
 * to match between the closing method and show(). No stock is changed here: the caller receives
 * the answer and acts on it.
 */
#include "features/inventory/ui/inventory_dialogs.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/widgets/themed_label.h"
#include "features/inventory/ui/back_office_kit.h"
#include "features/inventory/ui/inventory_section.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace BackOffice;

namespace {

// The offsets in paintEvent() are laid out for this height: the first text row takes 5 to 25, the
// meta row 24 to 42 and the hairline sits at 45. A smaller value makes neighbouring movements
// overlap.
constexpr int HistoryRowHeight = 46;
// With 46 per row this shows four whole movements and part of a fifth before the list scrolls.
constexpr int HistoryMaxHeight = 220;

// The movement lines, painted: reason and delta on the first row, the meta line under it.
class HistoryList final : public QWidget
{
public:
    // The dialog creates this list from its own constructor, which works because m_movements is
    // already filled by the initialiser list at that point. The height is worked out once, so
    // three movements give 138, and it relies on the movements staying as they were when the
    // dialog opened.
    HistoryList(const ItemDetailDialog *dialog, QWidget *parent) : QWidget(parent), m_dialog(dialog)
    {
        setObjectName(u"itemHistory"_s);
        setAccessibleName(u"History"_s);
        setFixedHeight(HistoryRowHeight * dialog->historyCount());
    }

protected:
    // Asks the dialog for the texts of each row at paint time and keeps no copy of them.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        const auto &c = colors();
        const QRect dirty = event->rect();
        const QFont reasonFont = uiFont(12.5, 600);
        const QFont deltaFont = monoFont(12.5, 700);
        const QFont metaFont = uiFont(11);
        for (int i = 0; i < m_dialog->historyCount(); ++i) {
            const int top = i * HistoryRowHeight;
            // Rows outside the repainted strip are skipped before their texts are built. For a
            // strip from 100 to 150, rows 0 and 1 end at 46 and 92 and are passed over, rows 2 and
            // 3 are drawn, and row 4 starts at 184 and is passed over.
            if (top > dirty.bottom() || top + HistoryRowHeight < dirty.top())
                continue;
            const QStringList line = m_dialog->historyLine(i);
            // The delta is measured first because the reason gets what is left. In a 400 wide list
            // with a delta width of 40, the reason is cut with an ellipsis at 352, which keeps 8
            // clear between the two.
            const int deltaWidth = QFontMetrics(deltaFont).horizontalAdvance(line[1]) + 4;
            p.setFont(deltaFont);
            p.setPen(ItemDetailDialog::deltaColor(m_dialog->movement(i)));
            p.drawText(QRect(width() - deltaWidth, top + 5, deltaWidth, 20),
                       Qt::AlignRight | Qt::AlignVCenter, line[1]);
            p.setFont(reasonFont);
            p.setPen(c.ink);
            p.drawText(QRect(0, top + 5, width() - deltaWidth - 8, 20), Qt::AlignVCenter,
                       QFontMetrics(reasonFont)
                           .elidedText(line[0], Qt::ElideRight, width() - deltaWidth - 8));
            p.setFont(metaFont);
            p.setPen(c.inkMuted);
            p.drawText(QRect(0, top + 24, width(), 18), Qt::AlignVCenter,
                       QFontMetrics(metaFont).elidedText(line[2], Qt::ElideRight, width()));
            // The hairline separates movements, so the last row goes without one.
            if (i + 1 < m_dialog->historyCount())
                p.fillRect(QRect(0, top + HistoryRowHeight - 1, width(), 1), c.paperHairline);
        }
    }

private:
    // Borrowed: the dialog is an ancestor of this widget, and its movements are read on every
    // paint.
    const ItemDetailDialog *m_dialog;
};

// The digits hint affects on-screen keyboards and does not stop letters typed on a physical one,
// so the text still has to go through parseCount() before use.
QLineEdit *countField(const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    return field;
}

ThemedLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, &AppSemanticColors::inkMuted, parent);
    label->setTextStyle(11.5, 600);
    return label;
}

// Takes the wanted width in place of the natural one, keeps the natural height, and caps both by
// the room. A natural 500 x 600 with a wanted width of 440 in a room of 400 x 500 becomes 400 x
// 500.
QSize fixedWidth(const QSize &natural, const QSize &room, int width)
{
    return QSize(std::min(width, room.width()), std::min(natural.height(), room.height()));
}

} // namespace

// toInt() reports failure for empty text, letters, fractions and numbers too large for an int, so
// those give nothing, as does a negative number. " 12 " gives 12, "0" gives 0, "3.5" and "-1" give
// nothing. Zero is a valid answer, so callers must test the optional and not the number.
std::optional<int> parseCount(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// --- ItemDetailDialog -------------------------------------------------------------------------

QColor ItemDetailDialog::deltaColor(const StockMovement &movement)
{
    // Restocks and reversals are coloured by their reason, whatever the sign of the delta. The
    // remaining reasons leave the switch and are coloured by sign.
    const auto &c = colors();
    switch (movement.reason) {
    case StockChangeReason::restock:
    case StockChangeReason::initialStock:
        return c.success;
    case StockChangeReason::voidReversal:
    case StockChangeReason::refundReversal:
        return c.info;
    case StockChangeReason::sale:
    case StockChangeReason::recount:
    case StockChangeReason::manualEdit:
        break;
    }
    // A recount of +3 is shown as a gain, while a sale of -2 or a recount that changed nothing
    // stays muted.
    return movement.delta > 0 ? c.success : c.inkMuted;
}

// QString::number() writes the minus itself, so a sign is added for positive numbers alone.
QString ItemDetailDialog::deltaText(int delta)
{
    return delta > 0 ? u"+"_s + QString::number(delta) : QString::number(delta);
}

// The date words are relative to the passed time, not to the system clock, so all lines of one
// dialog agree with each other. A note that is absent or empty adds nothing, not even the dash.
QString ItemDetailDialog::historyMeta(const StockMovement &movement, const QDateTime &now)
{
    QString meta =
        InventorySection::relativeDate(movement.timestamp, now) + u" · "_s + movement.actorName;
    if (movement.note && !movement.note->isEmpty())
        meta += u" — \""_s + *movement.note + u"\""_s;
    return meta;
}

// HistoryList::paintEvent() reads these by position, 0 for the reason, 1 for the delta and 2 for
// the meta line, so the order and the number of entries must stay. The row has to be below
// historyCount().
QStringList ItemDetailDialog::historyLine(int row) const
{
    const StockMovement &m = m_movements.at(row);
    return {reasonLabel(m.reason, m.orderId), deltaText(m.delta), historyMeta(m, m_now)};
}

// Lays out one of two bodies, chosen by trackInventory. The untracked one returns early, so the
// stock row and the history exist for a tracked product alone.
ItemDetailDialog::ItemDetailDialog(const Product &product, const QList<StockMovement> &movements,
                                   const QDateTime &now, QWidget *parent)
    : KavrelDialogShell(product.name, parent), m_movements(movements), m_now(now)
{
    setObjectName(u"itemDetailDialog"_s);

    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(22, 18, 22, 20);
    column->setSpacing(10);
    auto *category =
        new ThemedLabel(product.category.toUpper(), &AppSemanticColors::inkMuted, body());
    category->setObjectName(u"itemCategory"_s);
    category->setTextStyle(11, 700, 1.2);
    column->addWidget(category);

    // Each action button closes the dialog with its enum value as an int, which show() casts back.
    // The label doubles as the object name, so rewording a button also changes the name it is
    // found by.
    const auto button = [this](const QString &label, int style, Action action) {
        auto *b = new FlatDialogButton(label, style, body());
        b->setObjectName(label);
        connect(b, &QAbstractButton::clicked, this, [this, action] { closeWith(int(action)); });
        return b;
    };
    // Made before the branch because both layouts place it. It closes without a value, which
    // show() reports as nothing and the caller takes as "do no more".
    auto *close = new FlatDialogButton(u"Close"_s, FlatDialogButton::Outlined, body());
    close->setObjectName(u"Close"_s);
    connect(close, &QAbstractButton::clicked, this, [this] { closeWithoutValue(); });

    if (!product.trackInventory) {
        auto *off = new ThemedLabel(
            u"Tracking is off for this item — its stock count and low-stock alerts won't show "
            "up here until you start tracking it."_s,
            &AppSemanticColors::ink, body());
        off->setObjectName(u"trackingOff"_s);
        off->setTextStyle(12.5, 400);
        off->setWordWrap(true);
        column->addWidget(off);
        column->addSpacing(6);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(close);
        row->addWidget(button(u"Start Tracking"_s, FlatDialogButton::Primary, Action::track));
        column->addLayout(row);
        return;
    }

    auto *alert =
        new ThemedLabel(u"Low-stock alert at "_s + QString::number(product.lowStockThreshold),
                        &AppSemanticColors::inkMuted, body());
    alert->setObjectName(u"itemAlert"_s);
    alert->setTextStyle(12, 500);
    column->addWidget(alert);

    auto *stockRow = new QHBoxLayout;
    stockRow->setSpacing(8);
    // The same status rule as on the tile, so the number here and the tile's badge agree. With an
    // alert level of 10, a stock of 0 is in the error colour, 4 in the warning colour and 10 in
    // plain ink.
    const StockStatus status = InventoryLook::statusOf(product);
    auto *quantity = new ThemedLabel(QString::number(product.stockQuantity),
                                     status == StockStatus::outOfStock ? &AppSemanticColors::error
                                     : status == StockStatus::lowStock ? &AppSemanticColors::warning
                                                                       : &AppSemanticColors::ink,
                                     body());
    quantity->setObjectName(u"itemStock"_s);
    quantity->setFont(monoFont(34, 700));
    stockRow->addWidget(quantity, 0, Qt::AlignBottom);
    // A unit of " kg " reads "kg in stock"; one that is empty or all spaces reads just "in stock".
    const QString unit = product.unit.trimmed();
    auto *unitLabel = new ThemedLabel(unit.isEmpty() ? u"in stock"_s : unit + u" in stock"_s,
                                      &AppSemanticColors::inkMuted, body());
    unitLabel->setObjectName(u"itemUnit"_s);
    unitLabel->setTextStyle(13, 500);
    stockRow->addWidget(unitLabel, 0, Qt::AlignBottom);
    stockRow->addStretch(1);
    stockRow->addWidget(button(u"Recount"_s, FlatDialogButton::Outlined, Action::recount));
    stockRow->addWidget(button(u"Restock"_s, FlatDialogButton::Primary, Action::restock));
    column->addLayout(stockRow);

    auto *rule = new QWidget(body());
    rule->setFixedHeight(1);
    // A plain QWidget paints its Window colour when this flag is on; without it the palette change
    // below would not show and the rule would be invisible.
    rule->setAutoFillBackground(true);
    QPalette pal = rule->palette();
    pal.setColor(QPalette::Window, colors().paperHairline);
    rule->setPalette(pal);
    column->addSpacing(4);
    column->addWidget(rule);

    auto *heading = new ThemedLabel(u"HISTORY"_s, &AppSemanticColors::inkMuted, body());
    heading->setTextStyle(11, 700, 1.2);
    column->addWidget(heading);
    // An empty list would have a height of zero and leave the heading with nothing under it, so a
    // line of text stands in.
    if (m_movements.isEmpty()) {
        auto *none = new ThemedLabel(u"No history yet"_s, &AppSemanticColors::inkMuted, body());
        none->setObjectName(u"noHistory"_s);
        none->setTextStyle(12.5, 400);
        column->addWidget(none);
    } else {
        auto *scroll = new QScrollArea(body());
        scroll->setObjectName(u"itemHistoryScroll"_s);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
        scroll->viewport()->setAutoFillBackground(false);
        auto *list = new HistoryList(this, scroll);
        scroll->setWidget(list);
        // Must come after setWidget(), which switches the background fill on for the widget it
        // takes over. Moved before it, the list would paint a block over the dialog's own surface.
        list->setAutoFillBackground(false);
        // The list's fixed height is set in its constructor and can be used here before any layout
        // has run. Two movements give 92; six would need 276 and are held at 220, with the rest
        // reached by scrolling.
        scroll->setFixedHeight(std::min(HistoryMaxHeight, list->height()));
        column->addWidget(scroll);
    }
    column->addSpacing(4);
    column->addWidget(close, 0, Qt::AlignRight);
}

QSize ItemDetailDialog::panelSize(const QSize &room) const
{
    return fixedWidth(KavrelDialogShell::panelSize(room), room, 440);
}

// The product and the movements are taken by value because the coroutine goes on after the
// caller's expression has ended.
QCoro::Task<std::optional<ItemDetailDialog::Action>>
ItemDetailDialog::show(QWidget *context, Product product, QList<StockMovement> movements,
                       QDateTime now)
{
    auto *dialog =
        new ItemDetailDialog(product, movements, now, context ? context->window() : nullptr);
    const std::optional<QVariant> value = co_await dialog->showModal(context);
    if (!value)
        co_return std::nullopt;
    // The reverse of the int cast in the button handler. Action::restock is 0, so it is the
    // optional above, not the number, that tells an answer from a closed dialog.
    co_return Action(value->toInt());
}

// --- StockActionDialog ------------------------------------------------------------------------

StockActionDialog::StockActionDialog(StockActionMode mode, const Product &product, QWidget *parent)
    : KavrelDialogShell(mode == StockActionMode::restock ? u"Restock"_s : u"Recount"_s, parent)
{
    // The mode changes the title, the caption and the starting text but is not part of the answer.
    // The caller has to remember which one it asked for, since the same number means an amount
    // received for a restock and the whole count for a recount.
    setObjectName(u"stockActionDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(8);
    auto *name = new ThemedLabel(product.name, &AppSemanticColors::ink, body());
    name->setObjectName(u"stockActionProduct"_s);
    name->setTextStyle(14, 700);
    column->addWidget(name);
    column->addSpacing(4);
    const bool restock = mode == StockActionMode::restock;
    column->addWidget(caption(restock ? u"Quantity received"_s : u"Actual count"_s, body()));
    m_quantity = countField(QString(), body());
    m_quantity->setObjectName(u"quantity"_s);
    m_quantity->setAccessibleName(restock ? u"Quantity received"_s : u"Actual count"_s);
    // A restock starts blank, so saving it takes a typed number; a recount can be confirmed as it
    // stands.
    if (!restock)
        m_quantity->setText(QString::number(product.stockQuantity));
    column->addWidget(m_quantity);
    column->addWidget(caption(u"Note (optional)"_s, body()));
    m_note = new QLineEdit(body());
    m_note->setObjectName(u"note"_s);
    m_note->setAccessibleName(u"Note (optional)"_s);
    column->addWidget(m_note);
    column->addSpacing(8);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Outlined, body());
    m_cancel->setObjectName(u"Cancel"_s);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { closeWithoutValue(); });
    m_save = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary, body());
    m_save->setObjectName(u"Save"_s);
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    // Return in either field takes the same path as the button, so the check on the quantity
    // applies there too.
    connect(m_quantity, &QLineEdit::returnPressed, this, [this] { save(); });
    connect(m_note, &QLineEdit::returnPressed, this, [this] { save(); });
    row->addWidget(m_cancel);
    row->addWidget(m_save);
    column->addLayout(row);
}

// Collects the two fields and closes with them. A quantity that parseCount() turns down returns
// before closeWith(), so the awaiting show() stays suspended and the typed text is kept.
void StockActionDialog::save()
{
    const std::optional<int> quantity = parseCount(m_quantity->text());
    if (!quantity)
        return;
    const QString note = m_note->text().trimmed();
    QVariantMap answer{{u"quantity"_s, *quantity}};
    // A blank note is left out of the map altogether; show() takes the missing key to mean that
    // there is no note.
    if (!note.isEmpty())
        answer.insert(u"note"_s, note);
    closeWith(answer);
}

QSize StockActionDialog::panelSize(const QSize &room) const
{
    return fixedWidth(KavrelDialogShell::panelSize(room), room, Width);
}

// The selection lets typing replace the prefilled count: with 24 in the field, typing 30 gives 30
// and not 2430 or 3024.
void StockActionDialog::showEvent(QShowEvent *event)
{
    KavrelDialogShell::showEvent(event);
    m_quantity->setFocus();
    m_quantity->selectAll();
}

QCoro::Task<std::optional<StockActionResult>>
StockActionDialog::show(QWidget *context, StockActionMode mode, Product product)
{
    auto *dialog = new StockActionDialog(mode, product, context ? context->window() : nullptr);
    const std::optional<QVariant> value = co_await dialog->showModal(context);
    if (!value)
        co_return std::nullopt;
    const QVariantMap map = value->toMap();
    StockActionResult result;
    result.quantity = map.value(u"quantity"_s).toInt();
    // Tested with contains() because value() on a missing key would give an empty string, which is
    // not the same as an absent note.
    if (map.contains(u"note"_s))
        result.note = map.value(u"note"_s).toString();
    co_return result;
}

// --- EnableTrackingDialog ---------------------------------------------------------------------

EnableTrackingDialog::EnableTrackingDialog(const Product &product, QWidget *parent)
    : KavrelDialogShell(u"Track Inventory"_s, parent)
{
    // The opening stock has no starting text, so a number must be entered on purpose, while the
    // alert level comes ready to use.
    setObjectName(u"enableTrackingDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(8);
    auto *name = new ThemedLabel(product.name, &AppSemanticColors::ink, body());
    name->setTextStyle(14, 700);
    column->addWidget(name);
    column->addSpacing(4);
    column->addWidget(caption(u"Opening stock quantity"_s, body()));
    m_opening = countField(QString(), body());
    m_opening->setObjectName(u"openingStock"_s);
    m_opening->setAccessibleName(u"Opening stock quantity"_s);
    column->addWidget(m_opening);
    column->addWidget(caption(u"Low stock alert at"_s, body()));
    m_threshold = countField(QString(), body());
    m_threshold->setObjectName(u"lowStockAlert"_s);
    m_threshold->setAccessibleName(u"Low stock alert at"_s);
    // The same 10 is the fallback in start() and the default in TrackingResult; change the three
    // together.
    m_threshold->setText(u"10"_s);
    column->addWidget(m_threshold);
    column->addSpacing(8);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Outlined, body());
    cancel->setObjectName(u"Cancel"_s);
    connect(cancel, &QAbstractButton::clicked, this, [this] { closeWithoutValue(); });
    m_start = new FlatDialogButton(u"Start Tracking"_s, FlatDialogButton::Primary, body());
    m_start->setObjectName(u"Start Tracking"_s);
    connect(m_start, &QAbstractButton::clicked, this, [this] { start(); });
    row->addWidget(cancel);
    row->addWidget(m_start);
    column->addLayout(row);
}

// The two fields are checked differently. A bad opening stock keeps the dialog open, while a bad
// alert level is replaced: "25" with "abc" answers 25 and 10. An alert level of "0" is a valid
// number and is kept as 0.
void EnableTrackingDialog::start()
{
    const std::optional<int> opening = parseCount(m_opening->text());
    if (!opening)
        return;
    closeWith(QVariantMap{{u"opening"_s, *opening},
                          {u"threshold"_s, parseCount(m_threshold->text()).value_or(10)}});
}

QSize EnableTrackingDialog::panelSize(const QSize &room) const
{
    return fixedWidth(KavrelDialogShell::panelSize(room), room, Width);
}

void EnableTrackingDialog::showEvent(QShowEvent *event)
{
    KavrelDialogShell::showEvent(event);
    m_opening->setFocus();
}

QCoro::Task<std::optional<TrackingResult>> EnableTrackingDialog::show(QWidget *context,
                                                                      Product product)
{
    auto *dialog = new EnableTrackingDialog(product, context ? context->window() : nullptr);
    const std::optional<QVariant> value = co_await dialog->showModal(context);
    if (!value)
        co_return std::nullopt;
    const QVariantMap map = value->toMap();
    // Filled by position, opening stock first. Both members are ints, so swapping them would still
    // compile.
    co_return TrackingResult{map.value(u"opening"_s).toInt(), map.value(u"threshold"_s).toInt()};
}
