/*
 * Answers the registered source of pending waiter calls, or the WaiterCallService singleton while
 * none is registered.
 */
#include "features/qr_order/waiter_calls.h"

#include "features/qr_order/waiter_call_service.h"

namespace {

// Returned by reference so that setInstance() can assign the static pointer itself.
PendingWaiterCalls *&registered()
{
    static PendingWaiterCalls *calls = nullptr;
    return calls;
}

} // namespace

PendingWaiterCalls &PendingWaiterCalls::instance()
{
    return registered() ? *registered() : WaiterCallService::instance();
}

void PendingWaiterCalls::setInstance(PendingWaiterCalls *calls)
{
    registered() = calls;
}
