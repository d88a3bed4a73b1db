/*
 * Chooses between injected services and the process-wide ones, separately for products and the tax
 * switch. One shared set serves all callers; set() replaces it whole, so passing a
 * default-constructed value brings both fallbacks back.
 */
#include "features/catalogue/ui/catalogue_ui_dependencies.h"

#include "features/catalogue/product_service.h"
#include "features/settings/settings_service.h"

namespace {
CatalogueUiDependencies &current()
{
    static CatalogueUiDependencies dependencies;
    return dependencies;
}
} // namespace

ProductService &CatalogueUiDependencies::productService() const
{
    // The pointer is only borrowed: an injected service must outlive its use.
    return products ? *products : ProductService::instance();
}

bool CatalogueUiDependencies::isGstEnabled() const
{
    return gstEnabled ? gstEnabled() : SettingsService::instance().getSettings().gstEnabled;
}

void CatalogueUiDependencies::set(const CatalogueUiDependencies &dependencies)
{
    current() = dependencies;
}

const CatalogueUiDependencies &CatalogueUiDependencies::get()
{
    return current();
}
