#pragma once

#include "models/product.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class ProductService;

// What the Menu tab's product list shows: every product sorted by name (ignoring case), the
// products the selected category and the search leave, and the category rail. Reads the product
// store on load(); each change emits changed() once.
class ProductListScreenState final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto All = "All";

    explicit ProductListScreenState(ProductService &products, QObject *parent = nullptr);

    void load();
    void applyFilters();
    void onSearchChanged(const QString &text);
    void onCategorySearchChanged(const QString &text);
    void onCategorySelected(const QString &name);
    void clearCategorySearch();
    // The Menu tab was chosen again: both searches and the selection start over.
    void resetFilters();

    [[nodiscard]] const QList<Product> &allProducts() const { return m_all; }
    [[nodiscard]] const QList<Product> &filteredProducts() const { return m_filtered; }
    [[nodiscard]] const QString &searchText() const { return m_search; }
    [[nodiscard]] const QString &selectedCategory() const { return m_selected; }
    [[nodiscard]] const QString &categorySearchText() const { return m_categorySearch; }
    // "All", then the distinct categories of all products in plain text order.
    [[nodiscard]] QStringList categories() const;
    // "All", then the categories the rail's search leaves.
    [[nodiscard]] QStringList railEntries() const;

signals:
    void changed();

private:
    struct Entry
    {
        QString name; // lower-cased
        QString category;
        QString code;
    };

    ProductService &m_products;
    QList<Product> m_all;
    QList<Entry> m_keys; // lower-cased search keys of m_all, same order
    QList<Product> m_filtered;
    QStringList m_categories;
    QString m_search;
    QString m_selected = QString::fromLatin1(All);
    QString m_categorySearch;
};
