/*
 * Builds the sheet for one past order and runs what can be done to it: refund, void, dropping the
 * service charge, printing and sharing. buildContent() draws the invoice from m_record, and
 * rebuild() swaps in a fresh copy when the service charge switch moves. The flows at the end are
 * coroutines: each asks through a dialog, some also ask for a manager's PIN, then they call the
 * PastOrderService and close the sheet or show a toast according to the outcome. Because the sheet
 * can be destroyed while a dialog is open, the flows hold a QPointer to it and test that after
 * waiting.
 */
#include "features/history/ui/order_details_sheet.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/money.h"
#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/theme_role.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/themed_label.h"
#include "features/bill_arithmetic/billing_calculator.h"
#include "features/bill_arithmetic/line_refund.h"
#include "features/history/settled_twice_notice.h"
#include "features/printing/pdf_receipt_service.h"
#include "features/printing/ui/widget_print_context.h"
#include "features/settings/settings_service.h"
#include "features/staff/ui/pin_dialogs.h"
#include "features/support/ui/whatsapp_phone_prompt_dialog.h"
#include "features/support/whatsapp_share_service.h"
#include "models/discount_info.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using PastOrderFormat::formatCurrency;

namespace {

// iconLabel() turns an icon's code point into one QChar, so a glyph added here has to fit in 16
// bits.
constexpr AppIcon removeCircleIcon{0xe15c, true};
constexpr AppIcon quoteIcon{0xe244};
constexpr AppIcon chatIcon{0xe0b7};
constexpr AppIcon refundIcon{0xeb70};
constexpr AppIcon hourglassIcon{0xe88b};
constexpr AppIcon noteIcon{0xe06f};

// The dependencies that show() gives to the sheets it opens. Being a function-local static, they
// are built at first use, so setDependencies() can be called early without depending on the order
// in which static objects are set up.
OrderDetailsSheet::Dependencies &sharedDeps()
{
    static OrderDetailsSheet::Dependencies deps;
    return deps;
}

// Writes a colour with its own opacity for a style sheet, because QColor::name() gives "#rrggbb"
// without any alpha. The alpha is a fraction from 0 to 1: a tint of 0.16 ends up as the last
// number in "rgba(r, g, b, 0.16)".
QString rgba(const QColor &c, double alpha)
{
    return u"rgba(%1, %2, %3, %4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// A label of data text in a palette role, size and weight.
ThemedLabel *text(const QString &value, QWidget *parent,
                  ThemedLabel::ColorRole role = &AppSemanticColors::textPrimary, double size = 12.6,
                  int weight = QFont::Normal)
{
    auto *label = new ThemedLabel(value, role, parent);
    // Names, notes and reasons from an order pass through here. Plain text keeps a value such as
    // "<b>Ann</b>" from being read as markup, which QLabel's automatic detection would otherwise
    // do.
    label->setTextFormat(Qt::PlainText);
    label->setTextStyle(size, weight);
    return label;
}

// A bordered frame for one block of the sheet. The style is tied to the object name because QLabel
// is itself a QFrame: a bare QFrame selector would give every label inside the card a border as
// well. The colours are read when the card is made, so a card keeps them until its block is built
// again.
QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(u"sheetCard"_s);
    const auto &c = AppThemeContext::semanticColors();
    frame->setStyleSheet(u"QFrame#sheetCard { background: %1; border: 1px solid %2; "
                         "border-radius: 10px; }"_s
                             .arg(c.surface.name(), c.border.name()));
    return frame;
}

// A separator one pixel high, made from a plain frame whose background is the border colour.
QFrame *rule(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(u"background: %1; border: none;"_s.arg(
        AppThemeContext::semanticColors().border.name()));
    return line;
}

// The title is put in upper case in the label's own text, so shownTexts() reports "ORDER ITEMS"
// for a header asked for as "Order Items".
QLabel *sectionHeader(const QString &title, QWidget *parent)
{
    auto *label = text(title.toUpper(), parent, &AppSemanticColors::textSecondary, 11.5,
                       QFont::Bold);
    return label;
}

// A small rounded badge: the text in the full colour over the same colour at 16 % opacity. Every
// pill gets the name "statusPill", so a caller that has to find a particular one renames it, as
// the items badge does.
QLabel *pill(const QString &value, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(u"statusPill"_s);
    QFont f(AppThemeContext::theme().fontFamily);
    f.setPixelSize(11);
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(f);
    label->setStyleSheet(u"color: %1; background: %2; border-radius: 6px; padding: 3px 9px;"_s
                             .arg(colour.name(), rgba(colour, 0.16)));
    return label;
}

// Shows an icon as a one-character label in the icon font. The glyph is therefore part of the
// label's text and turns up in shownTexts(). The width is fixed a little above the glyph size so
// that text beside it starts at the same place in each row.
QLabel *iconLabel(AppIcon icon, const QColor &colour, int size, QWidget *parent)
{
    auto *label = new QLabel(QString(QChar(icon.codepoint)), parent);
    label->setFont(AppIcons::font(icon, size));
    label->setStyleSheet(u"color: %1;"_s.arg(colour.name()));
    label->setFixedWidth(size + 4);
    return label;
}

// Paints the icon at twice the asked size and marks the pixmap with a device pixel ratio of 2, so
// it stays sharp on dense screens. Size 16 makes a 32 by 32 pixmap, while the painter still works
// in 16 by 16 logical units.
QIcon iconOf(AppIcon icon, const QColor &colour, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    AppIcons::paint(painter, icon, QRectF(0, 0, size, size), size, colour);
    return QIcon(pixmap);
}

// "₹0.00" for nothing, else the amount's absolute value.
QString deduction(double amount)
{
    // The "- " goes in front even when the amount is nothing, and the amount's own sign is
    // dropped, so 12.5 and -12.5 read the same. Whether a row counts as a deduction is for the
    // caller to decide.
    return u"- "_s + formatCurrency(std::abs(amount) < 0.005 ? 0.0 : std::abs(amount));
}

// Formats a refund's time as day/month/year with a twelve-hour clock. Hours 0 and 12 both leave a
// remainder of 0 and must read 12: 00:07 gives "12:07 AM", 12:30 gives "12:30 PM" and 13:05 gives
// "1:05 PM". Minutes are padded to two digits, the other numbers are not.
QString refundTime(const QDateTime &t)
{
    const int hour = t.time().hour();
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return u"%1/%2/%3, %4:%5 %6"_s.arg(t.date().day())
        .arg(t.date().month())
        .arg(t.date().year())
        .arg(twelve)
        .arg(t.time().minute(), 2, 10, QChar(u'0'))
        .arg(hour < 12 ? u"AM"_s : u"PM"_s);
}

QString lineDescription(const OrderRecordItem &line)
{
    return PastOrderFormat::lineDescription(line);
}

// --- confirmation --------------------------------------------------------------------------------

// The sheet's small confirmation: an icon in a tinted square, the question and its explanation
// (centred), optional extra content, then "Cancel" and the confirming button. Answers true for
// the confirm button and false for "Cancel"; closing it answers nothing.
class ConfirmDialog final : public QWidget
{
public:
    // The optional body is a widget the caller made without a parent; the dialog adopts it here,
    // so it is destroyed along with the dialog. A caller that needs the body's value after the
    // dialog closes has to keep that value elsewhere, as voidOrder() does with its reason.
    ConfirmDialog(AppIcon icon, const QColor &accent, const QString &title,
                  const QString &message, const QString &confirmLabel, QWidget *body = nullptr)
    {
        setObjectName(u"confirmDialog"_s);
        setMinimumWidth(420);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 20);
        column->setSpacing(10);
        auto *square = iconLabel(icon, accent, 28, this);
        // Overrides the narrower width that iconLabel() fixed, and the next style sheet replaces
        // the one it set, which is why the colour is given again there.
        square->setFixedSize(52, 52);
        square->setAlignment(Qt::AlignCenter);
        square->setStyleSheet(u"color: %1; background: %2; border-radius: 12px;"_s.arg(
            accent.name(), rgba(accent, 0.14)));
        column->addWidget(square, 0, Qt::AlignHCenter);
        auto *heading = text(title, this, &AppSemanticColors::textPrimary, 16, QFont::Bold);
        heading->setAlignment(Qt::AlignCenter);
        auto *explanation = text(message, this, &AppSemanticColors::textSecondary, 12.6);
        explanation->setAlignment(Qt::AlignCenter);
        explanation->setWordWrap(true);
        column->addWidget(heading);
        column->addWidget(explanation);
        if (body) {
            body->setParent(this);
            column->addWidget(body);
        }
        auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Outlined, this);
        auto *confirm = new FlatDialogButton(confirmLabel, FlatDialogButton::Primary, this);
        cancel->setObjectName(u"confirmCancel"_s);
        confirm->setObjectName(u"confirmAccept"_s);
        // The label decides whether the button gets the destructive look, so changing the words of
        // a confirm button can also change how it is drawn.
        if (DestructiveAction::isDestructiveLabel(confirmLabel))
            DestructiveAction::mark(confirm);
        connect(cancel, &QAbstractButton::clicked, this, [this] { answer(false); });
        connect(confirm, &QAbstractButton::clicked, this, [this] { answer(true); });
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(cancel, 1);
        buttons->addWidget(confirm, 1);
        column->addSpacing(6);
        column->addLayout(buttons);
    }

