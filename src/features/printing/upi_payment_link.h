#pragma once

#include <QString>

// The UPI payment link shown as a QR code by the payment dialog and printed under a bill.
class UpiPaymentLink final
{
public:
    UpiPaymentLink() = delete;

    // "upi://pay?pa=<vpa>&pn=<payee>&am=<amount, two decimals>&cu=INR[&tn=<note>]", every key and
    // value encoded as a URI query component (space as "+", the VPA's at sign as %40). The note
    // is trimmed and left out when nothing remains.
    [[nodiscard]] static QString build(const QString &note, const QString &payeeName,
                                       const QString &vpa, double amount);
};
