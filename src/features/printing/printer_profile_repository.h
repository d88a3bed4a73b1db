#pragma once

#include "features/printing/printer_profile.h"
#include "models/printer_config.h"

#include <functional>
#include <optional>

class Store;

// The stored printer profiles and the one default printer, in `printerProfilesBox`. Every read
// goes to the store; nothing is cached. Store errors are not caught here: they reach the caller.
//
// Older installations kept a single printer choice in the settings record; the first look-up of
// the default profile carries that choice over into a profile, once.
class PrinterProfileRepository final
{
public:
    static constexpr auto BoxName = "printerProfilesBox";
    static constexpr auto DefaultProfileKey = "__default_profile_id__";

    // The legacy printer choice of the current settings record (none when there is none).
    using LegacyPrinterSource = std::function<std::optional<PrinterConfig>()>;

    static PrinterProfileRepository &instance();
    // A null store means the open `printerProfilesBox`, looked up at each use; an empty source
    // means the current settings of SettingsService.
    explicit PrinterProfileRepository(Store *store = nullptr, LegacyPrinterSource legacy = {});

    // Stores the profile under its id, then makes it the default.
    void saveProfile(const PrinterProfile &profile);

    // Runs the legacy migration first. None when no profile is the default or the default's map
    // is missing. Throws AppException when the stored map cannot be read.
    [[nodiscard]] std::optional<PrinterProfile> getDefaultProfile();

    // When no default is stored and the settings carry a legacy choice with a non-blank value,
    // saves it as a profile (which becomes the default). The settings record is not changed.
    void migrateLegacyIfNeeded();

private:
    Store &store() const;

    Store *m_store;
    LegacyPrinterSource m_legacy;
};
