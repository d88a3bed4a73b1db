/*
 * Maps staff roles and payment methods to fixed English labels, one switch per enum.
 */
#include "core/enums/enums.h"

using namespace Qt::StringLiterals;

QString staffRoleLabel(StaffRole role)
{
    switch (role) {
    case StaffRole::manager:
        return u"Manager"_s;
    case StaffRole::cashier:
        return u"Cashier"_s;
    case StaffRole::waiter:
        return u"Waiter"_s;
    case StaffRole::kitchenStaff:
        return u"Kitchen Staff"_s;
    }
    // Reached only by a value outside the listed roles, such as a number cast to the enum; it
    // reads as "Manager".
    return u"Manager"_s;
}

QString paymentMethodLabel(PaymentMethod method)
{
    switch (method) {
    case PaymentMethod::cash:
        return u"Cash"_s;
    case PaymentMethod::upi:
        return u"UPI"_s;
    case PaymentMethod::card:
        return u"Card"_s;
    case PaymentMethod::wallet:
        return u"Wallet"_s;
    case PaymentMethod::bankTransfer:
        return u"Bank Transfer"_s;
    case PaymentMethod::due:
        return u"Due"_s;
    case PaymentMethod::other:
        return u"Other"_s;
    }
    // Likewise, an unlisted value reads as "Cash", not "Other".
    return u"Cash"_s;
}
