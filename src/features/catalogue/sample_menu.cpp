// The sample menu that a new installation can load to try billing at once.
#include "features/catalogue/product_service.h"


using namespace Qt::StringLiterals;

// The rows are built once, on the first call, and the same list is handed out by reference
// afterwards. A row gives name, price, category, food type, opening stock and low-stock threshold
// in that order, and the last two numbers are easy to swap: Paneer Tikka costs 250, starts with 40
// in stock and has its threshold at 10. In the present rows the threshold stays below the opening
// stock, so no item starts out low.
const QList<ProductService::TrialRow> &ProductService::trialMenuTable()
{
    using enum FoodType;
    static const QList<TrialRow> table = {
        {"Paneer Tikka", 250, "Starters", veg, 40, 10},
        {"Chicken Tikka", 280, "Starters", nonVeg, 35, 10},
        {"Veg Spring Roll", 180, "Starters", veg, 50, 15},
        {"Chicken 65", 260, "Starters", nonVeg, 30, 10},
        {"Hara Bhara Kebab", 220, "Starters", veg, 35, 10},
        {"Fish Fingers", 300, "Starters", nonVeg, 25, 8},
        {"Chilli Paneer", 240, "Starters", veg, 35, 10},
        {"Chicken Lollipop", 290, "Starters", nonVeg, 30, 10},
        {"Tomato Soup", 120, "Soups", veg, 60, 15},
        {"Sweet Corn Soup", 130, "Soups", veg, 60, 15},
        {"Hot & Sour Soup", 140, "Soups", veg, 60, 15},
        {"Chicken Clear Soup", 160, "Soups", nonVeg, 40, 10},
        {"Green Salad", 90, "Salads", veg, 50, 10},
        {"Caesar Salad", 180, "Salads", veg, 30, 8},
        {"Kachumber Salad", 80, "Salads", veg, 50, 10},
        {"Dal Makhani", 240, "Main Course", veg, 40, 10},
        {"Chana Masala", 220, "Main Course", veg, 40, 10},
        {"Palak Paneer", 280, "Main Course", veg, 35, 10},
        {"Malai Kofta", 260, "Main Course", veg, 30, 10},
        {"Kadai Paneer", 290, "Main Course", veg, 30, 10},
        {"Mix Veg Curry", 210, "Main Course", veg, 40, 10},
        {"Butter Chicken", 340, "Main Course", nonVeg, 30, 10},
        {"Chicken Curry", 300, "Main Course", nonVeg, 30, 10},
        {"Mutton Rogan Josh", 420, "Main Course", nonVeg, 20, 5},
        {"Fish Curry", 350, "Main Course", nonVeg, 20, 5},
        {"Egg Curry", 200, "Main Course", egg, 30, 10},
        {"Chicken Biryani", 350, "Rice & Biryani", nonVeg, 25, 8},
        {"Veg Biryani", 260, "Rice & Biryani", veg, 30, 10},
        {"Mutton Biryani", 420, "Rice & Biryani", nonVeg, 15, 5},
        {"Jeera Rice", 150, "Rice & Biryani", veg, 50, 15},
        {"Egg Fried Rice", 190, "Rice & Biryani", egg, 35, 10},
        {"Curd Rice", 140, "Rice & Biryani", veg, 40, 10},
        {"Plain Naan", 50, "Breads", veg, 100, 20},
        {"Butter Naan", 60, "Breads", veg, 100, 20},
        {"Garlic Naan", 70, "Breads", veg, 80, 15},
        {"Cheese Naan", 90, "Breads", veg, 60, 15},
        {"Tandoori Roti", 40, "Breads", veg, 100, 20},
        {"Laccha Paratha", 65, "Breads", veg, 80, 15},
        {"Veg Hakka Noodles", 210, "Chinese", veg, 35, 10},
        {"Chicken Hakka Noodles", 250, "Chinese", nonVeg, 30, 10},
        {"Veg Manchurian", 220, "Chinese", veg, 35, 10},
        {"Chicken Manchurian", 270, "Chinese", nonVeg, 30, 10},
        {"Fresh Lime Soda", 90, "Beverages", veg, 60, 15},
        {"Masala Chai", 50, "Beverages", veg, 100, 20},
        {"Sweet Lassi", 100, "Beverages", veg, 60, 15},
        {"Mango Shake", 140, "Beverages", veg, 40, 10},
        {"Mineral Water", 30, "Beverages", veg, 150, 30},
        {"Gulab Jamun", 100, "Desserts", veg, 50, 15},
        {"Ice Cream", 90, "Desserts", veg, 60, 15},
        {"Rasmalai", 120, "Desserts", veg, 40, 10},
        {"Brownie with Ice Cream", 180, "Desserts", veg, 30, 10},
    };
    return table;
}

// Builds the complete list in memory before storing anything: one hand-made product, then the 51
// rows of the table, 52 products in all. They are saved one by one in that order.
void ProductService::seedTrialProducts()
{
    QList<Product> products;

    // This product stands outside the table because a row has no place for variants or add-ons.
    // Its base price of 320 equals the price of the Full variant, while Half costs 200. No
    // inventory field is set here, so those keep the defaults of Product.
    Product first(u"Paneer Butter Masala"_s, 320, u"Main Course"_s, u"Food"_s, FoodType::veg);
    first.isTrial = true;
    first.hasVariants = true;
    first.variants = {ProductVariant(u"Half"_s, 200), ProductVariant(u"Full"_s, 320)};
    first.hasAddOns = true;
    first.addOns = {ProductAddOn(u"Extra Butter"_s, 20), ProductAddOn(u"Extra Paneer"_s, 40)};
    products.append(first);

    for (const TrialRow &row : trialMenuTable()) {
        // The row texts are narrow strings, so they are read as UTF-8 to become QString.
        Product product(QString::fromUtf8(row.name), row.price, QString::fromUtf8(row.category),
                        u"Food"_s, row.foodType);
        product.gstPercent = 0;
        product.isActive = true;
        product.productCode = QString();
        product.costPrice = 0;
        product.unit = u"piece"_s;
        // Tracking starts from the row's own figures: Mineral Water opens with 150 pieces and a
        // threshold of 30.
        product.trackInventory = true;
        product.stockQuantity = row.openingStock;
        product.lowStockThreshold = row.lowStockThreshold;
        product.isTrial = true;
        products.append(product);
    }

    // Sync is switched off for these saves, so they do not hand the sample menu to the backend.
    for (const Product &product : products)
        save(product, {.syncToBackend = false});
}
