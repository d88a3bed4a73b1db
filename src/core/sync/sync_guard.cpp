#include "core/sync/sync_guard.h"

namespace {
// Nesting depth of runAsRemote. Only the UI thread applies remote changes.
int depth = 0;
} // namespace

bool SyncGuard::isApplyingRemote() noexcept
{
    return depth > 0;
}

SyncGuard::Scope::Scope() noexcept
{
    ++depth;
}

SyncGuard::Scope::~Scope()
{
    --depth;
}
