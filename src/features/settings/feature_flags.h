#pragma once

#include <functional>

// Switches read from the settings record at each call.
class FeatureFlags final
{
public:
    // The settings record's hotelModuleEnabled: whether the hotel-room features are offered.
    [[nodiscard]] static bool hotelModuleEnabled();

    // Replaces the reader of the flag (tests); unset reads the process-wide settings service.
    static void setHotelModuleSource(std::function<bool()> source);
};
