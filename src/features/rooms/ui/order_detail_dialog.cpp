/*
 * Turns the JSON of one room order into a read-only dialog, and paints the compact status label
 * for order rows. The dialog's constructor does the whole job in one pass from top to bottom:
 * header, void banner, item tiles, charges, payments. While it creates the widgets it stores the
 * same texts in the member lists that the accessors return, so the order of the build steps is
 * also the order of those lists. Nothing is refreshed afterwards; a changed order needs a new
 * dialog. Absent or wrongly typed fields don't stop the build, because the small JSON helpers turn
 * them into zero or into a fallback text.
 */
#include "features/rooms/ui/order_detail_dialog.h"

#include "core/utils/money.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/flow_layout.h"
#include "design/widgets/themed_label.h"
#include "features/rooms/room_folio_figures.h"
#include "features/rooms/ui/room_page_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon removeCircleIcon{0xe15c};
constexpr AppIcon hourglassIcon{0xe88b};

// A numeric string such as "120" also counts as 0, since no text is parsed here.
double number(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : 0.0;
}

// Returns nullopt for a missing or null value and for arrays and objects, so that the caller
// chooses the fallback. An empty string is a present value and comes back as it is: an item named
// "" doesn't become "Item".
std::optional<QString> optionalText(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? u"true"_s : u"false"_s;
    return std::nullopt;
}

QString whole(double amount)
{
    // "₹" and whole rupees, halves away from zero; a negative zero shows as 0.
    QString digits = QString::number(Money::round(amount, 0), 'f', 0);
    // The check comes after rounding because small negatives also end here: -0.4 rounds to minus
    // zero, prints as "-0" and leaves as "₹0".
    if (digits == u"-0")
        digits = u"0"_s;
    return u"₹"_s + digits;
}

ThemedLabel *label(const QString &text, ThemedLabel::ColorRole role, const QFont &font,
                   QWidget *parent)
{
    auto *l = new ThemedLabel(text, role, parent);
    l->setFont(font);
    return l;
}

// The status of the dialog's header: the label on a box tinted with the status colour.
class StatusPill final : public QWidget
{
public:
    StatusPill(RoomOrderStatusInfo status, QWidget *parent) : QWidget(parent), m_status(std::move(status))
    {
        // From here on the code must read m_status; the parameter was moved from in the
        // initialiser list.
        setAccessibleName(m_status.label);
        // The font must be the one paintEvent uses, or the fixed width no longer fits the text.
        // The extra 20 leaves 10 pixels on either side of the label.
        const QFontMetrics fm(RoomPageStyle::mono(11, 700, 1.0));
        setFixedSize(fm.horizontalAdvance(m_status.label) + 20, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(RoomPageStyle::withAlpha(m_status.color, 0.35), 1));
        p.setBrush(RoomPageStyle::withAlpha(m_status.color, 0.12));
        // The half-pixel inset puts the 1-pixel outline on pixel centres, so it stays sharp and
        // isn't cut at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(m_status.color);
        p.setFont(RoomPageStyle::mono(11, 700, 1.0));
        p.drawText(rect(), Qt::AlignCenter, m_status.label);
    }

private:
    RoomOrderStatusInfo m_status;
};

// A bordered box in the raised surface colour.
QFrame *card(QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(u"detailCard"_s);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // The selector names the object because QLabel derives from QFrame: a bare QFrame rule would
    // also draw the border and fill around labels inside the card. The colours are written into
    // the sheet once, when the card is made.
    box->setStyleSheet(u"QFrame#detailCard { background: %1; border: 1px solid %2; border-radius: 6px; }"_s
                           .arg(c.surfaceElevated.name(), c.border.name()));
    return box;
}

ThemedLabel *sectionLabel(const QString &text, QWidget *parent)
{
    return label(text, &AppSemanticColors::accent, RoomPageStyle::mono(11, 700, 1.4), parent);
}

} // namespace

// --- OrderStatusLabel

