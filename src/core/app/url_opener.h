#pragma once

#include <QUrl>

#include <functional>

// Opens a web address in the external browser (QDesktopServices). One seam for the whole
// application, so tests record the addresses instead of starting a browser.
class UrlOpener final
{
public:
    UrlOpener() = delete;

    using Opener = std::function<bool(const QUrl &url)>;

    // True when the launch was handed to the system.
    static bool open(const QUrl &url);
    // An empty opener restores the system's.
    static void setOpener(Opener opener);
};
