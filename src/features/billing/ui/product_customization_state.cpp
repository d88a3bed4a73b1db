/*
 * Keeps the running choices of the customisation dialog and works out the price from them. Counts
 * are read and written through the list of the selected variant, so switching the variant switches
 * counts, prices and the answered add-ons together. The lists store ids only; resolve() turns an
 * id back into a record with its price. Changes by tap go through setCount(), which keeps zero
 * entries out.
 */
#include "features/billing/ui/product_customization_state.h"

#include <algorithm>

namespace {

std::function<void()> &clickSound()
{
    static std::function<void()> play;
    return play;
}

std::optional<ProductAddOn> findIn(const QList<ProductAddOn> &list, const QString &id)
{
    // The match is returned as a copy, so it outlives the list passed in, which is a temporary in
    // one of resolve()'s calls.
    for (const ProductAddOn &addOn : list) {
        if (addOn.id == id)
            return addOn;
    }
    return std::nullopt;
}

} // namespace

ProductCustomizationDialogState::ProductCustomizationDialogState(
    Product product, std::optional<ProductVariant> initialVariant,
    const QList<ProductAddOn> &initialAddOns, int quantity, bool isEditing)
    : m_product(std::move(product)), m_quantity(quantity), m_editing(isEditing)
{
    // The variant is settled first, because mutableQuantities() below files the line's add-ons
    // under its key.
    if (initialVariant)
        m_variant = std::move(initialVariant);
    else if (!m_product.variants.isEmpty())
        m_variant = m_product.variants.first();
    if (!initialAddOns.isEmpty()) {
        Counts &counts = mutableQuantities();
        // Restored as the line had them: no cap, even above maxQuantity or single-select.
        for (const ProductAddOn &addOn : initialAddOns) {
            m_lineAddOns.insert(addOn.id, addOn);
            auto it = std::find_if(counts.begin(), counts.end(),
                                   [&](const auto &entry) { return entry.first == addOn.id; });
            if (it == counts.end())
                counts.append({addOn.id, 1});
            else
                ++it->second;
        }
    }
}

void ProductCustomizationDialogState::setClickSound(std::function<void()> play)
{
    clickSound() = std::move(play);
}

void ProductCustomizationDialogState::playClick()
{
    // Calling an empty std::function throws, so a player that was never set, or was set to an
    // empty one, is skipped.
    if (clickSound())
        clickSound()();
}

QString ProductCustomizationDialogState::variantKey() const
{
    return m_variant ? m_variant->id : QString::fromLatin1(NoVariantKey);
}

QList<ProductAddOn> ProductCustomizationDialogState::currentVariantAddOns() const
{
    if (m_variant && m_product.variantAddOns) {
        const auto it = m_product.variantAddOns->constFind(m_variant->id);
        if (it != m_product.variantAddOns->cend() && !it->isEmpty())
            return *it;
    }
    return m_product.addOns;
}

const ProductCustomizationDialogState::Counts &ProductCustomizationDialogState::currentQuantities() const
{
    // operator[] creates an empty list for a variant not seen yet, so there is always one to refer
    // to; this is why the hash is mutable. The reference holds until another variant's list is
    // created.
    return m_quantitiesByVariant[variantKey()];
}

ProductCustomizationDialogState::Counts &ProductCustomizationDialogState::mutableQuantities()
{
    return m_quantitiesByVariant[variantKey()];
}

int ProductCustomizationDialogState::countOf(const QString &addOnId) const
{
    for (const auto &[id, count] : currentQuantities()) {
        if (id == addOnId)
            return count;
    }
    return 0;
}

