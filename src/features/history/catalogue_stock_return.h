#pragma once

#include "features/history/order_storage_service.h"

class ProductService;

// Gives a voided order's units back to the catalogue's stock as a void reversal naming the
// order. Products that are gone or do not track stock are left alone.
class CatalogueStockReturn final : public VoidStockReturn
{
public:
    // Null: the process-wide product service, looked up at each return.
    explicit CatalogueStockReturn(ProductService *products = nullptr) : m_products(products) {}

    void returnToStock(const QString &productId, int quantity, const QString &orderId) override;

private:
    ProductService *m_products;
};
