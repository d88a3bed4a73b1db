#pragma once

#include <functional>

// Switches read from the settings record at each call.
class FeatureFlags final
{
public:
    // The settings record's hotelModuleEnabled: whether the hotel-room features are offered.
    [[nodiscard]] static bool hotelModuleEnabled();

    // Start-up hands in the settings reader; until then the record's default (off) holds.
    static void setHotelModuleSource(std::function<bool()> source);
};
