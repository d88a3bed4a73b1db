#pragma once

#include "models/cart_item.h"
#include "models/receipt_data.h"

#include <QList>

// The answer of one checkout run of the service.
struct CheckoutOutcome
{
    ReceiptData receipt;
    // A settlement of an order already stored as paid: nothing was stored, deducted or sent.
    bool alreadyPaid = false;
    // Paid on another device (the history holds the account's record): the running order is
    // left for the account's closed copy to close, which keeps aside lines added here that the
    // bill lacks. Units of the same dish added on two tills look alike on the two bills.
    bool paidElsewhere = false;
};

// The answer of a print or settlement run: the receipt to print and the lines it printed.
// Callers print the receipt themselves.
struct CheckoutResult
{
    ReceiptData receipt;
    QList<CartItem> printedItems;
    // Where each printed line stood in the order when the receipt was made.
    QList<qsizetype> printedPositions;
    // The settlement had already been made (a repeated F9): callers need not print it again.
    bool alreadyPaid = false;
};
