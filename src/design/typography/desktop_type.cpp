/*
 * Asks for the application fonts to be loaded before handing out a style that names one of them.
 */
#include "design/typography/desktop_type.h"

#include "design/theme/app_fonts.h"

TextStyle DesktopType::body(const QColor &color)
{
    AppFonts::ensureLoaded();
    return TextStyle{FontFamilies::outfit, 12.6, 400, 1.0, 0, color};
}
