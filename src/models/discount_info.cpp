/*
 * Turns a discount between its stored, compared and displayed forms, with the type deciding how
 * the value is read.
 */
#include "models/discount_info.h"

#include "core/utils/money.h"

using namespace Qt::StringLiterals;

DiscountInfo DiscountInfo::fromStored(std::optional<DiscountType> discountType, double amount,
                                      double percent)
{
    const DiscountType type =
        discountType.value_or(amount > 0 ? DiscountType::fixed : DiscountType::percentage);
    return {type == DiscountType::fixed ? amount : percent, type};
}

double DiscountInfo::effectivePercentOf(double subtotal) const
{
    if (discountType == DiscountType::percentage)
        return value;
    // 50 rupees off 200 gives 50 / 200 * 100 = 25; the test keeps a zero subtotal out of the
    // division.
    if (subtotal > 0)
        return value / subtotal * 100.0;
    return value > 0 ? 100.0 : 0.0;
}

QString DiscountInfo::toString() const
{
    if (discountType == DiscountType::percentage)
        return Money::decimalText(value) + u"%"_s;
    return Money::format(value);
}
