/*
 * Lays out the check-out dialog from a copied set of figures and turns the clerk's taps into a
 * billing mode and a payment method. The constructor builds the sections from top to bottom and
 * leaves out those the figures do not call for. Taps land in the two choose overloads, and since
 * only the billing mode changes the amounts, only that one rebuilds the summary box. Confirming
 * packs the current choices into a QVariant; the coroutine at the end waits for it and unpacks it
 * for its caller.
 */
#include "features/rooms/ui/room_checkout_dialog.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_parts.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/rooms/room_billing.h"
#include "features/rooms/ui/room_dashboard_controls.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon hotelIcon{0xe53a};
constexpr AppIcon todayIcon{0xe8df};
constexpr AppIcon cashIcon{0xef63};
constexpr AppIcon upiIcon{0xe00a};
constexpr AppIcon cardIcon{0xe870};
constexpr AppIcon otherIcon{0xe5d3};

// The ending is left off for exactly one: 1 gives "1 night", while 0 and 3 give "0 nights" and "3
// nights".
QString plural(int count, const QString &word, const QString &ending)
{
    return QString::number(count) + u' ' + word + (count == 1 ? QString() : ending);
}

// The divider line of the summary box.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    // The border colour is read when the line is made; each summary rebuild makes a new line and
    // reads it again.
    line->setStyleSheet(u"background: %1;"_s.arg(AppThemeContext::semanticColors().border.name()));
    return line;
}

} // namespace

