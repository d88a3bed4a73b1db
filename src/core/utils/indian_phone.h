#pragma once

#include <QString>

#include <optional>

// Indian mobile numbers: kept as "+91" followed by 10 digits. Input is reduced to its digits,
// and a leading "91" is dropped while more than 10 digits remain.
class IndianPhone final
{
public:
    IndianPhone() = delete;

    // "+91" and ten digits, or nothing when the input does not hold exactly one 10-digit number.
    [[nodiscard]] static std::optional<QString> normalize(const QString &text);
    // normalize() without its "+": "91" and the ten digits, or nothing.
    [[nodiscard]] static std::optional<QString> digitsOnly(const QString &text);
};
