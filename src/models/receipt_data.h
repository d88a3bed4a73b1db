#pragma once

#include "core/enums/enums.h"
#include "models/payment_entry.h"
#include "models/receipt_item.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The printable form of one order: the business identity, the order's context, its lines and
// every money figure of the bill. Built once per print or share and handed on unchanged to the
// text layout, the printers, the previews and the PDF invoice. Its map is what a paid order
// keeps under "financialSummary".
//
// Made with designated initializers; fields left out are empty, zero or none:
//     ReceiptData{.orderId = id, .time = now, .restaurantName = name, ...}
struct ReceiptData
{
    QString orderId{};
    QDateTime time{}; // local time of the bill
    QString restaurantName{};
    QString restaurantTagline{};
    QString restaurantAddress{};
    QString restaurantPhone{};
    QString restaurantHelpLine{};
    bool gstEnabled = false;
    std::optional<QString> gstin{};
    std::optional<QString> fssaiNumber{};
    std::optional<QString> logoPath{};
    QString upiVpaId{}; // "" when none
    double gstPercent = 0.0;
    bool isDining = false;
    std::optional<QString> tableNo{};
    std::optional<QString> roomNo{};
    std::optional<QString> customerName{};
    std::optional<QString> customerPhone{};
    std::optional<QString> customerAddress{};
    std::optional<QString> attendantName{};
    std::optional<QString> orderComments{};
    // When absent, isDining decides between the dine-in and the pick-up wording.
    std::optional<OrderType> orderType{};
    std::optional<QString> riderName{};
    std::optional<QString> riderPhone{};
    QList<ReceiptItem> items{};
    double originalSubtotal = 0.0; // before discount
    double originalGst = 0.0;
    double originalTotal = 0.0;
    double discountedSubtotal = 0.0;
    double discountedGst = 0.0; // the GST charged; what the GST rows print
    double finalTotal = 0.0;    // the rounded grand total to collect
    double discountPercent = 0.0;
    double discountAmount = 0.0;
    std::optional<DiscountType> discountType{};
    double serviceChargePercent = 0.0;
    double serviceChargeAmount = 0.0;
    QList<PaymentEntry> paymentEntries{}; // empty while not paid
    double roundOff = 0.0;                // zero or negative
    // The lines of the KOT part of a combined job (KOT & Bill): the units not yet sent to the
    // kitchen. None: the KOT lists `items`. An empty list leaves the KOT part out. Never written
    // to the map.
    std::optional<QList<ReceiptItem>> kotItems{};
    // A copy of a kitchen ticket printed before: its KOT is headed "REPRINT", so the kitchen does
    // not cook it again. Never written to the map.
    bool reprint = false;
    // The bill's number of the day, which the KOT is headed with (the id's counter without one).
    // Never written to the map.
    std::optional<int> dayNumber{};
    // The prefix of the till that took it ("A" heads the KOT "A-12"). Never written to the map.
    std::optional<QString> dayPrefix{};

    // The display figures always equal the pre-discount figures; "Sub Total" prints the first.
    [[nodiscard]] double displaySubtotal() const { return originalSubtotal; }
    [[nodiscard]] double displayGst() const { return originalGst; }
    [[nodiscard]] double displayTotal() const { return originalTotal; }

    struct Changes
    {
        std::optional<bool> gstEnabled{};
        std::optional<QString> gstin{};
        std::optional<QList<ReceiptItem>> items{};
        std::optional<QString> orderComments{};
        std::optional<QList<PaymentEntry>> paymentEntries{};
        std::optional<QString> restaurantAddress{};
        std::optional<QString> restaurantHelpLine{};
        std::optional<QString> restaurantName{};
        std::optional<QString> restaurantPhone{};
        std::optional<QString> restaurantTagline{};
        std::optional<QString> upiVpaId{};
    };
    // Every other field is copied unchanged.
    [[nodiscard]] ReceiptData copyWith(const Changes &changes) const;

    // The 38 keys of the financial summary; the display figures are not written. Absent texts
    // and enumerations are null; money figures are written as held, never rounded.
    [[nodiscard]] QJsonObject toMap() const;
};
