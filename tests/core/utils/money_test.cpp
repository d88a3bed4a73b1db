/*
 * Pins the rounding of rupee amounts and the texts made from them. Money::round works on the exact
 * binary value of a double and sends ties away from zero, while floorRupees rounds to two decimals
 * before it cuts. The last test holds round against Qt's formatting and parsing over many
 * generated values, which gives any change to its arithmetic a reference.
 */
#include "core/utils/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Qt::StringLiterals;

TEST(Money, RoundsTheExactBinaryValueWithTiesAwayFromZero)
{
    struct Case
    {
        const char *name;
        double value;
        int decimals;
        double expected;
    };
    const Case cases[] = {
        {"2.675 lies below the half", 2.675, 2, 2.67},
        {"0.125 is an exact half", 0.125, 2, 0.13},
        {"negative half goes away from zero", -0.125, 2, -0.13},
        {"whole rupees, half up", 1234.5, 0, 1235.0},
        {"binary noise below a rupee", 199.99999999, 2, 200.0},
        {"CGST half of 47.25", 23.625, 2, 23.63},
        {"already two decimals", 992.25, 2, 992.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(Money::round(c.value, c.decimals), c.expected);
    }
}

TEST(Money, NeverAnswersNegativeZeroAndKeepsNonFiniteValues)
{
    // The sign bit is tested because -0.0 == 0.0 is true and a plain comparison would miss it.
    EXPECT_FALSE(std::signbit(Money::round(-0.001)));
    EXPECT_TRUE(std::isnan(Money::round(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isinf(Money::round(std::numeric_limits<double>::infinity())));
}

TEST(Money, FloorsAfterRoundingToThePaisa)
{
    EXPECT_DOUBLE_EQ(Money::floorRupees(199.99999999), 200.0); // not 199
    EXPECT_DOUBLE_EQ(Money::floorRupees(457.60), 457.0);
    // The floor goes towards negative infinity, so -0.4 becomes -1, not 0.
    EXPECT_DOUBLE_EQ(Money::floorRupees(-0.4), -1.0);
}

TEST(Money, Texts)
{
    EXPECT_EQ(Money::format(1250.5), u"₹1250.50"_s);
    EXPECT_EQ(Money::format(2.675), u"₹2.67"_s);
    EXPECT_EQ(Money::format(-0.001), u"₹0.00"_s);
    EXPECT_EQ(Money::formatText(1250.5), u"Rs 1251"_s);
    EXPECT_EQ(Money::formatText(99.4), u"Rs 99"_s);
    EXPECT_EQ(Money::decimalText(10), u"10.0"_s);
    EXPECT_EQ(Money::decimalText(12.5), u"12.5"_s);
    EXPECT_EQ(Money::decimalText(0.1 + 0.2), u"0.30000000000000004"_s);
}

// Money::round avoids formatting on the hot path; it must agree exactly with the documented rule
// (format with fixed decimals, parse back), ties and binary noise included.
TEST(Money, AgreesWithFormattingAndParsingBack)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 random(1214);
    // Divided by 1000 below, 125 gives 0.125, an exact tie at two decimals, and 500 gives 0.5, a
    // tie at none.
    std::uniform_int_distribution<qint64> mills(-100'000'000, 100'000'000);
    std::uniform_real_distribution<double> anyValue(-1e7, 1e7);
    for (int i = 0; i < 200'000; ++i) {
        // Values on exact thousandths hit the ties; arbitrary reals the ordinary cases.
        const double value = i % 2 ? mills(random) / 1000.0 : anyValue(random);
        for (const int decimals : {0, 2}) {
            const double byText = QString::number(value, 'f', decimals).toDouble();
            // The comparison with 0.0 also catches the -0.0 parsed from a text such as -0.00.
            ASSERT_EQ(Money::round(value, decimals), byText == 0.0 ? 0.0 : byText)
                << value << " to " << decimals << " decimals";
        }
    }
    // Doubles of this size lie 1/128 apart, so 0.125 is still held exactly and the tie must still
    // go up.
    EXPECT_DOUBLE_EQ(Money::round(4.5e13 + 0.125, 2), 4.5e13 + 0.13);
}
