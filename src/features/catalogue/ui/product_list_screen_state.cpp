/*
 * Turns the stored products into what the screen shows: the full list in name order, the filtered
 * list and the rail's categories. load() fetches and sorts a fresh list, then applyFilters()
 * narrows it, so a search or a category tap works from memory without asking the service again.
 * m_all and m_keys share positions and have to be refilled together.
 */
#include "features/catalogue/ui/product_list_screen_state.h"

#include "features/catalogue/product_service.h"

#include <QSet>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

ProductListScreenState::ProductListScreenState(ProductService &products, QObject *parent)
    : QObject(parent), m_products(products)
{
}

void ProductListScreenState::load()
{
    const QList<Product> products = m_products.getAll();
    QList<QString> lowered;
    lowered.reserve(products.size());
    for (const Product &product : products)
        lowered.append(product.name.toLower());
    // Sorts positions instead of products, with each name lower-cased only once. Tea, bun, tea
    // gives the order 1, 0, 2: names equal but for case keep the service's order.
    QList<qsizetype> order(products.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&lowered](qsizetype a, qsizetype b) { return lowered.at(a) < lowered.at(b); });
    m_all.clear();
    m_keys.clear();
    m_all.reserve(products.size());
    m_keys.reserve(products.size());
    QSet<QString> seen;
    m_categories.clear();
    for (const qsizetype i : order) {
        const Product &product = products.at(i);
        m_all.append(product);
        m_keys.append({lowered.at(i), product.category.toLower(), product.productCode.toLower()});
        if (!seen.contains(product.category)) {
            seen.insert(product.category);
            m_categories.append(product.category);
        }
    }
    std::sort(m_categories.begin(), m_categories.end()); // code-unit order: upper case first
    applyFilters();
}

void ProductListScreenState::applyFilters()
{
    const bool anyCategory = m_selected == QLatin1StringView(All);
    const bool searching = !m_search.isEmpty();
    // A search of blanks alone trims to an empty query, which every key contains, so it drops
    // nothing.
    const QString query = m_search.toLower().trimmed();
    m_filtered.clear();
    for (qsizetype i = 0; i < m_all.size(); ++i) {
        const Product &product = m_all.at(i);
        if (!anyCategory && product.category != m_selected)
            continue;
        if (searching) {
            const Entry &key = m_keys.at(i);
            if (!key.name.contains(query) && !key.category.contains(query) &&
                !key.code.contains(query))
                continue;
        }
        m_filtered.append(product);
    }
    emit changed();
}

void ProductListScreenState::onSearchChanged(const QString &text)
{
    m_search = text;
    applyFilters();
}

void ProductListScreenState::onCategorySearchChanged(const QString &text)
{
    m_categorySearch = text;
    // Emptying the box also returns the selection to All, so the products are filtered again. Any
    // other text changes only the rail, and a bare changed() is enough.
    if (text.isEmpty()) {
        m_selected = QString::fromLatin1(All);
        applyFilters();
        return;
    }
    emit changed();
}

void ProductListScreenState::onCategorySelected(const QString &name)
{
    m_selected = name;
    applyFilters();
}

void ProductListScreenState::clearCategorySearch()
{
    m_categorySearch.clear();
    m_selected = QString::fromLatin1(All);
    applyFilters();
}

void ProductListScreenState::resetFilters()
{
    // The fields are cleared directly, not through the handlers above, so that only load() emits
    // changed().
    m_search.clear();
    m_categorySearch.clear();
    m_selected = QString::fromLatin1(All);
    load();
}

QStringList ProductListScreenState::categories() const
{
    return QStringList{QString::fromLatin1(All)} + m_categories;
}

QStringList ProductListScreenState::railEntries() const
{
    QStringList entries{QString::fromLatin1(All)};
    const QString query = m_categorySearch.toLower();
    for (const QString &name : m_categories) {
        if (name.toLower().contains(query))
            entries.append(name);
    }
    return entries;
}
