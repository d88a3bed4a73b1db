#pragma once

#include <QColor>

// Colours of the theme that belong to one screen rather than to the shared palette, named here
// so no screen spells a colour. Each follows the applied theme (light or dark).
namespace NamedColors {

// The teal of the Security & Audit section: 0xFF0F8B8D light, 0xFF4FC4C6 dark.
[[nodiscard]] QColor securityAccent();
[[nodiscard]] QColor securityAccent(bool dark);

} // namespace NamedColors
