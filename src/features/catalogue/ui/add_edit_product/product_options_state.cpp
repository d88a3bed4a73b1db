/*
 * Applies edits to a working list of product variants and to the add-on rows they can carry. The
 * list, the catalogue and the selection hold separate copies, so a change to a variant is written
 * to the list first, then copied into the selection, and then reported through saveAndNotify.
 * Variants are found by equality or by id, add-ons by exact name. A cell toggle, edit or delete
 * for a variant that is not in the list ends without a change or a callback.
 */
#include "features/catalogue/ui/add_edit_product/product_options_state.h"

using namespace Qt::StringLiterals;

namespace {

struct TemplateRow
{
    const char *businessType;
    const char *name;
    double price;
    const char *category;
};

// Rows of one type are offered in the order they stand here. A name may recur under several types,
// as Coke does for Pizza and Burger, because each type is filtered separately. The text is read as
// Latin-1, so the literals must stay within it.
constexpr TemplateRow templateTable[] = {
    {"Food", "Extra Cheese", 50, "Toppings"},     {"Food", "Garlic Bread", 120, "Sides"},
    {"Food", "French Fries", 90, "Sides"},        {"Pizza", "Extra Cheese", 50, "Toppings"},
    {"Pizza", "Pepperoni", 80, "Toppings"},       {"Pizza", "Mushrooms", 40, "Toppings"},
    {"Pizza", "Olives", 30, "Toppings"},          {"Pizza", "Onions", 20, "Toppings"},
    {"Pizza", "Coke", 60, "Beverages"},           {"Pizza", "Garlic Bread", 120, "Sides"},
    {"Burger", "Extra Patty", 100, "Extras"},     {"Burger", "Bacon", 80, "Extras"},
    {"Burger", "Cheese Slice", 30, "Extras"},     {"Burger", "French Fries", 90, "Sides"},
    {"Burger", "Coke", 60, "Beverages"},          {"Beverage", "Ice Cubes", 10, "Options"},
    {"Beverage", "Lemon Slice", 15, "Options"},   {"Beverage", "Mint Leaves", 20, "Options"},
    {"Beverage", "Extra Sugar", 0, "Options"},    {"Clothing", "Gift Wrap", 50, "Services"},
    {"Clothing", "Express Delivery", 100, "Services"},
};

} // namespace

SmartProductOptionsManagerState::SmartProductOptionsManagerState(
    const QList<ExtendedProductVariant> &variants, const QString &businessType,
    VariantsChanged onVariantsChanged, AddOnsChanged onAddOnsChanged)
    : m_variants(variants), m_catalog(dedupeAddOns(variants)), m_templates(templatesFor(businessType)),
      m_onVariantsChanged(std::move(onVariantsChanged)), m_onAddOnsChanged(std::move(onAddOnsChanged))
{
    // An empty list leaves the selection unset, and the methods below test for that before they
    // use it.
    if (!m_variants.isEmpty())
        m_selected = m_variants.first();
}

QList<AddOnTemplate> SmartProductOptionsManagerState::templatesFor(const QString &businessType)
{
    auto rowsOf = [](const QString &type) {
        QList<AddOnTemplate> rows;
        for (const TemplateRow &row : templateTable) {
            // The comparison is case-sensitive: "Beverage" yields four rows, while "beverage"
            // yields none and so ends up with the three Food rows.
            if (QString::fromLatin1(row.businessType) == type)
                rows.append({QString::fromLatin1(row.name), row.price, QString::fromLatin1(row.category)});
        }
        return rows;
    };
    QList<AddOnTemplate> rows = rowsOf(businessType);
    return rows.isEmpty() ? rowsOf(u"Food"_s) : rows;
}

QList<ProductAddOn>
SmartProductOptionsManagerState::dedupeAddOns(const QList<ExtendedProductVariant> &variants)
{
    QList<ProductAddOn> catalog;
    QSet<QString> seen;
    for (const ExtendedProductVariant &variant : variants) {
        for (const ProductAddOn &addOn : variant.addOns) {
            // The first occurrence wins, price included: with "Cheese" at 50 in the first variant
            // and at 60 in the second, the catalogue gets one row at 50.
            if (seen.contains(addOn.name))
                continue;
            seen.insert(addOn.name);
            catalog.append(addOn);
        }
    }
    return catalog;
}

