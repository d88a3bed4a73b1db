/*
 * Carries out refunds, voids and service charge removals on bills already filed, and words and
 * rebuilds those bills for screens and receipts. Each of the three changes first reads the order
 * again by id, so it is judged on what is stored now and not on the copy the caller was looking
 * at. The outcome comes back as a Result with a message, and a standard exception raised on the
 * way is logged and answered as failed. The PastOrderFormat helpers hold no state, but they depend
 * on each other's wording: the text that describes a bill line is also what older refund
 * descriptions are matched against.
 */
#include "features/history/past_order_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/utils/money.h"
#include "features/catalogue/product_service.h"
#include "features/history/order_storage_service.h"
#include "features/printing/receipt_builder.h"
#include "features/staff/audit_log_service.h"
#include "models/audit_log_entry.h"

#include <QDebug>
#include <QHash>

#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Fixed English abbreviations, so the dates read the same whatever the system locale is.
const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An AppException gives its own message; any other exception has only what(), which is read as
// UTF-8.
QString reasonOf(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}

// Rounds to no decimals instead of cutting them off, so 12.6 becomes "13".
QString wholeNumber(double value)
{
    return QString::number(value, 'f', 0);
}

} // namespace

QString PastOrderFormat::formatCurrency(double amount)
{
    return Money::format(amount);
}

// Compares calendar days as the two values carry them, so `time` and `now` must be in the same
// time zone for "Today" and "Yesterday" to be right. `withYear` has an effect only on older or
// later days, as in "5 Mar 2026, 1:05 PM".
QString PastOrderFormat::formatFullDateTime(const QDateTime &time, const QDateTime &now,
                                            bool withYear)
{
    const QDate day = time.date();
    const QDate today = now.date();
    QString dayPart;
    if (day == today)
        dayPart = u"Today"_s;
    else if (day == today.addDays(-1))
        dayPart = u"Yesterday"_s;
    else {
        // month() counts from 1 and the array from 0, so March (3) takes index 2.
        dayPart = QString::number(day.day()) + u' ' + QLatin1String(Months[day.month() - 1]);
        if (withYear)
            dayPart += u' ' + QString::number(day.year()).rightJustified(4, u'0');
    }
    const int hour = time.time().hour();
    // Midnight and noon both leave 0 and are shown as 12: 00:05 gives "12:05 AM", 12:05 gives
    // "12:05 PM" and 13:05 gives "1:05 PM".
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return dayPart + u", "_s + QString::number(twelve) + u':' +
           QString::number(time.time().minute()).rightJustified(2, u'0') +
           (hour < 12 ? u" AM"_s : u" PM"_s);
}

// Merges add-ons of the same name into one entry, in the order the names first appear; entries
// without a name are left out. The unit price stays that of the first one while quantities and
// totals add up: 1 Cheese at 20 and 2 Cheese at 25 become 3 Cheese, unit price 20, total 70.
QList<GroupedAddOn> PastOrderFormat::groupAddons(const QList<OrderRecordAddOn> &addOns)
{
    QList<GroupedAddOn> groups;
    // Holds positions in `groups` and not references, because appending may move the list's
    // elements.
    QHash<QString, qsizetype> at;
    for (const OrderRecordAddOn &a : addOns) {
        const QString key = a.name;
        if (key.isEmpty())
            continue;
        const int quantity = int(std::trunc(a.quantity));
        const auto found = at.constFind(key);
        if (found == at.constEnd()) {
            at.insert(key, groups.size());
            groups.append(GroupedAddOn{key, a.name, a.unitPrice, quantity, a.total, false, 0.0});
        } else {
            GroupedAddOn &g = groups[*found];
            g.quantity += quantity;
            g.total += a.total;
        }
    }
    return groups;
}

// The rate stored on the bill comes first, so a later change of the setting does not relabel old
// bills. The setting is used only when the bill has no rate above zero, and a setting of 0 still
// prints "GST (0%)".
QString PastOrderFormat::gstLabel(const OrderRecord &record, const AppSettings &settings)
{
    if (record.gstPercent > 0)
        return u"GST ("_s + wholeNumber(record.gstPercent) + u"%)"_s;
    if (settings.gstRate)
        return u"GST ("_s + wholeNumber(*settings.gstRate) + u"%)"_s;
    return u"GST"_s;
}

