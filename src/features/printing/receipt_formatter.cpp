/*
 * Lays out the customer bill, the tax invoice and the kitchen ticket as lines of text with markup
 * for the printer. The two bills share one writer, which adds section after section to a single
 * string, while the kitchen ticket is built in a function of its own. People's texts are cleaned
 * before they are placed, because the cleaning can change their length and the columns are counted
 * on the result. The margin goes on last, over the finished text.
 */
#include "features/printing/receipt_formatter.h"

#include "features/printing/receipt_helpers.h"
#include "features/printing/receipt_markup.h"
#include "features/settings/settings_service.h"
#include "models/restaurant_order.h"

#include <QMap>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

using H = ReceiptHelpers;

const QString Centre = QString(ReceiptMarkup::Centre);
const QString CentreBold = QString(ReceiptMarkup::Centre) + ReceiptMarkup::Bold;

// People's texts, without markup and in what the printer's table can print.
class Cleaner
{
public:
    explicit Cleaner(const ReceiptCharset &charset) : m_charset(charset) {}
    QString operator()(const QString &text) const
    {
        // Cleaning comes before any layout code is joined on; run over a finished line, it would
        // take the line's own markup out too.
        return m_charset.plain(ReceiptMarkup::clean(text));
    }
    QString operator()(const std::optional<QString> &text) const
    {
        // An absent text becomes an empty one, so callers need a single blank test for both cases.
        return text ? (*this)(*text) : QString();
    }

private:
    // Held by value, so a Cleaner does not depend on how long the caller's charset lives.
    ReceiptCharset m_charset;
};

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

QString currentCashier()
{
    return SettingsService::instance().getSettings().cashierOnRecord();
}

// Text of the two bills; the tax invoice differs only where `tax` is asked.
class BillWriter
{
public:
    // Four columns are held back from the line, so 48 characters leave 44 for the text. The
    // receipt data is kept by reference and must outlive the writer; the cashier's name is taken
    // over by value.
    BillWriter(const ReceiptData &data, int charsPerLine, bool tax, QString servedBy,
               const ReceiptCharset &charset)
        : d(data), w(charsPerLine - 4), tax(tax), servedBy(std::move(servedBy)), clean(charset),
          dot(charset.sign(u"·")), ellipsis(charset.sign(u"…"))
    {
    }

    // Each section appends to `out`, which is never cleared, so a writer is good for one call. A
    // second call would return the bill twice over.
    QString write()
    {
        if (tax)
            line(CentreBold + u"TAX INVOICE"_s);
        writeHeader();
        separator(u'-');
        writeOrderInfoBlock();
        separator(u'-');
        writeItemsTable();
        separator(u'-');
        writeTotals();
        separator(u'-');
        // The closing rule belongs to this block, so a bill without payments does not get two
        // rules in a row.
        if (!d.paymentEntries.isEmpty()) {
            for (const PaymentEntry &entry : d.paymentEntries)
                out += H::row(u"Paid via "_s + paymentMethodLabel(entry.method),
                              H::money(entry.amount), w);
            separator(u'-');
        }
        writeFssaiAndFooter(tax ? u"This is a computer generated invoice."_s
                                : u"Thank you for dining with us!"_s);
        return H::applyMargin(out);
    }

private:
    void line(const QString &text) { out += text + u'\n'; }
    void separator(QChar c) { line(QString(w, c)); }

    void writeHeader()
    {
        const QString name = clean(d.restaurantName);
        const QString tagline = clean(d.restaurantTagline);
        const QString address = clean(d.restaurantAddress);
        // Phone and helpline are trimmed so that the comparison below is not misled by stray
        // spaces around the same number.
        const QString phone = clean(d.restaurantPhone).trimmed();
        const QString helpline = clean(d.restaurantHelpLine).trimmed();
        const QString gstin = clean(d.gstin);
        if (!blank(name))
            line(CentreBold + name);
        if (!blank(tagline))
            line(Centre + tagline);
        if (!blank(address))
            line(Centre + address);
        if (!phone.isEmpty())
            line(Centre + u"Mob : "_s + phone);
        // A helpline equal to the phone number is not printed a second time.
        if (!helpline.isEmpty() && helpline != phone)
            line(Centre + u"Helpline: "_s + helpline);
        if (!blank(gstin))
            line(Centre + u"GST No: "_s + gstin);
    }