private:
    // Hands the answer to the shell around this widget, which ends the wait in the flow that
    // opened the dialog. Outside a shell the click has no effect.
    void answer(bool value)
    {
        if (auto *shell = KavrelDialogShell::of(this))
            shell->closeWith(value);
    }
};

// --- refund dialog -------------------------------------------------------------------------------

// "Issue Refund": the mode, the lines (by items), the method, a mandatory reason and the amount.
class RefundDialog final : public QWidget
{
public:
    // maxRefundable is what is still left of the bill, worked out by openRefundDialog() from the
    // final total less the earlier refunds. It is the amount of a full refund and the ceiling of a
    // partial one. The record is copied, so the dialog does not depend on the sheet staying alive.
    RefundDialog(const OrderRecord &record, double maxRefundable)
        : m_record(record), m_maxRefundable(maxRefundable)
    {
        setObjectName(u"refundDialog"_s);
        setMinimumWidth(480);
        const auto &c = AppThemeContext::semanticColors();
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(22, 18, 22, 18);
        column->setSpacing(10);

        // Earlier refunds are listed first, so that whoever issues another one sees what has
        // already gone back, by which method and by whom. A refund without a description reads
        // "Refund", and one without a name is put down to "Manager".
        if (record.isRefunded()) {
            auto *notice = new QFrame(this);
            notice->setObjectName(u"refundNotice"_s);
            notice->setStyleSheet(u"QFrame#refundNotice { background: %1; border-radius: 8px; }"_s
                                      .arg(rgba(c.warning, 0.12)));
            auto *box = new QVBoxLayout(notice);
            box->setContentsMargins(12, 10, 12, 10);
            box->setSpacing(4);
            auto *head = new QHBoxLayout;
            head->addWidget(iconLabel(AppIcons::infoOutline, c.warning, 16, notice));
            head->addWidget(text(record.isFullyRefunded()
                                     ? u"This order has already been fully refunded"_s
                                     : Money::format(record.totalRefunded()) +
                                           u" already refunded on this order"_s,
                                 notice, &AppSemanticColors::warning, 12.6, QFont::DemiBold),
                            1);
            box->addLayout(head);
            for (const RefundEntry &r : record.refunds) {
                box->addWidget(text(Money::format(r.amount) + u" — "_s +
                                        r.itemsDescription.value_or(u"Refund"_s) + u" · "_s +
                                        paymentMethodLabel(r.method),
                                    notice, &AppSemanticColors::textPrimary, 12));
                box->addWidget(text(u"by "_s +
                                        (r.refundedBy.isEmpty() ? u"Manager"_s : r.refundedBy) +
                                        u" · "_s + refundTime(r.refundedAt),
                                    notice, &AppSemanticColors::textSecondary, 11));
            }
            column->addWidget(notice);
        }

        auto *modes = new QHBoxLayout;
        m_full = chip(u"Full Refund"_s, u"modeFull"_s);
        m_partial = chip(u"Partial (Items)"_s, u"modePartial"_s);
        modes->addWidget(m_full, 1);
        modes->addWidget(m_partial, 1);
        column->addLayout(modes);
        connect(m_full, &QPushButton::clicked, this, [this] { setMode(true); });
        connect(m_partial, &QPushButton::clicked, this, [this] { setMode(false); });

        m_lines = new QTreeWidget(this);
        m_lines->setObjectName(u"refundLines"_s);
        m_lines->setAccessibleName(u"Items to refund"_s);
        m_lines->setColumnCount(2);
        m_lines->setHeaderHidden(true);
        m_lines->setRootIsDecorated(false);
        m_lines->setMaximumHeight(190);
        // These are the stored lines, not the merged rows per dish that the sheet shows. A row's
        // position in the list equals the line's index in the record, and that index is what
        // LineRefund and the refund request work with, so the rows must not be sorted or filtered.
        const QList<OrderRecordItem> items = record.items.value_or(QList<OrderRecordItem>{});
        for (qsizetype i = 0; i < items.size(); ++i) {
            auto *row = new QTreeWidgetItem(m_lines);
            row->setText(0, lineDescription(items.at(i)));
            // What the guest paid for the line, which is what ticking it gives back.
            row->setText(1, Money::format(LineRefund::amountOf(record, {int(i)})));
            row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            row->setCheckState(0, Qt::Unchecked);
        }
        m_lines->header()->setStretchLastSection(false);
        m_lines->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        m_lines->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        // Connected after the rows are filled, because setting a row's text or tick also emits
        // itemChanged. Fired earlier, the handler would reach refresh() while the amount and error
        // labels do not exist yet.
        connect(m_lines, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
            const int index = m_lines->indexOfTopLevelItem(item);
            const bool ticked = item->checkState(0) == Qt::Checked;
            announceTick(index);
            // The signal reports any change to an item, not just its tick, so the index is added
            // once at most. A duplicate would name the line twice in the description and in the
            // request.
            if (ticked && !m_selected.contains(index))
                m_selected.append(index);
            else if (!ticked)
                m_selected.removeAll(index);
            // A changed selection makes the last complaint out of date, so it goes before the
            // amount is worked out again.
            m_error.clear();
            refresh();
        });
        // A click anywhere on a row ticks it; a click on the tick box has ticked it already.
        connect(m_lines, &QTreeWidget::itemPressed, this,
                [this](QTreeWidgetItem *item, int) { m_pressedState = item->checkState(0); });
        // The view toggles a tick box before it emits itemClicked, so comparing with the state
        // noted at the press tells the two cases apart. Pressed unticked and now ticked: the box
        // itself was hit, and toggling again would undo it. Still unticked: the click fell
        // elsewhere on the row, so it is ticked here.
        connect(m_lines, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int) {
            if (item->checkState(0) == m_pressedState)
                item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked
                                                                          : Qt::Checked);
        });
        column->addWidget(m_lines);

        auto *viaLabel = text(u"REFUND VIA"_s, this, &AppSemanticColors::textSecondary, 11,
                              QFont::Bold);
        column->addWidget(viaLabel);
        auto *methods = new QHBoxLayout;
        // One button per method, kept beside its value in m_methodButtons so that refresh() can
        // mark the chosen one. Cash is chosen when the dialog opens.
        for (const PaymentMethod m : {PaymentMethod::cash, PaymentMethod::upi, PaymentMethod::card}) {
            QPushButton *b = chip(paymentMethodLabel(m), u"method_"_s + Enums::name(m));
            methods->addWidget(b, 1);
            m_methodButtons.append({m, b});
            connect(b, &QPushButton::clicked, this, [this, m] {
                m_method = m;
                refresh();
            });
        }
        column->addLayout(methods);
        column->addWidget(text(u"REASON"_s, this, &AppSemanticColors::textSecondary, 11,
                               QFont::Bold));
        m_reason = new QPlainTextEdit(this);
        m_reason->setObjectName(u"refundReason"_s);
        m_reason->setAccessibleName(u"Reason"_s);
        m_reason->setPlaceholderText(u"e.g. Wrong item served, customer complaint"_s);
        // Without this, Tab would type a tab character into the reason and keyboard users could
        // not move on to the buttons.
        m_reason->setTabChangesFocus(true);
        // Room for two lines of text plus 16 pixels for the frame and margins; with a line spacing
        // of 17 that makes 50.
        m_reason->setFixedHeight(int(QFontMetrics(m_reason->font()).lineSpacing() * 2 + 16));
        column->addWidget(m_reason);

        auto *amountBox = new QFrame(this);
        amountBox->setObjectName(u"refundAmountBox"_s);
        amountBox->setStyleSheet(u"QFrame#refundAmountBox { background: %1; border: 1px solid %2;"
                                 " border-radius: 8px; }"_s
                                     .arg(rgba(c.error, 0.08), rgba(c.error, 0.4)));
        auto *amountRow = new QHBoxLayout(amountBox);
        amountRow->setContentsMargins(12, 10, 12, 10);
        amountRow->addWidget(text(u"Refund Amount"_s, amountBox, &AppSemanticColors::error, 12.6,
                                  QFont::DemiBold));
        amountRow->addStretch(1);
        m_amount = text({}, amountBox, &AppSemanticColors::error, 16, QFont::Bold);
        m_amount->setObjectName(u"refundAmount"_s);
        amountRow->addWidget(m_amount);
        column->addWidget(amountBox);
        m_errorLabel = text({}, this, &AppSemanticColors::error, 12);
        m_errorLabel->setObjectName(u"refundError"_s);
        column->addWidget(m_errorLabel);

        auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Outlined, this);
        auto *confirm = new FlatDialogButton(u"Confirm Refund"_s, FlatDialogButton::Primary, this);
        cancel->setObjectName(u"refundCancel"_s);
        confirm->setObjectName(u"refundConfirm"_s);
        // Cancelling gives no request at all, and openRefundDialog() then stops before it asks for
        // a PIN.
        connect(cancel, &QAbstractButton::clicked, this, [this] {
            if (auto *shell = KavrelDialogShell::of(this))
                shell->closeWithoutValue();
        });
        connect(confirm, &QAbstractButton::clicked, this, [this] { submit(); });
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(cancel, 1);
        buttons->addWidget(confirm, 1);
        column->addLayout(buttons);
        // Comes last because refresh() touches the chips, the list, the method buttons and both
        // labels, and their pointers are not set until the lines above have run.
        refresh();
        m_reason->setFocus();
    }

    // What the ticked lines come to, using the same calculation as the amount beside each row, but
    // over the whole selection at once. It is not capped; refundAmount() does that.
    [[nodiscard]] double partialAmount() const
    {
        return LineRefund::amountOf(m_record, m_selected);
    }
    // Limits the refund to what is left on the bill. With 100 left and ticked lines worth 150 the
    // result is 100; with lines worth 60 it is 60. A full refund takes everything left, which
    // after an earlier partial refund is less than the bill.
    [[nodiscard]] double refundAmount() const
    {
        return std::min(m_fullRefund ? m_maxRefundable : partialAmount(), m_maxRefundable);
    }
    // The words stored with the refund. The lines appear in the order they were ticked, because
    // m_selected grows that way: ticking the third row and then the first names the third one
    // first. Indexes outside the item list are skipped.
    [[nodiscard]] QString itemsDescription() const
    {
        if (m_fullRefund)
            return u"Full order"_s;
        const QList<OrderRecordItem> items = m_record.items.value_or(QList<OrderRecordItem>{});
        QStringList parts;
        for (const int i : m_selected)
            if (i >= 0 && i < items.size())
                parts << lineDescription(items.at(i));
        return parts.join(u", "_s);
    }

