#include "design/widgets/scaled_empty_state.h"
#include "design_fixture.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

class EmptyStateTest : public DesignTest
{
};

// How many pixels of a grab are close to the given colour.
int pixelsNear(const QImage &image, const QColor &color, int tolerance = 24)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) <= tolerance
                && qAbs(c.green() - color.green()) <= tolerance
                && qAbs(c.blue() - color.blue()) <= tolerance)
                ++count;
        }
    return count;
}

} // namespace

TEST_F(EmptyStateTest, FullFormHasTheTintedBarOnTopCompactFormNone)
{
    QWidget *host = window(QSize(600, 500));
    auto *full = new ScaledEmptyState(AppIcons::receipt, u"No orders"_s,
                                      u"New orders appear here"_s, false, host);
    auto *compact = new ScaledEmptyState(AppIcons::receipt, u"No orders"_s,
                                         u"New orders appear here"_s, true, host);
    full->resize(full->sizeHint());
    compact->resize(compact->sizeHint());

    EXPECT_LT(compact->sizeHint().height(), full->sizeHint().height());
    const QImage fullImage = full->grab().toImage();
    const QImage compactImage = compact->grab().toImage();
    // The bar runs across the card's top edge in the tint.
    const QColor barPixel = fullImage.pixelColor(fullImage.width() / 2, 1);
    EXPECT_EQ(barPixel.rgb(), ScaledEmptyState::tint().rgb());
    // The compact block paints no card and no bar: its top edge shows the window behind it.
    EXPECT_NE(compactImage.pixelColor(compactImage.width() / 2, 1).rgb(),
              ScaledEmptyState::tint().rgb());
    EXPECT_EQ(compactImage.pixelColor(compactImage.width() / 2, 1).rgb(),
              host->grab().toImage().pixelColor(host->width() - 2, host->height() - 2).rgb());
    EXPECT_GT(pixelsNear(compactImage, ScaledEmptyState::tint()), 0); // the icon in the tint
}

TEST_F(EmptyStateTest, TintIsDeeperInLightThanInDark)
{
    const QColor light = ScaledEmptyState::tint();
    ThemeController::instance().setThemeMode(AppThemeMode::dark);
    const QColor dark = ScaledEmptyState::tint();
    EXPECT_LT(light.lightness(), dark.lightness());
    EXPECT_GT(light.red(), light.blue()); // both warm orange
    EXPECT_GT(dark.red(), dark.blue());
}

TEST_F(EmptyStateTest, AccessibleNameAndContentChangesGrowTheBlock)
{
    QWidget *host = window(QSize(300, 600));
    auto *block = new ScaledEmptyState(AppIcons::receipt, u"No matching orders"_s,
                                       u"Try another search"_s, false, host);
    EXPECT_EQ(block->accessibleName(), u"No matching orders, Try another search"_s);
    const int shortHeight = block->heightForWidth(260);
    block->setContent(AppIcons::receipt, u"No matching orders"_s,
                      u"<b>Nothing</b> matches what you typed; clear the search or pick another "
                      u"order type to see the running orders again."_s);
    EXPECT_GT(block->heightForWidth(260), shortHeight); // wraps onto more lines
    EXPECT_EQ(block->title(), u"No matching orders"_s);
    // Markup in a subtitle is shown as it is written, never read.
    EXPECT_TRUE(block->accessibleName().contains(u"<b>Nothing</b>"_s));
}