OrderStatusLabel::OrderStatusLabel(RoomOrderStatusInfo status, QWidget *parent)
    : QWidget(parent), m_status(std::move(status))
{
    setAccessibleName(m_status.label);
    // Allows a layout to squeeze the label well below its hint; paintEvent then shortens the text
    // with an ellipsis.
    setMinimumWidth(30);
}

// The width is the text plus 12: the 9 pixels that paintEvent skips for the bar and its gap, and 3
// spare. At this width the label is drawn uncut. Both methods must use the same font.
QSize OrderStatusLabel::sizeHint() const
{
    const QFontMetrics fm(RoomPageStyle::mono(11.5, 700, 1.0));
    return {fm.horizontalAdvance(m_status.label) + 12, 22};
}

void OrderStatusLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_status.color);
    // Centres the 3 by 14 bar vertically: at the hinted height of 22 it runs from 4 to 18.
    p.drawRoundedRect(QRectF(0, height() / 2.0 - 7, 3, 14), 1.5, 1.5);
    const QFont font = RoomPageStyle::mono(11.5, 700, 1.0);
    p.setFont(font);
    p.setPen(m_status.color);
    const QRect area(9, 0, width() - 9, height());
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(m_status.label, Qt::ElideRight, area.width()));
}

// --- OrderDetailDialog

QString OrderDetailDialog::breakdownAmount(double amount, bool isNegative)
{
    // With isNegative set, the sign of the amount is dropped and the prefix alone shows the
    // deduction, so 50 and -50 both give "- ₹50".
    if (isNegative)
        return u"- "_s + whole(std::fabs(amount));
    return whole(amount);
}

QString OrderDetailDialog::discountLabel(double discountAmount, double discountPercent)
{
    // A positive amount wins when both figures are set; the percentage is then not shown.
    if (discountAmount > 0)
        return u"Discount ("_s + whole(discountAmount) + u')';
    // The 'g' format drops trailing zeros, so 10 prints as "10" and gets ".0" added, while 12.5
    // stays as it is. The test for 'e' keeps ".0" from being stuck onto an exponent.
    QString percent = QString::number(discountPercent, 'g', 12);
    if (!percent.contains(u'.') && !percent.contains(u'e'))
        percent += u".0"_s;
    return u"Discount ("_s + percent + u"%)"_s;
}

