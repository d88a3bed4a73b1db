#include "features/support/update_service.h"

namespace {

UpdateService *registered = nullptr;

} // namespace

UpdateService &UpdateService::instance()
{
    static UpdateService none;
    return registered ? *registered : none;
}

void UpdateService::setInstance(UpdateService *service)
{
    registered = service;
}

void UpdateService::setLatestCheck(std::optional<UpdateCheckResult> result)
{
    m_latest = std::move(result);
    emit changed();
}
