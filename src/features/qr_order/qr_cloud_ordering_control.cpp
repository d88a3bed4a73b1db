/*
 * Keeps the installed control in a function-local static pointer, which install() overwrites and
 * installed() reads; nothing here deletes it.
 */
#include "features/qr_order/qr_cloud_ordering_control.h"

namespace {

QrCloudOrderingControl *&current()
{
    static QrCloudOrderingControl *control = nullptr;
    return control;
}

} // namespace

void QrCloudOrderingControl::install(QrCloudOrderingControl *control)
{
    current() = control;
}

QrCloudOrderingControl *QrCloudOrderingControl::installed()
{
    return current();
}