QList<AddOnTemplate> SmartProductOptionsManagerState::quickPicks() const
{
    QSet<QString> names;
    for (const ProductAddOn &addOn : m_catalog)
        names.insert(addOn.name);
    QList<AddOnTemplate> picks;
    for (const AddOnTemplate &t : m_templates) {
        // For the Food templates and a catalogue that holds "Garlic Bread", this leaves Extra
        // Cheese and French Fries. A catalogue row with different letter case does not hide its
        // template.
        if (!names.contains(t.name))
            picks.append(t);
    }
    return picks;
}

bool SmartProductOptionsManagerState::cellChecked(const ExtendedProductVariant &variant,
                                                  const QString &name)
{
    return variant.offers(name);
}

void SmartProductOptionsManagerState::select(const QString &variantId)
{
    // An unknown id keeps the previous selection. Selecting changes no list, so no callback runs.
    for (const ExtendedProductVariant &variant : m_variants) {
        if (variant.id == variantId) {
            m_selected = variant;
            return;
        }
    }
}

void SmartProductOptionsManagerState::replace(qsizetype index, const ExtendedProductVariant &variant)
{
    if (index >= 0 && index < m_variants.size())
        m_variants[index] = variant;
}

void SmartProductOptionsManagerState::toggleCell(const ProductAddOn &addOn,
                                                 const ExtendedProductVariant &variant)
{
    const qsizetype index = m_variants.indexOf(variant);
    if (index < 0)
        return;
    // The edit starts from the list's own entry, not from the caller's argument, which may be an
    // older copy.
    const ExtendedProductVariant current = m_variants.at(index);
    QList<ProductAddOn> addOns = current.addOns;
    if (cellChecked(current, addOn.name)) {
        // Removal goes by name, as the cellChecked test does, so the cell reads as unticked
        // afterwards even if the variant held the name twice.
        addOns.removeIf([&addOn](const ProductAddOn &a) { return a.name == addOn.name; });
    } else {
        ProductAddOn fresh;
        fresh.id = addOn.id;
        fresh.name = addOn.name;
        fresh.price = addOn.price;
        fresh.description = addOn.description;
        // The choice rules travel with the add-on: ticking it for another variant must not
        // quietly make a required add-on optional.
        fresh.isRequired = addOn.isRequired;
        fresh.isMultiSelect = addOn.isMultiSelect;
        fresh.maxQuantity = addOn.maxQuantity;
        addOns.append(fresh);
    }
    replace(index, current.copyWithExtended(addOns));
    // The selection is a copy and would still show the old add-ons. It is refreshed before the
    // callbacks, so a callback that reads selected() sees the new state.
    resyncSelectedVariant();
    saveAndNotify();
}

void SmartProductOptionsManagerState::addVariant(const QString &name, double price,
                                                 const QString &description)
{
    // Whether the list is empty must be read before the append, since that decides the default
    // flag.
    const ExtendedProductVariant variant =
        ExtendedProductVariant::create(name, price, description, m_variants.isEmpty());
    m_variants.append(variant);
    m_selected = variant;
    saveAndNotify();
}

void SmartProductOptionsManagerState::editVariant(const ExtendedProductVariant &variant,
                                                  const QString &name, double price,
                                                  const QString &description)
{
    const qsizetype index = m_variants.indexOf(variant);
    if (index < 0)
        return;
    // Starting from the stored variant keeps whatever the dialog does not ask for, such as the id,
    // the add-ons and the default flag.
    ExtendedProductVariant edited = m_variants.at(index);
    edited.name = name;
    edited.price = price;
    edited.description = description;
    replace(index, edited);
    // The match is by id because the name may just have changed.
    if (m_selected && m_selected->id == edited.id)
        m_selected = edited;
    saveAndNotify();
}

void SmartProductOptionsManagerState::deleteVariant(const ExtendedProductVariant &variant)
{
    const qsizetype index = m_variants.indexOf(variant);
    if (index < 0)
        return;
    m_variants.removeAt(index);
    const bool anyDefault = std::any_of(m_variants.cbegin(), m_variants.cend(),
                                        [](const ExtendedProductVariant &v) { return v.isDefault; });
    // A non-empty list keeps a default after a delete: with A (default), B and C, deleting A makes
    // B the default.
    if (!m_variants.isEmpty() && !anyDefault)
        m_variants[0] = m_variants.first().copyWithExtended(std::nullopt, true);
    // This runs after the default has been handed on, so the selection copies the first variant
    // with its new flag. If another variant was deleted, the resync picks up a flag the selected
    // one may have gained.
    if (m_selected && m_selected->id == variant.id)
        m_selected = m_variants.isEmpty() ? std::nullopt : std::make_optional(m_variants.first());
    else
        resyncSelectedVariant();
    saveAndNotify();
}

