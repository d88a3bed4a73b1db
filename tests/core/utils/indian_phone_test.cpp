/*
 * Checks that phone text is reduced to its digits and accepted when ten remain after leading 91
 * codes are dropped. normalize answers with +91 in front, digitsOnly with 91 and no plus, and both
 * give nullopt for a number that is too short.
 */
#include "core/utils/indian_phone.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(IndianPhone, Normalize)
{
    struct Case
    {
        const char *input;
        std::optional<QString> expected;
    };
    // The 91 goes only while more than ten digits are left: 91919876543210 loses it twice,
    // 9198765432 keeps it.
    const Case cases[] = {
        {"9876543210", u"+919876543210"_s},
        {"919876543210", u"+919876543210"_s},
        {"+91 98765 43210", u"+919876543210"_s},
        {"  +91-98765-43210  ", u"+919876543210"_s},
        {"91919876543210", u"+919876543210"_s}, // 91 twice: both dropped
        {"9198765432", u"+919198765432"_s},     // ten digits beginning with 91 stay whole
        {"919198765432", u"+919198765432"_s},
        {"12345", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"phone", std::nullopt},
        {"19876543210", std::nullopt}, // eleven digits not beginning with 91
        {"0919876543210", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(IndianPhone::normalize(QString::fromUtf8(c.input)), c.expected);
    }
}

TEST(IndianPhone, DigitsOnly)
{
    EXPECT_EQ(IndianPhone::digitsOnly(u"98765-43210"_s), u"919876543210"_s);
    EXPECT_EQ(IndianPhone::digitsOnly(u"+91 98765 43210"_s), u"919876543210"_s);
    EXPECT_EQ(IndianPhone::digitsOnly(u"12345"_s), std::nullopt);
}
