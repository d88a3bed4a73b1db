/*
 * Keeps one process-wide settings reader and asks it at each call, answering false while none is
 * set.
 */
#include "core/helpers/feature_flags.h"

namespace {
std::function<bool()> &hotelModuleSource()
{
    static std::function<bool()> source;
    return source;
}
} // namespace

bool FeatureFlags::hotelModuleEnabled()
{
    return hotelModuleSource() ? hotelModuleSource()() : false;
}

void FeatureFlags::setHotelModuleSource(std::function<bool()> source)
{
    hotelModuleSource() = std::move(source);
}
