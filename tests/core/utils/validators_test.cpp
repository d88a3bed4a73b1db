#include "core/utils/validators.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The e-mail character set before "@" used to be written "[\w-\.]", which is not a valid
// pattern (a range from a class to "."); it is now "[\w.\-]".
TEST(Validators, EmailPatternIsValid)
{
    const QRegularExpression pattern(Validators::emailPattern());
    EXPECT_TRUE(pattern.isValid()) << pattern.errorString().toStdString();
}

TEST(Validators, Email)
{
    struct Case
    {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"owner@example.com", true},
        {"first.last@example.co.in", true},
        {"name-with-dash@my-shop.in", true},
        {"under_score99@mail.example.info", true},
        {"a.b-c@x.io", true},
        {"plain", false},
        {"@example.com", false},
        {"owner@example", false},
        {"owner@example.c", false},      // last label too short
        {"owner@example.travel", false}, // last label too long
        {"owner@@example.com", false},
        {"own er@example.com", false},
        {"owner+tag@example.com", false}, // "+" is outside the class
        {"", false},
        // "$" is the end of the text, not also the place before a final line feed.
        {"owner@example.com\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Validators::isValidEmail(QString::fromUtf8(c.text)), c.valid);
    }
}

TEST(Validators, PasswordAndPhoneChecks)
{
    for (const QChar c : uR"(!@#$%^&*(),.?":{}|<>)"_s) {
        SCOPED_TRACE(QString(c).toStdString());
        EXPECT_TRUE(Validators::hasSpecialChar(u"abc"_s + c));
    }
    EXPECT_FALSE(Validators::hasSpecialChar(u"abc-_+=/;[]~"_s));
    EXPECT_TRUE(Validators::hasNumber(u"pass7word"_s));
    EXPECT_FALSE(Validators::hasNumber(u"password"_s));
    EXPECT_TRUE(Validators::hasUppercase(u"passWord"_s));
    EXPECT_FALSE(Validators::hasUppercase(u"password"_s));
    EXPECT_FALSE(Validators::hasUppercase(u"ÄÖ"_s)); // ASCII capitals only
    EXPECT_TRUE(Validators::isValidTenDigitPhone(u"9876543210"_s));
    EXPECT_FALSE(Validators::isValidTenDigitPhone(u"987654321"_s));
    EXPECT_FALSE(Validators::isValidTenDigitPhone(u"98765432100"_s));
    EXPECT_FALSE(Validators::isValidTenDigitPhone(u"98765 43210"_s));
    EXPECT_FALSE(Validators::isValidTenDigitPhone(u"9876543210\n"_s));
}

// "98765 43210" used to be refused: spaces and a leading +91 are how numbers are written here.
TEST(Validators, TenDigitPhoneTakesTheNumberAsPeopleWriteIt)
{
    struct Case
    {
        const char *typed;
        const char *digits; // none: refused
    };
    const Case cases[] = {
        {"9876543210", "9876543210"},
        {"98765 43210", "9876543210"},
        {" +91 98765 43210 ", "9876543210"},
        {"+919876543210", "9876543210"},
        {"+91-98765-43210", "9876543210"},
        {"919876543210", "9876543210"},
        {"09876543210", "9876543210"},
        {"98765", nullptr},
        {"98765 432100", nullptr},
        {"+44 98765 43210", nullptr},
        {"98765x43210", nullptr},
        {"+91", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<QString> digits = Validators::tenDigitPhone(QString::fromUtf8(c.typed));
        if (c.digits)
            EXPECT_EQ(digits, QString::fromLatin1(c.digits));
        else
            EXPECT_EQ(digits, std::nullopt);
    }
}
