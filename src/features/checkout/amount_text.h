#pragma once

#include <QString>

#include <optional>

// The text of an amount or percent field: digits with at most one decimal point, nothing else.
// No sign, no exponent and none of the words ("inf", "nan") that number parsing would accept, so
// a typed or pasted figure can never be negative or not a number.
namespace AmountText {

// The pattern the fields' validators use (an empty text and a lone point pass while typing).
[[nodiscard]] QString pattern();

// Whether the text is empty or follows the pattern.
[[nodiscard]] bool isAcceptable(const QString &text);

// The number the text holds; none when it is empty, a lone point or breaks the pattern.
[[nodiscard]] std::optional<double> read(const QString &text);

} // namespace AmountText
