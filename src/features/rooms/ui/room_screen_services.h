#pragma once

#include <QDateTime>

#include <functional>

class RoomFolioService;
class RoomFolioSource;
class RoomLocalFolio;
class SettingsService;

// The services the room orders page, its attendant cells and the stay history use. A null
// member means the process-wide one; tests hand in their own.
struct RoomScreenServices
{
    RoomFolioSource *cloud = nullptr;
    RoomFolioService *folio = nullptr;
    SettingsService *settings = nullptr;
    std::function<QDateTime()> clock; // now, local; unset: the system clock
    RoomLocalFolio *local = nullptr;  // what this device holds, when the cloud cannot answer

    [[nodiscard]] RoomFolioSource &cloudSource() const;
    [[nodiscard]] RoomFolioService &folioService() const;
    [[nodiscard]] RoomLocalFolio &localFolio() const;
    [[nodiscard]] SettingsService &settingsService() const;
    [[nodiscard]] QDateTime now() const;
};
