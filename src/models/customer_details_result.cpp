/*
 * Builds a customer-details answer out of what an order's context already holds.
 */
#include "models/customer_details_result.h"

// Guests, reservation times and notes are not taken from the context and stay empty.
CustomerDetailsResult CustomerDetailsResult::fromOrderContext(const OrderContext &context)
{
    CustomerDetailsResult result;
    result.name = context.customerName.value_or(QString());
    result.phone = context.customerPhone;
    if (context.tableNo && !context.tableNo->isEmpty())
        result.tableNo = context.tableNo;
    result.attendant = context.attendantName;
    result.isDining = context.type == OrderType::dineIn;
    result.address = context.customerAddress;
    result.orderType = context.type;
    return result;
}