protected:
    // The constructor asks for the focus before the dialog is on screen; asking again on show puts
    // the cursor in the reason field once the widget is visible.
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        m_reason->setFocus();
    }

private:
    // A checkable button used for both the modes and the methods. It joins no button group;
    // refresh() is what keeps one chip of each set checked.
    QPushButton *chip(const QString &label, const QString &name)
    {
        auto *b = new QPushButton(this);
        AccessibleChoice::follow(b, AccessibleChoice::oneOf); // a toggle over AT-SPI clicks
        b->setText(label);
        b->setObjectName(name);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(34);
        ThemeRole::set(b, ThemeRole::chip);
        return b;
    }
    // Screen readers hear a line ticked or unticked (the list reports only that its data moved).
    void announceTick(int row)
    {
        // Walking the list's cells costs time on each tick, so it is skipped when no assistive
        // tool is listening.
        if (!QAccessible::isActive())
            return;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(m_lines);
        // Finds the cell by its row and column instead of computing a child index, so it does not
        // rely on how the view numbers its children. Column 0 is the one that carries the tick
        // box.
        for (int i = 0; list && i < list->childCount(); ++i) {
            QAccessibleInterface *cell = list->child(i);
            QAccessibleTableCellInterface *place = cell ? cell->tableCellInterface() : nullptr;
            if (place && place->rowIndex() == row && place->columnIndex() == 0) {
                // The state passed with this event names what has changed, not its new value. That
                // is why checked is set for unticking as well; the reader asks the cell itself
                // whether it is ticked.
                QAccessible::State changed;
                changed.checked = true;
                QAccessibleStateChangeEvent event(cell, changed);
                QAccessible::updateAccessibility(&event);
                return;
            }
        }
    }
    // Switching the mode keeps the ticked lines, so going to a full refund and back finds the same
    // selection.
    void setMode(bool full)
    {
        m_fullRefund = full;
        m_error.clear();
        refresh();
    }
    // Brings the widgets in line with the fields, so a handler changes a field first and then
    // calls this. Setting the chips here also repairs a click on the chip already chosen: Qt
    // unchecks it, and this checks it again. setChecked() does not emit clicked, so the handlers
    // are not run a second time.
    void refresh()
    {
        m_full->setChecked(m_fullRefund);
        m_partial->setChecked(!m_fullRefund);
        m_lines->setVisible(!m_fullRefund);
        for (const auto &[m, b] : m_methodButtons)
            b->setChecked(m == m_method);
        m_amount->setText(Money::format(refundAmount()));
        m_errorLabel->setText(m_error);
        m_errorLabel->setVisible(!m_error.isEmpty());
        // Hiding or showing the list and the error line changes the height the dialog needs, and
        // the shell has to be told.
        if (auto *shell = KavrelDialogShell::of(this))
            shell->updateGeometry();
    }
    // Checks the amount first and the reason second, and shows one message at a time while the
    // dialog stays open. When both pass, the request is the dialog's answer, and
    // openRefundDialog() carries on with it. Nothing is refunded here.
    void submit()
    {
        // A reason made of spaces counts as missing.
        const QString reason = m_reason->toPlainText().trimmed();
        const double amount = refundAmount();
        if (amount <= 0) {
            m_error = m_fullRefund ? u"Nothing left to refund on this order"_s
                                   : u"Select at least one item to refund"_s;
        } else if (reason.isEmpty()) {
            m_error = u"Enter a reason for this refund"_s;
        } else {
            PastOrderService::RefundRequest request;
            request.amount = amount;
            request.method = m_method;
            request.reason = reason;
            request.itemsDescription = itemsDescription();
            // A full refund names every stored line, whatever was ticked before: a record with
            // three lines gives 0, 1 and 2. A partial one passes the ticked indexes on as they
            // are.
            if (m_fullRefund) {
                const auto count = m_record.items.value_or(QList<OrderRecordItem>{}).size();
                for (int i = 0; i < count; ++i)
                    request.lines.append(i);
            } else {
                request.lines = m_selected;
            }
            if (auto *shell = KavrelDialogShell::of(this))
                shell->closeWith(QVariant::fromValue(request));
            return;
        }
        refresh();
    }

    OrderRecord m_record;
    double m_maxRefundable;
    bool m_fullRefund = true;
    // Indexes into the record's stored lines, in the order they were ticked and without
    // duplicates.
    QList<int> m_selected;
    PaymentMethod m_method = PaymentMethod::cash;
    // The message under the amount; while it is empty, its label is hidden.
    QString m_error;
    QPushButton *m_full;
    QPushButton *m_partial;
    QTreeWidget *m_lines;
    // The tick as it was when the mouse went down, for the click handler to compare with.
    Qt::CheckState m_pressedState = Qt::Unchecked;
    QList<std::pair<PaymentMethod, QPushButton *>> m_methodButtons;
    QPlainTextEdit *m_reason;
    QLabel *m_amount;
    QLabel *m_errorLabel;
};

} // namespace

// --- the sheet -----------------------------------------------------------------------------------

void OrderDetailsSheet::setDependencies(Dependencies deps)
{
    // Takes effect for sheets opened through show() from now on. A sheet already open holds its
    // own copy.
    sharedDeps() = std::move(deps);
}

// Opens the sheet and waits for it. The result is the changed record when a flow closed the sheet
// with one, else nullopt, which covers both a plain close and a void. A caller cannot tell those
// two apart from the result alone.
QCoro::Task<std::optional<OrderRecord>> OrderDetailsSheet::show(QWidget *context,
                                                                 OrderRecord record)
{
    // Built before the record is moved into the sheet, since its id could not be relied on
    // afterwards.
    const QString title = u"Order #"_s + record.id;
    auto *sheet = new OrderDetailsSheet(std::move(record), sharedDeps());
    // As high as the invoice and its actions need, up to 90 % of the window; beyond that the
    // invoice scrolls.
    auto *shell = new KavrelDialogShell(title, context ? context->window() : nullptr);
    shell->setMaximumHeightShare(0.9);
    shell->setBodyWidget(sheet);
    const std::optional<QVariant> answer = co_await shell->showModal(context);
    // No answer means the sheet closed without a record. Otherwise the answer holds the
    // OrderRecord that closeWith() wrapped, and the types in the two places must match.
    if (!answer)
        co_return std::nullopt;
    co_return answer->value<OrderRecord>();
}

// Starts from empty dependencies, so each one falls back to its default. What setDependencies()
// stored is not used on this path.
OrderDetailsSheet::OrderDetailsSheet(OrderRecord record, QWidget *parent)
    : OrderDetailsSheet(std::move(record), Dependencies{}, parent)
{
}

