#pragma once

#include "features/catalogue/import/import_row.h"
#include "models/product.h"

#include <QList>
#include <QString>
#include <QStringList>

// A grouped incoming product that matched a stored one; the stored product is looked up again
// at commit.
struct ProductUpdate
{
    Product product;
};

// What an import would do; building it changes nothing.
struct ImportPreview
{
    QList<Product> newProducts;    // in the order of their first rows
    QList<ProductUpdate> updates;  // same order
    QList<ImportRowIssue> issues;  // skipped rows; empty for a PDF import
    QStringList newCategories;     // not among the known ones, each once, by character code
    QStringList notes;             // the warnings of a PDF extraction

    [[nodiscard]] bool isEmpty() const { return newProducts.isEmpty() && updates.isEmpty(); }
};

// The products one commit saved as new and as updates.
struct ImportResult
{
    int created = 0;
    int updated = 0;

    friend bool operator==(const ImportResult &, const ImportResult &) = default;
};

// A file the user picked: its path and its name.
struct PickedFile
{
    QString path;
    QString name;
};
