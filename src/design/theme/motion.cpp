/*
 * Keeps one process-wide switch, on at the start, that turns requested durations into 0 while off.
 */
#include "design/theme/motion.h"

namespace {
bool &enabledFlag()
{
    static bool enabled = true;
    return enabled;
}
} // namespace

bool Motion::animationsEnabled()
{
    return enabledFlag();
}

void Motion::setAnimationsEnabled(bool enabled)
{
    enabledFlag() = enabled;
}

int Motion::duration(int ms)
{
    return enabledFlag() ? ms : 0;
}
