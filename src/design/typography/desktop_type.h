#pragma once

#include "core/theme/text_style.h"

// Typography of the desktop screens.
class DesktopType final
{
public:
    // Outfit, weight 400, 12.6 logical pixels, in the caller's colour.
    [[nodiscard]] static TextStyle body(const QColor &color);
};