// An amount wins over a percentage when the record has both. An amount of 50 gives "Discount
// (₹50)", and 12.5 percent alone gives "Discount (12.5%)".
QString PastOrderFormat::discountLabel(const OrderRecord &record)
{
    if (record.discountAmount > 0)
        return u"Discount (₹"_s + wholeNumber(record.discountAmount) + u")"_s;
    if (record.discountPercent > 0)
        return u"Discount ("_s + decimalQuantity(record.discountPercent) + u"%)"_s;
    return u"Discount"_s;
}

QString PastOrderFormat::decimalQuantity(double quantity)
{
    // The shortest form that reads back as the value, with at least one decimal.
    QString text = QString::number(quantity, 'g', 15);
    // A whole 2 becomes "2.0", while 1.5 and exponent forms stay as they are.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += u".0"_s;
    return text;
}

// refundedLines() looks for exactly this text, such as "2.0x Tea", in stored refund descriptions.
// Changing the format would stop refunds that carry no line positions from being traced to their
// lines.
QString PastOrderFormat::lineDescription(const OrderRecordItem &line)
{
    return decimalQuantity(line.quantity) + u"x "_s + line.displayName;
}

// Answers the positions in the bill's items that its refunds took back. A fully refunded bill
// counts every line; otherwise each refund adds its lines, from its stored positions when it has
// them and from its description when it does not.
QSet<int> PastOrderFormat::refundedLines(const OrderRecord &record)
{
    if (record.refunds.isEmpty())
        return {};
    const QList<OrderRecordItem> items = record.items.value_or(QList<OrderRecordItem>{});
    QSet<int> refunded;
    const auto all = [&] {
        for (int i = 0; i < items.size(); ++i)
            refunded.insert(i);
    };
    if (record.isFullyRefunded()) {
        all();
        return refunded;
    }
    for (const RefundEntry &refund : record.refunds) {
        // Stored positions are decisive, even an empty list: the description is then not read.
        // Positions outside the bill's items are skipped.
        if (refund.lines) {
            for (const int i : *refund.lines)
                if (i >= 0 && i < items.size())
                    refunded.insert(i);
            continue;
        }
        const QString description = refund.itemsDescription.value_or(QString());
        if (description == u"Full order") {
            all();
            continue;
        }
        // The description names the ticked lines in the order they were ticked, joined by ", ";
        // a name may itself hold ", ", so each part is matched against the lines' own words.
        // Of lines with equal words, one no refund took back yet is named first.
        QStringView rest(description);
        // Kept apart from `refunded` so that one refund cannot name the same line twice: "1.0x
        // Tea, 1.0x Tea" on a bill with two such lines takes both.
        QSet<int> named;
        while (!rest.isEmpty()) {
            int found = -1;
            qsizetype length = 0;
            // The first pass skips lines that earlier refunds took back; the second admits them,
            // and runs only when the first found nothing.
            for (const bool takenBackToo : {false, true}) {
                for (int i = 0; i < items.size(); ++i) {
                    if (named.contains(i) || (!takenBackToo && refunded.contains(i)))
                        continue;
                    const QString words = lineDescription(items.at(i));
                    if (words.size() > length && rest.startsWith(words) &&
                        (rest.size() == words.size() || rest.mid(words.size()).startsWith(u", "))) {
                        found = i;
                        length = words.size();
                    }
                }
                if (found >= 0)
                    break;
            }
            if (found < 0)
                break; // words of no line: the rest names nothing this bill can tell
            named.insert(found);
            rest = rest.mid(length);
            if (rest.startsWith(u", "))
                rest = rest.mid(2);
        }
        refunded.unite(named);
    }
    return refunded;
}

QString PastOrderFormat::actorName(const AppSettings &settings)
{
    return settings.memberAtTill();
}

// Any of the three may be null, which selects the process-wide instance. Those given must outlive
// their use through this object.
PastOrderService::PastOrderService(OrderStorageService *history, ProductService *products,
                                   AuditLogService *audit)
    : m_history(history), m_products(products), m_audit(audit)
{
}

