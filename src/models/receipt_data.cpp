#include "models/receipt_data.h"

#include "core/utils/iso_time.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

ReceiptData ReceiptData::copyWith(const Changes &changes) const
{
    ReceiptData copy = *this;
    if (changes.gstEnabled)
        copy.gstEnabled = *changes.gstEnabled;
    if (changes.gstin)
        copy.gstin = changes.gstin;
    if (changes.items)
        copy.items = *changes.items;
    if (changes.orderComments)
        copy.orderComments = changes.orderComments;
    if (changes.paymentEntries)
        copy.paymentEntries = *changes.paymentEntries;
    if (changes.restaurantAddress)
        copy.restaurantAddress = *changes.restaurantAddress;
    if (changes.restaurantHelpLine)
        copy.restaurantHelpLine = *changes.restaurantHelpLine;
    if (changes.restaurantName)
        copy.restaurantName = *changes.restaurantName;
    if (changes.restaurantPhone)
        copy.restaurantPhone = *changes.restaurantPhone;
    if (changes.restaurantTagline)
        copy.restaurantTagline = *changes.restaurantTagline;
    if (changes.upiVpaId)
        copy.upiVpaId = *changes.upiVpaId;
    return copy;
}

QJsonObject ReceiptData::toMap() const
{
    const auto orNull = [](const std::optional<QString> &v) {
        return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
    };
    QJsonArray itemMaps;
    for (const ReceiptItem &item : items)
        itemMaps.append(item.toMap());
    return {
        {u"orderId"_s, orderId},
        {u"time"_s, IsoTime::toJson(IsoTime::toLocal(time))},
        {u"restaurantName"_s, restaurantName},
        {u"restaurantTagline"_s, restaurantTagline},
        {u"restaurantAddress"_s, restaurantAddress},
        {u"restaurantPhone"_s, restaurantPhone},
        {u"restaurantHelpLine"_s, restaurantHelpLine},
        {u"gstEnabled"_s, gstEnabled},
        {u"gstin"_s, orNull(gstin)},
        {u"fssaiNumber"_s, orNull(fssaiNumber)},
        {u"logoPath"_s, orNull(logoPath)},
        {u"upiVpaId"_s, upiVpaId},
        {u"gstPercent"_s, gstPercent},
        {u"isDining"_s, isDining},
        {u"tableNo"_s, orNull(tableNo)},
        {u"roomNo"_s, orNull(roomNo)},
        {u"customerName"_s, orNull(customerName)},
        {u"customerPhone"_s, orNull(customerPhone)},
        {u"customerAddress"_s, orNull(customerAddress)},
        {u"attendantName"_s, orNull(attendantName)},
        {u"orderComments"_s, orNull(orderComments)},
        {u"orderType"_s, orderType ? QJsonValue(Enums::name(*orderType)) : QJsonValue()},
        {u"riderName"_s, orNull(riderName)},
        {u"riderPhone"_s, orNull(riderPhone)},
        {u"items"_s, itemMaps},
        {u"originalSubtotal"_s, originalSubtotal},
        {u"originalGst"_s, originalGst},
        {u"originalTotal"_s, originalTotal},
        {u"discountedSubtotal"_s, discountedSubtotal},
        {u"discountedGst"_s, discountedGst},
        {u"finalTotal"_s, finalTotal},
        {u"discountPercent"_s, discountPercent},
        {u"discountAmount"_s, discountAmount},
        {u"discountType"_s, discountType ? QJsonValue(Enums::name(*discountType)) : QJsonValue()},
        {u"serviceChargePercent"_s, serviceChargePercent},
        {u"serviceChargeAmount"_s, serviceChargeAmount},
        {u"paymentEntries"_s, PaymentEntry::listToMap(paymentEntries)},
        {u"roundOff"_s, roundOff},
    };
}
