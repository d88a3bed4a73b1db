/*
 * Holds the one process-wide session counter, built on first use.
 */
#include "features/cloud/session_epoch.h"

SessionEpoch &SessionEpoch::instance()
{
    static SessionEpoch epoch;
    return epoch;
}
