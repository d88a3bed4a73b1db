#pragma once

#include <QWidget>

// Component looks of the theme that a standard widget takes on by its role (the theme's style
// sheet selects them), so screens never spell a colour or a radius:
//
//     auto *settle = new QPushButton(u"Settle"_s, this);
//     ThemeRole::set(settle, ThemeRole::elevatedButton);
namespace ThemeRole {

inline constexpr char elevatedButton[] = "elevated"; // QPushButton: red fill, radius 12
inline constexpr char outlinedButton[] = "outlined"; // QPushButton: red text, red outline at 50 %
inline constexpr char textButton[] = "text";         // QPushButton: red text only
inline constexpr char fab[] = "fab";                 // QPushButton: round, red, 56 across
inline constexpr char chip[] = "chip";               // checkable QPushButton: primary when checked
inline constexpr char card[] = "card";               // QFrame: card colour, radius 12
inline constexpr char dialog[] = "dialog";           // QFrame: dialog colour, radius 16
inline constexpr char bottomSheet[] = "bottomSheet"; // QFrame: top corners radius 20
inline constexpr char divider[] = "divider";         // QFrame: a 1-high rule
inline constexpr char appBar[] = "appBar";           // QFrame: the app bar's background
inline constexpr char appBarTitle[] = "appBarTitle"; // QLabel: 18, weight 600, centred
inline constexpr char listTiles[] = "listTiles";     // QListView: items as tiles, radius 8
inline constexpr char fieldLabel[] = "fieldLabel";   // QLabel above an input field

// Gives the widget the role's look (re-polished at once).
void set(QWidget *widget, const char *role);
[[nodiscard]] QString of(const QWidget *widget);

} // namespace ThemeRole
