/*
 * Finds a screen's handle by key in one process-wide table.
 */
#include "core/app/screen_sections.h"

#include <QHash>
#include <QPointer>

namespace {

struct Entry
{
    QPointer<QObject> owner;
    ScreenSections::Handle handle;
};

QHash<QString, Entry> &entries()
{
    static QHash<QString, Entry> map;
    return map;
}

} // namespace

void ScreenSections::registerScreen(const QString &key, QObject *owner, Handle handle)
{
    // A second registration under the same key replaces the first.
    entries().insert(key, Entry{owner, std::move(handle)});
}

std::optional<ScreenSections::Handle> ScreenSections::find(const QString &key)
{
    const auto it = entries().constFind(key);
    // The guarded pointer turns null when the owner is destroyed, so its entry counts as not
    // found.
    if (it == entries().constEnd() || !it->owner)
        return std::nullopt;
    return it->handle;
}
