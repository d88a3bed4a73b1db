#pragma once

#include <QString>

// Money is a double of rupees. Every rounding of a money figure goes through Money::round so that
// the counter, the receipts and the reports agree to the paisa.
namespace Money {

// Rounds to `decimals` places the way bills are rounded here: the exact binary value to the
// nearest step, an exact half away from zero (2.675 -> 2.67 because its double lies below the
// half; 0.125 -> 0.13; 1234.5 -> 1235 at 0 places). Never answers -0. A value that is not finite
// comes back unchanged, so callers can still tell it apart.
[[nodiscard]] double round(double value, int decimals = 2);

// Whole rupees at or below the value, taken after rounding to the paisa, so binary noise such as
// 199.99999999 counts as 200 and not 199.
[[nodiscard]] double floorRupees(double value);

// "₹" and two decimals: the form of every amount on screens, bills and receipts ("₹1250.50").
[[nodiscard]] QString format(double value);

// "Rs " and whole rupees, for text messages ("Rs 1251").
[[nodiscard]] QString formatText(double value);

// The shortest decimal text that reads back as the same double, with at least one decimal
// ("10.0", "12.5", "0.30000000000000004"): the plain number form of diagnostic and label texts.
[[nodiscard]] QString decimalText(double value);

} // namespace Money