// The fallback is looked up on each call and not in the constructor, so building the service does
// not by itself reach for the process-wide instance. products() and audit() work the same way.
OrderStorageService &PastOrderService::history() const
{
    return m_history ? *m_history : OrderStorageService::instance();
}

ProductService &PastOrderService::products() const
{
    return m_products ? *m_products : ProductService::instance();
}

AuditLogService &PastOrderService::audit() const
{
    return m_audit ? *m_audit : AuditLogService::instance();
}

// Checks the request against the stored bill, works out which units go back to stock, then stores
// refund and stock together. The audit entry and the re-read come after the commit, so their
// failure cannot turn a stored refund into a failed answer. No refund id is passed on, so each
// successful call is a refund of its own.
PastOrderService::Result PastOrderService::refund(const QString &orderId,
                                                  const RefundRequest &request,
                                                  const QString &actor)
{
    const QString failed = u"Failed to process refund"_s;
    std::vector<std::pair<QString, int>> returned;
    try {
        const std::optional<OrderRecord> fresh = history().getOrderById(orderId);
        if (!fresh)
            return {Outcome::failed, std::nullopt, failed};
        // The margin of 0.005 absorbs floating-point residue. With 100 billed and 60 refunded, 40
        // is left: a request for 40.004 passes this check and one for 40.01 is answered as
        // changed, with the fresh record for the caller to show.
        const double left = fresh->finalTotal - fresh->totalRefunded();
        if (fresh->voided || request.amount > left + 0.005)
            return {Outcome::changed, fresh,
                    u"Order #%1 changed — nothing was refunded"_s.arg(orderId)};

        // Units asked back per product, limited to what no refund or void gave back yet.
        QHash<QString, qint64> asked;
        const QList<OrderRecordItem> lines = fresh->items.value_or(QList<OrderRecordItem>{});
        // Several lines may sell the same product, so their units are summed per product id.
        // Positions outside the bill and lines without a product id return no stock.
        for (const int index : request.lines) {
            if (index < 0 || index >= lines.size())
                continue;
            const OrderRecordItem &line = lines.at(index);
            if (!line.productId || line.productId->isEmpty())
                continue;
            asked[*line.productId] += qint64(std::trunc(line.quantity));
        }
        QHash<QString, int> units;
        // Must be read before refundOrder() stores this refund, whose units would otherwise
        // already count as returned. Here `left` means units, not money: if 3 are asked back and 2
        // are left, 2 are returned. The smaller value never exceeds the int `left`, so narrowing
        // it is harmless.
        for (const auto &[productId, left] : history().unitsLeftToReturn(orderId)) {
            const qint64 n = std::min<qint64>(asked.value(productId), left);
            if (n > 0) {
                returned.emplace_back(productId, int(n));
                units.insert(productId, int(n));
            }
        }
        // The refund with the units it returns, the day's summary and the stock they go back to
        // (with its movements) land together or not at all.
        AtomicStep step;
        // The units are stored with the refund as well as added to stock below; a later void
        // relies on them to give back only the rest.
        history().refundOrder(orderId, request.itemsDescription, Enums::name(request.method),
                              request.reason, actor, request.amount, {}, units, request.lines);
        for (const auto &[productId, n] : returned)
            products().adjustStock(productId, n, StockChangeReason::refundReversal, std::nullopt,
                                   orderId);
        step.commit();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Refund failed: "_s + reasonOf(error);
        return {Outcome::failed, std::nullopt, failed};
    }
    try {
        const QString details = PastOrderFormat::formatCurrency(request.amount) + u" via "_s +
                                paymentMethodLabel(request.method) + u" — "_s +
                                request.itemsDescription + u" ("_s + request.reason + u")"_s;
        audit().record(AuditActionType::refund, actor, details, orderId);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Refund audit entry failed: "_s + reasonOf(error);
    }
    // Stays empty when the re-read fails; the outcome is still done, so callers must be ready for
    // a success without a record.
    std::optional<OrderRecord> reread;
    try {
        reread = history().getOrderById(orderId);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Refund re-read failed: "_s + reasonOf(error);
    }
    return {Outcome::done, reread, u"Refund issued"_s};
}

