#include "features/checkout/product_sales_recorder.h"

namespace {
ProductSalesRecorder *registered = nullptr;
} // namespace

ProductSalesRecorder &ProductSalesRecorder::instance()
{
    static ProductSalesRecorder standIn;
    return registered ? *registered : standIn;
}

void ProductSalesRecorder::setInstance(ProductSalesRecorder *recorder)
{
    registered = recorder;
}
