#pragma once

#include <QString>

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

    // The e-mail pattern itself, so that its validity can be checked.
    [[nodiscard]] static const QString &emailPattern();
};