// Builds the complete body once from the order; the object isn't kept. The title is formed before
// the members exist, which works because it needs just the free helper optionalText. Without an
// orderId it reads "Order #".
OrderDetailDialog::OrderDetailDialog(const QJsonObject &order, QWidget *parent)
    : KavrelDialogShell(u"Order #"_s + optionalText(order.value(u"orderId"_s)).value_or(QString()),
                        parent)
{
    setObjectName(u"roomOrderDetailDialog"_s);
    const AppSemanticColors &palette = AppThemeContext::semanticColors();
    // Resolved once and used by both the header pill and the payment card's Status row, so the two
    // can't disagree.
    const RoomOrderStatusInfo status = resolveRoomOrderStatus(order, palette);
    const QJsonObject context = order.value(u"context"_s).toObject();

    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(22, 16, 22, 18);
    column->setSpacing(10);

    // Header.
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(label(humanizeRoomOrderField(optionalText(context.value(u"type"_s))),
                              &AppSemanticColors::textPrimary, RoomPageStyle::sans(17, 700),
                              body()));
    titleRow->addWidget(new StatusPill(status, body()));
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    column->addWidget(label(formatRoomOrderTimestamp(optionalText(order.value(u"createdAt"_s))),
                            &AppSemanticColors::textSecondary, RoomPageStyle::mono(12), body()));

    // Needs a JSON true: for a string or a number toBool returns its default, and no banner
    // appears.
    if (order.value(u"voided"_s).toBool(false)) {
        QStringList parts;
        const QString reason = optionalText(order.value(u"voidReason"_s)).value_or(QString());
        const QString by = optionalText(order.value(u"voidedBy"_s)).value_or(QString());
        if (!reason.isEmpty())
            parts << reason;
        if (!by.isEmpty())
            parts << u"by "_s + by;
        // Joining a list leaves no stray dash when one part is missing: reason "Duplicate" and
        // name "Desk" give "Duplicate — by Desk", the name alone "by Desk". With neither, m_void
        // is an empty text but still set, which tells a voided order from one without a banner.
        m_void = parts.join(u" — "_s);
        auto *banner = new QFrame(body());
        banner->setObjectName(u"voidBanner"_s);
        // HexArgb keeps the alpha in the colour name; the default format has no alpha and would
        // turn the light tint into solid colour.
        banner->setStyleSheet(u"QFrame#voidBanner { background: %1; border: 1px solid %2; border-radius: 6px; }"_s
                                  .arg(RoomPageStyle::withAlpha(palette.error, 0.08).name(QColor::HexArgb),
                                       RoomPageStyle::withAlpha(palette.error, 0.30).name(QColor::HexArgb)));
        auto *line = new QHBoxLayout(banner);
        line->setContentsMargins(10, 8, 10, 8);
        line->addWidget(new RoomGlyph(removeCircleIcon, 18, &AppSemanticColors::error, banner));
        auto *text = label(*m_void, &AppSemanticColors::error, RoomPageStyle::sans(13, 600), banner);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        column->addWidget(banner);
    }

    // A missing or non-array value becomes an empty array, giving "ITEMS (0)" and a list without
    // tiles.
    const QJsonArray items = order.value(u"items"_s).toArray();
    m_itemsCaption = u"ITEMS (%1)"_s.arg(items.size());
    column->addWidget(sectionLabel(m_itemsCaption, body()));

    // The lines: the only part that scrolls.
    auto *scroll = new QScrollArea(body());
    scroll->setObjectName(u"itemsScroll"_s);
    // Makes the list take the viewport's width, so that notes and add-ons wrap instead of running
    // out sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto *tiles = new QVBoxLayout(list);
    tiles->setContentsMargins(0, 0, 4, 0);
    tiles->setSpacing(6);
    for (const QJsonValue &entry : items) {
        const QJsonObject line = entry.toObject();
        const QJsonObject product = line.value(u"product"_s).toObject();
        const QJsonValue variantValue = line.value(u"variant"_s);
        const QJsonObject variant = variantValue.toObject();
        QString name = optionalText(product.value(u"name"_s)).value_or(u"Item"_s);
        if (variantValue.isObject() && variant.contains(u"name"_s))
            name += u" ("_s + optionalText(variant.value(u"name"_s)).value_or(QString()) + u')';
        const QJsonValue qtyValue = line.value(u"qty"_s);
        // A fractional quantity is cut toward zero, 2.7 to 2; a quantity that isn't a number
        // counts as 1.
        const qint64 qty = qtyValue.isDouble() ? static_cast<qint64>(std::trunc(qtyValue.toDouble())) : 1;
        // A numeric variant price replaces the product's price and isn't added to it. Otherwise
        // the product's price counts, or 0 if that isn't a number either.
        const double unit = variantValue.isObject() && variant.value(u"price"_s).isDouble()
                                ? variant.value(u"price"_s).toDouble()
                                : number(product.value(u"price"_s));
        // Shows the price of one unit, not the line's sum: two at 120 read "2 × ₹120". Add-ons are
        // listed below with their own prices.
        const QString qtyText = QString::number(qty) + u" × "_s + whole(unit);

        auto *tile = card(list);
        auto *tileColumn = new QVBoxLayout(tile);
        tileColumn->setContentsMargins(12, 8, 12, 8);
        tileColumn->setSpacing(4);
        auto *first = new QHBoxLayout;
        auto *nameLabel = label(name, &AppSemanticColors::textPrimary, RoomPageStyle::sans(14, 700), tile);
        first->addWidget(nameLabel, 1);
        first->addWidget(label(qtyText, &AppSemanticColors::textSecondary, RoomPageStyle::mono(12.5), tile));
        tileColumn->addLayout(first);
        // Collects the tile's texts in the order they are shown; name and quantity come first,
        // then add-ons, then the note.
        QStringList texts{name, qtyText};
        const QJsonArray addOns = line.value(u"addOns"_s).toArray();
        if (!addOns.isEmpty()) {
            // Created without a parent because addLayout below hands it to the tile's column; the
            // labels get the tile as their parent directly.
            auto *wrap = new FlowLayout(nullptr, 8, 2);
            for (const QJsonValue &a : addOns) {
                const QJsonObject addOn = a.toObject();
                const QString text = u"+ "_s + optionalText(addOn.value(u"name"_s)).value_or(QString()) +
                                     u" ("_s + whole(number(addOn.value(u"price"_s))) + u')';
                texts << text;
                wrap->addWidget(label(text, &AppSemanticColors::textSecondary, RoomPageStyle::sans(12), tile));
            }
            tileColumn->addLayout(wrap);
        }
        // Trimmed first, so a note of blanks alone makes no empty line in the tile.
        const QString note = optionalText(line.value(u"specialNotes"_s)).value_or(QString()).trimmed();
        if (!note.isEmpty()) {
            QFont italic = RoomPageStyle::sans(12.5);
            italic.setItalic(true);
            auto *noteLabel = label(note, &AppSemanticColors::warning, italic, tile);
            noteLabel->setWordWrap(true);
            tileColumn->addWidget(noteLabel);
            texts << note;
        }
        m_items << texts.join(u" | "_s);
        tiles->addWidget(tile);
    }
    // Takes up the spare height, so a short list stays at the top with its tiles at their natural
    // height.
    tiles->addStretch(1);
    scroll->setWidget(list);
    // The stretch factor gives the list the height that the other sections leave over, which keeps
    // charges and payments in view for a long order.
    column->addWidget(scroll, 1);

    auto *rule = new QFrame(body());
    rule->setFixedHeight(1);
    rule->setStyleSheet(u"background: %1;"_s.arg(palette.border.name()));
    column->addWidget(rule);

    // Charges.
    column->addWidget(sectionLabel(u"CHARGES"_s, body()));
    auto *charges = card(body());
    auto *chargeRows = new QVBoxLayout(charges);
    chargeRows->setContentsMargins(12, 8, 12, 8);
    chargeRows->setSpacing(6);
    const double discountAmount = number(order.value(u"discountAmount"_s));
    const double discountPercent = number(order.value(u"discountPercent"_s));
    // Either figure is enough for a row. With just a percentage of 10 it reads "Discount (10.0%)"
    // and "- ₹0", because no amount is worked out from the percentage here.
    if (discountAmount > 0 || discountPercent > 0)
        chargeRows->addWidget(breakdownRow(discountLabel(discountAmount, discountPercent),
                                           -discountAmount, false, true, charges));
    // The amount alone decides whether the row appears; the percentage merely feeds the label,
    // with one decimal, so 5 becomes "5.0%".
    const double serviceAmount = number(order.value(u"serviceChargeAmount"_s));
    if (serviceAmount > 0)
        chargeRows->addWidget(breakdownRow(
            u"Service Charge ("_s +
                QString::number(number(order.value(u"serviceChargePercent"_s)), 'f', 1) + u"%)"_s,
            serviceAmount, false, false, charges));
    // Added without a condition, and taken from RoomFolioFigures rather than summed from the rows
    // above, so this dialog holds no total arithmetic of its own.
    chargeRows->addWidget(breakdownRow(u"Total"_s, RoomFolioFigures::displayTotalFor(order), true,
                                       false, charges));
    column->addWidget(charges);

    // Payment.
    column->addWidget(sectionLabel(u"PAYMENT"_s, body()));
    auto *payment = card(body());
    auto *paymentRows = new QVBoxLayout(payment);
    paymentRows->setContentsMargins(12, 8, 12, 8);
    paymentRows->setSpacing(6);
    const QJsonArray entries = order.value(u"paymentEntries"_s).toArray();
    // An order without entries gets the one notice and no Status row; paymentTexts then holds that
    // single text.
    if (entries.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->addWidget(new RoomGlyph(hourglassIcon, 18, &AppSemanticColors::warning, payment));
        row->addWidget(label(u"Not yet settled"_s, &AppSemanticColors::warning, RoomPageStyle::sans(13.5, 600), payment), 1);
        paymentRows->addLayout(row);
        m_payments << u"Not yet settled"_s;
    } else {
        for (const QJsonValue &e : entries) {
            const QJsonObject entry = e.toObject();
            const QString method = humanizeRoomOrderField(optionalText(entry.value(u"method"_s)), u"—"_s);
            const QString amount = whole(number(entry.value(u"amount"_s)));
            auto *row = new QHBoxLayout;
            row->addWidget(label(method, &AppSemanticColors::textPrimary, RoomPageStyle::sans(13.5), payment), 1);
            row->addWidget(label(amount, &AppSemanticColors::textPrimary, RoomPageStyle::mono(13.5, 600), payment));
            paymentRows->addLayout(row);
            m_payments << method + u' ' + amount;
        }
        auto *line = new QFrame(payment);
        line->setFixedHeight(1);
        line->setStyleSheet(u"background: %1;"_s.arg(palette.border.name()));
        paymentRows->addWidget(line);
        auto *row = new QHBoxLayout;
        row->addWidget(label(u"Status"_s, &AppSemanticColors::textSecondary, RoomPageStyle::sans(13), payment), 1);
        // A plain QLabel, because the status colour is a value known at run time and not a palette
        // role. PlainText stops QLabel from reading markup-like characters in the label as rich
        // text.
        auto *statusText = new QLabel(status.label, payment);
        statusText->setTextFormat(Qt::PlainText);
        statusText->setFont(RoomPageStyle::mono(13, 700));
        QPalette pal = statusText->palette();
        pal.setColor(QPalette::WindowText, status.color);
        statusText->setPalette(pal);
        row->addWidget(statusText);
        paymentRows->addLayout(row);
        m_payments << u"Status "_s + status.label;
    }
    column->addWidget(payment);
}

