#pragma once

#include <QString>

#include <optional>

// Input checks of the account screens. Each answers whether the text contains a match of its
// pattern; the patterns are case-sensitive, ASCII word characters only, and compiled once.
class Validators final
{
public:
    Validators() = delete;

    // ^[\w.\-]+@([\w-]+\.)+[\w-]{2,4}$ : word characters, "." and "-" before the "@"; a last
    // label of 2 to 4 word characters or "-".
    [[nodiscard]] static bool isValidEmail(const QString &text);
    // One of ! @ # $ % ^ & * ( ) , . ? " : { } | < >
    [[nodiscard]] static bool hasSpecialChar(const QString &text);
    [[nodiscard]] static bool hasNumber(const QString &text);
    [[nodiscard]] static bool hasUppercase(const QString &text);
    [[nodiscard]] static bool isValidTenDigitPhone(const QString &text);
    // The 10 digits of an Indian mobile number as people write it: spaces and hyphens between
    // the digits, and a leading "+91", "91" or "0" ("+91 98765 43210" gives "9876543210");
    // none for anything else.
    [[nodiscard]] static std::optional<QString> tenDigitPhone(const QString &text);

    // The e-mail pattern itself, so that its validity can be checked.
    [[nodiscard]] static const QString &emailPattern();
};
