/*
 * Converts the payments of a bill between JSON and PaymentEntry values. The list functions call
 * the single-entry ones for each element, and both directions keep the order of the list. An
 * absent value falls back to a default, while one of the wrong kind raises an exception that names
 * the kind found.
 */
#include "models/payment_entry.h"

#include "core/exceptions/app_exception.h"

using namespace Qt::StringLiterals;

PaymentEntry PaymentEntry::fromMap(JsonView map)
{
    PaymentEntry entry;
    entry.method = Enums::fromJson(map["method"], PaymentMethod::cash);
    const JsonView amount = map["amount"];
    // Absence has to be tested before asNumber, because a missing amount is allowed and leaves the
    // entry at 0, while a text such as "50" must throw.
    if (!amount.isNullOrMissing()) {
        const std::optional<double> value = amount.asNumber();
        if (!value) {
            throw AppException(u"Unreadable payment entry: \"amount\" is "_s +
                               QString::fromLatin1(amount.typeName()) + u", not a number"_s);
        }
        entry.amount = *value;
    }
    return entry;
}

QJsonObject PaymentEntry::toMap() const
{
    return {{u"method"_s, Enums::name(method)}, {u"amount"_s, amount}};
}

QList<PaymentEntry> PaymentEntry::listFromMap(JsonView list)
{
    QList<PaymentEntry> entries;
    if (list.isNullOrMissing())
        return entries;
    if (!list.isArray()) {
        throw AppException(u"Unreadable payment entries: a "_s +
                           QString::fromLatin1(list.typeName()) + u" instead of a list"_s);
    }
    entries.reserve(list.size());
    for (const JsonView element : list.elements()) {
        if (!element.isObject()) {
            throw AppException(u"Unreadable payment entry: a "_s +
                               QString::fromLatin1(element.typeName()) + u" instead of a map"_s);
        }
        // An exception from a single entry leaves the loop too, so a caller gets the whole list or
        // nothing.
        entries.append(fromMap(element));
    }
    return entries;
}

QJsonArray PaymentEntry::listToMap(const QList<PaymentEntry> &entries)
{
    QJsonArray list;
    for (const PaymentEntry &entry : entries)
        list.append(entry.toMap());
    return list;
}
