/*
 * Resolves each service at the moment it is asked for: the pointer set in the struct if there is
 * one, otherwise the shared instance. Nothing here owns or deletes a service, so one handed in has
 * to outlive its users.
 */
#include "features/rooms/ui/room_screen_services.h"

#include "features/rooms/room_folio_service.h"
#include "features/rooms/room_folio_source.h"
#include "features/rooms/room_local_folio.h"
#include "features/settings/settings_service.h"

RoomFolioSource &RoomScreenServices::cloudSource() const
{
    return cloud ? *cloud : RoomFolioSource::instance();
}

RoomFolioService &RoomScreenServices::folioService() const
{
    return folio ? *folio : RoomFolioService::instance();
}

RoomLocalFolio &RoomScreenServices::localFolio() const
{
    return local ? *local : RoomLocalFolio::instance();
}

SettingsService &RoomScreenServices::settingsService() const
{
    return settings ? *settings : SettingsService::instance();
}

QDateTime RoomScreenServices::now() const
{
    // An unset std::function throws when called, hence the test before the call.
    return clock ? clock() : QDateTime::currentDateTime();
}