    void writeOrderInfoBlock()
    {
        QString where = H::orderTypeLabel(d.orderType, d.isDining);
        const QString table = clean(d.tableNo);
        const QString room = clean(d.roomNo);
        // The table is shown for dining orders only, the room for any order that has one.
        if (d.isDining && !blank(table))
            where += u' ' + dot + u" Table "_s + table;
        if (!blank(room))
            where += u' ' + dot + u" Room "_s + room;
        line(H::pairedLine(u"Bill #"_s + clean(d.orderId), where, w, ellipsis));

        const QString customer = clean(d.customerName).trimmed();
        const QString phone = clean(d.customerPhone).trimmed();
        QString who;
        // A phone number without a customer name is not printed; the right side of the line then
        // stays empty.
        if (!customer.isEmpty())
            who = phone.isEmpty() ? customer : customer + u' ' + dot + u' ' + phone;
        line(H::pairedLine(H::formatDateTime(d.time), who, w, ellipsis));

        if (d.isDining && !blank(clean(d.attendantName)))
            line(u"Attendant : "_s + clean(d.attendantName));
        // Address and rider appear for deliveries only, even if the record carries them for
        // another type of order.
        if (d.orderType == OrderType::delivery) {
            if (!blank(clean(d.customerAddress)))
                line(u"Address : "_s + clean(d.customerAddress));
            if (!blank(clean(d.riderName)))
                line(u"Rider : "_s + clean(d.riderName));
        }
        const QString cashier = clean(servedBy).trimmed();
        if (!cashier.isEmpty())
            line(u"Served by: "_s + cashier);
    }

    void writeItemsTable()
    {
        // The guest reads one line per dish, however many kitchen rounds it came in.
        const QList<ReceiptItem> dishes = ReceiptItem::perDish(d.items);
        // The columns are measured on the merged dishes, since those are the rows printed, and
        // their merged quantities and amounts may be wider than those of the single lines.
        const H::ItemColumns columns = H::itemColumnsForTable(w, dishes);
        out += H::itemHeader(columns);
        separator(u'.');
        for (const ReceiptItem &item : dishes) {
            // The amount is price times quantity, so 3 at 40 gives 120. Add-ons follow below with
            // their count and no money of their own.
            out +=
                H::itemRow(clean(item.name), item.qty, columns, item.price, item.price * item.qty);
            const QString variant = clean(item.variant);
            if (!blank(variant))
                line(u"   "_s + variant);
            if (item.addons) {
                for (const SelectedAddOn &addOn : *item.addons)
                    line(u"   "_s + QString::number(addOn.quantity) + u" x "_s +
                         clean(addOn.addOnName));
            }
        }
    }

    void writeTotals()
    {
        // Counts the units of the unmerged lines; add-on quantities are not part of it.
        int totalQty = 0;
        for (const ReceiptItem &item : d.items)
            totalQty += item.qty;
        out += H::totalQtyAndSubtotalRow(totalQty, w, d.displaySubtotal());
        // The percent is named only when one is set, so a discount given as a plain amount gets
        // the bare label. The amount is positive here and the minus sign is added as text.
        if (d.discountAmount > 0) {
            const QString label = d.discountPercent > 0
                                      ? u"Discount ("_s + H::rate(d.discountPercent) + u"%)"_s
                                      : u"Discount"_s;
            out += H::row(label, u"-"_s + H::money(d.discountAmount), w);
        }
        if (d.serviceChargeAmount > 0) {
            const QString label =
                d.serviceChargePercent > 0
                    ? u"Service ("_s + H::rate(d.serviceChargePercent) + u"%)"_s
                    : u"Service Charge"_s;
            out += H::row(label, H::money(d.serviceChargeAmount), w);
        }
        if (d.gstEnabled) {
            if (tax) {
                // The invoice splits the tax into two equal rows: a tax of 9.00 gives 4.50 for
                // CGST and 4.50 for SGST. The customer bill shows the same tax in one row.
                const QString half = H::halfRate(d.gstPercent);
                out += H::row(u"CGST "_s + half + u"%"_s, H::money(d.discountedGst / 2), w);
                out += H::row(u"SGST "_s + half + u"%"_s, H::money(d.discountedGst / 2), w);
            } else {
                out += H::row(u"GST "_s + H::rate(d.gstPercent) + u"%"_s,
                              H::money(d.discountedGst), w);
            }
        }
        separator(u'=');
        // The round-off can go either way, so its size is compared: -0.40 prints, while a leftover
        // of 0.01 or less gets no row.
        if (d.roundOff != 0 && std::fabs(d.roundOff) > 0.01)
            out += H::row(u"Round Off:"_s, H::money(d.roundOff), w);
        // The row is laid out to the full width first and the size mark put before it afterwards,
        // so the mark takes no part in the column count.
        out += H::prefixedTrimmed(H::row(u"GRAND TOTAL"_s, H::money(d.finalTotal), w),
                                  QString(ReceiptMarkup::Large));
    }

    void writeFssaiAndFooter(const QString &closing)
    {
        const QString fssai = clean(d.fssaiNumber).trimmed();
        if (!fssai.isEmpty()) {
            line(Centre + u"FSSAI Lic No."_s);
            line(Centre + fssai);
        }
        line(Centre + closing);
        line(Centre + u"Powered by Kavrel"_s);
    }

