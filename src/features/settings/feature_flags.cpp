/*
 * Answers whether the hotel module is on, asking an installed source first and the settings record
 * otherwise.
 */
#include "features/settings/feature_flags.h"

#include "features/settings/settings_service.h"

namespace {
std::function<bool()> &hotelModuleSource()
{
    static std::function<bool()> source;
    return source;
}
} // namespace

bool FeatureFlags::hotelModuleEnabled()
{
    if (hotelModuleSource())
        return hotelModuleSource()();
    return SettingsService::instance().getSettings().hotelModuleEnabled;
}

void FeatureFlags::setHotelModuleSource(std::function<bool()> source)
{
    // An empty function here sends later calls back to the record.
    hotelModuleSource() = std::move(source);
}
