/*
 * Sends an address to the opener that was set, or to the desktop's own handler when none is.
 */
#include "core/app/url_opener.h"

#include <QDesktopServices>

namespace {

UrlOpener::Opener &opener()
{
    static UrlOpener::Opener o;
    return o;
}

} // namespace

bool UrlOpener::open(const QUrl &url)
{
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

void UrlOpener::setOpener(Opener o)
{
    opener() = std::move(o);
}