// The service charge starts as included when the record has both a percentage and an amount above
// zero; with 10 % stored but an amount of 0 the switch starts off. Each dependency left empty is
// then given its real implementation, so the rest of the class calls them without testing.
OrderDetailsSheet::OrderDetailsSheet(OrderRecord record, Dependencies deps, QWidget *parent)
    : QWidget(parent), m_record(std::move(record)), m_deps(std::move(deps)),
      m_includeServiceCharge(m_record.serviceChargePercent > 0 &&
                             m_record.serviceChargeAmount > 0),
      m_column(new QVBoxLayout(this))
{
    setObjectName(u"orderDetailsSheet"_s);
    if (!m_deps.managerPin)
        m_deps.managerPin = [](QWidget *context, QString reason) {
            return ManagerPinDialog::show(context, std::move(reason));
        };
    if (!m_deps.settings)
        m_deps.settings = [] { return SettingsService::instance().getSettings(); };
    if (!m_deps.now)
        m_deps.now = [] { return QDateTime::currentDateTime(); };
    if (!m_deps.print)
        m_deps.print = [](std::shared_ptr<PrintContext> context, ReceiptData data,
                          ReceiptType type) -> QCoro::Task<> {
            co_await PdfReceiptService::instance().smartPrint(std::move(context), std::move(data),
                                                              type);
        };
    if (!m_deps.makePdf)
        m_deps.makePdf = [](bool include, const ReceiptData &data) {
            return PdfReceiptService::instance().generateInvoicePdf(include, data);
        };
    if (!m_deps.savePdf)
        m_deps.savePdf = [](const QByteArray &pdf) {
            return PdfReceiptService::instance().savePdf(pdf);
        };
    if (!m_deps.askPhone)
        m_deps.askPhone = [](QWidget *context) {
            return ScaledWhatsappPhonePromptDialog::show(context);
        };
    if (!m_deps.shareBill)
        m_deps.shareBill = [](QString path, QString phone, ReceiptData data) {
            return WhatsAppShareService::instance().shareBill(std::move(path), std::move(phone),
                                                              std::move(data));
        };
    m_column->setContentsMargins(0, 0, 0, 0);
    // Has to follow the defaults, because building the content already calls the clock and the
    // settings.
    rebuild();
}

// Asks for the settings again at each call, so a receipt printed later uses the values of that
// moment and not those from when the sheet opened.
AppSettings OrderDetailsSheet::settings() const
{
    return m_deps.settings();
}

// The service given in the dependencies, or one shared by all sheets that were given none. The
// shared one is constructed at the first call in either case.
PastOrderService &OrderDetailsSheet::service() const
{
    static PastOrderService shared;
    return m_deps.service ? *m_deps.service : shared;
}

// Works the bill out again from the original subtotal and tax and the stored discount, rather than
// reading the stored total. With the switch off it passes a charge of 0 %, so the summary previews
// the bill without the charge while the record stays as it is.
BillingResult OrderDetailsSheet::billing() const
{
    return BillingCalculator::calculateWithDiscount(
        DiscountInfo::fromStored(m_record.discountType, m_record.discountAmount,
                                 m_record.discountPercent),
        m_record.gstEnabled, m_record.originalGst, m_record.originalSubtotal,
        m_includeServiceCharge ? m_record.serviceChargePercent : 0.0);
}

// Records without an order type fall back on the dine-in flag; those that are not dine-in count as
// a quick bill, which the sheet labels "Takeaway".
OrderType OrderDetailsSheet::effectiveOrderType() const
{
    if (m_record.orderType)
        return *m_record.orderType;
    return m_record.isDineIn ? OrderType::dineIn : OrderType::quickBill;
}

QSize OrderDetailsSheet::sizeHint() const
{
    // The whole invoice, not the scroll area's own capped hint: the dialog decides how much of
    // it fits.
    int content = 400;
    // Wrapped text can need more height at the sheet's width than the plain hint says, so the
    // larger of the two counts: a hint of 700 against 760 at that width gives 760, and 764 with
    // the margin added at the end. The 400 above stands in when there is no content to measure.
    if (auto *scroll = qobject_cast<QScrollArea *>(m_content); scroll && scroll->widget()) {
        QWidget *inner = scroll->widget();
        content = inner->sizeHint().height();
        if (inner->hasHeightForWidth())
            content = std::max(content, inner->heightForWidth(SheetWidth));
        content += 2 * scroll->frameWidth();
    }
    return {SheetWidth, content + 4};
}

// Changes the preview and the actions offered, nothing else. The record keeps its charge until one
// of the flows calls removeServiceCharge().
void OrderDetailsSheet::toggleServiceCharge(bool value)
{
    m_includeServiceCharge = value;
    rebuild();
}

// Unlike setVoiding() this touches no widget. The flag is read where a flow starts and again after
// its dialogs close.
void OrderDetailsSheet::setProcessing(bool on)
{
    m_processing = on;
}

void OrderDetailsSheet::setVoiding(bool on)
{
    m_voiding = on;
    // The button is missing on voided and cancelled bills, for which rebuild() leaves the pointer
    // null.
    if (m_voidButton)
        m_voidButton->setEnabled(!on);
}

void OrderDetailsSheet::toast(const QString &message, ToastType type)
{
    ScaledAppToast::show(this, message, type);
}

// Ends the dialog that show() is waiting on. A record becomes its result; without one, show()
// returns nullopt.
void OrderDetailsSheet::closeWith(const std::optional<OrderRecord> &record)
{
    auto *shell = KavrelDialogShell::of(this);
    if (!shell)
        return;
    if (record)
        shell->closeWith(QVariant::fromValue(*record));
    else
        shell->closeWithoutValue();
}

