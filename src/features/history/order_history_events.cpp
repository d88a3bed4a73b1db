/*
 * Holds the process-wide history counter and signals each new value.
 */
#include "features/history/order_history_events.h"

OrderHistoryEvents &OrderHistoryEvents::instance()
{
    static OrderHistoryEvents events;
    return events;
}

void OrderHistoryEvents::bump()
{
    ++m_version;
    emit versionChanged(m_version);
}