RoomCheckoutDialog::RoomCheckoutDialog(const RoomBookingModel &booking,
                                       const CheckoutFigures &figures, QWidget *parent)
    : KavrelDialogShell(u"Check Out — Room %1"_s.arg(booking.roomNumber), parent),
      m_figures(figures), m_ordersDue(figures.hasOrdersDue()), m_collects(figures.collectsPayment())
{
    setObjectName(u"roomCheckoutDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(24, 18, 24, 20);
    column->setSpacing(12);

    auto *intro = new ThemedLabel(u"This ends the current stay."_s, &AppSemanticColors::textSecondary,
                                  body());
    intro->setTextStyle(14, 400);
    column->addWidget(intro);
    // This only warns the clerk; the confirm button below is built and works the same with or
    // without it.
    if (m_figures.folioUnread) {
        auto *unread = new ThemedLabel(u"Orders from other tills may be missing or already paid"_s,
                                       &AppSemanticColors::warning, body());
        unread->setObjectName(u"folioUnreadNotice"_s);
        unread->setTextFormat(Qt::PlainText);
        unread->setWordWrap(true);
        unread->setTextStyle(13, 600);
        column->addWidget(unread);
    }

    // Without a choice no cards are made and m_mode keeps its default, fullStay, which is then
    // what the summary shows and the result carries.
    if (m_figures.offersBillingChoice()) {
        column->addWidget(m_headings.emplace_back(sectionLabel(u"BILLING"_s, body())));
        // The order of the entries is the order of the cards on screen. The amounts pass through
        // collectedRoomCharge, as roomCharge() does for the summary.
        const struct
        {
            RoomBillingMode mode;
            QString title;
            QString line;
            double amount;
            AppIcon icon;
        } options[] = {
            {RoomBillingMode::fullStay, u"Full stay"_s,
             plural(m_figures.fullStayNights, u"night"_s, u"s"_s) + u" as booked"_s,
             collectedRoomCharge(m_figures.fullStayCharge), hotelIcon},
            {RoomBillingMode::actualStay, u"Nights stayed only"_s,
             plural(m_figures.actualNights, u"night"_s, u"s"_s) + u" up to today"_s,
             collectedRoomCharge(m_figures.actualStayCharge), todayIcon},
        };
        for (const auto &option : options) {
            auto *card = new SelectableOptionCard(option.title, option.line, option.amount,
                                                  option.icon, option.mode == m_mode, body());
            // The mode is copied because the tap handler outlives both this loop and the options
            // array; a captured reference to option would dangle.
            const RoomBillingMode mode = option.mode;
            card->setOnTap([this, mode] { choose(mode); });
            m_cards << card;
            // Kept in step with m_cards: choose() pairs card i with mode i, so both lists must
            // grow together.
            m_cardModes << mode;
            column->addWidget(card);
        }
    }

    // One method takes the room charge and the orders due alike.
    if (m_collects) {
        const int count = static_cast<int>(m_figures.openOrders.size());
        // emplace_back returns the stored pointer, so the heading is recorded for
        // sectionHeadings() and placed in the column at once. One open order reads "1 UNPAID
        // ORDER"; with a payment to take but no orders due it reads "PAYMENT".
        column->addWidget(m_headings.emplace_back(sectionLabel(
            m_ordersDue ? plural(count, u"UNPAID ORDER"_s, u"S"_s) : u"PAYMENT"_s, body())));
        auto *chips = new QHBoxLayout;
        chips->setSpacing(8);
        const struct
        {
            PaymentMethod method;
            QString label;
            AppIcon icon;
        } methods[] = {{PaymentMethod::cash, u"Cash"_s, cashIcon},
                       {PaymentMethod::upi, u"UPI"_s, upiIcon},
                       {PaymentMethod::card, u"Card"_s, cardIcon},
                       {PaymentMethod::other, u"Other"_s, otherIcon}};
        for (const auto &method : methods) {
            auto *chip =
                new SelectableChip(method.label, method.icon, method.method == m_method, body());
            const PaymentMethod chosen = method.method;
            chip->setOnTap([this, chosen] { choose(chosen); });
            m_chips << chip;
            m_chipMethods << chosen;
            // The equal stretch shares the row's width among the chips, whatever the length of
            // their labels.
            chips->addWidget(chip, 1);
        }
        column->addLayout(chips);
    }

    // Orders the folio still lists that are settled here or elsewhere: the clerk sees why they
    // are neither collected nor cancelled.
    if (!m_figures.leftAlone.isEmpty()) {
        column->addWidget(m_headings.emplace_back(sectionLabel(u"ALREADY SETTLED"_s, body())));
        for (const CheckoutLeftOrder &left : std::as_const(m_figures.leftAlone)) {
            auto *line = new ThemedLabel(left.text, &AppSemanticColors::textSecondary, body());
            line->setObjectName(u"leftAloneOrder"_s);
            // Plain text shows the order's text literally, so characters that look like markup are
            // not interpreted.
            line->setTextFormat(Qt::PlainText);
            line->setWordWrap(true);
            line->setTextStyle(13, 500);
            m_leftAlone << line;
            column->addWidget(line);
        }
    }

    m_summary = new QWidget(body());
    m_summary->setObjectName(u"checkoutSummary"_s);
    m_summary->setAttribute(Qt::WA_StyledBackground);
    // The selector ties the frame to this object name. Without it the border would also apply to
    // the rows and labels inside the box.
    m_summary->setStyleSheet(u"#checkoutSummary { background: %1; border: 1px solid %2;"
                             " border-radius: 6px; }"_s.arg(
                                 AppThemeContext::semanticColors().surfaceElevated.name(),
                                 AppThemeContext::semanticColors().border.name()));
    auto *summary = new QVBoxLayout(m_summary);
    summary->setContentsMargins(14, 12, 14, 12);
    summary->setSpacing(8);
    column->addSpacing(4);
    column->addWidget(m_summary);
    // The first fill needs both m_summary and its layout in place, so it cannot move above them.
    rebuildSummary();

    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setOnTap([this] { closeWithoutValue(); });
    m_confirm = new FlatDialogButton(m_collects ? u"Collect & Check Out"_s : u"Check Out"_s,
                                     FlatDialogButton::Primary, body());
    m_confirm->setObjectName(u"confirm"_s);
    // The choices are read at the tap, not when the button is built, so the latest ones count.
    // With nothing to collect, paymentMethod is left unset here even though m_method still holds
    // its initial cash.
    m_confirm->setOnTap([this] {
        CheckoutDialogResult result;
        if (m_collects)
            result.paymentMethod = m_method;
        result.billingMode = m_mode;
        closeWith(QVariant::fromValue(result));
    });
    column->addSpacing(4);
    column->addLayout(dialogButtonRow(m_cancel, m_confirm));
}

// Worked out from m_mode at each call, so it is right as soon as the mode changes, even before the
// summary is rebuilt.
double RoomCheckoutDialog::roomCharge() const
{
    return collectedRoomCharge(m_figures.roomChargeFor(m_mode));
}

QWidget *RoomCheckoutDialog::summaryRow(const QString &label, double amount, bool emphasize,
                                        QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *name = new ThemedLabel(label, emphasize ? &AppSemanticColors::textPrimary
                                                  : &AppSemanticColors::textSecondary,
                                 row);
    // summaryRows() finds the two labels of a row by these object names; a row without both is
    // left out of its answer.
    name->setObjectName(u"summaryLabel"_s);
    auto *figure = new ThemedLabel(RoomFormat::wholeRupees(amount), &AppSemanticColors::textPrimary,
                                   row);
    figure->setObjectName(u"summaryAmount"_s);
    name->setTextStyle(emphasize ? 16 : 14, emphasize ? 700 : 500);
    figure->setTextStyle(emphasize ? 18 : 14, emphasize ? 700 : 600);
    line->addWidget(name);
    line->addStretch(1);
    line->addWidget(figure);
    return row;
}

ThemedLabel *RoomCheckoutDialog::sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, &AppSemanticColors::textSecondary, parent);
    label->setTextStyle(11.5, 700, 0.8);
    return label;
}

