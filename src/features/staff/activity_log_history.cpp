#include "features/staff/activity_log_history.h"

namespace {
ActivityLogHistory *registered = nullptr;
} // namespace

ActivityLogHistory &ActivityLogHistory::instance()
{
    static ActivityLogHistory standIn;
    return registered ? *registered : standIn;
}

void ActivityLogHistory::setInstance(ActivityLogHistory *history)
{
    registered = history;
}
