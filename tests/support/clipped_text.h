#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Finds text that a person cannot read whole: every shown label, button and line-edit hint under
// `root` whose text is wider than the room its widget gives it, or whose widget runs past the
// edge of a parent that cuts it off. A widget that shortens its text on purpose (a product name
// with an ellipsis) carries the dynamic property "kavrelElides" and is left alone, as are its
// children. A button that paints itself is measured in its font() against its contentsRect(),
// so it keeps the font it draws in as its font and its paddings as its contents margins; an
// icon-only button carries its name as its accessible name, not as its text. Each finding reads "<class> '<text>' (<object path>): needs <n> px, has <m> px".
namespace ClippedText {

inline constexpr const char *ElidesProperty = "kavrelElides";

[[nodiscard]] QStringList find(QWidget *root);

} // namespace ClippedText
