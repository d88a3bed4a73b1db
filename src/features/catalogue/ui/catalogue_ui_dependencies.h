#pragma once

#include <functional>

class ProductService;

// The services the catalogue screens work with. A null service, or an unset source, means the
// process-wide one; tests hand in services over their own stores.
struct CatalogueUiDependencies
{
    ProductService *products = nullptr;
    std::function<bool()> gstEnabled{}; // the settings' tax switch

    [[nodiscard]] ProductService &productService() const;
    [[nodiscard]] bool isGstEnabled() const;

    static void set(const CatalogueUiDependencies &dependencies);
    [[nodiscard]] static const CatalogueUiDependencies &get();
};
