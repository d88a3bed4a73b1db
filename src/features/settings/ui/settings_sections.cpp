/*
 * Keeps the process-wide list of settings sections, in which a title occurs at most once.
 */
#include "features/settings/ui/settings_sections.h"

namespace {

QList<SettingsSections::Registration> &all()
{
    // Built on first use, so a registration works however early it runs.
    static QList<SettingsSections::Registration> list;
    return list;
}

} // namespace

void SettingsSections::registerSection(SettingsSectionEntry entry, Factory factory)
{
    for (Registration &r : all()) {
        if (r.entry.title == entry.title) {
            // Replaced in place, so the entry keeps its position in the list.
            r = {std::move(entry), std::move(factory)};
            return;
        }
    }
    all().append({std::move(entry), std::move(factory)});
}

QList<SettingsSections::Registration> SettingsSections::registered()
{
    // Returns a copy; later registrations do not change it.
    return all();
}

std::optional<SettingsSections::Registration> SettingsSections::find(const QString &title)
{
    for (const Registration &r : all())
        if (r.entry.title == title)
            return r;
    return std::nullopt;
}

void SettingsSections::reset()
{
    all().clear();
}
