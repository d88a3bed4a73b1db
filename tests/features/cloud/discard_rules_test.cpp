// An empty draft let go here, and the closed copy of a draft let go elsewhere: the running
// orders' owner lets go only of what is empty, and never of a dish added elsewhere after it.
#include "features/cloud/sync_fixture.h"

#include "core/sync/sync_guard.h"
#include "core/utils/iso_time.h"
#include "models/cart_item.h"

#include <QJsonArray>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace discard_rules {

const QDateTime T0 = QDateTime(QDate(2026, 12, 16), QTime(12, 0), QTimeZone::utc());

class DiscardRulesTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        DeviceSyncBroadcaster::setInstance(&sync);
        orders->setClock([this] { return utcNow; });
    }

    // A running order of table 5 as a copy from elsewhere stamped `at`.
    static RestaurantOrder copyOf(const QDateTime &at, bool withLine)
    {
        RestaurantOrder order = RestaurantOrder::create(
            u"ORD-261216-AAAAAA-001"_s, OrderContext::dineIn(u"5"_s), T0.toLocalTime());
        if (withLine) {
            CartItem line;
            line.product = Product(u"Butter Naan"_s, 45, u"Breads"_s, u"Food"_s, FoodType::veg);
            line.product.id = u"p-naan"_s;
            line.qty = 1;
            order = order.copyWith({.items = QList<CartItem>{line}});
        }
        return order.copyWith({.updatedAt = at});
    }
    // Offered here as from elsewhere: whether it was stored.
    bool offer(const RestaurantOrder &order)
    {
        return SyncGuard::runAsRemote([&] { return orders->save(order); });
    }
    RestaurantOrder stored(const QDateTime &at, bool withLine)
    {
        const RestaurantOrder order = copyOf(at, withLine);
        EXPECT_TRUE(offer(order));
        return order;
    }

    QDateTime utcNow = T0.addSecs(600);
};

} // namespace discard_rules

using namespace discard_rules;

TEST_F(DiscardRulesTest, AnEmptyDraftGoesAsItsClosedCopyStampedJustAfterIt)
{
    const RestaurantOrder order = stored(T0, false);
    sync.clear();

    ASSERT_TRUE(orders->discard(order.orderId));

    EXPECT_FALSE(orders->getById(order.orderId));
    // Neither a bill closed for good here nor a plain delete: the account and the other
    // devices get the closed copy, stamped 1 ms after the empty copy it closes.
    EXPECT_FALSE(orders->closedStatus(order.orderId));
    EXPECT_EQ(sync.pushed, QStringList{u"order "_s + order.orderId});
    EXPECT_EQ(sync.broadcast, QStringList{u"order "_s + order.orderId});
    for (const QJsonObject &sent : {sync.pushedMaps.value(0), sync.broadcastMaps.value(0)}) {
        EXPECT_EQ(sent.value(u"status"_s).toString(), u"cancelled"_s);
        EXPECT_TRUE(sent.value(u"items"_s).toArray().isEmpty());
        EXPECT_EQ(IsoTime::parse(sent.value(u"updatedAt"_s).toString()), T0.addMSecs(1));
    }
    EXPECT_EQ(orders->tombstoneOf(order.orderId), T0);

    // A copy with lines saved elsewhere after the draft was seen comes back; the empty copy it
    // closed does not.
    EXPECT_FALSE(offer(copyOf(T0, false)));
    EXPECT_FALSE(orders->getById(order.orderId));
    EXPECT_TRUE(offer(copyOf(T0.addMSecs(1), true)));
    EXPECT_TRUE(orders->getById(order.orderId));
}

TEST_F(DiscardRulesTest, ADraftWithLinesHereIsNotDiscarded)
{
    const RestaurantOrder order = stored(T0, true);
    sync.clear();

    EXPECT_FALSE(orders->discard(order.orderId));

    EXPECT_TRUE(orders->getById(order.orderId));
    EXPECT_FALSE(orders->hasTombstone(order.orderId));
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_TRUE(sync.broadcast.isEmpty());
}

TEST_F(DiscardRulesTest, AClosedCopyOfADiscardedDraftNeverTakesADishAddedAfterIt)
{
    struct Case
    {
        const char *name;
        QDateTime storedAt;
        bool storedWithLine;
        bool owed;
        bool letGo;
    };
    // The discard's closed copy is stamped T0 + 1 ms.
    const Case cases[] = {
        {"the empty copy it closed", T0, false, false, true},
        {"a dish added as it was let go", T0.addMSecs(1), true, false, false},
        {"a dish added after it", T0.addSecs(5), true, false, false},
        {"a dish removed again before it", T0.addSecs(-5), true, false, true},
        {"an empty copy this device still owes", T0, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RestaurantOrder order = stored(c.storedAt, c.storedWithLine);
        if (c.owed)
            sync.owed.insert(u"order:"_s + order.orderId);
        const RestaurantOrder discarded =
            RestaurantOrder::create(order.orderId, order.context, order.createdAt)
                .copyWith({.status = OrderStatus::cancelled, .updatedAt = T0.addMSecs(1)});

        SyncGuard::runAsRemote([&] { orders->save(discarded); });

        EXPECT_EQ(!orders->getById(order.orderId).has_value(), c.letGo);
        // Never final here: a later copy with lines may still come.
        EXPECT_FALSE(orders->closedStatus(order.orderId));

        sync.owed.clear();
        // Cleared here (a bill with lines takes no delete from elsewhere) for the next case.
        orders->remove(order.orderId);
        HiveService::requireBox(QString::fromLatin1(OrderRepository::TombstonesBoxName))
            .remove(order.orderId);
    }
}
