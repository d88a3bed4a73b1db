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

// What a commit did with one product of its work list.
struct ImportOutcome
{
    enum Kind { Created, Updated, Failed };
    QString productId; // the id it was saved under (a stored product's id for an update)
    QString name;
    Kind kind = Created;

    friend bool operator==(const ImportOutcome &, const ImportOutcome &) = default;
};

// The products one commit saved as new and as updates, and the outcome of each product it
// handled, in the order of its work list (products after a cancel are not listed).
struct ImportResult
{
    int created = 0;
    int updated = 0;
    QList<ImportOutcome> outcomes;

    friend bool operator==(const ImportResult &, const ImportResult &) = default;
};

// A file the user picked: its path and its name.
struct PickedFile
{
    QString path;
    QString name;
};
