#pragma once

#include "features/printing/receipt_formatter.h"

// A 30-line dine-in bill with variants, add-ons, discount, service charge, GST and UPI payment.
[[nodiscard]] ReceiptData thirtyLineBill();
