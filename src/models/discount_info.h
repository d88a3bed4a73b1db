#pragma once

#include "core/enums/enums.h"

#include <QString>

#include <optional>

// A discount as entered: a percent of the subtotal, or a fixed number of rupees.
struct DiscountInfo
{
    double value = 0.0;
    DiscountType discountType = DiscountType::percentage;

    // The discount of a stored order, whose map keeps both an amount and a percent. An order
    // stored without a type counts as fixed when it carries an amount above 0, else as percentage.
    [[nodiscard]] static DiscountInfo fromStored(std::optional<DiscountType> discountType,
                                                 double amount, double percent);

    // The discount as a percent of the subtotal, for the approval threshold: a fixed discount on
    // an empty bill counts as 100 % when it takes anything at all.
    [[nodiscard]] double effectivePercentOf(double subtotal) const;

    // "10.0%" for a percentage, "₹50.00" for a fixed discount.
    [[nodiscard]] QString toString() const;

    friend bool operator==(const DiscountInfo &, const DiscountInfo &) = default;
};
