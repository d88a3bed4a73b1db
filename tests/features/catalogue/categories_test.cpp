/*
 * Checks how category names are gathered, counted and removed. A name can come from two places:
 * the category text of a product, and a custom list per business type kept in the categories box.
 * The tests change both through the product service, then compare either its answers or the raw
 * lists read by customLists.
 */
#include "catalogue_fixture.h"

#include "core/sync/sync_guard.h"

using namespace Qt::StringLiterals;

class CategoriesTest : public CatalogueFixture
{
protected:
    // Reads the box itself rather than asking the service, so a test sees names exactly as stored,
    // including their spaces, and can tell an empty list from a missing business type. A box
    // without the key gives an empty map.
    QMap<QString, QStringList> customLists() const
    {
        QMap<QString, QStringList> lists;
        const QJsonObject map =
            box(ProductService::CategoriesBoxName).value(u"customCategories"_s).toObject();
        for (auto it = map.begin(); it != map.end(); ++it)
            lists.insert(it.key(), it.value().toVariant().toStringList());
        return lists;
    }
};

TEST_F(CategoriesTest, SavesRecordEachNewCategoryOncePerBusinessTypeButNeverAll)
{
    // Two products share "Starters" and leave one entry. "All" leaves none, as getCategories puts
    // that name in front of the list by itself.
    products->save(dish(u"a"_s, u"Paneer Tikka"_s, u"Starters"_s));
    products->save(dish(u"b"_s, u"Chilli Paneer"_s, u"Starters"_s));
    products->save(dish(u"c"_s, u"Soup"_s, u"All"_s));
    products->save(dish(u"d"_s, u"Tea"_s, u"Beverages"_s, u"Cafe"_s));
    EXPECT_EQ(customLists(), (QMap<QString, QStringList>{{u"Food"_s, {u"Starters"_s}},
                                                         {u"Cafe"_s, {u"Beverages"_s}}}));
}

TEST_F(CategoriesTest, ListMergesCustomAndProductCategoriesSortedIgnoringCase)
{
    SyncGuard::runAsRemote([&] {
        products->save(dish(u"a"_s, u"Paneer Tikka"_s, u"Starters"_s));
        products->save(dish(u"b"_s, u"Soup"_s, u"  Soups  "_s));
        products->save(dish(u"c"_s, u"Kebab"_s, u"starters"_s));
        products->save(dish(u"d"_s, u"Tea"_s, u"Beverages"_s, u"Cafe"_s));
    });
    // The saves put "Starters", "  Soups  " and "starters" on the custom list of Food, as
    // written; the list is rebuilt here to test the merge of a clean custom list.
    box(ProductService::CategoriesBoxName).clear();
    // No product has this category, so it can reach the result only through the custom list.
    products->addCustomCategory(u"Food"_s, u"Desserts"_s);

    // "  Soups  " comes out trimmed, while "Starters" and "starters" both stay: case is ignored
    // for the order, not for telling names apart. "Beverages" is absent because the call without
    // arguments covers Food only.
    EXPECT_EQ(products->getCategories(),
              (QStringList{u"All"_s, u"Desserts"_s, u"Soups"_s, u"Starters"_s, u"starters"_s}));
    EXPECT_EQ(products->getCategories(u"Food"_s, false),
              (QStringList{u"Desserts"_s, u"Soups"_s, u"Starters"_s, u"starters"_s}));
    // Without a business type: the categories of every product, no custom names.
    EXPECT_EQ(products->getCategories(std::nullopt, false),
              (QStringList{u"Beverages"_s, u"Soups"_s, u"Starters"_s, u"starters"_s}));
}

TEST_F(CategoriesTest, AddingIgnoresAllAndTheEmptyTextAndDuplicates)
{
    products->addCustomCategory(u"Food"_s, u"All"_s);
    products->addCustomCategory(u"Food"_s, u""_s);
    // The map has no key at all, so a refused name does not leave an empty "Food" list behind
    // either.
    EXPECT_TRUE(customLists().isEmpty());
    products->addCustomCategory(u"Food"_s, u"Desserts"_s);
    products->addCustomCategory(u"Food"_s, u"Desserts"_s);
    EXPECT_EQ(customLists().value(u"Food"_s), QStringList{u"Desserts"_s});
}

TEST_F(CategoriesTest, DeletingMovesProductsToUncategorizedAndTakesTheNameOffTheList)
{
    products->save(dish(u"a"_s, u"Paneer Tikka"_s, u"Starters"_s));
    products->save(dish(u"b"_s, u"Chilli Paneer"_s, u"Starters"_s));
    products->save(dish(u"c"_s, u"Soup"_s, u"Soups"_s));
    // The three saves above were recorded too; clearing here leaves only what the deletion sends.
    sync.clear();
    const int before = products->menuVersion();

    products->deleteCategory(u"Starters"_s, u"Food"_s);

    EXPECT_EQ(products->getById(u"a"_s)->category, u"Uncategorized"_s);
    EXPECT_EQ(products->getById(u"b"_s)->category, u"Uncategorized"_s);
    EXPECT_EQ(products->getById(u"c"_s)->category, u"Soups"_s);
    // The version rises by one for each moved product, here a and b. The soup is neither changed
    // nor sent.
    EXPECT_EQ(products->menuVersion(), before + 2);
    EXPECT_EQ(sync.pushed, (QStringList{u"product a"_s, u"product b"_s}));
    // The list was Starters, Soups: the deleted name is gone, and the name the products moved to
    // has joined at the end.
    EXPECT_EQ(customLists().value(u"Food"_s), (QStringList{u"Soups"_s, u"Uncategorized"_s}));
}

TEST_F(CategoriesTest, DeletingTheLastNameDropsTheTypeOnlyWhenATypeIsGiven)
{
    products->addCustomCategory(u"Food"_s, u"Desserts"_s);
    products->addCustomCategory(u"Cafe"_s, u"Desserts"_s);
    // With a type given, the list of Food runs empty and its key goes too. Without one, the name
    // is taken from the list of Cafe, but the key stays with an empty list.
    products->deleteCategory(u"Desserts"_s, u"Food"_s);
    EXPECT_EQ(customLists(), (QMap<QString, QStringList>{{u"Cafe"_s, {u"Desserts"_s}}}));
    products->deleteCategory(u"Desserts"_s, std::nullopt);
    EXPECT_EQ(customLists(), (QMap<QString, QStringList>{{u"Cafe"_s, {}}}));
}

TEST_F(CategoriesTest, CountsExactNamesOfOneTypeOrOfAll)
{
    products->save(dish(u"a"_s, u"Paneer Tikka"_s, u"Starters"_s));
    products->save(dish(u"b"_s, u"Kebab"_s, u" Starters"_s));
    products->save(dish(u"c"_s, u"Nachos"_s, u"Starters"_s, u"Cafe"_s));
    // " Starters" with its leading space is not counted, although getCategories would show it
    // trimmed. That leaves one in Food, and two once the Cafe product is included.
    EXPECT_EQ(products->countByCategory(u"Starters"_s, u"Food"_s), 1);
    EXPECT_EQ(products->countByCategory(u"Starters"_s, std::nullopt), 2);
}
