#include "models/line_units.h"

#include "core/utils/json_view.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

CartItem dish(const QString &productId, int qty, int sent = 0)
{
    CartItem line;
    line.product.id = productId;
    line.product.name = productId;
    line.qty = qty;
    line.printedQty = sent;
    return line;
}

const QString Tea = LineUnits::kindOf(dish(u"Tea"_s, 1));
const QString Dal = LineUnits::kindOf(dish(u"Dal"_s, 1));

// Bill X, made on till A: one tea, sent to the kitchen. Bill Y, on till B: a tea of its own.
// Till A moves X's lines onto Y.
struct Move
{
    LineUnits x = LineUnits{}.noted({dish(u"Tea"_s, 1, 1)}, u"till-A"_s);
    LineUnits y = LineUnits{}.noted({dish(u"Tea"_s, 1, 1)}, u"till-B"_s);
    LineUnits moved = y.adopted(x, u"ORD-X"_s, u"till-A@2"_s);
};

} // namespace

// The moved tea keeps its identity on Y, with its kitchen mark, and counts as put there by the
// till that moved it; adopting it again changes nothing, and the counts travel.
TEST(LineUnits, AMovedBillsUnitsKeepWhoTheyAre)
{
    const Move m;
    EXPECT_EQ(m.moved.units(Tea), 2);
    EXPECT_EQ(m.moved.sent(Tea), 2);
    EXPECT_EQ(m.moved.unitIds(Tea), (QStringList{u"till-A/ORD-X/till-A@2#1"_s, u"till-B#1"_s}));
    EXPECT_TRUE(m.moved.adoptsFrom(u"ORD-X"_s));
    EXPECT_FALSE(m.moved.adoptsFrom(u"ORD-X2"_s));
    EXPECT_FALSE(m.y.adoptsFrom(u"ORD-X"_s));
    EXPECT_EQ(LineUnits::deviceOf(u"till-A/ORD-X/till-A@2"_s), u"till-A"_s);
    EXPECT_EQ(m.moved.adopted(m.x, u"ORD-X"_s, u"till-A@2"_s), m.moved);
    EXPECT_EQ(LineUnits::fromMap(JsonDocument::fromObject(m.moved.toMap()).root()), m.moved);
    // Y closed elsewhere by a copy that never heard of the move: the moved tea is the mover's
    // to keep aside.
    EXPECT_EQ(m.moved.beyond(m.y, u"till-A"_s), (QMap<QString, qint64>{{Tea, 1}}));
    EXPECT_TRUE(m.moved.beyond(m.y, u"till-B"_s).isEmpty());
}

// What till B did on its copy of X before it heard of the move is carried onto the moved units
// on Y, and only onto them: Y's own tea stays, and a dish B added to X since is X's.
TEST(LineUnits, ALaterCopyOfAMovedBillIsCarriedOntoTheUnitsMoved)
{
    const Move m;
    struct Case
    {
        const char *name;
        std::function<LineUnits(const LineUnits &)> onB; // B's change of its copy of X
        bool billedThere;
        QStringList teaOnY;
        qint64 sentOnY;
    };
    const Case cases[] = {
        {"B took the tea off",
         [](const LineUnits &x) { return x.noted({}, u"till-B"_s); },
         false,
         {u"till-B#1"_s},
         1},
        {"B took the kitchen mark back",
         [](const LineUnits &x) { return x.noted({dish(u"Tea"_s, 1)}, u"till-B"_s); },
         false,
         {u"till-A/ORD-X/till-A@2#1"_s, u"till-B#1"_s},
         1},
        {"B added a dal and took the tea off",
         [](const LineUnits &x) { return x.noted({dish(u"Dal"_s, 1)}, u"till-B"_s); },
         false,
         {u"till-B#1"_s},
         1},
        {"B changed nothing",
         [](const LineUnits &x) { return x; },
         false,
         {u"till-A/ORD-X/till-A@2#1"_s, u"till-B#1"_s},
         2},
        {"B settled X with the tea",
         [](const LineUnits &x) { return x; },
         true,
         {u"till-B#1"_s},
         1},
        {"B settled X after a second tea",
         [](const LineUnits &x) { return x.noted({dish(u"Tea"_s, 2, 1)}, u"till-B"_s); },
         true,
         {u"till-B#1"_s},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LineUnits onB = c.onB(m.x);
        const LineUnits carried = m.moved.carried(onB, u"ORD-X"_s, c.billedThere);
        EXPECT_EQ(carried.unitIds(Tea), c.teaOnY);
        EXPECT_EQ(carried.sent(Tea), c.sentOnY);
        EXPECT_EQ(carried.units(Dal), 0);
        // Again, or joined with a copy of Y that carried it elsewhere: the same.
        EXPECT_EQ(carried.carried(onB, u"ORD-X"_s, c.billedThere), carried);
        EXPECT_EQ(LineUnits::joined(m.moved, carried), carried);
        // Carried onto a copy of Y changed meanwhile, in either order: both changes stand.
        const LineUnits naanAdded =
            m.moved.noted({dish(u"Tea"_s, 2, 2), dish(u"Naan"_s, 1)}, u"till-C"_s);
        EXPECT_EQ(LineUnits::joined(naanAdded, carried),
                  naanAdded.carried(onB, u"ORD-X"_s, c.billedThere));
    }
    // A copy of another order carries nothing.
    EXPECT_EQ(m.moved.carried(m.x.noted({}, u"till-B"_s), u"ORD-Z"_s), m.moved);
}
