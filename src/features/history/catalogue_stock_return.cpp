/*
 * Forwards each returned quantity, sign unchanged, to the product service as one void-reversal
 * stock adjustment that carries the order id.
 */
#include "features/history/catalogue_stock_return.h"

#include "features/catalogue/product_service.h"

void CatalogueStockReturn::returnToStock(const QString &productId, int quantity,
                                         const QString &orderId)
{
    ProductService &products = m_products ? *m_products : ProductService::instance();
    products.adjustStock(productId, quantity, StockChangeReason::voidReversal, std::nullopt,
                         orderId);
}