// The mode is stored before the rebuild because the summary reads it through roomCharge(). Each
// card is compared with the new mode, so the old one is cleared, and tapping the chosen card again
// keeps it chosen.
void RoomCheckoutDialog::choose(RoomBillingMode mode)
{
    m_mode = mode;
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setSelected(m_cardModes[i] == mode);
    rebuildSummary();
}

// The method does not affect any amount, so the summary stays as it is.
void RoomCheckoutDialog::choose(PaymentMethod method)
{
    m_method = method;
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(m_chipMethods[i] == method);
}

void RoomCheckoutDialog::rebuildSummary()
{
    // The cast relies on the constructor having given m_summary a QVBoxLayout.
    auto *rows = static_cast<QVBoxLayout *>(m_summary->layout());
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater frees the old row only once control is back in the event loop; hiding it
            // now keeps it from showing among the new rows.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which must be freed here. Deleting it does not delete
        // the widget it held.
        delete item;
    }
    const double room = roomCharge();
    if (m_ordersDue) {
        rows->addWidget(summaryRow(u"Room charge"_s, room, false, m_summary));
        rows->addWidget(summaryRow(u"Orders due"_s, m_figures.ordersDue, false, m_summary));
        rows->addWidget(divider(m_summary));
        // A room charge of 2000 with orders of 450 gives a last row of "₹2450".
        rows->addWidget(summaryRow(u"Total to collect"_s, room + m_figures.ordersDue, true,
                                   m_summary));
    } else {
        rows->addWidget(summaryRow(u"Room charge"_s, room, true, m_summary));
    }
}

QList<QPair<QString, QString>> RoomCheckoutDialog::summaryRows() const
{
    QList<QPair<QString, QString>> shown;
    auto *rows = m_summary->layout();
    for (int i = 0; i < rows->count(); ++i) {
        // Read from the live layout, so it follows the last rebuild. With orders due the layout
        // holds four widgets but three pairs come back: the divider has neither label.
        QWidget *row = rows->itemAt(i)->widget();
        if (!row)
            continue;
        auto *label = row->findChild<QLabel *>(u"summaryLabel"_s);
        auto *amount = row->findChild<QLabel *>(u"summaryAmount"_s);
        if (label && amount)
            shown.append({label->text(), amount->text()});
    }
    return shown;
}

QStringList RoomCheckoutDialog::sectionHeadings() const
{
    QStringList headings;
    for (const ThemedLabel *heading : m_headings)
        headings << heading->text();
    return headings;
}

QStringList RoomCheckoutDialog::leftAloneLines() const
{
    QStringList lines;
    for (const ThemedLabel *line : m_leftAlone)
        lines << line->text();
    return lines;
}

// Here room is the space available, not a hotel room. The width is 460 or less and the height is
// the shell's own, cut to fit: a natural height of 800 in a space of 400 by 700 gives 400 by 700.
QSize RoomCheckoutDialog::panelSize(const QSize &room) const
{
    const QSize natural = KavrelDialogShell::panelSize(room);
    return QSize(std::min(460, room.width()), std::min(natural.height(), room.height()));
}

QCoro::Task<std::optional<CheckoutDialogResult>>
showRoomCheckoutDialog(QWidget *context, const RoomBookingModel &booking,
                       const CheckoutFigures &figures)
{
    // The dialog keeps its own copy of the figures, and neither reference is read after the
    // co_await below. A null context leaves the dialog without a parent.
    auto *dialog = new RoomCheckoutDialog(booking, figures, context ? context->window() : nullptr);
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(context);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // Closing without a value and a value of another type both end as nullopt, so the caller has
    // one case to handle.
    if (!answer || !answer->canConvert<CheckoutDialogResult>())
        co_return std::nullopt;
    co_return answer->value<CheckoutDialogResult>();
}
