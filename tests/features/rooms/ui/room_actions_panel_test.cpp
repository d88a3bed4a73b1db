/*
 * Checks how the room actions panel turns one flat list of items into a header, primary buttons,
 * labelled sections and a danger section, and how it counts rooms when none is chosen. Each test
 * passes its content to setContent() and compares outline(), which describes the shown parts as
 * strings from top to bottom. The actions' callbacks write their labels into a shared list, so
 * clicks can be read back in order.
 */
#include "core/theme/app_semantic_colors.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "features/rooms/ui/room_actions_panel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

RoomModel roomOf(const QString &number, RoomStatus status)
{
    RoomModel room;
    room.roomNumber = number;
    room.status = status;
    return room;
}

RoomAction act(const QString &label, QStringList *taps, bool primary = false,
               bool destructive = false)
{
    // RoomAction takes destructive before primary, while act() takes primary first. Swapping the
    // two compiles without complaint, since both are bool.
    return RoomAction{label, AppIcons::edit, [taps, label] { taps->append(label); }, destructive,
                      primary};
}

class RoomActionsPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Motion::setAnimationsEnabled(false);
        panel.resize(292, 700);
        panel.show();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    // Declared before the panel, so the list outlives the callbacks that the panel holds with a
    // pointer to it.
    QStringList taps;
    RoomActionsPanel panel;
};

TEST_F(RoomActionsPanelTest, TheVacantRoomExample)
{
    // Book Room leads the list and becomes a button above the rule. The text DANGER ZONE starts
    // the danger section, and the panel puts the divider before it by itself.
    const QList<RoomActionItem> items = {act(u"Book Room"_s, &taps, true), u"ROOM"_s,
                                         act(u"Edit Room"_s, &taps), u"DANGER ZONE"_s,
                                         act(u"Delete Room"_s, &taps, false, true)};
    bool closed = false;
    panel.setContent(roomOf(u"101"_s, RoomStatus::vacant), {}, items, [&] { closed = true; });
    settle();
    EXPECT_EQ(panel.outline(),
              (QStringList{u"header:ROOM 101 ACTIONS|VACANT"_s, u"primary:Book Room"_s, u"rule"_s,
                           u"label:ROOM"_s, u"action:Edit Room"_s, u"divider"_s,
                           u"danger-label:DANGER ZONE"_s, u"danger:Delete Room"_s}));
    ASSERT_EQ(panel.primaryButtons().size(), 1);
    QTest::mouseClick(panel.primaryButtons().first(), Qt::LeftButton);
    // The rows cover the normal and the danger section together, without the primary button: Edit
    // Room is row 0 and Delete Room is row 1.
    const QList<ActionRow *> rows = panel.actionRows();
    ASSERT_EQ(rows.size(), 2);
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(taps, (QStringList{u"Book Room"_s, u"Delete Room"_s}));

    // The danger row: icon and label in the error colour, and an error tint under the pointer.
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    EXPECT_EQ(rows[1]->contentColor(), c.error);
    EXPECT_EQ(rows[0]->contentColor(), c.ink);
    const QPointF inside(5, 5);
    // The enter event is sent by hand, so the tint does not depend on where the real pointer is.
    QEnterEvent enter(inside, inside, rows[1]->mapToGlobal(inside));
    QApplication::sendEvent(rows[1], &enter);
    EXPECT_EQ(rows[1]->background(), withOpacity(c.error, 0.10));
    QApplication::sendEvent(rows[0], &enter);
    EXPECT_EQ(rows[0]->background(), withOpacity(c.accent, 0.10));

    ASSERT_TRUE(panel.showsCloseBar());
    panel.closeButton()->click();
    EXPECT_TRUE(closed);
}

TEST_F(RoomActionsPanelTest, HowTheListIsSplit)
{
    struct Case
    {
        const char *what;
        QList<RoomActionItem> items;
        QStringList outline;
    };
    const QString head = u"header:ROOM 7 ACTIONS|OCCUPIED"_s;
    // The heading DANGER ZONE makes the section, not the destructive flag: without it Delete Room
    // is an ordinary action. An empty item draws a divider. A primary action before that heading
    // is only a button, while one after it, like Late, is both a button and a danger row.
    const Case cases[] = {
        {"no primary action: the header, then the rule",
         {u"ROOM"_s, act(u"Edit Room"_s, &taps)},
         {head, u"rule"_s, u"label:ROOM"_s, u"action:Edit Room"_s}},
        {"no DANGER ZONE: no danger section",
         {act(u"Delete Room"_s, &taps, false, true), RoomActionItem{}},
         {head, u"rule"_s, u"action:Delete Room"_s, u"divider"_s}},
        {"DANGER ZONE followed only by texts: nothing of it shows",
         {u"ROOM"_s, u"DANGER ZONE"_s, u"MORE"_s, RoomActionItem{}},
         {head, u"rule"_s, u"label:ROOM"_s}},
        {"a primary action among the others shows only as a button",
         {u"STAY"_s, act(u"Check Out"_s, &taps, true), act(u"Edit Booking"_s, &taps),
          u"DANGER ZONE"_s, act(u"Late"_s, &taps, true, true)},
         {head, u"primary:Check Out"_s, u"primary:Late"_s, u"rule"_s, u"label:STAY"_s,
          u"action:Edit Booking"_s, u"divider"_s, u"danger-label:DANGER ZONE"_s,
          u"danger:Late"_s}},
        {"an empty list: the header and the rule", {}, {head, u"rule"_s}},
    };
    for (const Case &c : cases) {
        // One panel serves all cases, so each call has to replace everything the previous one
        // showed. No close callback is passed, hence no close bar.
        panel.setContent(roomOf(u"7"_s, RoomStatus::occupied), {}, c.items);
        EXPECT_EQ(panel.outline(), c.outline) << c.what;
        EXPECT_FALSE(panel.showsCloseBar()) << c.what;
    }
}

TEST_F(RoomActionsPanelTest, TheOverviewCountsEveryRoomGiven)
{
    const QList<RoomModel> rooms = {
        roomOf(u"1"_s, RoomStatus::vacant),   roomOf(u"2"_s, RoomStatus::vacant),
        roomOf(u"3"_s, RoomStatus::occupied), roomOf(u"4"_s, RoomStatus::dirty),
        roomOf(u"5"_s, RoomStatus::dirty),    roomOf(u"6"_s, RoomStatus::maintenance),
    };
    // Without a chosen room the panel counts the list by status. RESERVED is listed even though
    // its count is 0.
    panel.setContent(std::nullopt, rooms, {});
    const QStringList outline = panel.outline();
    // The first three entries come before the counts and are not checked here.
    EXPECT_EQ(outline.mid(3), (QStringList{u"stat:VACANT=2"_s, u"stat:OCCUPIED=1"_s,
                                           u"stat:RESERVED=0"_s, u"stat:DIRTY=2"_s,
                                           u"stat:MAINTENANCE=1"_s}));
    EXPECT_FALSE(panel.showsCloseBar());
}

} // namespace
