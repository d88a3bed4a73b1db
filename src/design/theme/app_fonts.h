#pragma once

#include <QStringList>

// The typefaces that come with the installation (IBM Plex Sans, Outfit, Roboto Mono and the
// Material icon fonts), compiled in as resources.
class AppFonts final
{
public:
    // Registers the shipped fonts once per process; later calls do nothing. Returns the families
    // that are available. A file that cannot be loaded is skipped: text in that family then
    // falls back to a system font, never to empty boxes.
    static QStringList ensureLoaded();
};
