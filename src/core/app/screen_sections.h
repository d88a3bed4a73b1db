#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The global handles of screens that are divided into sections (the Operations screen): while
// such a screen exists it registers how to jump to a section and which section it shows, so bars
// and menus can open it at a section without knowing the screen.
class ScreenSections final
{
public:
    ScreenSections() = delete;

    static constexpr auto Operations = "operations";

    struct Handle
    {
        std::function<void(const QString &sectionLabel)> jumpToSection;
        std::function<QString()> currentSectionLabel; // may be empty
    };

    // The handle lives until owner is destroyed or another screen registers under the key.
    static void registerScreen(const QString &key, QObject *owner, Handle handle);
    // The handle of a live screen, or none while that screen has not been built.
    [[nodiscard]] static std::optional<Handle> find(const QString &key);
};