ProductAddOn ProductCustomizationDialogState::resolve(const QString &addOnId) const
{
    if (auto found = findIn(currentVariantAddOns(), addOnId))
        return *found;
    // Not offered for this variant: the product's other lists, then the line's own record, so
    // that editing a line never turns a charged add-on into a free one.
    if (auto found = findIn(m_product.addOns, addOnId))
        return *found;
    if (m_product.variantAddOns) {
        for (const QList<ProductAddOn> &list : *m_product.variantAddOns) {
            if (auto found = findIn(list, addOnId))
                return *found;
        }
    }
    // Asked last, so an add-on the product still lists takes the listed price and the saved record
    // serves only for one that is gone.
    const auto line = m_lineAddOns.constFind(addOnId);
    if (line != m_lineAddOns.cend())
        return *line;
    ProductAddOn blank;
    blank.id = addOnId;
    return blank;
}

double ProductCustomizationDialogState::basePrice() const
{
    return m_variant ? m_variant->price : m_product.price;
}

double ProductCustomizationDialogState::addOnsTotal() const
{
    double sum = 0;
    for (const auto &[id, count] : currentQuantities())
        sum += resolve(id).price * count;
    return sum;
}

double ProductCustomizationDialogState::total() const
{
    // Add-ons are charged for each piece: a base of 100 with two add-ons at 20 and quantity 3
    // gives (100 + 40) * 3 = 420.
    return (basePrice() + addOnsTotal()) * m_quantity;
}

QList<ProductAddOn> ProductCustomizationDialogState::selectedAddOnsList() const
{
    QList<ProductAddOn> list;
    for (const auto &[id, count] : currentQuantities()) {
        const ProductAddOn addOn = resolve(id);
        // Reverses the constructor's counting, one entry per piece with equal ones side by side: a
        // line given as cheese, olives, cheese comes back as cheese, cheese, olives.
        for (int i = 0; i < count; ++i)
            list.append(addOn);
    }
    return list;
}

QList<std::pair<ProductAddOn, int>> ProductCustomizationDialogState::groupedSelectedAddOns() const
{
    QList<std::pair<ProductAddOn, int>> out;
    for (const auto &[id, count] : currentQuantities()) {
        if (count > 0)
            out.append({resolve(id), count});
    }
    return out;
}

bool ProductCustomizationDialogState::canIncrement(const ProductAddOn &addOn) const
{
    const int count = countOf(addOn.id);
    if (!addOn.isActive)
        return false;
    // With maxQuantity 3 a count of 2 may grow and 3 may not; a restored count of 5 can only go
    // down.
    return addOn.isMultiSelect ? count < addOn.maxQuantity : count == 0;
}

bool ProductCustomizationDialogState::canDecrement(const ProductAddOn &addOn) const
{
    return countOf(addOn.id) > 0;
}

void ProductCustomizationDialogState::setCount(const QString &addOnId, int count)
{
    Counts &counts = mutableQuantities();
    auto it = std::find_if(counts.begin(), counts.end(),
                           [&](const auto &entry) { return entry.first == addOnId; });
    // An entry that falls to 0 is removed, so an add-on taken again later goes to the end of the
    // order.
    if (count <= 0) {
        if (it != counts.end())
            counts.erase(it);
        return;
    }
    if (it == counts.end())
        counts.append({addOnId, count});
    else
        it->second = count;
}

void ProductCustomizationDialogState::increment(const ProductAddOn &addOn)
{
    playClick();
    const int count = countOf(addOn.id);
    // A single-select add-on works as a switch: 0 becomes 1, and 1 or a higher restored count
    // becomes 0.
    if (!addOn.isMultiSelect) {
        setCount(addOn.id, count < 1 ? 1 : 0);
        return;
    }
    if (addOn.isActive && count < addOn.maxQuantity)
        setCount(addOn.id, count + 1);
}

void ProductCustomizationDialogState::decrement(const ProductAddOn &addOn)
{
    playClick();
    const int count = countOf(addOn.id);
    if (count <= 0)
        return;
    setCount(addOn.id, count - 1);
}

void ProductCustomizationDialogState::onVariantChanged(const ProductVariant &variant)
{
    playClick();
    // Nothing is copied or cleared: the former variant's counts stay under its id and are back
    // when it is chosen again.
    m_variant = variant;
}
