/*
 * Holds the registered push without owning it, and falls back to a do-nothing base object.
 */
#include "core/sync/vendor_data_push.h"

namespace {
VendorDataPush *registered = nullptr;
} // namespace

VendorDataPush &VendorDataPush::instance()
{
    static VendorDataPush standIn;
    return registered ? *registered : standIn;
}

void VendorDataPush::setInstance(VendorDataPush *push)
{
    registered = push;
}