// A blank reason is replaced before anything is stored, so the record and the audit entry carry
// the same text. Stock is not adjusted here as it is in refund(), because the history's own
// voidOrder() returns it. Success carries no record, while an order that was already voided comes
// back with its current one.
PastOrderService::Result PastOrderService::voidOrder(const QString &orderId, QString reason,
                                                     const QString &actor)
{
    const QString failed = u"Failed to void order"_s;
    if (reason.trimmed().isEmpty())
        reason = u"No reason given"_s;
    try {
        const std::optional<OrderRecord> fresh = history().getOrderById(orderId);
        if (!fresh)
            return {Outcome::failed, std::nullopt, failed};
        if (fresh->voided)
            return {Outcome::alreadyVoided, fresh,
                    u"Order #%1 was already voided"_s.arg(orderId)};
        history().voidOrder(orderId, reason, actor);
        audit().record(AuditActionType::orderVoided, actor, reason, orderId);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Void failed: "_s + reasonOf(error);
        return {Outcome::failed, std::nullopt, failed};
    }
    return {Outcome::done, std::nullopt, u"Order #%1 voided"_s.arg(orderId)};
}

// Hands the freshly read record to the history, so the figures are recomputed from what is stored
// now. Success returns the updated record and an empty message; a voided bill is left untouched.
PastOrderService::Result PastOrderService::removeServiceCharge(const QString &orderId)
{
    const QString failed = u"Failed to update order"_s;
    try {
        const std::optional<OrderRecord> fresh = history().getOrderById(orderId);
        if (!fresh)
            return {Outcome::failed, std::nullopt, failed};
        if (fresh->voided)
            return {Outcome::alreadyVoided, fresh,
                    u"Order #%1 was already voided"_s.arg(orderId)};
        history().removeServiceCharge(*fresh);
        return {Outcome::done, history().getOrderById(orderId), {}};
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Service charge removal failed: "_s + reasonOf(error);
        return {Outcome::failed, std::nullopt, failed};
    }
}

// Rebuilds a receipt from a filed bill. Lines, payments and comments come from the record, while
// the business details are those in the settings today.
ReceiptData PastOrderService::buildReceiptData(const OrderRecord &record,
                                               bool includeServiceCharge,
                                               const AppSettings &settings)
{
    QList<ReceiptItem> items;
    for (const OrderRecordItem &line : record.items.value_or(QList<OrderRecordItem>{})) {
        ReceiptItem item;
        item.name = line.productName;
        item.qty = int(std::trunc(line.quantity));
        item.price = line.unitPrice;
        // The bill's single rate is put on each line.
        item.gstPercent = record.gstPercent;
        item.variant = line.variantName;
        if (line.addons && !line.addons->isEmpty()) {
            QList<SelectedAddOn> addOns;
            for (const GroupedAddOn &g : PastOrderFormat::groupAddons(*line.addons))
                addOns.append(SelectedAddOn(g.key, g.name, g.unitPrice, g.quantity, g.isTaxable,
                                            g.gstPercent));
            // Grouping drops nameless add-ons, so the list can end up empty even though the line
            // had some; the field is then left unset.
            if (!addOns.isEmpty())
                item.addons = addOns;
        }
        item.specialNotes = line.specialNotes;
        items.append(std::move(item));
    }
    // The builder has to run first: the assignments below replace whatever it put in those fields.
    ReceiptData receipt = ReceiptBuilder::build(includeServiceCharge, record, settings);
    receipt.restaurantName = settings.businessName;
    receipt.restaurantTagline = settings.restaurantTagline;
    receipt.restaurantAddress = settings.address;
    receipt.restaurantPhone = settings.phone;
    receipt.restaurantHelpLine = settings.helplineNumber;
    // A tax invoice names the GSTIN the bill was charged under, whatever is in force today.
    receipt.gstin = record.gstin ? *record.gstin : settings.gstin;
    receipt.upiVpaId = settings.upiVpaId;
    receipt.orderComments = record.orderComments;
    receipt.items = items;
    receipt.paymentEntries = record.paymentEntries;
    // These three are cleared on purpose after the build, so a reprint carries none of them
    // whatever the settings hold.
    receipt.fssaiNumber = std::nullopt;
    receipt.logoPath = std::nullopt;
    receipt.discountType = std::nullopt;
    return receipt;
}
