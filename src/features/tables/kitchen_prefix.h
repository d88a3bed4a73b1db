#pragma once

#include <QSet>
#include <QString>

#include <optional>

// The short prefix this till puts before its numbers of the day ("A" gives "A-12"): each till
// counts its own numbers, and the prefix keeps two tills' numbers apart even while they cannot
// hear each other. Set once per till and kept device-local beside the installation's id, so a
// download never brings another till's.
namespace KitchenPrefix {

inline constexpr auto Key = "kitchen_prefix";
inline constexpr int MaxLength = 3;

// The prefix as stored; none before it is first set, or while the store is closed.
[[nodiscard]] std::optional<QString> read();
// Stores the prefix, upper-cased; throws AppException when it is not 1 to 3 letters or digits,
// or when the store is closed.
void write(const QString &prefix);
// Whether the text (as typed, upper-cased) can be a prefix.
[[nodiscard]] bool isValid(const QString &prefix);
// The first of "A" … "Z", then "A1", "B1", … that none of `taken` is.
[[nodiscard]] QString firstFree(const QSet<QString> &taken);

} // namespace KitchenPrefix
