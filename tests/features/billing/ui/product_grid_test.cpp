#include "design/design_fixture.h"
#include "features/billing/ui/product_grid.h"

#include <QAccessible>
#include <QApplication>

using namespace Qt::StringLiterals;

namespace {

class ProductGridTest : public DesignTest
{
protected:
    static QList<Product> menu(int count)
    {
        QList<Product> products;
        for (int i = 0; i < count; ++i)
            products.append(Product(u"Dish %1"_s.arg(i + 1), 100 + i, u"Mains"_s, u"Food"_s,
                                    FoodType::veg));
        return products;
    }
};

} // namespace

// A card cut by the bottom of the grid said it was showing, so a robot clicked its centre and
// hit what lay below; and Tab could move the focus to a card out of sight.
TEST_F(ProductGridTest, AHalfHiddenCardIsOutOfViewUntilItTakesTheFocus)
{
    QWidget *host = window(QSize(700, 400));
    auto *grid = new ProductGrid([](const Product &) {}, host);
    grid->setGeometry(0, 0, 700, int(ProductCard::cardHeight() * 1.45)); // a row and a half
    grid->setProducts(menu(30));
    grid->show();
    QCoreApplication::processEvents();

    const QRect view = grid->viewport()->rect();
    ProductCard *cut = nullptr;
    for (ProductCard *card : grid->visibleCards())
        if (!view.contains(card->geometry().center()))
            cut = card;
    ASSERT_NE(cut, nullptr) << "the grid's last row is cut by its bottom edge";
    ProductCard *whole = grid->visibleCards().first();
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(whole)->state().offscreen);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(cut)->state().offscreen);

    const QString dish = cut->product().name;
    cut->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    auto *focused = qobject_cast<ProductCard *>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->product().name, dish) << "the focus stays with the dish, not the card";
    EXPECT_TRUE(view.contains(focused->geometry())) << "scrolled into view whole";
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(focused)->state().offscreen);
}