    const ReceiptData &d;
    const int w;
    const bool tax;
    const QString servedBy;
    const Cleaner clean;
    const QString dot;
    const QString ellipsis;
    QString out;
};

} // namespace

// The overloads without `servedBy` look the cashier up in the settings at the time of the call;
// the others print the name they are given, and an empty one drops the "Served by" line.
QString ReceiptFormatter::previewCustomer(const ReceiptData &data, int charsPerLine,
                                          const ReceiptCharset &charset)
{
    return previewCustomer(data, charsPerLine, currentCashier(), charset);
}

QString ReceiptFormatter::previewTax(const ReceiptData &data, int charsPerLine,
                                     const ReceiptCharset &charset)
{
    return previewTax(data, charsPerLine, currentCashier(), charset);
}

QString ReceiptFormatter::previewCustomer(const ReceiptData &data, int charsPerLine,
                                          const QString &servedBy, const ReceiptCharset &charset)
{
    // The writer is a temporary that lives to the end of this statement, so its reference to
    // `data` stays valid throughout.
    return BillWriter(data, charsPerLine, false, servedBy, charset).write();
}

QString ReceiptFormatter::previewTax(const ReceiptData &data, int charsPerLine,
                                     const QString &servedBy, const ReceiptCharset &charset)
{
    return BillWriter(data, charsPerLine, true, servedBy, charset).write();
}

QString ReceiptFormatter::previewKot(const ReceiptData &data, int charsPerLine,
                                     const ReceiptCharset &charset)
{
    const Cleaner clean(charset);
    const QString bullet = charset.sign(u"•");
    const int w = charsPerLine - 4;
    QString out;
    const auto line = [&out](const QString &text) { out += text + u'\n'; };
    const auto separator = [&](QChar c) { line(QString(w, c)); };

    if (data.reprint)
        line(CentreBold + ReceiptMarkup::Large + u"REPRINT"_s);
    line(CentreBold + u"KOT"_s);
    separator(u'=');
    // Falls back to the order id when the order yields no kitchen number, so the heading is never
    // left without a number.
    out += H::prefixedTrimmed(H::rowKeepingLeft(
        u"KOT #: "_s + clean(RestaurantOrder::kitchenNumberOf(data.dayPrefix, data.dayNumber)
                                 .value_or(data.orderId)),
        H::orderTypeLabel(data.orderType, data.isDining), w));
    if (data.dayNumber)
        line(u"Order : "_s + clean(data.orderId));
    line(H::formatDateTime(data.time));
    if (data.isDining) {
        if (!blank(clean(data.tableNo)))
            line(u"Table : "_s + clean(data.tableNo));
        if (!blank(clean(data.attendantName)))
            line(u"Attendant : "_s + clean(data.attendantName));
    }
    if (!blank(clean(data.customerName)))
        line(u"Name : "_s + clean(data.customerName));
    separator(u'-');
    out += H::kotHeader(w);
    separator(u'.');
    int number = 0;
    // A list of kitchen items that is present but empty prints no dishes; only an absent one falls
    // back to all the items. The list is a copy that lives as long as the loop.
    for (const ReceiptItem &item : data.kotItems.value_or(data.items)) {
        out += H::kotRow(clean(item.name), QString::number(item.qty), ++number, w);
        const QString variant = clean(item.variant);
        if (!variant.isEmpty())
            line(u"   "_s + variant);
        if (item.addons) {
            // Add-ons with the same cleaned name are added up. The separate list keeps the order
            // of first appearance, which QMap would lose by sorting its keys: Cheese 1, Bacon 1,
            // Cheese 2 prints as 3 x Cheese, then 1 x Bacon.
            QStringList names;
            QMap<QString, int> quantities;
            for (const SelectedAddOn &addOn : *item.addons) {
                const QString name = clean(addOn.addOnName);
                if (!quantities.contains(name))
                    names.append(name);
                quantities[name] += addOn.quantity;
            }
            for (const QString &name : names)
                line(u"     "_s + bullet + u' ' + QString::number(quantities.value(name)) +
                     u" x "_s + name);
        }
        const QString notes = clean(item.specialNotes);
        if (!blank(notes))
            line(u"     note: "_s + notes);
        // An empty line sets each dish and its notes apart from the next.
        line(QString());
    }
    separator(u'-');
    const QString comment = clean(data.orderComments);
    // The order's comment brings its own closing rule, so without one the ticket goes straight
    // from the rule above to the last line.
    if (!blank(comment)) {
        line(u"Note: "_s + comment);
        separator(u'-');
    }
    line(CentreBold + u"PREPARE WITH CARE"_s);
    return H::applyMargin(out);
}
