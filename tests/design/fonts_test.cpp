/*
 * Checks that font requests resolve to the families the application loads, by comparing the family
 * asked for with the one QFontInfo reports. The first test walks a table of fonts built by the
 * theme, typography and icon helpers. The second looks for single glyphs and for the fallback
 * given to an unknown family.
 */
#include "design/icons/app_icons.h"
#include "design/theme/app_fonts.h"
#include "design/typography/desktop_type.h"
#include "design_fixture.h"

#include <QFontInfo>
#include <QFontMetrics>

using namespace Qt::StringLiterals;

class Fonts : public DesignTest
{
};

TEST_F(Fonts, ShippedFamiliesAreUsedForText)
{
    const QStringList loaded = AppFonts::ensureLoaded();
    struct Case
    {
        const char *name;
        QFont font;
        QString family;
    };
    const Case cases[] = {
        {"theme text", designFont(FontFamilies::plexSans, 14, 400), FontFamilies::plexSans},
        {"theme text, semi-bold", designFont(FontFamilies::plexSans, 11.7, 600),
         FontFamilies::plexSans},
        {"desktop body", DesktopType::body(Qt::black).font(), FontFamilies::outfit},
        {"brand mark", designFont(FontFamilies::outfit, 50.4, 800), FontFamilies::outfit},
        {"splash caption", designFont(FontFamilies::robotoMono, 10.8, 500),
         FontFamilies::robotoMono},
        {"icons", AppIcons::font(AppIcons::close, 15.3), FontFamilies::materialIcons},
        {"outlined icons", AppIcons::font(AppIcons::infoOutline, 15.3),
         FontFamilies::materialIconsOutlined},
    };
    for (const Case &c : cases) {
        // Names the failing row, since the expectations below are the same lines for every case.
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(loaded.contains(c.family));
        // QFont keeps the requested name even when the platform substitutes another family, so the
        // match has to be read through QFontInfo.
        EXPECT_EQ(QFontInfo(c.font).family(), c.family);
    }
    EXPECT_EQ(QFontInfo(designFont(FontFamilies::outfit, 50.4, 800)).weight(), 800);
    EXPECT_EQ(DesktopType::body(Qt::red).color, QColor(Qt::red));
    EXPECT_DOUBLE_EQ(DesktopType::body(Qt::red).size, 12.6);
}

TEST_F(Fonts, RupeeSignAndMissingFamiliesStillShowText)
{
    // Amounts are shown with the rupee sign: the theme's family carries it.
    EXPECT_TRUE(QFontMetrics(designFont(FontFamilies::plexSans, 14)).inFontUcs4(0x20B9));
    EXPECT_TRUE(QFontMetrics(AppIcons::font(AppIcons::close, 15.3)).inFontUcs4(0xE5CD));

    // A family that is not installed falls back to a system font that has the letters.
    const QFont missing = designFont(u"No Such Family Kavrel"_s, 14);
    // The substitute must have a different, non-empty name and be able to draw a plain letter.
    EXPECT_NE(QFontInfo(missing).family(), u"No Such Family Kavrel"_s);
    EXPECT_FALSE(QFontInfo(missing).family().isEmpty());
    EXPECT_TRUE(QFontMetrics(missing).inFont(QLatin1Char('A')));
}