void SmartProductOptionsManagerState::toggleDefaultVariant(const ExtendedProductVariant &variant)
{
    const std::optional<QString> selectedName =
        m_selected ? std::make_optional(m_selected->name) : std::nullopt;
    // Setting one default clears the others in the same pass. Calling this for the variant that is
    // already the default leaves it the default.
    for (ExtendedProductVariant &v : m_variants)
        v = v.copyWithExtended(std::nullopt, v.id == variant.id);
    m_selected.reset();
    if (selectedName) {
        for (const ExtendedProductVariant &v : m_variants) {
            if (v.name == *selectedName) {
                m_selected = v;
                break;
            }
        }
    }
    saveAndNotify();
}

void SmartProductOptionsManagerState::addAddOnRow(const ProductAddOn &addOn)
{
    m_catalog.append(addOn);
    // Without a selection the add-on becomes a catalogue row that no variant carries yet.
    if (m_selected) {
        // The selected copy is looked up by equality, which is one reason why edits to the list
        // must be followed by a resync.
        const qsizetype index = m_variants.indexOf(*m_selected);
        if (index >= 0) {
            QList<ProductAddOn> addOns = m_variants.at(index).addOns;
            addOns.append(addOn);
            replace(index, m_variants.at(index).copyWithExtended(addOns));
        }
    }
    resyncSelectedVariant();
    saveAndNotify();
}

void SmartProductOptionsManagerState::editAddOnRow(const ProductAddOn &old, const ProductAddOn &edited)
{
    const QString oldName = old.name; // old may be the catalogue row replaced below
    auto withRulesOf = [&edited](const ProductAddOn &previous) {
        // The dialog edits name, price and description only; the choice rules stay.
        ProductAddOn next = edited;
        next.isRequired = previous.isRequired;
        next.isMultiSelect = previous.isMultiSelect;
        next.maxQuantity = previous.maxQuantity;
        return next;
    };
    for (ProductAddOn &row : m_catalog) {
        if (row.name == oldName) {
            row = withRulesOf(row);
            break;
        }
    }
    for (ExtendedProductVariant &variant : m_variants) {
        if (!variant.offers(oldName))
            continue;
        QList<ProductAddOn> addOns = variant.addOns;
        for (ProductAddOn &a : addOns) {
            // The rules come from this variant's own entry, not from the catalogue row: if one
            // variant allows a maxQuantity of 2 and another 5, both limits survive the edit.
            if (a.name == oldName)
                a = withRulesOf(a);
        }
        variant = variant.copyWithExtended(addOns);
    }
    resyncSelectedVariant();
    saveAndNotify();
}

void SmartProductOptionsManagerState::deleteAddOnRow(const ProductAddOn &addOn)
{
    // The name is copied because addOn may refer to a catalogue row that the next statement
    // removes.
    const QString name = addOn.name;
    m_catalog.removeIf([&name](const ProductAddOn &a) { return a.name == name; });
    for (ExtendedProductVariant &variant : m_variants) {
        if (!variant.offers(name))
            continue;
        QList<ProductAddOn> addOns = variant.addOns;
        addOns.removeIf([&name](const ProductAddOn &a) { return a.name == name; });
        variant = variant.copyWithExtended(addOns);
    }
    resyncSelectedVariant();
    saveAndNotify();
}

void SmartProductOptionsManagerState::resyncSelectedVariant()
{
    if (!m_selected)
        return;
    // The id is copied out first, since reset() destroys the variant that owns it. If the id is no
    // longer in the list, the selection stays empty.
    const QString id = m_selected->id;
    m_selected.reset();
    for (const ExtendedProductVariant &v : m_variants) {
        if (v.id == id) {
            m_selected = v;
            return;
        }
    }
}

void SmartProductOptionsManagerState::saveAndNotify()
{
    // Either callback may be empty, and calling an empty std::function would throw. The variants
    // are reported before the add-ons.
    if (m_onVariantsChanged)
        m_onVariantsChanged(m_variants);
    if (m_onAddOnsChanged) {
        // This is the plain concatenation of the variants' add-ons: one carried by three variants
        // appears three times, and a catalogue row that no variant carries does not appear.
        QList<ProductAddOn> all;
        for (const ExtendedProductVariant &v : m_variants)
            all.append(v.addOns);
        m_onAddOnsChanged(all);
    }
}
