/*
 * Checks the settings section in which a till's kitchen prefix is entered, and the helper that
 * validates prefixes and finds a free one. The section reaches storage only through the two
 * functions of its Store, so a local optional is enough to play the saved value.
 */
#include "core/exceptions/app_exception.h"
#include "design/buttons/flat_dialog_button.h"
#include "features/settings/ui/kitchen_prefix_section.h"
#include "features/tables/kitchen_prefix.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The till's prefix is shown in Settings; until it is set it can be typed once, and only a
// prefix of one to three letters or digits is kept.
TEST(KitchenPrefixSection, ThePrefixIsSetOnceAndThenShown)
{
    std::optional<QString> stored;
    // The save function refuses by throwing and otherwise stores the trimmed, upper-cased text, so
    // a typed "b" is kept as "B".
    KitchenPrefixSection::Store store{[&] { return stored; },
                                      [&](const QString &prefix) {
                                          if (!KitchenPrefix::isValid(prefix.trimmed()))
                                              throw AppException(u"refused"_s);
                                          stored = prefix.trimmed().toUpper();
                                      }};
    QWidget host;
    auto *section = new KitchenPrefixSection(&host, store);
    host.show();
    EXPECT_TRUE(section->field()->isVisible());
    EXPECT_TRUE(section->shownPrefix().isEmpty());

    // Three characters, but the hyphen makes it invalid: nothing is stored and the field stays
    // open for another try.
    QTest::keyClicks(section->field(), u"A-1"_s);
    QTest::mouseClick(section->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(stored);
    EXPECT_TRUE(section->field()->isVisible());

    // Typing adds to what the field holds, so any refused text has to go first.
    section->field()->clear();
    QTest::keyClicks(section->field(), u"b"_s);
    QTest::mouseClick(section->saveButton(), Qt::LeftButton);
    EXPECT_EQ(stored, u"B"_s);
    EXPECT_EQ(section->shownPrefix(), u"B"_s);
    EXPECT_FALSE(section->field()->isVisible());
    EXPECT_TRUE(section->findChild<QLabel *>(u"kitchenPrefixExample"_s)->text().contains(u"B-1"_s));
}

// Single letters are tried before longer prefixes: with A and C taken the answer is B, and with
// all 26 taken it is A1.
TEST(KitchenPrefix, FirstFreeSkipsThePrefixesOtherTillsUse)
{
    EXPECT_EQ(KitchenPrefix::firstFree({}), u"A"_s);
    EXPECT_EQ(KitchenPrefix::firstFree({u"A"_s, u"C"_s}), u"B"_s);
    QSet<QString> all;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        all.insert(QString(QChar(c)));
    EXPECT_EQ(KitchenPrefix::firstFree(all), u"A1"_s);
    for (const QString &bad : {u""_s, u"ABCD"_s, u"A-"_s, u"é"_s})
        EXPECT_FALSE(KitchenPrefix::isValid(bad)) << bad.toStdString();
}
