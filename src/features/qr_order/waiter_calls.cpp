#include "features/qr_order/waiter_calls.h"

namespace {

class NoWaiterCalls final : public PendingWaiterCalls
{
public:
    [[nodiscard]] QList<WaiterCall> pending() const override { return {}; }
};

PendingWaiterCalls *&registered()
{
    static PendingWaiterCalls *calls = nullptr;
    return calls;
}

} // namespace

PendingWaiterCalls &PendingWaiterCalls::instance()
{
    static NoWaiterCalls none;
    return registered() ? *registered() : none;
}

void PendingWaiterCalls::setInstance(PendingWaiterCalls *calls)
{
    registered() = calls;
}