// Records the row in m_charges and builds its widget, so calls must come in display order. The
// caller still has to add the returned widget to a layout; the parent owns it.
QWidget *OrderDetailDialog::breakdownRow(const QString &text, double amount, bool isBold,
                                         bool isNegative, QWidget *parent)
{
    const QString amountText = breakdownAmount(amount, isNegative);
    m_charges.append({text, amountText});
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(label(text, isBold ? &AppSemanticColors::textPrimary : &AppSemanticColors::textSecondary,
                          RoomPageStyle::sans(13.5, isBold ? 700 : 400), row), 1);
    // Bold is tested first, so a row both bold and negative would take the accent colour.
    const ThemedLabel::ColorRole role = isBold       ? &AppSemanticColors::accent
                                        : isNegative ? &AppSemanticColors::error
                                                     : &AppSemanticColors::textPrimary;
    line->addWidget(label(amountText, role, RoomPageStyle::mono(isBold ? 15.5 : 13.5, 700), row));
    return row;
}

// Caps the panel at 520 by 640 and shrinks it to the space given: a room of 400 by 900 yields 400
// by 640.
QSize OrderDetailDialog::panelSize(const QSize &room) const
{
    return {std::min(room.width(), 520), std::min(room.height(), 640)};
}

// The order is taken by value, so the coroutine frame holds its own copy. With a null context the
// dialog is created without a parent.
QCoro::Task<> OrderDetailDialog::show(QWidget *context, QJsonObject order)
{
    auto *dialog = new OrderDetailDialog(order, context ? context->window() : nullptr);
    co_await dialog->showModal(context);
}
