/*
 * Drives one EmptyState through four combinations of filter flag and message, then clicks its
 * clear button. Without a message the flag picks both texts; a message becomes the title, and the
 * subtitle is a filter hint or the message again.
 */
#include "design/widgets/empty_state.h"
#include "design_fixture.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {
class ReportEmptyStateTest : public DesignTest
{
};
} // namespace

TEST_F(ReportEmptyStateTest, TextsAndTheClearFiltersButtonFollowTheInputs)
{
    struct Case
    {
        bool filtered;
        QString message, title, subtitle;
    };
    const Case cases[] = {
        {false, {}, u"No Data Available"_s, u"Sales data will appear here"_s},
        {true, {}, u"No Orders Found"_s, u"Try adjusting your date range"_s},
        {true, u"No sales data found"_s, u"No sales data found"_s,
         u"Try adjusting your search or filters"_s},
        {false, u"Nothing yet"_s, u"Nothing yet"_s, u"Nothing yet"_s},
    };
    QWidget *host = window(QSize(500, 400));
    auto *state = new EmptyState(host);
    int cleared = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        state->setContent(c.filtered, [&cleared] { ++cleared; }, c.message);
        EXPECT_EQ(state->title(), c.title);
        EXPECT_EQ(state->subtitle(), c.subtitle);
        EXPECT_EQ(state->clearButton()->isVisibleTo(state), c.filtered);
    }
    // This is the fifth setContent call on the same widget, each with a handler. A count of 1
    // after one click shows that earlier handlers do not pile up.
    state->setContent(true, [&cleared] { ++cleared; });
    QTest::mouseClick(state->clearButton(), Qt::LeftButton);
    EXPECT_EQ(cleared, 1);
}
