/*
 * Checks how the header cells of an import sheet are assigned to product fields.
 * ColumnMappingService::resolve takes a row of cells and returns a map from field to column index,
 * plus the texts it could not place. The tests start with single headers, go on to columns
 * competing for a field and to blank or numeric cells, and then check the text comparisons
 * directly. The last one feeds very large headers through the same call.
 */
#include "features/catalogue/import/column_mapping_service.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Lets a test write texts, numbers and empty cells side by side in one braced list.
ImportCells cells(std::initializer_list<ImportCell> list)
{
    return ImportCells(list);
}

std::optional<QString> fieldOf(const QString &header)
{
    // The map runs from field to column. With a single header the only possible column is 0, so
    // the key that holds 0 is the field it matched.
    const ColumnResolution r = ColumnMappingService::resolve(cells({header}));
    for (auto it = r.mapping.cbegin(); it != r.mapping.cend(); ++it) {
        if (it.value() == 0)
            return it.key();
    }
    return std::nullopt;
}

} // namespace

TEST(ColumnMappingService, WorkedHeaders)
{
    struct Case
    {
        QString header;
        const char *field; // nullptr: no match
    };
    // Small misspellings pass: "Catagory" differs from "category" in one letter of eight, a
    // similarity of 0.875. "Item Price" alone matches nothing because its words speak for both
    // name and price, and an undecided header is left out rather than guessed. A longer title can
    // mean another field: "Low Stock" is the quantity, "Low Stock Alert" the threshold.
    const Case cases[] = {
        {u"Product Name"_s, "name"},          {u"Dish"_s, "name"},
        {u"Title"_s, "name"},                 {u"MRP"_s, "price"},
        {u"Amount"_s, "price"},               {u"Type"_s, "category"},
        {u"Qty"_s, "stock_quantity"},         {u"Size"_s, "variant_name"},
        {u"Selling Price (INR)"_s, "price"},  {u"Rate (Rs)"_s, "price"},
        {u"Price INR"_s, "price"},            {u"Cost Price"_s, "price"},
        {u"Menu Item Name"_s, "name"},        {u"HSN Code"_s, "product_code"},
        {u"SKU Code"_s, "product_code"},      {u"Low Stock"_s, "stock_quantity"},
        {u"Min Qty"_s, "stock_quantity"},     {u"Veg/Non Veg"_s, "food_type"},
        {u"Addons"_s, "addon_name"},          {u"Add On"_s, "addon_name"},
        {u"Catagory"_s, "category"},          {u"Prise"_s, "price"},
        {u"Category Name"_s, nullptr},        {u"Item Category"_s, nullptr},
        {u"Product Category"_s, nullptr},     {u"Item Price"_s, nullptr},
        {u"Categories"_s, nullptr},           {u"Description"_s, nullptr},
        {u"GST"_s, nullptr},                  {u"Unit"_s, nullptr},
        {u"Options"_s, nullptr},              {u"PRODUCT   NAME"_s, "name"},
        {u"\uFEFF  Price "_s, "price"},       {u"Price Price"_s, "price"},
        {u"Low Stock Alert"_s, "low_stock_threshold"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        const std::optional<QString> field = fieldOf(c.header);
        if (c.field)
            EXPECT_EQ(field, QString::fromLatin1(c.field));
        else
            EXPECT_FALSE(field.has_value()) << field->toStdString();
    }
}

TEST(ColumnMappingService, LeftmostColumnClaimsAField)
{
    // Once "name" is taken, only "price" scores in the word step.
    ColumnResolution r = ColumnMappingService::resolve(cells({u"Item Name"_s, u"Item Price"_s}));
    EXPECT_EQ(r.columnOf(u"name"_s), 0);
    EXPECT_EQ(r.columnOf(u"price"_s), 1);
    EXPECT_TRUE(r.unmapped.isEmpty());

    // The same headers the other way round: "Item Price" is looked at while both fields are free,
    // stays undecided, and is not tried again once "Item Name" has claimed the name.
    r = ColumnMappingService::resolve(cells({u"Item Price"_s, u"Item Name"_s}));
    EXPECT_EQ(r.columnOf(u"name"_s), 1);
    EXPECT_FALSE(r.columnOf(u"price"_s).has_value());
    EXPECT_EQ(r.unmapped, QStringList{u"Item Price"_s});

    // Both headers mean the price. The first keeps it, and the second is listed as unmapped
    // instead of replacing it.
    r = ColumnMappingService::resolve(cells({u"Half Price"_s, u"Full Price"_s}));
    EXPECT_EQ(r.columnOf(u"price"_s), 0);
    EXPECT_EQ(r.unmapped, QStringList{u"Full Price"_s});
}

TEST(ColumnMappingService, BlankAbsentAndNumericHeaders)
{
    // The blank and empty cells still take up columns 0 and 1, so "Rate" is found at 3, its place
    // in the sheet. An index counted over filled cells only would read the wrong data.
    const ColumnResolution r = ColumnMappingService::resolve(
        cells({u"   "_s, std::monostate{}, 2024.0, u"  Rate  "_s, u"GST"_s}));
    EXPECT_EQ(r.mapping.size(), 1);
    EXPECT_EQ(r.columnOf(u"price"_s), 3);
    // Unmapped texts as they stand in the cells; blanks do not count.
    EXPECT_EQ(r.unmapped, (QStringList{u"2024"_s, u"GST"_s}));

    // A header without cells gives an empty result, not an error.
    const ColumnResolution empty = ColumnMappingService::resolve({});
    EXPECT_TRUE(empty.mapping.isEmpty());
    EXPECT_TRUE(empty.unmapped.isEmpty());
}

TEST(ColumnMappingService, SimilarityAndDistance)
{
    // Three edits: k becomes s, e becomes i, and a g is added.
    EXPECT_EQ(ColumnMappingService::levenshtein(u"kitten"_s, u"sitting"_s), 3);
    EXPECT_EQ(ColumnMappingService::levenshtein(QString(), u"abc"_s), 3);
    // Two empty texts count as equal; dividing the distance by the longer length would be 0/0
    // here.
    EXPECT_DOUBLE_EQ(ColumnMappingService::similarity(QString(), QString()), 1.0);
    // One changed letter in five gives 1 - 1/5 = 0.8, and one in eleven gives 1 - 1/11, about
    // 0.909.
    EXPECT_DOUBLE_EQ(ColumnMappingService::similarity(u"prise"_s, u"price"_s), 0.8);
    EXPECT_NEAR(ColumnMappingService::similarity(u"veg/non veg"_s, u"veg/non-veg"_s), 0.909, 0.001);
    // The words must stand next to each other: b, c is found in a, b, c, but a, c is not. An empty
    // sequence is not found, so it cannot match every header.
    EXPECT_TRUE(ColumnMappingService::containsWordSequence({u"a"_s, u"b"_s, u"c"_s},
                                                           {u"b"_s, u"c"_s}));
    EXPECT_FALSE(ColumnMappingService::containsWordSequence({u"a"_s, u"b"_s, u"c"_s},
                                                            {u"a"_s, u"c"_s}));
    EXPECT_FALSE(ColumnMappingService::containsWordSequence({u"a"_s}, {}));
}

// Headers of megabytes: the length rules out the exact and similarity steps, and the word step
// reads only the leading words, so each resolves at once.
TEST(ColumnMappingService, HugeHeadersResolveOnTheirLeadingWords)
{
    // Counted in characters. The repeat counts below divide it by the length of the repeated
    // piece, 3 and 13, so those headers come out about as long as the others.
    constexpr qsizetype Huge = 8 * 1024 * 1024;
    struct Case
    {
        const char *shape;
        QString header;
        const char *field;
    };
    // A title at the start still decides, whatever follows it. "Prise" is the short counterpart:
    // it must still be matched by similarity, so the length limit may not switch that step off for
    // ordinary headers.
    const Case cases[] = {
        {"one long word", QString(Huge, u'x'), nullptr},
        {"many short words", u"ab "_s.repeated(Huge / 3), nullptr},
        {"a price title, then words", u"Selling Price "_s + u"of the house "_s.repeated(Huge / 13),
         "price"},
        {"a title, then one long word", u"Item Name "_s + QString(Huge, u'y'), "name"},
        {"near a synonym's length", u"Prise"_s, "price"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        // An ordinary header stands in front, so each case also shows that the large cell leaves
        // its neighbour's match alone.
        const ColumnResolution r = ColumnMappingService::resolve(cells({u"Code"_s, c.header}));
        EXPECT_EQ(r.columnOf(u"product_code"_s), 0);
        if (c.field) {
            EXPECT_EQ(r.columnOf(QString::fromLatin1(c.field)), 1);
            EXPECT_TRUE(r.unmapped.isEmpty());
        } else {
            EXPECT_EQ(r.mapping.size(), 1);
            ASSERT_EQ(r.unmapped.size(), 1);
            // Comparing the sizes shows that the text is kept uncut, without printing megabytes
            // when it fails.
            EXPECT_EQ(r.unmapped[0].size(), c.header.size());
        }
    }
}
