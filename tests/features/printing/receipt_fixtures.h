#pragma once

#include "models/receipt_data.h"
#include "support/test_data.h"

#include <QFile>
#include <QString>

// A busy dine-in bill: a long item name, a price of four digits, a five-digit total, add-ons
// (two of one name on one line), a variant, a multi-line kitchen note, discount, service
// charge, GST, round-off and two payments.
inline ReceiptData sampleReceipt()
{
    using namespace Qt::StringLiterals;
    ReceiptItem paneer;
    paneer.name = u"Paneer Butter Masala with Extra Gravy"_s;
    paneer.qty = 2;
    paneer.price = 249.5;
    paneer.gstPercent = 5;
    paneer.variant = u"Full"_s;
    paneer.addons = QList<SelectedAddOn>{SelectedAddOn(u"a1"_s, u"Extra Cheese"_s, 30, 2, true, 5),
                                         SelectedAddOn(u"a1"_s, u"Extra Cheese"_s, 30, 2, true, 5),
                                         SelectedAddOn(u"a2"_s, u"Mint Chutney"_s, 0, 2, true, 5)};
    paneer.specialNotes = u"less spicy\nno onion"_s;

    ReceiptItem naan;
    naan.name = u"Butter Naan"_s;
    naan.qty = 4;
    naan.price = 45;

    ReceiptItem biryani;
    biryani.name = u"Hyderabadi Dum Biryani Family Pack"_s;
    biryani.qty = 8;
    biryani.price = 1250;

    return ReceiptData{
        .orderId = u"ORD-261214-A1B2C3-007"_s,
        .time = QDateTime(QDate(2026, 12, 14), QTime(19, 5)),
        .restaurantName = u"Spice Route"_s,
        .restaurantTagline = u"Modern Indian Kitchen"_s,
        .restaurantAddress = u"12 MG Road, Bengaluru"_s,
        .restaurantPhone = u" 9876543210 "_s,
        .restaurantHelpLine = u"9876543210"_s,
        .gstEnabled = true,
        .gstin = u"29ABCDE1234F1Z5"_s,
        .fssaiNumber = u"11223344556677"_s,
        .upiVpaId = u"spiceroute@upi"_s,
        .gstPercent = 5,
        .isDining = true,
        .tableNo = u"12"_s,
        .customerName = u"Asha Menon"_s,
        .customerPhone = u"+919812345678"_s,
        .attendantName = u"Ravi"_s,
        .orderComments = u"Birthday table,\nserve dessert last"_s,
        .orderType = OrderType::dineIn,
        .items = {paneer, naan, biryani},
        .originalSubtotal = 10799,
        .originalGst = 539.95,
        .originalTotal = 11338.95,
        .discountedSubtotal = 9719.10,
        .discountedGst = 510.25,
        .finalTotal = 10715,
        .discountPercent = 10,
        .discountAmount = 1079.90,
        .discountType = DiscountType::percentage,
        .serviceChargePercent = 5,
        .serviceChargeAmount = 485.96,
        .paymentEntries = {PaymentEntry{PaymentMethod::cash, 5000},
                           PaymentEntry{PaymentMethod::upi, 5715}},
        .roundOff = -0.31,
    };
}

// The markup made visible for fixture files: [C] centre, [B] bold, [L] large, « » inline bold.
inline QString visibleMarkup(QString text)
{
    using namespace Qt::StringLiterals;
    text.replace(QChar(0x01), u"[C]"_s);
    text.replace(QChar(0x02), u"[B]"_s);
    text.replace(QChar(0x03), u"[L]"_s);
    text.replace(QChar(0x04), u"«"_s);
    text.replace(QChar(0x05), u"»"_s);
    return text;
}

// The fixture file's text; with KAVREL_UPDATE_GOLDEN set, writes `actual` there first.
inline QString golden(const QString &name, const QString &actual)
{
    const QString path = testDataPath(name);
    if (qEnvironmentVariableIsSet("KAVREL_UPDATE_GOLDEN")) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(actual.toUtf8());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing fixture %1>").arg(path);
    return QString::fromUtf8(file.readAll());
}