// Replaces the whole content instead of updating single labels, so the totals, the switch and the
// actions come from the same state. The scroll position starts at the top again.
void OrderDetailsSheet::rebuild()
{
    QWidget *old = m_content;
    // Both pointers lead into the old content. Clearing them first matters because buildContent()
    // sets them only when the bill shows a void button or a service charge switch; a stale pointer
    // would otherwise outlive its widget.
    m_voidButton = nullptr;
    m_switch = nullptr;
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"sheetScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget *inner = buildContent();
    scroll->setWidget(inner);
    m_content = scroll;
    m_column->addWidget(scroll);
    // The new content is in place before the old one leaves. deleteLater() waits for the event
    // loop, so a handler belonging to one of the old widgets can still return normally.
    if (old) {
        m_column->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    updateGeometry();
}

// Builds the invoice from top to bottom and returns it without a parent; the scroll area in
// rebuild() takes ownership. It reads the record, the settings and the clock once at the start, so
// all the parts agree, and it changes nothing in the order.
QWidget *OrderDetailsSheet::buildContent()
{
    const auto &c = AppThemeContext::semanticColors();
    const OrderRecord &r = m_record;
    const QDateTime now = m_deps.now();
    const AppSettings current = settings();
    auto *root = new QWidget;
    root->setObjectName(u"sheetContent"_s);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(20, 14, 20, 18);
    column->setSpacing(12);

    // 1. Status row.
    // A cancelled bill was never paid: it says so, takes no void and prints no invoice.
    const bool cancelled = r.status.toLower() == u"cancelled" && !r.voided;
    // The row itself is added in any case, since it also carries the Void button; this decides
    // just about the badges. A bill can show several at once, for example VOIDED beside REFUNDED,
    // but not CANCELLED beside VOIDED, because cancelled excludes voided.
    const bool showStatus = r.voided || cancelled || r.isRefunded() || r.isAggregatorOrder();
    auto *status = new QHBoxLayout;
    if (showStatus) {
        if (cancelled)
            status->addWidget(pill(u"CANCELLED"_s, c.error, root));
        if (r.voided)
            status->addWidget(pill(u"VOIDED"_s, c.error, root));
        if (r.isRefunded())
            status->addWidget(pill(r.isFullyRefunded() ? u"REFUNDED"_s : u"PARTIALLY REFUNDED"_s,
                                   c.warning, root));
        if (r.isAggregatorOrder()) {
            // Safe to read without a test here because isAggregatorOrder() has just been checked.
            // The names are compared exactly, including case, and an unknown platform gets the
            // grey.
            const QString platform = *r.aggregatorPlatform;
            const QColor colour = platform == u"Swiggy"   ? QColor(0xFC, 0x80, 0x19)
                                  : platform == u"Zomato" ? QColor(0xE2, 0x37, 0x44)
                                                          : QColor(0x60, 0x7D, 0x8B);
            status->addWidget(pill(platform.toUpper(), colour, root));
        }
    }
    status->addStretch(1);
    if (!r.voided && !cancelled) {
        m_voidButton = new QPushButton(u"Void"_s, root);
        m_voidButton->setObjectName(u"voidButton"_s);
        m_voidButton->setCursor(Qt::PointingHandCursor);
        m_voidButton->setIcon(iconOf(removeCircleIcon, c.error, 16));
        m_voidButton->setFlat(true);
        m_voidButton->setStyleSheet(
            u"QPushButton { color: %1; font-weight: 600; padding: 4px 10px; border: 1px solid %2;"
            " border-radius: 6px; } QPushButton:hover { background: %3; }"_s
                .arg(c.error.name(), rgba(c.error, 0.45), rgba(c.error, 0.1)));
        m_voidButton->setAccessibleName(u"Void"_s);
        DestructiveAction::mark(m_voidButton);
        // A rebuild during a void makes a new button, which has to start disabled like the one it
        // replaces.
        m_voidButton->setEnabled(!m_voiding);
        connect(m_voidButton, &QPushButton::clicked, this, [this] { voidOrder(); });
        status->addWidget(m_voidButton);
    }
    column->addLayout(status);

    // 2. Letterhead.
    auto *letter = new QHBoxLayout;
    letter->setSpacing(24);
    auto *left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(text(cancelled ? u"CANCELLED BILL"_s : u"TAX INVOICE"_s, root,
                         &AppSemanticColors::textPrimary, 20, QFont::Bold));
    left->addWidget(text(u"Order #"_s + r.id + u" · "_s +
                             PastOrderFormat::formatFullDateTime(r.time, now, true),
                         root, &AppSemanticColors::textSecondary, 12.6));
    if (cancelled) {
        auto *reason = text(u"Reason: "_s + r.voidReason.value_or(QString()).trimmed(), root,
                            &AppSemanticColors::error, 12.6, QFont::DemiBold);
        // A missing reason and one of spaces both read "not given", so the line never ends after
        // the colon.
        if (!r.voidReason || r.voidReason->trimmed().isEmpty())
            reason->setText(u"Reason: not given"_s);
        reason->setObjectName(u"cancelReason"_s);
        reason->setWordWrap(true);
        left->addWidget(reason);
    }
    if (r.cloudStatus) {
        // Another till or the portal closed this bill otherwise; the payment taken here stands.
        auto *note =
            text(u"Cloud status: %1. This bill was paid here and stays paid."_s.arg(*r.cloudStatus),
                 root, &AppSemanticColors::warning, 12);
        note->setObjectName(u"cloudStatusNote"_s);
        note->setWordWrap(true);
        left->addWidget(note);
    }
    if (const std::optional<QString> twice = SettledTwiceNotice::of(r)) {
        // Settled here and on another device out of reach: two payments may have been taken.
        auto *note = text(*twice, root, &AppSemanticColors::warning, 12);
        note->setObjectName(u"settledTwiceNote"_s);
        note->setWordWrap(true);
        left->addWidget(note);
    }
    if (const std::optional<QString> twice = SettledTwiceNotice::movedLinesOf(r)) {
        // Lines moved onto this bill were paid on the bill they came from as well.
        auto *note = text(*twice, root, &AppSemanticColors::warning, 12);
        note->setObjectName(u"linesPaidTwiceNote"_s);
        note->setWordWrap(true);
        left->addWidget(note);
    }
    auto *stats = new QHBoxLayout;
    stats->setSpacing(18);
    const auto memoStat = [&](const QString &label, const QString &value,
                              ThemedLabel::ColorRole role, bool bold) {
        auto *box = new QHBoxLayout;
        box->setSpacing(0);
        box->addWidget(text(label + u"  "_s, root, &AppSemanticColors::textSecondary, 12));
        box->addWidget(text(value, root, role, 12.6, bold ? QFont::Bold : QFont::DemiBold));
        stats->addLayout(box);
    };
    // Used again further down for the net amounts, so the header and the payment card work with
    // the same figure.
    const double refunded = r.totalRefunded();
    memoStat(u"Billed"_s, formatCurrency(r.finalTotal), &AppSemanticColors::textPrimary, false);
    memoStat(u"Refunded"_s, formatCurrency(refunded),
             refunded > 0.01 ? &AppSemanticColors::error : &AppSemanticColors::textPrimary, false);
    // One row a dish, as the printed bill lists it (the refund dialog keeps the stored lines).
    const QList<OrderRecordItem> items =
        OrderRecordItem::perDish(r.items.value_or(QList<OrderRecordItem>{}));
    // Counts the rows shown, not the pieces: two teas and one coffee on two rows give 2.
    memoStat(u"Items"_s, QString::number(items.size()), &AppSemanticColors::textPrimary, false);
    // A voided or cancelled bill brought in nothing, whatever its total says. Otherwise it is the
    // total less the refunds: 500 billed with 120 refunded gives 380.
    memoStat(u"Net Received"_s,
             formatCurrency(r.voided || cancelled ? 0.0 : r.finalTotal - refunded),
             &AppSemanticColors::textPrimary, true);
    stats->addStretch(1);
    left->addLayout(stats);
    left->addStretch(1);
    letter->addLayout(left, 3);

    auto *billedTo = card(root);
    auto *billed = new QGridLayout(billedTo);
    billed->setContentsMargins(14, 10, 14, 10);
    billed->setHorizontalSpacing(12);
    billed->setVerticalSpacing(4);
    billed->addWidget(sectionHeader(u"Billed To"_s, billedTo), 0, 0, 1, 2);
    int row = 1;
    // Adds a label and value and moves on to the next grid row. The counter lets optional rows
    // drop out without leaving gaps.
    const auto infoRow = [&](const QString &label, const QString &value) {
        billed->addWidget(text(label, billedTo, &AppSemanticColors::textSecondary, 12), row, 0);
        auto *v = text(value, billedTo, &AppSemanticColors::textPrimary, 12.6, QFont::DemiBold);
        v->setWordWrap(true);
        billed->addWidget(v, row, 1);
        ++row;
    };
    infoRow(u"Name"_s, r.customerName.value_or(u"Guest"_s));
    if (r.customerPhone)
        infoRow(u"Phone"_s, *r.customerPhone);
    const OrderType type = effectiveOrderType();
    // Dine-in bills show no address even if the record has one, and one made of spaces is treated
    // as missing.
    if (!r.isDineIn && r.customerAddress && !r.customerAddress->trimmed().isEmpty())
        infoRow(u"Address"_s, *r.customerAddress);
    infoRow(u"Type"_s, type == OrderType::dineIn      ? u"Dine-in"_s
                       : type == OrderType::quickBill ? u"Takeaway"_s
                       : type == OrderType::delivery  ? u"Delivery"_s
                                                      : u"Room Service"_s);
    if (r.isDineIn && r.tableNo && !r.tableNo->isEmpty())
        infoRow(u"Table"_s, u"Table "_s + *r.tableNo);
    if (type == OrderType::roomService && r.roomNo && !r.roomNo->isEmpty())
        infoRow(u"Room"_s, u"Room "_s + *r.roomNo);
    if (r.attendantName && !r.attendantName->isEmpty())
        infoRow(u"Attendant"_s, *r.attendantName);
    if (r.isAggregatorOrder())
        infoRow(*r.aggregatorPlatform, r.aggregatorOrderRef.value_or(u"-"_s));
    billed->setColumnStretch(1, 1);
    // The empty row after the last one takes up spare height, so the rows stay together at the top
    // when the letterhead beside the card is taller.
    billed->setRowStretch(row, 1);
    letter->addWidget(billedTo, 2);
    column->addLayout(letter);

    // 3. Items header and badge.
    auto *itemsHead = new QHBoxLayout;
    itemsHead->addWidget(sectionHeader(u"Order Items"_s, root));
    const qsizetype n = items.size();
    auto *badge = pill(QString::number(n) + u" item"_s + (n == 1 ? u""_s : u"s"_s), c.accent, root);
    badge->setObjectName(u"itemsBadge"_s);
    itemsHead->addWidget(badge);
    itemsHead->addStretch(1);
    column->addLayout(itemsHead);

    // 4. Items table.
    auto *table = card(root);
    auto *tableColumn = new QVBoxLayout(table);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(0);
    auto *headerRow = new QWidget(table);
    auto *hr = new QGridLayout(headerRow);
    hr->setContentsMargins(14, 8, 14, 8);
    // The header and each line are separate grids. They line up because all use the same side
    // margins and the same stretch of 5 to 1 to 1 to 1; a change to one has to be made in both
    // places.
    const QStringList heads{u"ITEM"_s, u"QTY"_s, u"RATE"_s, u"AMOUNT"_s};
    for (int i = 0; i < heads.size(); ++i) {
        auto *h = text(heads[i], headerRow, &AppSemanticColors::textSecondary, 11, QFont::Bold);
        h->setAlignment(i == 0 ? Qt::AlignLeft : Qt::AlignRight);
        hr->addWidget(h, 0, i);
    }
    hr->setColumnStretch(0, 5);
    for (int i = 1; i < 4; ++i)
        hr->setColumnStretch(i, 1);
    tableColumn->addWidget(headerRow);
    tableColumn->addWidget(rule(table));
    auto *rowsArea = new QScrollArea(table);
    rowsArea->setFrameShape(QFrame::NoFrame);
    rowsArea->setWidgetResizable(true);
    rowsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsArea->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    auto *rows = new QWidget;
    rows->setObjectName(u"itemRows"_s);
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    for (qsizetype i = 0; i < n; ++i) {
        const OrderRecordItem &line = items.at(i);
        auto *lineBox = new QWidget(rows);
        auto *g = new QGridLayout(lineBox);
        g->setContentsMargins(14, 7, 14, 7);
        g->setVerticalSpacing(2);
        auto *name = text(line.displayName.isEmpty() ? u"Item"_s : line.displayName, lineBox,
                          &AppSemanticColors::textPrimary, 12.6, QFont::DemiBold);
        name->setWordWrap(true);
        g->addWidget(name, 0, 0);
        // The fraction of a quantity is cut off, not rounded, so 2.9 would read 2.
        const QStringList cells{QString::number(qint64(std::trunc(line.quantity))),
                                formatCurrency(line.unitPrice),
                                formatCurrency(line.amountBeforeTax)}; // as the bill prints it
        for (int k = 0; k < 3; ++k) {
            auto *cell = text(cells[k], lineBox, &AppSemanticColors::textPrimary, 12.6,
                              k == 2 ? QFont::DemiBold : QFont::Normal);
            cell->setAlignment(Qt::AlignRight | Qt::AlignTop);
            g->addWidget(cell, 0, k + 1);
        }
        // The next free row under the dish name. Add-ons and then the kitchen note each take one:
        // with two add-ons they sit in rows 1 and 2 and the note in row 3.
        int sub = 1;
        if (line.addons)
            for (const GroupedAddOn &a : PastOrderFormat::groupAddons(*line.addons))
                g->addWidget(text(QString::number(a.quantity) + u"× "_s + a.name + u" · "_s +
                                      formatCurrency(a.total),
                                  lineBox, &AppSemanticColors::textSecondary, 11.5),
                             sub++, 0);
        if (line.specialNotes && !line.specialNotes->trimmed().isEmpty()) {
            auto *noteRow = new QHBoxLayout;
            noteRow->addWidget(iconLabel(noteIcon, c.warning, 13, lineBox));
            auto *note = text(line.specialNotes->trimmed(), lineBox, &AppSemanticColors::warning,
                              11.5);
            QFont italic = note->font();
            italic.setItalic(true);
            note->setFont(italic);
            noteRow->addWidget(note, 1);
            g->addLayout(noteRow, sub++, 0);
        }
        g->setColumnStretch(0, 5);
        for (int k = 1; k < 4; ++k)
            g->setColumnStretch(k, 1);
        rowsColumn->addWidget(lineBox);
        // Lines are drawn between rows and not after the last: three items get two.
        if (i + 1 < n)
            rowsColumn->addWidget(rule(rows));
    }
    rowsColumn->addStretch(1);
    rowsArea->setWidget(rows);
    rowsArea->setMaximumHeight(255);
    // A short list gets exactly the height it needs, say 90, while a long one stops at 255 and
    // scrolls inside the table. Without a minimum, the scroll area could be squeezed below a short
    // list's height.
    rowsArea->setMinimumHeight(std::min(255, rows->sizeHint().height()));
    tableColumn->addWidget(rowsArea);
    column->addWidget(table);

    // 5. Footer: notes, payment and service charge on the left; the summary on the right.
    auto *footer = new QHBoxLayout;
    footer->setSpacing(16);
    auto *footLeft = new QVBoxLayout;
    footLeft->setSpacing(8);
    if (r.orderComments && !r.orderComments->trimmed().isEmpty()) {
        footLeft->addWidget(sectionHeader(u"Order Notes"_s, root));
        auto *notes = card(root);
        auto *nl = new QVBoxLayout(notes);
        nl->setContentsMargins(14, 10, 14, 10);
        auto *commentText = text(*r.orderComments, notes);
        commentText->setWordWrap(true);
        nl->addWidget(commentText);
        footLeft->addWidget(notes);
    }
    footLeft->addWidget(sectionHeader(u"Payment"_s, root));
    auto *payment = card(root);
    auto *pl = new QGridLayout(payment);
    pl->setContentsMargins(14, 10, 14, 10);
    pl->setVerticalSpacing(5);
    // The next free row of the payment grid, carried on from the payments into the refunds below.
    int prow = 0;
    // The order of the cases matters: a cancelled bill is tested first, since with no payments it
    // would otherwise read "Not yet settled" as if money were still expected.
    if (cancelled) {
        auto *box = new QHBoxLayout;
        box->addWidget(text(u"Cancelled — no payment received"_s, payment,
                            &AppSemanticColors::error, 12.6, QFont::DemiBold),
                       1);
        pl->addLayout(box, prow++, 0, 1, 2);
    } else if (r.paymentEntries.isEmpty()) {
        auto *box = new QHBoxLayout;
        box->addWidget(iconLabel(hourglassIcon, c.warning, 16, payment));
        box->addWidget(text(u"Not yet settled"_s, payment, &AppSemanticColors::warning, 12.6,
                            QFont::DemiBold),
                       1);
        pl->addLayout(box, prow++, 0, 1, 2);
    } else {
        for (const PaymentEntry &e : r.paymentEntries) {
            pl->addWidget(text(paymentMethodLabel(e.method), payment), prow, 0);
            auto *amount = text(formatCurrency(e.amount), payment,
                                &AppSemanticColors::textPrimary, 12.6, QFont::DemiBold);
            amount->setAlignment(Qt::AlignRight);
            pl->addWidget(amount, prow++, 1);
        }
        pl->addWidget(rule(payment), prow++, 0, 1, 2);
        pl->addWidget(text(u"Status"_s, payment, &AppSemanticColors::textSecondary), prow, 0);
        auto *paid = text(u"PAID"_s, payment, &AppSemanticColors::success, 12.6, QFont::Bold);
        paid->setAlignment(Qt::AlignRight);
        pl->addWidget(paid, prow++, 1);
    }
    if (r.isRefunded()) {
        pl->addWidget(rule(payment), prow++, 0, 1, 2);
        for (const RefundEntry &e : r.refunds) {
            auto *entry = new QVBoxLayout;
            entry->setSpacing(1);
            auto *head = new QHBoxLayout;
            head->addWidget(iconLabel(refundIcon, c.warning, 14, payment));
            head->addWidget(text(e.itemsDescription.value_or(u"Refund"_s) + u" — "_s +
                                     paymentMethodLabel(e.method),
                                 payment, &AppSemanticColors::warning, 12, QFont::DemiBold),
                            1);
            entry->addLayout(head);
            if (!e.reason.isEmpty()) {
                auto *reason = text(e.reason, payment, &AppSemanticColors::textSecondary, 11.5);
                QFont italic = reason->font();
                italic.setItalic(true);
                reason->setFont(italic);
                entry->addWidget(reason);
            }
            entry->addWidget(text(u"by "_s + (e.refundedBy.isEmpty() ? u"Manager"_s : e.refundedBy) +
                                      u" · "_s +
                                      PastOrderFormat::formatFullDateTime(e.refundedAt, now, true),
                                  payment, &AppSemanticColors::textSecondary, 11));
            pl->addLayout(entry, prow, 0);
            auto *amount = text(u"- "_s + formatCurrency(e.amount), payment,
                                &AppSemanticColors::warning, 12.6, QFont::DemiBold);
            amount->setAlignment(Qt::AlignRight | Qt::AlignTop);
            pl->addWidget(amount, prow++, 1);
        }
        pl->addWidget(text(u"Net Received"_s, payment, &AppSemanticColors::textPrimary, 12.6,
                           QFont::Bold),
                      prow, 0);
        auto *net = text(formatCurrency(r.finalTotal - refunded), payment,
                         &AppSemanticColors::textPrimary, 12.6, QFont::Bold);
        net->setAlignment(Qt::AlignRight);
        pl->addWidget(net, prow++, 1);
    }
    pl->setColumnStretch(0, 1);
    footLeft->addWidget(payment);
    if (hasServiceCharge()) {
        footLeft->addWidget(sectionHeader(u"Service Charge"_s, root));
        auto *sc = card(root);
        auto *sl = new QHBoxLayout(sc);
        sl->setContentsMargins(14, 10, 14, 10);
        auto *words = new QVBoxLayout;
        words->addWidget(text(u"Include in total"_s, sc, &AppSemanticColors::textPrimary, 12.6,
                              QFont::DemiBold));
        words->addWidget(text(m_includeServiceCharge ? u"Service charge will be added"_s
                                                     : u"Service charge will be excluded"_s,
                              sc, &AppSemanticColors::textSecondary, 11.5));
        sl->addLayout(words, 1);
        m_switch = new QCheckBox(sc);
        m_switch->setObjectName(u"includeServiceCharge"_s);
        m_switch->setAccessibleName(u"Include in total"_s);
        m_switch->setChecked(m_includeServiceCharge);
        // The toggle leads to rebuild(), which throws away this very checkbox. Queuing the call
        // lets the checkbox finish handling its click first. The sheet is the context object, so a
        // call still waiting when the sheet is destroyed is dropped.
        connect(m_switch, &QCheckBox::toggled, this,
                [this](bool on) { QMetaObject::invokeMethod(this, [this, on] { toggleServiceCharge(on); }, Qt::QueuedConnection); });
        sl->addWidget(m_switch);
        footLeft->addWidget(sc);
    }
    footLeft->addStretch(1);
    footer->addLayout(footLeft, 1);

    auto *footRight = new QVBoxLayout;
    footRight->setSpacing(8);
    footRight->addWidget(sectionHeader(u"Payment Summary"_s, root));
    auto *summary = card(root);
    auto *sg = new QGridLayout(summary);
    sg->setContentsMargins(14, 10, 14, 10);
    sg->setVerticalSpacing(6);
    int srow = 0;
    // Follows the service charge switch, so the summary can differ from the stored "Billed" figure
    // at the top while the switch is off.
    const BillingResult bill = billing();
    // Adds one line to the summary. A negative row is written with a leading minus and in the
    // error colour, which overrides the role passed in; bold marks the subtotals.
    const auto breakdownRow = [&](const QString &label, double amount, bool negative, bool bold,
                                  ThemedLabel::ColorRole role = &AppSemanticColors::textPrimary) {
        auto *l = text(label, summary, bold ? &AppSemanticColors::textPrimary
                                            : &AppSemanticColors::textSecondary,
                       12.6, bold ? QFont::Bold : QFont::Normal);
        auto *v = text(negative ? deduction(amount) : formatCurrency(amount), summary,
                       negative ? &AppSemanticColors::error : role, 12.6,
                       bold ? QFont::Bold : QFont::DemiBold);
        v->setAlignment(Qt::AlignRight);
        sg->addWidget(l, srow, 0);
        sg->addWidget(v, srow++, 1);
    };
    const bool scShown = hasServiceCharge() && m_includeServiceCharge;
    // The original subtotal is worth a row of its own just when a discount or a charge follows it;
    // otherwise it would repeat the next figure.
    if (bill.discount > 0 || scShown)
        breakdownRow(u"Original Subtotal"_s, r.originalSubtotal, false, false);
    if (bill.discount > 0)
        breakdownRow(PastOrderFormat::discountLabel(r), bill.discount, true, false);
    breakdownRow(u"Subtotal after Discount"_s, bill.afterDiscount, false, true);
    if (scShown) {
        breakdownRow(u"Service Charge ("_s + QString::number(r.serviceChargePercent, 'f', 1) +
                         u"%)"_s,
                     bill.serviceCharge, false, false);
        // The sum before tax: 900 after discount and a charge of 90 give 990.
        breakdownRow(u"Net Total"_s, bill.afterDiscount + bill.serviceCharge, false, true);
    }
    if (bill.tax > 0)
        breakdownRow(PastOrderFormat::gstLabel(r, current), bill.tax, false, false);
    sg->addWidget(rule(summary), srow++, 0, 1, 2);
    // A cancelled bill was never rounded for payment: its total is the one the list shows.
    const RoundOffResult rounded =
        cancelled ? RoundOffResult{0.0, bill.total} : BillingCalculator::applyRoundOff(bill.total);
    if (std::abs(rounded.roundOff) > 0.01)
        breakdownRow(u"Round Off"_s, rounded.roundOff, r.roundOff < 0, false);
    auto *payable = new QFrame(summary);
    payable->setObjectName(u"totalPayable"_s);
    payable->setStyleSheet(u"QFrame#totalPayable { background: %1; border-radius: 8px; }"_s.arg(
        rgba(c.accent, 0.14)));
    auto *pr = new QHBoxLayout(payable);
    pr->setContentsMargins(12, 8, 12, 8);
    pr->addWidget(text(cancelled ? u"Bill Total (cancelled)"_s : u"Total Payable"_s, payable,
                       &AppSemanticColors::textPrimary, 13.5, QFont::Bold));
    pr->addStretch(1);
    pr->addWidget(text(formatCurrency(rounded.rounded), payable, &AppSemanticColors::textPrimary,
                       16, QFont::Bold));
    sg->addWidget(payable, srow++, 0, 1, 2);
    sg->setColumnStretch(0, 1);
    footRight->addWidget(summary);
    footRight->addStretch(1);
    footer->addLayout(footRight, 1);
    column->addLayout(footer);

    // 6. Actions: none for a cancelled bill.
    if (cancelled)
        return root;
    column->addWidget(sectionHeader(u"Actions"_s, root));
    auto *actions = card(root);
    actions->setObjectName(u"sheetCard"_s);
    auto *al = new QGridLayout(actions);
    al->setContentsMargins(14, 12, 14, 12);
    al->setSpacing(10);
    // The object name is built from the label, and actionButton() and actionLabels() find the
    // buttons by that "action:" prefix. Rewording a label therefore also changes the name the
    // button is looked up by.
    const auto button = [&](const QString &label, int style, AppIcon icon) {
        auto *b = new FlatDialogButton(label, style, actions);
        b->setObjectName(u"action:"_s + label);
        b->setIcon(icon);
        b->setMinimumHeight(38);
        return b;
    };
    // With a stored charge switched off, the preview no longer matches the saved order. Saving is
    // then the one action offered, so that no receipt goes out with totals the record does not
    // have.
    if (hasServiceCharge() && !m_includeServiceCharge) {
        auto *update = button(u"Update Order"_s, FlatDialogButton::Primary, AppIcons::save);
        connect(update, &QAbstractButton::clicked, this,
                [this] { saveOrderWithoutServiceCharge(); });
        al->addWidget(update, 0, 0, 1, 2);
    } else {
        auto *tax = button(u"Tax Invoice"_s, FlatDialogButton::Primary, quoteIcon);
        auto *customer = button(u"Customer Receipt"_s, FlatDialogButton::Primary, AppIcons::print);
        connect(tax, &QAbstractButton::clicked, this, [this] {
            handleActionWithUpdateCheck(
                [this](OrderRecord rec) { return printReceipt(std::move(rec), ReceiptType::tax); });
        });
        connect(customer, &QAbstractButton::clicked, this, [this] {
            handleActionWithUpdateCheck([this](OrderRecord rec) {
                return printReceipt(std::move(rec), ReceiptType::customer);
            });
        });
        al->addWidget(tax, 0, 0);
        al->addWidget(customer, 0, 1);
        // Sharing and refunding need a paid bill; printing does not. The refund is further
        // withheld once the bill is voided or nothing is left to give back.
        if (r.isPaid()) {
            auto *whatsApp = button(u"Send via WhatsApp"_s, FlatDialogButton::Secondary, chatIcon);
            connect(whatsApp, &QAbstractButton::clicked, this, [this] {
                handleActionWithUpdateCheck(
                    [this](OrderRecord rec) { return sendBillViaWhatsApp(std::move(rec)); });
            });
            al->addWidget(whatsApp, 1, 0);
            if (!r.voided && !r.isFullyRefunded()) {
                auto *refund = button(r.isRefunded() ? u"Refund Remaining"_s : u"Issue Refund"_s,
                                      FlatDialogButton::Secondary, refundIcon);
                connect(refund, &QAbstractButton::clicked, this, [this] { openRefundDialog(); });
                al->addWidget(refund, 1, 1);
            }
        }
    }
    column->addWidget(actions);
    return root;
}

// The text of each non-empty label in the current content, including headers in upper case and
// icon glyphs. Button captions are not labels and do not appear. The content replaced by a rebuild
// is no longer under m_content, so its texts are not mixed in.
QStringList OrderDetailsSheet::shownTexts() const
{
    QStringList out;
    if (!m_content)
        return out;
    for (QLabel *l : m_content->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            out << l->text();
    return out;
}

// The captions of the buttons in the actions card. Void is a plain QPushButton in the status row
// and so is not among them.
QStringList OrderDetailsSheet::actionLabels() const
{
    QStringList out;
    if (!m_content)
        return out;
    for (FlatDialogButton *b : m_content->findChildren<FlatDialogButton *>())
        if (b->objectName().startsWith(u"action:"_s))
            out << b->text();
    return out;
}

// Expects the caption exactly as shown, so after a partial refund it is "Refund Remaining" and no
// longer "Issue Refund". Returns null when that action is not offered.
FlatDialogButton *OrderDetailsSheet::actionButton(const QString &label) const
{
    return m_content ? m_content->findChild<FlatDialogButton *>(u"action:"_s + label) : nullptr;
}

// --- flows ---------------------------------------------------------------------------------------

QCoro::Task<> OrderDetailsSheet::openRefundDialog()
{
    // Refunds in three steps: the dialog gives the request, a manager authorises its amount, and
    // the service books it. Leaving at the dialog or the PIN ends the flow with the order
    // unchanged.
    if (m_processing)
        co_return;
    // What the refund dialog may give back at most. A bill of 500 with 120 refunded leaves 380. A
    // remainder of 0.01 or less is treated as nothing, since sums of doubles can miss zero by a
    // hair.
    const double remainder = m_record.finalTotal - m_record.totalRefunded();
    if (remainder <= 0.01)
        co_return;
    // The sheet can be closed and destroyed while the coroutine waits, and after that even reading
    // a member would be invalid. The pointer then turns null, and it is tested first after each
    // wait.
    QPointer<OrderDetailsSheet> self(this);
    auto *dialog = new RefundDialog(m_record, remainder);
    const QString title = u"Issue Refund"_s;
    const std::optional<PastOrderService::RefundRequest> request =
        co_await KavrelDialogShell::show<PastOrderService::RefundRequest>(this, dialog, title);
    if (!self || !request)
        co_return;
    QCoro::Task<bool> pin =
        m_deps.managerPin(this, u"Authorize a refund of "_s + formatCurrency(request->amount));
    const bool allowed = co_await std::move(pin);
    // The flag is tested a second time because another flow may have started while the dialog and
    // the PIN were open.
    if (!self || !allowed || m_processing)
        co_return;
    setProcessing(true);
    const QString actor = PastOrderFormat::actorName(settings());
    const PastOrderService::Result result = service().refund(m_record.id, *request, actor);
    setProcessing(false);
    // When the refund went through, or the order turned out to have changed or been voided
    // meanwhile, what the sheet shows is out of date, so it closes with the record the service
    // returned. After a failure it stays open for another try.
    switch (result.outcome) {
    case PastOrderService::Outcome::done:
        toast(result.message, ToastType::success);
        closeWith(result.record);
        break;
    case PastOrderService::Outcome::changed:
    case PastOrderService::Outcome::alreadyVoided:
        toast(result.message, ToastType::warning);
        closeWith(result.record);
        break;
    case PastOrderService::Outcome::failed:
        toast(result.message, ToastType::info);
        break;
    }
}

QCoro::Task<> OrderDetailsSheet::voidOrder()
{
    // Voids the order after a confirmation and a manager's PIN. It has its own flag, apart from
    // m_processing, and that flag also disables the Void button.
    if (m_voiding)
        co_return;
    QPointer<OrderDetailsSheet> self(this);
    // The text field dies with the dialog, so each edit is copied into this shared string, which
    // the coroutine can still read after the dialog has closed.
    auto reason = std::make_shared<QString>();
    auto *field = new QLineEdit;
    field->setObjectName(u"voidReason"_s);
    field->setPlaceholderText(u"Reason (optional)"_s);
    field->setAccessibleName(u"Reason (optional)"_s);
    connect(field, &QLineEdit::textChanged, field, [reason](const QString &t) { *reason = t; });
    auto *dialog = new ConfirmDialog(
        removeCircleIcon, AppThemeContext::semanticColors().error, u"Void Order?"_s,
        u"Order #"_s + m_record.id +
            u" will be kept in history for audit and excluded from revenue reports."_s,
        u"Void Order"_s, field);
    // Queued, because at this point the field is not on screen yet; the dialog opens below, and
    // the focus call runs once the event loop turns. With the field as context it is dropped if
    // the field is gone by then.
    QMetaObject::invokeMethod(field, [field] { field->setFocus(); }, Qt::QueuedConnection);
    const QString title = u"Void Order"_s;
    const std::optional<bool> answer = co_await KavrelDialogShell::show<bool>(this, dialog, title);
    const QString trimmed = reason->trimmed();
    // No answer means the dialog was closed, false means "Cancel"; both leave the order alone.
    if (!self || !answer || !*answer)
        co_return;
    QCoro::Task<bool> pin = m_deps.managerPin(this, u"Void this order?"_s);
    const bool allowed = co_await std::move(pin);
    if (!self || !allowed || m_voiding)
        co_return;
    setVoiding(true);
    const PastOrderService::Result result =
        service().voidOrder(m_record.id, trimmed, PastOrderFormat::actorName(settings()));
    setVoiding(false);
    // In all three of these cases the sheet no longer shows the order's true state, so it closes,
    // without passing a record back. A failure leaves it open with the message.
    switch (result.outcome) {
    case PastOrderService::Outcome::done:
    case PastOrderService::Outcome::alreadyVoided:
    case PastOrderService::Outcome::changed:
        toast(result.message, ToastType::info);
        closeWith(std::nullopt);
        break;
    case PastOrderService::Outcome::failed:
        toast(result.message, ToastType::info);
        break;
    }
}

QCoro::Task<> OrderDetailsSheet::saveOrderWithoutServiceCharge()
{
    // Runs behind "Update Order", which is offered while the charge is switched off. It asks for
    // confirmation but not for a PIN, and the service then recalculates and stores the order.
    if (m_processing)
        co_return;
    QPointer<OrderDetailsSheet> self(this);
    auto *dialog = new ConfirmDialog(
        removeCircleIcon, AppThemeContext::semanticColors().error, u"Remove Service Charge?"_s,
        u"This will permanently remove the service charge and recalculate the total."_s,
        u"Remove"_s);
    const QString title = u"Remove Service Charge"_s;
    const std::optional<bool> answer = co_await KavrelDialogShell::show<bool>(this, dialog, title);
    if (!self || !answer || !*answer || m_processing)
        co_return;
    setProcessing(true);
    const PastOrderService::Result result = service().removeServiceCharge(m_record.id);
    setProcessing(false);
    switch (result.outcome) {
    case PastOrderService::Outcome::done:
        if (result.record)
            closeWith(result.record);
        break;
    // The stored order was no longer the one shown here, so the sheet closes without a record and
    // the toast says why.
    case PastOrderService::Outcome::alreadyVoided:
    case PastOrderService::Outcome::changed:
        toast(result.message, ToastType::info);
        closeWith(std::nullopt);
        break;
    case PastOrderService::Outcome::failed:
        toast(result.message, ToastType::info);
        break;
    }
}

QCoro::Task<> OrderDetailsSheet::handleActionWithUpdateCheck(OutputAction action)
{
    // With no stored percentage, or with the charge left in, the record matches what is on screen
    // and the action runs on it straight away. Otherwise the receipt would disagree with the saved
    // order, so the charge has to be removed first, and declining that also drops the action.
    if (!(m_record.serviceChargePercent > 0 && !m_includeServiceCharge)) {
        co_await action(m_record);
        co_return;
    }
    if (m_processing)
        co_return;
    QPointer<OrderDetailsSheet> self(this);
    auto *dialog = new ConfirmDialog(
        AppIcons::infoOutline, AppThemeContext::semanticColors().accent, u"Update Order First?"_s,
        u"This order still contains a saved service charge. To continue without it, the order "
        "must be updated first."_s,
        u"Update & Continue"_s);
    const QString title = u"Update Order"_s;
    const std::optional<bool> answer = co_await KavrelDialogShell::show<bool>(this, dialog, title);
    if (!self || !answer || !*answer || m_processing)
        co_return;
    setProcessing(true);
    const PastOrderService::Result result = service().removeServiceCharge(m_record.id);
    setProcessing(false);
    // The action gets the record the service returned, because m_record still holds the charge
    // that has just been removed.
    if (result.outcome == PastOrderService::Outcome::done && result.record) {
        closeWith(result.record);
        co_await action(*result.record);
    } else if (result.outcome != PastOrderService::Outcome::done) {
        // The action does not run when the update did not succeed. A voided order also closes the
        // sheet; for the other outcomes it stays open.
        toast(result.message, ToastType::info);
        if (result.outcome == PastOrderService::Outcome::alreadyVoided)
            closeWith(std::nullopt);
    }
}

QCoro::Task<> OrderDetailsSheet::printReceipt(OrderRecord record, ReceiptType type)
{
    // Printing may outlast the sheet, so the error toast is shown only if the sheet still exists.
    // Building the receipt lies inside the try as well, which gives a failure there the same
    // message as a failed print.
    QPointer<OrderDetailsSheet> self(this);
    try {
        ReceiptData receipt =
            PastOrderService::buildReceiptData(record, m_includeServiceCharge, settings());
        QCoro::Task<> print = m_deps.print(WidgetPrintContext::of(this), std::move(receipt), type);
        co_await std::move(print);
    } catch (const std::exception &) {
        if (self)
            toast(u"Failed to generate receipt"_s, ToastType::info);
    }
}

QCoro::Task<> OrderDetailsSheet::sendBillViaWhatsApp(OrderRecord record)
{
    QPointer<OrderDetailsSheet> self(this);
    const ReceiptData receipt =
        PastOrderService::buildReceiptData(record, m_includeServiceCharge, settings());
    QString path;
    try {
        // Making the PDF and writing it to disk share one failure message. Neither step waits, so
        // the sheet is still there for the toast and needs no test.
        path = m_deps.savePdf(m_deps.makePdf(m_includeServiceCharge, receipt));
    } catch (const std::exception &) {
        toast(u"Could not generate receipt PDF"_s, ToastType::error);
        co_return;
    }
    // The customer's number from the receipt is used when there is one. A missing or blank number
    // asks for it, and closing that prompt or leaving it empty ends the flow before anything is
    // shared.
    QString phone = receipt.customerPhone.value_or(QString()).trimmed();
    if (phone.isEmpty()) {
        QCoro::Task<std::optional<QString>> ask = m_deps.askPhone(this);
        const std::optional<QString> entered = co_await std::move(ask);
        if (!self || !entered || entered->isEmpty())
            co_return;
        phone = *entered;
    }
    toast(u"WhatsApp opened — press Ctrl+V to attach the receipt, then Send"_s, ToastType::info);
    QCoro::Task<bool> share = m_deps.shareBill(path, phone, receipt);
    const bool opened = co_await std::move(share);
    // The sheet may have been closed while the share was under way; in that case the failure is
    // not reported.
    if (!opened && self)
        toast(u"Could not open WhatsApp"_s, ToastType::error);
}
