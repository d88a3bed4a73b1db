/*
 * Paints a button, a chip and a card that took their looks from ThemeRole, and compares one
 * sampled pixel of each with the colour expected in the light and then the dark theme. It also
 * reads a role back and checks the alignment given to a title label.
 */
#include "design/theme/theme_role.h"
#include "design_fixture.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

class ThemeRoles : public DesignTest
{
};

TEST_F(ThemeRoles, StandardWidgetsTakeTheComponentLooks)
{
    QWidget *host = window();
    auto *elevated = new QPushButton(u"Settle"_s, host);
    ThemeRole::set(elevated, ThemeRole::elevatedButton);
    auto *chip = new QPushButton(u"Veg"_s, host);
    chip->setCheckable(true);
    chip->setChecked(true);
    ThemeRole::set(chip, ThemeRole::chip);
    auto *card = new QFrame(host);
    ThemeRole::set(card, ThemeRole::card);
    elevated->setGeometry(10, 10, 160, 48);
    chip->setGeometry(10, 70, 100, 32);
    card->setGeometry(200, 10, 200, 120);
    for (QWidget *w : std::initializer_list<QWidget *>{elevated, chip, card})
        w->show();

    struct Case
    {
        const char *name;
        QWidget *widget;
        QPoint at;
        QColor light;
        QColor dark;
    };
    // Each point lies on plain background: y 24 is half the button's height of 48, and x 20 keeps
    // left of its centred text.
    const Case cases[] = {
        {"elevated button", elevated, QPoint(20, 24), QColor::fromRgb(0xFFB22222),
         QColor::fromRgb(0xFFB22222)},
        {"selected chip", chip, QPoint(8, 16), QColor::fromRgb(0xFF2563EB),
         QColor::fromRgb(0xFF3B82F6)},
        {"card", card, QPoint(100, 60), QColor(Qt::white), QColor::fromRgb(0xFF20242C)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixel(c.widget, c.at), c.light);
    }
    // The roles are not set again after the switch, so the same widgets must repaint in the new
    // colours by themselves.
    ThemeController::instance().setThemeMode(AppThemeMode::dark);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixel(c.widget, c.at), c.dark);
    }
    EXPECT_EQ(ThemeRole::of(card), u"card"_s);

    auto *title = new QLabel(u"Reports"_s, host);
    ThemeRole::set(title, ThemeRole::appBarTitle);
    EXPECT_EQ(title->alignment(), Qt::AlignCenter) << "the app bar's title is centred";
}
